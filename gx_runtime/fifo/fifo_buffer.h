// The in-band FIFO stream: the game thread's one ordered stream of GX command
// bytes and of the records that host code slips between them (display lists,
// array set-ups, copies, VI calls, views, frame ends, closures), written into
// FIFO buffers and handed to the decode thread through a bounded queue.
//
// The game thread alone appends, flushes and touches the current buffer and
// its counters; the queue, the spare list and the completion counters are
// shared with the decode and main threads under the FIFO mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum FifoRecordType : uint8_t {
  FIFO_RAW = 0,                  // GX bytes as the guest stored them, big-endian per store
  FIFO_DISPLAY_LIST = 1,         // a display list called through the SDK, copied from guest memory
  FIFO_SET_ARRAY = 2,            // FifoSetArray
  FIFO_COPY_TEXTURE = 3,         // FifoCopyTexture
  FIFO_VI_CONFIGURE = 4,         // FifoViConfigure
  FIFO_VI_NEXT_FRAMEBUFFER = 5,  // u32 physical address
  FIFO_VI_FLUSH = 6,             // no payload
  FIFO_VI_BLACK = 7,             // one flag byte
  FIFO_SPLIT_MODE = 8,           // u32 split view state word
  FIFO_SPLIT_VIEW = 9,           // 60-byte split view block, as the caller passes it
  FIFO_PLAYER2_VIEW = 10,        // 32-byte view block of player 2
  FIFO_GUEST_RAM = 11,           // u64 host pointer of the guest RAM later bytes refer to
  FIFO_FRAME_END = 12,           // FifoFrameEnd
  FIFO_CLOSURE = 13,             // u64 pointer to a std::function<void()> the caller keeps alive
};

// Every record starts with this header; `length` payload bytes follow. Host
// byte order, like every payload field except the GX bytes of types 0 and 1.
struct FifoRecordHeader {
  uint8_t type;
  uint8_t zero[3];
  uint32_t length;
};
static_assert(sizeof(FifoRecordHeader) == 8);
static_assert(offsetof(FifoRecordHeader, length) == 4);

struct FifoSetArray {
  uint64_t host;       // array data
  uint32_t attribute;  // vertex attribute
  uint32_t address;    // guest address, 0 when the caller has none
  uint32_t size;       // bytes available at host
  uint8_t stride;
  uint8_t unused[3];
};
static_assert(sizeof(FifoSetArray) == 24);
static_assert(offsetof(FifoSetArray, stride) == 20);

struct FifoCopyTexture {
  uint64_t host;
  uint32_t address;
  uint32_t zero;
};
static_assert(sizeof(FifoCopyTexture) == 16);

struct FifoViConfigure {
  uint32_t tv_mode;
  uint16_t fb_width;
  uint16_t efb_height;
  uint16_t xfb_height;
  uint16_t vi_width;
  uint16_t vi_height;
  uint16_t unused;
};
static_assert(sizeof(FifoViConfigure) == 16);
static_assert(offsetof(FifoViConfigure, vi_height) == 12);

struct FifoFrameEnd {
  uint64_t frame;
  uint64_t time_ns;  // predicted or measured retrace time; FIFO_UNPACED_TIME for an unpaced frame
};
static_assert(sizeof(FifoFrameEnd) == 16);

inline constexpr size_t FIFO_FLUSH_THRESHOLD = 65536;
inline constexpr size_t FIFO_BUFFER_CAPACITY = 0x10400;
inline constexpr size_t FIFO_MAX_PENDING = 256;
inline constexpr uint64_t FIFO_RETRACE_WINDOW_NS = 50'000'000;
inline constexpr uint64_t FIFO_UNPACED_TIME = 1;

// The game-thread flag: 1 only on the game thread while it runs the guest.
// Each GX hook tests it to choose between an in-band record and acting now.
extern thread_local uint8_t gx_on_game_thread;

// --- Game thread ---------------------------------------------------------

// Appends the low `size` bytes of the value, most significant first, to the
// open raw record (opening one when needed); flushes at the threshold.
void fifo_append_raw(uint64_t value, uint32_t size);
// Closes the open raw record, if any, by writing its length.
void fifo_close_raw();
// Closes the raw record, appends a header and the payload (whole, however
// large) and flushes at the threshold.
void fifo_append_record(uint8_t type, const void* payload, uint32_t length);
// Hands the current buffer to the decode thread (nothing when it is empty)
// and starts a new one; waits for queue space unless a quit is requested.
void fifo_flush();
// Appends the frame-end record, hands the buffer off and waits until the
// frame before this one has been presented (or a quit is requested).
void fifo_frame_end();
// Appends a closure record, hands the buffer off and waits until the main
// thread has run `callable`.
void fifo_call_and_wait(const std::function<void()>* callable);

// Game thread state as the other Parts read it.
uint64_t fifo_frames_appended();
uint64_t fifo_closure_tickets();
// 1 while the game thread waits for the presenter; read without the lock.
bool fifo_game_waiting();
// Nanoseconds the game thread has waited for the presenter, in all.
uint64_t fifo_game_wait_ns();
// The current buffer, for tests and the state code: every byte appended and
// not yet handed off.
const std::vector<uint8_t>& fifo_current_buffer();

// The frame-end time: the clock and the retrace prediction it is checked
// against (0 when there is none). Both read the same monotonic clock; tests
// stand in for them. Null restores the defaults.
struct FifoClock {
  uint64_t (*now_ns)();
  uint64_t (*predicted_retrace_ns)();
};
void fifo_set_clock(const FifoClock* clock);
// The unpaced switch: frame ends carry FIFO_UNPACED_TIME while it is on.
void fifo_set_unpaced(bool on);

// --- Decode and main threads ---------------------------------------------

// Decode thread: waits for the next full buffer and moves it into `out`.
// False once the queue is empty and the game is done or a quit is requested.
bool fifo_queue_pop(std::vector<uint8_t>* out);
// Decode thread: hands an emptied buffer back for reuse (capacity kept).
void fifo_queue_recycle(std::vector<uint8_t>&& buffer);
// Decode thread: waits until the main thread has run `count` closures.
void fifo_wait_closures_done(uint64_t count);
// Main thread: the frame number of the last frame-end slot finished.
void fifo_note_frame_presented(uint64_t frame);
// Main thread: one more closure has run.
void fifo_note_closure_done();
// Game thread, at its end: nothing more will be appended.
void fifo_note_game_done();
// Number of buffers waiting for the decode thread.
size_t fifo_pending_count();

// Start-up and tests: empties every buffer, queue and counter.
void fifo_stream_reset();
