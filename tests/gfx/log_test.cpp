// The log sink: level names, filtering before formatting, the callback's
// arguments and the fatal abort.
#include "gfx/log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace vantor {
namespace {

// Drives the log through both entrances, log_report with a format string and log_sink with
// finished bytes, and looks at where the line comes out. With no callback set the output is
// captured from standard error; with record installed it lands in g_lines. Settings are global to
// the process, so the LogTest fixture empties g_lines before a test and puts the defaults back
// after it. Tests of log_fatal run it in a child process, as it ends in SIGABRT.
constexpr LogModule kModule{"test::module"};

struct Line {
  LogLevel level;
  std::string module;
  std::string message;
  uint32_t length;
  size_t c_length;  // strlen of what arrived: the NUL is where length says
};
std::vector<Line> g_lines;

void record(LogLevel level, const char* module, const char* message, uint32_t length) {
  // Building a std::string from a null pointer is undefined, so this relies on the sink turning a
  // null module into an empty string first.
  g_lines.push_back({level, module, message, length, std::strlen(message)});
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { g_lines.clear(); }
  // No callback and the Debug minimum: the state in which output goes to standard error, which the
  // start-up test counts on whatever ran before it.
  void TearDown() override { set_log_settings(nullptr, LogLevel::Debug); }
};

TEST_F(LogTest, LevelNames) {
  const struct {
    int32_t value;
    const char* name;
  } rows[] = {{0, "debug"}, {1, "info"},    {2, "warning"},  {3, "error"},
              {4, "fatal"}, {5, "unknown"}, {-1, "unknown"}, {INT32_MIN, "unknown"}};
  for (const auto& row : rows) {
    EXPECT_EQ(log_level_name(static_cast<LogLevel>(row.value)), row.name) << row.value;
    // The formatter must honour width and alignment: "debug" comes out with three spaces in front,
    // "unknown" with one.
    EXPECT_EQ(fmt::format("{:>8}", static_cast<LogLevel>(row.value)), fmt::format("{:>8}", row.name));
  }
}

TEST_F(LogTest, BeforeStartUpEverythingGoesToStandardError) {
  testing::internal::CaptureStderr();
  log_report(kModule, LogLevel::Debug, "value {} of {}", 7, "seven");
  log_report(kModule, static_cast<LogLevel>(5), "odd level");
  log_sink(LogLevel::Info, nullptr, "no module", 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[debug] [test::module] value 7 of seven\n"
            "[unknown] [test::module] odd level\n"
            "[info] [] no module\n");
}

TEST_F(LogTest, MinimumLevelFiltersAndCallbackReceivesTheRest) {
  // Error is 3, so 1, 2 and -2 are dropped and a single line arrives.
  set_log_settings(record, LogLevel::Error);
  testing::internal::CaptureStderr();
  log_report(kModule, LogLevel::Info, "info {}", 1);
  log_report(kModule, LogLevel::Warning, "warning");
  // Braces inside an argument are text and must not be read as another placeholder.
  log_report(kModule, LogLevel::Error, "error {}", "{braces} stay");
  log_report(kModule, static_cast<LogLevel>(-2), "negative is below every minimum");
  // A callback replaces standard error: neither the dropped lines nor the delivered one appear
  // there.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].level, LogLevel::Error);
  EXPECT_EQ(g_lines[0].module, "test::module");
  EXPECT_EQ(g_lines[0].message, "error {braces} stay");
  EXPECT_EQ(g_lines[0].length, g_lines[0].message.size());
  EXPECT_EQ(g_lines[0].c_length, g_lines[0].length);
}

TEST_F(LogTest, CallbackGetsEmptyModuleNameForNull) {
  set_log_settings(record, LogLevel::Debug);
  log_sink(LogLevel::Warning, nullptr, "abc", 3);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].module, "");
  EXPECT_EQ(g_lines[0].length, 3u);
}

TEST_F(LogTest, SinkPrintsExactlyLengthBytes) {
  testing::internal::CaptureStderr();
  // The text is longer than the length given, so a sink that stopped at the NUL would print
  // "abcdef".
  log_sink(LogLevel::Info, "m", "abcdef", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[info] [m] abc\n");
}

TEST_F(LogTest, WebGpuStringViews) {
  set_log_settings(record, LogLevel::Debug);
  const char text[] = "whole text";
  // WGPU_STRLEN means the text runs to its NUL; an explicit length of 5 cuts it to "whole", and a
  // null pointer with WGPU_STRLEN formats as nothing.
  log_report(kModule, LogLevel::Info, "{}", WGPUStringView{text, WGPU_STRLEN});
  log_report(kModule, LogLevel::Info, "{}", WGPUStringView{text, 5});
  log_report(kModule, LogLevel::Info, "[{}]", WGPUStringView{nullptr, WGPU_STRLEN});
  log_report(kModule, LogLevel::Info, "{}", wgpu::StringView(std::string_view("cpp view")));
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0].message, "whole text");
  EXPECT_EQ(g_lines[1].message, "whole");
  EXPECT_EQ(g_lines[2].message, "[]");
  EXPECT_EQ(g_lines[3].message, "cpp view");
}

TEST_F(LogTest, FatalPrintsAndAborts) {
  EXPECT_EXIT(log_fatal(kModule, "boom {}", 42u), testing::KilledBySignal(SIGABRT),
              "\\[fatal\\] \\[test::module\\] boom 42");
}

TEST_F(LogTest, FatalAbortsEvenWhenFilteredOut) {
  EXPECT_EXIT(
      {
        set_log_settings(nullptr, static_cast<LogLevel>(5));
        log_fatal(kModule, "never printed");
      },
      testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(LogTest, NonFatalLevelAboveFourDoesNotAbort) {
  set_log_settings(record, LogLevel::Debug);
  // Being numerically above fatal does not abort; the level reaches the callback unchanged.
  log_report(kModule, static_cast<LogLevel>(9), "still running");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].level, static_cast<LogLevel>(9));
}

}  // namespace
}  // namespace vantor
