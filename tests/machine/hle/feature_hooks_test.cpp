// The game feature installers on planted guest code: each feature installs
// on the words it expects, and with one of its words changed prints its
// message and places nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "coop/world_effect_hooks.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_features.h"
#include "machine/hle/hooks.h"
#include "tests/support/guest_memory_builder.h"
#include "tests/support/hle_fixture.h"
#include "views/camera/camera.h"
#include "views/camera/camera_collision.h"
#include "views/camera/camera_hooks.h"
#include "views/widescreen_book.h"
#include "views/widescreen_hooks.h"

namespace {

using test_support::GuestMemoryBuilder;
using test_support::ScopedEnv;
using test_support::TestMachine;
using testing::HasSubstr;
using testing::Not;

// Plants short runs of PowerPC instructions in an emulated machine's memory, runs the feature
// installers over them and checks which hooks, recorded values and messages come out. The plant
// functions write the words an installer looks for; run() calls the installer and returns its
// stderr text; replace_at and notify_at read the two hook fields of an address. Hook slots,
// feature_values and the camera state are global, so they must be reset before each install that
// is judged alone. Tests that go through a table do that by calling SetUp again for each row.
constexpr uint32_t SET_DRAW_DONE = 0x8021AD88;
constexpr uint32_t RECEIVE_MESSAGE = 0x802019D4;
constexpr uint32_t LOOK_AT = 0x80205ABC;
constexpr uint32_t PERSPECTIVE = 0x80205E18;
constexpr FeatureSymbols SYMBOLS = {SET_DRAW_DONE, RECEIVE_MESSAGE, LOOK_AT, PERSPECTIVE};

// The PowerPC instruction blr, return to the caller.
constexpr uint32_t BLR = 0x4E800020;
// Encodes a PowerPC branch-and-link, whose distance is relative to its own address, so from must
// be the address the word is planted at. For 0x80116CF8 to 0x80112000 the distance is -0x4CF8;
// masked it is 0x03FFB308, and the word is 0x4BFFB309.
uint32_t bl(uint32_t from, uint32_t to) { return 0x48000001u | ((to - from) & 0x03FFFFFCu); }

// Addresses of the planted game code (fixed by the game, or free choices of
// the fixture where the installer scans).
constexpr uint32_t DRAW_DONE_SITE = 0x80100000;
// This address and the queue's below are also encoded by hand in plant_draw_done's words, so a
// change here needs one there too.
constexpr uint32_t DRAW_DONE_CALLBACK = 0x80102000;
constexpr uint32_t DRAW_DONE_QUEUE = 0x804FFF00;
constexpr uint32_t CAMERA_J = 0x801E4D00;
constexpr uint32_t FADE = 0x8011CA04;
constexpr uint32_t DRAW_PATTERN = 0x80050000;
constexpr uint32_t DRAW_FUNCTION = 0x80060000;
// Lies 0x40 bytes inside DRAW_FUNCTION: the installer matches the site but hooks the function's
// first instruction.
constexpr uint32_t DRAW_SITE = 0x80060040;
constexpr uint32_t BONES = 0x80070000;
constexpr uint32_t SKIN_SITE = 0x80080000;
constexpr uint32_t SKIN_CALLER = 0x80090000;
constexpr uint32_t SKIN = 0x800A0000;
constexpr uint32_t MODE_BITS = 0x800B0000;
constexpr uint32_t MENU = 0x80116470;

// Plants a chain to follow: r3 is loaded with the callback's address just before the call to
// SET_DRAW_DONE, and the callback loads r3 with the queue just before its call to RECEIVE_MESSAGE.
// The low half of an addi is signed, so 0x80500000 and 0xFF00 give 0x804FFF00, not 0x8050FF00.
void plant_draw_done(GuestMemoryBuilder& g) {
  g.words(DRAW_DONE_SITE - 8,
          {0x3C608010, 0x38632000, bl(DRAW_DONE_SITE, SET_DRAW_DONE)});  // r3 = 0x80102000
  g.words(DRAW_DONE_CALLBACK, {0x3C608050, 0x3863FF00, bl(DRAW_DONE_CALLBACK + 8, RECEIVE_MESSAGE), BLR});
}

// The menu's book: its loader and the open menu's second copy, and the two
// menu routines the reload hooks (the second calls the copy's loader).
constexpr uint32_t BOOK_LOADER = 0x80112000;
constexpr uint32_t BOOK_SECOND = 0x80112100;
constexpr uint32_t BOOK_CALLER = 0x80112200;
constexpr uint32_t MENU_CLOSED = 0x80111078;
constexpr uint32_t MENU_OPEN = 0x80111234;

// The words are tied together by their r13 offsets and calls: 0xA500 is the option, 0xA510 the
// menu's state, 0x1234 the word handed to the loader and 0x1238 where its result goes. Changing
// one word means changing its partners, or the installer stops finding the feature.
void plant_widescreen(GuestMemoryBuilder& g) {
  // lwz r0,0xA500(r13) and cmpwi r0,1: the option is read and compared with 1, which gives the
  // installer its offset.
  g.u32(0x801E4C1C, 0x800DA500).u32(0x801E4C24, 0x2C000001);
  // The menu's toggle: load the option, load r3 for the loader, flip bit 0, store the option back.
  // The store sits at 0x80116CF4.
  g.words(0x80116CE8, {0x800DA500, 0x806D1234, 0x68000001, 0x900DA500});
  g.words(MENU, {0x9421FF80, 0x7C0802A6}).u32(0x80116490, 0x800DA510);
  // Follows directly on the toggle: call the loader, store the returned r3 at 0x1238(r13), call
  // the second routine.
  g.words(0x80116CF8, {bl(0x80116CF8, BOOK_LOADER), 0x906D1238, bl(0x80116D00, BOOK_SECOND)});
  g.u32(BOOK_LOADER, 0x9421FFF0).u32(BOOK_LOADER + 24, 0x800DA500);
  g.u32(BOOK_SECOND, 0x9421FFF0);
  g.words(MENU_CLOSED, {0x9421FFF0, 0x7C0802A6}).words(MENU_OPEN, {0x9421FFE0, 0x7C0802A6});
  // The menu's state is loaded and compared with 3, the value a later test plants for an open
  // menu.
  g.u32(0x8011118C, 0x800DA510).u32(0x801111A0, 0x2C000003);
  // Two steps lead to the second routine: the menu calls BOOK_CALLER, which calls BOOK_SECOND from
  // its offset 68.
  g.u32(0x801111B8, bl(0x801111B8, BOOK_CALLER)).u32(BOOK_CALLER + 68, bl(BOOK_CALLER + 68, BOOK_SECOND));
}

// The first routine stores 1 at 0xA600(r13) if r3 is not zero, else 0, by way of neg, or and a
// shift of the sign bit. The second stores 0 at 0xA604(r13). The offsets differ so that a mix-up
// of the set and clear words would show.
void plant_pause(GuestMemoryBuilder& g) {
  g.words(0x800E5A14, {0x7C0300D0, 0x7C001B78, 0x54000FFE, 0x900DA600, BLR});
  g.words(0x801ECCE0, {0x38000000, 0x900DA604, BLR});
}

// The first pair returns the word at 0xA400(r13). The second run builds 0x80400000 - 0x100 in r4,
// with an unrelated lis for r3 between its two halves.
void plant_letterbox(GuestMemoryBuilder& g) {
  g.words(0x8012A89C, {0x806DA400, BLR});
  g.words(0x801D41D8, {0x3C808040, 0x3C608000, 0x3884FF00, 0x38000001});
}

// Plants the code of every feature in the camera group. Each small-data word has its own offset
// (0xA100 player, 0xA200 and 0xA204 draw flags, 0xA300 mode bits), so a test can tell which one an
// installer recorded.
void plant_camera_group(GuestMemoryBuilder& g) {
  // The four arguments of C_MTXLookAt in r3 to r6, then the call at CAMERA_J + 20, which returns
  // to CAMERA_J + 24.
  g.words(CAMERA_J + 4, {0x7F84E378, 0x387F018C, 0x38A10018, 0x38DC000C, bl(CAMERA_J + 20, LOOK_AT)});
  // The player's offset is in the fourth word, lwz r0,0xA100(r13); the last word compares r29 with
  // it.
  g.words(0x80123F88, {0x7C7D1B78, 0x38600002, 0x48000101, 0x800DA100, 0x7C7F1B78, 0x7C1D0040});
  g.u32(0x80123F70, 0x9421FFE0)
      .u32(0x801388CC, 0x9421FFE0)
      .u32(0x80130684, 0x9421FFE0)
      .u32(0x801188D0, 0x38630264);
  g.u32(0x801E4C40, bl(0x801E4C40, PERSPECTIVE)).u32(0x801E4C80, bl(0x801E4C80, PERSPECTIVE));
  // Two addresses built from halves in r5 and r4: 0x80300000 - 0x100 = 0x802FFF00 and 0x80310000 +
  // 0x10 = 0x80310010.
  g.u32(FADE, 0x9421FFD0).u32(0x8011CA50, 0x3CA08030).u32(0x8011CA54, 0x3C808031);
  g.u32(0x8011CA5C, 0x3805FF00).u32(0x8011CA68, 0x38840010);
  g.words(0x801197E8, {0x812DAAC0}).words(0x80119898, {0x9421FFF0, 0x3804001F});
  g.u32(0x80119944, 0x80A3003C).u32(0x8011C7F8, 0x9421FFD0);
  // r30 is stored at 0xA200(r13); the bne then skips the store at 0xA204(r13) unless r31 equals
  // the second call's result. The installer takes both offsets from these stores.
  g.words(DRAW_PATTERN, {0x9421FFF0, 0x7C0802A6, 0x90010014, 0x93E1000C, 0x93C10008, 0x7C7E1B78, 0x48000101,
                         0x7C7F1B78, 0x48000101, 0x7C1F1800, 0x93CDA200, 0x40820008, 0x93CDA204});
  g.u32(DRAW_FUNCTION, 0x9421FFE0).words(DRAW_SITE, {0x800DA200, 0x2C000000, 0x40820010});
  // A function opening that saves its four arguments, r3 to r6, in r29, r30, r31 and r27 before
  // its first call.
  g.words(BONES, {0x9421FFE0, 0x7C0802A6, 0x90010024, 0xBF61000C, 0x7C7D1B78, 0x7C9E2378, 0x7CBF2B78,
                  0x7CDB3378, 0x48000101});
  g.words(SKIN_SITE, {0x38800000, bl(SKIN_SITE + 4, SKIN_CALLER), 0x7FA3EB78, bl(SKIN_SITE + 12, SKIN)});
  // This call ties the skinning to the bones: SKIN_CALLER counts as the skinning's caller through
  // its call to BONES.
  g.u32(SKIN_CALLER + 0x10, bl(SKIN_CALLER + 0x10, BONES));
  // Clears the bits of r3 from the word at 0xA300(r13), or sets them if the branch is not taken,
  // then stores the word back at the same offset.
  g.words(MODE_BITS, {0x800DA300, 0x7C041878, 0x41820008, 0x7C041B78, 0x28040000, 0x908DA300});
}

// Each word is a function's opening stwu, whose low half is the stack frame's size. That size is
// part of what the installer checks, so 0xFFE0 and 0xFFC0 can't be exchanged.
void plant_sanity(GuestMemoryBuilder& g) {
  g.u32(0x8006EB6C, 0x9421FFE0).u32(0x8006A190, 0x9421FFF0).u32(0x80069A54, 0x9421FFF0);
  g.u32(0x8004305C, 0x9421FFE0).u32(0x800697C0, 0x9421FFC0).u32(0x80043380, 0x9421FFC0);
}

// Three flash routines, each an opening stwu and one bl to it from a caller. The installer needs
// both words of a pair.
void plant_flashes(GuestMemoryBuilder& g) {
  g.u32(0x8017C9DC, 0x9421FFE0).u32(0x80183F64, bl(0x80183F64, 0x8017C9DC));
  g.u32(0x80145760, 0x9421FF10).u32(0x80014DB0, bl(0x80014DB0, 0x80145760));
  g.u32(0x8006B270, 0x9421FFC0).u32(0x8006C970, bl(0x8006C970, 0x8006B270));
}

// A slot has two separate fields: a replace hook can stand in for the game's function, a notify
// hook watches the address. Tests look at both, as a hook in the wrong field would change what the
// game runs.
HookFn replace_at(uint32_t a) { return hook_slot_of(a)->replace; }
HookFn notify_at(uint32_t a) { return hook_slot_of(a)->notify; }

class FeatureHooksTest : public testing::Test {
 protected:
  // Also called by hand between the rows of table tests, so it has to bring all shared state back
  // by itself. The variables are unset so that settings in the developer's shell can't change
  // which hooks or messages appear.
  void SetUp() override {
    test_support::reset_hook_layer();
    for (const char* name : {"KV_CAMSTACK_LOG", "KV_DETAIL_POOLS", "KV_DETAIL_LOG"}) env_.unset(name);
    feature_values = {};
    camera_reset();
    for (uint8_t& on : camera_collision_routines) on = 0;
  }
  void TearDown() override { test_support::reset_hook_layer(); }

  // Returns what the installer printed. GoogleTest allows one stderr capture at a time, so an
  // installer passed here must not call run() itself.
  std::string run(const std::function<void(Machine*)>& installer) {
    testing::internal::CaptureStderr();
    installer(machine_.get());
    return testing::internal::GetCapturedStderr();
  }

  // 48 MB: the detail pools need the game's full memory.
  TestMachine machine_{RAM_SIZE_DEFAULT};
  // Built from machine_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  GuestMemoryBuilder g_{*machine_};
  ScopedEnv env_;
};

TEST_F(FeatureHooksTest, DrawDoneQueueIsTrackedThroughTheCallback) {
  plant_draw_done(g_);
  std::string log = run([](Machine* m) { feature_install_draw_done_queue(m, SYMBOLS); });
  EXPECT_EQ(log, "[gx] draw-done callback 0x80102000 waits on queue 0x804FFF00\n");
  EXPECT_EQ(feature_values.draw_done_callback, DRAW_DONE_CALLBACK);
  EXPECT_EQ(feature_values.draw_done_queue, DRAW_DONE_QUEUE);
}

TEST_F(FeatureHooksTest, DrawDoneQueueMissesAndSkips) {
  struct Case {
    const char* name;
    std::function<void(GuestMemoryBuilder&)> change;
    FeatureSymbols symbols;
    const char* log;
  };
  // Each change breaks one link of the planted chain. The third makes the queue 0x818FFF00, the
  // fourth the callback 0x80002000. The last case has no symbol to look for and expects silence,
  // not a message.
  const Case cases[] = {
      // A call in between takes r3's value away.
      {"call clobbers r3", [](GuestMemoryBuilder& g) { g.u32(DRAW_DONE_SITE - 4, 0x48000101); }, SYMBOLS,
       "[gx] draw-done callback's queue not found\n"},
      {"blr before the receive", [](GuestMemoryBuilder& g) { g.u32(DRAW_DONE_CALLBACK + 8, BLR); }, SYMBOLS,
       "[gx] draw-done callback's queue not found\n"},
      {"queue outside main memory", [](GuestMemoryBuilder& g) { g.u32(DRAW_DONE_CALLBACK, 0x3C608190); },
       SYMBOLS, "[gx] draw-done callback's queue not found\n"},
      {"callback below the code", [](GuestMemoryBuilder& g) { g.u32(DRAW_DONE_SITE - 8, 0x3C608000); },
       SYMBOLS, "[gx] draw-done callback's queue not found\n"},
      {"no OSReceiveMessage symbol",
       [](GuestMemoryBuilder&) {},
       {SET_DRAW_DONE, 0, LOOK_AT, PERSPECTIVE},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a queue recorded by an earlier case could be taken for this one's.
    feature_values = {};
    // Planted afresh for each case, since the change before it is still in memory.
    plant_draw_done(g_);
    c.change(g_);
    EXPECT_EQ(run([&](Machine* m) { feature_install_draw_done_queue(m, c.symbols); }), c.log);
    EXPECT_EQ(feature_values.draw_done_queue, 0u);
  }
}

TEST_F(FeatureHooksTest, RegisterTrackingFollowsLisLiAddi) {
  struct Case {
    std::vector<uint32_t> words;
    bool known;
    uint32_t r3;
  };
  // The second case shows the sign extension of li: 0xFFFF becomes 0xFFFFFFFF. The last one shows
  // that instructions which don't write r3 leave its value known.
  const Case cases[] = {
      {{0x3C608010, 0x38632000}, true, 0x80102000},  // lis r3; addi r3,r3
      {{0x3860FFFF}, true, 0xFFFFFFFF},              // li r3,-1
      {{0x3C808010, 0x38640010}, true, 0x80100010},  // lis r4; addi r3,r4
      {{0x38640010}, false, 0},                      // addi from an unknown r4
      {{0x3C608010, 0x3C638000}, false, 0},          // addis r3,r3 is not followed
      {{0x3C608010, 0x7C000000, 0x60000000}, true, 0x80100000},
  };
  for (const Case& c : cases) {
    // The cases differ in length; zeroing keeps words of a longer one from following a shorter
    // one.
    g_.fill(0x80200000, 64, 0);
    for (size_t i = 0; i < c.words.size(); ++i) g_.u32(0x80200000 + 4 * static_cast<uint32_t>(i), c.words[i]);
    uint32_t r3 = 0;
    // The end address is exclusive: two words are tracked from 0x80200000 to 0x80200008.
    EXPECT_EQ(feature_track_r3(machine_.get(), 0x80200000, 0x80200000 + 4 * uint32_t(c.words.size()), &r3),
              c.known);
    // When the value is unknown, what r3 holds is left open.
    if (c.known) {
      EXPECT_EQ(r3, c.r3);
    }
  }
}

TEST_F(FeatureHooksTest, WidescreenOptionAndToggle) {
  plant_widescreen(g_);
  EXPECT_EQ(run(feature_install_widescreen), "");
  EXPECT_TRUE(feature_values.widescreen_option_found);
  // Offsets are signed 16-bit distances from r13: 0xA500 is -0x5B00.
  EXPECT_EQ(feature_values.widescreen_option_offset, int16_t(0xA500));
  EXPECT_EQ(feature_values.menu_state_offset, int16_t(0xA510));
  // -1 is neither of the option's values, 0 and 1, so it can mark that no option has been seen
  // yet.
  EXPECT_EQ(feature_values.frame_tick_last_option, -1);
  EXPECT_EQ(notify_at(MENU), &widescreen_toggle_notify);
  EXPECT_EQ(notify_at(BOOK_LOADER), &widescreen_book_noted);
  EXPECT_EQ(replace_at(MENU_CLOSED), &widescreen_menu_hook);
  EXPECT_EQ(replace_at(MENU_OPEN), &widescreen_menu_hook);

  // The second copy's call must go to the second routine.
  test_support::reset_hook_layer();
  // Sends the inner call to the first routine instead. The whole reload is then refused, including
  // the hooks on the two menu routines, whose own words are unchanged.
  g_.u32(BOOK_CALLER + 68, bl(BOOK_CALLER + 68, BOOK_LOADER));
  EXPECT_EQ(run(feature_install_widescreen),
            "[widescreen] the menu's book loader not found: it keeps its shape\n");
  EXPECT_EQ(notify_at(BOOK_LOADER), nullptr);
  EXPECT_EQ(replace_at(MENU_OPEN), nullptr);
  // Mended before the next part, so that the toggle's word is the one thing wrong there.
  g_.u32(BOOK_CALLER + 68, bl(BOOK_CALLER + 68, BOOK_SECOND));

  // The toggle's store must name the option's word.
  test_support::reset_hook_layer();
  // The toggle still loads from 0xA500 but now stores to 0xA504, so it no longer changes the
  // option that was found.
  g_.u32(0x80116CF4, 0x900DA504);
  EXPECT_EQ(run(feature_install_widescreen),
            "[widescreen] the options menu's toggle not found: the launcher sets it\n");
  EXPECT_TRUE(feature_values.widescreen_option_found);
  EXPECT_EQ(notify_at(MENU), nullptr);
}

TEST_F(FeatureHooksTest, TheOptionChangedWithTheMenuOpenReloadsBothBooksBeforeTheRoutine) {
  plant_widescreen(g_);
  run(feature_install_widescreen);
  constexpr uint32_t R13 = 0x80600000;
  Machine* m = machine_.get();
  // Gives the address the guest's lwz would use, with the offset sign-extended: 0xA500 gives
  // 0x805FA500, while 0x1234 gives 0x80601234.
  auto sdata = [](uint16_t offset) {
    return R13 + static_cast<uint32_t>(int32_t{static_cast<int16_t>(offset)});
  };
  // Option 0 is 4:3, state 3 is the open menu, and the last word is the argument the reload must
  // hand to the loader.
  g_.u32(sdata(0xA500), 0).u32(sdata(0xA510), 3).u32(sdata(0x1234), 0x80654320);
  m->cpu.gpr[13] = R13;
  // Enters an address as a guest call would, with lr as the way back. True means a hook has moved
  // control elsewhere; false means the game's own code at pc runs next.
  auto enter = [&](uint32_t pc, uint32_t back) {
    m->cpu.pc = pc;
    m->cpu.lr = back;
    return hle_dispatch(m, pc);
  };
  // The book loaded at 4:3; the menu routine runs as it is.
  enter(BOOK_LOADER, 0x80116CFC);
  EXPECT_FALSE(enter(MENU_OPEN, 0x80004444));
  EXPECT_EQ(m->cpu.pc, MENU_OPEN);

  // 16:9 toggled with the menu open: the loader, the second copy, then the routine.
  g_.u32(sdata(0xA500), 1);
  std::string log = run([&](Machine*) { EXPECT_TRUE(enter(MENU_OPEN, 0x80004444)); });
  EXPECT_EQ(log, "[widescreen] the menu's book reloaded at 16:9 (menu open)\n");
  EXPECT_EQ(m->cpu.pc, BOOK_LOADER);
  // The loader is guest code and can't be called like a C++ function. The hook points pc at it and
  // lr at a resume address, and the dispatcher carries on when the guest returns there.
  EXPECT_EQ(m->cpu.lr, BOOK_RELOAD_RESUME);
  EXPECT_EQ(m->cpu.gpr[3], 0x80654320u);
  m->cpu.gpr[3] = 0x80700000;  // the new book
  EXPECT_TRUE(enter(BOOK_RELOAD_RESUME, 0));
  // The first resume stores the loader's result where the game's toggle would, at 0x1238(r13),
  // then starts the second routine.
  EXPECT_EQ(g_.get32(sdata(0x1238)), 0x80700000u);
  EXPECT_EQ(m->cpu.pc, BOOK_SECOND);
  EXPECT_TRUE(enter(BOOK_RELOAD_RESUME, 0));
  // The second resume ends the reload: the menu routine is entered at last, with the caller's own
  // lr put back so that it returns as if nothing had come between.
  EXPECT_EQ(m->cpu.pc, MENU_OPEN);
  EXPECT_EQ(m->cpu.lr, 0x80004444u);
  EXPECT_FALSE(enter(MENU_OPEN, 0x80004444));  // the book matches now

  // A state loaded during a reload: no hold, and the next entry loads again.
  g_.u32(sdata(0xA500), 0);
  // Back to 4:3, so the book is out of step again and a reload starts. It is left at its first
  // step, state 1.
  EXPECT_TRUE(enter(MENU_CLOSED, 0x80004444));
  EXPECT_EQ(book_reload.state, 1u);
  book_reload_state_loaded();
  EXPECT_EQ(book_reload.state, 0u);
  // -1 matches neither option, which is why the next menu entry loads the book again.
  EXPECT_EQ(book_reload.option_seen, -1);
  EXPECT_TRUE(enter(MENU_CLOSED, 0x80004444));
  EXPECT_EQ(m->cpu.pc, BOOK_LOADER);
  // The record is global and stands in the middle of a reload here; clear it so that no later test
  // resumes it.
  book_reload = {};
}

TEST_F(FeatureHooksTest, WholeInstallFillsTheDispatchersRecord) {
  plant_widescreen(g_);
  run([](Machine* m) { feature_install_before_coop(m, SYMBOLS); });
  // feature_values is the installers' record and game_feature_values the dispatcher's. This checks
  // that the whole install carries the values over, which the single installers' tests don't look
  // at.
  EXPECT_TRUE(game_feature_values.widescreen_option_found);
  EXPECT_EQ(game_feature_values.widescreen_option_offset, int16_t(0xA500));
  EXPECT_EQ(game_feature_values.menu_state_offset, int16_t(0xA510));
}

TEST_F(FeatureHooksTest, PauseFlagAndLetterboxRecordTheirWords) {
  plant_pause(g_);
  plant_letterbox(g_);
  // The order in which the two calls run is unspecified, but they can't overlap, so each has its
  // own capture.
  EXPECT_EQ(run(feature_install_pause_flag) + run(feature_install_letterbox), "");
  EXPECT_TRUE(feature_values.pause_flag_found);
  EXPECT_EQ(feature_values.pause_set_offset, int16_t(0xA600));
  EXPECT_EQ(feature_values.pause_clear_offset, int16_t(0xA604));
  EXPECT_TRUE(feature_values.letterbox_found);
  EXPECT_EQ(feature_values.letterbox_offset, int16_t(0xA400));
  // 0x80400000 - 0x100 + 188 is 0x803FFFBC: the base built by the planted lis and addi, plus a
  // fixed distance of 188.
  EXPECT_EQ(feature_values.letterbox_address, 0x80400000u - 0x100 + 188);
}

TEST_F(FeatureHooksTest, CameraGroupPlacesEveryHookAndRecordsItsValues) {
  plant_camera_group(g_);
  env_.set("KV_DETAIL_LOG", "1");
  std::string log = run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); });
  EXPECT_EQ(log, "[detail] the meshes' pools are 4 times the game's\n");
  EXPECT_EQ(notify_at(LOOK_AT), &camera_lookat_notify);
  // A hook at C_MTXLookAt sees every caller; this return address, one word after the planted bl,
  // tells the game's camera from the others.
  EXPECT_EQ(feature_values.camera_call_return, CAMERA_J + 24);
  EXPECT_EQ(camera_state.player_slot, int16_t(0xA100));
  EXPECT_EQ(camera_state.collision_test, &camera_collision_wrapper);
  EXPECT_EQ(camera_collision_routines[2], 1);
  EXPECT_EQ(notify_at(PERSPECTIVE), &camera_projection_hook);
  // Each is the address of a planted call plus 4.
  EXPECT_EQ(feature_values.projection_call_returns[0], 0x801E4C44u);
  EXPECT_EQ(feature_values.projection_call_returns[1], 0x801E4C84u);
  EXPECT_EQ(replace_at(FADE), &camera_fade_replace);
  EXPECT_EQ(feature_values.fade_camera_records[0], 0x802FFF00u);
  EXPECT_EQ(feature_values.fade_camera_records[1], 0x80310010u);
  // The first of the two fade records doubles as the game's camera.
  EXPECT_EQ(camera_state.game_camera, 0x802FFF00u);
  EXPECT_EQ(replace_at(0x801197E8), &detail_pools_init);
  EXPECT_EQ(replace_at(0x80119898), &detail_pool_take);
  EXPECT_EQ(replace_at(0x80119944), &detail_pool_fits);
  EXPECT_EQ(replace_at(0x8011C7F8), &detail_share_totals);
  // The share hook records the totals itself: no watch beside it.
  EXPECT_EQ(notify_at(0x8011C7F8), nullptr);
  EXPECT_EQ(notify_at(0x80129DDC), &detail_draw_watch);
  EXPECT_EQ(notify_at(0x8017C128), &detail_frame_watch);
  EXPECT_EQ(feature_values.draw_flag_offsets[0], int16_t(0xA200));
  EXPECT_EQ(feature_values.draw_flag_offsets[1], int16_t(0xA204));
  EXPECT_EQ(replace_at(DRAW_FUNCTION), &camera_characters_draw_hook);
  EXPECT_EQ(notify_at(BONES), &camera_bones_hook);
  EXPECT_EQ(notify_at(SKIN_CALLER), &camera_skinning_start_hook);
  EXPECT_EQ(replace_at(SKIN), &camera_skinning_hook);
  EXPECT_EQ(feature_values.skinning_function, SKIN);
  EXPECT_TRUE(feature_values.mode_bits_found);
  EXPECT_EQ(feature_values.mode_bits_offset, int16_t(0xA300));
  // Every placed entry is the views' own body.
  for (HookFn body : {notify_at(PERSPECTIVE), replace_at(DRAW_FUNCTION), notify_at(BONES),
                      notify_at(SKIN_CALLER), replace_at(SKIN), notify_at(LOOK_AT), replace_at(FADE),
                      replace_at(0x801197E8), replace_at(0x80119898), replace_at(0x80119944),
                      replace_at(0x8011C7F8), notify_at(0x80129DDC), notify_at(0x8017C128)}) {
    EXPECT_FALSE(camera_hook_is_stand_in(body));
    EXPECT_NE(body, nullptr);
  }
}

TEST_F(FeatureHooksTest, WithoutTheGamesCameraNothingOfTheGroupIsPlaced) {
  plant_camera_group(g_);
  // Changes the third argument's stack offset from 0x18 to 0x19, one bit in one word.
  g_.u32(CAMERA_J + 12, 0x38A10019);
  EXPECT_EQ(run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); }),
            "[camera] the game's camera not found: only its own fixed cameras\n");
  // The camera's call is the gate of the whole group: when it is missing, features whose own words
  // are intact are not placed either.
  for (uint32_t a : {LOOK_AT, PERSPECTIVE, FADE, 0x801197E8u, DRAW_FUNCTION, BONES, SKIN}) {
    EXPECT_EQ(replace_at(a), nullptr) << std::hex << a;
    EXPECT_EQ(notify_at(a), nullptr) << std::hex << a;
  }
  EXPECT_EQ(camera_state.player_slot, 0);

  // The same when the symbol table lacks C_MTXLookAt.
  EXPECT_EQ(run([](Machine* m) { feature_install_camera_group(m, {0, 0, 0, PERSPECTIVE}); }),
            "[camera] the game's camera not found: only its own fixed cameras\n");
}

TEST_F(FeatureHooksTest, DetailPoolsOffWithTheirSwitchLeaveAllThreeWatches) {
  plant_camera_group(g_);
  // The log switch stays on while the pools are off, so the watches have to work without the pool
  // hooks.
  env_.set("KV_DETAIL_POOLS", "0").set("KV_DETAIL_LOG", "1");
  EXPECT_EQ(run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); }), "");
  EXPECT_EQ(replace_at(0x801197E8), nullptr);
  // With no share hook to record the totals at this address, a watch does it instead.
  EXPECT_EQ(notify_at(0x8011C7F8), &detail_totals_watch);
  EXPECT_EQ(notify_at(0x80129DDC), &detail_draw_watch);
  EXPECT_EQ(notify_at(0x8017C128), &detail_frame_watch);
}

TEST_F(FeatureHooksTest, TakenAddressesKeepTheirOwners) {
  plant_camera_group(g_);
  env_.set("KV_CAMSTACK_LOG", "1");
  // Not meant to run: it is a pointer to compare with, standing for some other owner of the
  // address.
  auto other = [](Machine*) {};
  // The pools would use the replace field here, yet a taken notify field is enough to refuse them,
  // and all the pool hooks together.
  hook_slot_of(0x80119944)->notify = other;   // a detail pool address
  hook_slot_of(0x801ECCEC)->replace = other;  // a camera-stack address
  hook_slot_of(DRAW_FUNCTION)->replace = other;
  // A second draw site whose function is free: the forward search goes on.
  g_.u32(0x80068000, 0x9421FFC0).words(0x80068020, {0x800DA200, 0x2C000000, 0x40820010});
  std::string log = run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); });
  EXPECT_THAT(log, HasSubstr("[detail] 0x80119944 is taken: the game keeps its pools\n"));
  EXPECT_THAT(log, HasSubstr("[camstack] can't watch 0x801ECCEC\n"));
  // The first draw function is taken but the second is hooked, so nothing is lost and no message
  // is due.
  EXPECT_THAT(log, Not(HasSubstr("draw flags")));
  EXPECT_EQ(replace_at(0x801197E8), nullptr);
  // The camera-stack watches are placed one by one: losing 0x801ECCEC doesn't stop this one.
  EXPECT_EQ(notify_at(0x801ECD68), &camstack_watch);
  EXPECT_EQ(replace_at(DRAW_FUNCTION), other);
  EXPECT_EQ(replace_at(0x80068000), &camera_characters_draw_hook);
}

TEST_F(FeatureHooksTest, SanityEffectsAndFlashDiscsInstall) {
  plant_sanity(g_);
  plant_flashes(g_);
  EXPECT_EQ(run(feature_install_sanity_effects), "");
  EXPECT_EQ(replace_at(0x8006EB6C), &sanity_test_answer);
  EXPECT_EQ(notify_at(0x8004305C), &sanity_door_roll);
  EXPECT_EQ(replace_at(0x800697C0), &sanity_mod_gate);
  EXPECT_EQ(replace_at(0x80043380), &sanity_door_arrival);
  EXPECT_EQ(notify_at(0x8006A190), &sanity_wait_log);
  EXPECT_EQ(notify_at(0x80069A54), &sanity_run_log);
  // plant_sanity writes nothing at this address or the next one, so these log hooks are placed
  // without any words to match.
  EXPECT_EQ(notify_at(0x801AD078), &sanity_sound_log);
  EXPECT_EQ(notify_at(0x801A4884), &sanity_stream_log);
  EXPECT_EQ(
      run(feature_install_flash_discs),
      "[effects] the screen flash's disc 0x8017C9DC: its unused points folded (no wedge), in its player's "
      "half\n");
  EXPECT_EQ(notify_at(0x8017C9DC), &flash_disc_notify);
  EXPECT_EQ(notify_at(0x80145760), &flash_notify_a);
  EXPECT_EQ(notify_at(0x8006B270), &flash_notify_b);
}

TEST_F(FeatureHooksTest, SanityPartsThatDoNotFit) {
  plant_sanity(g_);
  // Exchanges the two frame sizes, so both functions still open with a stwu but neither is the
  // expected one.
  g_.u32(0x8004305C, 0x9421FFC0).u32(0x800697C0, 0x9421FFE0);
  hook_slot_of(0x801AD078)->notify = [](Machine*) {};
  EXPECT_EQ(run(feature_install_sanity_effects),
            "[sanity] the door's choice not found: Random effects at doors stays off\n"
            "[sanity] 0x801AD078 already taken: its log lines stay off\n");
  EXPECT_EQ(notify_at(0x8004305C), nullptr);
  EXPECT_EQ(replace_at(0x800697C0), nullptr);
  // The arrival hook doesn't depend on the two parts that failed.
  EXPECT_EQ(replace_at(0x80043380), &sanity_door_arrival);
}

// One word of each feature changed: its message, and none of its hooks or
// values.
TEST_F(FeatureHooksTest, OneWordChangedLeavesTheFeatureOff) {
  struct Case {
    const char* name;
    std::function<void(GuestMemoryBuilder&)> plant;
    std::function<void(Machine*)> install;
    // The address whose word is altered. It must lie in what plant writes, and in the part the
    // installer compares.
    uint32_t changed;
    const char* log;
    // True if any trace of the feature is left, whether a hook or a recorded value, so each row
    // looks at whatever its feature would set.
    std::function<bool()> installed;
  };
  auto any_hook = [](std::initializer_list<uint32_t> addresses) {
    // Copies the addresses into a vector, because the array behind an initializer_list is gone by
    // the time the returned function runs.
    return [addresses = std::vector<uint32_t>(addresses)] {
      for (uint32_t a : addresses) {
        if (replace_at(a) != nullptr || notify_at(a) != nullptr) return true;
      }
      return false;
    };
  };
  auto camera_group = [](Machine* m) { feature_install_camera_group(m, SYMBOLS); };
  const Case cases[] = {
      {"widescreen option", plant_widescreen, feature_install_widescreen, 0x801E4C1C,
       "[widescreen] the game's option not found: 16:9 stretches its picture\n",
       [] { return feature_values.widescreen_option_found || notify_at(MENU) != nullptr; }},
      {"pause flag", plant_pause, feature_install_pause_flag, 0x801ECCE8,
       "[hle] pause menu flag not found: L/R icons show triggers there too\n",
       [] { return feature_values.pause_flag_found; }},
      {"letterbox", plant_letterbox, feature_install_letterbox, 0x801D41E4,
       "[hle] letterbox not found: only the movies fast-forward\n",
       [] { return feature_values.letterbox_found; }},
      {"player", plant_camera_group, camera_group, 0x80123F9C,
       "[camera] the player not found: no third-person camera\n",
       [] { return camera_state.player_slot != 0 || camera_state.collision_test != nullptr; }},
      {"collision", plant_camera_group, camera_group, 0x801188D0,
       "[camera] the game's collision not found: the camera goes through walls\n",
       [] { return camera_state.collision_test != nullptr; }},
      {"fade", plant_camera_group, camera_group, 0x8011CA5C,
       "[camera] the game's fade not found: it measures from its own camera\n",
       [] { return replace_at(FADE) != nullptr || camera_state.game_camera != 0; }},
      {"detail pools", plant_camera_group, camera_group, 0x8011989C,
       "[detail] the game's pools not found: it keeps its own\n",
       any_hook({0x801197E8, 0x80119898, 0x80119944})},
      {"draw flags", plant_camera_group, camera_group, DRAW_PATTERN + 44,
       "[camera] the player's draw flags not found: looking closely hides the player\n",
       any_hook({DRAW_FUNCTION})},
      {"bones", plant_camera_group, camera_group, BONES + 28,
       "[camera] the characters' bones not found: first person at a set height\n",
       any_hook({BONES, SKIN_CALLER, SKIN})},
      {"skinning", plant_camera_group, camera_group, SKIN_SITE + 8,
       "[camera] the characters' skinning not found: first person aiming draws the whole player\n",
       any_hook({SKIN_CALLER, SKIN})},
      {"mode bits", plant_camera_group, camera_group, MODE_BITS + 20,
       "[camera] the player's mode bits not found: looking closely is told by the game's zoom\n",
       [] { return feature_values.mode_bits_found; }},
      {"sanity", plant_sanity, feature_install_sanity_effects, 0x8006A190,
       "[sanity] the game's effects not found: Sanity Effects stays off\n",
       any_hook({0x8006EB6C, 0x8004305C, 0x800697C0, 0x80043380, 0x8006A190, 0x801AD078})},
      {"flash disc", plant_flashes, feature_install_flash_discs, 0x80183F64,
       "[effects] the screen flash's disc 0x8017C9DC not taken: the flash keeps its wedge\n",
       any_hook({0x8017C9DC, 0x80145760, 0x8006B270})},
      {"flash a", plant_flashes, feature_install_flash_discs, 0x80014DB0,
       "[effects] the flash 0x80145760 not taken: its flash is in player 1's half\n", any_hook({0x80145760})},
      {"flash b", plant_flashes, feature_install_flash_discs, 0x8006B270,
       "[effects] the flash 0x8006B270 not taken: its flash is in player 1's half\n", any_hook({0x8006B270})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest calls SetUp once for the whole test; each row needs empty hook slots and values
    // of its own.
    SetUp();
    // Clears 4 MB from 0x80003000, which covers all the planted code. Installers that scan would
    // otherwise find words left by an earlier row.
    g_.fill(0x80003000, 0x00400000, 0);
    c.plant(g_);
    // Flips the lowest bit of the rA field in a load, store or addi: 0x800DA500, based on r13,
    // becomes 0x800CA500, based on r12. In a bl it moves the target by 0x10000.
    g_.u32(c.changed, g_.get32(c.changed) ^ 0x00010000);
    std::string log = run(c.install);
    // A substring, since an installer of several features may print lines for the others as well.
    EXPECT_THAT(log, HasSubstr(c.log));
    EXPECT_FALSE(c.installed());
  }
}

// Every stand-in replace hook the installers place, and the characters'
// draw while no camera mode runs, lets the game's own function run: a hook
// that only returned would skip the fade, the pools, the characters' draw...
// (The skinned draw's hook runs the game's routine itself, by a guest call.)
TEST_F(FeatureHooksTest, PlacedReplaceHooksLetTheGamesCodeRun) {
  plant_camera_group(g_);
  plant_sanity(g_);
  run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); });
  run(feature_install_sanity_effects);
  const uint32_t replaced[] = {FADE,          0x801197E8, 0x80119898, 0x80119944, 0x8011C7F8,
                               DRAW_FUNCTION, 0x8006EB6C, 0x800697C0, 0x80043380};
  for (uint32_t pc : replaced) {
    SCOPED_TRACE(testing::Message() << std::hex << pc);
    ASSERT_NE(replace_at(pc), nullptr);
    machine_.cpu().pc = pc;
    machine_.cpu().lr = 0x80004444;
    // False with pc unchanged means that the hook ran and the game's function at pc is still to be
    // executed.
    EXPECT_FALSE(hle_dispatch(machine_.get(), pc));
    EXPECT_EQ(machine_.cpu().pc, pc);
  }
}

// A field an earlier installer (an SDK table row, say) already holds: the
// feature says what the player loses and places nothing of its own.
TEST_F(FeatureHooksTest, AddressClaimedEarlierLeavesTheFeatureOff) {
  struct Case {
    const char* name;
    uint32_t claimed;
    // Chooses which of the slot's two fields the other owner holds. Several rows claim the field
    // the feature itself would not use, to show that either one blocks it.
    bool claim_replace;
    std::function<void(Machine*)> install;
    const char* log;
    // Addresses beyond the claimed one that must stay empty because their features depend on it.
    std::vector<uint32_t> not_hooked;
  };
  auto camera_group = [](Machine* m) { feature_install_camera_group(m, SYMBOLS); };
  const Case cases[] = {
      {"menu toggle",
       MENU,
       false,
       feature_install_widescreen,
       "[widescreen] the options menu's toggle not found: the launcher sets it\n",
       {}},
      {"game camera",
       LOOK_AT,
       false,
       camera_group,
       "[camera] the game's camera not found: only its own fixed cameras\n",
       {PERSPECTIVE, FADE, DRAW_FUNCTION, BONES, SKIN}},
      {"projection",
       PERSPECTIVE,
       false,
       camera_group,
       "[camera] the game's projection not found: third person zooms with it\n",
       {}},
      {"fade",
       FADE,
       false,
       camera_group,
       "[camera] the game's fade not found: it measures from its own camera\n",
       {}},
      {"bones",
       BONES,
       true,
       camera_group,
       "[camera] the characters' bones not found: first person at a set height\n",
       {SKIN_CALLER, SKIN}},
      {"skinning",
       SKIN,
       false,
       camera_group,
       "[camera] the characters' skinning not found: first person aiming draws the whole player\n",
       {SKIN_CALLER}},
      {"door choice",
       0x8004305C,
       false,
       feature_install_sanity_effects,
       "[sanity] the door's choice not found: Random effects at doors stays off\n",
       {}},
      {"flash disc",
       0x8017C9DC,
       false,
       feature_install_flash_discs,
       "[effects] the screen flash's disc 0x8017C9DC not taken: the flash keeps its wedge\n",
       {0x80145760, 0x8006B270}},
  };
  auto other = [](Machine*) {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also frees the slot claimed by the row before.
    SetUp();
    // Everything is planted for every row with all words intact, so the claimed slot is the one
    // reason to refuse. No words are altered, which is why memory needs no clearing between rows.
    plant_widescreen(g_);
    plant_camera_group(g_);
    plant_sanity(g_);
    plant_flashes(g_);
    // The conditional below names one of the two fields as an lvalue, so the assignment writes
    // into the slot itself.
    HookSlot* slot = hook_slot_of(c.claimed);
    (c.claim_replace ? slot->replace : slot->notify) = other;
    EXPECT_THAT(run(c.install), HasSubstr(c.log));
    EXPECT_EQ(c.claim_replace ? slot->replace : slot->notify, other);
    // The free field must stay empty too: a feature may not settle beside the owner.
    EXPECT_EQ(c.claim_replace ? slot->notify : slot->replace, nullptr);
    for (uint32_t a : c.not_hooked) {
      EXPECT_EQ(replace_at(a), nullptr) << std::hex << a;
      EXPECT_EQ(notify_at(a), nullptr) << std::hex << a;
    }
  }
}

// A disc whose code differs at the option's load loses widescreen only.
TEST_F(FeatureHooksTest, WithoutTheWidescreenOptionTheOtherFeaturesInstall) {
  plant_draw_done(g_);
  plant_widescreen(g_);
  plant_pause(g_);
  plant_letterbox(g_);
  plant_camera_group(g_);
  // The option's load is based on r12 instead of r13, so 0xA500 is no longer an offset from r13.
  g_.u32(0x801E4C1C, 0x800CA500);
  std::string log = run([](Machine* m) { feature_install_before_coop(m, SYMBOLS); });
  EXPECT_THAT(log, HasSubstr("[widescreen] the game's option not found: 16:9 stretches its picture\n"));
  // Without the option the toggle is passed over in silence, so the player reads one widescreen
  // message instead of two.
  EXPECT_THAT(log, Not(HasSubstr("toggle")));
  EXPECT_FALSE(game_feature_values.widescreen_option_found);
  EXPECT_EQ(game_feature_values.widescreen_option_offset, 0);
  EXPECT_EQ(game_feature_values.menu_state_offset, 0);
  EXPECT_EQ(notify_at(MENU), nullptr);
  EXPECT_EQ(feature_values.draw_done_queue, DRAW_DONE_QUEUE);
  EXPECT_TRUE(feature_values.pause_flag_found);
  EXPECT_TRUE(feature_values.letterbox_found);
  EXPECT_EQ(notify_at(LOOK_AT), &camera_lookat_notify);
  EXPECT_TRUE(feature_values.mode_bits_found);
}

TEST_F(FeatureHooksTest, OneProjectionCallIsEnoughButNoneIsNot) {
  plant_camera_group(g_);
  // Erases the first of the two planted calls.
  g_.u32(0x801E4C40, 0);
  run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); });
  EXPECT_EQ(notify_at(PERSPECTIVE), &camera_projection_hook);
  // Return addresses are packed from the front, so the second call's lands in entry 0 and entry 1
  // stays 0.
  EXPECT_EQ(feature_values.projection_call_returns[0], 0x801E4C84u);
  EXPECT_EQ(feature_values.projection_call_returns[1], 0u);

  test_support::reset_hook_layer();
  // The hooks and values of the first half would otherwise still be there, and the checks below
  // would say nothing about this install.
  feature_values = {};
  g_.u32(0x801E4C80, 0);
  EXPECT_THAT(run([](Machine* m) { feature_install_camera_group(m, SYMBOLS); }),
              HasSubstr("[camera] the game's projection not found: third person zooms with it\n"));
  EXPECT_EQ(notify_at(PERSPECTIVE), nullptr);
}

}  // namespace
