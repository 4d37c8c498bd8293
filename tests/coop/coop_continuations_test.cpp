// The co-op continuations on fixture memory with fake co-op services: what
// each restores, copies, rewrites and logs when player 2's routine returns to
// its sentinel, and that an unarmed sentinel is left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coop/coop_continuations.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/guest_memory_builder.h"
#include "tests/support/hle_fixture.h"

namespace {

using test_support::GuestMemoryBuilder;
using test_support::ScopedEnv;
using test_support::TestMachine;
using testing::HasSubstr;

// Each test arms one of the global continuation records, sets up registers and guest memory as
// they would be when a guest routine returns, and calls resume() with that record's sentinel
// address. The continuation then restores the CPU, rewrites memory and clears the record, and the
// test compares all of that with what was planted. Calls into the rest of the co-op code go to
// Fakes, which supplies the answers and records the requests in order. SetUp clears the records,
// since they are globals that outlive a test.
constexpr uint32_t R13 = 0x80500000;
constexpr uint32_t RETURN = 0x80040900;
constexpr uint32_t LEVEL = 0x80400000;
constexpr uint32_t PACK = 0x80401000;
constexpr uint32_t LIST = 0x80410000;
constexpr uint32_t PLAYERS = 0x80420000;
constexpr uint32_t BODY = 0x80430000;

// The fakes record what the continuations asked.
struct Fakes {
  static inline bool model_loaded = true;
  static inline bool next_load = false;
  static inline std::vector<uint32_t> body_load_areas;
  static inline bool form_fit = false;
  static inline std::vector<std::string> calls;
  static inline uint32_t presses = 3;
  static inline bool stayer_in_room = true;
  static inline std::vector<uint32_t> fixups;

  // The fakes capture nothing and keep their answers and records in static members, so every one
  // of these must be reset before a test or it would see the previous test's values.
  static void install() {
    model_loaded = true;
    next_load = false;
    body_load_areas.clear();
    form_fit = false;
    calls.clear();
    presses = 3;
    stayer_in_room = true;
    fixups.clear();
    coop_services.model_loaded = [](Machine*, int32_t) { return model_loaded; };
    coop_services.player_body_load = [](Machine*, uint32_t area) {
      body_load_areas.push_back(area);
      return next_load;
    };
    // Knows two children only: LIST, the bodies in the chapter's pack, and PLAYERS, the player
    // table in the level data. Any other request gives 0, as for a missing child.
    coop_services.pack_child = [](Machine*, uint32_t pack, uint32_t index) -> uint32_t {
      if (pack == PACK && index == 1) return LIST;
      if (pack == LEVEL && index == 0) return PLAYERS;
      return 0;
    };
    coop_services.form_moves_fit = [](Machine*) { return form_fit; };
    // Records the first saved word too, so that a test can tell which set of globals was passed
    // and not just that a swap took place.
    coop_services.player_globals_swap = [](Machine*, int enter, CoopPlayerGlobals* g) {
      calls.push_back("globals " + std::to_string(enter) + " " + std::to_string(g->words[0]));
    };
    coop_services.stayer_presses_mode = [] { return presses; };
    coop_services.stayer_in_ticket_room = [](Machine*) { return stayer_in_room; };
    coop_services.zones_swap = [](Machine*, uint32_t room, int d) {
      calls.push_back("zones " + std::to_string(room) + " " + std::to_string(d));
    };
    coop_services.reload_counts_swap = [](Machine*, int d) {
      calls.push_back("reload " + std::to_string(d));
    };
    coop_services.cameras_lend = [](Machine*, int d) { calls.push_back("cameras " + std::to_string(d)); };
  }
};

void fixup_hook(Machine* m) { Fakes::fixups.push_back(m->cpu.gpr[3]); }

class CoopContinuationsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The hook layer must be reset before the fix-up replacement goes in at the end, or the reset
    // would remove it.
    test_support::reset_hook_layer();
    env_.unset("KV_COOP_LOG").unset("KV_COOP_ENEMY_LOG");
    Fakes::install();
    char_file_load = {};
    body_load_chain = {};
    actor_test = {};
    p2_script_run = {};
    coop_state = {};
    m_.cpu().gpr[13] = R13;
    // The pack fix-up runs through the dispatcher as a guest call.
    m_->dispatch_hook = hle_dispatch;
    hook_slot_of(PACK_FIXUP_FUNCTION)->replace = fixup_hook;
  }
  // Puts the least services back so that the fakes do not answer for tests that run later in the
  // same process.
  void TearDown() override {
    coop_services = coop_least_services();
    test_support::reset_hook_layer();
  }

  // Captures stderr around this one call, so that a log holds only what the continuation printed.
  // The capture is ended even when the caller passes no log.
  CoopContinuation resume(uint32_t pc, std::string* log = nullptr) {
    testing::internal::CaptureStderr();
    CoopContinuation result = hle_coop_continuation(m_.get(), pc);
    std::string err = testing::internal::GetCapturedStderr();
    if (log != nullptr) *log = err;
    return result;
  }

  // A saved state that differs from the running one in every register kept.
  CoopSavedCpu saved_state(uint32_t resume_pc) {
    CoopSavedCpu s{};
    for (int i = 0; i < 32; ++i) {
      s.gpr[i] = 0x1000 + i;
      s.ps0[i] = i + 0.5;
      s.ps1[i] = -i;
    }
    s.gpr[13] = R13;
    s.lr = 0x80001234;
    s.ctr = 7;
    s.cr = 0x22000000;
    s.xer = 0x20000000;
    s.fpscr = 0x4;
    s.resume_pc = resume_pc;
    return s;
  }

  // Compares all 32 general registers but only samples the paired singles. The pc must be the
  // saved resume address, which differs from the saved lr.
  void expect_restored(const CoopSavedCpu& s) {
    EXPECT_EQ(std::memcmp(m_.cpu().gpr, s.gpr, sizeof s.gpr), 0);
    EXPECT_EQ(m_.cpu().ps0[31], s.ps0[31]);
    EXPECT_EQ(m_.cpu().ps1[5], s.ps1[5]);
    EXPECT_EQ(m_.cpu().lr, s.lr);
    EXPECT_EQ(m_.cpu().ctr, s.ctr);
    EXPECT_EQ(m_.cpu().cr, s.cr);
    EXPECT_EQ(m_.cpu().xer, s.xer);
    EXPECT_EQ(m_.cpu().fpscr, s.fpscr);
    EXPECT_EQ(m_.cpu().pc, s.resume_pc);
  }

  // 48 MB: the body areas lie near the top of the game's memory.
  TestMachine m_{RAM_SIZE_DEFAULT};
  GuestMemoryBuilder g_{*m_};
  ScopedEnv env_;
};

TEST_F(CoopContinuationsTest, UnarmedSentinelsAreLeftAlone) {
  for (uint32_t pc : {CHAR_FILE_RESUME, BODY_LOAD_RESUME, ACTOR_TEST_RESUME, P2_SCRIPT_RESUME}) {
    EXPECT_EQ(resume(pc), CoopContinuation::unarmed) << std::hex << pc;
  }
  // This sentinel has no record to arm: form_moves_fit alone decides, and a false answer gives
  // declined instead of unarmed.
  EXPECT_EQ(resume(FORM_MOVES_RESUME), CoopContinuation::declined);
  Fakes::form_fit = true;
  EXPECT_EQ(resume(FORM_MOVES_RESUME), CoopContinuation::consumed);
}

TEST_F(CoopContinuationsTest, CharacterFileRestoresAndSaysWhetherItLoaded) {
  // A failed load is still consumed and restored exactly like a good one; only the log line
  // differs, as the game has to go on either way.
  for (bool loaded : {true, false}) {
    Fakes::model_loaded = loaded;
    char_file_load.pending = 1;
    char_file_load.character = 7;
    char_file_load.saved = saved_state(0x80012340);
    m_.cpu().msr = 0x2032;
    std::string log;
    EXPECT_EQ(resume(CHAR_FILE_RESUME, &log), CoopContinuation::consumed);
    EXPECT_EQ(log, loaded ? "[coop] character file 7 loaded\n" : "[coop] character file 7 did not load\n");
    expect_restored(char_file_load.saved);
    EXPECT_EQ(m_.cpu().msr, 0x2032u);  // not part of the saved state
    EXPECT_EQ(char_file_load.pending, 0);
  }
}

TEST_F(CoopContinuationsTest, BodyChainAfterTheLevelLoadSavesAndFinishes) {
  // The chain borrows these two words while it loads, so their values must be saved before the
  // next load is started.
  g_.u32(R13 + BODY_LOAD_WORD_A, 0x11111111).u32(R13 + BODY_LOAD_WORD_B, 0x22222222);
  body_load_chain = BodyLoadChain{};
  body_load_chain.state = 1;
  body_load_chain.return_address = RETURN;
  m_.cpu().gpr[3] = LEVEL;
  // The co-op mode starts another load: the chain goes on.
  Fakes::next_load = true;
  EXPECT_EQ(resume(BODY_LOAD_RESUME), CoopContinuation::consumed);
  EXPECT_EQ(Fakes::body_load_areas, std::vector<uint32_t>{0});
  EXPECT_EQ(body_load_chain.saved_r3, LEVEL);
  EXPECT_EQ(body_load_chain.saved_word_a, 0x11111111u);
  // The fake only records the request, so the state stays at 1: the continuation itself does not
  // move it on when another load begins.
  EXPECT_EQ(body_load_chain.state, 1u);

  // The last load: the borrowed words and r3 come back, the game resumes.
  g_.u32(R13 + BODY_LOAD_WORD_A, 0x81800000).u32(R13 + BODY_LOAD_WORD_B, 0);
  m_.cpu().gpr[3] = PACK;
  Fakes::next_load = false;
  body_load_chain.state = 1;
  // Cleared so that PACK in r3 at the end can only come from the value this resume saved, not from
  // LEVEL of the resume before.
  body_load_chain.saved_r3 = 0;
  EXPECT_EQ(resume(BODY_LOAD_RESUME), CoopContinuation::consumed);
  EXPECT_EQ(body_load_chain.state, 0u);
  EXPECT_EQ(m_.cpu().gpr[3], PACK);  // the level data this load returned
  EXPECT_EQ(m_.cpu().pc, RETURN);
  EXPECT_EQ(m_.cpu().lr, RETURN);
  EXPECT_EQ(g_.get32(R13 + BODY_LOAD_WORD_A), 0x81800000u);
}

class BodyPackTest : public CoopContinuationsTest {
 protected:
  void plant(uint32_t body_size, uint32_t area) {
    // Three entries of {pointer, size} follow the two header words, starting at LIST + 8. Entry 0
    // is empty, entry 1 is the body under test and entry 2 is a 16-byte one.
    g_.words(LIST, {3, 0, 0, 0, BODY, body_size, 0x80440000, 16});
    g_.u16(0x80440000 + 8, 5);
    // More bytes are filled than the 0x100 body of the copy test, so a copy running past its size
    // would carry 0xAB into the next byte.
    g_.fill(BODY, 0x200, 0xAB);
    // Player 1's entry is the last pair, 0x30 and 0x40 at PLAYERS + 16 and + 20. A size still at
    // 0x40 afterwards means that the entry was not rewritten.
    g_.words(PLAYERS, {2, 0, 0x10, 0x20, 0x30, 0x40});
    // State 2 is the chain after a chapter's pack has loaded; LEVEL and the two words are what an
    // earlier step would have saved.
    body_load_chain = {2, RETURN, LEVEL, 0x33333333, 0x44444444, 1, 1, area};
    m_.cpu().gpr[3] = PACK;
  }
};

TEST_F(BodyPackTest, ABodyThatFitsIsCopiedAndListed) {
  plant(0x100, 0x81C00000);
  std::string log;
  EXPECT_EQ(resume(BODY_LOAD_RESUME, &log), CoopContinuation::consumed);
  EXPECT_EQ(log, "[player] 1's body from their chapter's level data (256 bytes kept at 0x81C00000)\n");
  // The order matters: the pack is fixed up first, then the list found inside it.
  EXPECT_EQ(Fakes::fixups, (std::vector<uint32_t>{PACK, LIST}));
  EXPECT_EQ(g_.get8(0x81C00000), 0xAB);
  EXPECT_EQ(g_.get8(0x81C000FF), 0xAB);
  EXPECT_EQ(g_.get8(0x81C00100), 0x00);
  // The table holds offsets from its own start, not addresses: 0x81C00000 - 0x80420000 =
  // 0x017E0000.
  EXPECT_EQ(g_.get32(PLAYERS + 16), 0x81C00000u - PLAYERS);
  EXPECT_EQ(g_.get32(PLAYERS + 20), 0x100u);
  EXPECT_EQ(g_.get32(PLAYERS + 8), 0x10u);  // player 0's entry untouched
  EXPECT_EQ(Fakes::body_load_areas, std::vector<uint32_t>{0x81C00000});
  EXPECT_EQ(m_.cpu().pc, RETURN);
  EXPECT_EQ(g_.get32(R13 + BODY_LOAD_WORD_A), 0x33333333u);
}

TEST_F(BodyPackTest, BodiesThatDoNotFitAreNotKept) {
  struct Case {
    uint32_t size;
    uint32_t area;
    bool kept;
  };
  // The limits are exact. 0x81C00000 + 0x100000 ends at 0x81D00000 and 0x81F80000 + 0x70000 at
  // 0x81FF0000; both fit, and one byte more does not.
  const Case cases[] = {
      {0, 0x81C00000, false},
      // Player 1's area stops below move-set slot 5, player 2's form area
      // below the kind records.
      {0x100000, 0x81C00000, true},
      {0x100001, 0x81C00000, false},
      {0x70000, 0x81F80000, true},
      {0x70001, 0x81F80000, false},
      {0x100000, 0x81F00000, false},  // its area holds 0x80000
      {0x100, 0x81000000, false},     // not one of the body areas
      {0x100, 0x81E00000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.size << " at " << c.area);
    // An earlier case may have left 0xAB at the same area, which would look like a copy in a case
    // that keeps nothing.
    g_.fill(c.area, 16, 0);
    plant(c.size, c.area);
    std::string log;
    resume(BODY_LOAD_RESUME, &log);
    char expected[160];
    std::snprintf(
        expected, sizeof expected,
        c.kept ? "[player] 1's body from their chapter's level data (%u bytes kept at 0x%08X)\n"
               : "[player] 1's body from their chapter's level data (%u bytes not kept: no room at 0x%08X)\n",
        c.size, c.area);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(g_.get32(PLAYERS + 20), c.kept ? c.size : 0x40u);
    if (c.area != 0x81000000) {
      EXPECT_EQ(g_.get8(c.area), c.kept ? 0xAB : 0x00);
    }
  }
}

TEST_F(BodyPackTest, AMissingBodyNamesTheOnesThePackHolds) {
  plant(0x100, 0x81C00000);
  body_load_chain.body_index = 3;  // the list holds 3
  std::string log;
  // Entry 0 has size 0 and is left out of the listing, though the count still says 3. The number
  // before each b is the 16-bit word at body + 8: the fill reads as 0xABAB = 43947, and entry 2
  // has the planted 5.
  EXPECT_EQ(resume(BODY_LOAD_RESUME, &log), CoopContinuation::consumed);
  EXPECT_EQ(
      log,
      "[player] no body for 3 in their chapter's pack\n[player] its bodies (3): 1(256B,43947b) 2(16B,5b)\n");
  EXPECT_EQ(g_.get32(PLAYERS + 20), 0x40u);
  EXPECT_EQ(m_.cpu().pc, RETURN);

  // A pack that is its own list (body 85) with a count past the memory.
  plant(0x100, 0x81C00000);
  body_load_chain.body_index = BODY_INDEX_WHOLE_PACK;
  // The count is printed as it stands, but no entry is listed, so a huge count cannot drive the
  // listing past guest memory.
  g_.words(PACK, {0xFFFFFFFF});
  resume(BODY_LOAD_RESUME, &log);
  EXPECT_EQ(log, "[player] no body for 85 in their chapter's pack\n[player] its bodies (4294967295):\n");
  // The pack is the last thing fixed up because it is its own list here, with no child to fix up
  // after it.
  EXPECT_EQ(Fakes::fixups.back(), PACK);
}

TEST_F(CoopContinuationsTest, TestActorKeepsItsKindAndModel) {
  constexpr uint32_t MADE = 0x80300000;
  constexpr uint32_t ACTOR = 0x80310000;
  coop_state.actor_pointer_offset = 0x40;
  coop_state.chapter_character = 9;
  struct Case {
    uint32_t keep;
    int16_t kind;
    int16_t model;
  };
  // Bit 0 of keep rewrites the kind with the 4 from the record, and bit 1 the model with the
  // chapter's character, 9. So 3 changes both, 1 only the kind and 0 neither.
  for (const Case& c : {Case{3, 4, 9}, Case{0, -2, 6}, Case{1, 4, 6}}) {
    g_.u32(MADE + 0x40, ACTOR).u16(ACTOR + 152, 0xFFFE).u16(ACTOR + 154, 6);
    actor_test = {RETURN, c.keep, 4};
    m_.cpu().gpr[3] = MADE;
    std::string log;
    EXPECT_EQ(resume(ACTOR_TEST_RESUME, &log), CoopContinuation::consumed);
    // The line shows the kind and model as they were before the rewrite: 0xFFFE read as signed is
    // -2, whatever keep says.
    EXPECT_EQ(log, "[player] TEST made 0x80300000 actor 0x80310000 kind -2 model 6 -> keep " +
                       std::to_string(c.keep) + "\n");
    EXPECT_EQ(static_cast<int16_t>(g_.get16(ACTOR + 152)), c.kind);
    EXPECT_EQ(static_cast<int16_t>(g_.get16(ACTOR + 154)), c.model);
    EXPECT_EQ(m_.cpu().pc, RETURN);
    EXPECT_EQ(m_.cpu().lr, RETURN);
    // Clearing the return address disarms the sentinel, so each case has to arm it again.
    EXPECT_EQ(actor_test.return_address, 0u);
  }
  // An actor outside guest memory is not touched; the game still resumes.
  g_.u32(MADE + 0x40, 0x90000000);
  actor_test = {RETURN, 3, 4};
  std::string log;
  EXPECT_EQ(resume(ACTOR_TEST_RESUME, &log), CoopContinuation::consumed);
  EXPECT_EQ(log, "");
  EXPECT_EQ(m_.cpu().pc, RETURN);
}

TEST_F(CoopContinuationsTest, ScriptThatIsNotAUseOnlyRestores) {
  p2_script_run.running = 1;
  p2_script_run.saved = saved_state(0x80077770);
  EXPECT_EQ(resume(P2_SCRIPT_RESUME), CoopContinuation::consumed);
  expect_restored(p2_script_run.saved);
  EXPECT_EQ(p2_script_run.running, 0);
  EXPECT_EQ(p2_script_run.ended_itself, 1);
  // With as_use unset nothing of player 1's world was swapped, so no service may be called to swap
  // it back.
  EXPECT_TRUE(Fakes::calls.empty());

  p2_script_run.running = 1;
  // A script that was stopped has not ended by itself. The flag is used up by this one resume, so
  // that it cannot mark the next run.
  p2_script_run.stopped = 1;
  resume(P2_SCRIPT_RESUME);
  EXPECT_EQ(p2_script_run.ended_itself, 0);
  EXPECT_EQ(p2_script_run.stopped, 0);
}

TEST_F(CoopContinuationsTest, UseScriptPutsPlayerOnesWorldBack) {
  P2ScriptRun& r = p2_script_run;
  r.running = 1;
  r.as_use = 1;
  r.use_pending = 1;
  r.script = 42;
  r.zones_room = 5;
  r.slots_changed = 1;
  r.saved_room.room = 0xA;
  r.saved_room.active_slot = 0xB;
  r.saved_room.previous_slot = 0xC;
  r.busy_before = 0x3;
  r.room_request_count = 8;
  r.saved_globals.words[0] = 77;
  // The two fills show the direction of the swap: player 2's 0x22 goes from guest memory into
  // record_p2, then player 1's 0x11 takes its place in memory.
  std::memset(r.record_p1, 0x11, sizeof r.record_p1);
  r.saved = saved_state(0x80077770);
  g_.fill(P2_SCRIPT_RECORD, P2_SCRIPT_RECORD_SIZE, 0x22);
  // The script is pending twice, as when it was used again before it ended; one ending may clear
  // one entry only.
  coop_state.pending_use_scripts[2] = 42;
  coop_state.pending_use_scripts[5] = 42;
  // Equal to the count kept in the run, which means that no other scene began while the script
  // ran.
  coop_state.room_request_count = 8;
  // Bits 0x3 were already busy before the use, so 0x7 without 0x3 leaves 0x4 as the script's own.
  g_.u32(R13 - 23344, 0x7);  // player 2's busy bits

  EXPECT_EQ(resume(P2_SCRIPT_RESUME), CoopContinuation::consumed);
  EXPECT_EQ(r.use_pending, 0);
  EXPECT_EQ(coop_state.pending_use_scripts[2], 0u);
  EXPECT_EQ(coop_state.pending_use_scripts[5], 42u);  // only the first
  EXPECT_EQ(r.record_p2[79], 0x22);
  EXPECT_EQ(g_.get8(P2_SCRIPT_RECORD + 79), 0x11);
  EXPECT_EQ(g_.get32(R13 - 23276), 0xAu);
  EXPECT_EQ(g_.get32(0x8058AFC0), 0xBu);
  EXPECT_EQ(g_.get32(0x8058AFC4), 0xCu);
  EXPECT_EQ(r.slots_changed, 0);
  // The parts come back in this order, each with 0 for leaving. No cameras call follows, because
  // the screen stays up and still needs them.
  EXPECT_EQ(Fakes::calls, (std::vector<std::string>{"zones 5 0", "reload 0", "globals 0 77"}));
  // Busy by bits of its own (0x4): the co-op screen stays.
  EXPECT_EQ(coop_state.screen, 1);
  expect_restored(r.saved);
}

TEST_F(CoopContinuationsTest, UseScriptEndingIdleTakesTheCamerasBack) {
  struct Case {
    const char* name;
    uint32_t busy;
    uint8_t p2_play_hold;
    uint8_t keep_screen;
    uint8_t keep_looks;
    uint32_t scene_now;
    bool screen;
    bool cameras_back;
  };
  // The screen goes down when no busy bits beyond 0x3 remain or a close-up holds, unless
  // keep_screen is set. A new scene, count 9 against 8, overrides both the busy bits and
  // keep_screen. The cameras come back whenever the screen goes down, except with keep_looks.
  const Case cases[] = {
      {"idle", 0x3, 0, 0, 0, 8, false, true},
      {"idle, keeps its looks", 0x3, 0, 0, 1, 8, false, false},
      {"busy but a close-up holds", 0x7, 1, 0, 0, 8, false, true},
      {"keeps the screen", 0x3, 0, 1, 0, 8, true, false},
      {"another scene began", 0x7, 0, 1, 0, 9, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fakes::calls.clear();
    coop_state = {};
    coop_state.room_request_count = c.scene_now;
    coop_state.hand_over_count = 1;
    coop_state.p2_play_hold = c.p2_play_hold;
    p2_script_run = {};
    P2ScriptRun& r = p2_script_run;
    r.running = 1;
    r.as_use = 1;
    r.use_pending = 1;
    r.busy_before = 0x3;
    r.room_request_count = 8;
    r.keep_screen = c.keep_screen;
    r.keep_looks = c.keep_looks;
    r.saved = saved_state(0x80077770);
    g_.u32(R13 - 23344, c.busy);
    resume(P2_SCRIPT_RESUME);
    EXPECT_EQ(coop_state.screen, c.screen ? 1 : 0);
    bool back = !Fakes::calls.empty() && Fakes::calls.back() == "cameras 0";
    EXPECT_EQ(back, c.cameras_back);
    // The hand-over count survives an ordinary ending and is cleared only when another scene has
    // begun.
    EXPECT_EQ(coop_state.hand_over_count, c.scene_now != 8 ? 0 : 1);
  }
}

TEST_F(CoopContinuationsTest, StayerUseCountsOnlyItsOwnBitsAndLogsOnce) {
  env_.set("KV_COOP_LOG", "1");
  // Runs one use under a given change ticket and direction bits and returns its log. Busy and
  // busy_before are both 0x3, so the use has no bits of its own, and the screen shows which of the
  // two ways of counting was chosen.
  auto run = [&](uint8_t ticket, uint32_t presses) {
    coop_state.change_ticket_active = 1;
    coop_state.change_hold_ticket = ticket;
    coop_state.room_request_count = 8;
    // Cleared before each run, so that a screen of 1 afterwards was set by this run.
    coop_state.screen = 0;
    Fakes::presses = presses;
    p2_script_run = {};
    P2ScriptRun& r = p2_script_run;
    r.running = 1;
    r.as_use = 1;
    r.script = 12;
    r.busy_before = 0x3;
    r.room_request_count = 8;
    r.saved = saved_state(0x80077770);
    g_.u32(R13 - 23344, 0x3);
    // The log's frame number is the time base divided by 675000, so this value reads as frame 100.
    m_.cpu().tb = 675000ull * 100;
    std::string log;
    resume(P2_SCRIPT_RESUME, &log);
    return log;
  };
  // Ticket 2 (player 2 moves) needs direction bit 0: without it the busy
  // bits count whole and the screen stays.
  EXPECT_EQ(run(2, 2), "");
  EXPECT_EQ(coop_state.screen, 1);
  EXPECT_EQ(run(2, 1),
            "[stayer] player 2's use is up by its own bits only: 0x0 (busy 0x3, before 0x3; script 12 frame "
            "100)\n");
  EXPECT_EQ(coop_state.screen, 0);
  // Ticket 1 goes with direction bit 1, as ticket 2 does with bit 0: presses of 2 is enough here,
  // though it was not for ticket 2. The screen check has to show it, since the log line has
  // already been used.
  EXPECT_EQ(run(1, 2), "");  // the same rule, logged only once
  EXPECT_EQ(coop_state.screen, 0);
}

}  // namespace
