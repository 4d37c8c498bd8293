// Weapon moves on the co-op fixture: the home character's part for a weapon
// the holder's pack lacks, the holder's bones matched to the home's names
// (synthetic name and rest tables, as the game's are its models' data), a
// bone turned past 45 degrees held, and a skeleton too large refused.
#include "coop/character/weapon_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "coop/character/body_fit.h"
#include "coop/character/move_sets.h"
#include "coop/coop_state.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "tests/coop/character_world.h"
#include "tests/support/coop_fixture.h"

namespace {

using namespace character_test;
using test_support::CoopMachine;
using test_support::RoutineDouble;
using test_support::StderrCapture;

constexpr uint32_t BONES = 0x80580100;

// A bone with the rotation of `degrees` about z, no parent.
void turned_bone(test_support::GuestMemoryBuilder& g, uint32_t bone, float degrees) {
  const float a = degrees * 3.14159265f / 180.0f;
  g.floats(bone + 12, {std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0});
  g.u16(bone + 76, 0xFFFF);
}

TEST(WeaponMoves, ABoneTurnedPastFortyFiveDegreesFromTheRestIsHeld) {
  CoopMachine m;
  const int16_t rest[4] = {0, 0, 0, 16384};
  struct Case {
    float degrees;
    bool turned;
  };
  for (const Case& c : {Case{0.0f, false}, Case{45.0f, false}, Case{45.5f, true}, Case{-46.0f, true}}) {
    turned_bone(m.memory(), BONES, c.degrees);
    const Quaternion q = coop_bone_pose(m.get(), BONES, 1, 0);
    EXPECT_EQ(coop_bone_turned(rest, q.x, q.y, q.z, q.w), c.turned) << c.degrees;
  }
}

// Player 2 on model 70 holding item 59 (model 75's weapon), asking part 10,
// which only 75's pack has.
struct WeaponWorld {
  static constexpr uint32_t OBJECT = 0x80560000;
  static constexpr uint32_t P2_NODE = 0x80561000;
  static constexpr uint32_t HEADER = 0x80562000;
  static constexpr uint32_t RECORD = 0x80563000;
  static constexpr uint32_t INVENTORY = 0x80563100;
  static constexpr uint32_t BODY = 0x80580000;
  CoopMachine m;
  ScopedDisc disc;
  RoutineDouble parser, builder, holder, in_hand, item;
  std::vector<uint32_t> names;
  WeaponWorld(uint32_t bones)
      : disc({{pack_path(70), char_pack({{5, {1}}})}, {pack_path(75), char_pack({{10, {1, 2}}})}}),
        parser(m.get(), 0x8011E89C, HEADER),
        builder(m.get(), 0x8012484C),
        holder(m.get(), 0x80046170, 0x80564000),
        in_hand(m.get(), 0x80046254, 0x80565000),
        item(m.get(), 0x801F6398, RECORD) {
    auto& g = m.memory();
    g.u32(OBJECT + 580, 70).u32(OBJECT + 60, BODY).u32(P2_NODE + 52, OBJECT);
    g.u16(HEADER + 20, 1).u32(RECORD + 4, INVENTORY).u32(RECORD + 12, 59).u16(INVENTORY + 54, 10);
    coop_state.p2_object = P2_NODE;
    g.u16(BODY + 8, static_cast<uint16_t>(bones)).u32(BODY + 36, 0x100);
    for (uint32_t i = 0; i < 70; ++i) names.push_back(0x5000 + i);
    for (uint32_t k = 0; k < bones; ++k) {
      const uint32_t b = BODY + 0x100 + BONE_RECORD_SIZE * k;
      g.floats(b + 12, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
      g.u32(b + 64, 0x5000 + (k == 1 ? 40 : k)).u16(b + 76, static_cast<uint16_t>(k == 0 ? 0xFFFF : 0));
    }
    character_bone_names_set(75, names, {});
  }
  uint32_t ask(int32_t part) {
    m.cpu().gpr[3] = OBJECT;
    m.cpu().gpr[4] = static_cast<uint32_t>(part);
    hle_moves_want(m.get());
    return m.cpu().gpr[3];
  }
};

TEST(WeaponMoves, TheHomesPartIsPlayedFittedToTheHoldersBones) {
  WeaponWorld w(3);
  int32_t home = -1;
  EXPECT_EQ(coop_weapon_move_part(w.m.get(), WeaponWorld::P2_NODE, 70, 10, &home), 10);
  EXPECT_EQ(home, 75);
  StderrCapture err;
  EXPECT_EQ(w.ask(10), 1u);
  const std::string log = err.take();
  EXPECT_NE(
      log.find("[player] player 2 (the second character) holds the ninth character's weapon: the ninth "
               "character's part 10 in slot 0 (asked 10), 3 of 3 bones by name (0 more turned too far)"),
      std::string::npos)
      << log;
  const FittedPoseCache& c = *fitted_pose_cache(0);
  EXPECT_EQ(c.area, 0x81800000u);
  EXPECT_EQ(c.home_index[1], 40);
  EXPECT_EQ(w.m.memory().get32(WeaponWorld::OBJECT + 648), 0x81800000u);
  // Asked again: served from the slot, nothing read.
  EXPECT_EQ(w.ask(10), 1u);
  EXPECT_EQ(w.parser.calls().size(), 1u);
}

TEST(WeaponMoves, AHolderOfNinetySixBonesIsRefused) {
  WeaponWorld w(96);
  StderrCapture err;
  w.ask(10);
  EXPECT_NE(
      err.take().find("[player] player 2 (the second character) holds the ninth character's weapon: their "
                      "body's bones not found, not played\n"),
      std::string::npos);
  EXPECT_EQ(fitted_pose_cache(0)->area, 0u);
  EXPECT_EQ(hook_flags.run_guest, 1);  // the game's own moves then
}

TEST(WeaponMoves, TheHoldersOwnMovesServeWhenTheWeaponIsTheirs) {
  WeaponWorld w(3);
  w.m.memory().u32(WeaponWorld::RECORD + 12, 91);  // model 70's own weapon
  int32_t home = -1;
  EXPECT_EQ(coop_weapon_move_part(w.m.get(), WeaponWorld::P2_NODE, 70, 10, &home), -1);
  w.m.memory().u16(WeaponWorld::INVENTORY + 54, 11);  // the part is not one of the item's
  EXPECT_EQ(coop_weapon_move_part(w.m.get(), WeaponWorld::P2_NODE, 70, 10, &home), -2);
  w.m.env().set("KV_WEAPON_MOVES", "0");
  weapon_moves_reset();
  EXPECT_EQ(coop_weapon_move_part(w.m.get(), WeaponWorld::P2_NODE, 70, 10, &home), -2);
}

}  // namespace
