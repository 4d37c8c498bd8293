// Where each of glyph art's pictures has its painted buttons, how they are
// wiped and which of player 1's glyphs goes where in which style. Positions
// are in picture units (texels of the game texture, the working image's row
// order) and scale with the image. The job's thread.
#pragma once

#include <cstdint>
#include <span>

#include "art/glyph_art.h"
#include "art/glyph_drawing.h"

// Repaints picture `picture` (0-14; any other leaves the image as it is).
void repaint_glyph_picture(uint32_t picture, GlyphImage& image, const GlyphSet& glyphs);

// One button of a row of face buttons.
struct GlyphSequenceEntry {
  float x;
  float y;
  uint32_t action;
  uint32_t red;  // 1: its red marks are spared when sparing is on
};
static_assert(sizeof(GlyphSequenceEntry) == 16);
// The rows of face buttons of pictures 12-13 and 14.
extern const GlyphSequenceEntry kGlyphSequenceA[7];
extern const GlyphSequenceEntry kGlyphSequenceB[7];

// Each button found by a ring of its plate around it and its dark centre,
// wiped and drawn again with its action's face glyph at size 2.3 p.
void place_glyph_sequence(GlyphImage& image, std::span<const GlyphSequenceEntry> entries, float p,
                          bool spare_red, const GlyphSet& glyphs);
