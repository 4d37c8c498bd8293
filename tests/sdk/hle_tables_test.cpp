// The SDK tables installed over the test's own symbol table: exactly the
// rows whose names resolve to words of the code range, the five GX rows only
// with KV_GX_HLE, the shared stubs, and the ways a replace row finishes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_install_internal.h"
#include "machine/hle/hooks.h"
#include "sdk/audio/audio_state.h"
#include "sdk/audio/sound_counters.h"
#include "sdk/hle_tables.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SDK_TEST_RETURN;
using test_support::SdkTestMachine;

struct Placed {
  HookFn replace = nullptr;
  HookFn notify = nullptr;
  bool operator==(const Placed&) const = default;
};

// What the three tables should place, by address, following the installer's
// rule (table order; a later row of the same word overwrites).
std::map<uint32_t, Placed> expected_slots() {
  std::map<uint32_t, Placed> slots;
  const HleTable* tables[] = {&hle_table_a, &hle_table_b, &hle_notify_table};
  for (const HleTable* table : tables) {
    for (size_t i = 0; i < table->count; ++i) {
      const std::string name = table->rows[i].name;
      // The GX host path's five go in only with KV_GX_HLE.
      const bool gx_host_path = name == "GXSetArray" || name == "GXBegin" || name == "GXCallDisplayList" ||
                                name == "GXLoadTexObj" || name == "GXLoadTlut";
      if (gx_host_path && !hle_switches.gx_hle) continue;
      uint32_t address = guest_symbol_address(table->rows[i].name);
      if (address < HOOK_RANGE_BEGIN || address >= HOOK_RANGE_END || address % 4 != 0) continue;
      HookFn& field = table == &hle_notify_table ? slots[address].notify : slots[address].replace;
      field = table->rows[i].function;
    }
  }
  return slots;
}

TEST(SdkTables, InstallPlacesExactlyTheResolvedRows) {
  SdkTestMachine m;
  std::map<uint32_t, Placed> expected = expected_slots();
  // Every row of the symbol table in the code range but the GX five and the
  // OS functions the delivery calls has a row.
  EXPECT_EQ(expected.size(), 96u);
  std::set<HookFn> sdk_functions;
  for (const auto& [address, placed] : expected) {
    sdk_functions.insert(placed.replace);
    sdk_functions.insert(placed.notify);
  }
  sdk_functions.erase(nullptr);
  for (uint32_t i = 0; i < HOOK_SLOT_COUNT; ++i) {
    uint32_t address = HOOK_RANGE_BEGIN + 4 * i;
    const HookSlot& slot = hook_slots[i];
    auto it = expected.find(address);
    if (it != expected.end()) {
      EXPECT_EQ((Placed{slot.replace, slot.notify}), it->second) << guest_symbol_name(address);
    } else {
      // Other installers may place their own hooks, never an SDK row.
      EXPECT_FALSE(sdk_functions.contains(slot.replace) || sdk_functions.contains(slot.notify))
          << std::hex << address;
    }
  }
  // Below the range, past it and off a word boundary: nothing placed.
  EXPECT_EQ(hook_slot_of(guest_symbol_address("LCStoreData")), nullptr);
  EXPECT_EQ(hook_slot_of(guest_symbol_address("CARDGetFastMode")), nullptr);
  EXPECT_EQ(hook_slot_of(0x8023FFFC)->replace, nullptr);
  EXPECT_EQ(guest_symbol_address("DVDCancelAll"), 0u);
}

TEST(SdkTables, TheFiveGxRowsNeedKvGxHleBeginningWithOne) {
  void (*const gx_host)(Machine*) = [](Machine*) {};
  const HleEntry b[] = {{"GXSetArray", gx_host},
                        {"GXBegin", gx_host},
                        {"GXCallDisplayList", gx_host},
                        {"PSMTXConcat", gx_host}};
  const HleEntry n[] = {{"GXLoadTexObj", gx_host}, {"GXLoadTlut", gx_host}, {"VIFlush", gx_host}};
  const HleInstallTables tables{hle_table_a, {b, 4}, {n, 3}};
  const char* const gx_five[] = {"GXSetArray", "GXBegin", "GXCallDisplayList", "GXLoadTexObj", "GXLoadTlut"};
  struct Case {
    const char* value;  // null: unset
    bool installed;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"true", false}, Case{"", false},
                        Case{"1", true}, Case{"1x", true}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    SdkTestMachine m;
    ScopedEnv env;
    if (c.value != nullptr) env.set("KV_GX_HLE", c.value);
    testing::internal::CaptureStderr();
    hle_install_with(m.get(), tables);
    testing::internal::GetCapturedStderr();
    int placed = 0;
    for (const char* name : gx_five) {
      const HookSlot* slot = hook_slot_of(guest_symbol_address(name));
      placed += slot->replace == gx_host || slot->notify == gx_host;
    }
    EXPECT_EQ(placed, c.installed ? 5 : 0);
    // The filter is by name: the other rows of the same tables go in.
    EXPECT_EQ(hook_slot_of(guest_symbol_address("PSMTXConcat"))->replace, gx_host);
    EXPECT_EQ(hook_slot_of(guest_symbol_address("VIFlush"))->notify, gx_host);
  }
}

TEST(SdkTables, StubsAnswerAndReturnToTheCaller) {
  SdkTestMachine m;
  struct Case {
    const char* name;
    uint32_t r3;
  };
  const uint32_t untouched = 0x12345678;
  for (const Case& c :
       {Case{"ARInit", 0x4000}, Case{"ARGetBaseAddress", 0x4000}, Case{"ARGetSize", 0x1000000},
        Case{"DSPCheckMailToDSP", 0}, Case{"DVDGetDriveStatus", 0}, Case{"DCFlushRange", untouched},
        Case{"LCQueueWait", untouched}}) {
    SCOPED_TRACE(c.name);
    auto outcome = m.call(c.name, {untouched, 0x80001000, 32});
    EXPECT_TRUE(outcome.consumed);
    EXPECT_EQ(outcome.pc, SDK_TEST_RETURN);
    EXPECT_EQ(outcome.r3, c.r3);
  }
}

TEST(SdkTables, SoundRowsCountTheirCallsAndLetTheGuestRun) {
  SdkTestMachine m;
  for (SoundApiCounter& row : sound_api_counters) row.calls = 0;
  for (const char* name : {"sndInit", "sndSin", "sndSin"}) {
    auto outcome = m.call(name);
    EXPECT_FALSE(outcome.consumed);
    EXPECT_EQ(outcome.pc, guest_symbol_address(name));
  }
  for (const SoundApiCounter& row : sound_api_counters) {
    uint64_t want = std::string(row.name) == "sndInit" ? 1 : std::string(row.name) == "sndSin" ? 2 : 0;
    EXPECT_EQ(row.calls, want) << row.name;
  }
}

// With the API log, the first eight calls of a function and every 64th are
// logged with their arguments, and the report at exit names each function
// with its count, those never called last.
TEST(SdkTables, SoundApiLogAndReport) {
  SdkTestMachine m;
  for (SoundApiCounter& row : sound_api_counters) row.calls = 0;
  hle_switches.audio_log = true;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 130; ++i) m.call("sndInit", {7, 8, 9});
  const std::string calls = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char c : calls) lines += c == '\n';
  EXPECT_EQ(lines, 10u);  // calls 1-8, 64 and 128
  EXPECT_NE(calls.find("[audio] API sndInit #1 r3=0x00000007 r4=0x00000008 r5=0x00000009\n"),
            std::string::npos);
  EXPECT_NE(calls.find("[audio] API sndInit #128 "), std::string::npos);
  testing::internal::CaptureStderr();
  audio_api_report();
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.find("[audio] API report: entries=55 fired=1 total_calls=130\n"), 0u) << report;
  EXPECT_NE(report.find("[audio]   sndInit                                  130\n"), std::string::npos);
  EXPECT_NE(report.find("[audio]   sndQuit                                  0 (demanded, never called)\n"),
            std::string::npos);
  hle_switches.audio_log = false;
  testing::internal::CaptureStderr();
  audio_api_report();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (SoundApiCounter& row : sound_api_counters) row.calls = 0;
}

// The dispatcher's flags as the SDK's host functions use them.
TEST(SdkTables, PassThroughRunsTheGuestAndTailCallStaysWhereItWas) {
  SdkTestMachine m;
  const uint32_t pass = 0x80100000, stay = 0x80100040;
  ASSERT_TRUE(hook_place_replace(pass, [](Machine*) { hook_flags.run_guest = 1; }));
  ASSERT_TRUE(hook_place_replace(stay, [](Machine*) { hook_flags.pc_set = 1; }));
  auto passed = m.call(pass);
  EXPECT_FALSE(passed.consumed);
  EXPECT_EQ(passed.pc, pass);
  auto stayed = m.call(stay);
  EXPECT_TRUE(stayed.consumed);
  EXPECT_EQ(stayed.pc, stay);  // the guest calls it again at its next dispatch
}

}  // namespace
