// The diagnostics: the log ring and tee, problem reports with their sections
// and 64 KB log tail, the hang watchdog on an injected clock, the "Not
// responding" and "The game stopped" pages, the crash handlers in child
// processes, and the guest profiler's table and file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/diag/crash_handler.h"
#include "machine/diag/guest_profiler.h"
#include "machine/diag/log_tee.h"
#include "machine/diag/problem_report.h"
#include "machine/diag/watchdog.h"
#include "platform/files.h"
#include "tests/support/guest_memory_builder.h"
#include "tests/support/hle_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `body` in a forked child, which ends with exit code 0 when the body
// returns, and gives back the child's wait status.
int status_of_child(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "the child process could not be run";
    return -1;
  }
  return status;
}

// What a child run as status_of_child wrote: its standard output and error
// streams both go into one pipe, read until the child has ended.
struct ChildOutput {
  int status = -1;
  std::string seen;
};
ChildOutput output_of_child(const std::function<void()>& body) {
  ChildOutput result;
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    body();
    _exit(0);
  }
  close(out[1]);
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.seen.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (child < 0 || waitpid(child, &result.status, 0) != child) {
    ADD_FAILURE() << "the child process could not be run";
    result.status = -1;
  }
  return result;
}

std::vector<fs::path> reports_in(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  if (!fs::exists(folder / "saves/reports")) return found;
  for (const auto& entry : fs::directory_iterator(folder / "saves/reports")) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".txt") found.push_back(entry.path());
  }
  return found;
}

// Runs each test in a fresh folder of its own (reports go to the working
// folder's "saves/reports").
class DiagnosticsTest : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kv-diag-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    env_.unset("KV_SETTINGS").unset("KV_COOP_TRACE").unset("KV_STALL_MS").unset("KV_NO_LOG_TEE");
    log_ring_clear();
    problem_report_hooks = problem_report_default_hooks();
    problem_report_hooks.request_state_save = nullptr;
    problem_report_hooks.sleep_ms = [](int) {};
    watchdog_hooks = watchdog_default_hooks();
    reset_watchdog_state();
  }
  void TearDown() override {
    problem_report_hooks = problem_report_default_hooks();
    watchdog_hooks = watchdog_default_hooks();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void reset_watchdog_state() {
    WatchdogState& s = watchdog_state;
    s.last_frame_ms = 0;
    s.last_pad_read_ms = 0;
    s.pause_count = 0;
    s.hang_state = 0;
    s.message[0] = '\0';
    s.hang_limit_ms = 6000;
    s.stall_limit_ms = 4000;
  }

  fs::path old_;
  fs::path dir_;
  ScopedEnv env_;
};

std::string ring_tail() {
  static uint8_t out[LOG_RING_SIZE];
  size_t n = log_ring_tail(out);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST_F(DiagnosticsTest, RingKeepsTheLastBytesInOrder) {
  log_ring_append(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(ring_tail(), "abc");
  // Writes that wrap, then one longer than the ring.
  std::string all = "abc";
  for (int i = 0; i < 40; ++i) {
    std::string chunk(3000 + i, static_cast<char>('A' + i % 26));
    log_ring_append(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    all += chunk;
  }
  EXPECT_EQ(ring_tail(), all.substr(all.size() - LOG_RING_SIZE));
  std::string big(LOG_RING_SIZE + 100, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  log_ring_append(reinterpret_cast<const uint8_t*>(big.data()), big.size());
  EXPECT_EQ(ring_tail(), big.substr(100));
  EXPECT_EQ(log_ring_total(), all.size() + big.size());
}

TEST_F(DiagnosticsTest, ReportHoldsItsSectionsInOrderAndTheLast64KB) {
  std::ofstream("my.ini") << "window_width = 1280\n";
  env_.set("KV_SETTINGS", "my.ini");
  std::string log;
  for (int i = 0; log.size() < 70000; ++i) log += "line " + std::to_string(i) + "\n";
  log_ring_append(reinterpret_cast<const uint8_t*>(log.data()), log.size());

  testing::internal::CaptureStderr();
  std::optional<std::string> path = problem_report_write("hang", "no new frame for 6 seconds", false);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(path.has_value());
  EXPECT_THAT(*path, StartsWith("saves/reports/hang-"));
  EXPECT_EQ(err, "[report] hang: no new frame for 6 seconds -> " + *path + "\n");

  std::string report = read_file(*path);
  EXPECT_THAT(report,
              StartsWith("Kaelvane Recomp: problem report\nKind:      hang\nWhat:      no new frame for 6 "
                         "seconds\nWhen:      "));
  EXPECT_THAT(report,
              HasSubstr("\nGame:      GKVP01\nRenderer:  0 frame(s) it could not decode\n\nPlease send "
                        "this file with a few words on what you were doing.\n\n== Guest ==\npc=0x"));
  EXPECT_THAT(report, Not(HasSubstr("State:")));
  size_t guest = report.find("\n== Guest ==\n");
  size_t settings = report.find("\n== Settings ==\nwindow_width = 1280\n");
  size_t log_at = report.find("\n== Log (last 65536 bytes) ==\n");
  ASSERT_NE(guest, std::string::npos);
  ASSERT_NE(settings, std::string::npos);
  ASSERT_NE(log_at, std::string::npos);
  EXPECT_LT(guest, settings);
  EXPECT_LT(settings, log_at);
  std::string tail = report.substr(log_at + std::string("\n== Log (last 65536 bytes) ==\n").size());
  EXPECT_EQ(tail, log.substr(log.size() - LOG_RING_SIZE));
}

TEST_F(DiagnosticsTest, ReportStateSavedOrNot) {
  static std::string requested;
  static int sleeps;
  requested.clear();
  sleeps = 0;
  problem_report_hooks.sleep_ms = [](int ms) { sleeps += ms; };
  // A game thread that writes the state.
  problem_report_hooks.request_state_save = [](const char* p) {
    requested = p;
    std::ofstream(p) << "KVQSTATE";
  };
  testing::internal::CaptureStderr();
  std::optional<std::string> path = problem_report_write("hang", "x", true);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(path);
  std::string state = path->substr(0, path->size() - 4) + ".state";
  EXPECT_EQ(requested, state);
  EXPECT_TRUE(problem_report_last_state_written());
  std::string report = read_file(*path);
  EXPECT_THAT(report, HasSubstr("\nState:     " + state + "\n"));
  EXPECT_THAT(report, HasSubstr("Please send this file and the .state file beside it with a few words"));
  EXPECT_EQ(sleeps, 0);

  // A hung game thread never writes it: 60 looks 100 ms apart.
  problem_report_hooks.request_state_save = [](const char*) {};
  fs::remove_all("saves");
  testing::internal::CaptureStderr();
  path = problem_report_write("gx", "y", true);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(path);
  EXPECT_EQ(sleeps, 6000);
  EXPECT_FALSE(problem_report_last_state_written());
  report = read_file(*path);
  EXPECT_THAT(report, HasSubstr(".state (not saved: the game was not running code)\n"));
  EXPECT_THAT(report, HasSubstr("Please send this file with a few words"));
  // No settings file, empty log.
  EXPECT_THAT(report, HasSubstr("\n== Settings ==\n(settings.ini not found)\n"));
  EXPECT_THAT(report, HasSubstr("\n== Log (last 0 bytes) ==\n"));
}

TEST_F(DiagnosticsTest, ReportThatCannotBeCreatedIsNone) {
  // A file where the folder must be.
  std::ofstream("saves") << "not a folder";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(problem_report_write("stopped", "z", false).has_value());
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              StartsWith("[report] stopped: z: the report could not be written (creating saves/reports/"));
}

// A disc that fills up part way: no report file at all, not even an empty
// one, and the log says so instead of naming one; the stop page offers
// none. A settings file that is a device is not copied.
TEST_F(DiagnosticsTest, AReportOnAFullDiscIsNotLeftHalfWritten) {
  env_.set("KV_SETTINGS", "/dev/zero");
  files_fail_writes_after(100);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(problem_report_write("stopped", "the disc is full", false).has_value());
  const std::string err = testing::internal::GetCapturedStderr();
  files_fail_writes_after(-1);
  EXPECT_THAT(err,
              HasSubstr("[report] stopped: the disc is full: the report could not be written (writing "));
  EXPECT_THAT(err, HasSubstr("No space left on device)\n"));
  EXPECT_THAT(err, Not(HasSubstr(" -> ")));
  EXPECT_TRUE(reports_in(dir_, "stopped-").empty());
  EXPECT_TRUE(fs::is_empty("saves/reports"));

  // With room again the same report is whole; the device is named, not read.
  testing::internal::CaptureStderr();
  const std::optional<std::string> path = problem_report_write("stopped", "room again", false);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(path.has_value());
  EXPECT_THAT(read_file(*path),
              HasSubstr("\n== Settings ==\n(/dev/zero not copied: more than 1048576 bytes (not "
                        "a regular file); a settings file is at most 1048576)\n"));
}

TEST_F(DiagnosticsTest, GameStoppedPage) {
  EXPECT_EQ(game_stopped_text("cpu exception", std::string("saves/reports/stopped-1.txt")),
            "Cpu exception. Saved a report: saves/reports/stopped-1.txt. Please send it.");
  EXPECT_EQ(game_stopped_text("max-blocks watchdog", std::nullopt),
            "Max-blocks watchdog. Saved a report: (could not be written). Please send it.");
  EXPECT_EQ(game_stopped_text("[x] odd", std::nullopt),
            "[x] odd. Saved a report: (could not be written). Please send it.");

  static std::string title, text;
  static bool default_answer;
  problem_report_hooks.show_page = [](const char* t, const char* body, bool d) {
    title = t;
    text = body;
    default_answer = d;
    return true;
  };
  testing::internal::CaptureStderr();
  EXPECT_TRUE(report_game_stopped("cpu exception"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[report] stopped: the game stopped: cpu exception -> saves/reports/stopped-"));
  EXPECT_EQ(title, "The game stopped");
  EXPECT_THAT(text, StartsWith("Cpu exception. Saved a report: saves/reports/stopped-"));
  EXPECT_FALSE(default_answer);
  ASSERT_EQ(reports_in(dir_, "stopped-").size(), 1u);
  EXPECT_THAT(read_file(reports_in(dir_, "stopped-")[0]),
              HasSubstr("What:      the game stopped: cpu exception\n"));
}

TEST_F(DiagnosticsTest, HangLimitFromTheEnvironment) {
  struct Case {
    const char* value;
    int64_t limit;
  };
  const Case cases[] = {
      {nullptr, 6000}, {"10", 10000}, {"0", 0},   {"00", 0},
      {"abc", 6000},   {"-3", 6000},  {"", 6000}, {"99999999999999999999", INT64_MAX / 1000 * 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(watchdog_limit_from(c.value), c.limit) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(DiagnosticsTest, HangMessages) {
  char out[512];
  watchdog_hang_message(out, sizeof out, 6, "saves/reports/hang-20260101-120000.txt", true);
  EXPECT_STREQ(
      out,
      "No new frame for 6 seconds. Saved a report and this moment: saves/reports/hang-20260101-120000 "
      "(.txt, .state). Please send both.");
  watchdog_hang_message(out, sizeof out, 6, "saves/reports/hang-1.txt", false);
  EXPECT_STREQ(out, "No new frame for 6 seconds. Saved a report: saves/reports/hang-1.txt. Please send it.");
  watchdog_hang_message(out, sizeof out, 10, nullptr, false);
  EXPECT_STREQ(out, "No new frame for 10 seconds. The report could not be written.");
}

// The watchdog's outside world, recorded.
struct FakeWorld {
  static inline int64_t now = 0;
  static inline int pc_dumps = 0;
  static inline uint32_t decode_failures = 0;
  static inline std::vector<std::string> reports;
  static inline bool state_written = true;
  static inline bool page_answer = true;
  static inline std::vector<std::string> pages;
  static inline int quits = 0;
  static inline std::atomic<int> exit_code{-1};

  static void install() {
    now = 100000;
    pc_dumps = 0;
    decode_failures = 0;
    reports.clear();
    pages.clear();
    quits = 0;
    exit_code = -1;
    state_written = true;
    page_answer = true;
    watchdog_hooks.now_ms = [] { return now; };
    watchdog_hooks.sleep_ms = [](int64_t ms) { now += ms; };
    watchdog_hooks.request_pc_dump = [] { ++pc_dumps; };
    watchdog_hooks.decode_failures = [] { return decode_failures; };
    watchdog_hooks.write_report = [](const char* kind, const char* what, bool with_state, char* path,
                                     int capacity, bool* written) {
      reports.push_back(std::string(kind) + ": " + what + (with_state ? " (with state)" : ""));
      std::snprintf(path, static_cast<size_t>(capacity), "saves/reports/%s-1.txt", kind);
      *written = with_state && state_written;
      return true;
    };
    watchdog_hooks.show_page = [](const char* title, const char* text, bool) {
      pages.push_back(std::string(title) + "|" + text);
      return page_answer;
    };
    watchdog_hooks.request_quit = [] {
      ++quits;
      return false;
    };
    watchdog_hooks.exit_now = [](int code) { exit_code = code; };
    watchdog_hooks.forced_exit_delay_ms = 0;
  }
};

TEST_F(DiagnosticsTest, WatchdogRaisesAHangAtItsLimitAndNotBefore) {
  FakeWorld::install();
  WatchdogRun run = watchdog_run_begin();
  // No frame yet: nothing is blamed.
  for (int i = 0; i < 20; ++i) watchdog_pass(run, FakeWorld::now += 500);
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);

  watchdog_note_frame();
  for (int i = 0; i < 11; ++i) watchdog_pass(run, FakeWorld::now += 500);  // 5.5 s
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);
  watchdog_pass(run, FakeWorld::now += 500);  // 6 s
  EXPECT_EQ(watchdog_state.hang_state.load(), 1);
  EXPECT_EQ(FakeWorld::pc_dumps, 1);
  ASSERT_EQ(FakeWorld::reports.size(), 1u);
  EXPECT_EQ(FakeWorld::reports[0], "hang: no new frame for 6 seconds (with state)");
  EXPECT_STREQ(watchdog_state.message,
               "No new frame for 6 seconds. Saved a report and this moment: "
               "saves/reports/hang-1 (.txt, .state). Please send both.");
  // While the message waits, no second hang.
  for (int i = 0; i < 20; ++i) watchdog_pass(run, FakeWorld::now += 500);
  EXPECT_EQ(FakeWorld::reports.size(), 1u);

  // Keep waiting: the watchdog watches again from this moment.
  not_responding_check();
  ASSERT_EQ(FakeWorld::pages.size(), 1u);
  EXPECT_THAT(FakeWorld::pages[0], StartsWith("Not responding|No new frame for 6 seconds."));
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);
  for (int i = 0; i < 11; ++i) watchdog_pass(run, FakeWorld::now += 500);
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);
  watchdog_pass(run, FakeWorld::now += 500);
  EXPECT_EQ(watchdog_state.hang_state.load(), 1);
  EXPECT_EQ(FakeWorld::reports.size(), 2u);
}

TEST_F(DiagnosticsTest, PagesAndSleepDoNotCountAsHangs) {
  FakeWorld::install();
  WatchdogRun run = watchdog_run_begin();
  watchdog_note_frame();
  // A menu page open for a minute.
  watchdog_pause(true);
  for (int i = 0; i < 120; ++i) watchdog_pass(run, FakeWorld::now += 500);
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);
  watchdog_pause(false);  // the frame clock restarts
  watchdog_pass(run, FakeWorld::now += 500);
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);

  // The computer sleeps for an hour: the first pass after it forgives.
  watchdog_pass(run, FakeWorld::now += 3600 * 1000);
  EXPECT_EQ(watchdog_state.hang_state.load(), 0);
  EXPECT_EQ(watchdog_state.last_frame_ms.load(), FakeWorld::now);
  EXPECT_TRUE(FakeWorld::reports.empty());
}

TEST_F(DiagnosticsTest, StallLineOnceInARowAndTheDecodeReportOncePerRun) {
  FakeWorld::install();
  env_.set("KV_COOP_TRACE", "1").set("KV_STALL_MS", "1000");
  WatchdogRun run = watchdog_run_begin();
  watchdog_note_frame();
  watchdog_note_pad_read();
  FakeWorld::decode_failures = 2;
  testing::internal::CaptureStderr();
  watchdog_pass(run, FakeWorld::now += 500);
  watchdog_pass(run, FakeWorld::now += 500);  // 1000 ms: not more than the limit
  watchdog_pass(run, FakeWorld::now += 500);  // 1500: the line
  watchdog_pass(run, FakeWorld::now += 500);  // still stalled: no second line
  watchdog_note_pad_read();
  watchdog_pass(run, FakeWorld::now += 500);   // reads again
  watchdog_pass(run, FakeWorld::now += 1500);  // a new stall prints again
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[stall] no pad read for 1500 ms, last frame 1500 ms ago\n"
            "[stall] no pad read for 2000 ms, last frame 4000 ms ago\n");
  EXPECT_EQ(FakeWorld::pc_dumps, 2);
  ASSERT_GE(FakeWorld::reports.size(), 1u);
  EXPECT_EQ(FakeWorld::reports[0],
            "gx: the renderer could not decode a frame (it dropped it and went on) (with state)");
  EXPECT_EQ(std::count_if(FakeWorld::reports.begin(), FakeWorld::reports.end(),
                          [](const std::string& r) { return r.rfind("gx:", 0) == 0; }),
            1);
}

TEST_F(DiagnosticsTest, QuitFromNotRespondingForcesANonZeroExit) {
  FakeWorld::install();
  FakeWorld::page_answer = false;
  watchdog_state.hang_state = 1;
  not_responding_check();
  EXPECT_EQ(FakeWorld::quits, 1);
  for (int i = 0; i < 200 && FakeWorld::exit_code.load() < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(FakeWorld::exit_code.load(), FORCED_EXIT_CODE);
  EXPECT_NE(FORCED_EXIT_CODE, 0);

  // The real exit, in a child whose orderly shutdown never comes.
  const int status = status_of_child([&] {
    watchdog_hooks.exit_now = watchdog_default_hooks().exit_now;
    watchdog_hooks.sleep_ms = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    watchdog_hooks.forced_exit_delay_ms = 20;
    watchdog_state.hang_state = 1;
    not_responding_check();
    std::this_thread::sleep_for(std::chrono::seconds(5));
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), FORCED_EXIT_CODE);
}

TEST_F(DiagnosticsTest, ACrashWritesExactlyOneReportAndEndsTheProcess) {
  std::ofstream("settings.ini") << "a = 1\n";
  const int status = status_of_child([&] {
    crash_handlers_install();
    const char* line = "before the crash\n";
    log_ring_append(reinterpret_cast<const uint8_t*>(line), std::strlen(line));
    // A real fault, at an address no sanitizer checks before the store.
    volatile uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::vector<fs::path> reports = reports_in(dir_, "crash-");
  ASSERT_EQ(reports.size(), 1u);
  std::string report = read_file(reports[0]);
  EXPECT_THAT(report, StartsWith("Kaelvane Recomp: problem report\nKind:      crash\nWhat:      exception "
                                 "0x0000000B at 0x"));
  EXPECT_THAT(report, HasSubstr("(kaelvane+0x"));
  EXPECT_THAT(report, HasSubstr("\n== Guest ==\npc="));
  EXPECT_THAT(report, HasSubstr("\n== Settings ==\na = 1\n"));
  EXPECT_THAT(report, HasSubstr("\n== Log (last 17 bytes) ==\nbefore the crash\n"));
}

// A crash report that meets a full disc (the report's temporary file a link
// to /dev/full, for each second the test may take) leaves no file, and its
// line says it could not be written instead of naming one.
TEST_F(DiagnosticsTest, ACrashReportOnAFullDiscLeavesNoFileAndSaysSo) {
  fs::create_directories("saves/reports");
  const long long now = static_cast<long long>(time(nullptr));
  for (long long t = now; t < now + 60; ++t)
    fs::create_symlink("/dev/full", "saves/reports/crash-" + std::to_string(t) + ".txt.tmp");
  const ChildOutput child = output_of_child([] {
    crash_handlers_install();
    crash_report_once("the crash");
    _exit(0);
  });
  EXPECT_TRUE(reports_in(dir_, "crash-").empty());
  EXPECT_THAT(child.seen, HasSubstr("[report] crash: the crash: the report could not be written\n"));
  EXPECT_THAT(child.seen, Not(HasSubstr(" -> ")));
}

TEST_F(DiagnosticsTest, TwoCrashesInARowWriteOneReport) {
  const int status = status_of_child([&] {
    crash_handlers_install();
    bool first = crash_report_once("exception 0x0000000B at 0x1 (kaelvane+0x1)");
    bool second = crash_report_once("again");
    if (!first || second) _exit(10);
    std::abort();  // the abort handler writes nothing more
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(reports_in(dir_, "crash-").size(), 1u);
}

TEST_F(DiagnosticsTest, ASecondCrashWaitsForTheFirstReport) {
  const int status = status_of_child([&] {
    crash_handlers_install();
    // A held report lock keeps the first report writing for a while.
    problem_report_lock().lock();
    std::thread([] { crash_report_once("the first crash"); }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    volatile uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::vector<fs::path> reports = reports_in(dir_, "crash-");
  ASSERT_EQ(reports.size(), 1u);
  std::string report = read_file(reports[0]);
  EXPECT_THAT(report, HasSubstr("What:      the first crash\n"));
  EXPECT_THAT(report, HasSubstr("\n== Log (last 0 bytes) ==\n"));
}

TEST_F(DiagnosticsTest, AbortWritesACrashReport) {
  const int status = status_of_child([&] {
    crash_handlers_install();
    std::abort();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<fs::path> reports = reports_in(dir_, "crash-");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(read_file(reports[0]), HasSubstr("What:      abort\n"));
}

// The tee passes everything through and keeps it; restored, the streams are
// as they were. Run in a child whose standard output the test reads.
TEST_F(DiagnosticsTest, TeePassesBothStreamsThroughAndKeepsThem) {
  const ChildOutput child = output_of_child([] {
    log_tee_install();
    std::printf("to stdout\n");
    std::fflush(stdout);
    const char line[] = "to stderr\n";
    if (write(2, line, sizeof line - 1) < 0) _exit(11);
    log_tee_restore();
    std::string kept = ring_tail();
    bool ok = kept.find("to stdout\n") != std::string::npos && kept.find("to stderr\n") != std::string::npos;
    // After the restore, writes no longer reach the ring.
    std::printf("after\n");
    std::fflush(stdout);
    ok = ok && ring_tail() == kept;
    _exit(ok ? 0 : 12);
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_THAT(child.seen, HasSubstr("to stdout\n"));
  EXPECT_THAT(child.seen, HasSubstr("to stderr\n"));
  EXPECT_THAT(child.seen, HasSubstr("after\n"));
}

// A signal caught on a reader thread (a handler without SA_RESTART, as other
// libraries install) must not end the tee: the stream would then write into
// a pipe that nobody reads.
TEST_F(DiagnosticsTest, TeeReadersOutliveACaughtSignal) {
  const ChildOutput child = output_of_child([] {
    struct sigaction action{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    log_tee_install();
    // Only the readers can take the signal now.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    for (int i = 0; i < 6; ++i) {
      kill(getpid(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("still to stdout\n");
    std::fflush(stdout);
    std::fprintf(stderr, "still to stderr\n");
    log_tee_restore();
    std::string kept = ring_tail();
    bool ok = kept.find("still to stdout\n") != std::string::npos &&
              kept.find("still to stderr\n") != std::string::npos;
    _exit(ok ? 0 : 14);
  });
  ASSERT_TRUE(WIFEXITED(child.status)) << "signal " << WTERMSIG(child.status);
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_THAT(child.seen, HasSubstr("still to stdout\n"));
  EXPECT_THAT(child.seen, HasSubstr("still to stderr\n"));
}

// The last lines before an exit say why it ended: a child that writes to
// both streams and exits at once must get them through the tee every time,
// not only when its readers happen to be quick.
TEST_F(DiagnosticsTest, LinesWrittenJustBeforeTheExitAlwaysArrive) {
  constexpr int kRuns = 200;
  int whole = 0;
  std::string first_miss;
  for (int run = 0; run < kRuns; ++run) {
    const ChildOutput child = output_of_child([run] {
      std::setvbuf(stdout, nullptr, _IONBF, 0);
      log_tee_install();
      std::fprintf(stdout, "out %d\n", run);
      std::fprintf(stderr, "error: the reason %d\n", run);
      std::exit(2);
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 2) << child.status;
    if (child.seen.find("out " + std::to_string(run) + "\n") != std::string::npos &&
        child.seen.find("error: the reason " + std::to_string(run) + "\n") != std::string::npos) {
      ++whole;
    } else if (first_miss.empty()) {
      first_miss = "run " + std::to_string(run) + " gave \"" + child.seen + "\"";
    }
  }
  EXPECT_EQ(whole, kRuns) << first_miss;
}

// A report copies the log after the lines before it have passed the tee:
// the line just written is in it (the report's own "[report]" line comes
// once the file is whole, so after the copy).
TEST_F(DiagnosticsTest, AReportHoldsTheLinesWrittenJustBeforeIt) {
  const int status = status_of_child([&] {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    log_tee_install();
    std::fprintf(stderr, "the line before the report\n");
    const std::optional<std::string> path = problem_report_write("stopped", "the test", false);
    if (!path) _exit(20);
    const std::string report = read_file(*path);
    const size_t log = report.find("== Log (last");
    const bool ok =
        log != std::string::npos && report.find("the line before the report\n", log) != std::string::npos;
    _exit(ok ? 0 : 21);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DiagnosticsTest, NoTeeLeavesTheRingEmpty) {
  const int status = status_of_child([&] {
    setenv("KV_NO_LOG_TEE", "1", 1);
    log_tee_install();
    std::fprintf(stderr, "not kept\n");
    _exit(log_ring_total() == 0 ? 0 : 13);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DiagnosticsTest, ProfilerCountsPairsAndWritesThemMostFrequentFirst) {
  static ProfileSample table[PROFILE_SLOTS];
  static ProfileSample sorted[PROFILE_SLOTS];
  std::memset(table, 0, sizeof table);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(guest_profile_count(table, 0x80001000, 0x80400000));
  EXPECT_TRUE(guest_profile_count(table, 0x80001000, 0x80500000));  // same PC, other thread
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(guest_profile_count(table, 0x80002000, 0x80400000));
  ASSERT_TRUE(guest_profile_write("prof.txt", table, sorted, 4000));
  EXPECT_EQ(read_file("prof.txt"),
            "# 4000 samples (0.5 ms)\n"
            "5 80002000 80400000\n"
            "3 80001000 80400000\n"
            "1 80001000 80500000\n");
  EXPECT_FALSE(guest_profile_write("no/such/folder/prof.txt", table, sorted, 4000));

  // A reader of the old profile keeps it whole while the next is written.
  std::ifstream old_reader("prof.txt", std::ios::binary);
  EXPECT_TRUE(guest_profile_count(table, 0x80003000, 0x80400000));
  ASSERT_TRUE(guest_profile_write("prof.txt", table, sorted, 8000));
  std::stringstream old_bytes;
  old_bytes << old_reader.rdbuf();
  EXPECT_THAT(old_bytes.str(), StartsWith("# 4000 samples (0.5 ms)\n5 80002000 80400000\n"));
  EXPECT_THAT(read_file("prof.txt"), StartsWith("# 8000 samples (0.5 ms)\n"));
  EXPECT_FALSE(fs::exists("prof.txt.tmp"));

  // A full table drops new pairs but still counts the ones it holds.
  for (uint32_t i = 0; i < PROFILE_SLOTS; ++i) table[i] = {i, 0xFFFFFFFF, 1};
  EXPECT_FALSE(guest_profile_count(table, 0x80009999, 0x80400000));
  EXPECT_TRUE(guest_profile_count(table, 7, 0xFFFFFFFF));
}

TEST_F(DiagnosticsTest, ProfilerSampleReadsThePcAndTheGuestThreadWord) {
  test_support::TestMachine m;
  test_support::GuestMemoryBuilder g(*m);
  g.u32(GUEST_CURRENT_THREAD, 0x80451230);
  m.cpu().pc = 0x8000ABCC;
  uint32_t pc = 0, thread = 0;
  guest_profile_sample(m.get(), &pc, &thread);
  EXPECT_EQ(pc, 0x8000ABCCu);
  EXPECT_EQ(thread, 0x80451230u);
}

}  // namespace
