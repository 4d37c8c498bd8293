// Glyph styles, paths, markup and the two signatures.
#include "sdk/pad/controls/glyphs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/sdk/pad/virtual_pad.h"

namespace {

using pad_test::PadTest;
using pad_test::VirtualPad;

using Glyphs = PadTest;

// Expected both for a key of 0 and for an action whose two gamepad buttons are both BUTTON_NONE.
constexpr const char* UNBOUND = "<span class=\"unbound\">-</span>";

// The value 2 in p1_device gives the keyboard style although a gamepad is connected. The kind and
// menu arguments do not turn the result into a button here: action 7 with kind 2 in a menu still
// shows its key, Return.
TEST_F(Glyphs, KeyboardOnlyPlayerGetsKeyGlyphs) {
  settings_.p1_device = 2;
  VirtualPad pad(0x045E, 0x028E);
  EXPECT_EQ(controls_glyph_style(), "kb");
  EXPECT_EQ(controls_action_glyph_path(0, 0, false), "kb/j.png");
  EXPECT_EQ(controls_action_glyph_path(7, 2, true), "kb/return.png");
  // A key without an image gives an empty path, not a "kb/.png" that would point to no file.
  controls_player(0).actions[1].key = SDL_SCANCODE_KP_5;
  EXPECT_EQ(controls_action_glyph_path(1, 0, false), "");
}

TEST_F(Glyphs, KeyGlyphNamesAndMarkup) {
  struct Case {
    int32_t key;
    const char* glyph;
  };
  // Left and right variants share one image without a side in its name. A key without an image,
  // the unbound 0 and a negative code give an empty name.
  const Case cases[] = {
      {SDL_SCANCODE_LSHIFT, "kb/shift"},
      {SDL_SCANCODE_RGUI, "kb/command"},
      {SDL_SCANCODE_UP, "kb/arrow_up"},
      {SDL_SCANCODE_PAGEDOWN, "kb/page_down"},
      {SDL_SCANCODE_KP_ENTER, "kb/numpad_enter"},
      {SDL_SCANCODE_SPACE, "kb/space"},
      {SDL_SCANCODE_F12, "kb/f12"},
      {SDL_SCANCODE_KP_5, ""},
      {0, ""},
      {-2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(controls_key_glyph(c.key), c.glyph) << c.key;
  // The image name is shared by both Shift keys, but the alt text keeps the full key name, so the
  // two can still be told apart.
  EXPECT_EQ(controls_key_markup(SDL_SCANCODE_LSHIFT),
            "<img class=\"glyph\" src=\"glyphs/ink/kb/shift.png\" alt=\"Left Shift\"/>");
  // Without an image the key's name is shown as text in a keycap span, so a binding to such a key
  // stays readable.
  EXPECT_EQ(controls_key_markup(SDL_SCANCODE_KP_5), "<span class=\"keycap\">Keypad 5</span>");
  EXPECT_EQ(controls_key_markup(0), UNBOUND);
  // Names with markup characters are escaped.
  EXPECT_EQ(controls_key_markup(SDL_SCANCODE_KP_AMPERSAND), "<span class=\"keycap\">Keypad &amp;</span>");
  EXPECT_EQ(controls_key_markup(SDL_SCANCODE_KP_LESS), "<span class=\"keycap\">Keypad &lt;</span>");
  // The label goes into an attribute in double quotes, so quotes have to be escaped as well as
  // angle brackets.
  EXPECT_EQ(controls_glyph_markup("xbox/a", "\"x\" <y>"),
            "<img class=\"glyph\" src=\"glyphs/ink/xbox/a.png\" alt=\"&quot;x&quot; &lt;y&gt;\"/>");
}

// Setting 3 shows PlayStation images on an Xbox pad, so the setting outranks the detected type.
// Settings 2 and 0 both give xbox/start.png here and differ in the label alone: Start against
// Menu.
TEST_F(Glyphs, PadTypeSettingPicksStyleAndLabels) {
  VirtualPad pad(0x045E, 0x028E);
  settings_.pad_type[0] = 3;
  EXPECT_EQ(controls_action_pad_markup(0),
            "<img class=\"glyph\" src=\"glyphs/ink/ps/south.png\" alt=\"Cross\"/>");
  settings_.pad_type[0] = 2;
  EXPECT_EQ(controls_action_pad_markup(7),
            "<img class=\"glyph\" src=\"glyphs/ink/xbox/start.png\" alt=\"Start\"/>");
  settings_.pad_type[0] = 0;
  EXPECT_EQ(controls_action_pad_markup(7),
            "<img class=\"glyph\" src=\"glyphs/ink/xbox/start.png\" alt=\"Menu\"/>");
  controls_player(0).actions[3].button0 = BUTTON_NONE;
  EXPECT_EQ(controls_action_pad_markup(3), UNBOUND);
  // Two bound buttons give two images with nothing between them, button0 first.
  controls_player(0).actions[3].button0 = BUTTON_LB;
  controls_player(0).actions[3].button1 = BUTTON_RT;
  EXPECT_EQ(controls_action_pad_markup(3),
            "<img class=\"glyph\" src=\"glyphs/ink/xbox/lb.png\" alt=\"LB\"/>"
            "<img class=\"glyph\" src=\"glyphs/ink/xbox/rt.png\" alt=\"RT\"/>");
}

TEST_F(Glyphs, GamepadTypeGivesTheStyle) {
  VirtualPad pad(0x054C, 0x09CC);  // a PS4 pad
  EXPECT_EQ(controls_glyph_style(), "ps");
  EXPECT_EQ(controls_action_pad_markup(1),
            "<img class=\"glyph\" src=\"glyphs/ink/ps/east.png\" alt=\"Circle\"/>");
  // The flag stays set for the rest of the test, so each later change shows a setting that
  // outranks it: first p1_device 1, then a co-op game in which player 2 has the keyboard.
  pad_set_keyboard_last(true);
  EXPECT_EQ(controls_glyph_style(), "kb");
  settings_.p1_device = 1;
  EXPECT_EQ(controls_glyph_style(), "ps");
  settings_.p1_device = 0;
  settings_.coop = 1;
  settings_.p2_input = 1;
  EXPECT_EQ(controls_glyph_style(), "ps");  // the keyboard is player 2's
}

TEST_F(Glyphs, KindsChooseAmongTheTwoButtons) {
  VirtualPad pad(0x045E, 0x028E);
  settings_.layout[0] = LAYOUT_MODERN;
  // Runs after the layout is set, so that the bindings are those of the Modern layout.
  controls_init();
  struct Case {
    int action, kind;
    bool menu;
    const char* path;
  };
  // Action 0 has South and RT: kind 1 picks South, kinds 2 and 0 pick RT. The menu flag can change
  // the button too: action 4 with kind 0 goes from West to RT, action 6 with kind 2 from LT to RB.
  const Case cases[] = {
      {0, 1, false, "xbox/south.png"}, {0, 2, false, "xbox/rt.png"}, {0, 0, false, "xbox/rt.png"},
      {5, 2, false, "xbox/lb.png"},    {6, 2, false, "xbox/lt.png"}, {6, 2, true, "xbox/rb.png"},
      {4, 0, true, "xbox/rt.png"},     {4, 2, true, "xbox/rt.png"},  {4, 0, false, "xbox/west.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(controls_action_glyph_path(c.action, c.kind, c.menu), c.path) << c.action << " " << c.kind;
  // With the first button empty, kind 1 falls back to the second instead of returning an empty
  // path.
  controls_player(0).actions[2].button0 = BUTTON_NONE;
  controls_player(0).actions[2].button1 = BUTTON_LB;
  EXPECT_EQ(controls_action_glyph_path(2, 1, false), "xbox/lb.png");
  EXPECT_EQ(controls_action_glyph_path(2, 0, false), "xbox/lb.png");
  EXPECT_EQ(controls_cutscene_skip_glyph(), "");
  pad_note_cutscene(true);
  EXPECT_EQ(controls_cutscene_skip_glyph(), "xbox/start.png");
}

TEST_F(Glyphs, SignaturesFollowLayoutBindingsAndPauseMenu) {
  VirtualPad pad(0x045E, 0x028E);
  // The signature has to stay equal while nothing changes, since a difference is what tells a
  // caller that the prompts changed.
  const uint64_t first = button_prompts_signature();
  EXPECT_EQ(button_prompts_signature(), first);
  const uint64_t controls = controls_signature();
  // The Original layout keeps its own buttons in the pause menu.
  pad_note_pause_menu(true);
  EXPECT_EQ(button_prompts_signature(), first);
  // Same bindings, Custom layout: in the pause menu the menu buttons show.
  controls_player(0).layout = LAYOUT_CUSTOM;
  const uint64_t custom_menu = button_prompts_signature();
  EXPECT_NE(custom_menu, first);
  pad_note_pause_menu(false);
  EXPECT_EQ(button_prompts_signature(), first);
  // This signature does not cover the layout number: it is unchanged although the layout is now
  // Custom.
  EXPECT_EQ(controls_signature(), controls);
  controls_player(0).actions[0].key = 5;
  EXPECT_NE(controls_signature(), controls);
  EXPECT_NE(button_prompts_signature(), first);
}

TEST_F(Glyphs, GlyphsVariableOverridesTheStyleWhenItNamesOne) {
  // The settings alone would give "kb", so "switch" below can come from the variable alone.
  settings_.p1_device = 2;
  ::setenv("KV_GLYPHS", "switch", 1);
  controls_glyphs_reset();
  EXPECT_EQ(controls_glyph_style(), "switch");
  EXPECT_EQ(controls_action_glyph_path(0, 0, false), "switch/south.png");
  {
    pad_test::LogLines log;
    ::setenv("KV_GLYPHS", "../../etc", 1);
    // The style becomes the folder part of a glyph path, so a value that is not a style name is
    // logged and the style from the settings stands.
    controls_glyphs_reset();
    EXPECT_EQ(controls_glyph_style(), "kb");
    EXPECT_TRUE(log.contains("KV_GLYPHS='../../etc' is not a glyph style"));
  }
  ::unsetenv("KV_GLYPHS");
  // Reset once more after the variable is gone, so that later tests do not inherit its style.
  controls_glyphs_reset();
}

TEST(GlyphsSignature, IsFnv1aFromItsOwnBasis) {
  ControlsSettings settings;
  settings.p1_device = 2;
  controls_attach_settings(&settings, nullptr);
  controls_reset();
  // FNV-1a with a different start value from the standard one, so a stock routine gives another
  // result. Each byte is XORed in before the multiplication, and the product wraps at 64 bits. The
  // byte is unsigned because a negative char would be sign-extended and flip the upper bits of h.
  uint64_t h = 0x14650fb0739d0383ull;
  for (unsigned char c : "kb|" + controls_bindings_text(controls_player(0))) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  EXPECT_EQ(controls_signature(), h);
  // The settings are a local variable, so they are detached before they go out of scope.
  controls_attach_settings(nullptr, nullptr);
}

}  // namespace
