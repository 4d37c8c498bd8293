// The hang watchdog (see watchdog.h).
#include "machine/diag/watchdog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/cpu/run_loop.h"
#include "machine/diag/diag_hooks.h"
#include "machine/diag/log_tee.h"
#include "machine/diag/problem_report.h"
#include "platform/clock.h"
#include "platform/log_line.h"

// Watches for a game that has stopped producing frames and leads it to a report, a message page
// and, if need be, a forced exit. Other threads stamp frames and pad reads into watchdog_state,
// and a detached thread compares the stamps with the clock on each pass. A hang moves hang_state
// from 0 to 1 once the message is written; not_responding_check takes it from 1 to 2 and then
// either back to 0 or on to a quit. The clock, sleeps, reports, page and exit go through
// watchdog_hooks, so a pass can run on a fake clock.
WatchdogState watchdog_state;

namespace {

int64_t now_real() { return static_cast<int64_t>(monotonic_ns() / 1000000); }
void sleep_real(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool write_report_real(const char* kind, const char* what, bool with_state, char* path, int capacity,
                       bool* state_written) {
  // The state flag is asked for right after the write because it describes the latest report. It
  // is set even when the write fails, while path is then left untouched.
  std::optional<std::string> written = problem_report_write(kind, what, with_state);
  *state_written = with_state && problem_report_last_state_written();
  if (!written) return false;
  std::snprintf(path, static_cast<size_t>(capacity), "%s", written->c_str());
  return true;
}

void exit_real(int code) {
  // _exit runs no atexit handlers or static destructors, so the log tee has to be restored by hand
  // first.
  log_tee_restore_at_exit();
  _exit(code);
}

// A machine that slept (or a stopped process) is not the game's fault.
constexpr int64_t WATCHDOG_ASLEEP_MS = 3000;
constexpr int64_t WATCHDOG_PERIOD_MS = 500;
// Lets the PC dump reach the log before the report copies it.
constexpr int64_t DUMP_BEFORE_REPORT_MS = 1000;

// Takes the leading number, so "10s" gives 10. "0", "-5" and "abc" return false and leave value
// alone; a number too large for strtoll comes back as its maximum and still counts as positive.
bool positive_decimal(const char* text, int64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (v <= 0) return false;
  *value = v;
  return true;
}

}  // namespace

// The values are positional and must keep the field order of WatchdogHooks. The last is the wait
// in ms between a quit request and the forced exit.
WatchdogHooks watchdog_default_hooks() {
  return {now_real,
          sleep_real,
          request_pc_dump,
          diag_decode_failures,
          write_report_real,
          diag_show_message_page,
          diag_request_quit,
          exit_real,
          4000};
}
// Plain pointers without a lock: put replacements in before watchdog_start, since the thread reads
// them on every pass.
WatchdogHooks watchdog_hooks = watchdog_default_hooks();

// Unset gives 6000, "10" gives 10000, "0" gives 0 (off), and "abc" or "-5" falls back to 6000.
int64_t watchdog_limit_from(const char* value) {
  if (value == nullptr) return 6000;
  int64_t seconds = 0;
  // A limit past what milliseconds can count means no limit in practice.
  constexpr int64_t MAX_SECONDS = INT64_MAX / 1000;
  if (positive_decimal(value, &seconds)) return (seconds < MAX_SECONDS ? seconds : MAX_SECONDS) * 1000;
  // Text without digits also parses to 0, so the first character tells a written zero from a word.
  if (std::strtoll(value, nullptr, 10) == 0 && value[0] == '0') return 0;
  return 6000;
}

void watchdog_hang_message(char* out, int capacity, int64_t seconds, const char* path, bool state_written) {
  size_t size = static_cast<size_t>(capacity);
  if (path == nullptr) {
    std::snprintf(out, size, "No new frame for %lld seconds. The report could not be written.",
                  static_cast<long long>(seconds));
    return;
  }
  // Cuts the four characters of ".txt" so that the format can add the endings itself: "r7.txt"
  // prints as "r7 (.txt, .state)" with a state and as "r7.txt" without.
  int stem = static_cast<int>(std::strlen(path)) - 4;
  if (stem < 0) stem = 0;
  std::snprintf(out, size, "No new frame for %lld seconds. Saved a report%s: %.*s%s. Please send %s.",
                static_cast<long long>(seconds), state_written ? " and this moment" : "", stem, path,
                state_written ? " (.txt, .state)" : ".txt", state_written ? "both" : "it");
}

WatchdogRun watchdog_run_begin() { return {watchdog_hooks.now_ms(), false, false, false, false}; }

void watchdog_pass(WatchdogRun& run, int64_t t) {
  WatchdogState& s = watchdog_state;
  // Passes are normally about 500 ms apart, so a gap above 3000 ms means this thread did not run
  // either. The frame stamp moves to now; 0 stays 0 because it means no frame yet.
  if (t - run.previous_ms > WATCHDOG_ASLEEP_MS && s.last_frame_ms.load() != 0) s.last_frame_ms.store(t);

  if (!run.decode_report_written && watchdog_hooks.decode_failures() > 0) {
    // Set before the write, so a failed report is not tried again on every pass.
    run.decode_report_written = true;
    char path[256];
    bool state = false;
    watchdog_hooks.write_report("gx", "the renderer could not decode a frame (it dropped it and went on)",
                                true, path, sizeof path, &state);
  }

  if (!run.first_pass_done) {
    run.first_pass_done = true;
    run.coop_trace = std::getenv("KV_COOP_TRACE") != nullptr;
    int64_t stall = 0;
    if (positive_decimal(std::getenv("KV_STALL_MS"), &stall)) s.stall_limit_ms.store(stall);
  }

  int64_t last_pad = s.last_pad_read_ms.load();
  int64_t last_frame = s.last_frame_ms.load();
  if (run.coop_trace && last_pad != 0 && s.pause_count.load() == 0 &&
      t - last_pad > s.stall_limit_ms.load()) {
    // One line and one dump for a row of stalled passes; a pad read or a pause clears the flag and
    // arms the next line.
    if (!run.stall_printed) {
      run.stall_printed = true;
      log_topic("stall", "no pad read for %lld ms, last frame %lld ms ago",
                static_cast<long long>(t - last_pad), static_cast<long long>(t - last_frame));
      watchdog_hooks.request_pc_dump();
    }
  } else {
    run.stall_printed = false;
  }

  // With a limit of 6000 and a last frame at 10000, the first pass at 16000 or later raises the
  // hang. A nonzero hang_state keeps the same hang from being reported twice.
  if (last_frame != 0 && s.pause_count.load() <= 0 && s.hang_state.load() == 0 &&
      t - last_frame >= s.hang_limit_ms.load()) {
    int64_t seconds = s.hang_limit_ms.load() / 1000;
    char what[128];
    std::snprintf(what, sizeof what, "no new frame for %lld seconds", static_cast<long long>(seconds));
    watchdog_hooks.request_pc_dump();
    watchdog_hooks.sleep_ms(DUMP_BEFORE_REPORT_MS);
    char path[256];
    bool state_written = false;
    bool written = watchdog_hooks.write_report("hang", what, true, path, sizeof path, &state_written);
    watchdog_hang_message(s.message, sizeof s.message, seconds, written ? path : nullptr, state_written);
    // Stored last: this publishes the plain message buffer to the thread that sees the 1.
    s.hang_state.store(1);
  }
  run.previous_ms = t;
}

namespace {
void watchdog_thread() {
  WatchdogRun run = watchdog_run_begin();
  for (;;) {
    watchdog_hooks.sleep_ms(WATCHDOG_PERIOD_MS);
    watchdog_pass(run, watchdog_hooks.now_ms());
  }
}

void forced_exit_thread() {
  watchdog_hooks.sleep_ms(watchdog_hooks.forced_exit_delay_ms);
  watchdog_hooks.exit_now(FORCED_EXIT_CODE);
}
}  // namespace

bool watchdog_start() {
  int64_t limit = watchdog_limit_from(std::getenv("KV_HANG_SECONDS"));
  if (limit == 0) return false;
  // Stored before the thread starts, so its first pass already uses this limit.
  watchdog_state.hang_limit_ms.store(limit);
  std::thread(watchdog_thread).detach();
  return true;
}

void watchdog_note_frame() { watchdog_state.last_frame_ms.store(watchdog_hooks.now_ms()); }
void watchdog_note_pad_read() { watchdog_state.last_pad_read_ms.store(watchdog_hooks.now_ms()); }

// A count, not a flag, lets holds overlap; each true needs its false. The stamp on release keeps
// the paused time from counting as a hang.
void watchdog_pause(bool on) {
  if (on) {
    watchdog_state.pause_count.fetch_add(1);
  } else {
    watchdog_state.pause_count.fetch_sub(1);
    watchdog_state.last_frame_ms.store(watchdog_hooks.now_ms());
  }
}

void not_responding_check() {
  int32_t ready = 1;
  // The exchange from 1 to 2 lets one caller take the hang, and the message stays unchanged while
  // the page shows it.
  if (!watchdog_state.hang_state.compare_exchange_strong(ready, 2)) return;
  if (watchdog_hooks.show_page("Not responding", watchdog_state.message, true)) {
    // The stamp comes before the 0; otherwise the next pass could see the old stamp and raise the
    // same hang again.
    watchdog_state.last_frame_ms.store(watchdog_hooks.now_ms());
    watchdog_state.hang_state.store(0);
    return;
  }
  watchdog_hooks.request_quit();
  // Waits on its own thread so the caller can return and the program can stop in order. hang_state
  // stays 2, so no second page appears.
  std::thread(forced_exit_thread).detach();
}
