// The bindings text: lenient parsing, the writer, the round trip and the
// layouts' defaults.
#include "sdk/pad/controls/bindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The writer's exact output for the Original layout: twelve actions, then eight directions, each
// as name=button:key. The order matches the array indices the tests use, so attack is actions[0],
// reload actions[4], pause actions[7], move_up directions[0] and camera_right directions[7].
// Directions have no button, which leaves the part before the colon empty.
constexpr const char* ORIGINAL_TEXT =
    "attack=south:13;action=east:14;creep=west:24;quickcast=north:12;reload=rb:20;sprint=lt:8;target=rt:21;"
    "pause=start:40;spell_up=dup:82;spell_down=ddown:81;spell_left=dleft:80;spell_right=dright:79;move_up=:"
    "26;"
    "move_down=:22;move_left=:4;move_right=:7;camera_up=:23;camera_down=:10;camera_left=:9;camera_right=:11";

// Compares buttons and keys only. The checks are non-fatal, so one run reports every index that
// differs.
void expect_same(const PlayerBindings& a, const PlayerBindings& b) {
  for (int i = 0; i < CONTROL_ACTIONS; ++i) {
    EXPECT_EQ(a.actions[i].button0, b.actions[i].button0) << i;
    EXPECT_EQ(a.actions[i].button1, b.actions[i].button1) << i;
    EXPECT_EQ(a.actions[i].key, b.actions[i].key) << i;
  }
  for (int i = 0; i < CONTROL_DIRECTIONS; ++i) EXPECT_EQ(a.directions[i], b.directions[i]) << i;
}

TEST(BindingsText, OriginalLayoutIsWrittenAsOneLine) {
  PlayerBindings bindings;
  bindings_set_defaults(bindings, LAYOUT_ORIGINAL);
  EXPECT_EQ(controls_bindings_text(bindings), ORIGINAL_TEXT);
}

TEST(BindingsText, EmptyOrUnknownTextGivesTheOriginalDefaults) {
  PlayerBindings original;
  bindings_set_defaults(original, LAYOUT_ORIGINAL);
  // Each text holds no usable entry: nothing at all, bare separators, or an unknown name, a name
  // in the wrong case and an empty name. The target starts with Modern bindings to show that
  // parsing resets it to the Original defaults first, instead of leaving old values in place.
  for (const char* text : {"", ";;;", "jump=south:1;ATTACK=east:2;=:3"}) {
    PlayerBindings parsed;
    bindings_set_defaults(parsed, LAYOUT_MODERN);
    controls_parse_bindings(parsed, text);
    expect_same(parsed, original);
  }
}

TEST(BindingsText, EntriesParseLeniently) {
  struct Case {
    const char* text;
    int32_t button0, button1, key;
  };
  // A named action is replaced as a whole: an unknown button such as foo clears the slot and does
  // not keep the default south. A third button costs the second slot too, so south+rt+lb gives
  // south alone. A leading plus leaves the first slot empty, a key that is no number becomes 0, a
  // negative key is kept, and the last of two entries for one action wins.
  const Case cases[] = {
      {"attack=rt+south:13", BUTTON_RT, BUTTON_SOUTH, 13},
      {"attack=:13", BUTTON_NONE, BUTTON_NONE, 13},
      {"attack=foo:13", BUTTON_NONE, BUTTON_NONE, 13},
      {"attack=south+rt+lb:1", BUTTON_SOUTH, BUTTON_NONE, 1},
      {"attack=+east:7", BUTTON_NONE, BUTTON_EAST, 7},
      {"attack=south:x", BUTTON_SOUTH, BUTTON_NONE, 0},
      {"attack=south:-5", BUTTON_SOUTH, BUTTON_NONE, -5},
      {"attack:13=south", BUTTON_SOUTH, BUTTON_NONE, 13},  // skipped: the defaults stay
      {"attack=north:1;attack=west:2", BUTTON_WEST, BUTTON_NONE, 2},
  };
  for (const Case& c : cases) {
    PlayerBindings parsed;
    controls_parse_bindings(parsed, c.text);
    EXPECT_EQ(parsed.actions[0].button0, c.button0) << c.text;
    EXPECT_EQ(parsed.actions[0].button1, c.button1) << c.text;
    EXPECT_EQ(parsed.actions[0].key, c.key) << c.text;
  }
}

// The button part of a direction entry is ignored: move_up takes key 30 in place of 26, and south
// does not leak into an action. Attack still has its Original default because the text does not
// name it.
TEST(BindingsText, DirectionEntriesSetOnlyTheKey) {
  PlayerBindings parsed;
  controls_parse_bindings(parsed, "move_up=south:30");
  EXPECT_EQ(parsed.directions[0], 30);
  EXPECT_EQ(parsed.actions[0].button0, BUTTON_SOUTH);
  EXPECT_EQ(parsed.actions[0].key, 13);
}

TEST(BindingsText, RoundTripKeepsEverythingButALoneSecondButton) {
  PlayerBindings bindings;
  bindings_set_defaults(bindings, LAYOUT_MODERN);
  // A button in the second slot alone is written without a leading plus, as reload=rb:20, so the
  // parser reads it back into the first slot. The expected bindings are changed to match before
  // the comparison.
  bindings.actions[4].button0 = BUTTON_NONE;
  bindings.actions[4].button1 = BUTTON_RB;
  // A negative key and a zero key must both survive the trip as they are.
  bindings.actions[2].key = -3;
  bindings.directions[7] = 0;
  const std::string text = controls_bindings_text(bindings);
  EXPECT_NE(text.find("reload=rb:20"), std::string::npos);
  PlayerBindings parsed;
  controls_parse_bindings(parsed, text);
  bindings.actions[4].button0 = BUTTON_RB;
  bindings.actions[4].button1 = BUTTON_NONE;
  expect_same(parsed, bindings);
}

TEST(BindingsText, TextCutShortLosesItsTailToTheOriginalDefaults) {
  PlayerBindings bindings;
  bindings_set_defaults(bindings, LAYOUT_MODERN);
  // Key 230 differs from the Original defaults checked below, so a value that came from the text
  // can be told from one filled in.
  for (ActionBinding& action : bindings.actions) action.key = 230;
  const std::string text = controls_bindings_text(bindings);
  // Cutting here makes pause, actions[7], the last entry left. It keeps 230, while spell_up falls
  // back to 82 and move_up to 26.
  const size_t cut = text.find(";spell_up=");
  ASSERT_NE(cut, std::string::npos);
  PlayerBindings parsed;
  controls_parse_bindings(parsed, text.substr(0, cut));
  // RT is Modern's attack button, so it must come from the text; the Original default would be
  // south.
  EXPECT_EQ(parsed.actions[0].button0, BUTTON_RT);
  EXPECT_EQ(parsed.actions[7].key, 230);
  EXPECT_EQ(parsed.actions[8].key, 82);
  EXPECT_EQ(parsed.directions[0], 26);
}

TEST(Bindings, ModernDefaultsAndMenuButtons) {
  PlayerBindings modern;
  bindings_set_defaults(modern, LAYOUT_MODERN);
  EXPECT_EQ(modern.actions[0].button0, BUTTON_RT);
  EXPECT_EQ(modern.actions[0].button1, BUTTON_SOUTH);
  EXPECT_EQ(modern.actions[5].button0, BUTTON_L3);
  EXPECT_EQ(modern.actions[5].button1, BUTTON_LB);
  EXPECT_EQ(modern.actions[6].button0, BUTTON_LT);
  EXPECT_EQ(modern.actions[6].button1, BUTTON_RB);
  int32_t b0 = 0, b1 = 0;
  // The call is given no bindings, only the action index and two outputs. Action 4 is reload in
  // the text's order.
  control_menu_buttons(4, b0, b1);
  EXPECT_EQ(b0, BUTTON_RT);
  EXPECT_EQ(b1, BUTTON_LT);
  EXPECT_EQ(control_action_pad_mask(4), 0x0010);
}

TEST(BindingsText, FuzzSeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // Stops the test here, since a path must not be built from a null pointer.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "bindings_text";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bindings_text_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  // Without a minimum, an empty seed directory would pass with nothing run.
  EXPECT_GE(count, 3);
  EXPECT_EQ(bindings_text_fuzz_one(nullptr, 0), 0);
}

}  // namespace
