// Shared records made at nearly every draw (the sink's register snapshot,
// the control blocks of the front end's XF records) go through the
// allocator's path, with its page faults when the heap top is trimmed, which
// costs more than the copy that fills them. Their blocks are kept here for
// the next records instead: the last reference, dropped on any thread, gives
// the block back.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace gxruntime::vantor_recomp {

// Free blocks of one size, taken and given back under a lock.
class BlockPool {
 public:
  void* take(size_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      if (block_bytes_ == 0) block_bytes_ = bytes;
      if (bytes == block_bytes_ && !free_.empty()) {
        void* block = free_.back();
        free_.pop_back();
        return block;
      }
    }
    return ::operator new(bytes);
  }
  void give(void* block, size_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      if (bytes == block_bytes_ && free_.size() < MAX_FREE) {
        free_.push_back(block);
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  static constexpr size_t MAX_FREE = 512;
  std::mutex mutex_;
  size_t block_bytes_ = 0;  // the size of the first block taken
  std::vector<void*> free_;
};

// One pool per record type; never destroyed, since records may outlive
// every other static.
template <class Record>
BlockPool& block_pool_of() {
  static BlockPool* pool = new BlockPool;
  return *pool;
}

template <class T, class Record>
struct PooledAllocator {
  using value_type = T;
  PooledAllocator() = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U, Record>&) {}
  template <class U>
  struct rebind {
    using other = PooledAllocator<U, Record>;
  };
  T* allocate(size_t n) { return static_cast<T*>(block_pool_of<Record>().take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { block_pool_of<Record>().give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PooledAllocator<U, Record>&) const {
    return true;
  }
};

// A shared copy of `value`.
template <class Record>
std::shared_ptr<const Record> make_pooled_copy(const Record& value) {
  return std::allocate_shared<const Record>(PooledAllocator<Record, Record>{}, value);
}

}  // namespace gxruntime::vantor_recomp
