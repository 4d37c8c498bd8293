// The Tome controls page's hooks: what they claim through the texture
// layer's routing, the rows and target built from player 1's bindings, the
// worker's page handed out and made again after a rebinding, a worker that
// cannot start or draw, and the process ending while a page is drawn.
#include "art/tome/tome_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "art/art_start.h"
#include "art/glyph_art.h"
#include "art/hand_font.h"
#include "art/tome/tome_drawing.h"
#include "tests/art/tome_fixture.h"
#include "textures/hooks/hook_table.h"

namespace {

using tome_test::synthetic_page;
using tome_test::use_resources;

PlayerBindings& player() { return controls_player(0); }

void clear_bindings() {
  for (ActionBinding& a : player().actions) {
    a.button0 = BUTTON_NONE;
    a.button1 = BUTTON_NONE;
    a.key = 0;
  }
}

// Until the worker is done with the page (a bounded wait for its event).
bool wait_idle() {
  for (int i = 0; i < 6000; ++i) {
    if (!tome_page_status().busy) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class TomePage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(tome_test::kHandFontSource))
      GTEST_SKIP() << "no DejaVu face for the hand font";
    use_resources();
    ASSERT_TRUE(wait_idle());
    tome_page_reset();
    clear_bindings();
  }
  void TearDown() override {
    wait_idle();
    tome_page_reset();
    reset_texture_features();
    clear_bindings();
    unsetenv("KV_GLYPHS");
    controls_glyphs_reset();
  }
};

TEST_F(TomePage, OnlyThePagesAreClaimedThroughTheRouting) {
  picture_art_start();
  const uint64_t other = 0x1234567890ABCDEFull;
  EXPECT_TRUE(texture_hook_size_test(14, 432, 480, nullptr));
  EXPECT_FALSE(tome_page_size_match(14, 432, 481));
  EXPECT_FALSE(tome_page_size_match(6, 432, 480));
  EXPECT_FALSE(texture_hook_hash_test(14, 432, 480, other, nullptr));
  for (uint64_t page : kTomePageHashes) EXPECT_TRUE(texture_hook_hash_test(14, 432, 480, page, nullptr));
  // A hash given to the page switch is claimed too.
  tome_page_add_hash(other);
  EXPECT_TRUE(texture_hook_hash_test(14, 432, 480, other, nullptr));
  // The page's size is versioned by the glyph-art generation.
  EXPECT_EQ(texture_hook_generation(14, 432, 480, nullptr), glyph_art_generation());
}

TEST_F(TomePage, TheTargetIsTheLastTriggerOrShoulder) {
  struct Case {
    int32_t first, second;
    const char* target;
  } cases[] = {{BUTTON_LB, BUTTON_RT, "xbox/rt.png"},
               {BUTTON_RT, BUTTON_LB, "xbox/rt.png"},
               {BUTTON_SOUTH, BUTTON_NONE, "xbox/south.png"},
               {BUTTON_RB, BUTTON_LB, "xbox/rb.png"},
               {BUTTON_NONE, BUTTON_NONE, "=-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    player().actions[6].button0 = c.first;
    player().actions[6].button1 = c.second;
    EXPECT_EQ(tome_page_job(0).target_icon, c.target);
  }
}

TEST_F(TomePage, TheQuickSpellsJoinOnTheDpadInItsOrder) {
  struct Case {
    const char* name;
    int32_t buttons[4];
    int32_t extra;
    size_t entries;
  } cases[] = {
      {"up, down, left, right", {BUTTON_DUP, BUTTON_DDOWN, BUTTON_DLEFT, BUTTON_DRIGHT}, BUTTON_NONE, 1},
      {"another order", {BUTTON_DUP, BUTTON_DLEFT, BUTTON_DDOWN, BUTTON_DRIGHT}, BUTTON_NONE, 4},
      {"an extra button", {BUTTON_DUP, BUTTON_DDOWN, BUTTON_DLEFT, BUTTON_DRIGHT}, BUTTON_SOUTH, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i) player().actions[8 + i].button0 = c.buttons[i];
    player().actions[8].button1 = c.extra;
    const TomePageJob job = tome_page_job(0);
    ASSERT_EQ(job.rows.size(), 9u);
    EXPECT_EQ(job.rows[6].label, "Quick Spell #2-5");
    ASSERT_EQ(job.rows[6].icons.size(), c.entries);
    if (c.entries == 1) {
      EXPECT_EQ(job.rows[6].icons[0], "xbox/dup.png|xbox/ddown.png|xbox/dleft.png|xbox/dright.png");
    }
  }
  EXPECT_EQ(tome_page_job(0).rows[0].icons, std::vector<std::string>{"xbox/stick_l.png"});
}

TEST_F(TomePage, KeyboardRowsNameTheKeys) {
  use_resources("kb");
  constexpr int32_t kKeyW = 26, kKeypad5 = 93;
  player().actions[0].key = kKeyW;
  player().actions[1].key = kKeypad5;
  const TomeIconContext keyboard{true, "kb"};
  EXPECT_EQ(tome_row_icons(keyboard, 0), std::vector<std::string>{"kb/w.png"});
  EXPECT_EQ(tome_row_icons(keyboard, 1), std::vector<std::string>{"=Keypad 5"});
  EXPECT_EQ(tome_row_icons(keyboard, 2), std::vector<std::string>{"=-"});
  const TomePageJob job = tome_page_job(0);
  EXPECT_EQ(job.style, "kb");
  EXPECT_EQ(job.rows[0].icons, (std::vector<std::string>{"kb/w.png", "kb/a.png", "kb/s.png", "kb/d.png"}));
  EXPECT_EQ(job.rows[1].label, "Attack / Select");
  EXPECT_EQ(job.rows[8].label, "Access / Return from Book");
}

// Make until it stops answering 2; the answer, its picture freed.
int make_until_done(const std::vector<uint8_t>& page, uint32_t* w, uint32_t* h) {
  for (;;) {
    uint8_t* out = nullptr;
    const int answer = make_tome_page(page.data(), 432, 480, &out, w, h);
    std::free(out);
    if (answer != 2) return answer;
    if (!wait_idle()) return -1;
  }
}

TEST_F(TomePage, ARebindingMakesTheNextPage) {
  const std::vector<uint8_t> page = synthetic_page();
  player().actions[0].button0 = BUTTON_SOUTH;
  const uint64_t before = glyph_art_generation();
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make_tome_page(page.data(), 432, 481, &out, &w, &h), 0);
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 2);
  EXPECT_EQ(out, nullptr);
  // While the worker draws, make keeps answering 2 and starts no other.
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 2);
  ASSERT_EQ(make_until_done(page, &w, &h), 1);
  EXPECT_EQ(w, 1728u);
  EXPECT_EQ(h, 1920u);
  EXPECT_EQ(tome_page_status().signature, controls_signature());

  // The rebinding changes the generation, so the renderer asks again; the
  // old page is not given for the new bindings.
  player().actions[0].button0 = BUTTON_EAST;
  EXPECT_NE(glyph_art_generation(), before);
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 2);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(make_until_done(page, &w, &h), 1);
  EXPECT_EQ(tome_page_status().signature, controls_signature());
}

TEST_F(TomePage, AWorkerThatCannotStartLeavesNothingBusy) {
  tome_page_set_worker_start([](TomePageJob*) { return false; });
  const std::vector<uint8_t> page = synthetic_page();
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 0);
  EXPECT_FALSE(tome_page_status().busy);
  EXPECT_FALSE(tome_page_status().ready);
  // Once it starts again, so does the page.
  tome_page_set_worker_start(nullptr);
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 2);
}

TEST_F(TomePage, APageThatCouldNotBeDrawnIsNotAskedForAgainUntilARebinding) {
  const std::vector<uint8_t> page = synthetic_page();
  tome_page_abandon(controls_signature());
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 0);
  player().actions[0].button0 = BUTTON_NORTH;
  EXPECT_EQ(make_tome_page(page.data(), 432, 480, &out, &w, &h), 2);
}

// Starts a page and ends the process at once, the worker still drawing.
void exit_while_drawing(const std::vector<uint8_t>& page) {
  uint8_t* out = nullptr;
  uint32_t w = 0;
  uint32_t h = 0;
  if (make_tome_page(page.data(), 432, 480, &out, &w, &h) != 2) std::_Exit(3);
  std::exit(0);
}

// The worker keeps drawing while the process exits: what it touches outlives
// the static destructors.
TEST_F(TomePage, TheProcessEndsWhileAPageIsDrawn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_drawing(synthetic_page()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
