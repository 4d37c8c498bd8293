// The Options picture's words: lit points, pieces, letters and dots, the
// rows spread to the points around them, and the verdict.
#include "art/title/options_words.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/log_line.h"

namespace {

constexpr int32_t kRows = OptionsWordMap::kRows;
constexpr int32_t kColumns = OptionsWordMap::kColumns;
constexpr int32_t kPoints = kRows * kColumns;
// In the list's first 140 rows (y 60 to 199) only x 140 to 399 belongs to
// the list: what lies right of it there is the page's picture.
constexpr int32_t kUpperRows = 140;
constexpr int32_t kUpperColumns = 260;
constexpr float kLitLuma = 6.0f;
constexpr size_t kLetterPoints = 20;  // a piece this large is a letter, a smaller one a dot
constexpr int32_t kDotReach = 15;     // a dot takes the row of a letter point this near
constexpr int32_t kSpreadReach = 10;  // squared: a point takes the row of a word point this near
constexpr int32_t kFar = 1 << 20;
// What the measured picture holds: its pieces, each row's letter points and
// how clearly every letter's row stands out from the next nearest.
constexpr int32_t kFewestPieces = 30;
constexpr int32_t kMostPieces = 90;
constexpr int32_t kFewestRowPoints = 200;
constexpr int32_t kSmallestMargin = 4;

struct Words {
  std::mutex mutex;  // options_words_mutex
  bool analysed = false;
  std::unique_ptr<OptionsWordMap> map;
};

Words& words() {
  static Words* const record = new Words;
  return *record;
}

// The row whose line lies nearest to `y`; a later row only when strictly nearer.
int32_t nearest_row(const int32_t (&lines)[kOptionsRows], float y, float* best_out = nullptr,
                    float* second_out = nullptr) {
  float best = 1e9f, second = 1e9f;
  int32_t row = 0;
  for (int32_t r = 0; r < kOptionsRows; ++r) {
    const float d = std::fabs(y - float(lines[r]));
    if (d < best) {
      second = best;
      best = d;
      row = r;
    } else if (d < second) {
      second = d;
    }
  }
  if (best_out != nullptr) *best_out = best;
  if (second_out != nullptr) *second_out = second;
  return row;
}

constexpr auto letter_lines() {
  struct Lines {
    int32_t values[kOptionsRows];
  } lines{};
  for (int32_t r = 0; r < kOptionsRows; ++r) lines.values[r] = options_row_lines[r] - kLetterAboveLine;
  return lines;
}
constexpr auto kLetterLines = letter_lines();
static_assert(kLetterLines.values[0] == 103 && kLetterLines.values[7] == 398);

}  // namespace

OptionsWordsAnalysis analyse_options_words(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
  OptionsWordsAnalysis result;
  if (width != 850 || height != 480 || pixels.size() < size_t(width) * height * 4) return result;

  std::vector<uint8_t> lit(kPoints, 0);
  for (int32_t i = 0; i < kRows; ++i) {
    const uint8_t* row = pixels.data() + (size_t(height) - 61 - size_t(i)) * width * 4;
    const int32_t columns = i < kUpperRows ? kUpperColumns : kColumns;
    for (int32_t j = 0; j < columns; ++j) {
      const uint8_t* p = row + size_t(OptionsWordMap::kLeft + j) * 4;
      const float luma = (0.3f * float(p[0]) + 0.59f * float(p[1])) + 0.11f * float(p[2]);
      lit[size_t(i) * kColumns + size_t(j)] = luma > kLitLuma ? 1 : 0;
    }
  }

  // Pieces, each complete before the scan goes on, and its letter found at once.
  std::vector<int32_t> piece_of(kPoints, -1);
  std::vector<std::vector<int32_t>> pieces;
  std::vector<uint8_t> is_letter;
  std::vector<int8_t> row_of(kPoints, -1);
  std::vector<int32_t> stack;
  for (int32_t seed = 0; seed < kPoints; ++seed) {
    if (lit[size_t(seed)] == 0 || piece_of[size_t(seed)] >= 0) continue;
    const int32_t index = int32_t(pieces.size());
    std::vector<int32_t> piece;
    int32_t top = seed / kColumns, bottom = top;
    piece_of[size_t(seed)] = index;
    stack.push_back(seed);
    while (!stack.empty()) {
      const int32_t q = stack.back();
      stack.pop_back();
      piece.push_back(q);
      const int32_t qi = q / kColumns, qj = q % kColumns;
      top = std::min(top, qi);
      bottom = std::max(bottom, qi);
      for (int32_t di = -1; di <= 1; ++di) {
        for (int32_t dj = -1; dj <= 1; ++dj) {
          const int32_t ni = qi + di, nj = qj + dj;
          if ((di == 0 && dj == 0) || ni < 0 || ni >= kRows || nj < 0 || nj >= kColumns) continue;
          const int32_t n = ni * kColumns + nj;
          if (lit[size_t(n)] == 0 || piece_of[size_t(n)] >= 0) continue;
          piece_of[size_t(n)] = index;
          stack.push_back(n);
        }
      }
    }
    const bool letter = piece.size() >= kLetterPoints;
    if (letter) {
      const float middle = float(top + bottom) * 0.5f + float(OptionsWordMap::kTop);
      float best = 0.0f, second = 0.0f;
      const int32_t row = nearest_row(kLetterLines.values, middle, &best, &second);
      result.smallest_margin = std::min(result.smallest_margin, int32_t(second - best));
      result.row_points[row] += int32_t(piece.size());
      for (const int32_t q : piece) row_of[size_t(q)] = int8_t(row);
    }
    is_letter.push_back(letter ? 1 : 0);
    pieces.push_back(std::move(piece));
  }

  // Dots take the row of the nearest letter point around their seed, or
  // else of the row line nearest below them.
  for (size_t index = 0; index < pieces.size(); ++index) {
    if (is_letter[index] != 0) continue;
    ++result.dots;
    const int32_t u = pieces[index].front() / kColumns, v = pieces[index].front() % kColumns;
    int32_t best = kDotReach * kDotReach + 1;
    int32_t row = -1;
    for (int32_t a = -kDotReach; a <= kDotReach; ++a) {
      for (int32_t b = -kDotReach; b <= kDotReach; ++b) {
        const int32_t ni = u + a, nj = v + b;
        if (ni < 0 || ni >= kRows || nj < 0 || nj >= kColumns || a * a + b * b >= best) continue;
        const size_t n = size_t(ni) * kColumns + size_t(nj);
        if (row_of[n] >= 0 && is_letter[size_t(piece_of[n])] != 0) {
          best = a * a + b * b;
          row = row_of[n];
        }
      }
    }
    if (row < 0) {
      ++result.far_dots;
      row = nearest_row(options_row_lines, float(OptionsWordMap::kTop + u + kLetterAboveLine));
    }
    for (const int32_t q : pieces[index]) row_of[size_t(q)] = int8_t(row);
  }
  result.pieces = int32_t(pieces.size());

  // Each point takes the row of the nearest word point within the spread's
  // reach; at equal distance the word point visited first keeps it.
  result.map.values.assign(kPoints, -1);
  std::vector<int32_t> nearest(kPoints, kFar);
  for (int32_t q = 0; q < kPoints; ++q) {
    if (row_of[size_t(q)] < 0) continue;
    const int32_t qi = q / kColumns, qj = q % kColumns;
    for (int32_t a = -3; a <= 3; ++a) {
      for (int32_t b = -3; b <= 3; ++b) {
        const int32_t d = a * a + b * b, ni = qi + a, nj = qj + b;
        if (d > kSpreadReach || ni < 0 || ni >= kRows || nj < 0 || nj >= kColumns) continue;
        const size_t n = size_t(ni) * kColumns + size_t(nj);
        if (d < nearest[n]) {
          nearest[n] = d;
          result.map.values[n] = row_of[size_t(q)];
        }
      }
    }
  }

  result.as_measured = result.pieces >= kFewestPieces && result.pieces <= kMostPieces &&
                       result.smallest_margin >= kSmallestMargin &&
                       std::all_of(std::begin(result.row_points), std::end(result.row_points),
                                   [](int32_t points) { return points >= kFewestRowPoints; });
  return result;
}

std::mutex& options_words_mutex() { return words().mutex; }

bool find_options_words(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
  Words& record = words();
  if (record.analysed) return record.map != nullptr;
  // A picture of another size is not the game's: the one analysis waits for one.
  if (width != 850 || height != 480 || pixels.size() < size_t(width) * height * 4) return false;
  record.analysed = true;
  OptionsWordsAnalysis analysis = analyse_options_words(pixels, width, height);
  const int32_t* rows = analysis.row_points;
  log_topic(
      "titlevideo",
      "the Options picture's words: %d pieces (%d dots, %d of them far from a letter), rows of %d %d %d "
      "%d %d %d %d %d points, the closest second row %d px off: %s",
      analysis.pieces, analysis.dots, analysis.far_dots, rows[0], rows[1], rows[2], rows[3], rows[4], rows[5],
      rows[6], rows[7], analysis.smallest_margin,
      analysis.as_measured ? "the list is painted" : "NOT as measured, left alone");
  if (analysis.as_measured) record.map = std::make_unique<OptionsWordMap>(std::move(analysis.map));
  return analysis.as_measured;
}

const OptionsWordMap* options_word_map() { return words().map.get(); }

void options_words_reset() {
  Words& record = words();
  record.analysed = false;
  record.map.reset();
}
