// Staging slices and the pushes. The one-time warnings are process-wide bits
// set by the main thread (the only pusher).
#include "gfx/frame/staging.h"

#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace vantor::gfx {

namespace {

// Appends a frame's vertex, index, uniform and storage bytes to growable blocks and hands back
// where each push landed. Each push looks up the current packet, aligns the offset, appends, then
// runs the one-time fill checks. A block starts on borrowed mapped memory, and the first append
// that does not fit moves it to the heap. Replaced heap blocks stay alive until the buffer is
// emptied or released, so pointers taken earlier stay readable.
constexpr LogModule kLog{"vantor::gfx"};

// Never cleared: each warning is given once in the life of the process.
// Main thread.
uint32_t g_warned_75 = 0;
// Kept apart from the 75% bits so that one slice can give both warnings.
uint32_t g_warned_spill = 0;
// Written at start-up before the first frame; read by the pushes.
std::atomic<uint64_t> g_uniform_alignment{256};
std::atomic<uint64_t> g_storage_alignment{256};

constexpr uint64_t round_up4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      retired_(std::move(other.retired_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      owns_(std::exchange(other.owns_, true)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  // Without this test a self-move would free the very block it is about to take over.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    retired_ = std::move(other.retired_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    // The source ends as an empty owning buffer with a null pointer, so its destructor has nothing
    // to delete and it can be used again.
    owns_ = std::exchange(other.owns_, true);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::release() {
  if (owns_) delete[] data_;
  retired_.clear();
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  owns_ = true;
}

void ByteBuffer::borrow(uint8_t* data, uint64_t capacity) {
  release();
  data_ = data;
  capacity_ = capacity;
  owns_ = false;
}

void ByteBuffer::grow_to(uint64_t needed) {
  if (needed <= capacity_) return;
  // The worker copies owned bytes in whole 4-byte words, so an owned block is
  // always a multiple of 4 long and zero past the used bytes.
  const uint64_t capacity = round_up4(std::max(capacity_ * 2, needed));
  // Example: an empty buffer asked for 10 bytes gets max(0, 10) rounded up to 12, all zero.
  auto* block = new uint8_t[capacity]();
  if (size_ != 0) std::memcpy(block, data_, size_);
  // Only owned blocks are retired; mapped memory belongs to the lender and is just left behind.
  if (owns_ && data_ != nullptr) retired_.emplace_back(data_);
  data_ = block;
  capacity_ = capacity;
  owns_ = true;
}

void ByteBuffer::reserve(uint64_t size) {
  if (size == 0) {
    // Keeps an owned block: the next growth reallocates it.
    size_ = 0;
    // A borrowed pointer is left in place, but capacity 0 makes the next growth allocate an owned
    // block.
    if (owns_) {
      delete[] data_;
      data_ = nullptr;
      retired_.clear();
    }
    capacity_ = 0;
    return;
  }
  if (size <= size_) return;
  grow_to(size);
  std::memset(data_ + size_, 0, size - size_);
  size_ = size;
}

void ByteBuffer::append(const void* bytes, uint64_t size) {
  if (size == 0) return;
  grow_to(size_ + size);
  std::memcpy(data_ + size_, bytes, size);
  size_ += size;
}

void check_slice(const ByteBuffer& buffer, Slice slice) {
  const SliceInfo& info = slice_info(slice);
  // Integer form of size / limit >= 0.75. For the vertex slice of 33554432 bytes it first holds at
  // 25165824. Spilled buffers are left to the next check.
  if (!buffer.owns() && info.limit != 0 && 4 * buffer.size() >= 3 * info.limit &&
      !(g_warned_75 & info.warn_bit)) {
    g_warned_75 |= info.warn_bit;
    log_report(kLog, LogLevel::Warning,
               "staging {}: {} / {} bytes (75%+ of mapped slice) — match-load may spill", info.name,
               buffer.size(), info.limit);
  }
  if (buffer.owns() && buffer.data() != nullptr && !(g_warned_spill & info.warn_bit)) {
    g_warned_spill |= info.warn_bit;
    log_report(kLog, LogLevel::Warning,
               "staging {}: spilled to owned heap (size={}, cap={}) — mapped slice was {}", info.name,
               buffer.size(), buffer.capacity(), info.limit);
  }
}

BufferRange push_to_slice(ByteBuffer& buffer, Slice slice, const void* bytes, uint64_t size,
                          uint64_t alignment) {
  uint64_t offset = buffer.size();
  if (alignment != 0) {
    // Example: with 300 bytes used and alignment 256, (300 + 255) / 256 * 256 gives 512, and
    // reserve zeroes the 212 bytes between. Division is used, so the alignment need not be a power
    // of two.
    offset = (offset + alignment - 1) / alignment * alignment;
    if (offset > buffer.size()) buffer.reserve(offset);
  }
  if (size != 0) buffer.append(bytes, size);
  check_slice(buffer, slice);
  return {uint32_t(offset), uint32_t(size)};
}

namespace {

BufferRange push_current(Slice slice, const void* bytes, uint64_t size, uint64_t alignment) {
  FramePacket* packet = current_packet();
  // Outside a frame the push is dropped and an empty range comes back.
  if (packet == nullptr) return {};
  return push_to_slice(packet->slices[size_t(slice)], slice, bytes, size, alignment);
}

}  // namespace

BufferRange push_verts(const void* bytes, uint64_t size, uint64_t alignment) {
  return push_current(Slice::Verts, bytes, size, alignment);
}

BufferRange push_indices(const void* bytes, uint64_t size, uint64_t alignment) {
  return push_current(Slice::Indices, bytes, size, alignment);
}

BufferRange push_uniform(const void* bytes, uint64_t size) {
  const BufferRange range = push_current(Slice::Uniforms, bytes, size, g_uniform_alignment.load());
  const FrameHooks& hooks = frame_hooks();
  // The capture gets the caller's bytes rather than a pointer into the slice, together with the
  // offset they were given.
  if (hooks.draw_capture_active && hooks.draw_capture_copy_payload && hooks.draw_capture_active())
    hooks.draw_capture_copy_payload(range.offset, bytes, size);
  return range;
}

BufferRange push_storage(const void* bytes, uint64_t size) {
  return push_current(Slice::Storage, bytes, size, g_storage_alignment.load());
}

void set_push_alignments(uint64_t uniform, uint64_t storage) {
  g_uniform_alignment.store(uniform);
  g_storage_alignment.store(storage);
}

uint64_t uniform_alignment() { return g_uniform_alignment.load(); }

uint32_t align_uniform_size(uint32_t size) {
  const auto alignment = uint32_t(g_uniform_alignment.load());
  // The mask needs a power-of-two alignment. Example: 300 at 256 gives 555 with the low eight bits
  // cleared, 512.
  return (size + alignment - 1) & ~(alignment - 1);
}

}  // namespace vantor::gfx
