// The hang watchdog: a thread that wakes every 500 ms and raises a hang when
// the game has produced no frame for a while (6 s by default), writes a
// problem report with a quick state, and lets the main thread offer the
// "Not responding" page. With KV_COOP_TRACE it also notes pad-read stalls.
#pragma once

#include <atomic>
#include <cstdint>

// Shared between the threads that stamp frames and pad reads or pause the
// watchdog, the main thread and the watchdog thread: every field atomic.
struct WatchdogState {
  std::atomic<int64_t> last_frame_ms{0};     // 0 until the first frame
  std::atomic<int64_t> last_pad_read_ms{0};  // 0 until the first PADRead
  std::atomic<int32_t> pause_count{0};       // pages or photo mode holding the game
  std::atomic<int32_t> hang_state{0};        // 0 watching, 1 message ready, 2 shown
  char message[512];                         // written before hang_state becomes 1
  std::atomic<int64_t> hang_limit_ms{6000};
  std::atomic<int64_t> stall_limit_ms{4000};
};
extern WatchdogState watchdog_state;

// The exit code of the forced exit after a quit from "Not responding": the
// run did not end in order, so not 0.
inline constexpr int FORCED_EXIT_CODE = 3;

// Reads KV_HANG_SECONDS and starts the watchdog thread unless it disables it.
// False when the watchdog was not started.
bool watchdog_start();

void watchdog_note_frame();
void watchdog_note_pad_read();
// True when a page or photo mode takes the game over, false when it gives it
// back (the frame clock then starts again).
void watchdog_pause(bool on);
// The main loop's idle callback: shows the "Not responding" page when a hang
// is ready, and on a quit asks the program to stop and arms the forced exit.
void not_responding_check();

// What the watchdog calls outside itself; tests put fakes in (a clock among
// them).
struct WatchdogHooks {
  int64_t (*now_ms)();
  void (*sleep_ms)(int64_t milliseconds);
  void (*request_pc_dump)();
  uint32_t (*decode_failures)();
  // Writes a report; true with its path in `path` (capacity bytes).
  bool (*write_report)(const char* kind, const char* what, bool with_state, char* path, int capacity,
                       bool* state_written);
  bool (*show_page)(const char* title, const char* text, bool default_answer);
  bool (*request_quit)();
  void (*exit_now)(int code);
  int64_t forced_exit_delay_ms;
};
extern WatchdogHooks watchdog_hooks;
WatchdogHooks watchdog_default_hooks();

// One run of the watchdog thread: its start time, the once-per-run flags and
// the stall line's "in a row" state.
struct WatchdogRun {
  int64_t previous_ms;
  bool decode_report_written;
  bool first_pass_done;
  bool coop_trace;
  bool stall_printed;
};
WatchdogRun watchdog_run_begin();
// One pass of the thread after its 500 ms sleep, at time `now_ms`.
void watchdog_pass(WatchdogRun& run, int64_t now_ms);

// The KV_HANG_SECONDS rule: the limit in ms, or 0 when the watchdog is off.
int64_t watchdog_limit_from(const char* value);
// The hang message for a report path (or none) and whether its state was written.
void watchdog_hang_message(char* out, int capacity, int64_t seconds, const char* path, bool state_written);
