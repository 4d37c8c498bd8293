// OSReport: the guest's debug print through the dispatcher, and its
// formatter over guest-controlled formats: argument order, dropped length
// modifiers, unknown conversions, widths and precisions capped, the output
// bounded. The fuzzing seeds run through the fuzzing entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sdk/os/os.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::SdkTestMachine;

constexpr uint32_t FORMAT = 0x80500000;
constexpr uint32_t TEXT_OK = 0x80500400;

TEST(OsReport, PrintsThroughTheDispatcherWithoutANewline) {
  SdkTestMachine m;
  m.memory().c_string(FORMAT, "%d %s %5.2f%%").c_string(TEXT_OK, "ok");
  m.cpu().gpr[3] = 0;
  testing::internal::CaptureStdout();
  auto outcome = m.call("OSReport", {FORMAT, uint32_t(-3), TEXT_OK}, {1.5});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-3 ok  1.50%");
  EXPECT_TRUE(outcome.consumed);
  EXPECT_EQ(outcome.pc, test_support::SDK_TEST_RETURN);
  EXPECT_EQ(outcome.r3, FORMAT);  // r3 is left as it was

  testing::internal::CaptureStdout();
  m.call("OSReport", {0});  // no format: nothing
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

std::string strings_at(void*, uint32_t address, size_t limit) {
  std::string s = address == TEXT_OK ? "ok" : std::string(1000, 'x');
  return s.substr(0, limit);
}

std::string format(std::string_view text, OsReportArguments arguments = {}) {
  return os_report_format(text, arguments, strings_at, nullptr);
}

TEST(OsReport, ConversionsAndTheirArguments) {
  OsReportArguments args{};
  for (uint32_t k = 0; k < 7; ++k) args.integers[k] = k + 1;
  for (uint32_t k = 0; k < 12; ++k) args.floats[k] = k + 0.5;
  struct Case {
    const char* format;
    const char* printed;
  };
  const Case cases[] = {
      {"%d %d %d %d %d %d %d %d", "1 2 3 4 5 6 7 0"},  // an eighth integer is 0
      {"%f %d %g", "0.500000 1 1.5"},                  // integers and floats count apart
      {"%lld|%hhx|%zu|%Lf", "1|2|3|0.500000"},         // length modifiers dropped
      {"%q%d", "%q1"},                                 // unknown: as it stands, no argument taken
      {"%p", "0x00000001"},
      {"%-4c|%03o|%+d|%#x", "\x01   |002|+3|0x4"},
      {"%%%5%", "%%"},
      {"tail %", "tail %"},
      {"tail %-5.", "tail %-5."},
      {"%5-d|%1.2.3d", "%5-d|%1.2.3d"},  // out of order: printed, argument used
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.format, args), c.printed) << c.format;

  OsReportArguments negative{};
  negative.integers[0] = 0xFFFFFFFD;
  negative.integers[1] = 0xFFFFFFFD;
  EXPECT_EQ(format("%d %x", negative), "-3 fffffffd");
  EXPECT_EQ(format("%f", negative), "0.000000");
  OsReportArguments many{};
  for (uint32_t k = 0; k < 12; ++k) many.floats[k] = 1.0;
  EXPECT_EQ(format("%.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f", many), "1111111111110");
}

TEST(OsReport, StringsFromTheGuest) {
  OsReportArguments args{};
  args.integers[0] = TEXT_OK;
  args.integers[1] = 0;
  args.integers[2] = 0x80600000;
  EXPECT_EQ(format("[%s][%s][%.3s]", args), "[ok][][xxx]");
  EXPECT_EQ(format("%s", args).size(), 2u);
  args.integers[0] = 0x80600000;
  EXPECT_EQ(format("%s", args).size(), 511u);  // a guest string is read to 511 bytes
  for (uint32_t& word : args.integers) word = TEXT_OK;
  std::string seven;
  for (int k = 0; k < 7; ++k) seven += "80500400";
  EXPECT_EQ(format("%x%x%x%x%x%x%x%s", args), seven);  // no argument left: empty
}

TEST(OsReport, GuestWidthsAndPrecisionsAreCappedAndTheOutputBounded) {
  OsReportArguments args{};
  args.floats[0] = 1e300;
  args.integers[0] = 7;
  for (const char* spec : {"%2147483648d", "%99999999999999999999d", "%.2147483648f",
                           "%0999999999.999999999f", "%-99999999999s"}) {
    std::string out = format(spec, args);
    EXPECT_GT(out.size(), 0u) << spec;
    EXPECT_LE(out.size(), 575u) << spec;
  }
  std::string wide = format("%512d", args);
  EXPECT_EQ(wide.size(), 512u);
  EXPECT_EQ(format("%600d", args).size(), 512u);
  std::string long_format;
  for (int i = 0; i < 100; ++i) long_format += "%500d";
  EXPECT_EQ(format(long_format, args).size(), OS_REPORT_OUTPUT_MAX);
  // Only the first 1023 bytes of the format are read.
  EXPECT_EQ(format(std::string(2000, 'a')).size(), OS_REPORT_FORMAT_MAX);
}

TEST(OsReport, FuzzSeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::filesystem::path seeds = std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "os_report";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(os_report_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 3);
  EXPECT_EQ(os_report_fuzz_one(nullptr, 0), 0);
}

}  // namespace
