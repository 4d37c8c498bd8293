// Sound and music for two players on the guest-memory fixture of the stay
// mode (two slot rooms): the hooks called as the game's routines would be,
// with doubles at the sound and music routines recording their calls in
// order.
#include "coop/frame/sound_routing.h"

#include <gtest/gtest.h>

#include <string>

#include "coop/coop_accessors.h"
#include "coop/coop_stay.h"
#include "tests/coop/frame_world.h"

namespace {

using namespace frame_test;
using test_support::routine_call_record;
using test_support::routine_call_record_clear;

constexpr uint32_t SCRIPT_SITE = 0x8016A348;
constexpr uint32_t ARRIVAL = 0x8015206C;
constexpr uint32_t THE_CHANGE = 0x80152354;
constexpr uint32_t MUSIC_STOP = 0x801A172C;
constexpr uint32_t MUSIC_STREAM = 0x801A1750;
constexpr uint32_t TRACK_FADE = 0x8019F360;
constexpr uint32_t TRACKS = 0x805D80C0;

// Player 1 in room 3, player 2 in room 7, the two slot rooms; player 2's
// script runs (its owner word names them).
struct StayWorld : FrameWorld {
  explicit StayWorld(bool stay = true) : FrameWorld(test_support::COOP_RAM_SLOTS) {
    if (stay) {
      m.env().set("KV_COOP_STAY", "1");
      m.env().set("KV_ROOM_SLOTS", "2");
    }
    CoopState& s = coop_state;
    s.room_slot_rooms[0] = 3;
    s.room_slot_rooms[1] = 7;
    s.p1_object_noted = P1;
    memory().u32(B2 + 592, 7).u32(sdata(SDATA_ROOM_IN_PLAY), 3).u32(sdata(-21496), 0x22);
  }
  // Calls a hook as the game's call from `lr` would: true when it let the
  // game's routine run.
  bool call(void (*hook)(Machine*), uint32_t lr, uint32_t r3 = 0, uint32_t r4 = 0) {
    m.cpu().lr = lr;
    m.cpu().gpr[3] = r3;
    m.cpu().gpr[4] = r4;
    hook_run_guest_after = 0;
    hook(get());
    return hook_run_guest_after != 0;
  }
  void p2_room(int32_t room) { memory().u32(B2 + 592, static_cast<uint32_t>(room)); }
};

TEST(CoopSoundRouting, PlayerTwosStopThenStreamApartAreReplayedInOrderAsPlayerOneArrives) {
  StayWorld w;
  RoutineDouble stop(w.get(), MUSIC_STOP);
  RoutineDouble stream(w.get(), MUSIC_STREAM);
  EXPECT_FALSE(w.call(coop_music_fn56, SCRIPT_SITE));
  EXPECT_FALSE(w.call(coop_music_fn54, SCRIPT_SITE, 0x1234));
  EXPECT_EQ(w.get()->cpu.gpr[3], 0u);
  EXPECT_TRUE(stop.calls().empty());
  // Player 1 arrives in room 7: the arrival's group reset replays them.
  routine_call_record_clear();
  w.memory().u32(sdata(SDATA_ROOM_IN_PLAY), 7);
  EXPECT_TRUE(w.call(coop_sound_fade, ARRIVAL));
  const auto& record = routine_call_record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].address, MUSIC_STOP);
  EXPECT_EQ(record[1].address, MUSIC_STREAM);
  EXPECT_EQ(record[1].call.r[0], 0x1234u);
  EXPECT_EQ(coop_state.deferred_music.room, -1);
  // Replayed once only.
  EXPECT_TRUE(w.call(coop_sound_fade, ARRIVAL));
  EXPECT_EQ(routine_call_record().size(), 2u);
}

TEST(CoopSoundRouting, DeferredStreamsForRoomAThenRoomBKeepOnlyBs) {
  StayWorld w;
  RoutineDouble stream(w.get(), MUSIC_STREAM);
  w.call(coop_music_fn54, SCRIPT_SITE, 0xAAAA);
  w.p2_room(9);
  w.call(coop_music_fn54, SCRIPT_SITE, 0xBBBB);
  w.memory().u32(sdata(SDATA_ROOM_IN_PLAY), 7);
  w.call(coop_sound_fade, ARRIVAL);
  EXPECT_TRUE(stream.calls().empty());
  w.memory().u32(sdata(SDATA_ROOM_IN_PLAY), 9);
  w.call(coop_sound_fade, ARRIVAL);
  ASSERT_EQ(stream.calls().size(), 1u);
  EXPECT_EQ(stream.calls()[0].r[0], 0xBBBBu);
}

TEST(CoopSoundRouting, PlayerTwosBracketedChangeFadesAllButPlayerOnesRoom) {
  StayWorld w;
  RoutineDouble fade(w.get(), TRACK_FADE);
  auto track = [&](uint32_t i, int32_t room, bool streamed, uint32_t own_volume) {
    const uint32_t t = TRACKS + i * 152;
    w.memory()
        .u32(t + 140, 1)
        .u32(t + 132, static_cast<uint32_t>(room) << 16)
        .u32(t + 144, streamed ? 0x100 : 0)
        .u32(t + 116, own_volume);
  };
  track(0, 3, false, 0);
  track(1, 7, false, 0);
  track(2, 9, true, 0xFFFFFFFF);
  track(3, 3, true, 5);
  track(4, 7, true, 5);
  coop_state.change_hold_ticket = 2;  // player 2's change
  coop_state.p2_change_bracket = 1;
  EXPECT_FALSE(w.call(coop_sound_fade, THE_CHANGE, 10));
  ASSERT_EQ(fade.calls().size(), 3u);
  struct Fade {
    uint32_t track, time, kind;
  };
  const Fade expected[] = {{1, 10, 4}, {2, 0, 4}, {4, 20, 6}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fade.calls()[i].r[0], expected[i].track) << i;
    EXPECT_EQ(fade.calls()[i].r[1], expected[i].time) << i;
    EXPECT_EQ(fade.calls()[i].r[2], expected[i].kind) << i;
  }
  // Without the bracket player 2's change is the game's own fade.
  coop_state.p2_change_bracket = 0;
  EXPECT_TRUE(w.call(coop_sound_fade, THE_CHANGE, 10));
  EXPECT_EQ(fade.calls().size(), 3u);
}

TEST(CoopSoundRouting, InSoloOrWithoutStayModeEveryHookLetsTheGameRun) {
  struct Hook {
    const char* name;
    void (*hook)(Machine*);
    uint32_t lr;
  };
  const Hook hooks[] = {
      {"move sound", coop_move_sound, 0x80200000},
      {"fade at the change", coop_sound_fade, THE_CHANGE},
      {"fade at the arrival", coop_sound_fade, ARRIVAL},
      {"music fn168", coop_music_fn168, SCRIPT_SITE},
      {"music fn56", coop_music_fn56, SCRIPT_SITE},
      {"stream drop", coop_stream_drop, 0x80200000},
      {"gain", coop_track_gain, 0x801A0310},
  };
  for (const bool solo : {true, false}) {
    StayWorld w(false);
    RoutineDouble stop(w.get(), MUSIC_STOP);
    if (solo) {
      coop_state.mod_coop = 0;
      coop_state.p2_object = 0;
    }
    coop_state.p2_change_bracket = 1;
    for (const Hook& h : hooks) {
      EXPECT_TRUE(w.call(h.hook, h.lr, B1)) << h.name << (solo ? " solo" : " no stay");
    }
    // The Tome code's fades are passed over with player 2 there only.
    EXPECT_EQ(w.call(coop_sound_fade, 0x80110E58), solo) << solo;
  }
}

}  // namespace
