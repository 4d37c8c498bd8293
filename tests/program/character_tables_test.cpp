// The co-op core's form table against the front end's Characters page, which
// keep their own copies (neither layer may use the other), and the models the
// SDK's character-file road asks for through the slots start-up fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "coop/character/character_forms.h"
#include "frontend/settings_pages/roster.h"
#include "sdk/upper_hooks.h"

namespace {

TEST(CharacterTables, EachCharacterWearsTheFormsThePageOffers) {
  for (int32_t c = 1; c <= 12; ++c) {
    SCOPED_TRACE(c);
    // The forms a character may wear: those on its own model for anyone,
    // and those meant for it alone.
    std::vector<int32_t> numbers;
    for (const CharacterForm& f : character_forms()) {
      if (f.only_for == c || (f.only_for == 0 && f.model == coop_character_default_model(c)))
        numbers.push_back(f.form);
    }
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(static_cast<int32_t>(numbers.size()), form_count(c));
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int32_t>(i) + 1);
    for (int32_t f = 1; f <= form_count(c); ++f) EXPECT_NE(form_text(c, f), nullptr);
  }
}

TEST(CharacterTables, TheCharacterFileRoadAsksTheModelOfEachChoice) {
  const int32_t own[12] = {0, 70, 85, 150, 18, 73, 74, 76, 75, 69, 81, 9};
  for (int32_t c = 1; c <= 12; ++c) EXPECT_EQ(sdk_character_model_for(c, 0), own[c - 1]) << c;
  EXPECT_EQ(sdk_character_model_for(3, int64_t{2} << 8), 85);  // player 2 on character 3 in a form
  EXPECT_EQ(sdk_character_model_for(4, int64_t{3} << 12), 9);
  EXPECT_TRUE(sdk_is_player_character_model(121));
  EXPECT_FALSE(sdk_is_player_character_model(1));
}

}  // namespace
