// Problem reports (see problem_report.h). Called from the watchdog thread,
// the main thread and, through the crash handler's own writer, from a
// crashing thread.
#include "machine/diag/problem_report.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "machine/boot/game_id.h"
#include "machine/cpu/run_loop.h"
#include "machine/diag/diag_hooks.h"
#include "machine/diag/log_ring.h"
#include "machine/state/quick_state.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

DiagnosticLock report_lock;
// Under report_lock.
std::string last_state_path;
bool last_state_written = false;

void sleep_real(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The state is written by the game thread between blocks: 60 looks 100 ms
// apart give it 6 s.
constexpr int STATE_WAIT_TRIES = 60;
constexpr int STATE_WAIT_STEP_MS = 100;

bool file_readable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The settings file is the user's: only a settings file's worth of it is
// copied (a link to a device would never end).
constexpr uint64_t kSettingsCopyLimit = 1 << 20;

void copy_settings(FILE* out) {
  const char* path = problem_report_settings_path();
  std::vector<uint8_t> bytes;
  const FileRead read = file_read_bounded(path, kSettingsCopyLimit, bytes);
  if (read.status == FileReadStatus::missing) {
    std::fprintf(out, "(%s not found)\n", path);
    return;
  }
  if (read.status != FileReadStatus::ok) {
    std::fprintf(out, "(%s not copied: %s)\n", path,
                 file_read_problem(read, kSettingsCopyLimit, "a settings file").c_str());
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

}  // namespace

ProblemReportHooks problem_report_default_hooks() {
  return {[](const char* path) { quick_state_request_save(path); }, sleep_real, diag_show_message_page};
}
ProblemReportHooks problem_report_hooks = problem_report_default_hooks();

DiagnosticLock& problem_report_lock() { return report_lock; }

const char* problem_report_settings_path() {
  const char* env = std::getenv("KV_SETTINGS");
  return env != nullptr && env[0] != '\0' ? env : "settings.ini";
}

bool problem_report_last_state_written() { return last_state_written; }
std::string problem_report_last_state_path() { return last_state_path; }

std::optional<std::string> problem_report_write(const char* kind, const char* what, bool with_state) {
  report_lock.lock();
  char stamp[32];
  char readable[32];
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) != nullptr && strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) > 0) {
    strftime(readable, sizeof readable, "%Y-%m-%d %H:%M:%S", &local);
  } else {
    std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(now));
    std::snprintf(readable, sizeof readable, "%s", stamp);
  }
  mkdir("saves", 0777);
  mkdir("saves/reports", 0777);
  std::string path = std::string("saves/reports/") + kind + "-" + stamp + ".txt";

  bool state_written = false;
  std::string state_path;
  if (with_state) {
    state_path = std::string("saves/reports/") + kind + "-" + stamp + ".state";
    if (problem_report_hooks.request_state_save != nullptr) {
      problem_report_hooks.request_state_save(state_path.c_str());
      for (int i = 0; i < STATE_WAIT_TRIES && !state_written; ++i) {
        state_written = file_readable(state_path);
        if (!state_written) problem_report_hooks.sleep_ms(STATE_WAIT_STEP_MS);
      }
    }
    last_state_path = state_path;
    last_state_written = state_written;
  }

  // The report is made whole in memory and then written through
  // "<path>.tmp" and a rename: a full disc or a crash leaves no part of one,
  // and the log names the file only once it is there.
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (out == nullptr) {
    log_topic("report", "%s: %s: the report could not be written (%s)", kind, what, std::strerror(errno));
    report_lock.unlock();
    return std::nullopt;
  }
  std::fprintf(
      out,
      "Kaelvane Recomp: problem report\nKind:      %s\nWhat:      %s\nWhen:      %s\nBuild:     %s (built %s "
      "%s)\nSystem:    %s\nGame:      %s\nRenderer:  %u frame(s) it could not decode\n",
      kind, what, readable, REPORT_BUILD_ID, __DATE__, __TIME__, REPORT_SYSTEM, expected_game_id(),
      diag_decode_failures());
  if (with_state) {
    std::fprintf(out, "State:     %s%s\n", state_path.c_str(),
                 state_written ? "" : " (not saved: the game was not running code)");
  }
  std::fprintf(out, "\nPlease send this file%s with a few words on what you were doing.\n",
               state_written ? " and the .state file beside it" : "");
  std::fprintf(out, "\n== Guest ==\n");
  std::fflush(out);
  dump_guest_state(out);
  std::fprintf(out, "\n== Settings ==\n");
  copy_settings(out);
  // What was logged just before the report may still be in the tee's pipes.
  log_streams_drain(LOG_STREAMS_DRAIN_MS);
  static uint8_t tail[LOG_RING_SIZE];  // under report_lock
  size_t n = log_ring_tail(tail);
  std::fprintf(out, "\n== Log (last %zu bytes) ==\n", n);
  std::fwrite(tail, 1, n, out);
  const bool made = std::fclose(out) == 0;
  std::string error;
  const bool written = made && file_replace(path.c_str(), text, length, &error);
  std::free(text);
  if (!written) {
    log_topic("report", "%s: %s: the report could not be written (%s)", kind, what,
              made ? error.c_str() : "out of memory");
    report_lock.unlock();
    return std::nullopt;
  }
  log_topic("report", "%s: %s -> %s", kind, what, path.c_str());
  report_lock.unlock();
  return path;
}

std::string game_stopped_text(const char* reason, const std::optional<std::string>& path) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s. Saved a report: %s. Please send it.", reason,
                path ? path->c_str() : "(could not be written)");
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

bool report_game_stopped(const char* reason) {
  char what[512];
  std::snprintf(what, sizeof what, "the game stopped: %s", reason);
  std::optional<std::string> path = problem_report_write("stopped", what, false);
  std::string text = game_stopped_text(reason, path);
  return problem_report_hooks.show_page("The game stopped", text.c_str(), false);
}
