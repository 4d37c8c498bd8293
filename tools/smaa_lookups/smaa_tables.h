// The two lookup textures of the morphological antialiasing (SMAA) the post
// pass runs, worked out from the method's definitions rather than stored:
//
// - the area texture (160 x 560, two bytes a texel): for a pixel on an
//   edge line, the share of the pixel that lies across the line once the
//   line's staircase is redrawn as the straight edge it stands for, from
//   the shape at the line's two ends (no crossing edge, one above, one
//   below, or both) and the pixel's distances to them. The left half holds
//   the orthogonal shapes: five by five cells of 16 x 16 texels (the cell
//   from each end's crossing edges read at a quarter texel, the texel from
//   the square roots of the two distances), in seven sub-textures of 80
//   rows for the sub-sample offsets of the method's multisampled forms
//   (the single-sample form reads the first). The right half is the
//   diagonal shapes' place; the post pass searches orthogonal lines only
//   and reads nothing there, so it is left zero.
// - the search texture (64 x 16, one byte a texel): at the end of a
//   search that reads two pixels' edges at once through the bilinear
//   filter, how many of those two pixels (0, 1 or 2, stored as 127 each)
//   the line still covers.
//
// kv-smaa-lookups writes both into the build tree, run-length encoded;
// the tests check entries against areas worked out by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace smaa_lookups {

inline constexpr int kAreaWidth = 160;
inline constexpr int kAreaHeight = 560;
inline constexpr int kOrthoCell = 16;       // texels a side of one shape's cell
inline constexpr int kSubtextureRows = 80;  // five cells
inline constexpr int kSearchWidth = 64;
inline constexpr int kSearchHeight = 16;

// The sub-sample offsets of the seven orthogonal sub-textures, in pixels.
inline constexpr float kOrthoOffsets[7] = {0.0f, -0.25f, 0.25f, -0.125f, 0.125f, -0.375f, 0.375f};

// The crossing edges at one end of a horizontal edge line: none, above the
// line, below it, or both (a line that goes on through).
enum Crossing : int { kNone = 0, kAbove = 1, kBelow = 3, kBoth = 4 };

// The two blending weights of a pixel on an edge line: `below` the share
// of the pixel under the line that the colour across the line covers,
// `above` the same for the pixel over the line.
struct Area {
  double below = 0.0;
  double above = 0.0;
};

// The pixel `left` pixels from the line's left end and `right` from its
// right end (the line is left + right + 1 long), with the ends' crossing
// edges, the whole revectorised line moved by `offset` pixels across it.
Area ortho_area(Crossing left_end, Crossing right_end, double left, double right, double offset);

// The textures' bytes, rows from the top.
std::vector<uint8_t> area_texture();
std::vector<uint8_t> search_texture();

// (count, byte) pairs, each count 1..255.
std::vector<uint8_t> run_length(const std::vector<uint8_t>& bytes);

}  // namespace smaa_lookups
