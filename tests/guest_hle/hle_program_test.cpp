// The translated hook test program under the run loop with the real hook
// layer: hle_install_with places the test's own table rows by the program's
// symbol names and derives the entry map, so translated callers leave their
// region at the hooked word and hle_dispatch decides how the call ends. Also
// a call through a null function pointer, and a completion-callback delivery
// that runs the program's OS stand-ins in their order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/boot/dol.h"
#include "machine/boot/guest_symbols.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/hle/hle_install_internal.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "sdk/os/completion_state.h"
#include "tests/support/hle_fixture.h"
#include "translated/regions.h"

namespace {

constexpr uint32_t RESULTS = 0x80390000;
constexpr uint32_t CONTEXT = 0x803A0000;
constexpr uint32_t STACK_TOP = 0x817FFF00;

uint32_t read32(uint32_t address) { return be_load32(g_machine.ram + (address - GUEST_CACHED_BASE)); }

enum class Mode { returns, runs_guest, sets_pc };
Mode mode = Mode::returns;
uint32_t replace_calls = 0, notify_calls = 0;
uint8_t in_progress_at_reschedule = 0xFF;

void answer(Machine* m) {
  ++replace_calls;
  switch (mode) {
    case Mode::returns:
      m->cpu.gpr[3] = 40;
      break;
    case Mode::runs_guest:
      hook_flags.run_guest = 1;
      break;
    case Mode::sets_pc:
      m->cpu.pc = guest_symbol_address("other_answer");
      hook_flags.pc_set = 1;
      break;
  }
}
void answer_notify(Machine* m) {
  ++notify_calls;
  m->cpu.gpr[4] = 0x77;
}
void reschedule_notify(Machine*) { in_progress_at_reschedule = callback_injection.in_progress; }

class HleProgram : public testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_hook_layer();
    ASSERT_TRUE(machine_init(&g_machine));
    DolHeader header{};
    ASSERT_TRUE(load_dol(&g_machine, KV_HLE_DOL, &header));
    g_machine.unhandled_hook = fallback_instruction;
    g_machine.cpu.msr = MSR_FP;
    static const HleEntry a[] = {{"hooked_answer", answer}};
    static const HleEntry n[] = {{"hooked_answer", answer_notify}, {"__OSReschedule", reschedule_notify}};
    testing::internal::CaptureStderr();  // the scans find none of the game's code here
    hle_install_with(&g_machine, {{a, 1}, {nullptr, 0}, {n, 2}});
    testing::internal::GetCapturedStderr();
    replace_calls = notify_calls = 0;
  }
  void TearDown() override {
    machine_release(&g_machine);
    test_support::reset_hook_layer();
  }

  RunRequest call(uint32_t address, uint32_t lr = CALL_MODE_SENTINEL) {
    g_machine.cpu.pc = address;
    g_machine.cpu.lr = lr;
    g_machine.cpu.gpr[1] = STACK_TOP;
    RunRequest request{};
    request.machine = &g_machine;
    request.max_blocks = 1000;
    request.call_address = address;
    run_loop(&request);
    return request;
  }
};

TEST_F(HleProgram, TheHookDecidesHowTheCallOfAHookedFunctionEnds) {
  const uint32_t hooked = guest_symbol_address("hooked_answer");
  ASSERT_NE(hooked, 0u);
  EXPECT_EQ(entry_map[entry_map_index(hooked)], 0) << "a hooked word is never entered directly";
  EXPECT_EQ(entry_map[entry_map_index(guest_symbol_address("other_answer"))], 1);

  struct Case {
    const char* name;
    Mode mode;
    uint32_t r3;
    bool body_ran;
    uint32_t notifies;
  };
  const Case cases[] = {
      {"returns to the caller with its answer", Mode::returns, 140, false, 0},
      {"lets the guest function run after the notify", Mode::runs_guest, 101, true, 1},
      {"sends the pc elsewhere", Mode::sets_pc, 107, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(g_machine.ram + (RESULTS - GUEST_CACHED_BASE), 0, 0x100);
    mode = c.mode;
    replace_calls = notify_calls = 0;
    const RunRequest r = call(guest_symbol_address("call_answer"));
    ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
    EXPECT_EQ(g_machine.cpu.gpr[3], c.r3);
    EXPECT_EQ(replace_calls, 1u);
    EXPECT_EQ(notify_calls, c.notifies);
    EXPECT_EQ(read32(RESULTS + 0x50), c.body_ran ? 1u : 0u);
    // The guest function runs with the registers the notify left.
    if (c.body_ran) {
      EXPECT_EQ(read32(RESULTS + 0x54), 0x77u);
    }
  }
}

TEST_F(HleProgram, ACallThroughANullPointerReturnsAtOnce) {
  const RunRequest r = call(guest_symbol_address("call_null"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 56u) << "r3 passes through the null call unchanged";
}

TEST_F(HleProgram, ACallbackDeliveryRunsTheOsRoutinesInOrder) {
  // As the delivery starts it: the callback taken from the queue, the
  // scheduler disabled first, every step returning to the sentinel.
  be_store32(g_machine.ram + (CONTEXT - GUEST_CACHED_BASE), CALL_MODE_SENTINEL);
  callback_injection = {1, CONTEXT, guest_symbol_address("card_callback"), 1, -3, 1};
  std::memset(g_machine.ram + (RESULTS - GUEST_CACHED_BASE), 0, 0x100);
  const RunRequest r = call(guest_symbol_address("OSDisableScheduler"), INJECT_RESUME);
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  ASSERT_EQ(read32(RESULTS), 5u);
  std::vector<uint32_t> order;
  for (uint32_t i = 1; i <= 5; ++i) order.push_back(read32(RESULTS + 4 * i));
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5}))
      << "OSDisableScheduler, the callback, OSEnableScheduler, __OSReschedule, OSLoadContext";
  EXPECT_EQ(read32(RESULTS + 0x40), 1u);
  EXPECT_EQ(read32(RESULTS + 0x44), uint32_t(-3));
  EXPECT_EQ(in_progress_at_reschedule, 0)
      << "the reschedule may switch threads: the delivery is over by then";
  EXPECT_EQ(callback_injection.step, 0u);
  EXPECT_EQ(callback_injection.in_progress, 0);
}

}  // namespace
