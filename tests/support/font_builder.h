// A TrueType font builder for the hand font's tests and fuzz seeds: glyphs
// of straight-edged contours or composites of other glyphs, a format 4
// character map, horizontal metrics and a 'kern' table, laid out as a font
// file the TrueType library reads. Faults are made by editing the bytes
// (the table offsets are reported for it).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct FontPoint {
  int16_t x, y;
  bool on_curve = true;
};

struct FontComponent {
  uint16_t glyph;
  int16_t dx, dy;
};

struct FontGlyph {
  int16_t advance = 500;
  std::vector<std::vector<FontPoint>> contours;  // a simple glyph
  std::vector<FontComponent> components;         // or a composite one
};

struct FontKern {
  uint16_t left, right;
  int16_t value;
};

struct FontSpec {
  uint16_t units_per_em = 1000;
  int16_t ascender = 800;
  int16_t descender = -200;
  std::vector<FontGlyph> glyphs;     // glyph 0 is the missing-glyph shape
  std::map<uint8_t, uint16_t> cmap;  // character code -> glyph
  std::vector<FontKern> kerning;
};

// A box contour of on-curve points, counter-clockwise as TrueType fills.
std::vector<FontPoint> font_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1);

// A font of three glyphs: 0 a box, 1 ("A") a box of 600 units, 2 ("V") two
// boxes, with the pair A V kerned by -80 and space mapped to an empty glyph 3.
FontSpec small_font_spec();

struct BuiltFont {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> tables;  // tag -> offset in bytes
};
BuiltFont build_font(const FontSpec& spec);

// Big-endian writes into built bytes, for the faults.
void font_put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void font_put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

}  // namespace test_support
