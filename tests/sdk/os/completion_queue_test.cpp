// The completion-callback queue on a fixture: the four delivery stages in
// order, the hold-back of a still-running requester (64 sightings or one
// second on the test's clock), strict queue order, a full ring (card
// callbacks refused, disc callbacks kept waiting at the function's entry),
// and the card clear that keeps the disc's callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "sdk/os/completion_queue.h"
#include "sdk/os/completion_state.h"
#include "sdk/upper_hooks.h"
#include "tests/support/guest_script.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::SdkTestMachine;
using testing::HasSubstr;

constexpr uint32_t CURRENT_CONTEXT_WORD = 0x800000D4;
constexpr uint32_t CURRENT_THREAD_WORD = 0x800000E4;
constexpr uint32_t CONTEXT = 0x80400000;
constexpr uint32_t THREAD = 0x80410000;
constexpr uint32_t THREAD_STATE = THREAD + 0x2C8;
constexpr uint32_t CALLBACK = 0x80150000;
constexpr uint32_t INTERRUPTED_PC = 0x80120000;
constexpr uint32_t MSR_EE = 0x8000;

uint64_t test_now = 0;
bool test_wall_clock = true;
const CompletionClock test_clock{[] { return test_now; }, [] { return test_wall_clock; }};

class CompletionQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    test_now = 1'000'000'000'000;
    test_wall_clock = true;
    completion_set_clock(&test_clock);
    m_.memory().u32(CURRENT_CONTEXT_WORD, CONTEXT).u32(CURRENT_THREAD_WORD, THREAD).u16(THREAD_STATE, 2);
    enable_interrupts();
  }

  void enable_interrupts() {
    m_.cpu().msr |= MSR_EE;
    m_.cpu().pc = INTERRUPTED_PC;
  }

  // One run-loop step before a block: true when a delivery began.
  bool deliver() { return hle_deliver_callback(m_.get()); }

  // Carries a begun delivery through its four stages; the callback's
  // arguments as they were when the guest entered it.
  std::pair<int32_t, int32_t> finish_delivery() {
    std::pair<int32_t, int32_t> arguments{};
    for (int stage = 1; stage <= 4; ++stage) {
      EXPECT_TRUE(m_.dispatch(INJECT_RESUME));
      if (stage == 1) arguments = {int32_t(m_.cpu().gpr[3]), int32_t(m_.cpu().gpr[4])};
    }
    enable_interrupts();
    return arguments;
  }

  SdkTestMachine m_;
};

TEST_F(CompletionQueueTest, DeliveryRunsItsFourStagesInOrder) {
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 1, -3));
  ASSERT_TRUE(deliver());
  CpuState& c = m_.cpu();
  EXPECT_EQ(c.pc, guest_symbol_address("OSDisableScheduler"));
  EXPECT_EQ(c.lr, INJECT_RESUME);
  EXPECT_EQ(c.msr & MSR_EE, 0u);
  EXPECT_EQ(m_.memory().get32(CONTEXT + 0x198), INTERRUPTED_PC);  // the interrupted PC was saved
  EXPECT_EQ(completion_queue.count, 0u);

  struct Stage {
    const char* function;
    bool in_progress_after;
  };
  const Stage stages[] = {
      {nullptr, true}, {"OSEnableScheduler", true}, {"__OSReschedule", false}, {"OSLoadContext", false}};
  for (const Stage& stage : stages) {
    ASSERT_TRUE(m_.dispatch(INJECT_RESUME));
    if (stage.function == nullptr) {
      EXPECT_EQ(c.pc, CALLBACK);
      EXPECT_EQ(c.gpr[3], 1u);
      EXPECT_EQ(int32_t(c.gpr[4]), -3);
    } else {
      EXPECT_EQ(c.pc, guest_symbol_address(stage.function)) << stage.function;
    }
    EXPECT_EQ(callback_injection.in_progress, stage.in_progress_after ? 1 : 0);
  }
  EXPECT_EQ(c.gpr[3], CONTEXT);  // OSLoadContext reloads the interrupted context
  EXPECT_EQ(callback_injection.step, 0u);
  // The sentinel is inert once the delivery is over.
  EXPECT_FALSE(m_.dispatch(INJECT_RESUME) && c.pc != INJECT_RESUME);
}

TEST_F(CompletionQueueTest, TheRunLoopDeliversThroughTheHookLayersServices) {
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 0, 0));
  hle_services_clear();
  EXPECT_FALSE(hle_deliver_queued_callback(m_.get()));  // no SDK side: nothing delivered
  test_support::install_sdk_services();
  EXPECT_TRUE(hle_deliver_queued_callback(m_.get()));
}

TEST_F(CompletionQueueTest, NothingQueuedForNoFunctionAndNothingDoneWithInterruptsOff) {
  EXPECT_TRUE(completion_enqueue(m_.get(), 0, 1, 2));
  EXPECT_EQ(completion_queue.count, 0u);
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 1, 2));
  m_.cpu().msr &= ~MSR_EE;
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(deliver());
  EXPECT_EQ(completion_queue.holds[completion_queue.head].sightings, 0u);  // not even counted
  // Queued with interrupts off: no requesting thread, so it goes at once.
  completion_queue = {};
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 1, 2));
  enable_interrupts();
  EXPECT_TRUE(deliver());
}

TEST_F(CompletionQueueTest, RunningRequesterIsHeldFor64SightingsOrOneSecond) {
  struct Case {
    const char* name;
    uint16_t thread_state;
    uint64_t elapsed_ns;  // on the test clock, after the enqueue
    int delivered_at;     // the dispatch that delivers
  };
  const Case cases[] = {
      {"running, seen 64 times", 2, 0, 64},
      {"ready, seen 64 times", 1, 0, 64},
      {"running, within the second", 2, 999'999'999, 64},
      {"running, one second on", 2, 1'000'000'000, 1},
      {"asleep", 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completion_queue = {};
    m_.memory().u16(THREAD_STATE, 2);
    ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 8, 0x80500000));
    m_.memory().u16(THREAD_STATE, c.thread_state);
    test_now += c.elapsed_ns;
    int delivered_at = 0;
    for (int dispatch = 1; dispatch <= 70 && delivered_at == 0; ++dispatch) {
      if (deliver()) delivered_at = dispatch;
    }
    EXPECT_EQ(delivered_at, c.delivered_at);
    finish_delivery();
  }
}

TEST_F(CompletionQueueTest, ByBlocksTheClockDoesNotReleaseAHold) {
  test_wall_clock = false;
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 8, 0));
  test_now += 10'000'000'000;
  EXPECT_FALSE(deliver());
}

TEST_F(CompletionQueueTest, AHeldHeadHoldsEveryLaterEntryAndSightingsGoOnDuringADelivery) {
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 1, 0));     // held: its thread runs
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK + 4, 2, 0));  // free, but behind it
  for (int i = 0; i < 63; ++i) ASSERT_FALSE(deliver());
  ASSERT_TRUE(deliver());
  EXPECT_EQ(finish_delivery().first, 1);
  ASSERT_TRUE(deliver());
  EXPECT_EQ(finish_delivery().first, 2);

  // While one is being delivered no second starts, but a held entry is
  // still seen.
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 3, 0));
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 4, 0));
  ASSERT_TRUE(deliver());
  enable_interrupts();  // the callback's own code, with interrupts on
  ASSERT_TRUE(m_.dispatch(INJECT_RESUME));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(deliver());
  // Seen once by the dispatch that began the delivery, then five times.
  EXPECT_EQ(completion_queue.holds[completion_queue.head].sightings, 6u);
}

TEST_F(CompletionQueueTest, AFullRingRefusesACardCallbackWithAMessage) {
  for (int32_t i = 0; i < 32; ++i) ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, i, 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(completion_enqueue(nullptr, CALLBACK, 32, 0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[card] completion callback queue overflow"));
  for (int32_t i = 0; i < 32; ++i) {
    ASSERT_TRUE(deliver());
    EXPECT_EQ(finish_delivery().first, i);
  }
  EXPECT_FALSE(deliver());
}

// A disc function in the way the disc's host functions use the queue: when
// the ring is full it leaves the guest at its entry and does nothing.
constexpr uint32_t DISC_FUNCTION = 0x80100000;
int32_t disc_calls_done = 0;
void disc_read_async(Machine* m) {
  if (completion_wait_for_room(m)) return;
  completion_enqueue(m, CALLBACK, disc_calls_done++, int32_t(m->cpu.gpr[3]));
  m->cpu.gpr[3] = 1;
}

TEST_F(CompletionQueueTest, AThirtyThirdDiscCallbackWaitsAtTheEntryAndIsNotLost) {
  disc_calls_done = 0;
  ASSERT_TRUE(hook_place_replace(DISC_FUNCTION, disc_read_async));
  m_.memory().u16(THREAD_STATE, 4);  // the requester waits for its reads
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(m_.call(DISC_FUNCTION, {0x80600000}).pc, test_support::SDK_TEST_RETURN);
  auto blocked = m_.call(DISC_FUNCTION, {0x80600000});
  EXPECT_TRUE(blocked.consumed);
  EXPECT_EQ(blocked.pc, DISC_FUNCTION);
  EXPECT_EQ(disc_calls_done, 32);
  EXPECT_EQ(completion_queue.count, 32u);

  // One delivery makes room; the guest's repeated call then goes through.
  enable_interrupts();
  ASSERT_TRUE(deliver());
  EXPECT_EQ(finish_delivery().first, 0);
  EXPECT_EQ(m_.call(DISC_FUNCTION, {0x80600000}).pc, test_support::SDK_TEST_RETURN);
  std::vector<int32_t> order;
  while (deliver()) order.push_back(finish_delivery().first);
  ASSERT_EQ(order.size(), 32u);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(order[i], i + 1);
}

TEST_F(CompletionQueueTest, ClearingDropsCardCallbacksAndKeepsTheDiscsInOrder) {
  m_.memory().u16(THREAD_STATE, 4);
  completion_queue.head = 30;  // the kept entries wrap around the ring's end
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 10, 0));
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 20, 0));
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 11, 0));
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 21, 0));
  ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, 12, 0));
  completion_clear();
  std::vector<int32_t> order;
  while (deliver()) order.push_back(finish_delivery().first);
  EXPECT_EQ(order, (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(CompletionQueueTest, ClearingDuringADeliveryKeepsItInProgress) {
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 1, 0));
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 2, 0));
  ASSERT_TRUE(deliver());
  ASSERT_TRUE(m_.dispatch(INJECT_RESUME));  // in the callback: it mounts a card
  completion_clear();
  ASSERT_TRUE(completion_enqueue(nullptr, CALLBACK, 3, 0));
  enable_interrupts();
  EXPECT_FALSE(deliver());  // no second delivery inside the first
  for (int stage = 2; stage <= 4; ++stage) ASSERT_TRUE(m_.dispatch(INJECT_RESUME));
  enable_interrupts();
  ASSERT_TRUE(deliver());
  EXPECT_EQ(finish_delivery().first, 3);
}

TEST_F(CompletionQueueTest, DuringTheTomeCopyTurnCallbacksGoToItsList) {
  static bool turn = true;
  SdkUpperHooks upper{};
  upper.tome_copy_turn = [] { return turn; };
  sdk_upper_hooks_install(&upper);
  for (int32_t i = 0; i < 32; ++i) ASSERT_TRUE(completion_enqueue(m_.get(), CALLBACK, i, 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(completion_enqueue(m_.get(), CALLBACK, 32, 0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[tome-copy] too many callbacks in its turn"));
  EXPECT_EQ(completion_queue.count, 0u);
  EXPECT_EQ(tome_copy_callbacks.count, 32u);
  EXPECT_EQ(tome_copy_callbacks.entries[31].channel, 31);
  EXPECT_FALSE(completion_wait_for_room(m_.get()));

  // The turn runs them itself, oldest first, each to its return; one that
  // queues another has it run in the same drain.
  test_support::GuestScript script;
  std::vector<uint32_t> seen;
  script.at(CALLBACK, [&seen](Machine* m) {
    seen.push_back(m->cpu.gpr[3]);
    if (m->cpu.gpr[3] == 0) completion_enqueue(m, CALLBACK, 99, 0);
    m->cpu.pc = m->cpu.lr;
  });
  m_.cpu().gpr[1] = 0x80F00000;
  completion_drain_tome_copy(m_.get());
  ASSERT_EQ(seen.size(), 33u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(seen[32], 99u);
  EXPECT_EQ(tome_copy_callbacks.count, 0u);
  turn = false;
  sdk_upper_hooks_install(nullptr);
}

}  // namespace
