// System information parsing over /proc text we make, and the live readers.
#include "platform/system_info.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SystemInfo, CpuModelIsTheLastNamedProcessor) {
  // The later entry wins, and the blanks around the name are cut off.
  EXPECT_EQ(parse_cpu_model("processor\t: 0\nmodel name\t: First CPU\n\nprocessor\t: 1\n"
                            "model name\t:   Second CPU  \nflags\t: fpu\n"),
            "Second CPU");
  EXPECT_EQ(parse_cpu_model("processor\t: 0\nHardware\t: board\n"), std::nullopt);
  // A key with no value counts as no name, not as an empty one.
  EXPECT_EQ(parse_cpu_model("model name\t:\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_model(""), std::nullopt);
}

TEST(SystemInfo, TotalMemory) {
  EXPECT_EQ(parse_total_memory("MemFree: 5 kB\nMemTotal:       32594164 kB\n"), uint64_t{32594164} * 1024);
  // The last line needs no newline; 1024 kB * 1024 is 2^20 bytes.
  EXPECT_EQ(parse_total_memory("MemTotal: 1024 kB"), uint64_t{1} << 20);
  EXPECT_EQ(parse_total_memory("MemTotal: lots\n"), std::nullopt);
  EXPECT_EQ(parse_total_memory("MemTotal: 12 MB\n"), std::nullopt);
  // Twenty nines exceed the uint64_t maximum of about 1.8e19, so the number must be refused, not
  // wrapped.
  EXPECT_EQ(parse_total_memory("MemTotal: 99999999999999999999 kB\n"), std::nullopt);
  EXPECT_EQ(parse_total_memory("MemFree: 5 kB\n"), std::nullopt);
}

TEST(SystemInfo, ThisMachine) {
  EXPECT_TRUE(total_memory_bytes().has_value());
  ASSERT_TRUE(architecture().has_value());
  EXPECT_FALSE(architecture()->empty());
  ASSERT_TRUE(os_description().has_value());
  // Searching back from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(os_description()->rfind("Linux ", 0), 0u);
}

}  // namespace
}  // namespace platform
