// The Options picture's words: a picture laid out as measured, a black one,
// dots near and far from their letters, the area right of the upper list,
// a letter between two rows, pieces touching at a corner, and the once-a-run
// analysis.
#include "art/title/options_words.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/art/art_fixture.h"

namespace {

using art_test::black_page;
using art_test::fill_page;
using art_test::measured_options_picture;
using art_test::StderrFile;

TEST(OptionsWords, APictureLaidOutAsMeasuredIsMapped) {
  const OptionsWordsAnalysis a = analyse_options_words(measured_options_picture(), 850, 480);
  EXPECT_TRUE(a.as_measured);
  EXPECT_EQ(a.pieces, 48);
  EXPECT_EQ(a.dots, 8);
  EXPECT_EQ(a.far_dots, 0);
  for (const int32_t points : a.row_points) EXPECT_EQ(points, 450);
  EXPECT_EQ(a.smallest_margin, 36);
  for (int32_t row = 0; row < kOptionsRows; ++row) {
    const int32_t middle = options_row_lines[row] - kLetterAboveLine;
    SCOPED_TRACE(row);
    EXPECT_EQ(a.map.at(152, middle), row);      // a letter
    EXPECT_EQ(a.map.at(321, middle + 1), row);  // its row's dot
    EXPECT_EQ(a.map.at(158, middle), row);      // 3 px right of a letter
    EXPECT_EQ(a.map.at(160, middle), -1);       // 5 px right
  }
  EXPECT_EQ(a.map.at(139, 103), -1);  // outside the area
}

TEST(OptionsWords, ABlackPictureHasNoPiecesAndFails) {
  const OptionsWordsAnalysis a = analyse_options_words(black_page(), 850, 480);
  EXPECT_FALSE(a.as_measured);
  EXPECT_EQ(a.pieces, 0);
  EXPECT_EQ(a.dots, 0);
  EXPECT_EQ(a.far_dots, 0);
  EXPECT_EQ(a.smallest_margin, 1048576);
  EXPECT_EQ(std::accumulate(std::begin(a.row_points), std::end(a.row_points), 0), 0);
  // Of another size, or too short: nothing found.
  EXPECT_FALSE(analyse_options_words(measured_options_picture(), 850, 479).as_measured);
  const std::vector<uint8_t> measured = measured_options_picture();
  EXPECT_FALSE(analyse_options_words(std::span(measured).first(1000), 850, 480).as_measured);
}

TEST(OptionsWords, ADotTakesItsLettersRowWithin15PxElseTheNearestRowLine) {
  struct Case {
    int32_t below;  // px under the letter's lowest point
    int8_t row;
    int32_t far;
  };
  // A row 0 letter spans y 96 to 110; at y 125 the nearest row line to
  // y + 8 is row 1's (150).
  for (const Case c : {Case{15, 0, 0}, Case{16, 1, 1}}) {
    SCOPED_TRACE(c.below);
    std::vector<uint8_t> page = black_page();
    fill_page(page, 150, 96, 156, 111, 200);
    fill_page(page, 152, 110 + c.below, 153, 111 + c.below, 200);
    const OptionsWordsAnalysis a = analyse_options_words(page, 850, 480);
    EXPECT_EQ(a.pieces, 2);
    EXPECT_EQ(a.dots, 1);
    EXPECT_EQ(a.far_dots, c.far);
    EXPECT_EQ(a.map.at(152, 110 + c.below), c.row);
  }
}

TEST(OptionsWords, TheAreaRightOfTheUpperListIsNeverLit) {
  std::vector<uint8_t> page = black_page();
  fill_page(page, 400, 60, 441, 200, 255);
  EXPECT_EQ(analyse_options_words(page, 850, 480).pieces, 0);
  fill_page(page, 400, 200, 441, 240, 255);  // below y 200 the whole width is the list's
  EXPECT_EQ(analyse_options_words(page, 850, 480).pieces, 1);
}

TEST(OptionsWords, ALetterBetweenTwoRowsTakesTheUpperWithMarginZero) {
  std::vector<uint8_t> page = black_page();
  fill_page(page, 150, 115, 156, 131, 200);  // middle 122.5, between 103 and 142
  const OptionsWordsAnalysis a = analyse_options_words(page, 850, 480);
  EXPECT_EQ(a.row_points[0], 96);
  EXPECT_EQ(a.row_points[1], 0);
  EXPECT_EQ(a.smallest_margin, 0);
}

TEST(OptionsWords, PiecesTouchingAtACornerAreOne) {
  std::vector<uint8_t> page = black_page();
  fill_page(page, 150, 100, 155, 105, 200);
  fill_page(page, 155, 105, 160, 110, 200);
  const OptionsWordsAnalysis a = analyse_options_words(page, 850, 480);
  EXPECT_EQ(a.pieces, 1);
  EXPECT_EQ(a.dots, 0);
  EXPECT_EQ(a.row_points[0], 50);
}

TEST(OptionsWords, TheFirstAnalysisOfARunDecidesAndIsLoggedOnce) {
  std::lock_guard lock(options_words_mutex());
  options_words_reset();
  {
    StderrFile log;
    EXPECT_FALSE(find_options_words(measured_options_picture(), 850, 479));  // not the game's: not counted
    EXPECT_FALSE(find_options_words(black_page(), 850, 480));
    EXPECT_FALSE(find_options_words(measured_options_picture(), 850, 480));
    EXPECT_EQ(options_word_map(), nullptr);
    const std::string text = log.text();
    const std::string line =
        "[titlevideo] the Options picture's words: 0 pieces (0 dots, 0 of them far from a letter), rows of 0 "
        "0 0 0 "
        "0 0 0 0 points, the closest second row 1048576 px off: NOT as measured, left alone\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("[titlevideo]"), text.rfind("[titlevideo]")) << text;
  }
  options_words_reset();
  StderrFile log;
  EXPECT_TRUE(find_options_words(measured_options_picture(), 850, 480));
  EXPECT_TRUE(find_options_words(black_page(), 850, 480));
  ASSERT_NE(options_word_map(), nullptr);
  EXPECT_EQ(options_word_map()->at(152, 103), 0);
  EXPECT_NE(
      log.text().find("rows of 450 450 450 450 450 450 450 450 points, the closest second row 36 px off: "
                      "the list is painted\n"),
      std::string::npos)
      << log.text();
}

}  // namespace
