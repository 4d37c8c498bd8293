// A fight on the co-op fixture with two room slots: two players and an
// enemy in the character list, the current-player words naming player 1,
// the slots holding rooms A and B with their jobs marked, and hooks placed
// with doubles of the game's routines behind them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/hooks.h"
#include "tests/support/coop_fixture.h"

namespace fight_test {

using test_support::CoopMachine;
using test_support::DoublePlace;
using test_support::RoutineDouble;

constexpr uint32_t HEAD = 0x80700000;
constexpr uint32_t P1 = 0x80700100;
constexpr uint32_t P2 = 0x80700200;
constexpr uint32_t ENEMY = 0x80700300;
constexpr uint32_t P1_CONTROL = 0x80710000;
constexpr uint32_t P2_CONTROL = 0x80720000;
constexpr uint32_t ENEMY_CONTROL = 0x80730000;
constexpr uint32_t P1_ID = 0x11;
constexpr uint32_t P2_ID = 0x22;
constexpr uint32_t ENEMY_ID = 0x33;
constexpr int16_t LIST_OFFSET = -30000;
constexpr int32_t ROOM_A = 3;
constexpr int32_t ROOM_B = 4;
constexpr uint32_t AREAS[2] = {0x81000000, 0x83000000};
constexpr uint32_t HIT_RECORD = 0x80740000;
constexpr uint32_t CHAIN = 0x80750000;  // a finisher's chain: +140 of the first, +28 of the second

inline uint32_t sdata(int32_t offset) { return CoopMachine::sdata(offset); }

struct FightWorld {
  CoopMachine m{test_support::COOP_RAM_SLOTS};

  explicit FightWorld(bool stay = false) {
    if (stay) m.env().set("KV_COOP_STAY", "1").set("KV_ROOM_SLOTS", "2");
    CoopState& s = coop_state;
    s.installed = 1;
    s.mod_coop = 1;
    s.character_list_offset = LIST_OFFSET;
    s.player_object_offset = -26524;
    s.p2_object = P2;
    s.p2_record_valid = 1;
    s.room_slot_rooms[0] = ROOM_A;
    s.room_slot_rooms[1] = ROOM_B;
    auto& g = m.memory();
    g.u32(sdata(LIST_OFFSET), HEAD).u32(HEAD + 4, P1);
    m.character(P1, P1_ID, P1_CONTROL, ROOM_A, P2);
    m.character(P2, P2_ID, P2_CONTROL, ROOM_A, ENEMY);
    m.character(ENEMY, ENEMY_ID, ENEMY_CONTROL, ROOM_A, 0);
    current(P1);
    g.u32(sdata(SDATA_ROOM_IN_PLAY), ROOM_A);
    for (int slot = 0; slot < 2; ++slot) {
      g.u32(ROOM_SLOT_AREAS + 4 * slot, AREAS[slot]);
      mark(slot, 1);
    }
    m.set_frame(1000);
  }
  Machine* get() { return m.get(); }
  test_support::GuestMemoryBuilder& memory() { return m.memory(); }
  uint32_t word(uint32_t address) { return m.memory().get32(address); }

  void current(uint32_t object) {
    const uint32_t control = word(object + 52);
    const uint32_t id = word(object + 16);
    m.memory()
        .u32(sdata(SDATA_CONTROL), control)
        .u32(sdata(SDATA_PLAYER_OBJECT), object)
        .u32(sdata(SDATA_PLAYER_ID), id);
  }
  void room(uint32_t object, int32_t room) {
    m.memory().u32(word(object + 52) + 592, static_cast<uint32_t>(room));
  }
  // A slot's header: its room, with both flag bytes set or neither.
  void mark(int slot, bool flags) {
    const uint32_t room = static_cast<uint32_t>(coop_state.room_slot_rooms[slot]) & 0xFFFF;
    m.memory().u32(AREAS[slot] + ROOM_SLOT_HEADER, (room << 16) | (flags ? 0x0101 : 0));
  }
  // The character finishes `target` (state 30 with the target at the end of
  // its chain).
  void finishing(uint32_t object, uint32_t target) {
    const uint32_t chain = CHAIN + (object & 0xF00);
    m.memory()
        .u32(object + 20, 30)
        .u32(object + 40, chain)
        .u32(chain + 140, chain + 0x80)
        .u32(chain + 0x80 + 28, target);
  }
  // Calls `routine` as the game does; true when it came back.
  bool call(uint32_t routine, std::initializer_list<uint32_t> args, uint32_t* result = nullptr) {
    uint32_t words[8] = {};
    int n = 0;
    for (uint32_t a : args) words[n++] = a;
    return guest_call_limited(m.get(), routine, words, n, 0.0, result, 1000000);
  }
};

struct Placed {
  uint32_t address;
  std::unique_ptr<RoutineDouble> game;
  Placed(FightWorld& w, uint32_t at, HookFn fn) : address(at) {
    hook_slot_of(at)->replace = fn;
    game = std::make_unique<RoutineDouble>(w.get(), at, 7, DoublePlace::behind);
  }
  ~Placed() {
    game.reset();
    hook_slot_of(address)->replace = nullptr;
  }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;
};

}  // namespace fight_test
