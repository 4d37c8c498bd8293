// The Options picture's words over any picture: an input of a whole picture
// (850 x 480 RGBA8) is taken as it is; a shorter one draws boxes of its
// choosing (x, y, width, height and level, 7 bytes each) on a black page
// in and around the list's area. The analysis, and the once-a-run search
// the program calls, must hold their invariants whatever they find.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "art/title/options_words.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr size_t kPictureBytes = size_t(850) * 480 * 4;

std::vector<uint8_t> page_from(const uint8_t* data, size_t size) {
  if (size >= kPictureBytes) return {data, data + kPictureBytes};
  std::vector<uint8_t> page(kPictureBytes, 0);
  FuzzBytes input{data, size};
  while (input.size >= 7) {
    const uint32_t x = 120 + input.take(2) % 340, y = 40 + input.take(2) % 450;
    const uint32_t w = 1 + input.take(1) % 40, h = 1 + input.take(1) % 40;
    const uint8_t level = uint8_t(input.take(1));
    for (uint32_t row = y; row < std::min(y + h, 480u); ++row)
      for (uint32_t column = x; column < std::min(x + w, 850u); ++column) {
        uint8_t* p = page.data() + (size_t(479 - row) * 850 + column) * 4;
        p[0] = p[1] = p[2] = level;
        p[3] = 255;
      }
  }
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> page = page_from(data, size);
  const OptionsWordsAnalysis a = analyse_options_words(page, 850, 480);
  if (a.dots > a.pieces || a.far_dots > a.dots || a.smallest_margin < 0) std::abort();
  if (a.map.values.size() != size_t(OptionsWordMap::kRows) * OptionsWordMap::kColumns) std::abort();
  for (const int8_t value : a.map.values)
    if (value < -1 || value >= kOptionsRows) std::abort();
  if (a.pieces == 0 &&
      std::count(a.map.values.begin(), a.map.values.end(), -1) != ptrdiff_t(a.map.values.size()))
    std::abort();
  std::lock_guard lock(options_words_mutex());
  options_words_reset();
  if (find_options_words(page, 850, 480) != a.as_measured || (options_word_map() != nullptr) != a.as_measured)
    std::abort();
  return 0;
}
