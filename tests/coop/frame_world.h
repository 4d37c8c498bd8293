// A game-shaped world for the per-frame update's, the routing's, the
// placement's and the sound's tests on the co-op fixture: both players in
// the game's character list with their position blocks and actor records,
// the small-data words the update reads, the calls of co-op code not built
// yet as recording doubles (one ordered record of lines), and PADRead with
// its view filled from the co-op state and the update and routing in its
// slots.
#pragma once

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "coop/coop_accessors.h"
#include "coop/coop_state.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/frame/frame_trace.h"
#include "coop/frame/frame_update.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/turn_state.h"
#include "machine/hle/hooks.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"
#include "tests/support/coop_fixture.h"

namespace frame_test {

using test_support::CoopMachine;
using test_support::RoutineDouble;

inline constexpr uint32_t HEAD = 0x80700000;
inline constexpr uint32_t P1 = 0x80700100;
inline constexpr uint32_t P2 = 0x80700200;
inline constexpr uint32_t OTHER = 0x80700300;  // a third character
inline constexpr uint32_t B1 = 0x80710000;     // position blocks
inline constexpr uint32_t B2 = 0x80712000;
inline constexpr uint32_t B3 = 0x80714000;
inline constexpr uint32_t ACTOR1 = 0x80720000;  // actor records
inline constexpr uint32_t ACTOR2 = 0x80720400;
inline constexpr uint32_t ACTOR3 = 0x80720800;
inline constexpr int16_t ACTOR_OFFSET = 200;
inline constexpr int16_t LIST_OFFSET = -30000;
inline constexpr uint32_t PAD_ARRAY = 0x80740000;

inline uint32_t sdata(int32_t offset) { return CoopMachine::sdata(offset); }

// The record of the doubles' calls, one line a call ("make_p2", ...).
inline std::vector<std::string> calls;
// What the doubles answer.
inline float place_answer[3] = {};
inline bool place_found = true;
inline bool swap_answer = true;

inline size_t count_of(const std::string& line) {
  size_t n = 0;
  for (const std::string& c : calls) n += c == line ? 1 : 0;
  return n;
}

inline FrameStandIns recording_stand_ins() {
  FrameStandIns t = frame_least_stand_ins();
  t.place_beside = [](Machine*, uint32_t, uint32_t, const float*, float out[3]) {
    calls.emplace_back("place_beside");
    for (int i = 0; i < 3; ++i) out[i] = place_answer[i];
    return place_found;
  };
  t.swap_positions = [](Machine*) {
    calls.emplace_back("swap_positions");
    return swap_answer;
  };
  return t;
}

// The pad read's slots as start-up fills them for the co-op mode.
struct PadReadScope {
  PadReadScope() {
    SdkUpperHooks pad{};
    pad.pad_coop_get = pad_coop_view_from_state;
    pad.pad_coop_put = pad_coop_view_to_state;
    pad.coop_player_list_node = coop_player_list_node;
    pad.coop_frame_update = coop_frame_update;
    pad.coop_frame_trace = coop_frame_trace;
    sdk_upper_hooks_add(&pad);
    pad_read_road_reset();
  }
  ~PadReadScope() {
    const SdkUpperHooks none{};
    sdk_upper_hooks_install(&none);
    pad_read_road_reset();
  }
  PadReadScope(const PadReadScope&) = delete;
  PadReadScope& operator=(const PadReadScope&) = delete;
};

// The game's descriptor initialiser and make routine: each making of
// player 2 is a "make_p2" line; the game makes nobody.
inline constexpr uint32_t GUEST_DESCRIPTOR_INIT = 0x80040E94;
inline constexpr uint32_t GUEST_MAKE = 0x8003121C;

struct FrameWorld {
  CoopMachine m;
  RoutineDouble descriptor_init{m.get(), GUEST_DESCRIPTOR_INIT};
  RoutineDouble make{m.get(), GUEST_MAKE};

  explicit FrameWorld(uint32_t ram = test_support::COOP_RAM_SOLO, bool with_p2 = true) : m(ram) {
    calls.clear();
    place_found = true;
    swap_answer = true;
    frame_stand_ins = recording_stand_ins();
    descriptor_init.set_check([](Machine*) {
      calls.emplace_back("make_p2");
      return std::vector<uint32_t>{};
    });
    CoopState& s = coop_state;
    s.installed = 1;
    s.mod_coop = 1;
    s.character_list_offset = LIST_OFFSET;
    s.player_object_offset = SDATA_CONTROL;
    s.actor_pointer_offset = ACTOR_OFFSET;
    s.chapter_character = 0;
    s.own_use = 1;
    auto& g = m.memory();
    g.u32(sdata(LIST_OFFSET), HEAD).u32(HEAD + 4, P1);
    m.character(P1, 0x11, B1, 3, with_p2 ? P2 : 0);
    m.character(P2, 0x22, B2, 3, 0);
    g.u32(P1 + ACTOR_OFFSET, ACTOR1).u32(P2 + ACTOR_OFFSET, ACTOR2).u32(OTHER + ACTOR_OFFSET, ACTOR3);
    wear(ACTOR1, 0);
    wear(ACTOR2, 70);
    g.u32(sdata(SDATA_CONTROL), B1).u32(sdata(SDATA_PLAYER_OBJECT), P1);
    g.u32(sdata(SDATA_GAME_MODE_B), 2).u32(sdata(SDATA_BUSY), 0);
    m.position(B1, 100, 100, 0);
    m.position(B2, 300, 100, 0);
    if (with_p2) s.p2_object = P2;
    m.set_frame(1000);
  }
  ~FrameWorld() { frame_stand_ins = frame_least_stand_ins(); }
  FrameWorld(const FrameWorld&) = delete;
  FrameWorld& operator=(const FrameWorld&) = delete;

  Machine* get() { return m.get(); }
  test_support::GuestMemoryBuilder& memory() { return m.memory(); }

  // An actor record wearing `model` (word +152 with the model in its low
  // half, the halfword +154 the model).
  void wear(uint32_t actor, int32_t model) {
    m.memory().u32(actor + 152, 0x00AB0000u | (static_cast<uint32_t>(model) & 0xFFFF));
  }

  float getf(uint32_t address) { return std::bit_cast<float>(m.memory().get32(address)); }

  // One update in play in frame `frame`.
  void update(uint64_t frame, bool in_play = true) {
    m.set_frame(frame);
    coop_frame_update(get(), in_play);
  }

  // One PADRead of the game's in frame `frame`: the pad the game got.
  PadState pad_read(uint64_t frame) {
    m.set_frame(frame);
    m.cpu().gpr[1] = 0x80F00000;
    m.cpu().gpr[3] = PAD_ARRAY;
    hle_pad_read(get());
    PadState p{};
    p.buttons = m.memory().get16(PAD_ARRAY);
    p.analog_b = m.memory().get8(PAD_ARRAY + 9);
    return p;
  }
};

}  // namespace frame_test
