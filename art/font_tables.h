// The hand font's file checked before the TrueType library sees it. The
// library reads a font's tables through raw offsets and checks no bounds, so
// a damaged or hostile file (the resource folder is the user's) must never
// reach it unchecked. The checks read the tables the library will read for
// the character codes 0..255 (the directory, the character map, the glyph
// locations and outlines of those codes, composites included); the glyph
// map, the advances and the kerning, which the library would read unchecked
// on every call, are read here once (or per pair) with every offset checked,
// in the library's own way, so that a sound font gives the library's values.
//
// Pure functions over the bytes; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// What the checks found, for the font's whole run. The bytes stay the
// caller's and must outlive it.
struct FontTables {
  int32_t ascender = 0;
  int32_t descender = 0;
  int32_t num_glyphs = 0;
  uint16_t glyph[256] = {};  // the glyph of each character code (0xFFFF: none the font has)
  int16_t advance[256] = {};
  // Where the kerning lies: 'GPOS' wins over 'kern', as in the library.
  uint32_t gpos = 0;
  uint32_t kern = 0;
  // The pair-adjustment subtables of 'GPOS', in the order they are asked
  // (the first this many: a lettering font has a few dozen).
  static constexpr int kMaxPairTables = 1024;
  uint32_t pair_tables[kMaxPairTables] = {};
  int pair_table_count = 0;
};

// The smallest file that can hold a font's table directory of one table.
inline constexpr size_t kFontHeaderBytes = 12;

// Checks the font that starts at offset 0 of `bytes` and fills `tables`.
// Empty when the library may be given it; otherwise what is wrong with it.
std::string check_font_tables(std::span<const uint8_t> bytes, FontTables& tables);

// The kerning of the pair of character codes in font units (0 when the font
// has none for it).
int32_t font_pair_kerning(std::span<const uint8_t> bytes, const FontTables& tables, uint8_t first,
                          uint8_t second);
