// A game-shaped world for the turn's tests on the co-op fixture: two
// players in the game's character list, player 1's slice in guest memory
// (every byte 0xA1) and player 2's in their record (0xB2), the current-player
// words naming player 1, a view, the turn controller placed on the game's
// controller, and doubles of the game's routines the turn calls (the
// controller's double standing behind the hook).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "coop/coop_accessors.h"
#include "coop/coop_continuations.h"
#include "coop/coop_player.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "sdk/upper_hooks.h"
#include "tests/support/coop_fixture.h"

namespace turn_test {

using test_support::CoopMachine;
using test_support::DoublePlace;
using test_support::RoutineDouble;

inline constexpr uint32_t HEAD = 0x80700000;
inline constexpr uint32_t P1 = 0x80700100;
inline constexpr uint32_t P2 = 0x80700200;
inline constexpr uint32_t P1_CONTROL = 0x80710000;
inline constexpr uint32_t P2_CONTROL = 0x80720000;
inline constexpr uint32_t P1_ID = 0x11;
inline constexpr uint32_t P2_ID = 0x22;
inline constexpr uint32_t POINTED = 0x80730000;
inline constexpr int16_t LIST_OFFSET = -30000;
inline constexpr uint32_t SLICE_MAIN_AT = 0x805880A0;
inline constexpr uint32_t CALLER = 0x80200000;  // where the game calls the controller from

inline uint32_t sdata(int32_t offset) { return CoopMachine::sdata(offset); }

// The world of one test.
struct TurnWorld {
  CoopMachine m;
  std::unique_ptr<RoutineDouble> pad_step;
  std::unique_ptr<RoutineDouble> controller;
  std::unique_ptr<RoutineDouble> camera_step;
  std::unique_ptr<RoutineDouble> object_step;
  std::unique_ptr<RoutineDouble> zone_lookup;
  std::unique_ptr<RoutineDouble> script_start;
  std::unique_ptr<RoutineDouble> event_send;

  TurnWorld() {
    CoopState& s = coop_state;
    s.installed = 1;
    s.mod_coop = 1;
    s.p2_counts_as_player = 1;
    s.character_list_offset = LIST_OFFSET;
    s.player_object_offset = -26524;
    s.p2_object = P2;
    auto& g = m.memory();
    g.u32(sdata(LIST_OFFSET), HEAD).u32(HEAD + 4, P1);
    m.character(P1, P1_ID, P1_CONTROL, 3, P2);
    m.character(P2, P2_ID, P2_CONTROL, 3, 0);
    m.player_slice(0xA1, POINTED);
    CoopPlayer& p2 = s.player_records[1];
    std::memset(p2.slice, 0xB2, sizeof p2.slice);
    be_store32(p2.slice + SLICE_POINTER_WORD, POINTED);
    s.p2_record_valid = 1;
    current_words(P1, P1_CONTROL, P1_ID);
    g.floats(VIEW_WORDS, {1, 2, 3, 4, 5, 6});
    m.set_frame(100);
    hook_slot_of(GUEST_CONTROLLER)->replace = hle_coop_controller;
    pad_step = std::make_unique<RoutineDouble>(m.get(), GUEST_PAD_STEP);
    controller = std::make_unique<RoutineDouble>(m.get(), GUEST_CONTROLLER, 0, DoublePlace::behind);
    camera_step = std::make_unique<RoutineDouble>(m.get(), GUEST_CAMERA_STEP);
    object_step = std::make_unique<RoutineDouble>(m.get(), GUEST_OBJECT_STEP);
    zone_lookup = std::make_unique<RoutineDouble>(m.get(), GUEST_ZONE_LOOKUP);
    script_start = std::make_unique<RoutineDouble>(m.get(), GUEST_SCRIPT_START);
    event_send = std::make_unique<RoutineDouble>(m.get(), GUEST_EVENT_SEND);
    // The dispatcher's co-op continuations, with the real swap of the
    // current player at a script's end.
    HleServices services{};
    services.coop_continuation = hle_coop_continuation;
    hle_services_install(&services);
    coop_services.player_globals_swap = coop_player_globals_swap_slot;
  }
  ~TurnWorld() {
    hook_slot_of(GUEST_CONTROLLER)->replace = nullptr;
    hle_services_clear();
  }
  TurnWorld(const TurnWorld&) = delete;
  TurnWorld& operator=(const TurnWorld&) = delete;

  Machine* get() { return m.get(); }
  test_support::GuestMemoryBuilder& memory() { return m.memory(); }

  void current_words(uint32_t object, uint32_t control, uint32_t id) {
    m.memory()
        .u32(sdata(SDATA_CONTROL), control)
        .u32(sdata(SDATA_PLAYER_OBJECT), object)
        .u32(sdata(SDATA_PLAYER_ID), id)
        .u32(sdata(SDATA_PLAYER_ID_B), id)
        .u32(sdata(SDATA_PLAYER_OBJECT_B), object);
  }

  // The game calls its controller for player 1 in frame `frame`; true when
  // the call came back within `limit` blocks.
  bool frame(uint64_t frame, uint32_t limit = 1000000) {
    m.set_frame(frame);
    m.cpu().lr = CALLER;
    const uint32_t args[1] = {P1};
    return guest_call_limited(m.get(), GUEST_CONTROLLER, args, 1, 0.0, nullptr, limit);
  }

  // The controller double's calls for one object.
  size_t controller_calls_for(uint32_t object) const {
    size_t n = 0;
    for (const auto& call : controller->calls()) n += call.r[0] == object ? 1 : 0;
    return n;
  }
};

// What the current-player words hold now.
inline std::vector<uint32_t> current_words_now(Machine* m) {
  return {mem_read32(m, sdata(SDATA_CONTROL)), mem_read32(m, sdata(SDATA_PLAYER_OBJECT)),
          mem_read32(m, sdata(SDATA_PLAYER_ID))};
}

}  // namespace turn_test
