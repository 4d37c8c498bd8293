// The diagnostics hook table: empty, it answers 0, no page and no earlier
// quit; a fake upper layer's slots are called, also by the watchdog's and the
// problem report's default hooks, which go through it. And the log ring's
// put-back slot for the crash handlers.
#include "machine/diag/diag_hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/diag/log_ring.h"
#include "machine/diag/problem_report.h"
#include "machine/diag/watchdog.h"
#include "program/program_main.h"

namespace {

struct FakeUpper {
  uint32_t failures = 0;
  std::string last_page;
  bool answer = false;
  int quits = 0;
};
FakeUpper fake;

const DiagHooks kFake{
    [] { return fake.failures; },
    [](const char* title, const char* text, bool) {
      fake.last_page = std::string(title) + ": " + text;
      return fake.answer;
    },
    [] { return fake.quits++ != 0; },
};

class DiagHooksTest : public testing::Test {
 protected:
  void SetUp() override { fake = {}; }
  void TearDown() override { program_install_layer_tables(); }
};

TEST_F(DiagHooksTest, EmptyTableGivesTheFixedAnswers) {
  diag_hooks_clear();
  EXPECT_EQ(diag_decode_failures(), 0u);
  EXPECT_FALSE(diag_show_message_page("t", "x", true));
  EXPECT_FALSE(diag_request_quit());
  EXPECT_TRUE(fake.last_page.empty());
}

TEST_F(DiagHooksTest, FilledTableIsCalledAlsoThroughTheDefaultHooks) {
  diag_hooks_install(&kFake);
  fake.failures = 3;
  fake.answer = true;
  EXPECT_EQ(diag_decode_failures(), 3u);
  EXPECT_TRUE(diag_show_message_page("Title", "text", false));
  EXPECT_EQ(fake.last_page, "Title: text");
  EXPECT_FALSE(diag_request_quit());  // the first request had nothing before it
  EXPECT_TRUE(diag_request_quit());

  const WatchdogHooks watchdog = watchdog_default_hooks();
  fake.failures = 9;
  EXPECT_EQ(watchdog.decode_failures(), 9u);
  EXPECT_TRUE(watchdog.show_page("Not responding", "wait?", true));
  EXPECT_EQ(fake.last_page, "Not responding: wait?");
  const ProblemReportHooks reports = problem_report_default_hooks();
  fake.answer = false;
  EXPECT_FALSE(reports.show_page("The game stopped", "why", true));
  EXPECT_EQ(fake.last_page, "The game stopped: why");
}

// The streams' put-back that the crash handlers call: nothing without a tee,
// the tee's own once it names it.
TEST_F(DiagHooksTest, StreamsPutBackCallsWhatTheTeeNamed) {
  static int put_backs = 0;
  put_backs = 0;
  log_streams_set_put_back(nullptr);
  log_streams_put_back_raw();
  EXPECT_EQ(put_backs, 0);
  log_streams_set_put_back([] { ++put_backs; });
  log_streams_put_back_raw();
  log_streams_put_back_raw();
  EXPECT_EQ(put_backs, 2);
  log_streams_set_put_back(nullptr);
}

}  // namespace
