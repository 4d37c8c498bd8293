// The co-op camera hooks on the guest-memory fixture: player 2's camera step
// with the camera set's owner words rewritten both ways around a double of
// the game's camera step, the step skipped while player 2 stands in another
// room, the game's camera step run as player 1's, and detail measured from
// the camera for a thing behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "coop/coop_camera_services.h"
#include "coop/coop_install.h"
#include "coop/coop_state.h"
#include "coop/frame/frame_update.h"
#include "coop/turn/camera_set.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "sdk/upper_hooks.h"
#include "tests/support/coop_fixture.h"
#include "views/camera/view_settings.h"
#include "views/coop_camera/coop_camera_hooks.h"

namespace {

using test_support::CoopMachine;

constexpr uint32_t P1 = 0x80700000, P1_RECORD = 0x80701000;
constexpr uint32_t P2 = 0x80702000, P2_RECORD = 0x80703000;
constexpr uint32_t CAMERA_SET = 0x80602B18;
constexpr uint32_t VIEW = 0x803012E0;
constexpr uint32_t FOV = 0x80301310;
constexpr uint32_t CAMERA_STEP = 0x801EB9A0;

struct StepSeen {
  int calls = 0;
  uint32_t set_word = 0;  // the set's owner word as the step saw it
  uint32_t control = 0;   // the current player's control block
  uint32_t r3 = 0;
};
StepSeen seen;
int32_t p2_camera = 2;
// The view and field of view the camera step's double leaves.
float step_view[9];
float step_fov;

// The game's camera step: notes what it sees and moves the camera.
void camera_step_double(Machine* m) {
  ++seen.calls;
  seen.set_word = be_load32(m->ram + (CAMERA_SET + 8 - 0x80000000u));
  seen.control = be_load32(m->ram + (CoopMachine::sdata(-26524) - 0x80000000u));
  seen.r3 = m->cpu.gpr[3];
  for (int i = 0; i < 9; ++i) mem_write_float(m, VIEW + 4 * i, step_view[i]);
  mem_write_float(m, FOV, step_fov);
}

class CoopCameraHooksTest : public testing::Test {
 protected:
  void SetUp() override {
    views::coop_camera_hooks_reset();
    camera_set_reset();
    seen = StepSeen{};
    p2_camera = 2;
    const float view[9] = {10, 20, 30, 40, 50, 60, 0, 0, 1};
    std::copy(view, view + 9, step_view);
    step_fov = 45.0f;
    static const ViewSettings settings{nullptr, nullptr, [] { return p2_camera; }};
    view_settings_install(&settings);
    m_.character(P1, 1, P1_RECORD, 5);
    m_.character(P2, 2, P2_RECORD, 5);
    m_.memory().u32(CoopMachine::sdata(-21492), P1);
    m_.memory().u32(CoopMachine::sdata(-26524), P1_RECORD);
    coop_state.mod_coop = 1;
    coop_state.p2_object = P2;
    coop_state.p1_object_noted = P1;
    hook_place_replace(CAMERA_STEP, camera_step_double);
    m_.memory().floats(VIEW, {1, 2, 3, 4, 5, 6, 0, 0, 1}).f32(FOV, 60.0f);
    m_.set_frame(500);
  }
  void TearDown() override { view_settings_install(nullptr); }

  CoopMachine m_;
};

TEST_F(CoopCameraHooksTest, Player2sStepRewritesTheSetsOwnerBothWaysAndKeepsTheirView) {
  // A word of player 1's set that names player 2.
  m_.memory().u32(CAMERA_SET + 8, P2_RECORD);
  m_.env().set("KV_COOP_LOG", "1");
  camera_set_reset();
  test_support::StderrCapture err;
  views::coop_p2_camera_step(m_.get());
  const std::string text = err.take();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.r3, 3u);
  // Player 1's again before the step, player 2's inside their set.
  EXPECT_EQ(seen.set_word, P2_RECORD);
  EXPECT_EQ(camera_set_rewrites(), 2u);
  EXPECT_NE(
      text.find(
          "player 1's camera record named player 2: theirs again: the camera set's word 0x80602B20 (+8) "
          "0x80703000 -> 0x80701000"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          "player 2's camera record named player 1: theirs again: the camera set's word 0x80602B20 (+8) "
          "0x80701000 -> 0x80703000"),
      std::string::npos)
      << text;
  const CoopCamera& c = coop_state.p2_game_camera;
  EXPECT_EQ(c.stamp, 500u);
  EXPECT_FLOAT_EQ(c.eye[0], 10.0f);
  EXPECT_FLOAT_EQ(c.target[2], 60.0f);
  const float k = std::tan(30.0f * 3.14159265f / 180.0f) / std::tan(22.5f * 3.14159265f / 180.0f);
  EXPECT_NEAR(c.fov_ratio, k, 1e-5f);
  // The game's camera is put back.
  EXPECT_FLOAT_EQ(mem_read_float(m_.get(), VIEW), 1.0f);
  EXPECT_FLOAT_EQ(mem_read_float(m_.get(), FOV), 60.0f);
}

TEST_F(CoopCameraHooksTest, Player2InAnotherRoomThanPlayer1SkipsTheirStep) {
  m_.memory().u32(P2_RECORD + 592, 6);
  views::coop_p2_camera_step(m_.get());
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(coop_state.p2_game_camera.stamp, 0u);
}

TEST_F(CoopCameraHooksTest, TheGamesCameraStepRunsAsPlayer1s) {
  m_.memory().u32(CoopMachine::sdata(-26524), P2_RECORD);  // player 2 is current
  Machine* m = m_.get();
  m->cpu.gpr[3] = 7;
  views::coop_game_camera(m);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.control, P1_RECORD);
  EXPECT_EQ(seen.r3, 7u);
  EXPECT_EQ(m_.memory().get32(CoopMachine::sdata(-26524)), P2_RECORD);
  // Player 2's screen leaves the game's step alone.
  coop_state.screen = 1;
  views::coop_game_camera(m);
  EXPECT_EQ(hook_flags.run_guest, 1);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(CoopCameraHooksTest, AThingBehindTheEyeIsMeasuredAsIfItStoodBeforeIt) {
  // The camera at the origin looks along +x; the thing is 500 behind it.
  m_.memory().floats(VIEW, {0, 0, 0, 100, 0, 0});
  constexpr uint32_t THING = 0x80710000, OUT = 0x80710100;
  m_.memory().floats(THING, {-300, 400, 0});
  struct Case {
    bool behind_kept;
    float x, y;
  };
  for (const Case& c : {Case{false, 500.0f, 0.0f}, Case{true, -300.0f, 400.0f}}) {
    SCOPED_TRACE(c.behind_kept);
    views::coop_camera_hooks_reset();
    if (c.behind_kept) m_.env().set("KV_DETAIL_BEHIND", "1");
    Machine* m = m_.get();
    m->cpu.gpr[3] = OUT;
    m->cpu.gpr[4] = THING;
    m->cpu.lr = 0x8011CB74;
    views::coop_position_copy(m);
    EXPECT_EQ(hook_flags.run_guest, 0);
    EXPECT_NEAR(mem_read_float(m, OUT), c.x, 1e-3f);
    EXPECT_NEAR(mem_read_float(m, OUT + 4), c.y, 1e-3f);
    EXPECT_EQ(m->cpu.gpr[5], m_.memory().get32(OUT));
  }
}

TEST_F(CoopCameraHooksTest, Player2sOwnCloseUpHidesAtMost12SeenOthersAndShowsThemAgain) {
  // The object list: 13 others in view in the room in play, player 1's
  // noted object in view, one other in another room and one of a kind left
  // out. A node's room, view answer and record are fields of the fixture's.
  constexpr uint32_t NODES = 0x80720000, DRAWN = 0x80728000;
  m_.memory().u32(DRAWN + 24, 0x8002790C);
  m_.memory().u32(CoopMachine::sdata(-23276), 5);
  struct Node {
    int32_t room;
    uint32_t type;
    uint32_t seen;
  };
  std::vector<Node> nodes(13, Node{5, 1, 1});
  nodes.push_back({5, 1, 1});   // player 1's noted object
  nodes.push_back({6, 1, 1});   // another room
  nodes.push_back({5, 37, 1});  // a kind that never hides
  const uint32_t noted = NODES + 13 * 0x400;
  coop_state.p1_object_noted = noted;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const uint32_t node = NODES + static_cast<uint32_t>(i) * 0x400, record = node + 0x100;
    const uint32_t next = i + 1 < nodes.size() ? node + 0x400 : 0;
    m_.memory().u32(node + 4, next).u32(node + 8, nodes[i].type).u32(node + 52, record).u32(node + 56, 1);
    m_.memory().u32(node + 200, static_cast<uint32_t>(nodes[i].room)).u32(record + 300, nodes[i].seen);
  }
  test_support::RoutineDouble first(m_.get(), 0x801F6310, NODES);
  // Each answers a word at an offset from the object (or record) it is asked about.
  auto answer_field = [](test_support::RoutineDouble& d, uint32_t offset) {
    d.set_check(
        [offset](Machine* m) { return std::vector<uint32_t>{mem_read32(m, m->cpu.gpr[3] + offset)}; });
    d.set_action([&d](Machine* m) { m->cpu.gpr[3] = d.calls().back().checked[0]; });
  };
  test_support::RoutineDouble room(m_.get(), 0x801F662C);
  answer_field(room, 200);
  test_support::RoutineDouble view(m_.get(), 0x801F0638);
  answer_field(view, 300);
  test_support::RoutineDouble wide(m_.get(), 0x801F077C, 0);
  test_support::RoutineDouble drawn(m_.get(), 0x8014ED1C, DRAWN);

  Machine* m = m_.get();
  m->cpu.lr = 0x80024F84;
  views::coop_hide_others(m);
  EXPECT_EQ(hook_flags.run_guest, 1) << "not in player 2's own close-up";
  coop_state.p2_own_closeup = 1;
  views::coop_hide_others(m);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_EQ(m->cpu.gpr[3], 14u);
  EXPECT_EQ(coop_state.hidden_others_count, 12);
  EXPECT_EQ(coop_state.hidden_others[0], NODES + 0x100);
  EXPECT_EQ(coop_state.p1_in_p2_view, 1);

  m->cpu.lr = 0x80025164;
  views::coop_hide_others_end(m);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_EQ(coop_state.hidden_others_count, 0);
  EXPECT_EQ(m->cpu.gpr[3], 0u);
}

TEST_F(CoopCameraHooksTest, CameraChoicesAreNotedCutOrCountedByWhoseTheyAre) {
  struct Case {
    const char* what;
    uint32_t at, r3, back;
    void (*set)();
    const char* line;  // null: none
    uint32_t counted;
  };
  const Case cases[] = {
      {"the room change as player 2's", 0x801EE764, 0x80603288, 0x80152300,
       [] {
         coop_state.camera_choice.p2_change_as_theirs = 1;
         coop_state.camera_choice.zone_chose_pending = 1;
       },
       nullptr, 0},
      {"player 2's turn asks for a cut", 0x801EE764, 0x80603288, 0x80004444,
       [] {
         coop_state.turn = 1;
         coop_state.camera_choice.cut_request = 1;
       },
       "[stay] player 2's first own camera in room 5 after another room's: cut (frame 500)", 0},
      {"player 1's first look", 0x801EE998, 0, 0x801F07C0,
       [] {
         coop_state.camera_choice.p1_first_look_pending = 1;
         coop_state.camera_choice.zone_chose_pending = 1;
       },
       "[coop] the room's start chose a camera (player 1's first look, frame 500)", 1},
      {"another camera record", 0x801EE764, 0x80603000, 0x80152300, [] {}, nullptr, 0},
  };
  m_.env().set("KV_COOP_LOG", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    views::coop_camera_hooks_reset();
    coop_state.turn = 0;
    coop_state.camera_choice = {};
    coop_state.camera_choice.p1_came_change = -1;
    c.set();
    Machine* m = m_.get();
    m->cpu.pc = c.at;
    m->cpu.gpr[3] = c.r3;
    m->cpu.gpr[8] = 77;
    m->cpu.lr = c.back;
    test_support::StderrCapture err;
    views::coop_camera_chosen(m);
    const std::string text = err.take();
    if (c.line != nullptr) EXPECT_NE(text.find(c.line), std::string::npos) << text;
    if (c.line == nullptr) EXPECT_EQ(text, "");
    EXPECT_EQ(coop_state.camera_choice.choice_count, c.counted);
  }
  // The room change as player 2's took their camera; the cut cleared r8.
  coop_state.camera_choice = {};
  coop_state.camera_choice.p2_change_as_theirs = 1;
  coop_state.camera_choice.zone_chose_pending = 1;
  Machine* m = m_.get();
  m->cpu.pc = 0x801EE764;
  m->cpu.gpr[3] = 0x80603288;
  m->cpu.lr = 0x80152300;
  views::coop_camera_chosen(m);
  EXPECT_EQ(coop_state.camera_choice.camera_taken, 1);
  EXPECT_EQ(coop_state.camera_choice.zone_chose_pending, 0);
  coop_state.camera_choice = {};
  coop_state.turn = 1;
  coop_state.camera_choice.cut_request = 1;
  m->cpu.lr = 0x80004444;
  views::coop_camera_chosen(m);
  EXPECT_EQ(m->cpu.gpr[8], 0u);
  EXPECT_EQ(coop_state.camera_choice.cut_request, 0);
}

TEST_F(CoopCameraHooksTest, APlayersCharacterIsMeasuredFromNearTheCameraAndItsFactorKept) {
  m_.memory().floats(VIEW, {0, 0, 0, 100, 0, 0});
  m_.memory().floats(P1_RECORD, {300, 400, 0});  // 500 from the eye
  constexpr uint32_t OUT = 0x80710100;
  Machine* m = m_.get();
  m->cpu.gpr[3] = OUT;
  m->cpu.gpr[4] = P1_RECORD;
  m->cpu.lr = 0x8011CB74;
  views::coop_position_copy(m);
  EXPECT_NEAR(mem_read_float(m, OUT), 10.0f, 1e-4f);
  EXPECT_NEAR(mem_read_float(m, OUT + 4), 0.0f, 1e-4f);
  EXPECT_NEAR(coop_state.detail_factors[0], 10.0f / 500.0f, 1e-6f);
  EXPECT_FLOAT_EQ(coop_state.detail_factors[1], 1.0f);
  EXPECT_NEAR(coop_state.detail_factors[2], 10.0f / 500.0f, 1e-6f);
  PadBothExtras extras{};
  coop_both_extras(m, &extras);
  EXPECT_NEAR(extras.lod[0], 0.02f, 1e-6f);
  // Another caller's copy is a plain copy.
  m->cpu.lr = 0x80004444;
  views::coop_position_copy(m);
  EXPECT_FLOAT_EQ(mem_read_float(m, OUT), 300.0f);
}

TEST_F(CoopCameraHooksTest, AFoundThingBeforeAnyPlayer2CameraIsPlacedByPlayer1sAndSaidOnce) {
  constexpr uint32_t THING = 0x80720000, THING_RECORD = 0x80720100;
  m_.memory().u32(THING + 52, THING_RECORD);
  coop_state.p2_own_find = 1;
  coop_state.p2_found_records[1] = THING_RECORD;
  m_.env().set("KV_COOP_LOG", "1");
  Machine* m = m_.get();
  test_support::StderrCapture err;
  for (int i = 0; i < 2; ++i) {
    m->cpu.lr = 0x8014F510;
    m->cpu.gpr[4] = THING;
    views::coop_found_place(m);
    EXPECT_EQ(hook_flags.run_guest, 1);  // the game's routine, with player 1's camera
  }
  const std::string text = err.take();
  const std::string line =
      "[coop] placement: player 2's thing placed by player 1's camera (no own view yet)\n";
  EXPECT_EQ(text, line);
}

TEST_F(CoopCameraHooksTest, TheUnprojectMovesThePointFromPlayer1sViewIntoPlayer2s) {
  // Player 2's camera step: at (500, 500, 0) looking along -x, 90 degrees.
  const float p2_view[9] = {500, 500, 0, 400, 500, 0, 0, 0, 1};
  std::copy(p2_view, p2_view + 9, step_view);
  step_fov = 90.0f;
  views::coop_p2_camera_step(m_.get());
  ASSERT_EQ(seen.calls, 1);
  // Player 1's camera: at the origin looking along +y, 60 degrees.
  m_.memory().floats(VIEW, {0, 0, 0, 0, 100, 0, 0, 0, 1}).f32(FOV, 60.0f);
  constexpr uint32_t THING = 0x80720000, THING_RECORD = 0x80720100, POINT = 0x80720200;
  m_.memory().u32(THING + 52, THING_RECORD);
  coop_state.p2_own_find = 1;
  coop_state.p2_found_records[0] = THING_RECORD;
  // The game's placement unprojects a point; its unproject writes (10, 200, 20).
  test_support::RoutineDouble unproject(m_.get(), 0x801EB15C, 1);
  unproject.set_action([](Machine* m) {
    mem_write_float(m, POINT, 10.0f);
    mem_write_float(m, POINT + 4, 200.0f);
    mem_write_float(m, POINT + 8, 20.0f);
  });
  static float eye_seen = 0.0f;
  test_support::RoutineDouble place(m_.get(), 0x800D8A88, 0);
  place.set_action([](Machine* m) {
    eye_seen = mem_read_float(m, VIEW);
    const uint32_t back = m->cpu.lr;
    m->cpu.lr = 0x800D8B84;
    m->cpu.gpr[5] = POINT;
    views::coop_found_unproject(m);
    m->cpu.lr = back;
    m->cpu.gpr[3] = 9;
  });
  Machine* m = m_.get();
  m->cpu.lr = 0x8014F510;
  m->cpu.gpr[4] = THING;
  views::coop_found_place(m);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_EQ(m->cpu.gpr[3], 9u);
  EXPECT_FLOAT_EQ(eye_seen, 500.0f);  // placed with player 2's camera
  // Right 10, up 20, ahead 200 in player 1's view; player 2's right is +y,
  // their ahead -x; sideways scaled by tan 45 / tan 30.
  const float k = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(mem_read_float(m, POINT), 300.0f, 1e-3f);
  EXPECT_NEAR(mem_read_float(m, POINT + 4), 500.0f + 10.0f * k, 1e-3f);
  EXPECT_NEAR(mem_read_float(m, POINT + 8), 20.0f * k, 1e-3f);
  // The game's camera is player 1's again.
  EXPECT_FLOAT_EQ(mem_read_float(m, VIEW + 4), 0.0f);
  EXPECT_FLOAT_EQ(mem_read_float(m, FOV), 60.0f);
}

TEST(CoopCameraRows, TheInstallerPlacesABodyOnceItsSlotIsFilled) {
  const CoopCameraHookFn stand_in = coop_camera_row_body(nullptr);
  EXPECT_EQ(stand_in, nullptr);
  CoopCameraServices table{};
  table.coop_game_camera = views::coop_game_camera;
  coop_camera_services_add(&table);
  // The row named coop_game_camera now resolves to the views' body.
  bool found = false;
  for (uint32_t i = 0; i < coop_hook_row_count; ++i) {
    const CoopCameraHookFn body = coop_camera_row_body(coop_hook_rows[i].fn);
    if (body == views::coop_game_camera) {
      found = true;
      EXPECT_STREQ(coop_hook_rows[i].name, "coop_game_camera");
      EXPECT_STREQ(coop_hook_row_name(body), "coop_game_camera");
    }
  }
  EXPECT_TRUE(found);
  coop_camera_services_reset();
}

TEST(CoopCameraRows, TheWholeInstallOnTheCodeWordsPlacesTheViewsBodiesInTheCameraRows) {
  CoopMachine m(test_support::COOP_RAM_SLOTS);
  m.env().set("KV_ROOM_SLOTS", "2").set("KV_COOP_STAY", "1");
  test_support::plant_coop_install_words(m);
  CoopCameraServices table{};
  table.coop_game_camera = views::coop_game_camera;
  table.coop_position_copy = views::coop_position_copy;
  table.coop_hide_others = views::coop_hide_others;
  table.coop_hide_others_end = views::coop_hide_others_end;
  table.coop_camera_chosen = views::coop_camera_chosen;
  table.coop_found_place = views::coop_found_place;
  table.coop_found_unproject = views::coop_found_unproject;
  coop_camera_services_add(&table);
  test_support::StderrCapture err;
  coop_install(m.get());
  err.take();
  struct Row {
    uint32_t address;
    CoopCameraHookFn body;
  };
  for (const Row& r :
       {Row{0x801EB9A0, views::coop_game_camera}, Row{0x80118274, views::coop_position_copy},
        Row{0x800255A4, views::coop_hide_others}, Row{0x8002576C, views::coop_hide_others_end}}) {
    EXPECT_EQ(hook_slot_of(r.address)->replace, r.body) << std::hex << r.address;
    EXPECT_NE(coop_hook_row_name(r.body), nullptr);
  }
  EXPECT_EQ(hook_slot_of(0x801EE764)->notify, views::coop_camera_chosen);
  EXPECT_EQ(hook_slot_of(0x801EE998)->notify, views::coop_camera_chosen);
  const std::vector<std::string> stand_ins = test_support::coop_placements_on_stand_ins();
  EXPECT_EQ(hook_slot_of(0x800D8A88)->replace, views::coop_found_place);
  EXPECT_EQ(hook_slot_of(0x801EB15C)->replace, views::coop_found_unproject);
  for (const char* name :
       {"coop_game_camera", "coop_position_copy", "coop_hide_others", "coop_hide_others_end",
        "coop_camera_chosen", "coop_found_place", "coop_found_unproject"})
    EXPECT_EQ(std::find(stand_ins.begin(), stand_ins.end(), name), stand_ins.end()) << name;
  coop_camera_services_reset();
}

}  // namespace
