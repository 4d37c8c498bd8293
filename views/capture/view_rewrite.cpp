// The per-view copy of a captured frame. Main thread.
#include "views/capture/view_rewrite.h"

#include "views/capture/draw_capture.h"

#include <algorithm>
#include <cstring>

namespace vantor::gfx {

std::shared_ptr<std::vector<uint8_t>> capture_replay_for_view(const ViewRewrite& rewrite) {
  if (rewrite.payload == nullptr) return nullptr;
  const uint32_t length = (rewrite.uniform_bytes + 3u) & ~3u;
  std::shared_ptr<std::vector<uint8_t>> copy = draw_capture_buffer(length);
  std::fill(copy->begin(), copy->end(), uint8_t(0));
  const size_t kept = std::min<size_t>(rewrite.payload->size(), length);
  if (kept != 0) std::memcpy(copy->data(), rewrite.payload->data(), kept);
  return copy;
}

}  // namespace vantor::gfx
