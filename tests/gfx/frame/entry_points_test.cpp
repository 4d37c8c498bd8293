// The split page and menu state the entry points keep for the present path.
#include "gfx/frame/entry_points.h"
#include "gfx/frame/hooks.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// What the fake hooks answer. These are globals because the hook lambdas capture nothing.
bool g_held = false;
bool g_both = false;

class SplitState : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_split_present_state();
    gfx::view_hooks().split_has_held_view = [] { return g_held; };
    gfx::view_hooks().split_held_view_is_both = [] { return g_both; };
  }
  // Clears the hooks so that no later test calls these fakes.
  void TearDown() override {
    gfx::view_hooks() = {};
    reset_split_present_state();
  }
};

// An out-of-range half becomes -1, but the layout passed with it is still stored.
TEST_F(SplitState, AMenuHalfPastOneIsNone) {
  set_split_menu_half(5, 1);
  EXPECT_EQ(split_present_state().menu_half, -1);
  EXPECT_EQ(split_present_state().menu_layout, 1u);
  set_split_menu_half(1, 0);
  EXPECT_EQ(split_present_state().menu_half, 1);
  EXPECT_EQ(split_present_state().menu_layout, 0u);
}

TEST_F(SplitState, ThePageStateFollowsTheHeldView) {
  struct Case {
    bool held, both;
    uint32_t half;
    int32_t menu_half;
    uint32_t state;
    int32_t page_half;
  };
  // State 2 means both views are held, whatever the menu half is. With a single held view the
  // state is 1 if the page half equals the menu half, as in the third case, and 0 if not, as in
  // the fourth. With nothing held it is 0, though the page half is still kept. A half of 2 is no
  // page at all: -1 and state 0, even with both held.
  const Case cases[] = {
      {true, true, 1, -1, 2, 1}, {false, false, 1, -1, 0, 1}, {true, false, 1, 1, 1, 1},
      {true, false, 0, 1, 0, 0}, {true, true, 2, 1, 0, -1},
  };
  for (const Case& c : cases) {
    g_held = c.held;
    g_both = c.both;
    // The setter takes an unsigned half, so "none" is asked for with 9, which it turns into -1.
    // The menu half goes in first because the page state is compared against it.
    set_split_menu_half(uint32_t(c.menu_half < 0 ? 9 : c.menu_half), 0);
    set_split_page_half(c.half, 0);
    EXPECT_EQ(split_present_state().page_state, c.state) << c.held << c.both << c.half;
    EXPECT_EQ(split_present_state().page_half, c.page_half) << c.held << c.both << c.half;
  }
}

TEST_F(SplitState, TheCloseUpViewIsZeroOneOrNone) {
  set_split_closeup_view(1);
  EXPECT_EQ(split_present_state().closeup_view, 1);
  set_split_closeup_view(2);
  EXPECT_EQ(split_present_state().closeup_view, -1);
}

TEST(EntryPoints, ViewParamsAreBuiltWithAZeroReservedWord) {
  // Static so that the hook lambda, which captures nothing, can write to it.
  static gfx::SplitViewParams seen;
  static uint32_t seen_view = 0;
  gfx::view_hooks().split_store_view_params = [](uint32_t view, const gfx::SplitViewParams& params) {
    seen_view = view;
    seen = params;
  };
  const float basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  set_split_view_params(1, basis, 2, 3, 4, 1.5f, 1);
  // This test does not use the SplitState fixture, so it has to clear its hook itself.
  gfx::view_hooks() = {};
  EXPECT_EQ(seen_view, 1u);
  EXPECT_EQ(seen.basis[4], 1.0f);
  EXPECT_EQ(seen.position[2], 4.0f);
  EXPECT_EQ(seen.zoom, 1.5f);
  EXPECT_EQ(seen.reserved, 0u);
  EXPECT_EQ(seen.flag, 1);
  fit_window_to_aspect(0.0f, true);  // nothing at all, even with no window
  EXPECT_EQ(photo_saved_count(), 0u);
}

}  // namespace
}  // namespace vantor
