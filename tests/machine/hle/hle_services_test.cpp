// The hook layer's services and feature-body tables: with no upper layer the
// installer finds no SDK rows, the dispatcher's continuations stay unarmed
// and no feature body is placed; a fake upper layer's table is read by the
// installer and called by the dispatcher and the run loop's delivery step.
#include "machine/hle/hle_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hooks.h"
#include "program/program_main.h"
#include "tests/support/hle_fixture.h"

namespace {

using test_support::HookTestMachine;

constexpr uint32_t F = 0x80100000;  // a hooked guest function
constexpr uint32_t CALLER = 0x80010010;

// The service entries are lambdas without captures, so they report through this shared list. SetUp
// empties it for each test.
std::vector<std::string> calls;
void note(const std::string& call) { calls.push_back(call); }

// Leaves a mark in r3, so a test can tell from the register whether the hook ran.
void sdk_replace(Machine* m) { m->cpu.gpr[3] = 77; }
const HleEntry kRows[] = {{"DCFlushRange", sdk_replace}};

// Most entries note their call and give an answer that differs from the empty table's, so a result
// can be traced to the service that gave it.
HleServices fake_services() {
  HleServices s{};
  s.table_a = {kRows, 1};
  s.sdk_reset_run_state = [] { note("reset"); };
  s.sdk_resolve_names = [] { note("names"); };
  s.input_script_reset = [] { note("script"); };
  s.gx_reset_run_state = [] { note("gx reset"); };
  s.coop_install = [](Machine*) { note("coop install"); };
  s.deliver_callback = [](Machine*) { return true; };
  s.callback_injection_resume = [](Machine*) {
    note("injection");
    return true;
  };
  // Notes the distance from INJECT_RESUME, so the log shows which sentinel was passed on, and
  // accepts only GX_DL_RESUME. Another sentinel is noted but refused.
  s.gx_continuation = [](Machine*, uint32_t pc) {
    note("gx " + std::to_string(pc - INJECT_RESUME));
    return pc == GX_DL_RESUME;
  };
  s.book_reload_continuation = [](Machine*) {
    note("book");
    return true;
  };
  // Does not note anything: a handled co-op sentinel shows only in the dispatcher's return value.
  s.coop_continuation = [](Machine*, uint32_t) { return CoopContinuation::consumed; };
  s.game_frame_tick = [] { note("tick"); };
  // Names a single hook, so the dispatcher has to ask about the hook it is about to run.
  s.hook_stands_aside = [](void (*hook)(Machine*)) { return hook == sdk_replace; };
  s.xfb_ram_sync = [](uint32_t address) { note("xfb " + std::to_string(address)); };
  return s;
}

class HleServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_hook_layer();
    calls.clear();
    hle_services_clear();
    // Installing null leaves an empty table, not a missing one: the first test still reads a field
    // through feature_bodies() and finds no function there.
    feature_bodies_install(nullptr);
  }
  // Puts the program's own tables back, because the ones installed by a test are locals of its
  // body and are gone by now.
  void TearDown() override { program_install_layer_tables(); }
  HookTestMachine m_;
};

TEST_F(HleServicesTest, EmptyTablesAnswerTheDefaults) {
  EXPECT_EQ(hle_sdk_table_a().count, 0u);
  EXPECT_EQ(hle_sdk_notify_table().rows, nullptr);
  EXPECT_FALSE(hle_deliver_queued_callback(m_.get()));
  EXPECT_FALSE(hle_callback_injection_resume(m_.get()));
  EXPECT_FALSE(hle_gx_continuation(m_.get(), GX_DL_RESUME));
  EXPECT_FALSE(hle_book_reload_continuation(m_.get()));
  EXPECT_EQ(hle_coop_continuation_at(m_.get(), CHAR_FILE_RESUME), CoopContinuation::unarmed);
  EXPECT_FALSE(hle_hook_stands_aside(sdk_replace));
  // The dispatcher lets every sentinel go.
  for (uint32_t pc : {INJECT_RESUME, GX_DL_RESUME, BOOK_RELOAD_RESUME, CHAR_FILE_RESUME}) {
    m_.cpu().lr = 0;
    EXPECT_FALSE(hle_dispatch(m_.get(), pc)) << std::hex << pc;
  }
  // A feature body that is not there is not placed.
  EXPECT_FALSE(hook_place_notify(F, feature_bodies().camera_lookat_notify));
  EXPECT_TRUE(calls.empty());
}

TEST_F(HleServicesTest, TheInstallerAndTheDispatcherCallTheFilledTable) {
  const HleServices services = fake_services();
  hle_services_install(&services);
  hle_install(m_.get());
  // Comparing the whole list pins the order as well: run state is reset and names are resolved
  // before the co-op hooks are installed.
  EXPECT_EQ(calls, (std::vector<std::string>{"reset", "names", "script", "gx reset", "coop install"}));
  // The table row carries only a name, so the hook must appear at the address the symbol lookup
  // gives for it.
  const uint32_t sdk_call = guest_symbol_address("DCFlushRange");
  ASSERT_NE(hook_slot_of(sdk_call), nullptr);
  EXPECT_EQ(hook_slot_of(sdk_call)->replace, sdk_replace);

  calls.clear();
  EXPECT_TRUE(hle_dispatch(m_.get(), INJECT_RESUME));
  EXPECT_TRUE(hle_dispatch(m_.get(), GX_DL_RESUME));
  // The service is asked even so, which is why "gx 32" is in the list below; its refusal becomes
  // the dispatcher's answer.
  EXPECT_FALSE(hle_dispatch(m_.get(), GX_BEGIN_RESUME));  // not pending
  EXPECT_TRUE(hle_dispatch(m_.get(), BOOK_RELOAD_RESUME));
  EXPECT_TRUE(hle_dispatch(m_.get(), P2_SCRIPT_RESUME));
  EXPECT_EQ(calls, (std::vector<std::string>{"injection", "gx 16", "gx 32", "book"}));
  EXPECT_TRUE(hle_deliver_queued_callback(m_.get()));

  // A hook that stands aside does not run.
  m_.cpu().lr = CALLER;
  // If the hook ran, r3 would be 77. False together with an unchanged 1 shows that the guest's own
  // function is left to run.
  m_.cpu().gpr[3] = 1;
  EXPECT_FALSE(hle_dispatch(m_.get(), sdk_call));
  EXPECT_EQ(m_.cpu().gpr[3], 1u);
}

TEST_F(HleServicesTest, FilledFeatureBodiesArePlaced) {
  FeatureBodies bodies{};
  bodies.camera_lookat_notify = [](Machine*) { note("look at"); };
  feature_bodies_install(&bodies);
  EXPECT_TRUE(hook_place_notify(F, feature_bodies().camera_lookat_notify));
  // Calls the slot directly, which shows that the placed function is the one from the table and
  // not merely that the slot is filled.
  hook_slot_of(F)->notify(m_.get());
  EXPECT_EQ(calls, (std::vector<std::string>{"look at"}));
}

}  // namespace
