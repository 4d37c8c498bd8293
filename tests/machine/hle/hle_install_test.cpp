// The hook installer on a fixture: the game's symbol table with the SDK
// tables or tables of the test's own, and planted code words. What it places
// (and refuses to place), the switches, the trace list, the input script, and
// the entry map and fast-path flags it derives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_install_internal.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "sdk/card/card.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/hle_tables.h"
#include "sdk/os/completion_state.h"
#include "sdk/pad/pad.h"
#include "tests/support/hle_fixture.h"
#include "translated/regions.h"

namespace {

using test_support::HookTestMachine;
using test_support::ScopedEnv;
using testing::HasSubstr;

// Written out as numbers so that the tests can compare what the installer looks up by name with an
// independent value. UNHOOKED is a word in the code range for which the SDK tables have no row.
constexpr uint32_t AR_INIT = 0x8020EF9C;
constexpr uint32_t PAD_READ = 0x8020D6EC;
constexpr uint32_t VI_FLUSH = 0x8020C4C0;
constexpr uint32_t GX_CALL_DISPLAY_LIST = 0x8021F964;
constexpr uint32_t GX_BEGIN = 0x8021AF5C;
constexpr uint32_t GX_LOAD_TLUT = 0x8021D040;
constexpr uint32_t OS_REPORT = 0x80200C0C;
constexpr uint32_t UNHOOKED = 0x80100000;

// The bodies are empty because these hooks are not called here; the tests compare their addresses
// to see which table row won.
void host_a(Machine*) {}
void host_b(Machine*) {}
void host_c(Machine*) {}

// 1 means translated code may enter this address directly, 0 means the call has to go through the
// dispatcher. A hooked word that read 1 would have its hook bypassed.
uint8_t entry_of(uint32_t address) { return entry_map[entry_map_index(address)]; }

class HleInstallTest : public testing::Test {
 protected:
  void SetUp() override { test_support::reset_hook_layer(); }
  void TearDown() override { test_support::reset_hook_layer(); }

  // Installs quietly (the scans report what they miss on the fixture).
  std::string install(const HleInstallTables* tables = nullptr) {
    testing::internal::CaptureStderr();
    if (tables != nullptr) {
      hle_install_with(m_.get(), *tables);
    } else {
      hle_install(m_.get());
    }
    return testing::internal::GetCapturedStderr();
  }

  HookTestMachine m_;
  ScopedEnv env_;
};

TEST_F(HleInstallTest, SdkTablesPlaceTheirRowsAndTheEntryMapFollows) {
  install();
  ASSERT_NE(hook_slot_of(AR_INIT), nullptr);
  EXPECT_EQ(hook_slot_of(AR_INIT)->replace, &hle_aram_base);
  EXPECT_EQ(hook_slot_of(guest_symbol_address("DCFlushRange"))->replace, &hle_noop);
  EXPECT_EQ(m_.get()->dispatch_hook, &hle_dispatch);
  // All three flag bits are set on a plain install; the switches that clear them have a test of
  // their own below.
  EXPECT_EQ(fastmem_flags, 7);

  EXPECT_EQ(entry_of(AR_INIT), 0);
  EXPECT_EQ(entry_of(UNHOOKED), 1);
  EXPECT_EQ(entry_of(HOOK_RANGE_BEGIN), 1);
  // The range end is exclusive, so the last usable word is 4 bytes before it.
  EXPECT_EQ(entry_of(HOOK_RANGE_END - 4), 1);
  // Outside the code range nothing is ever entered directly.
  EXPECT_EQ(entry_of(HOOK_RANGE_BEGIN - 4), 0);
  EXPECT_EQ(entry_of(HOOK_RANGE_END), 0);
  // The dispatcher must see VIFlush (frame tick) and GXCallDisplayList (the
  // display-list check) even without a hook there.
  EXPECT_EQ(entry_of(VI_FLUSH), 0);
  EXPECT_EQ(entry_of(GX_CALL_DISPLAY_LIST), 0);
  EXPECT_EQ(hooked_words[(AR_INIT - HOOK_RANGE_BEGIN) / 4], 1);
  EXPECT_EQ(hooked_words[(UNHOOKED - HOOK_RANGE_BEGIN) / 4], 0);
  // The regions' floors follow: closed where a word is hooked.
  auto floor_of = [](uint32_t a) { return region_floor[(a - REGION_BASE) >> REGION_SHIFT]; };
  // A floor of ~0 closes a whole region to direct entry, and 0 leaves it open. One hooked word is
  // enough to close it, so the entry map and the floors have to be derived from the same hooks.
  EXPECT_EQ(floor_of(AR_INIT), ~0u);
  EXPECT_EQ(floor_of(UNHOOKED), 0u);
  EXPECT_EQ(region_floor[LOW_REGION_FLOOR], 0u);
}

// What a previous run (or a test) left in the SDK emulation is forgotten.
TEST_F(HleInstallTest, InstallResetsThePerRunState) {
  // Each field gets a value that differs from its reset state, so a field that the installer
  // forgot would show up below.
  pad_read_run_state = {{1, 2, 3}, 44, 0x100, -1, 1, 9};
  completion_queue.head = 3;
  completion_queue.count = 2;
  callback_injection.in_progress = 1;
  card_emulation_state[807] = 0x5A;
  hlgx_state.dl_pending = 1;
  hlgx_state.begin_pending = 1;
  skip_intro_state = {1, 1, 5};
  hook_slot_of(UNHOOKED)->replace = host_a;
  // Turning the switch on makes clear that the intro progress is cleared even in a run that uses
  // it.
  env_.set("KV_SKIP_INTRO", "");
  install();
  EXPECT_TRUE(hle_switches.skip_intro);
  // The empty stamp is ~0 because 0 is a real frame number, and a zero stamp could be taken for a
  // line already logged in frame 0.
  for (uint64_t stamp : pad_read_run_state.logged_frame) EXPECT_EQ(stamp, ~0ull);
  EXPECT_EQ(pad_read_run_state.one_shot_frame, 0u);
  EXPECT_EQ(pad_read_run_state.last_script_buttons, 0);
  EXPECT_EQ(pad_read_run_state.last_script_stick_x, 0);
  EXPECT_EQ(pad_read_run_state.last_script_analog_a, 0);
  EXPECT_EQ(completion_queue.head, 0u);
  EXPECT_EQ(completion_queue.count, 0u);
  EXPECT_EQ(callback_injection.in_progress, 0);
  EXPECT_EQ(card_emulation_state[807], 0);
  EXPECT_EQ(hlgx_state.dl_pending, 0);
  EXPECT_EQ(hlgx_state.begin_pending, 0);
  EXPECT_EQ(skip_intro_state.opening_over, 0);
  EXPECT_EQ(skip_intro_state.movie_opened, 0);
  EXPECT_EQ(skip_intro_state.counter, 0u);
  // Installing clears the slots, so hooks from elsewhere have to be placed after hle_install, not
  // before.
  EXPECT_EQ(hook_slot_of(UNHOOKED)->replace, nullptr);
}

TEST_F(HleInstallTest, SlotExistsOnlyForAlignedWordsOfTheCodeRange) {
  struct Case {
    uint32_t address;
    bool has_slot;
  };
  // Besides both edges of the range and an unaligned word, the list has addresses far below and
  // far above it, where an offset computed without a range check would wrap or point outside the
  // slot array.
  const Case cases[] = {{HOOK_RANGE_BEGIN, true}, {HOOK_RANGE_END - 4, true}, {HOOK_RANGE_BEGIN - 4, false},
                        {HOOK_RANGE_END, false},  {0x80100002, false},        {0, false},
                        {0x7FFF0000, false},      {0xFFFFFFFC, false}};
  for (const Case& c : cases)
    EXPECT_EQ(hook_slot_of(c.address) != nullptr, c.has_slot) << std::hex << c.address;
  // Slots are one per 4-byte word, so an offset of 8 bytes is index 2.
  EXPECT_EQ(hook_slot_of(HOOK_RANGE_BEGIN + 8), &hook_slots[2]);
}

TEST_F(HleInstallTest, TableOrderMissingNamesAndTheGxRows) {
  // A later row of the same address wins; table B overwrites table A; a
  // name the executable lacks, or with no slot, places nothing.
  const HleEntry a[] = {{"OSReport", host_a}, {"ARGetDMAStatus", host_a}, {"main", host_a}};
  // OSReport ends up with host_c: table a writes host_a, then the two rows here write host_b and
  // host_c in order. The notify table fills the other field of the same slot, so its host_a stands
  // beside it.
  const HleEntry b[] = {{"OSReport", host_b}, {"OSReport", host_c}, {"GXBegin", host_a}, {"nope", host_a}};
  const HleEntry n[] = {{"OSReport", host_a}, {"GXLoadTlut", host_b}};
  // Each table is a pointer and a row count. The counts are written by hand and must be changed
  // together with the arrays above.
  const HleInstallTables tables{{a, 3}, {b, 4}, {n, 2}};

  struct Case {
    const char* gx_hle;  // null: unset
    bool gx_rows;
  };
  // The GX rows go in when the variable reads as a number other than zero, so "10" turns them on
  // and "true" does not. The gate applies to the replace and the notify table alike and leaves the
  // OSReport and main rows alone.
  for (const Case& c :
       {Case{nullptr, false}, Case{"0", false}, Case{"true", false}, Case{"1", true}, Case{"10", true}}) {
    SCOPED_TRACE(c.gx_hle != nullptr ? c.gx_hle : "unset");
    ScopedEnv env;
    if (c.gx_hle != nullptr) {
      env.set("KV_GX_HLE", c.gx_hle);
    } else {
      // Unset explicitly, since the shell that runs the tests may have the variable set.
      env.unset("KV_GX_HLE");
    }
    install(&tables);
    EXPECT_EQ(hook_slot_of(OS_REPORT)->replace, &host_c);
    EXPECT_EQ(hook_slot_of(OS_REPORT)->notify, &host_a);
    EXPECT_EQ(hook_slot_of(0x800188BC)->replace, &host_a);  // main
    EXPECT_EQ(hook_slot_of(GX_BEGIN)->replace != nullptr, c.gx_rows);
    EXPECT_EQ(hook_slot_of(GX_LOAD_TLUT)->notify != nullptr, c.gx_rows);
  }
}

TEST_F(HleInstallTest, OtherInstallersPlaceOnlyIntoFreeFields) {
  EXPECT_TRUE(hook_place_replace(UNHOOKED, host_a));
  EXPECT_FALSE(hook_place_replace(UNHOOKED, host_b));  // the first claim wins
  EXPECT_EQ(hook_slot_of(UNHOOKED)->replace, &host_a);
  // The replace field is taken, so this variant refuses although the notify field is free. The
  // next call looks at the notify field alone and succeeds with the same arguments.
  EXPECT_FALSE(hook_place_notify_both_free(UNHOOKED, host_b));
  EXPECT_TRUE(hook_place_notify(UNHOOKED, host_b));
  // A null function is refused even in an empty slot, and the slot stays free for the call that
  // follows.
  EXPECT_FALSE(hook_place_replace_both_free(UNHOOKED + 4, nullptr));
  EXPECT_TRUE(hook_place_replace_both_free(UNHOOKED + 4, host_c));
  EXPECT_FALSE(hook_place_notify(HOOK_RANGE_END, host_a));
  EXPECT_FALSE(hook_place_notify(UNHOOKED + 2, host_a));
}

TEST_F(HleInstallTest, FastmemFlagsAndTheNoChainSwitches) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> variables;
    uint8_t flags;
    bool entry_map_closed;
  };
  // The store watch takes away the bit worth 2, giving 7 - 2 = 5, and no-fastmem clears everything
  // whether or not the watch is set. The last two rows keep the flags but close the entry map,
  // because the log lines are written by the dispatcher and direct entries would miss it.
  const Case cases[] = {
      {"normal", {}, 7, false},
      {"store watch", {"KV_STORE_WATCH"}, 5, false},
      {"no fastmem", {"KV_NO_FASTMEM"}, 0, false},
      {"both", {"KV_STORE_WATCH", "KV_NO_FASTMEM"}, 0, false},
      {"no chain", {"KV_NO_CHAIN"}, 7, true},
      {"hle log", {"KV_HLE_LOG"}, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    for (const char* v : c.variables) env.set(v, "");
    // 0x55 is neither of the two values the installer writes, so a 0 or 1 afterwards proves that
    // the map was rebuilt.
    entry_map[entry_map_index(UNHOOKED)] = 0x55;
    install();
    EXPECT_EQ(fastmem_flags, c.flags);
    EXPECT_EQ(entry_of(UNHOOKED), c.entry_map_closed ? 0 : 1);
    EXPECT_EQ(entry_of(HOOK_RANGE_END - 4), c.entry_map_closed ? 0 : 1);
    EXPECT_EQ(region_floor[(UNHOOKED - REGION_BASE) >> REGION_SHIFT], c.entry_map_closed ? ~0u : 0u);
  }
}

TEST_F(HleInstallTest, TraceListTakesSymbolsAndHexAddressesAndMarksThem) {
  // Five items leave four entries: "neither" is no symbol and has no 0x prefix, so it is dropped,
  // while "0xZZ" keeps a place. The last address stays unaligned in the list.
  env_.set("KV_TRACE_FN", "0x80100010,PADRead,neither,0xZZ,0x80100013");
  install();
  ASSERT_EQ(hle_switches.trace_count, 4u);
  EXPECT_EQ(hle_switches.trace_addresses[0], 0x80100010u);
  EXPECT_EQ(hle_switches.trace_addresses[1], PAD_READ);
  EXPECT_EQ(hle_switches.trace_addresses[2], 0u);  // "0x" that is no number: a place, never a match
  EXPECT_EQ(hle_switches.trace_addresses[3], 0x80100013u);
  EXPECT_EQ(hooked_words[(0x80100010 - HOOK_RANGE_BEGIN) / 4], 1);
  EXPECT_EQ(entry_of(0x80100010), 0);
  EXPECT_EQ(entry_of(PAD_READ), 0);
  EXPECT_EQ(entry_of(0x80100014), 1);  // the unaligned address marks its own word, 0x80100010

  std::string many;
  // Builds twenty addresses, 0x80100010 to 0x80100029, more than the list can hold. The surplus is
  // cut off at TRACE_FN_MAX.
  for (int i = 0; i < 20; ++i) many += "0x801000" + std::to_string(10 + i) + ",";
  ScopedEnv env;
  env.set("KV_TRACE_FN", many.c_str());
  install();
  EXPECT_EQ(hle_switches.trace_count, TRACE_FN_MAX);
}

TEST_F(HleInstallTest, ProfileAddressAndValueSwitches) {
  env_.set("KV_CALL_PROFILE", "PADRead").set("KV_DVD_LOG", "").set("KV_AUTO_INPUT_ONCE", "0x20");
  install();
  EXPECT_EQ(hle_switches.call_profile_address, PAD_READ);
  EXPECT_EQ(hle_switches.vi_flush_address, VI_FLUSH);
  EXPECT_TRUE(hle_switches.dvd_log);
  EXPECT_FALSE(hle_switches.hle_log);
  EXPECT_EQ(hle_switches.auto_input_once, 0x20u);

  struct Case {
    const char* value;
    uint32_t kept;
  };
  // Values from 16 to 65536 are kept, both ends included. Anything outside, or not a number, falls
  // back to 0 and is not pulled to the nearest limit.
  for (const Case& c : {Case{"15", 0}, Case{"16", 16}, Case{"0x100", 256}, Case{"65536", 65536},
                        Case{"65537", 0}, Case{"many", 0}}) {
    ScopedEnv env;
    env.set("KV_MAX_ARRAY_VERTS", c.value);
    install();
    EXPECT_EQ(hle_switches.max_array_verts, c.kept) << c.value;
  }
  ScopedEnv env;
  env.set("KV_MASH_TO_GAMEPLAY", "");
  EXPECT_THAT(install(), HasSubstr("[input] mashing A + Left + Start (8 frames held, 8 released)\n"));
}

TEST_F(HleInstallTest, InputScriptEntries) {
  testing::internal::CaptureStderr();
  // The fields are first frame, end frame, buttons, stick x, stick y and analog A; the last three
  // may be left out. Skipped are "5,10,0", which presses nothing, the entry with seven fields and
  // the one with two. The empty entry between the semicolons is not counted at all.
  input_script_parse(
      " 100 , 50 , 0x100 ;; 5,10,0 ; 1,2,3,4,5,6,7 ; 1,2 ; 10,20,0x10,-1,0x7F,8 ; 0,0,0,0,0,9");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[input] script events=3 skipped=3\n");
  ASSERT_EQ(input_script_event_count, 3u);
  const InputScriptEvent& a = input_script_events[0];
  EXPECT_EQ(a.from_frame, 100u);
  // The end frame is exclusive: 50 lies before 100, so it becomes 100 + 1.
  EXPECT_EQ(a.to_frame, 101u);  // a range that ends before it starts covers its first frame
  EXPECT_EQ(a.buttons, 0x100);
  EXPECT_EQ(a.analog_a, 255);  // the A button pressed all the way by default
  const InputScriptEvent& b = input_script_events[1];
  EXPECT_EQ(b.to_frame, 20u);
  EXPECT_EQ(b.stick_x, -1);
  EXPECT_EQ(b.stick_y, 0x7F);
  EXPECT_EQ(b.analog_a, 8);
  EXPECT_EQ(input_script_events[2].analog_a, 9);  // analog alone is an event

  std::string full;
  // One entry more than the 256 the event list can hold. The surplus one is counted as skipped,
  // and the first 256 keep their order.
  for (int i = 0; i < 257; ++i) full += std::to_string(i) + ",0,1;";
  testing::internal::CaptureStderr();
  input_script_parse(full.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[input] script events=256 skipped=1\n");
  EXPECT_EQ(input_script_events[255].from_frame, 255u);
}

TEST_F(HleInstallTest, ResumedRunsReadTheResumedScript) {
  // The two scripts differ in length and in buttons, so the checks can tell which one was parsed.
  // The second install must replace the first script's event, not add to it, or the count would be
  // 3.
  env_.set("KV_INPUT_SCRIPT", "1,2,0x100").set("KV_INPUT_SCRIPT_RESUMED", "7,9,0x200;8,9,0x200");
  install();
  EXPECT_EQ(input_script_event_count, 1u);
  ScopedEnv env;
  env.set("KV_STATE_RESUME", "1");
  install();
  ASSERT_EQ(input_script_event_count, 2u);
  EXPECT_EQ(input_script_events[0].buttons, 0x200);
}

}  // namespace
