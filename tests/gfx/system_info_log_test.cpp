// The start-up system information lines from readings we make: their order,
// failed readings shown as "Unknown", one line per adapter.
#include "gfx/system_info_log.h"

#include "gfx/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor {
namespace {

// Feeds invented readings to log_system_info and compares the resulting text, so the results do
// not depend on the machine. The path is info_lines, which installs record, logs, and returns the
// Info messages in order. The complete capture stays in g_lines until the next call, and the tests
// read it afterwards to check levels.
struct Line {
  LogLevel level;
  std::string module;
  std::string message;
};
std::vector<Line> g_lines;

void record(LogLevel level, const char* module, const char* message, uint32_t) {
  g_lines.push_back({level, module, message});
}

std::vector<std::string> info_lines(const SystemReadings& readings) {
  g_lines.clear();
  set_log_settings(record, LogLevel::Debug);
  log_system_info(readings);
  // There is no fixture here to restore the defaults, so the helper does it before returning.
  set_log_settings(nullptr, LogLevel::Debug);
  std::vector<std::string> info;
  for (const Line& line : g_lines) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(line.module, "vantor::system_info");
    if (line.level == LogLevel::Info) info.push_back(line.message);
  }
  return info;
}

TEST(SystemInfoLog, EveryReadingInOrderWithEachAdapter) {
  // 3 << 30 bytes is 3 GiB, which prints as 3 * 1024 = 3072 MiB.
  const SystemReadings readings{
      "Test CPU", uint64_t{3} << 30, "x86_64", "Linux 6.1 #1", {"First GPU", "llvmpipe (software)"}};
  EXPECT_EQ(info_lines(readings),
            (std::vector<std::string>{"CPU model: Test CPU", "Memory: 3072 MiB", "Architecture: x86_64",
                                      "OS: Linux 6.1 #1", "Detected GPU: First GPU",
                                      "Detected GPU: llvmpipe (software)"}));
  for (const Line& line : g_lines) EXPECT_EQ(line.level, LogLevel::Info) << line.message;
}

TEST(SystemInfoLog, FailedReadingsAreUnknownAndTheRestStillFollows) {
  const SystemReadings readings{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"Only GPU"}};
  // A failed memory reading has no Info line at all, unlike the other three, which show "Unknown".
  EXPECT_EQ(info_lines(readings), (std::vector<std::string>{"CPU model: Unknown", "Architecture: Unknown",
                                                            "OS: Unknown", "Detected GPU: Only GPU"}));
  size_t errors = 0;
  for (const Line& line : g_lines) errors += line.level == LogLevel::Error;
  // One error for each of the four empty readings, memory included.
  EXPECT_EQ(errors, 4u);
}

}  // namespace
}  // namespace vantor
