// The per-frame co-op update on the guest-memory fixture: player 2 made,
// found after a load and put aside, the character change's reload through
// the game's save, the model check, player 2's use through player 1 via the
// real PADRead, and the dump triggers' paths and writes.
#include "coop/frame/frame_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "coop/coop_continuations.h"
#include "coop/coop_services.h"
#include "coop/frame/frame_trace.h"
#include "coop/frame/frame_triggers.h"
#include "tests/coop/frame_world.h"

namespace {

using namespace frame_test;
using test_support::StderrCapture;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CoopFrameUpdate, PlayerTwoIsAskedForThreeTimesThenNotUntilTheyHaveBeenAndGone) {
  FrameWorld w(test_support::COOP_RAM_SOLO, false);
  coop_state.p2_object = 0;
  for (uint64_t f = 1000; f < 1100; ++f) w.update(f);
  EXPECT_EQ(count_of("make_p2"), 3u);
  // Player 2 came (the game made them), then left the characters' list.
  coop_state.p2_object = P2;
  w.memory().u32(P1 + 4, P2);
  w.update(1100);
  StderrCapture err;
  w.memory().u32(P1 + 4, 0);
  w.update(1101, false);  // a frame not in play still sees them gone
  EXPECT_NE(err.take().find("[coop] player 2 is gone (an area change?)"), std::string::npos);
  EXPECT_EQ(coop_state.p2_object, 0u);
  for (uint64_t f = 1102; f < 1200; ++f) w.update(f);
  EXPECT_EQ(count_of("make_p2"), 6u);
}

TEST(CoopFrameUpdate, ASoloLoadFindsPlayerTwoByModelAndPutsThemAside) {
  FrameWorld w(test_support::COOP_RAM_SOLO, false);
  CoopState& s = coop_state;
  s.mod_coop = 0;
  s.p2_object = 0;
  // The list holds player 1, another character, then player 2's body: the
  // same word +152 as player 1's.
  w.memory().u32(P1 + 4, OTHER);
  w.m.character(OTHER, 0x33, B3, 3, P2);
  w.wear(ACTOR3, 85);
  w.wear(ACTOR2, 0);
  StderrCapture err;
  w.update(1000);
  EXPECT_EQ(s.p2_object, P2);
  const std::string log = err.take();
  const size_t p1_line = log.find("[coop] player 1 0x80700100: object 0x80710000 type 171 model 0");
  const size_t p2_line =
      log.find("[coop] player 2 (from the save) 0x80700200: object 0x80712000 type 171 model 0");
  const size_t aside = log.find("[coop] player 2 put out of the way (co-op is off)\n");
  EXPECT_NE(p1_line, std::string::npos) << log;
  EXPECT_LT(p1_line, p2_line);
  EXPECT_LT(p2_line, aside);
  EXPECT_EQ(aside + std::strlen("[coop] player 2 put out of the way (co-op is off)\n"), log.size());
  EXPECT_EQ(count_of("make_p2"), 0u);
}

// The save routines' doubles, in the order the reload calls them.
struct SaveRoutines {
  RoutineDouble scratch, size, write, reload;
  explicit SaveRoutines(Machine* m, uint32_t written = 0x2000)
      : scratch(m, 0x801703D8, 0x80500000),
        size(m, 0x80170190, 0x3000),
        write(m, 0x800AE098, written),
        reload(m, 0x80022328) {}
};

TEST(CoopFrameUpdate, TwoChangesWithOneSignatureReloadOnceAfterSixtyStableFrames) {
  FrameWorld w;
  SaveRoutines save(w.get());
  test_support::routine_call_record_clear();
  w.m.env().set("KV_PLAYER_MODEL", "70");  // player 1 chose another character than the one worn
  StderrCapture err;
  for (uint64_t f = 1000; f < 1059; ++f) w.update(f);
  EXPECT_TRUE(save.reload.calls().empty());
  w.update(1059);
  ASSERT_EQ(save.reload.calls().size(), 1u);
  EXPECT_EQ(save.reload.calls()[0].r[0], 2u);
  const auto& record = test_support::routine_call_record();
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0].address, 0x801703D8u);
  EXPECT_EQ(record[1].address, 0x80170190u);
  EXPECT_EQ(record[2].address, 0x800AE098u);
  EXPECT_EQ(record[2].call.r[0], 0x80500000u);
  EXPECT_EQ(record[2].call.r[1], 0x3000u);
  EXPECT_EQ(record[3].address, 0x80022328u);
  // The same change again, after the game's reload kept the old body: no
  // second reload.
  for (uint64_t f = 1060; f < 1300; ++f) w.update(f);
  EXPECT_EQ(save.reload.calls().size(), 1u);
  const std::string log = err.take();
  EXPECT_EQ(occurrences(log,
                        "[player] characters changed (player 1 70, now 0; player 2 -1): reloading where they "
                        "stand\n"),
            1u);
}

TEST(CoopFrameUpdate, AChangeWhileTheTomeIsOpenReloadsOnceItCloses) {
  FrameWorld w;
  SaveRoutines save(w.get());
  w.m.env().set("KV_PLAYER_MODEL", "70");
  coop_state.tome_world_behind = 1;
  for (uint64_t f = 1000; f < 1200; ++f) w.update(f);
  EXPECT_TRUE(save.reload.calls().empty());
  coop_state.tome_world_behind = 0;
  StderrCapture err;
  for (uint64_t f = 1200; f < 1400; ++f) w.update(f);
  EXPECT_EQ(save.reload.calls().size(), 1u);
  EXPECT_EQ(occurrences(err.take(), "reloading where they stand (it waited for the Tome to close)"), 1u);
}

TEST(CoopFrameUpdate, AChangeWhoseSaveIsNotWrittenIsSaidAndNotReloaded) {
  FrameWorld w;
  SaveRoutines save(w.get(), 0x5000);  // past the save's most
  w.m.env().set("KV_PLAYER_MODEL", "70");
  StderrCapture err;
  for (uint64_t f = 1000; f < 1100; ++f) w.update(f);
  EXPECT_TRUE(save.reload.calls().empty());
  EXPECT_EQ(occurrences(err.take(), "the save to reload through was not written (20480)"), 1u);
}

TEST(CoopFrameUpdate, AModelIsLoadedByTheCharacterTableOrTheLoadedWordAndTheFileLineSaysSo) {
  constexpr uint32_t TABLE = 0x80600000;
  struct Case {
    const char* name;
    bool table;
    bool word;
    bool loaded;
  };
  const Case cases[] = {
      {"the character table", true, false, true},
      {"the loaded-character word", false, true, true},
      {"neither", false, false, false},
  };
  for (const Case& c : cases) {
    FrameWorld w;
    auto& g = w.memory();
    g.u32(sdata(-26452), TABLE).u32(TABLE, 200).u32(TABLE + 4, c.table ? 1717 : 1716);
    g.u32(TABLE + 8 + 70 * 8, 0x80610000);
    g.u16(0x80582764, c.word ? 70 : 85);
    EXPECT_EQ(coop_model_loaded(w.get(), 70), c.loaded) << c.name;
    // The character file's continuation asks the same check at start-up's
    // slot.
    coop_services.model_loaded = coop_model_loaded;
    coop_save_cpu(w.get(), char_file_load.saved, 0x80004000);
    char_file_load.pending = 1;
    char_file_load.character = 70;
    StderrCapture err;
    EXPECT_TRUE(char_file_resume(w.get()));
    const std::string log = err.take();
    EXPECT_NE(log.find(c.loaded ? "character file 70 loaded" : "character file 70 did not load"),
              std::string::npos)
        << c.name;
    coop_services = coop_least_services();
  }
}

TEST(CoopFrameUpdate, PlayerTwosUseThroughPlayerOneTradesPlacesAndPadReadPressesB) {
  FrameWorld w;
  test_support::ScopedFakeFront front;
  front->mod_coop = true;
  PadReadScope pad_read;
  RoutineDouble prompt_clear(w.get(), 0x80117360);
  coop_state.own_use = 0;
  // Player 2 presses B in frame 1001 only.
  w.m.env().set("KV_PAD2_SCRIPT", "1001,1002,b");
  std::vector<uint64_t> pressed;
  for (uint64_t f = 1000; f < 1080; ++f) {
    const PadState p = w.pad_read(f);
    if ((p.buttons & 0x0200) != 0) {
      pressed.push_back(f);
      EXPECT_EQ(p.analog_b, 0xFF) << f;
    }
  }
  // The trade in frame 1001, B pressed in the 19th to 24th frames after it
  // (the count reading 19 to 24), the trade back once it passed 59 with
  // player 1 where they stood.
  const std::vector<uint64_t> expected = {1020, 1021, 1022, 1023, 1024, 1025};
  EXPECT_EQ(pressed, expected);
  EXPECT_EQ(count_of("swap_positions"), 2u);
  ASSERT_EQ(prompt_clear.calls().size(), 1u);
  EXPECT_EQ(prompt_clear.calls()[0].r[0], 1u);
  EXPECT_EQ(coop_state.use_counter, 0u);
}

TEST(CoopFrameUpdate, ARejoinNotedByTheLoadPlacesPlayerTwoBesidePlayerOne) {
  FrameWorld w(test_support::COOP_RAM_SLOTS);
  RoutineDouble enter_room(w.get(), 0x801F64C8);
  RoutineDouble room_event(w.get(), 0x801F5620);
  w.m.env().set("KV_COOP_STAY", "1");
  w.m.env().set("KV_ROOM_SLOTS", "2");
  CoopState& s = coop_state;
  s.room_slot_rooms[0] = 3;
  s.room_slot_rooms[1] = 7;
  w.memory().u32(B2 + 592, 7).u32(sdata(SDATA_ROOM_IN_PLAY), 3);
  s.rejoin = {1, 0, 3};
  place_answer[0] = 120;
  place_answer[1] = 110;
  place_answer[2] = 0;
  w.update(1000);
  EXPECT_EQ(count_of("place_beside"), 1u);
  EXPECT_FLOAT_EQ(w.getf(B2), 120.0f);
  EXPECT_FLOAT_EQ(w.getf(B2 + 4), 110.0f);
  ASSERT_EQ(enter_room.calls().size(), 1u);
  EXPECT_EQ(enter_room.calls()[0].r[0], P2);
  EXPECT_EQ(enter_room.calls()[0].r[1], 3u);
  EXPECT_EQ(s.rejoin.pending, 0);
  // Without the rejoin a player 2 in the other slot's room stays there.
  calls.clear();
  w.memory().u32(B2 + 592, 7);
  w.update(1001);
  EXPECT_EQ(count_of("place_beside"), 0u);
}

TEST(CoopFrameUpdate, TheDumpFoldersRefuseAPathPastTheirBufferAndAFailedWrite) {
  FrameWorld w;
  {
    // A folder past the path buffer.
    w.m.env().set("KV_COOP_SNAP_DIR", std::string(300, 'd').c_str());
    StderrCapture err;
    coop_ram_snapshot(w.get());
    const std::string log = err.take();
    EXPECT_NE(log.find("KV_COOP_SNAP_DIR names a folder too long"), std::string::npos);
    EXPECT_EQ(log.find("memory written"), std::string::npos);
  }
  {
    // A folder that cannot be written into.
    coop_frame_reset();
    w.m.env().set("KV_COOP_SNAP_DIR", "/proc/no-such-folder");
    StderrCapture err;
    coop_ram_snapshot(w.get());
    const std::string log = err.take();
    EXPECT_NE(log.find("memory could not be written to /proc/no-such-folder/snap0.ram"), std::string::npos);
    EXPECT_EQ(log.find("memory written"), std::string::npos);
  }
  {
    // The small-data dumps at the swap trigger's calls refuse the same way.
    coop_frame_reset();
    w.m.env().set("KV_COOP_SWAP_AT", "101");
    w.m.env().set("KV_COOP_SDA_DUMP", std::string(300, 's').c_str());
    StderrCapture err;
    w.update(1000);
    const std::string log = err.take();
    EXPECT_NE(log.find("KV_COOP_SDA_DUMP names a folder too long"), std::string::npos);
    EXPECT_EQ(log.find("small data 0 written"), std::string::npos);
  }
}

TEST(CoopFrameUpdate, TheSnapFolderGetsAtMostEightMemoryFiles) {
  FrameWorld w;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_coop_snap_test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  w.m.env().set("KV_COOP_SNAP_DIR", folder.c_str());
  StderrCapture err;
  for (int i = 0; i < 10; ++i) coop_ram_snapshot(w.get());
  EXPECT_EQ(occurrences(err.take(), "[coop] memory written to "), 8u);
  EXPECT_TRUE(std::filesystem::exists(folder / "snap7.ram"));
  EXPECT_FALSE(std::filesystem::exists(folder / "snap8.ram"));
  EXPECT_EQ(std::filesystem::file_size(folder / "snap0.ram"), 0x1800000u);
  std::filesystem::remove_all(folder);
}

}  // namespace
