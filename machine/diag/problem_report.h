// Problem reports: a text file in "saves/reports" with the machine state, the
// settings file and the end of the log, optionally with a quick state beside
// it, that a player can send. Written by the hang watchdog, the "The game
// stopped" page and the crash handlers; serialised by one lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Writes a report of `kind` ("hang", "stopped", "gx", "crash") saying
// `what`. With state, a quick save to the ".state" path beside it is queued
// and waited for (at most 6 s). The report's path, or none when it could not
// be created.
std::optional<std::string> problem_report_write(const char* kind, const char* what, bool with_state);

// Whether the state of the last report with state was written, and its path.
bool problem_report_last_state_written();
std::string problem_report_last_state_path();

// The "The game stopped" page for a run that ended for `reason`: writes the
// report and asks the page; returns its answer.
bool report_game_stopped(const char* reason);
// The page's text for `reason` and the report's path (or none).
std::string game_stopped_text(const char* reason, const std::optional<std::string>& path);

// What a report calls outside itself; tests put fakes in.
struct ProblemReportHooks {
  void (*request_state_save)(const char* path);
  void (*sleep_ms)(int milliseconds);
  bool (*show_page)(const char* title, const char* text, bool default_answer);
};
extern ProblemReportHooks problem_report_hooks;
ProblemReportHooks problem_report_default_hooks();

// The lines every report starts with, for the crash handler's raw writer.
inline constexpr const char* REPORT_BUILD_ID = "kaelvane-recomp";
#if defined(_WIN32)
inline constexpr const char* REPORT_SYSTEM = "Windows";
#else
inline constexpr const char* REPORT_SYSTEM = "Linux";
#endif

// The settings file a report copies: KV_SETTINGS when set and non-empty,
// else "settings.ini".
const char* problem_report_settings_path();

// The report lock, which the crash handler takes with a time limit.
class DiagnosticLock;
DiagnosticLock& problem_report_lock();
