// Once-per-frame uniform pushes (see uniform_reuse.h).
#include "gxcore/submit/uniform_reuse.h"

#include "gfx/frame/frame.h"

#include <cstring>

namespace vantor::gfx::gxcore {

// Keeps the last push in the caller's record and hands back its range while frame, key and length
// still match. A non-zero key is taken as proof of equal bytes, so a caller must change the key
// with the content.
BufferRange gxcore_push_uniform_once(UniformReuse& record, const void* bytes, uint32_t length, uint64_t key,
                                     uint32_t frame, PushUniform push) {
  const bool same_draw =
      record.valid && record.frame == frame && record.key == key && record.length == length;
  // The length test above has already matched, so the stored copy holds exactly the bytes compared
  // here.
  if (same_draw && (key != 0 || std::memcmp(record.bytes.data(), bytes, length) == 0)) return record.range;
  record.valid = true;
  record.frame = frame;
  record.key = key;
  record.length = length;
  record.range = push(bytes, length);
  if (key == 0) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    record.bytes.assign(p, p + length);
  } else {
    record.bytes.clear();
  }
  return record.range;
}

// Fills in the running frame number and the frame's own uniform push.
BufferRange gxcore_push_uniform_once(UniformReuse& record, const void* bytes, uint32_t length, uint64_t key) {
  return gxcore_push_uniform_once(record, bytes, length, key, current_frame(), push_uniform);
}

}  // namespace vantor::gfx::gxcore
