// The built-in guest symbol table and its look-ups.
#include "machine/boot/guest_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace {

// Checks the guest symbol table in both directions: guest_symbol_address turns a name into an
// address and gives 0 for a name it lacks, while guest_symbol_name turns an address into a name
// and gives null where no record starts. The raw array is walked first for order and unique names,
// then the look-ups are tried with present, absent and near-miss inputs. The last test fills the
// address column of the writable known_sdk_addresses table through the same name look-up, and puts
// the old rows back at its end.
TEST(GuestSymbols, TableIsSortedWithUniqueNames) {
  ASSERT_GT(guest_symbol_count, 0u);
  std::set<std::string> names;
  for (uint32_t i = 0; i < guest_symbol_count; ++i) {
    const GuestSymbol& s = guest_symbols[i];
    if (i > 0) {
      // Equal neighbours are allowed because two names may share one address, as __save_fpr and
      // __save_gpr do at 0x800FA7BC.
      EXPECT_LE(guest_symbols[i - 1].address, s.address) << s.name;
    }
    EXPECT_EQ(s.reserved, 0u);
    // insert reports false in second when the name was already in the set, so a duplicate fails
    // here with its name.
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_GE(s.address, 0x800188BCu) << s.name;
    EXPECT_LE(s.address, 0x8022A854u) << s.name;
  }
  EXPECT_STREQ(guest_symbols[0].name, "main");
}

TEST(GuestSymbols, LookedUpNamesKeepTheirAddresses) {
  struct Case {
    const char* name;
    uint32_t address;
  };
  const Case cases[] = {
      {"main", 0x800188BC},
      {"sndFXCtrl", 0x801ACF78},
      {"OSLoadContext", 0x802006D8},
      {"__OSDispatchInterrupt", 0x80201504},
      {"Config24MB", 0x80201C2C},
      {"Config48MB", 0x80201CAC},
      {"OSDisableScheduler", 0x80203834},
      {"OSEnableScheduler", 0x80203874},
      {"__OSReschedule", 0x80203D18},
      {"C_MTXLookAt", 0x80205ABC},
      {"DVDReadPrio", 0x80207D2C},
      {"VIFlush", 0x8020C4C0},
      {"PADRead", 0x8020D6EC},
      {"CARDWriteAsync", 0x802166CC},
      {"GXCallDisplayList", 0x8021F964},
      {"GXLoadTexMtxImm", 0x8021FC64},
      {"raise", 0x800FA0F0},
      {"PPCMfl2cr", 0x801FE178},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guest_symbol_address(c.name), c.address) << c.name;
    // raise and PPCMfl2cr are checked from name to address only; nothing is claimed about the name
    // their addresses give back.
    if (c.address != 0x800FA0F0 && c.address != 0x801FE178) {
      EXPECT_STREQ(guest_symbol_name(c.address), c.name);
    }
  }
}

TEST(GuestSymbols, SdkFunctionsTheGameLacksAreAbsent) {
  // A hook table row for any of these must place nothing.
  const char* absent[] = {
      "ARGetDMAStatus",
      "CARDFormatAsync",
      "CARDGetFastMode",
      "GXDisableBreakPt",
      "GXSetBreakPtCallback",
      "LCStoreData",
      "VISetPreRetraceCallback",
      "sndAddEmitter2StudioPara",
      "sndAuxCallbackPrepareChorus",
      "sndAuxCallbackPrepareDelay",
      "sndAuxCallbackPrepareReverbHI",
      "sndAuxCallbackPrepareReverbSTD",
      "sndAuxCallbackShutdownChorus",
      "sndAuxCallbackShutdownDelay",
      "sndAuxCallbackShutdownReverbHI",
      "sndAuxCallbackShutdownReverbSTD",
      "sndAuxCallbackUpdateSettingsChorus",
      "sndAuxCallbackUpdateSettingsDelay",
      "sndAuxCallbackUpdateSettingsReverbHI",
      "sndAuxCallbackUpdateSettingsReverbSTD",
      "sndEmitterVoiceID",
      "sndFXAssignVolGroup2FXId",
      "sndFXStartParaInfo",
      "sndIsInstalled",
      "sndSetAuxProcessingCallbacks",
      "sndSetSampleDataUploadCallback",
      "sndStackAdd",
      "sndStackGetARAMAddressRange",
      "sndStackGetAvailableSampleMemory",
      "sndStackGetSize",
      "sndStackSetCurrent",
      "sndStreamLPFParameter",
  };
  // Pins the length of the list, so a row dropped by accident is noticed.
  EXPECT_EQ(std::size(absent), 32u);
  for (const char* name : absent) EXPECT_EQ(guest_symbol_address(name), 0u) << name;
}

TEST(GuestSymbols, NamesAreMatchedExactly) {
  EXPECT_EQ(guest_symbol_address("padread"), 0u);
  EXPECT_EQ(guest_symbol_address("PADRead "), 0u);
  EXPECT_EQ(guest_symbol_address("PADRea"), 0u);
  EXPECT_EQ(guest_symbol_address(""), 0u);
  // Null is a permitted argument and answers like an unknown name.
  EXPECT_EQ(guest_symbol_address(nullptr), 0u);
}

TEST(GuestSymbols, NameByAddress) {
  const char* shared = guest_symbol_name(0x800FA7BC);
  ASSERT_NE(shared, nullptr);
  // Sorting by address does not settle which of two names at one address comes first, so either
  // answer passes.
  EXPECT_TRUE(std::string(shared) == "__save_fpr" || std::string(shared) == "__save_gpr") << shared;
  // This is 4 bytes past PADRead's start at 0x8020D6EC; only exact start addresses match.
  EXPECT_EQ(guest_symbol_name(0x8020D6F0), nullptr);  // inside PADRead, between two records
  EXPECT_EQ(guest_symbol_name(0x80000000), nullptr);  // below the first
  EXPECT_EQ(guest_symbol_name(0xFFFFFFFF), nullptr);  // above the last
}

TEST(GuestSymbols, KnownSdkAddresses) {
  KnownSdkAddress saved[KNOWN_SDK_ADDRESS_COUNT];
  // The table is global and the loop below overwrites it, so the rows are kept for restoring.
  std::copy(std::begin(known_sdk_addresses), std::end(known_sdk_addresses), saved);
  EXPECT_STREQ(known_sdk_addresses[0].name, "GXGetGPStatus");
  EXPECT_STREQ(known_sdk_addresses[32].name, "GXFinishInterruptHandler");
  EXPECT_EQ(hle_known_address_name(0), nullptr);  // unresolved rows name nothing

  // A name missing from the symbol table gets address 0 and so counts as unresolved.
  for (KnownSdkAddress& row : known_sdk_addresses) row.address = guest_symbol_address(row.name);
  EXPECT_STREQ(hle_known_address_name(0x8020C5DC), "VISetNextFrameBuffer");
  EXPECT_STREQ(hle_known_address_name(0x80203834), "OSDisableScheduler");
  EXPECT_EQ(hle_known_address_name(0x8020D6EC), nullptr);  // PADRead is not among them
  std::copy(std::begin(saved), std::end(saved), known_sdk_addresses);
}

}  // namespace
