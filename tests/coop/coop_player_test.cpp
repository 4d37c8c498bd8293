// The player state swap on a 48 MB fixture: two players' slices through a
// turn and back, each player's 208 bytes behind their own pointer, breath
// per record, the current-player words and their exchange, and bit 8 of the
// game flags around an event.
#include "coop/coop_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "coop/coop_state.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;
using test_support::StderrCapture;
using testing::HasSubstr;
using testing::Not;

// The two blocks lie 0x1000 apart, far more than their 208 bytes, so a copy that goes behind the
// wrong pointer shows up in the other player's block.
constexpr uint32_t P1_POINTED = 0x80A00000;
constexpr uint32_t P2_POINTED = 0x80A01000;

// Every guest byte of the slice, the 208 bytes behind both players' pointers.
std::vector<uint8_t> guest_view(CoopMachine& m) {
  // Gathers 2132 bytes in a fixed order, so that two views can be compared as plain vectors. The
  // last seven words include the two breath words at -29528 and -29532.
  std::vector<uint8_t> v;
  auto add = [&](uint32_t address, uint32_t size) {
    const uint8_t* p = m.memory().host(address, size);
    v.insert(v.end(), p, p + size);
  };
  add(0x805880A0, 816);
  add(0x805D7900, 768);
  add(P1_POINTED, 208);
  add(P2_POINTED, 208);
  add(CoopMachine::sdata(-25680), 48);
  add(CoopMachine::sdata(-23604), 56);
  for (int32_t offset : {-29016, -24032, -23196, -23192, -21996, -29528, -29532})
    add(CoopMachine::sdata(offset), 4);
  return v;
}

TEST(CoopPlayerSwap, ATurnAndBackLeavesGuestAndRecordsByteIdentical) {
  CoopMachine m;
  CoopPlayer& p1 = coop_state.player_records[0];
  CoopPlayer& p2 = coop_state.player_records[1];
  m.player_slice(0xB2, P2_POINTED);
  m.memory().f32(CoopMachine::sdata(-29528), 55.5f);
  // Player 2's state is saved while it fills guest memory. Player 1's is then written over it,
  // which leaves player 2 in the record alone.
  coop_player_swap(m.get(), &p2, true);
  const CoopPlayer p2_saved = p2;

  m.player_slice(0xA1, P1_POINTED);
  m.memory().f32(CoopMachine::sdata(-29528), 120.0f);
  const std::vector<uint8_t> before = guest_view(m);

  // The player going out is saved before the other is loaded. The other order would put player 2's
  // bytes into player 1's record.
  coop_player_swap(m.get(), &p1, true);
  coop_player_swap(m.get(), &p2, false);
  // Player 2's slice is in, and their 208 bytes went behind their own
  // pointer: player 1's stayed where they were.
  EXPECT_EQ(m.memory().get32(0x805881BC), P2_POINTED);
  // The 208 bytes follow the pointer loaded with the slice. Had they gone behind the pointer that
  // was there before, P1_POINTED would now hold 0xB2.
  EXPECT_EQ(m.memory().get8(P2_POINTED + 100), 0xB2);
  EXPECT_EQ(m.memory().get8(P1_POINTED + 100), 0xA1);
  EXPECT_EQ(m.memory().get8(0x805D7900 + 700), 0xB2);
  EXPECT_EQ(m.memory().get32(CoopMachine::sdata(-21996)), 0xB2B2B2B2u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(m.memory().get32(CoopMachine::sdata(-29528))), 55.5f);

  coop_player_swap(m.get(), &p2, true);
  coop_player_swap(m.get(), &p1, false);
  EXPECT_EQ(guest_view(m), before);
  // Saving player 2 again after an idle turn must give the same slice as the first save, so the
  // round trip loses nothing on their side either.
  EXPECT_EQ(std::memcmp(p2.slice, p2_saved.slice, sizeof p2.slice), 0);
  EXPECT_EQ(p1.slice[SLICE_POINTED + 5], 0xA1);
  EXPECT_EQ(be_load32(p1.slice + SLICE_POINTER_WORD), P1_POINTED);
}

TEST(CoopPlayerSwap, APointerOfZeroOrPastRamCopiesNothingBehindIt) {
  // Zero, a block that starts 100 bytes before the end of 48 MB and would run 108 past it, and an
  // address without the 0x80000000 base.
  for (uint32_t pointer : {0u, 0x83000000u - 100, 0x00A00000u}) {
    CoopMachine m;
    CoopPlayer record{};
    std::memset(record.slice, 0x77, sizeof record.slice);
    be_store32(record.slice + SLICE_POINTER_WORD, pointer);
    coop_player_swap(m.get(), &record, false);
    // The rest of the slice still goes in, the pointer word included. Only the block behind it is
    // skipped, and 0x80A00000 is where the third pointer would land if its base were filled in.
    EXPECT_EQ(m.memory().get32(0x805881BC), pointer);
    EXPECT_EQ(m.memory().get8(0x805880A0), 0x77);
    EXPECT_EQ(m.memory().get8(0x80A00000), 0) << std::hex << pointer;
  }
}

TEST(CoopPlayerSwap, BreathIsKeptPerRecordAndDefaultsTo190) {
  CoopMachine m;
  // This record was never saved, so it has no breath of its own. Loading it writes the default to
  // -29528 and leaves -29532 as the game had it.
  CoopPlayer never{};
  m.memory().u32(CoopMachine::sdata(-29532), 0x1234);
  coop_player_swap(m.get(), &never, false);
  EXPECT_EQ(m.memory().get32(CoopMachine::sdata(-29528)), 0x433E0000u);  // 190.0
  EXPECT_EQ(m.memory().get32(CoopMachine::sdata(-29532)), 0x1234u);      // left alone

  // Eight entries serve eight records; a ninth keeps nothing.
  std::vector<CoopPlayer> records(9);
  // Each record gets its own pair: record 3 saves 13.0 and 103 and must get both back after six
  // later saves. Record 8 finds no free entry and loads the default like one never saved.
  for (size_t i = 0; i < records.size(); ++i) {
    m.memory().f32(CoopMachine::sdata(-29528), 10.0f + i).u32(CoopMachine::sdata(-29532), 100 + i);
    coop_player_swap(m.get(), &records[i], true);
  }
  coop_player_swap(m.get(), &records[3], false);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(m.memory().get32(CoopMachine::sdata(-29528))), 13.0f);
  EXPECT_EQ(m.memory().get32(CoopMachine::sdata(-29532)), 103u);
  coop_player_swap(m.get(), &records[8], false);
  EXPECT_EQ(m.memory().get32(CoopMachine::sdata(-29528)), 0x433E0000u);
}

TEST(CoopPlayerSwap, BreathLinesKeepTheirPace) {
  CoopMachine m;
  m.env().set("KV_BREATH_LOG", "1");
  StderrCapture err;
  // Lines come at least 30 frames apart: 0, 30 and 60 print, while 45 is only 15 after the last.
  // Both players print in the same frame, so one player's line does not use up the other's.
  for (uint64_t frame : {0, 10, 29, 30, 45, 60}) {
    m.set_frame(frame);
    coop_player_swap(m.get(), &coop_state.player_records[1], true);
    coop_player_swap(m.get(), &coop_state.player_records[0], true);
  }
  std::string text = err.take();
  EXPECT_THAT(text, HasSubstr("[breath] player 2 0.0 at frame 0\n[breath] player 1 0.0 at frame 0\n"));
  EXPECT_THAT(text, HasSubstr("[breath] player 2 0.0 at frame 30\n[breath] player 1 0.0 at frame 30\n"));
  EXPECT_THAT(text, Not(HasSubstr("frame 10")));
  EXPECT_THAT(text, Not(HasSubstr("frame 45")));
  EXPECT_THAT(text, HasSubstr("[breath] player 2 0.0 at frame 60\n"));
}

TEST(CoopPlayerGlobals, EnterMakesPlayer2CurrentAndLeavePutsPlayer1Back) {
  CoopMachine m;
  constexpr uint32_t P1 = 0x80800000, P2 = 0x80810000, P2_CONTROL = 0x80820000;
  m.character(P2, 0x2222, P2_CONTROL, 7);
  coop_state.p2_object = P2;
  // The same order is used for these offsets, for the expected values and for saved.words, so one
  // index compares all three.
  const int32_t words[5] = {-26524, -21492, -21496, -21488, -21484};
  const uint32_t p1_values[5] = {0x80830000, P1, 0x1111, 0x1111, P1};
  for (int i = 0; i < 5; ++i) m.memory().u32(CoopMachine::sdata(words[i]), p1_values[i]);
  const int32_t extra[4] = {-22336, -22320, -22316, -22312};
  for (int i = 0; i < 4; ++i) {
    m.memory().u32(CoopMachine::sdata(extra[i]), 0x100 + i);
    coop_state.exchange_words[i] = 0x200 + i;
  }

  CoopPlayerGlobals saved{};
  coop_player_globals_swap(m.get(), true, &saved);
  const uint32_t p2_values[5] = {P2_CONTROL, P2, 0x2222, 0x2222, P2};
  // Entering fills the words from player 2's object: the control pointer, the object and its id
  // 0x2222. What was there goes into saved for the way back.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.memory().get32(CoopMachine::sdata(words[i])), p2_values[i]);
    EXPECT_EQ(saved.words[i], p1_values[i]);
  }
  for (int i = 0; i < 4; ++i) {
    // These four are exchanged, not copied: player 2's go to the guest and player 1's wait in
    // coop_state until the leave.
    EXPECT_EQ(m.memory().get32(CoopMachine::sdata(extra[i])), 0x200u + i);
    EXPECT_EQ(coop_state.exchange_words[i], 0x100u + i);
  }
  EXPECT_EQ(coop_state.p1_object_noted, P1);
  EXPECT_EQ(coop_state.globals_toggle, 1);

  coop_player_globals_swap(m.get(), false, &saved);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.memory().get32(CoopMachine::sdata(words[i])), p1_values[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.memory().get32(CoopMachine::sdata(extra[i])), 0x100u + i);
  EXPECT_EQ(coop_state.globals_toggle, 0);

  // Two enters without a leave exchange the extra words back.
  CoopPlayerGlobals again{};
  // Each enter exchanges again: the guest goes from 0x100 to 0x200 and back to 0x100. Enter and
  // leave therefore have to come in pairs.
  coop_player_globals_swap(m.get(), true, &again);
  coop_player_globals_swap(m.get(), true, &again);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.memory().get32(CoopMachine::sdata(extra[i])), 0x100u + i);
}

TEST(CoopP2StateSwap, EachPlayerKeepsTheirOwnBit8AroundAnEvent) {
  CoopMachine m;
  m.env().set("KV_FIN_LOG", "1");
  const uint32_t flags = CoopMachine::sdata(-24048);
  m.player_slice(0xB2, P2_POINTED);
  // Player 2's slice has to be in the record before player 1's fills the guest, or the swap below
  // would have nothing of theirs to bring in.
  coop_player_swap(m.get(), &coop_state.player_records[1], true);
  m.player_slice(0xA1, P1_POINTED);
  m.memory().u32(flags, 0xF0 | 0x8);  // player 1's bit on
  coop_state.p2_bit8 = 0;

  coop_p2_state_swap(m.get(), true);
  // Only bit 8 changes hands: 0xF8 becomes 0xF0 because player 2's bit is off, and the other bits
  // stay as they are.
  EXPECT_EQ(m.memory().get32(flags), 0xF0u);
  EXPECT_EQ(m.memory().get8(0x805880A0), 0xB2);
  m.memory().u32(flags, 0xF0 | 0x8);  // the event turned player 2's on
  StderrCapture err;
  coop_p2_state_swap(m.get(), false);
  EXPECT_THAT(err.take(), HasSubstr("[fin] player 2's bit 8 of r13-24048 on, theirs (frame 0)\n"));
  // On the way out the bit the event left is kept for player 2, and player 1's own, which was on,
  // goes back into the flags.
  EXPECT_EQ(coop_state.p2_bit8, 0x8u);
  EXPECT_EQ(m.memory().get32(flags), 0xF8u);
  EXPECT_EQ(m.memory().get8(0x805880A0), 0xA1);
  EXPECT_EQ(coop_state.player_records[1].slice[0], 0xB2);
}

}  // namespace
