// The staging side of a frame: the growable byte block each of a frame's five
// staging slices is, the slice table, and the pushes that draws put their
// vertices, indices, uniforms and storage data through. A slice points into a
// mapped staging buffer until it overflows, then spills to a heap block of its
// own for the rest of the frame. Main thread, inside a frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vantor::gfx {

// Bytes pushed into a slice; handed around packed, size in the upper half.
struct BufferRange {
  uint32_t offset = 0;
  uint32_t size = 0;
  constexpr uint64_t packed() const { return uint64_t(size) << 32 | offset; }
  static constexpr BufferRange unpack(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
  bool operator==(const BufferRange&) const = default;
};
static_assert(sizeof(BufferRange) == 8);
static_assert(offsetof(BufferRange, offset) == 0);
static_assert(offsetof(BufferRange, size) == 4);

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer();

  // Points the buffer at borrowed (mapped) memory of `capacity` bytes.
  void borrow(uint8_t* data, uint64_t capacity);
  // Grows the used size to `size`; new bytes are zeroed. 0 empties the buffer
  // and keeps an owned block for the next growth.
  void reserve(uint64_t size);
  void append(const void* bytes, uint64_t size);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  bool owns() const { return owns_; }

 private:
  void grow_to(uint64_t needed);
  void release();

  uint8_t* data_ = nullptr;
  // Owned blocks replaced by a growth: the worker may still be copying from
  // one (an encode op names the block it was sealed with), so they are freed
  // only with the buffer or when it is emptied.
  std::vector<std::unique_ptr<uint8_t[]>> retired_;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  bool owns_ = true;
};

enum class Slice : uint8_t { Verts = 0, Uniforms = 1, Indices = 2, Storage = 3, Textures = 4 };
inline constexpr size_t kSliceCount = 5;

struct SliceInfo {
  uint64_t offset;  // in the staging buffer
  uint64_t limit;
  std::string_view name;
  uint32_t warn_bit;  // the one-time warning bit of the slice
};

inline constexpr uint64_t kStagingBufferSize = 0x9000000;
inline constexpr std::array<SliceInfo, kSliceCount> kSlices{{
    {0x0000000, 0x2000000, "verts", 1},
    {0x2000000, 0x3000000, "uniforms", 4},
    {0x5000000, 0x1000000, "indices", 2},
    {0x6000000, 0x1000000, "storage", 8},
    {0x7000000, 0x2000000, "texture", 16},
}};
constexpr const SliceInfo& slice_info(Slice slice) { return kSlices[size_t(slice)]; }

// The uniform bind group's window: the shared uniform buffer is bound with a
// dynamic offset and this many bytes.
inline constexpr uint64_t kUniformWindow = 3840;

// Appends at `alignment` (0: none), zero-filling the gap, then runs the
// slice's one-time checks. The pushes below use the current packet's slices.
BufferRange push_to_slice(ByteBuffer& buffer, Slice slice, const void* bytes, uint64_t size,
                          uint64_t alignment);
// The 75%-reached and spilled warnings, each at most once per slice per process.
void check_slice(const ByteBuffer& buffer, Slice slice);

BufferRange push_verts(const void* bytes, uint64_t size, uint64_t alignment);
BufferRange push_indices(const void* bytes, uint64_t size, uint64_t alignment);
BufferRange push_uniform(const void* bytes, uint64_t size);
BufferRange push_storage(const void* bytes, uint64_t size);

// The device's offset alignments used by the uniform and storage pushes; read
// from the device limits at start-up (256 until then).
void set_push_alignments(uint64_t uniform, uint64_t storage);
uint64_t uniform_alignment();
// `size` rounded up to the uniform offset alignment.
uint32_t align_uniform_size(uint32_t size);

}  // namespace vantor::gfx
