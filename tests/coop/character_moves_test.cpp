// Player 2's moves on the co-op fixture: the packs read from a disc of
// synthetic character packs, the move-set slots answering the game's
// requests (the game's set parser and builder as recording doubles), the
// substitute parts, the other characters' targets between the two players,
// and the fitting of a form's moves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/character/character_step.h"
#include "coop/character/move_sets.h"
#include "coop/coop_state.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "tests/coop/character_world.h"
#include "tests/coop/frame_world.h"
#include "tests/support/coop_fixture.h"

namespace {

using namespace character_test;
using test_support::CoopMachine;
using test_support::RoutineDouble;
using test_support::StderrCapture;

// Exercises player 2's moves and the fitting of moves to another body by laying out small scenes
// in guest memory and calling the co-op functions directly. Arguments go in through the guest
// registers from r3 on, and results are read from r3, from the scene or from the log on standard
// error. Doubles stand at the addresses of the game's routines, record their calls and answer with
// prepared data. Much of the state is global, such as coop_state, bone_maps and
// form_moves_pending, so a test fills in what it needs before the call it checks.
std::vector<uint8_t> entry_table(std::initializer_list<uint16_t> parts) {
  std::vector<uint8_t> t(16 * parts.size(), 0);
  size_t i = 0;
  // The part number sits at byte 8 of its 16-byte entry; everything else in the entry stays zero.
  for (uint16_t p : parts) put16(t, 16 * i++ + 8, p);
  return t;
}

TEST(MoveSets, ASubstitutePartFromTheSameFamilyOrTheAskedOne) {
  CoopMachine m;
  struct Case {
    std::initializer_list<uint16_t> parts;
    int32_t asked;
    int32_t played;
  };
  // The asked part wins when the table has it, as 3 does over 17. Otherwise a part with the same
  // remainder by 7 is taken: 17 stands in for 3 because 3 + 14 = 17. With no such part, or an
  // empty table, the asked number comes back unchanged.
  const Case cases[] = {
      {{16, 0, 1}, 23, 16},                                          // 23 % 7 + 14
      {{0, 1, 14}, 3, 3},                                            // neither 3 nor 17: the asked part stays
      {{0, 3, 17}, 3, 3},   {{0, 1, 17}, 3, 17}, {{0, 2, 5}, 9, 2},  // 9 % 7
      {{}, 40, 40},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> t = entry_table(c.parts);
    // The count is in entries, not bytes: three parts make a table of 48 bytes.
    EXPECT_EQ(coop_pick_part_in(m.get(), 70, t.data(), static_cast<uint32_t>(c.parts.size()), c.asked),
              c.played)
        << c.asked;
  }
}

TEST(MoveSets, PackHeadersPastTheirLimitsHoldNothingAndTheCacheHoldsTwenty) {
  CoopMachine m;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {pack_path(70), char_pack({{5, {1}}}, 65)},
      {pack_path(85), char_pack({{5, {1}}})},
      {pack_path(21), char_pack({{5, {1}}})},
  };
  ScopedDisc disc(files);
  const CharPackHeader* h = char_pack_header(m.get(), 70);
  ASSERT_NE(h, nullptr);
  // The pack was built with set 5 in it, but its header is past the limit, so it reads as empty
  // and the lookup below fails. The header pointer itself is still given.
  EXPECT_EQ(h->count, 0u);
  EXPECT_FALSE(char_pack_find_set(m.get(), 70, 5));
  EXPECT_TRUE(char_pack_find_set(m.get(), 85, 5));
  // Models 70 and 85 have taken two places, and these 18 numbers, 100 to 117, fill the rest of the
  // twenty. Model 21 has a file on the disc and is still refused.
  for (int32_t c = 100; c < 118; ++c)
    EXPECT_EQ(char_pack_header(m.get(), c), nullptr);  // missing packs count
  EXPECT_EQ(char_pack_header(m.get(), 21), nullptr);   // the twenty-first is not read
}

// A character object asking for moves, the game's set parser and builder.
struct MovesWorld {
  static constexpr uint32_t OBJECT = 0x80560000;
  static constexpr uint32_t P2_NODE = 0x80561000;
  static constexpr uint32_t HEADER = 0x80562000;
  // Declared before the doubles because their initialisers take m.get(), and members are built in
  // the order of declaration.
  CoopMachine m;
  ScopedDisc disc;
  RoutineDouble parser, builder;
  MovesWorld()
      : disc({{pack_path(70), char_pack({{5, {1, 2}}, {16, {3}}})}}),
        parser(m.get(), 0x8011E89C, HEADER),
        builder(m.get(), 0x8012484C) {
    // The word at 580 is the object's model, which picks the pack of character 70. The halfword at
    // HEADER + 20 is the set count; the parser double answers with HEADER, and the log lines then
    // speak of 2 sets.
    m.memory().u32(OBJECT + 580, 70).u16(HEADER + 20, 2);
    m.memory().u32(P2_NODE + 52, OBJECT);
    coop_state.p2_object = P2_NODE;
    // The builder writes two set entries, ids 3 and 7.
    builder.set_action([](Machine* mm) {
      // The builder's second argument is where the entries go. Clearing the top bit turns the
      // guest address into an offset in ram, so 0x81800800 becomes 0x01800800.
      const uint32_t at = mm->cpu.gpr[4];
      be_store32(mm->ram + (at & 0x7FFFFFFF), 3);
      be_store32(mm->ram + ((at + 16) & 0x7FFFFFFF), 7);
    });
  }
  // Puts one request through the hook and returns its answer from r3: 1 when the moves are in
  // place, 0 when the game has to wait.
  uint32_t ask(int32_t part) {
    m.cpu().gpr[3] = OBJECT;
    m.cpu().gpr[4] = static_cast<uint32_t>(part);
    hle_moves_want(m.get());
    return m.cpu().gpr[3];
  }
};

TEST(MoveSets, TheSamePartAskedTwiceIsServedFromItsSlotWithoutReadingAgain) {
  MovesWorld w;
  StderrCapture err;
  EXPECT_EQ(w.ask(5), 1u);
  EXPECT_EQ(hook_flags.run_guest, 0);
  ASSERT_EQ(w.parser.calls().size(), 1u);
  // The pack is read 0x400 bytes into the slot's area, which leaves room for an index of 256 words
  // in front of it.
  EXPECT_EQ(w.parser.calls()[0].r[0], 0x81800400u);
  // The builder is told where to write the entries; that address has to be a multiple of 32, and
  // the object gets the same one at 652.
  const uint32_t entries = w.builder.calls()[0].r[1];
  EXPECT_EQ(entries % 32, 0u);
  EXPECT_EQ(w.m.memory().get32(MovesWorld::OBJECT + 648), 0x81800000u);
  EXPECT_EQ(w.m.memory().get32(MovesWorld::OBJECT + 652), entries);
  EXPECT_EQ(w.m.memory().get16(MovesWorld::OBJECT + 726), 170u);
  // Id 7 was written as the second 16-byte entry, so word 7 of the index, at 0x8180001C, points 16
  // bytes past the first.
  EXPECT_EQ(w.m.memory().get32(0x81800000 + 4 * 7), entries + 16);  // the index
  // The same answer with the parser's count still at one shows that the filled slot was used
  // again.
  EXPECT_EQ(w.ask(5), 1u);
  EXPECT_EQ(w.parser.calls().size(), 1u);
  // Part 23 is not in the pack: its family's 16 plays, in the other slot.
  w.m.memory().u32(MovesWorld::OBJECT + 648, 0x81800000);
  // The object still uses the first slot's area at 0x81800000, so the new part must not overwrite
  // it and goes to 0x81900000.
  EXPECT_EQ(w.ask(23), 1u);
  EXPECT_EQ(w.parser.calls().back().r[0], 0x81900400u);
  // The slot is filed under the part that was asked, 23, and not under the 16 that plays in its
  // place.
  EXPECT_EQ(coop_state.move_set_slots[1].part, 23);
  const std::string log = err.take();
  EXPECT_NE(
      log.find("[coop] player 2's moves: part 5 of /Chars/char0070.cpk (624 bytes, 2 sets, part 5 played)\n"),
      std::string::npos)
      << log;
  EXPECT_NE(
      log.find(
          "[coop] player 2's moves: part 23 of /Chars/char0070.cpk (328 bytes, 2 sets, part 16 played)\n"),
      std::string::npos)
      << log;
  // A weapon slot of player 1's lies at its own area.
  EXPECT_TRUE(coop_load_move_set(w.m.get(), 8, 70, 5));
  // Slot 8 does not follow on from the first two: steps of 0x100000 from slot 0 would have given
  // 0x82000400.
  EXPECT_EQ(w.parser.calls().back().r[0], 0x82700400u);
}

TEST(MoveSets, ARequestWaitsWhileTheSlotsMoveStillPlays) {
  MovesWorld w;
  constexpr uint32_t ANIM = 0x80570000;
  // The object leads to ANIM through its word at 64, and ANIM's word at 272 + 184 points at
  // 0x81800200, inside the first slot's area. Loading now would overwrite the move while it plays,
  // so the answer is 0 and nothing is parsed.
  w.m.memory().u32(MovesWorld::OBJECT + 64, ANIM).u16(ANIM + 2176, 1).u32(ANIM + 272 + 184, 0x81800200);
  EXPECT_EQ(w.ask(5), 0u);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_TRUE(w.parser.calls().empty());
  // 0x81700200 lies below the slot's area, so the slot is free and the same request is now served.
  w.m.memory().u32(ANIM + 272 + 184, 0x81700200);
  EXPECT_EQ(w.ask(5), 1u);
}

// Player 1, player 2 and a third character K in one area; K's stats name
// its target.
struct TargetWorld : frame_test::FrameWorld {
  static constexpr uint32_t STATS = 0x80730000;
  static constexpr int16_t STATUS = 40;
  TargetWorld() {
    m.character(frame_test::OTHER, 0x33, frame_test::B3, 3, 0);
    memory().u32(frame_test::P2 + 4, frame_test::OTHER);
    memory().u32(frame_test::OTHER + static_cast<uint32_t>(STATUS), STATS);
    // Must be the offset at which STATS was stored just above, since K's stats are reached through
    // it.
    coop_state.status_pointer_offset = STATUS;
    coop_state.health_offset = 8;
    coop_state.player_records[1].flags[0] = 1;  // player 2's turn has run
    // K stands at 0 and player 1 at 100 on the same axis. Player 2's distance from K is then
    // simply the p2_x given to each step.
    m.position(frame_test::B3, 0, 0, 0);
    m.position(frame_test::B1, 100, 0, 0);
  }
  // Both target words are written anew on each call, so a switch made by an earlier step does not
  // carry over. The hook may change the target but leaves the game's own step to run, hence the
  // check for 1.
  uint32_t step_with_target(uint32_t target, float p2_x) {
    memory().u32(STATS + 20, target).u32(STATS + 12, target);
    m.position(frame_test::B2, p2_x, 0, 0);
    m.cpu().gpr[3] = frame_test::B3;
    coop_character_step(get());
    EXPECT_EQ(hook_flags.run_guest, 1);
    return memory().get32(STATS + 20);
  }
};

TEST(CharacterStep, ATargetMovesToTheOtherPlayerOnlyPastSixtyUnitsNearer) {
  TargetWorld w;
  EXPECT_EQ(w.step_with_target(0x11, 40.0f), 0x11u);  // 60 nearer: stays
  EXPECT_EQ(w.step_with_target(0x11, 39.0f), 0x22u);  // 61 nearer: switches
  EXPECT_EQ(w.memory().get32(TargetWorld::STATS + 12), 0x22u);
  // The same margin holds in the other direction: at 160 player 2 is 60 farther away than player 1
  // and keeps the target, at 161 the target goes back to player 1.
  EXPECT_EQ(w.step_with_target(0x22, 160.0f), 0x22u);
  EXPECT_EQ(w.step_with_target(0x22, 161.0f), 0x11u);
  EXPECT_EQ(w.step_with_target(0x44, 500.0f), 0x44u);  // not after a player
  // In another area than the players: left alone.
  w.memory().u32(frame_test::B3 + 592, 4);
  // Player 2 at 0 is 100 nearer than player 1, which would switch the target if the areas matched.
  EXPECT_EQ(w.step_with_target(0x11, 0.0f), 0x11u);
}

TEST(CharacterStep, WithPlayerOneHeldEveryoneGoesAfterPlayerTwo) {
  TargetWorld w;
  coop_state.p1_closeup_hold = 1;
  // Player 2 is 900 units farther away than player 1 here, so the hold overrides the rule of
  // distance.
  EXPECT_EQ(w.step_with_target(0x11, 1000.0f), 0x22u);
  EXPECT_EQ(w.step_with_target(0x22, 1000.0f), 0x22u);
}

TEST(CharacterStep, PlayerTwosStepIsNotedFromWhereItStarted) {
  TargetWorld w;
  constexpr uint32_t FROM = 0x80740000, TO = 0x80740010;
  w.memory().floats(FROM, {1, 2, 3}).floats(TO, {4, 5, 6});
  w.m.cpu().gpr[3] = frame_test::B2;
  w.m.cpu().gpr[4] = FROM;
  w.m.cpu().gpr[5] = TO;
  coop_character_step(w.get());
  w.memory().floats(TO, {7, 8, 9});
  // The registers are not loaded again, so the hook must have left r3 to r5 alone. FROM still
  // holds 1, 2, 3 while TO has moved on, so the noted move runs from 1, 2, 3 to 7, 8, 9.
  coop_character_step(w.get());
  EXPECT_TRUE(p2_step_move.valid);
  EXPECT_EQ(p2_step_move.start[0], 1.0f);
  EXPECT_EQ(p2_step_move.end[2], 9.0f);
}

// A body of `n` bones named name0 + i, each its own parent's child.
void skeleton(test_support::GuestMemoryBuilder& g, uint32_t body, uint32_t n, uint32_t name0) {
  // The halfword at 8 is the bone count, and the word at 36 is the offset of the bone records from
  // the body's start, not an address.
  g.u16(body + 8, static_cast<uint16_t>(n)).u32(body + 36, 0x100).u32(body + 4, name0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = body + 0x100 + BONE_RECORD_SIZE * i;
    // A matrix of three rows by four with no turn in it; the last value is i, so that no two bones
    // of a body share a place and matching by place has one answer.
    g.floats(b + 12, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, static_cast<float>(i)});
    // The word at 64 is the name and the halfword at 76 the parent's index: bone 3 has parent 2,
    // and 0xFFFF marks the root.
    g.u32(b + 64, name0 + i).u16(b + 76, static_cast<uint16_t>(i == 0 ? 0xFFFF : i - 1));
  }
}

TEST(BodyFit, BonesMatchedByNameTakeTheirNamesAndASecondFitChangesNothing) {
  CoopMachine m;
  constexpr uint32_t A = 0x80580000, B = 0x80590000;
  skeleton(m.memory(), A, 4, 0x100);
  skeleton(m.memory(), B, 5, 0x100);
  const CharacterForm& form = character_forms()[1];
  StderrCapture err;
  coop_fit_moves_to_body(m.get(), form, A, B);
  // The log expected below holds one line for the two calls, so the repeated fit must neither work
  // nor report again. Body B's fifth bone, 0x104, has no partner in A.
  coop_fit_moves_to_body(m.get(), form, A, B);
  EXPECT_EQ(
      err.take(),
      "[player] form 2-1's moves fitted to their other body: of its 4 bones, 4 by name and 0 by place in "
      "their 5\n");
  const BoneMap& map = bone_maps[1];
  EXPECT_EQ(map.form_count, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(map.own_index[i], i);
}

TEST(BodyFit, UnnamedBonesAreMatchedByPlace) {
  CoopMachine m;
  constexpr uint32_t A = 0x80580000, B = 0x80590000;
  skeleton(m.memory(), A, 4, 0x900);  // other names: only bone 0 pairs up, then by place
  skeleton(m.memory(), B, 4, 0x100);
  coop_fit_moves_to_body(m.get(), character_forms()[1], A, B);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bone_maps[1].own_index[i], i);
  // Bone 2 of A was called 0x902 and now carries the name of the bone it was paired with in B.
  EXPECT_EQ(m.memory().get32(A + 0x100 + BONE_RECORD_SIZE * 2 + 64), 0x102u);  // renamed
}

TEST(BodyFit, AFormsMoveIsFittedUpToOneHundredAndTwentyEightTracks) {
  for (uint32_t count : {128u, 129u}) {
    SCOPED_TRACE(count);
    CoopMachine m;
    constexpr uint32_t RECORD = 0x805A0000, TRACKS = 0x805B0000, RETURN = 0x80012340;
    m.memory().u32(RECORD, TRACKS).u16(RECORD + 4, static_cast<uint16_t>(count));
    // Each track's key word is stamped with its own number, so after the fit it tells which track
    // it came from.
    for (uint32_t t = 0; t < count; ++t) m.memory().u32(TRACKS + 16 * t + 4, 0x1000 + t);
    BoneMap& map = bone_maps[1];
    // Both bodies have three bones. Entry i names the track that bone i takes: the first takes
    // track 2, the second keeps track 1, the third has none.
    map = {0x80580000, 0x80590000, 3, 3, {}};
    map.own_index[0] = 2;
    map.own_index[1] = 1;
    map.own_index[2] = -1;
    // The third value picks bone_maps[1], and the -1 after it means no held pose, so a single call
    // finishes the fit.
    form_moves_pending = {RETURN, 7, 1, -1, 0x80700000, RECORD, 0, 0};
    EXPECT_TRUE(coop_form_moves_fit(m.get()));
    EXPECT_EQ(m.cpu().pc, RETURN);
    if (count == 128) {
      // Three bones and the one extra track after them make 4; the tracks from 4 to 127 are
      // dropped.
      EXPECT_EQ(m.memory().get16(RECORD + 4), 4u);
      EXPECT_EQ(m.memory().get32(TRACKS + 4), 0x1002u);
      EXPECT_EQ(m.memory().get32(TRACKS + 16 + 4), 0x1001u);
      EXPECT_EQ(m.memory().get32(TRACKS + 32 + 4), 0u);       // unmatched: empty
      EXPECT_EQ(m.memory().get32(TRACKS + 48 + 4), 0x1003u);  // the extra track
    } else {
      // One track over the limit: the move is left as it was, yet the request is used up and
      // control still goes to RETURN.
      EXPECT_EQ(m.memory().get16(RECORD + 4), 129u);
      EXPECT_EQ(m.memory().get32(TRACKS + 4), 0x1000u);
    }
    EXPECT_FALSE(coop_form_moves_fit(m.get()));  // nothing pending any more
  }
}

TEST(BodyFit, AFormWithAHeldPoseStartsItOnceAndHoldsUnmatchedBonesInIt) {
  CoopMachine m;
  ScopedDisc disc({{pack_path(86), char_pack({{0, {1}}})}});
  constexpr uint32_t HEADER = 0x80562000, POSE = 0x80563000, POSE_TRACKS = 0x80563100, KEYS = 0x80563400;
  constexpr uint32_t RECORD = 0x805A0000, TRACKS = 0x805B0000, MOVE_KEYS = 0x805B1000, RETURN = 0x80012340;
  // The doubles must exist before the fit runs: the parser gives back HEADER, the builder fills
  // the entries, and the third records the pose being let go.
  RoutineDouble parser(m.get(), 0x8011E89C, HEADER), builder(m.get(), 0x8012484C),
      handle(m.get(), 0x8012E414);
  m.memory().u16(HEADER + 20, 2);
  builder.set_action([](Machine* mm) {
    // Two entries of 16 bytes, each an id followed by the address of a move. Id 17 comes first but
    // POSE is filed under id 15, and POSE is the move the fit has to start.
    const uint32_t at = mm->cpu.gpr[4] & 0x7FFFFFFF;
    be_store32(mm->ram + at, 17);
    be_store32(mm->ram + at + 4, 0x80563800);
    be_store32(mm->ram + at + 16, 15);
    be_store32(mm->ram + at + 20, POSE);
  });
  // The held pose's move: track 2's first channel has one key.
  m.memory().u32(POSE, POSE_TRACKS).u16(POSE + 4, 3);
  // Tracks are 16 bytes each, so 32 is track 2: a count of one key, then the keys' address 4 bytes
  // on. A key is 12 bytes, one word with the time and two words of pose.
  m.memory()
      .u16(POSE_TRACKS + 32, 1)
      .u32(POSE_TRACKS + 36, KEYS)
      .words(KEYS, {0x00000001, 0x11112222, 0x33334444});
  // The move started: three tracks, keys from time 0 to 96.
  m.memory().u32(RECORD, TRACKS).u16(RECORD + 4, 3);
  // The low bits of a key's first word are not part of the time: 0x62 is 0x60, or 96, with 2 in
  // the low bits.
  m.memory().u16(TRACKS, 2).u32(TRACKS + 4, MOVE_KEYS).words(MOVE_KEYS, {0x00000002, 0, 0, 0x00000062, 0, 0});
  BoneMap& map = bone_maps[0];
  map = {0x80580000, 0x80590000, 3, 3, {}};
  map.own_index[0] = 0;
  map.own_index[1] = 1;
  map.own_index[2] = -1;
  form_moves_pending = {RETURN, 7, 0, 86, 0x80700000, RECORD, 0, 0};
  StderrCapture err;
  // A held pose takes two calls. The first sends the guest off to start the pose's move, with a
  // return address that leads back to the fit, and keeps the request pending; the second builds
  // the tracks and returns to RETURN.
  EXPECT_TRUE(coop_form_moves_fit(m.get()));
  EXPECT_EQ(m.cpu().pc, 0x8012E588u);  // the pose's move is started first
  EXPECT_EQ(m.cpu().gpr[4], POSE);
  EXPECT_EQ(m.cpu().lr, 0x7FFF0064u);
  EXPECT_TRUE(coop_form_moves_fit(m.get()));
  EXPECT_EQ(m.cpu().pc, RETURN);
  const uint32_t list = m.memory().get32(RECORD);
  EXPECT_EQ(list, 0x81D90000u);  // a held pose takes a form list
  // A matched bone points at the move's own keys; they are not copied.
  EXPECT_EQ(m.memory().get32(list + 4), MOVE_KEYS);
  EXPECT_EQ(m.memory().get16(list + 32), 2u);  // bone 2: two held keys at the move's first and last time
  const uint32_t held = m.memory().get32(list + 36);
  EXPECT_EQ(m.memory().get32(held), 0x00000001u);
  // The time comes from the move's last key and the low bits from the pose's key: 0x60 + 1 = 0x61.
  EXPECT_EQ(m.memory().get32(held + 12), 0x00000061u);
  EXPECT_EQ(m.memory().get32(held + 4), 0x11112222u);
  EXPECT_NE(err.take().find("[player] the held pose kept, from 3 tracks\n"), std::string::npos);
  ASSERT_EQ(handle.calls().size(), 1u);  // the pose's move let go
  EXPECT_EQ(handle.calls()[0].r[0], POSE);
}

// A quaternion about an axis, and the Hamilton product, for the reference.
struct Q4 {
  double x, y, z, w;
};
Q4 about(double ax, double ay, double az, double degrees) {
  // A quaternion holds half the angle, hence 360 and not 180: 70 degrees gives the sine and cosine
  // of 35. The axis must have length one.
  const double h = degrees * 3.14159265358979 / 360.0;
  return {ax * std::sin(h), ay * std::sin(h), az * std::sin(h), std::cos(h)};
}
Q4 times(const Q4& a, const Q4& b) {
  // The order of the factors matters: the product turns by b first and then by a.
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The rotation matrix of a quaternion, by rows.
std::array<float, 9> matrix_of(const Q4& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // Holds only for a quaternion of length one, which the sums and products of about() keep up to
  // rounding.
  return {static_cast<float>(1 - 2 * (y * y + z * z)), static_cast<float>(2 * (x * y - z * w)),
          static_cast<float>(2 * (x * z + y * w)),     static_cast<float>(2 * (x * y + z * w)),
          static_cast<float>(1 - 2 * (x * x + z * z)), static_cast<float>(2 * (y * z - x * w)),
          static_cast<float>(2 * (x * z - y * w)),     static_cast<float>(2 * (y * z + x * w)),
          static_cast<float>(1 - 2 * (x * x + y * y))};
}

TEST(BodyFit, AFinishingMovesKeyIsTurnedIntoTheTargetsRest) {
  // Q^T R(q) S is the rotation of conj(Q) q S.
  const Q4 source = about(1, 0, 0, 30), target = about(0, 1, 0, 50), key = about(0, 0, 1, 70);
  const Q4 conj{-source.x, -source.y, -source.z, source.w};
  const Q4 expected = times(times(conj, key), target);
  // Keys are fixed point with 16384 as one: z is sin 35 times 16384, or 9397, and w is cos 35
  // times 16384, or 13421.
  const int16_t in[4] = {
      static_cast<int16_t>(std::lround(key.x * 16384)), static_cast<int16_t>(std::lround(key.y * 16384)),
      static_cast<int16_t>(std::lround(key.z * 16384)), static_cast<int16_t>(std::lround(key.w * 16384))};
  const auto qm = matrix_of(source), sm = matrix_of(target);
  int16_t out[4];
  finishing_key_rotation(in, qm.data(), sm.data(), out);
  // A quaternion and its negative are the same rotation, so the reference takes the sign of the
  // answer before they are compared.
  const double sign = out[3] * expected.w < 0 ? -1.0 : 1.0;
  EXPECT_NEAR(out[0], sign * expected.x * 16384, 3.0);
  EXPECT_NEAR(out[1], sign * expected.y * 16384, 3.0);
  EXPECT_NEAR(out[2], sign * expected.z * 16384, 3.0);
  EXPECT_NEAR(out[3], sign * expected.w * 16384, 3.0);
  // With both rests the identity the key comes back as it was.
  finishing_key_rotation(in, nullptr, nullptr, out);
  // No sign is adjusted here: the key must come back with its own sign as well.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], in[i], 1.0);
}

// The fuzz seeds and random inputs through the fuzz targets' entries.
TEST(CharacterFuzzEntries, SeedsAndRandomInputsRunWithoutHarm) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  struct Target {
    const char* corpus;
    int (*one)(const uint8_t*, size_t);
    size_t random_size;
  };
  for (const Target& t :
       {Target{"char_pack", char_pack_fuzz_one, 1100}, Target{"bone_fit", bone_fit_fuzz_one, 16384}}) {
    SCOPED_TRACE(t.corpus);
    CoopMachine m;
    size_t seeds = 0;
    StderrCapture err;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / ".." / ".." /
                                                                 "fuzz" / "corpus" / t.corpus)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(t.one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
      ++seeds;
    }
    std::vector<uint8_t> input(t.random_size);
    uint32_t seed = 85;
    for (int round = 0; round < 100; ++round) {
      // A fixed seed and a plain generator give the same inputs on each run, so a failing round
      // can be repeated. The byte is taken from bit 16 up because the low bits of such a generator
      // repeat quickly.
      for (uint8_t& b : input) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
      // Counts a pack or a body could really have, some rounds.
      if (round % 2 == 0) {
        // Numbers are big-endian, so clearing the high bytes leaves small values: the halfword at
        // 8 stays below 40 and the word at 16 below 70. Wholly random counts would mostly be far
        // too large to get past a limit check.
        input[8] = 0, input[9] = static_cast<uint8_t>(round % 40);
        input[16] = input[17] = input[18] = 0, input[19] = static_cast<uint8_t>(round % 70);
        // The cast keeps the low byte only: round 98 gives 784, which is stored as 16.
        input[20] = input[21] = 0, input[22] = 0, input[23] = static_cast<uint8_t>(round * 8);
      }
      EXPECT_EQ(t.one(input.data(), input.size()), 0);
    }
    err.take();
    // An empty corpus folder would otherwise pass without a single seed having run.
    EXPECT_GE(seeds, 3u);
  }
}

}  // namespace
