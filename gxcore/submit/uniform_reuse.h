// Uniform blocks pushed once per frame: consecutive draws with equal blocks
// share one range of the frame's uniform slice, which is also what lets the
// draw merge join them. Main thread.
#pragma once

#include "gfx/frame/staging.h"

#include <cstdint>
#include <vector>

namespace vantor::gfx::gxcore {

// One block's last push.
struct UniformReuse {
  bool valid = false;
  uint32_t frame = 0;
  uint64_t key = 0;
  uint32_t length = 0;
  BufferRange range{};
  std::vector<uint8_t> bytes;  // kept only for key 0, which compares bytes
};

using PushUniform = BufferRange (*)(const void* bytes, uint64_t size);

// With a non-zero key, equal frame, key and length reuse the range; with key
// 0 the bytes themselves must be equal.
BufferRange gxcore_push_uniform_once(UniformReuse& record, const void* bytes, uint32_t length, uint64_t key,
                                     uint32_t frame, PushUniform push);
BufferRange gxcore_push_uniform_once(UniformReuse& record, const void* bytes, uint32_t length, uint64_t key);

}  // namespace vantor::gfx::gxcore
