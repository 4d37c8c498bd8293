// The full-scale program's run: calls the translated scale_run and the
// native one a few times each, checks that every translated checksum is the
// native one and prints the times. Exits non-zero on a mismatch.
//
// Run by bench/scale/run, or by hand: build-scale/bench/scale/scale_full_run [CALLS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/scale/scale_harness.h"
#include "machine/boot/guest_symbols.h"

extern "C" uint32_t native_scale_run(void);

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5;
  if (calls < 1) {
    std::fprintf(stderr, "usage: scale_full_run [CALLS]\n");
    return 2;
  }
  DolHeader header{};
  std::string error;
  if (!scale_prepare(KV_SCALE_DOL, &header, error)) {
    std::fprintf(stderr, "[scale] %s\n", error.c_str());
    return 1;
  }
  const uint32_t address = guest_symbol_address("scale_run");
  if (address == 0) {
    std::fprintf(stderr, "[scale] the program has no scale_run\n");
    return 1;
  }
  const uint32_t expected = native_scale_run();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    uint32_t result = 0;
    if (!scale_call(address, &result)) {
      std::fprintf(stderr, "[scale] the translated scale_run did not return\n");
      return 1;
    }
    if (result != expected) {
      std::fprintf(stderr, "[scale] translated checksum %08X, native %08X\n", result, expected);
      return 1;
    }
  }
  const double translated = seconds_since(start) / calls;
  start = std::chrono::steady_clock::now();
  uint32_t sink = 0;
  for (int i = 0; i < calls; ++i) sink ^= native_scale_run();
  const double native = seconds_since(start) / calls;
  std::printf("checksum      %08X (translated = native)%s\n", expected,
              sink == (calls % 2 ? expected : 0) ? "" : "?");
  std::printf("code          0x%08X..0x%08X\n", 0x800068E0u, scale_text_end(header));
  std::printf("run           translated %.2f ms, native %.3f ms, %.1fx\n", translated * 1e3, native * 1e3,
              native > 0 ? translated / native : 0.0);
  scale_release();
  return 0;
}
