// libFuzzer target: the hand font's file (the resource folder is the user's
// to choose), read and checked as its first use reads it (hand_font_open,
// the body of hand_font_load), then a line of the input's first bytes
// measured, laid out and rendered, as the pictures letter theirs.
// Seeds: fuzz/corpus/hand_font.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "art/hand_font.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HandFont font;
  if (!hand_font_open(font, fuzz_input_file("hand_font.ttf", data, size), nullptr)) return 0;
  std::string text;
  for (size_t i = 0; i < size && text.size() < 8; ++i)
    if (data[i] != 0) text.push_back(char(data[i]));
  text += "AVoid";
  (void)hand_font_measure(font, text, 24.0f);
  std::vector<uint8_t> picture;
  // Weight 0 keeps the thickening to one tap a pixel: its cost is the
  // line's, so a line of a megapixel or more (none the pictures letter; a
  // damaged font's advances make it) is only laid out below.
  const float width = hand_font_measure(font, text, 12.0f) + 12.0f;
  if (std::isfinite(width) && width * 19.0f <= float(1 << 20))
    hand_font_render(font, text.c_str(), 12.0f, 0.0f, picture, nullptr, nullptr, nullptr);
  CoverageLine line;
  hand_font_lay_out(font, text, 40.0f, 4, line);
  return 0;
}
