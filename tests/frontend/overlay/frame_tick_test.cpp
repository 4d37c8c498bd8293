// The front end's frame tick: the frame rate in the title (once a second,
// never with KV_NO_FPS, the plain title back when the counter goes off), and
// the two-way widescreen sync between the settings and the game's own
// option word, on a guest-memory fixture with r13 and the option at its
// offset and an injected clock; the sync's guards and the Tome-copy frame.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/overlay/frame_tick.h"
#include "frontend/settings.h"
#include "machine/hle/feature_hooks.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/support/guest_memory_builder.h"

namespace {

using frontend_test::FrontendTest;
using vantor::frontend::FrameTick;

constexpr uint32_t kR13 = 0x80080000;
constexpr int16_t kOptionOffset = -0x7F40;
// The signed offset is widened before it is made unsigned, so adding it subtracts: 0x80080000 -
// 0x7F40 is 0x800780C0. A zero-extended offset would land 0x10000 too high.
constexpr uint32_t kOptionWord = kR13 + uint32_t(int32_t(kOptionOffset));

// What the injected services report and what they record. It is one global because the service
// lambdas capture nothing and read it on each call, so a test can change the clock, the counter or
// r13 after the FrameTick is built.
struct World {
  test_support::TestMachine* machine = nullptr;
  uint64_t now_ns = 5'000'000'000;
  std::vector<std::string> titles;
  std::map<std::string, std::string> env;
  int applies = 0;
  int saves = 0;
  int live_pages = 0;
  int frames_noted = 0;
  bool tome_copy = false;
  bool movie = false;
  bool paper_white_cap = false;
  uint32_t r13 = kR13;
  int32_t counter = 0;
};
World w;

FrameTick::Services world() {
  return FrameTick::Services{
      .watchdog_note_frame = [] { ++w.frames_noted; },
      .movie_playing = [] { return w.movie; },
      .set_paper_white_cap = [](bool on) { w.paper_white_cap = on; },
      .now =
          [](struct timespec* out) {
            out->tv_sec = time_t(w.now_ns / 1'000'000'000);
            out->tv_nsec = long(w.now_ns % 1'000'000'000);
          },
      .set_window_title = [](const char* title) { w.titles.emplace_back(title); },
      .env = [](const char* name) -> const char* {
        // An unset variable gives nullptr, as getenv does; a set one gives a pointer into the map,
        // good while its entry is left unchanged.
        const auto found = w.env.find(name);
        return found != w.env.end() ? found->second.c_str() : nullptr;
      },
      .apply_settings = [] { ++w.applies; },
      .save_settings = [] { return ++w.saves > 0; },
      .tome_copy_turn = [] { return w.tome_copy; },
      .run_live_page = [] { return ++w.live_pages > 0; },
      .machine = [] { return w.machine->get(); },
      .small_data_base = [] { return w.r13; },
      .options_event_counter = [] { return w.counter; },
  };
}

class FrameTickTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    w = World{};
    // Set after the reset above, which puts the pointer back to null; the machine service
    // dereferences it.
    w.machine = &machine_;
    feature_values = FeatureValues{};
    feature_values.widescreen_option_found = true;
    feature_values.widescreen_option_offset = kOptionOffset;
    // -1 stands for no option value seen yet, so the first tick takes the settings' side instead
    // of adopting the game's value.
    feature_values.frame_tick_last_option = -1;
  }
  void TearDown() override {
    feature_values = FeatureValues{};
    FrontendTest::TearDown();
  }

  uint32_t option() { return memory_.get32(kOptionWord); }
  void set_option(uint32_t value) { memory_.u32(kOptionWord, value); }

  // 24 MiB of guest memory, ending at 0x81800000. It is declared before memory_ because the
  // builder is constructed from it.
  test_support::TestMachine machine_{0x01800000};
  test_support::GuestMemoryBuilder memory_{*machine_};
};

TEST_F(FrameTickTest, TitleShowsTheRateOnceASecond) {
  settings.fps_counter = true;
  FrameTick tick(world());
  for (int frame = 0; frame <= 180; ++frame) {  // three seconds at 60 frames a second
    // Worked out from the frame number so that rounding does not add up: frames 60, 120 and 180
    // fall exactly 1, 2 and 3 seconds after the start.
    w.now_ns = 5'000'000'000 + uint64_t(frame) * 1'000'000'000 / 60;
    tick.tick();
  }
  const std::string shown = "Kaelvane \u2014 60 fps";
  EXPECT_EQ(w.titles, (std::vector<std::string>{shown, shown, shown}));

  // Off: the plain title, once.
  settings.fps_counter = false;
  tick.tick();
  tick.tick();
  EXPECT_EQ(w.titles.back(), "Kaelvane");
  EXPECT_EQ(w.titles.size(), 4u);
  // 181 ticks in the loop and two after it: a frame is noted whether the counter is on or off.
  EXPECT_EQ(w.frames_noted, 183);
}

TEST_F(FrameTickTest, NoFpsLeavesTheTitleAlone) {
  settings.fps_counter = true;
  w.env["KV_NO_FPS"] = "1";
  FrameTick tick(world());
  for (int frame = 0; frame <= 120; ++frame) {
    // 121 steps of 16,666,666 ns cover just over two seconds, time enough for a title if the
    // variable did not hold it back.
    w.now_ns += 1'000'000'000 / 60;
    tick.tick();
  }
  EXPECT_TRUE(w.titles.empty());
}

TEST_F(FrameTickTest, WidescreenSyncBothWays) {
  // One tick from a prepared disagreement. Aspect 1 is 4:3, 2 is 16:9 and 4 is 21:9, while the
  // game's word only says wide or not. In the first case the word went from 0 to 1 as the counter
  // moved, so the game wins and the remembered 4 returns; with the counter still, the settings win
  // and the word goes back to 0.
  struct Case {
    const char* name;
    int32_t aspect;
    int32_t last_wide;  // the aspect before 4:3, when it matters
    int32_t seen;       // the game's option as the sync last left it
    uint32_t game;      // the game's option word now
    bool counter_moved;
    int32_t aspect_after;
    uint32_t game_after;
    int saves;
    const char* log;
  };
  const Case cases[] = {
      {"turned on in the game's options after 21:9", 1, 4, 0, 1, true, 4, 1, 1,
       "[widescreen] chosen in the game's options: 21:9\n"},
      {"turned on in the game's options after 16:9", 1, 2, 0, 1, true, 2, 1, 1,
       "[widescreen] chosen in the game's options: 16:9\n"},
      {"turned off in the game's options", 2, 2, 1, 0, true, 1, 0, 1,
       "[widescreen] chosen in the game's options: 4:3\n"},
      {"the settings set to 4:3 with the game's option on", 1, 2, 1, 1, false, 1, 0, 0,
       "[widescreen] the game's option set to 4:3\n"},
      {"the settings set to 16:9 with the game's option off", 2, 2, 0, 0, false, 2, 1, 0,
       "[widescreen] the game's option set to 16:9\n"},
      {"changed with the options counter still", 1, 2, 0, 1, false, 1, 0, 0,
       "[widescreen] the game's option set to 4:3\n"},
      {"the first tick never adopts the game's value", 1, 2, -1, 1, true, 1, 0, 0,
       "[widescreen] the game's option set to 4:3\n"},
      {"in agreement", 4, 4, 1, 1, false, 4, 1, 0, ""},
  };
  for (const Case& c : cases) {
    FrameTick tick(world());
    w.saves = 0;
    w.counter = 0;
    // The aspect before 4:3 is learnt from the settings as the ticks run.
    settings.aspect = c.last_wide;
    feature_values.frame_tick_last_option = -1;
    set_option(c.last_wide != 1 ? 1 : 0);
    // Four ticks outlast the three frames in which a counter change lets the game's value in, so
    // only counter_moved can open that time again.
    for (int i = 0; i < 4; ++i) tick.tick();  // settled
    settings.aspect = c.aspect;
    // Replaces what the settling ticks left, so each case chooses whether the game's word looks
    // changed since the last sync.
    feature_values.frame_tick_last_option = c.seen;
    set_option(c.game);
    w.saves = 0;
    if (c.counter_moved) w.counter = 7;
    testing::internal::CaptureStderr();
    tick.tick();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.aspect, c.aspect_after) << c.name;
    EXPECT_EQ(option(), c.game_after) << c.name;
    EXPECT_EQ(w.saves, c.saves) << c.name;
    // The applies are not cleared after the settling ticks, so in a case without saves this also
    // requires that settling applied nothing.
    EXPECT_EQ(w.applies > 0, c.saves > 0) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(feature_values.frame_tick_last_option, c.aspect_after != 1 ? 1 : 0) << c.name;
    w.applies = 0;
  }
}

TEST_F(FrameTickTest, ThreeFramesFromACounterChangeAreUnsettled) {
  // The game's option flips on each frame after the counter moved; only the
  // first three frames adopt it.
  settings.aspect = 2;
  FrameTick tick(world());
  set_option(1);
  tick.tick();
  tick.tick();
  w.counter = 1;
  std::vector<int32_t> aspects;
  for (int frame = 0; frame < 5; ++frame) {
    // The flip starts from what the last tick left. Frames 0 to 2 show 0, 1, 0 and are adopted as
    // 1, 2, 1; frames 3 and 4 show 1, but the settings stay at 4:3 and write 0 back.
    set_option(option() != 0 ? 0 : 1);
    tick.tick();
    aspects.push_back(settings.aspect);
  }
  EXPECT_EQ(aspects, (std::vector<int32_t>{1, 2, 1, 1, 1}));
}

TEST_F(FrameTickTest, SyncWaitsForTheSmallDataBaseAndTheOption) {
  settings.aspect = 2;
  // At odds with the 16:9 setting, so a sync that did run would write 1 and be noticed.
  set_option(0);
  // A 16-bit offset reaches from 0x8000 below the base to 0x7FFF above it, and that whole span
  // must lie in guest memory. 0x80007FFC reaches below 0x80000000 and 0x817F8004 reaches past
  // 0x81800000. The last entry has a good base but offset 0, which counts as no option.
  const struct {
    uint32_t r13;
    int16_t offset;
  } skipped[] = {{0, kOptionOffset},
                 {0x80007FFC, kOptionOffset},
                 {0x81800000 - 0x7FFC, kOptionOffset},
                 {0x90000000, kOptionOffset},
                 {kR13, 0}};
  for (const auto& c : skipped) {
    FrameTick tick(world());
    w.r13 = c.r13;
    feature_values.widescreen_option_offset = c.offset;
    tick.tick();
    EXPECT_EQ(option(), 0u) << std::hex << c.r13;
    EXPECT_EQ(feature_values.frame_tick_last_option, -1) << std::hex << c.r13;
  }
  FrameTick tick(world());
  // 0x817F8000 plus 0x7FFF is 0x817FFFFF, the last byte of guest memory, so this base is still
  // accepted.
  w.r13 = 0x81800000 - 0x8000;  // the highest base the game could use
  feature_values.widescreen_option_offset = 0x100;
  tick.tick();
  EXPECT_EQ(memory_.get32(0x81800000 - 0x8000 + 0x100), 1u);
}

TEST_F(FrameTickTest, LivePageAndMovieCap) {
  FrameTick tick(world());
  tick.tick();
  EXPECT_EQ(w.live_pages, 1);
  EXPECT_FALSE(w.paper_white_cap);
  w.tome_copy = true;
  w.movie = true;
  tick.tick();
  EXPECT_EQ(w.live_pages, 1) << "no live page in player 2's Tome-copy frame";
  EXPECT_TRUE(w.paper_white_cap);
  EXPECT_EQ(w.frames_noted, 2);
}

}  // namespace
