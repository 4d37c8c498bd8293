// Where the words of the game's Options list lie in its 850 x 480 Options
// picture: find_options_words finds, once a run, every lit point of the
// list's area, groups the points into pieces (eight neighbours), gives each
// piece the row it belongs to, checks the result against the layout the
// program was measured against, and keeps it as the OptionsWordMap. When the
// picture does not match, the list is left as the game drew it everywhere.
//
// Page coordinates: x from the left, y from the top of the picture as seen;
// pictures are held in texture row order, so page row y is memory row
// height - 1 - y.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

inline constexpr int32_t kOptionsRows = 8;
// y of the eight rows of the game's list as measured on its picture.
inline constexpr int32_t options_row_lines[kOptionsRows] = {111, 150, 188, 236, 276, 323, 370, 406};
// y of the nine slots the rows stand in when the list is painted: row r at
// scroll s stands in slot r - s.
inline constexpr int32_t options_slot_lines[kOptionsRows + 1] = {111, 153, 195, 237, 280, 322, 364, 406, 448};
// Where the middle of a row's letters lies: 8 above its line.
inline constexpr int32_t kLetterAboveLine = 8;

// Which row's words lie at or next to each point of the list's area (x 140
// to 440, y 60 to 470): 0 to 7, or -1 for no word nearby.
struct OptionsWordMap {
  static constexpr int32_t kRows = 411;
  static constexpr int32_t kColumns = 301;
  static constexpr int32_t kTop = 60;
  static constexpr int32_t kLeft = 140;
  std::vector<int8_t> values;  // kRows x kColumns, row-major

  // The value at a page point; -1 outside the area.
  int8_t at(int32_t x, int32_t y) const {
    const int32_t i = y - kTop, j = x - kLeft;
    if (i < 0 || i >= kRows || j < 0 || j >= kColumns || values.empty()) return -1;
    return values[size_t(i) * kColumns + size_t(j)];
  }
};

// What one analysis found, the verdict and the figures the log line names.
struct OptionsWordsAnalysis {
  bool as_measured = false;
  int32_t pieces = 0;    // letters and dots
  int32_t dots = 0;      // pieces of fewer than 20 points
  int32_t far_dots = 0;  // dots with no letter point within 15 px
  int32_t row_points[kOptionsRows] = {};
  int32_t smallest_margin = 1 << 20;  // the closest second row of any letter, in px
  OptionsWordMap map;                 // filled whatever the verdict
};

// The analysis of one 850 x 480 RGBA8 picture in texture row order, neither
// logged nor kept; a picture of another size or too few bytes is not as
// measured, with nothing found.
OptionsWordsAnalysis analyse_options_words(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

// Held by every caller of find_options_words, and by the readers of the map
// that need it steady while they use it. Taken before hd_pictures_mutex.
std::mutex& options_words_mutex();
// The first call of a run with an 850 x 480 picture analyses it, logs one
// line and keeps the map when the picture is as measured; every later call
// only answers whether a map is kept, whatever it is given. The caller holds
// options_words_mutex.
bool find_options_words(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);
// The map kept by find_options_words; null while none is (and for good once
// the first analysis failed). Never changed once kept.
const OptionsWordMap* options_word_map();
// For tests: the next find_options_words analyses again.
void options_words_reset();
