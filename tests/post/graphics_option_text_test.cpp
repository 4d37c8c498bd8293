// The graphics options' value texts, option by option.
#include "post/graphics_option_text.h"

#include <gtest/gtest.h>

namespace {

TEST(GraphicsOptionText, EachOptionReadsItsValue) {
  struct Case {
    int32_t option, value;
    // False replaces the text in the rows for options 2 and 4 at value 1, but option 3 at value 0
    // still reads "Original".
    bool available;
    const char* text;
  };
  // The last rows go out of range: value 9 of option 8 reads "High" as 3 does, -1 of option 0
  // reads "Off" as 0 does, and options 17 and -1 give an empty text.
  const Case cases[] = {
      {0, 0, true, "Off"},
      {0, 2, true, "Strong"},
      {1, 1, true, "Soft"},
      {2, 1, true, "On"},
      {2, 1, false, "Not on this display"},
      {3, 1, true, "Sharp"},
      {3, 0, true, "Original"},
      {4, 0, true, "Off"},
      {4, 1, false, "No pack"},
      {5, 1, true, "High"},
      {5, 0, true, "Standard"},
      {6, 1, true, "On"},
      {7, 0, true, "Off"},
      {8, 2, true, "Medium"},
      {8, 3, true, "High"},
      {9, 1, true, "Soft"},
      {10, 0, true, "The game's"},
      {10, 2, true, "Dark"},
      {11, 1, true, "Hard"},
      {11, 0, true, "Soft"},
      {12, 1, true, "On"},
      {13, 0, true, "Off"},
      {13, 55, true, "55%"},
      {14, 0, true, "Off"},
      {15, 1, true, "On"},
      {16, 0, true, "Off"},
      {8, 9, true, "High"},
      {0, -1, true, "Off"},
      {3, 0, false, "Original"},
      {17, 0, true, ""},
      {-1, 0, true, ""},
  };
  // A mismatch doesn't stop the loop, so one run reports every failing row by option and value.
  for (const Case& c : cases)
    EXPECT_EQ(graphics_option_text(c.option, c.value, c.available), c.text) << c.option << " " << c.value;
}

}  // namespace
