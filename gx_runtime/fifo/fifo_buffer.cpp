// The in-band FIFO stream: buffers filled on the game thread, the hand-off
// queue to the decode thread and the waits that keep the game at most one
// frame ahead of the presenter.
#include "gx_runtime/fifo/fifo_buffer.h"

#include "gx_runtime/fifo_stream.h"
#include "gx_runtime/timing/retrace_clock.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "gx_runtime/runtime_signals.h"
#include "platform/clock.h"

thread_local uint8_t gx_on_game_thread = 0;

namespace {

// Game thread only.
struct FifoBuffer {
  std::vector<uint8_t> current;
  int64_t open_raw = -1;  // offset of the open raw record's header
  uint64_t frames_appended = 0;
  uint64_t closure_tickets = 0;
};
FifoBuffer fifo;

// Shared by the game, decode and main threads under `mutex`.
struct HandOffQueue {
  std::mutex mutex;
  std::condition_variable not_empty;  // the decode thread waits on it
  std::condition_variable progress;   // game and decode threads wait on it; always broadcast
  std::deque<std::vector<uint8_t>> pending;
  std::vector<std::vector<uint8_t>> spare;
  bool game_done = false;
  uint64_t frames_presented = 0;
  uint64_t closures_done = 0;
};
HandOffQueue queue;

std::atomic<uint8_t> game_waiting{0};   // written under the mutex, read without it
std::atomic<uint64_t> game_wait_ns{0};  // added by the game thread, read by the timing logs
std::atomic<bool> unpaced{false};       // set by any thread, read by the game thread

uint64_t default_now() { return monotonic_ns(); }
FifoClock clock_hooks{default_now, retrace_predicted_ns};

bool quit_requested() { return gx_quit_requested.load(std::memory_order_relaxed); }

// Waits on `condition` until `done` holds, checking the quit request at least
// every few milliseconds so that a quit raised without a signal still ends
// the wait.
template <typename Done>
void wait_unless_quit(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Done done) {
  while (!done() && !quit_requested()) condition.wait_for(lock, std::chrono::milliseconds(5));
}

void append_bytes(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  fifo.current.insert(fifo.current.end(), p, p + n);
}

void flush_when_full() {
  if (fifo.current.size() >= FIFO_FLUSH_THRESHOLD) fifo_flush();
}

}  // namespace

void fifo_append_raw(uint64_t value, uint32_t size) {
  if (fifo.open_raw < 0) {
    fifo.open_raw = static_cast<int64_t>(fifo.current.size());
    const FifoRecordHeader header{FIFO_RAW, {0, 0, 0}, 0};
    append_bytes(&header, sizeof header);
  }
  for (uint32_t i = 0; i < size; ++i)
    fifo.current.push_back(static_cast<uint8_t>(value >> (8 * (size - 1 - i))));
  flush_when_full();
}

void gx_fifo_write(uint64_t value, uint32_t size) { fifo_append_raw(value, size); }

void fifo_close_raw() {
  if (fifo.open_raw < 0) return;
  const size_t header = static_cast<size_t>(fifo.open_raw);
  const auto length = static_cast<uint32_t>(fifo.current.size() - header - sizeof(FifoRecordHeader));
  std::memcpy(fifo.current.data() + header + offsetof(FifoRecordHeader, length), &length, sizeof length);
  fifo.open_raw = -1;
}

void fifo_append_record(uint8_t type, const void* payload, uint32_t length) {
  fifo_close_raw();
  const FifoRecordHeader header{type, {0, 0, 0}, length};
  append_bytes(&header, sizeof header);
  if (length != 0) append_bytes(payload, length);
  flush_when_full();
}

void fifo_flush() {
  fifo_close_raw();
  if (fifo.current.empty()) return;
  std::vector<uint8_t> next;
  {
    std::unique_lock lock(queue.mutex);
    // A stopped main thread must not hold the game forever: past a quit the
    // queue may grow beyond its bound.
    wait_unless_quit(lock, queue.progress, [] { return queue.pending.size() < FIFO_MAX_PENDING; });
    queue.pending.push_back(std::move(fifo.current));
    if (!queue.spare.empty()) {
      next = std::move(queue.spare.back());
      queue.spare.pop_back();
    }
  }
  queue.not_empty.notify_one();
  next.clear();
  if (next.capacity() < FIFO_BUFFER_CAPACITY) {
    next = std::vector<uint8_t>();
    next.reserve(FIFO_BUFFER_CAPACITY);
  }
  fifo.current = std::move(next);
}

void fifo_frame_end() {
  const uint64_t n = ++fifo.frames_appended;
  const uint64_t now = clock_hooks.now_ns();
  const uint64_t predicted = clock_hooks.predicted_retrace_ns();
  uint64_t time = now;
  if (unpaced.load(std::memory_order_relaxed)) {
    time = FIFO_UNPACED_TIME;
  } else if (predicted > 0 && predicted <= now && now - predicted < FIFO_RETRACE_WINDOW_NS) {
    time = predicted;
  }
  const FifoFrameEnd record{n, time};
  fifo_append_record(FIFO_FRAME_END, &record, sizeof record);
  fifo_flush();

  const uint64_t wait_start = monotonic_ns();
  {
    std::unique_lock lock(queue.mutex);
    if (queue.frames_presented + 1 < n && !quit_requested()) {
      game_waiting.store(1, std::memory_order_relaxed);
      wait_unless_quit(lock, queue.progress, [n] { return queue.frames_presented + 1 >= n; });
      game_waiting.store(0, std::memory_order_relaxed);
    }
  }
  game_wait_ns.fetch_add(monotonic_ns() - wait_start, std::memory_order_relaxed);
}

void fifo_call_and_wait(const std::function<void()>* callable) {
  const auto pointer = reinterpret_cast<uint64_t>(callable);
  fifo_append_record(FIFO_CLOSURE, &pointer, sizeof pointer);
  const uint64_t ticket = ++fifo.closure_tickets;
  fifo_flush();
  // No quit check: the main loop runs closures until it receives the stop
  // slot, so this wait always ends.
  std::unique_lock lock(queue.mutex);
  queue.progress.wait(lock, [ticket] { return queue.closures_done >= ticket; });
}

uint64_t fifo_frames_appended() { return fifo.frames_appended; }
uint64_t fifo_closure_tickets() { return fifo.closure_tickets; }
bool fifo_game_waiting() { return game_waiting.load(std::memory_order_relaxed) != 0; }
uint64_t fifo_game_wait_ns() { return game_wait_ns.load(std::memory_order_relaxed); }
const std::vector<uint8_t>& fifo_current_buffer() { return fifo.current; }

void fifo_set_clock(const FifoClock* clock) {
  clock_hooks = clock != nullptr ? *clock : FifoClock{default_now, retrace_predicted_ns};
}
void fifo_set_unpaced(bool on) { unpaced.store(on, std::memory_order_relaxed); }

bool fifo_queue_pop(std::vector<uint8_t>* out) {
  {
    std::unique_lock lock(queue.mutex);
    while (queue.pending.empty() && !queue.game_done && !quit_requested())
      queue.not_empty.wait_for(lock, std::chrono::milliseconds(5));
    if (queue.pending.empty()) return false;
    *out = std::move(queue.pending.front());
    queue.pending.pop_front();
  }
  queue.progress.notify_all();
  return true;
}

void fifo_queue_recycle(std::vector<uint8_t>&& buffer) {
  buffer.clear();
  std::lock_guard lock(queue.mutex);
  queue.spare.push_back(std::move(buffer));
}

void fifo_wait_closures_done(uint64_t count) {
  std::unique_lock lock(queue.mutex);
  queue.progress.wait(lock, [count] { return queue.closures_done >= count; });
}

void fifo_note_frame_presented(uint64_t frame) {
  {
    std::lock_guard lock(queue.mutex);
    queue.frames_presented = frame;
  }
  queue.progress.notify_all();
}

void fifo_note_closure_done() {
  {
    std::lock_guard lock(queue.mutex);
    ++queue.closures_done;
  }
  queue.progress.notify_all();
}

void fifo_note_game_done() {
  {
    std::lock_guard lock(queue.mutex);
    queue.game_done = true;
  }
  queue.not_empty.notify_all();
}

size_t fifo_pending_count() {
  std::lock_guard lock(queue.mutex);
  return queue.pending.size();
}

void fifo_stream_reset() {
  fifo = FifoBuffer{};
  std::lock_guard lock(queue.mutex);
  queue.pending.clear();
  queue.spare.clear();
  queue.game_done = false;
  queue.frames_presented = 0;
  queue.closures_done = 0;
  game_waiting.store(0);
  game_wait_ns.store(0);
}
