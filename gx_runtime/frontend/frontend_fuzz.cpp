// The fuzzing entry of the GX stream front end: a random FIFO stream, split
// at random append boundaries, walked into the consuming sink. The input is
// one byte of split seed, then the stream; the stream is also the guest RAM
// the commands point into, so that display lists, arrays and textures can
// resolve. The fuzz target and the tests that replay its seeds call it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/sink/consuming_sink.h"

int gx_frontend_fuzz_one(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t split = data[0] * 2654435761u + 1;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;

  static std::vector<uint8_t> ram(1 << 16);
  std::fill(ram.begin(), ram.end(), 0);
  std::copy(stream, stream + std::min(length, ram.size()), ram.begin());
  GuestResolver resolver{};
  resolver.ram_override = ram.data();
  resolver.ram_override_size = static_cast<uint32_t>(ram.size());

  frontend_reset();
  frontend_attach_resolver(&resolver);
  frontend_set_streaming(split & 1);
  gxruntime::vantor_recomp::ConsumingVantorRenderSink sink;
  sink.resolver = &resolver;
  sink.join_limit = 2048;
  size_t at = 0;
  while (at < length) {
    split = split * 1103515245u + 12345u;
    const size_t chunk = std::min<size_t>(length - at, 1 + (split >> 16) % 97);
    sink.join_allowed = (split >> 8) & 1;
    if (!frontend_parse_bytes(stream + at, chunk, &sink)) {
      frontend_drop_pending();
      sink.reset();
    }
    at += chunk;
  }
  sink.flush();
  return 0;
}
