// The log entry: a topic line's form, a line longer than the stack buffer, a
// line made in steps, the stream each line goes to, and lines of many threads
// that never mix.
#include "platform/log_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(LogLine, TopicLinesAreWholeAndOnTheirStream) {
  const std::string tail(3000, 'x');
  CaptureStdout();
  CaptureStderr();
  log_topic("card", "slot %c mounted (%u blocks)", 'A', 59u);
  log_topic("dvd", "%s|", tail.c_str());
  log_message("warn: read%u from unmapped 0x%08X", 32u, 0x0C001234u);
  log_write_line(LogStream::Output, "[vantor:info:core] up");
  log_topic_out("audio", "%s", tail.c_str());
  // The pieces must come out as one line: the topic tag, the address, then the padded words (1
  // gives 0x0001), with a single newline at the end.
  LogLine list("chain");
  list.add("0x%08X <-", 0x80001234u);
  for (const uint32_t word : {1u, 0xABCDu}) list.add(" 0x%04X", word);
  list.add("%s", "").write();
  const std::string err = GetCapturedStderr();
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(err, "[card] slot A mounted (59 blocks)\n[dvd] " + tail +
                     "|\nwarn: read32 from unmapped 0x0C001234\n[chain] 0x80001234 <- 0x0001 0xABCD\n");
  EXPECT_EQ(out, "[vantor:info:core] up\n[audio] " + tail + "\n");
}

TEST(LogLine, LinesOfManyThreadsNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  CaptureStderr();
  {
    // The jthreads join when the vector leaves this block, so all writing is over before the
    // captured text is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        // Length and letter both depend on t: thread 2 writes 174 times 'c', so a mixed-in piece
        // shows as a wrong letter or length.
        const std::string body(100 + t * 37, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) log_topic("mix", "%d %s", t, body.c_str());
      });
  }
  std::istringstream lines(GetCapturedStderr());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Tag, digit and space make 8 characters, so line[6] and substr(7) below stay in range.
    ASSERT_GE(line.size(), 8u) << line;
    ASSERT_EQ(line.substr(0, 6), "[mix] ") << line;
    // One digit is read, so kThreads must not exceed 10.
    const int t = line[6] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(line.substr(7), " " + std::string(100 + t * 37, static_cast<char>('a' + t)));
  }
  // The checks on each line would pass with lines missing; the total, 8 * 200 = 1600, catches
  // that.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
