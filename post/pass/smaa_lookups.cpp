// The expansion of the SMAA lookup textures' (count, byte) pairs.
#include "post/pass/smaa_lookups.h"

namespace vantor::post {

std::vector<uint8_t> expand_runs(std::span<const uint8_t> runs, size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  for (size_t i = 0; i + 1 < runs.size(); i += 2) {
    if (bytes.size() + runs[i] > size) return {};
    bytes.insert(bytes.end(), runs[i], runs[i + 1]);
  }
  if (bytes.size() != size || runs.size() % 2 != 0) return {};
  return bytes;
}

}  // namespace vantor::post
