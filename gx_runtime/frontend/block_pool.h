// Shared records made at nearly every draw (the sink's register snapshot,
// the front end's XF records and their control blocks) go through the
// allocator's path, with its page faults when the heap top is trimmed, which
// costs more than the copy that fills them. Their blocks are kept here for
// the next records instead: the last reference, dropped on any thread, gives
// the block back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace gxruntime::vantor_recomp {

// Free blocks of one kind, named by `Kind` (whose static `destroy(void*)`
// frees a block nobody keeps). Each thread keeps a few in a cache of its own
// in front of the shared list: the decode thread takes a block at nearly
// every draw and, while it drops the last reference itself, gives it back
// without a lock; blocks given back on other threads reach it in batches.
template <class Kind>
class FreeBlocks {
 public:
  // A kept block, or null when there is none.
  static void* take() {
    Cache& c = cache();
    if (c.closed) return shared().take_one();
    if (c.count == 0) shared().move_to(c, BATCH);
    return c.count != 0 ? c.blocks[--c.count] : nullptr;
  }
  static void give(void* block) {
    Cache& c = cache();
    if (c.closed) return shared().give_one(block);
    if (c.count == CACHE) shared().move_from(c, BATCH);
    c.blocks[c.count++] = block;
  }

 private:
  static constexpr uint32_t CACHE = 32;
  static constexpr uint32_t BATCH = 16;
  static constexpr size_t MAX_SHARED = 512;

  // Trivially destructible, so that it stays usable up to the thread's end
  // (a record dropped by a later thread-exit destructor finds it closed).
  struct Cache {
    void* blocks[CACHE];
    uint32_t count;
    uint8_t registered;
    uint8_t closed;
  };
  // Hands the thread's cached blocks over when the thread ends.
  struct Closer {
    ~Closer() {
      Cache& c = cache();
      shared().move_from(c, c.count);
      c.closed = 1;
    }
  };
  struct Shared {
    std::mutex mutex;
    std::vector<void*> free;  // under mutex

    void move_to(Cache& c, uint32_t n) {
      const std::lock_guard lock(mutex);
      while (n-- > 0 && !free.empty()) {
        c.blocks[c.count++] = free.back();
        free.pop_back();
      }
    }
    void move_from(Cache& c, uint32_t n) {
      void* extra[CACHE];
      uint32_t extras = 0;
      {
        const std::lock_guard lock(mutex);
        while (n-- > 0) {
          void* block = c.blocks[--c.count];
          if (free.size() < MAX_SHARED)
            free.push_back(block);
          else
            extra[extras++] = block;
        }
      }
      for (uint32_t k = 0; k < extras; ++k) Kind::destroy(extra[k]);
    }
    void* take_one() {
      const std::lock_guard lock(mutex);
      if (free.empty()) return nullptr;
      void* block = free.back();
      free.pop_back();
      return block;
    }
    void give_one(void* block) {
      {
        const std::lock_guard lock(mutex);
        if (free.size() < MAX_SHARED) {
          free.push_back(block);
          return;
        }
      }
      Kind::destroy(block);
    }
  };

  static Cache& cache() {
    static thread_local Cache c{};
    if (!c.registered) {
      c.registered = 1;
      static thread_local Closer closer;
      (void)closer;
    }
    return c;
  }
  // Never destroyed, since records may outlive every other static.
  static Shared& shared() {
    static Shared* s = new Shared;
    return *s;
  }
};

// The blocks allocations of one type make (`Block`: a record's control
// block, made one at a time).
template <class Block>
struct BlocksOf {
  static void destroy(void* block) { ::operator delete(block); }
};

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
  T* allocate(size_t n) {
    if (n == 1)
      if (void* kept = FreeBlocks<BlocksOf<T>>::take()) return static_cast<T*>(kept);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n == 1)
      FreeBlocks<BlocksOf<T>>::give(p);
    else
      ::operator delete(p);
  }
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
