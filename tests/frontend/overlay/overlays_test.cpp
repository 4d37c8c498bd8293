// The overlays over the game: the notices' fade, placement and posting
// rules, the frame counter's one-second measurement, the skip prompt and the
// glyph cache that remembers a missing picture. Drawn into a real ImGui
// frame with a test clock; read back from the foreground draw list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/overlay/overlays.h"
#include "frontend/settings.h"
#include "tests/frontend/overlay/imgui_fixture.h"

namespace {

using frontend_test::ImGuiTest;
using frontend_test::kHeight;
using frontend_test::kWidth;
using vantor::imgui::Overlays;
using vantor::imgui::TextureId;

// The lambdas in test_services capture nothing, so a test steers the overlays through these
// globals alone: it sets a value, draws a frame and reads back what was drawn. SetUp restores them
// before each test.
uint64_t g_now_ms = 0;
float g_presented = 0.0f;
std::string g_skip_glyph;
std::vector<std::string> g_pictures_asked;
TextureId g_picture = 0;

// Both clocks come from g_now_ms, so moving it once moves them together: 10'000 ms reads as
// 10'000'000'000 ns.
Overlays::Services test_services() {
  return Overlays::Services{
      .ticks_ms = [] { return g_now_ms; },
      .ticks_ns = [] { return g_now_ms * 1'000'000; },
      .presented_fps = [] { return g_presented; },
      .display_scale = [] { return 1.0f; },
      .skip_glyph = [] { return g_skip_glyph; },
      .picture_texture =
          [](const std::string& path) {
            // The path is noted before the answer is given, so a repeated lookup shows up even
            // when the picture is missing and the answer is 0.
            g_pictures_asked.push_back(path);
            return g_picture;
          },
  };
}

class OverlaysTest : public ImGuiTest {
 protected:
  void SetUp() override {
    ImGuiTest::SetUp();
    ::setenv("KV_RES_DIR", dir().c_str(), 1);
    // The clock starts at 10 s, so 10'600 in the frame counter's test means 600 ms on.
    g_now_ms = 10'000;
    g_presented = 0.0f;
    g_skip_glyph.clear();
    g_pictures_asked.clear();
    g_picture = 0;
  }

  // The box and the text of what was drawn: the box is black, the text in
  // the overlays' parchment colour; -1 when there is none.
  struct Drawn {
    int box_alpha = -1;
    int text_alpha = -1;
    ImVec4 box{};
  };
  // Sorts the foreground list's vertices by colour. The list keeps its contents after the frame
  // ends and until the next one begins, so this may be called on either side of imgui_end_frame.
  static Drawn drawn() {
    Drawn d;
    const ImDrawList& list = foreground();
    // Starts inside out, so the first black vertex sets all four edges. With no box it stays
    // inside out: read the box only when box_alpha is not -1.
    ImVec4 b(1e9f, 1e9f, -1e9f, -1e9f);
    for (const ImDrawVert& v : list.VtxBuffer) {
      const int a = alpha_of(v.col);
      // Because of this skip a found alpha is at least 1, so -1 can't be mistaken for something
      // drawn very faintly.
      if (a == 0) continue;  // the anti-aliased fringe
      // In ImGui's default packing the low 24 bits are the colour and the top byte the alpha;
      // masking the alpha off finds the box at whatever strength it has faded to.
      if ((v.col & 0x00FFFFFF) == 0) {
        d.box_alpha = std::max(d.box_alpha, a);
        b = ImVec4(std::min(b.x, v.pos.x), std::min(b.y, v.pos.y), std::max(b.z, v.pos.x),
                   std::max(b.w, v.pos.y));
      } else if ((v.col & 0x00FFFFFF) == IM_COL32(240, 230, 200, 0)) {
        d.text_alpha = std::max(d.text_alpha, a);
      }
    }
    d.box = b;
    return d;
  }

  // Runs one whole frame around a single overlay method, so the vertices read belong to that
  // overlay alone.
  Drawn draw(Overlays& overlays, void (Overlays::*what)()) {
    new_frame();
    (overlays.*what)();
    const Drawn d = drawn();
    imgui_end_frame();
    return d;
  }
};

TEST_F(OverlaysTest, GlobalNoticeFadesOverItsLastHalfSecond) {
  struct Case {
    uint64_t after_ms;
    int box_alpha;  // 153 x opacity, -1 not drawn
    int text_alpha;
  };
  // The notice lasts 2500 ms and fades over the last 500. At 2250 the opacity is 250 / 500 = 0.5,
  // giving 76.5 and 127.5, rounded up. At 2499 it is 0.002: the box's 0.3 rounds to 0 and is
  // skipped by drawn(), while the text's 0.51 rounds to 1.
  const Case cases[] = {{0, 153, 255}, {2000, 153, 255}, {2250, 77, 128}, {2499, -1, 1}, {2500, -1, -1}};
  for (const Case& c : cases) {
    // A new object and a reset clock for each case, so no notice is carried over from the case
    // before.
    Overlays overlays(test_services());
    g_now_ms = 10'000;
    overlays.post_notice("Saved to slot 3");
    g_now_ms += c.after_ms;
    const Drawn d = draw(overlays, &Overlays::draw_notices);
    // The tolerance of 1 is for rounding only. Since drawn() never returns 0, an expected -1 still
    // passes for nothing but -1, and an expected 1 never passes for a missing text.
    EXPECT_NEAR(d.box_alpha, c.box_alpha, 1) << c.after_ms << " ms after";
    EXPECT_NEAR(d.text_alpha, c.text_alpha, 1) << c.after_ms << " ms after";
  }
  // The arguments are the time gone by and the whole duration: with 5000 ms the fade begins at
  // 4500, and 4750 is halfway through it.
  EXPECT_FLOAT_EQ(vantor::imgui::notice_opacity(4500, 5000), 1.0f);
  EXPECT_FLOAT_EQ(vantor::imgui::notice_opacity(4750, 5000), 0.5f);
}

TEST_F(OverlaysTest, PostingRules) {
  Overlays overlays(test_services());
  overlays.post_player_notice(2, "nobody's");
  overlays.post_player_notice(-1, "nobody's");
  EXPECT_EQ(draw(overlays, &Overlays::draw_notices).box_alpha, -1)
      << "an index other than 0 or 1 changes nothing";

  overlays.post_notice("Saved to slot 1");
  EXPECT_EQ(draw(overlays, &Overlays::draw_notices).box_alpha, 153);
  // The clock has not moved since the notice was posted, so it is the empty text that hides it and
  // not its time running out.
  overlays.post_notice("");
  EXPECT_EQ(draw(overlays, &Overlays::draw_notices).box_alpha, -1)
      << "an empty text hides the notice at once";
}

TEST_F(OverlaysTest, PlayerNoticesStandByTheSplitLayout) {
  // The box's right edge is 14 in from the notice's x place, its top 10 below
  // its y place; side by side (0) and above and below (1).
  struct Case {
    int player;
    int32_t split;
    float right;
    float top;
  };
  const Case cases[] = {
      {0, 0, kWidth * 0.5f - 14, 10},
      {1, 0, kWidth - 14, 10},
      {0, 1, kWidth - 14, 10},
      {1, 1, kWidth - 14, kHeight * 0.5f + 10},
  };
  for (const Case& c : cases) {
    settings.mod_split = c.split;
    Overlays overlays(test_services());
    overlays.post_player_notice(c.player, "Player joined");
    // The fade would begin at 4500 ms, so the box must still have its full 153.
    g_now_ms += 4000;  // inside its five seconds
    const Drawn d = draw(overlays, &Overlays::draw_notices);
    EXPECT_EQ(d.box_alpha, 153) << "player " << c.player << ", layout " << c.split;
    // Only the right and top edges are compared: the left and bottom ones depend on the size of
    // the text.
    EXPECT_NEAR(d.box.z, c.right, 1.0f) << "player " << c.player << ", layout " << c.split;
    EXPECT_NEAR(d.box.y, c.top, 1.0f) << "player " << c.player << ", layout " << c.split;
  }
}

TEST_F(OverlaysTest, FrameCounterWaitsForItsFirstSecond) {
  settings.fps_counter = true;
  g_presented = 59.7f;
  Overlays overlays(test_services());
  // Takes an absolute time, draws one frame at it and counts the counter as shown only at the
  // box's full alpha.
  auto shown_at = [&](uint64_t ms) {
    g_now_ms = ms;
    return draw(overlays, &Overlays::draw_fps_overlay).box_alpha == 153;
  };
  // The first draw starts the measurement; 10'600 is 600 ms into it, 11'100 is 1100 ms and past
  // the full second.
  EXPECT_FALSE(shown_at(10'000));
  EXPECT_FALSE(shown_at(10'600));
  EXPECT_TRUE(shown_at(11'100));
  EXPECT_TRUE(shown_at(11'200));
  // Reads the frame drawn at 11'200, which has ended but is not yet replaced by a new one.
  EXPECT_NEAR(drawn().box.x, 14.0f, 1.0f);

  // Off and on: the measurement starts again.
  settings.fps_counter = false;
  EXPECT_FALSE(shown_at(11'300));
  settings.fps_counter = true;
  // With the old measurement kept, this would show at once. The new one starts here, so 12'300 is
  // 900 ms in and 12'500 is 1100.
  EXPECT_FALSE(shown_at(11'400));
  EXPECT_FALSE(shown_at(12'300));
  EXPECT_TRUE(shown_at(12'500));
}

TEST_F(OverlaysTest, SkipPromptDrawsTheSkipButtonsGlyph) {
  Overlays overlays(test_services());
  g_picture = 0x5150;
  auto image_drawn = [&] {
    new_frame();
    overlays.draw_skip_prompt();
    bool found = false;
    // ImGui starts a new draw command when the texture changes, so a drawn glyph leaves a command
    // that carries its id.
    for (const ImDrawCmd& cmd : foreground().CmdBuffer) found |= cmd.TexRef._TexID == g_picture;
    const bool text = drawn().text_alpha == 238;
    imgui_end_frame();
    // The glyph and the prompt's text must come together or not at all.
    EXPECT_EQ(found, text);
    return found;
  };
  EXPECT_FALSE(image_drawn()) << "no cutscene, no prompt";
  g_skip_glyph = "xbox/start.png";
  EXPECT_TRUE(image_drawn());
  EXPECT_TRUE(image_drawn());
  // Two prompts have been drawn by now. This is an ASSERT because the next check reads element 0.
  ASSERT_EQ(g_pictures_asked.size(), 1u) << "the texture is made once";
  EXPECT_EQ(g_pictures_asked[0], dir().string() + "/ui/glyphs/xbox/start.png");
}

TEST_F(OverlaysTest, MissingGlyphPicturesAreLookedUpOnce) {
  Overlays overlays(test_services());
  g_picture = 0;  // every picture is missing
  g_skip_glyph = "kb/escape.png";
  // The second round is the test: a cache that took 0 for "not looked up yet" would ask for both
  // pictures again.
  for (int i = 0; i < 2; ++i) {
    new_frame();
    overlays.draw_skip_prompt();
    EXPECT_EQ(foreground().VtxBuffer.Size, 0) << "a prompt without its glyph is not drawn";
    imgui_end_frame();
    EXPECT_EQ(overlays.glyph_texture("ps", "south"), TextureId(0));
  }
  const std::vector<std::string> expected = {dir().string() + "/ui/glyphs/kb/escape.png",
                                             dir().string() + "/ui/glyphs/ps/south.png"};
  EXPECT_EQ(g_pictures_asked, expected);
}

TEST_F(OverlaysTest, NothingIsDrawnOutsideAFrame) {
  Overlays overlays(test_services());
  overlays.post_notice("between frames");
  settings.fps_counter = true;
  g_skip_glyph = "kb/escape.png";
  // With a glyph and a picture set, the prompt would be drawn in an open frame, so only the lack
  // of a frame holds it back.
  g_picture = 7;
  // No frame is open: drawing now would trip ImGui's own checks.
  overlays.draw_fps_overlay();
  overlays.draw_skip_prompt();
  new_frame();
  // A fresh frame with an empty list shows that the calls before it left nothing behind.
  EXPECT_EQ(foreground().VtxBuffer.Size, 0);
  imgui_end_frame();
}

}  // namespace
