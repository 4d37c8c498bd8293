// Player 2's character on the co-op fixture: the models and forms the
// choices give, the body chain from the level's pack through the body packs
// to the game's own return, a form body's weapon pieces, and putting player
// 2 aside.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "coop/character/character_forms.h"
#include "coop/character/character_hooks.h"
#include "coop/character/player_bodies.h"
#include "coop/coop_continuations.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "machine/hle/hooks.h"
#include "tests/coop/character_world.h"
#include "tests/coop/frame_world.h"
#include "tests/support/coop_fixture.h"

namespace {

using namespace character_test;
using test_support::CoopMachine;
using test_support::RoutineDouble;
using test_support::StderrCapture;

// Follows a player's character from the choice to the body in guest memory. A choice and its
// costume mask give a model and perhaps a form record, whose body is looked up in the game's body
// table. Bodies the level lacks are fetched by a chain kept in body_load_chain: each step points
// the guest at the pack loader with a return address that leads back into hle_coop_continuation,
// until the game gets its own return address and pack back. The hooks at the end work on the
// registers the game would pass, and coop_state carries the chapter's character and player 2
// between them.
TEST(CharacterForms, TheModelOfEachChoiceAndForm) {
  struct Case {
    int32_t character;
    int64_t mask;
    int32_t model;
  };
  // A mask of -1 names no form and gives the character's own model, 85 for character 3. Numbers
  // outside 1 to 12 give -1.
  const Case cases[] = {
      // Character 4's forms 2 to 4 are another character's body.
      {4, costume(4, 2), 9},
      {4, costume(4, 3), 9},
      {4, costume(4, 4), 9},
      {4, costume(4, 1), 150},
      // Every other form keeps the character's own model.
      {2, costume(2, 3), 70},
      {7, costume(7, 5), 74},
      {12, costume(12, 2), 9},
      {3, -1, 85},
      {0, 0, -1},
      {13, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(character_model_for(c.character, c.mask), c.model) << c.character;
  // The own models of characters 1 to 12 in order, so character c is at c - 1. Model 0 is a real
  // model, which is why "none" has to be -1.
  const int32_t own[12] = {0, 70, 85, 150, 18, 73, 74, 76, 75, 69, 81, 9};
  for (int32_t c = 1; c <= 12; ++c) EXPECT_EQ(character_model_for(c, 0), own[c - 1]) << c;
}

TEST(CharacterForms, PlayerTwosKindIsNoneForTheChaptersOrPlayerOnesModel) {
  CoopMachine m;
  coop_state.mod_coop = 1;
  // Model 70 is character 2's own, so choosing character 2 for player 2 would repeat the chapter's
  // character.
  coop_state.chapter_character = 70;
  struct Case {
    int32_t p1, p2;
    int32_t kind;
  };
  const Case cases[] = {{1, 3, 85}, {1, 2, -1} /* the chapter's */, {3, 3, -1} /* player 1's */, {1, 0, -1}};
  for (const Case& c : cases) {
    ScopedChoices choices(c.p1, 0, c.p2, 0);
    EXPECT_EQ(coop_p2_kind(), c.kind) << c.p1 << " " << c.p2;
  }
  // With co-op off the asked kind still counts, but no form record does.
  coop_state.mod_coop = 0;
  m.env().set("KV_COOP_P2_KIND", "85");
  ScopedChoices choices(1, 0, 3, costume(3, 1));
  EXPECT_EQ(coop_p2_model_asked(), 85);
  // The choice names form 1 of character 3, yet no record comes back while co-op is off.
  EXPECT_EQ(coop_character_model(1), nullptr);
}

TEST(CharacterForms, AFormForOneCharacterIsRefusedToOthersUnlessNamed) {
  CoopMachine m;
  coop_state.mod_coop = 1;
  {
    // Character 12 on model 9 asking form 3: that row is character 4's alone.
    ScopedChoices choices(12, costume(12, 3), 4, costume(4, 3));
    EXPECT_EQ(coop_character_model(0), nullptr);
    const CharacterForm* f = coop_character_model(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->model, 9);
    EXPECT_EQ(f->body, 116);
  }
  // Naming form 3 for player 1 in the setting lifts the limit. Character 12 on model 9 then gets
  // the same record, body 116, though its choice carries no form.
  m.env().set("KV_COSTUME", "3,-1");
  character_kinds_reset();
  ScopedChoices choices(12, 0, 0, 0);
  const CharacterForm* f = coop_character_model(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->body, 116);
}

// The game's body table in the small-data word, with a form's body filed
// under its number and the own body under the model.
struct Bodies {
  static constexpr uint32_t TABLE = 0x80500000;
  static constexpr uint32_t OWN = 0x80510000;
  static constexpr uint32_t FORM = 0x80520000;
  static constexpr uint32_t OBJECT = 0x80530000;
  explicit Bodies(test_support::GuestMemoryBuilder& g) {
    // The table opens with two words, 200 and the mark 1717, and entries of 8 bytes follow: a
    // body's address, then its size. Entry 70 therefore starts at 8 + 560 = 568.
    g.u32(CoopMachine::sdata(SDATA_BODY_TABLE), TABLE).words(TABLE, {200, 1717});
    g.u32(TABLE + 8 + 8 * 70, OWN).u32(TABLE + 12 + 8 * 70, 0x1000);
    g.u32(TABLE + 8 + 8 * 142, FORM).u32(TABLE + 12 + 8 * 142, 0x2000);
    // The object keeps its model number at 580 and the address of the body it wears at 60.
    g.u32(OBJECT + 580, 70).u32(OBJECT + 60, FORM);
  }
};

TEST(CharacterForms, AnObjectWearsTheFormWhoseBodyItCarries) {
  CoopMachine m;
  Bodies b(m.memory());
  // The form is found by the body's address: the object carries what the table holds under 142,
  // the body of form 1 for model 70.
  const CharacterForm* f = coop_form_record_of(m.get(), Bodies::OBJECT);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->form, 1);
  m.memory().u32(Bodies::OBJECT + 60, Bodies::OWN);
  EXPECT_EQ(coop_form_record_of(m.get(), Bodies::OBJECT), nullptr);
  // The second word is how the table is recognised. With 1716 there, even the form's own body
  // gives no record.
  m.memory().u32(Bodies::TABLE + 4, 1716);  // not the game's table
  m.memory().u32(Bodies::OBJECT + 60, Bodies::FORM);
  EXPECT_EQ(coop_form_record_of(m.get(), Bodies::OBJECT), nullptr);
}

TEST(PlayerBodies, TheBodyEntryFollowsThePlayersFormAndComesBack) {
  CoopMachine m;
  coop_state.mod_coop = 1;
  Bodies b(m.memory());
  ScopedChoices choices(1, 0, 2, costume(2, 1));
  const uint32_t entry = Bodies::TABLE + 8 + 8 * 70;
  // The game finds a body by model alone, so the entry of model 70 is pointed at the form's body
  // for player 2. Address and size have to change together, or the game would pair one body with
  // the other's size.
  player_body_slot_set(m.get(), 70, 1);  // player 2 wears form 1 of character 2
  EXPECT_EQ(m.memory().get32(entry), Bodies::FORM);
  EXPECT_EQ(m.memory().get32(entry + 4), 0x2000u);
  // The entry held the form's body until now, so the own address and size must have been kept
  // aside to be put back.
  player_body_slot_set(m.get(), 70, 0);  // player 1 wears none
  EXPECT_EQ(m.memory().get32(entry), Bodies::OWN);
  EXPECT_EQ(m.memory().get32(entry + 4), 0x1000u);
  EXPECT_EQ(coop_own_body(1), Bodies::OWN);
}

// The level's pack and the body packs the loader brings.
struct Chain {
  static constexpr uint32_t RETURN = 0x80012340;
  static constexpr uint32_t LEVEL = 0x80600000;
  static constexpr uint32_t LEVEL_TABLE = 0x80600100;
  static constexpr uint32_t STACK = 0x80F00000;
  CoopMachine& m;
  RoutineDouble fixup;
  explicit Chain(CoopMachine& machine) : m(machine), fixup(machine.get(), PACK_FIXUP_FUNCTION) {
    // The chain calls its loader and the pack lookup through coop_services, so both have to be
    // filled in before the first continuation.
    coop_services.player_body_load = coop_player_body_load;
    coop_services.pack_child = [](Machine* mm, uint32_t pack, uint32_t absolute) {
      return guest_pack_child(mm, pack, absolute != 0);
    };
    std::vector<std::pair<uint32_t, uint32_t>> level(160, {0, 0});
    level[0] = {0x100, 0x10};  // the chapter's own character
    // The level's entries are offsets from its table, while the loaded body packs made below hold
    // absolute addresses; the last argument tells the two apart. The table has 160 entries, enough
    // for models 18 and 70.
    game_pack(m.memory(), LEVEL, LEVEL_TABLE, level, false);
    m.cpu().gpr[1] = STACK;
    // A pattern that differs in each word, so that a stray write into the caller's frame can be
    // found and placed.
    for (uint32_t i = 0; i < 1024; i += 4) m.memory().u32(STACK + i, 0xC0DE0000 | i);
    // State 1 with the level's pack in r3 is the moment after the game has loaded that pack, which
    // is where the chain takes over.
    body_load_chain = {};
    body_load_chain.state = 1;
    body_load_chain.return_address = RETURN;
    m.cpu().gpr[3] = LEVEL;
  }
  // The loader read a pack holding body `body` of `size` bytes.
  void loaded(uint32_t body, uint32_t size) {
    // Bodies are found by number, so the table must reach up to that index: body 18 needs 19
    // entries.
    std::vector<std::pair<uint32_t, uint32_t>> bodies(body + 1, {0, 0});
    bodies[body] = {0x81810000, size};
    // The body is filled with its own number, so a copy can be told by any of its bytes: 18 for
    // the first, 70 for the second.
    m.memory().fill(0x81810000, size, static_cast<uint8_t>(body));
    game_pack(m.memory(), PACK_LOAD_ADDRESS, 0x81800100, bodies, true);
    // The loader hands its result back in r3, and the next continuation picks the pack up from
    // there.
    m.cpu().gpr[3] = PACK_LOAD_ADDRESS;
  }
  // Reads the string r3 points at, so it must be called before loaded() replaces r3 with the pack.
  std::string path() { return reinterpret_cast<const char*>(m.memory().host(m.cpu().gpr[3], 64)); }
};

TEST(PlayerBodies, NoSubstitutionStartsNoLoad) {
  CoopMachine m;
  coop_state.chapter_character = 0;
  // Character 1 has model 0, the same as the chapter's character, so nothing has to be replaced.
  ScopedChoices choices(1, 0, 0, 0);
  Chain chain(m);
  EXPECT_FALSE(coop_player_body_load(m.get(), 0));
  // With nothing to load, one continuation ends the chain and sends the game to its own return
  // address.
  EXPECT_EQ(hle_coop_continuation(m.get(), 0x7FFF0050), CoopContinuation::consumed);
  EXPECT_EQ(body_load_chain.state, 0u);
  EXPECT_EQ(m.cpu().pc, Chain::RETURN);
}

TEST(PlayerBodies, TheChainLoadsPlayerOneThenPlayerTwoAndGivesTheGameItsPack) {
  CoopMachine m;
  coop_state.mod_coop = 1;
  coop_state.chapter_character = 0;
  // A filled slot, so that the test can see it given up once a pack is about to be read over its
  // memory.
  coop_state.move_set_slots[0] = {70, 5, 0x81800400, 0x81800800, 70};
  ScopedChoices choices(5, 0, 2, 0);  // player 1 on model 18, player 2 asks model 70
  Chain chain(m);
  StderrCapture err;
  // The first continuation only sets up the load: the path in r3, the loader in pc, and the same
  // continuation in lr so that the chain regains control when the loader is done.
  EXPECT_EQ(hle_coop_continuation(m.get(), 0x7FFF0050), CoopContinuation::consumed);
  EXPECT_EQ(m.cpu().pc, GUEST_PACK_LOADER);
  EXPECT_EQ(m.cpu().lr, 0x7FFF0050u);
  EXPECT_EQ(m.cpu().gpr[3], PACK_PATH_SCRATCH);
  EXPECT_EQ(chain.path(), "/levels/level05/U_Level05.bin");
  EXPECT_EQ(coop_state.move_set_slots[0].character, -1);  // the pack is read over the slots

  chain.loaded(18, 0x300);
  EXPECT_EQ(hle_coop_continuation(m.get(), 0x7FFF0050), CoopContinuation::consumed);
  // 0x2FF is the last of the 0x300 bytes, so the body was copied to its end. It has to leave the
  // load area because the next pack is read to the same address.
  EXPECT_EQ(m.memory().get8(BODY_AREA_P1 + 0x2FF), 18);
  // The new entry is written in the level's own form, as an offset from its table: entry 18 is at
  // 8 + 144 = 152.
  EXPECT_EQ(m.memory().get32(Chain::LEVEL_TABLE + 8 + 8 * 18), BODY_AREA_P1 - Chain::LEVEL_TABLE);
  EXPECT_EQ(m.cpu().pc, GUEST_PACK_LOADER);
  EXPECT_EQ(chain.path(), "/levels/level02/U_Level02.bin");

  chain.loaded(70, 0x200);
  EXPECT_EQ(hle_coop_continuation(m.get(), 0x7FFF0050), CoopContinuation::consumed);
  EXPECT_EQ(m.memory().get8(BODY_AREA_P2), 70);
  EXPECT_EQ(m.memory().get32(Chain::LEVEL_TABLE + 12 + 8 * 70), 0x200u);
  EXPECT_EQ(body_load_chain.state, 0u);
  EXPECT_EQ(m.cpu().pc, Chain::RETURN);
  // r3 holds the level's pack again, not the last body pack, so the game goes on as if only its
  // own load had taken place.
  EXPECT_EQ(m.cpu().gpr[3], Chain::LEVEL);
  const std::string log = err.take();
  EXPECT_NE(log.find("[player] loading /levels/level05/U_Level05.bin for 18's body\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[player] loading /levels/level02/U_Level02.bin for 70's body\n"), std::string::npos);
  // The loads wrote nothing into the caller's frame above r1.
  for (uint32_t i = 0; i < 1024; i += 4) ASSERT_EQ(m.memory().get32(Chain::STACK + i), 0xC0DE0000 | i) << i;
}

TEST(PlayerBodies, APackTooLargeForItsRoomIsSkippedWithALine) {
  CoopMachine m;
  coop_state.chapter_character = 0;
  // One file is a single byte over the limit and the other exactly at it, 4194305 and 4194304
  // bytes.
  ScopedDisc disc({{"levels/level05/U_Level05.bin", std::vector<uint8_t>(PACK_LOAD_LIMIT + 1, 0)},
                   {"levels/level02/U_Level02.bin", std::vector<uint8_t>(PACK_LOAD_LIMIT, 0)}});
  ScopedChoices choices(5, 0, 0, 0);
  StderrCapture err;
  EXPECT_FALSE(coop_load_model_body(m.get(), 18, BODY_AREA_P1));
  EXPECT_EQ(
      err.take(),
      "[player] /levels/level05/U_Level05.bin is 4194305 bytes, more than the 4194304 a body pack may have: "
      "18's body not loaded\n");
  // A refused load must leave the chain idle, or a later continuation would wait for a pack that
  // never comes.
  EXPECT_EQ(body_load_chain.state, 0u);
  EXPECT_TRUE(coop_load_model_body(m.get(), 70, BODY_AREA_P2));  // exactly the room
  EXPECT_EQ(body_load_chain.state, 2u);
}

// A form body with one weapon piece of four points (one polygon joins
// them) and an own body holding `kept` of those points.
struct WeaponBodies {
  static constexpr uint32_t B = 0x80540000;
  static constexpr uint32_t O = 0x80550000;
  WeaponBodies(test_support::GuestMemoryBuilder& g, uint32_t kept) {
    // Offsets from the body: sets +0x100, ranges +0x200, points +0x300,
    // polygons +0x400, indices +0x500, elements +0x600.
    g.u32(B + 40, 0x100).u32(B + 48, 0x200).u32(B + 76, 0x206);
    // A point is three halfwords, 6 bytes. The word at 80 says where the points start and the one
    // at 52 where they end, so 0x300 to 0x318 makes four.
    g.u32(B + 80, 0x300).u32(B + 52, 0x300 + 6 * 4);
    g.u32(B + 64, 0x400).u32(B + 68, 0x500).u32(B + 176, 0x600);
    g.u16(B + 0x100 + 0, 1).u16(B + 0x100 + 2, 0).u16(B + 0x100 + 8, 4).u16(B + 0x100 + 10, 0);
    g.u16(B + 0x200, 0).u16(B + 0x202, 4).u16(B + 0x204, 0);  // one range: the set's 4 points, group 0
    for (uint32_t p = 0; p < 4; ++p) {
      for (uint32_t c = 0; c < 3; ++c)
        g.u16(B + 0x300 + 6 * p + 2 * c, static_cast<uint16_t>(10 * p + c + 1));
      g.u16(B + 0x500 + 4 * p, static_cast<uint16_t>(p));
      // The elements hold byte offsets into the points, not indices: point 3 is stored as 18.
      g.u16(B + 0x600 + 2 * p, static_cast<uint16_t>(6 * p));
    }
    g.u8(B + 0x400 + 1, 4).u16(B + 0x400 + 2, 0);
    // The own body has the first `kept` points at the same coordinates; the piece is judged by how
    // many of its points are found there.
    g.u32(O + 80, 0x300).u32(O + 52, 0x300 + 6 * kept);
    for (uint32_t p = 0; p < kept; ++p)
      for (uint32_t c = 0; c < 3; ++c)
        g.u16(O + 0x300 + 6 * p + 2 * c, static_cast<uint16_t>(10 * p + c + 1));
  }
};

TEST(PlayerBodies, AWeaponPieceMostlyMissingFromTheOwnBodyIsFoldedAway) {
  // Of four points, keeping 2 leaves half missing and keeping 1 leaves three missing; only more
  // than half folds the piece.
  for (uint32_t kept : {2u, 1u}) {
    SCOPED_TRACE(kept);
    CoopMachine m;
    WeaponBodies bodies(m.memory(), kept);
    // A copy, because the weapon set is changed for this test and the table of forms is shared.
    CharacterForm form = character_forms()[1];
    form.weapon_set = 0;
    StderrCapture err;
    coop_other_body_weapon(m.get(), form, WeaponBodies::B, WeaponBodies::O);
    const uint16_t last_x = m.memory().get16(WeaponBodies::B + 0x300 + 18);
    if (kept == 2) {  // exactly half missing: left as it is
      EXPECT_EQ(last_x, 31);
      EXPECT_EQ(err.take(), "");
    } else {
      // With all four points in one place the polygon has no area, so nothing of it is seen while
      // the counts and indices stay valid.
      EXPECT_EQ(last_x, 1);  // every point on the first
      EXPECT_EQ(err.take(), "[player] form 2-1's other body: 4 points of a weapon left out, in 1 pieces\n");
    }
  }
}

TEST(PlayerBodies, PuttingPlayerTwoAsideMovesThemOnceForEachChange) {
  frame_test::FrameWorld w;
  frame_test::place_answer[0] = 120.0f;
  {
    StderrCapture err;
    coop_p2_put_aside(w.get(), frame_test::P1, true);
    // The place beside player 1 is at 120, and being put aside adds 50000 to it.
    EXPECT_EQ(w.getf(frame_test::B2), 50120.0f);
    // Asking again changes nothing: the log still holds the one line from the first call.
    coop_p2_put_aside(w.get(), frame_test::P1, true);
    EXPECT_EQ(err.take(), "[coop] player 2 put out of the way (co-op is off)\n");
  }
  StderrCapture err;
  coop_p2_put_aside(w.get(), frame_test::P1, false);
  EXPECT_EQ(w.getf(frame_test::B2), 120.0f);
  EXPECT_EQ(err.take(), "[coop] player 2 back beside player 1\n");
}

TEST(PlayerBodies, PlayerTwoIsMadeBesidePlayerOneAndRegistered) {
  frame_test::FrameWorld w(test_support::COOP_RAM_SOLO, false);
  coop_state.p2_object = 0;
  constexpr uint32_t MADE = 0x80700400;
  // The descriptor is built on the guest's stack, so r1 must point at usable memory with room
  // below it.
  w.m.cpu().gpr[1] = 0x80F00000;
  w.make.set_result(MADE);
  RoutineDouble a(w.get(), 0x801F64C8), b(w.get(), 0x801F5D18), c(w.get(), 0x801DCB58);
  w.m.env().set("KV_COOP_P2_KIND", "85");
  {
    StderrCapture err;
    coop_make_p2(w.get(), frame_test::P1);
    EXPECT_EQ(coop_state.p2_object, MADE);
    ASSERT_EQ(w.descriptor_init.calls().size(), 1u);
    const uint32_t d = w.descriptor_init.calls()[0].r[0];
    // The descriptor lies 512 bytes under the stack pointer, at 0x80EFFE00, and r1 itself is not
    // where the game's frame gets overwritten.
    EXPECT_EQ(d, 0x80F00000u - 512);
    ASSERT_EQ(w.make.calls().size(), 1u);
    EXPECT_EQ(w.memory().get32(d + 20), 85u);
    EXPECT_EQ(w.memory().get32(d + 16), 0xABu);
    ASSERT_EQ(c.calls().size(), 1u);
    // The registering routine takes the player's index first, 1 for player 2, and then the object
    // that was made.
    EXPECT_EQ(c.calls()[0].r[0], 1u);
    EXPECT_EQ(c.calls()[0].r[1], MADE);
    EXPECT_NE(err.take().find("[coop] player 2 (not in the list) 0x80700400"), std::string::npos);
  }
  StderrCapture err;
  // Nobody made: one line, no player 2.
  coop_state.p2_object = 0;
  w.make.set_result(0);
  coop_make_p2(w.get(), frame_test::P1);
  EXPECT_EQ(coop_state.p2_object, 0u);
  EXPECT_EQ(err.take(), "[coop] the game made no player 2\n");
}

TEST(CharacterHooks, TheChaptersCharacterIsPlayerOnesChoiceLoggedOncePerChapter) {
  CoopMachine m;
  ScopedChoices choices(2, 0, 0, 0);  // model 70
  StderrCapture err;
  // Chapter 1 comes twice but is logged once; the replaced model is answered each time all the
  // same.
  for (uint32_t chapter : {1u, 1u, 17u}) {
    m.cpu().gpr[3] = chapter;
    chapter_character_hook(m.get());
    EXPECT_EQ(m.cpu().gpr[3], 70u);
    EXPECT_EQ(hook_flags.run_guest, 0);
  }
  EXPECT_EQ(coop_state.chapter_character, 9);  // chapter 17 and above give 9
  EXPECT_EQ(
      err.take(),
      "[player] chapter 1's character 0 played as 70\n[player] chapter 17's character 9 played as 70\n");
  // With no choice made the chapter's own character is answered, model 85 for chapter 3.
  choices.set(0, 0, 0, 0);
  m.cpu().gpr[3] = 3;
  chapter_character_hook(m.get());
  EXPECT_EQ(m.cpu().gpr[3], 85u);
}

TEST(CharacterHooks, TheSecondPlayerObjectMadeAfterALevelLoadIsPlayerTwo) {
  for (bool save_off : {false, true}) {
    SCOPED_TRACE(save_off);
    CoopMachine m;
    if (save_off) m.env().set("KV_COOP_SAVE_P2_OFF", "1");
    coop_state.mod_coop = 1;
    coop_state.chapter_character = 70;
    ScopedChoices choices(0, 0, 3, 0);  // player 2 asks model 85
    constexpr uint32_t D = 0x80500000;
    StderrCapture err;
    // The first object with the chapter's type and model is player 1 and stays as it is; the
    // second one is player 2 and gets the chosen model. The descriptor is filled again on each
    // pass because the hook may rewrite it.
    for (int i = 0; i < 2; ++i) {
      m.memory().u32(D + 16, 49).u32(D + 20, 70);  // the chapter's type and model
      m.cpu().gpr[3] = D;
      player_make_hook(m.get());
      EXPECT_EQ(hook_flags.run_guest, 1);
    }
    // With the switch set the second object keeps the saved model 70, and no line is logged.
    EXPECT_EQ(m.memory().get32(D + 20), save_off ? 70u : 85u);
    EXPECT_EQ(err.take(), save_off ? "" : "[player] player 2 from the save (saved as 70) made as 85\n");
  }
}

TEST(CharacterHooks, TheKeepSwitchArmsTheTestActorsReturn) {
  CoopMachine m;
  m.env().set("KV_PLAYER_KEEP", "3");
  coop_state.chapter_character = 70;
  constexpr uint32_t D = 0x80500000;
  m.memory().u32(D + 16, 49).u32(D + 20, 70);
  m.cpu().gpr[3] = D;
  m.cpu().lr = 0x80012340;
  player_make_hook(m.get());
  // The game's return address is swapped for one that leads back to the host once the object is
  // made; the real one is kept in actor_test to return to afterwards.
  EXPECT_EQ(m.cpu().lr, 0x7FFF0060u);
  EXPECT_EQ(actor_test.return_address, 0x80012340u);
  EXPECT_EQ(actor_test.keep_bits, 3u);
  EXPECT_EQ(actor_test.kind_to_keep, 49);
  m.cpu().lr = 0x80012350;
  // A second call while the first is pending must leave lr alone, since there is room for one
  // return address and the first would be lost.
  player_make_hook(m.get());  // one request at a time
  EXPECT_EQ(m.cpu().lr, 0x80012350u);
  // actor_test is global, and a request left pending would reach into the tests that follow.
  actor_test = {};
}

TEST(CharacterHooks, TheModelGetterAnswersTheChaptersModelInPlayerTwosTurn) {
  frame_test::FrameWorld w;
  coop_state.chapter_character = 0;
  w.memory().u32(frame_test::B1 + 0x244, 70);
  w.memory().u32(CoopMachine::sdata(-26524), frame_test::B2);  // player 2's character is current
  w.m.cpu().gpr[3] = frame_test::B2;
  // 0x244 is 580, the same model word the other objects here use.
  w.memory().u32(frame_test::B2 + 0x244, 70);
  // The answer depends on who asks: this return address gets the chapter's model 0 although the
  // object is model 70, while the one four bytes on gets the object's own.
  w.m.cpu().lr = 0x8000C7AC;
  player_model_getter_hook(w.get());
  EXPECT_EQ(w.m.cpu().gpr[3], 0u);
  w.m.cpu().lr = 0x8000C7B0;  // another caller
  // Loaded again because the first answer was written over the object's address in r3.
  w.m.cpu().gpr[3] = frame_test::B2;
  player_model_getter_hook(w.get());
  EXPECT_EQ(w.m.cpu().gpr[3], 70u);
}

}  // namespace
