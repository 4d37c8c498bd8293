// The repaints of glyph art's pictures (see glyph_pictures.h).
#include "art/glyph_pictures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Colours are on the 0..255 scale of the working image. The red sparing stays off;
// place_glyph_sequence turns it on in its own copy.
IconStyle style(uint8_t natural, float r, float g, float b, uint8_t plate, float pr, float pg, float pb,
                float opacity) {
  IconStyle s;
  s.natural = natural;
  s.ink[0] = r, s.ink[1] = g, s.ink[2] = b;
  s.plate = plate;
  s.plate_colour[0] = pr, s.plate_colour[1] = pg, s.plate_colour[2] = pb;
  s.opacity = opacity;
  return s;
}

// Ink and plate colours are not read in natural style, so the zeros here have no effect.
const IconStyle kNatural = style(1, 0, 0, 0, 0, 0, 0, 0, 1.0f);
const IconStyle kMenuInk = style(0, 40, 28, 20, 0, 0, 0, 0, 0.92f);
const IconStyle kButtonPlate = style(0, 70, 48, 36, 1, 150, 126, 106, 1.0f);
const IconStyle kSpellPlate = style(0, 60, 40, 30, 1, 170, 150, 130, 1.0f);
const IconStyle kFacePlate = style(0, 62, 44, 30, 1, 168, 138, 96, 1.0f);
const IconStyle kSequenceInk = style(0, 58, 42, 30, 0, 0, 0, 0, 0.95f);

// A circle is an ellipse with equal half-axes, so the angle does not matter.
void wipe(GlyphImage& image, float x, float y, float r, bool clear_alpha = false) {
  erase_ellipse(image, x, y, r, r, 0.0f, clear_alpha, false);
}

// An unbound action has an empty name and draws nothing, which leaves a wiped spot bare.
void glyph(GlyphImage& image, const std::string& name, float x, float y, float size, const IconStyle& s) {
  draw_glyph_icons(image, {name}, x, y, size, s);
}

// Picture 0: four lines of words, each with a painted button at its left.
// The words move left and smaller glyphs take the buttons' place.
void repaint_words_block(GlyphImage& image, const GlyphSet& glyphs) {
  // At scale 4 the block covers columns 52..775 and rows 164..507. Below, the image is used as
  // scratch space to work out the paper, then put back before the real changes.
  const float s = image.scale;
  const int32_t x0 = int32_t(13 * s), x1 = std::min(int32_t(194 * s), image.width);
  const int32_t y0 = int32_t(41 * s), y1 = std::min(int32_t(127 * s), image.height);
  if (x1 <= x0 || y1 <= y0) return;
  const int32_t w = x1 - x0, h = y1 - y0;
  // The block as it was (O) and as paper (B), both block-sized copies.
  std::vector<float> original(size_t(w) * h * 4), background(size_t(w) * h * 4);
  const auto copy_block = [&](std::vector<float>& to) {
    for (int32_t y = 0; y < h; ++y) std::copy_n(image.at(x0, y0 + y), size_t(w) * 4, &to[size_t(y) * w * 4]);
  };
  const auto restore_block = [&](const std::vector<float>& from) {
    for (int32_t y = 0; y < h; ++y)
      std::copy_n(&from[size_t(y) * w * 4], size_t(w) * 4, image.at(x0, y0 + y));
  };
  copy_block(original);
  std::vector<uint8_t> mask(size_t(image.width) * image.height, 0);
  // Marking the whole block leaves the fill only the margin around it, so the result is paper with
  // no trace of words.
  for (int32_t y = y0; y < y1; ++y) std::fill_n(&mask[size_t(y) * image.width + x0], w, uint8_t(1));
  fill_masked(image, mask, x0, y0, x1, y1);
  copy_block(background);
  restore_block(original);
  // What is darker than the paper (words and buttons), grown by b.
  const int32_t b = int32_t(2 * s);
  // The same mask is used again, now for the dark marks only.
  std::fill(mask.begin(), mask.end(), uint8_t(0));
  const auto darkness = [&](int32_t x, int32_t y) {
    const size_t k = (size_t(y - y0) * w + (x - x0)) * 4;
    // Above 0 where the picture is darker than the estimated paper.
    return glyph_luminance(&background[k]) - glyph_luminance(&original[k]);
  };
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      // The paper estimate carries a dither of up to 1.5, so the threshold sits well above that
      // noise.
      if (darkness(x, y) <= 7.0f) continue;
      for (int32_t dy = -b; dy <= b; ++dy)
        for (int32_t dx = -b; dx <= b; ++dx)
          if (dx * dx + dy * dy <= b * b && image.inside(x + dx, y + dy))
            mask[size_t(y + dy) * image.width + x + dx] = 1;
    }
  // The marks were grown by b and may lie that far outside the block, so the box grows too:
  // fill_masked replaces marked pixels only near the box it is given.
  fill_masked(image, mask, x0 - b, y0 - b, x1 + b, y1 + b);
  // The words again, 49 units further left, in one ink; the buttons' columns
  // are not written back.
  const int32_t shift = int32_t(-49 * s);
  const float ink[4] = {40, 28, 20, 255};
  for (int32_t y = y0; y < y1; ++y) {
    // Where the words begin, 346 pixels in at scale 4 and 351 for the rows from 105 units down.
    // Moved left they start at about 37.5 units, clear of the new glyphs, which end at 26 + 8.5 =
    // 34.5.
    const int32_t xs = float(y) < 105 * s ? int32_t(s * 86.5f) : int32_t(s * 87.8f);
    for (int32_t x = std::max(xs, x0); x < x1; ++x) {
      const size_t k = (size_t(y - y0) * w + (x - x0)) * 4;
      const float lb = glyph_luminance(&background[k]);
      // How much ink a pixel held, from its darkness against the paper. For paper of luminance 200
      // full ink is at 160 * 0.8 = 128, so a darkness of 68 gives (68 - 8) / (128 - 8) = 0.5. The
      // floor of 20 keeps the divisor at 12 or more on dark paper.
      const float t =
          std::clamp((darkness(x, y) - 8.0f) / (std::max((lb - 40.0f) * 0.8f, 20.0f) - 8.0f), 0.0f, 1.0f);
      if (t <= 0.0f || !image.inside(x + shift, y)) continue;
      // Darkness comes from the saved copies, so writing into the image cannot disturb words still
      // to be read.
      float* p = image.at(x + shift, y);
      for (int ch = 0; ch < 4; ++ch) p[ch] += (ink[ch] - p[ch]) * t;
    }
  }
  // No wipe is needed, as the second fill removed the old buttons with the words. These are the
  // menu paths, one for each line.
  glyph(image, glyphs.menu[3], 26, 52, 17, kMenuInk);
  glyph(image, glyphs.menu[4], 26, 73, 17, kMenuInk);
  glyph(image, glyphs.menu[0], 26, 94.5f, 17, kMenuInk);
  glyph(image, glyphs.menu[2], 26, 116, 17, kMenuInk);
}

// The stick pictures follow the style only, not the bindings; the keyboard style shows W and S in
// their place.
std::string stick(const GlyphSet& glyphs, bool up) {
  if (glyphs.style == "kb") return up ? "kb/w.png" : "kb/s.png";
  return glyphs.style + (up ? "/stick_l_up.png" : "/stick_l_down.png");
}

// Pictures 8-11: one face button on a plate.
void face_plate(GlyphImage& image, const std::string& name) {
  // The cleared circle is 22 units across and the glyph 21. Drawing the plate brings alpha back
  // under the glyph's outline, and the rest of the circle stays transparent.
  wipe(image, 11, 47, 11, true);
  glyph(image, name, 11, 47, 21, kFacePlate);
}

}  // namespace

// Each entry is x, y, the index into GlyphSet::face and the red flag. The fourth, {107.4, 65.0, 2,
// 1}, draws face[2] and may spare red.
const GlyphSequenceEntry kGlyphSequenceA[7] = {
    {54.0f, 82.6f, 0, 0},  {72.1f, 72.1f, 1, 0},  {89.6f, 78.3f, 3, 0},  {107.4f, 65.0f, 2, 1},
    {125.4f, 71.4f, 1, 1}, {142.9f, 78.3f, 3, 0}, {161.4f, 83.6f, 0, 0},
};
// The same order of actions and red flags as the row above, at other positions.
const GlyphSequenceEntry kGlyphSequenceB[7] = {
    {98.0f, 137.0f, 0, 0},  {130.0f, 121.7f, 1, 0}, {162.0f, 129.5f, 3, 0}, {195.5f, 110.0f, 2, 1},
    {227.5f, 117.5f, 1, 1}, {261.5f, 130.4f, 3, 0}, {295.5f, 136.0f, 0, 0},
};

// The table positions are only a first guess. A button that fails the checks is skipped and keeps
// its painted look; p is roughly the button's radius in picture units.
void place_glyph_sequence(GlyphImage& image, std::span<const GlyphSequenceEntry> entries, float p,
                          bool spare_red, const GlyphSet& glyphs) {
  const float s = image.scale;
  for (const GlyphSequenceEntry& e : entries) {
    const int32_t px = int32_t(e.x * s), py = int32_t(e.y * s);
    // A clear or outside pixel at the expected spot means there is no button to replace.
    if (!image.inside(px, py) || image.at(px, py)[3] < 128.0f) continue;
    // The button's plate around it: opaque, not red, and not too dark.
    const float r = 2.0f + p;
    int32_t count = 0;
    float sum = 0.0f;
    // 24 samples, 15 degrees apart; for p = 5.8 the ring lies 7.8 units from the centre.
    for (int k = 0; k < 24; ++k) {
      const float theta = float(k) * 3.1415927f / 12.0f;
      const int32_t x = int32_t((e.x + r * std::cos(theta)) * s),
                    y = int32_t((e.y + r * std::sin(theta)) * s);
      if (!image.inside(x, y)) continue;
      const float* q = image.at(x, y);
      if (q[3] < 128.0f || glyph_reddish(q)) continue;
      ++count;
      sum += glyph_luminance(q);
    }
    // Needs a third of the ring at a mean luminance of 50 or more. The count is tested first, so
    // an empty ring never reaches the division.
    if (count < 8 || sum / float(count) < 50.0f) continue;
    const float mean = sum / float(count);
    // The centre: the dark pixels of the button's face.
    float cx = e.x, cy = e.y;
    const int32_t a = int32_t((3.0f + p) * s);
    if (a >= 0) {
      int64_t dark = 0;
      double sx = 0.0, sy = 0.0;
      for (int32_t dy = -a; dy <= a; ++dy)
        for (int32_t dx = -a; dx <= a; ++dx) {
          if (dx * dx + dy * dy > a * a || !image.inside(px + dx, py + dy)) continue;
          const float* q = image.at(px + dx, py + dy);
          // Dark is relative to this button's own plate: with a ring mean of 150, pixels below 125
          // count.
          if (q[3] < 128.0f || glyph_reddish(q) || glyph_luminance(q) >= mean - 25.0f) continue;
          ++dark;
          sx += px + dx + 0.5;
          sy += py + dy + 0.5;
        }
      // The mean position is trusted only when the dark pixels fill about a third of the searched
      // disc, whose area is near 3.14 a². For p = 5.8 at scale 4, a is 35, so more than 1225
      // pixels are needed; otherwise the table position stands.
      if (dark > int64_t(a) * a) cx = float(sx / double(dark)) / s, cy = float(sy / double(dark)) / s;
    }
    // The wipe and the ink get the same flag: if only the wipe spared the red marks, the ink would
    // be laid over them.
    const bool spare = spare_red && e.red;
    erase_ellipse(image, cx, cy, 0.9f + p, 0.9f + p, 0.0f, false, spare);
    IconStyle ink = kSequenceInk;
    ink.spare_red = spare;
    // The glyph's square just fits the wiped circle: for p = 5.8 its half side is 6.67 units and
    // the circle's radius 6.7.
    draw_glyph_icons(image, {glyphs.face[e.action]}, cx, cy, 2.3f * p, ink);
  }
}

void repaint_glyph_picture(uint32_t picture, GlyphImage& image, const GlyphSet& glyphs) {
  switch (picture) {
    case 0:
      repaint_words_block(image, glyphs);
      break;
    case 1:
      wipe(image, 109.5f, 28, 16.5f);
      glyph(image, glyphs.face[0], 110, 28, 27, kNatural);
      break;
    case 2:
      wipe(image, 166.5f, 30.5f, 16.5f);
      glyph(image, glyphs.face[0], 166.5f, 30.5f, 32, kNatural);
      break;
    case 3:
      wipe(image, 394, 408, 14.5f);
      glyph(image, glyphs.face[0], 394, 408, 27, kNatural);
      break;
    case 4:
      // Two columns, each with an up and a down picture of the stick.
      for (const float x : {97.0f, 545.0f}) {
        wipe(image, x, 223, 18);
        wipe(image, x, 261, 18);
        glyph(image, stick(glyphs, true), x, 222, 28, kNatural);
        glyph(image, stick(glyphs, false), x, 260, 28, kNatural);
      }
      break;
    case 5:
      // The ellipse runs past the left and lower edges (27 - 31 is -4); erase_ellipse clips it to
      // the image.
      erase_ellipse(image, 27, 23, 31, 30, 0.0f, true, false);
      glyph(image, glyphs.face[3], 27, 24, 36, kButtonPlate);
      break;
    case 6:
      // The game's own d-pad picture is right when the spells are on it.
      if (glyphs.on_the_dpad) break;
      // Drawn with no wipe first: the plate at full opacity covers what lies under each glyph's
      // outline.
      glyph(image, glyphs.direction[0], 36, 14, 20, kSpellPlate);
      glyph(image, glyphs.direction[1], 36, 61, 20, kSpellPlate);
      glyph(image, glyphs.direction[2], 13, 37, 20, kSpellPlate);
      glyph(image, glyphs.direction[3], 60, 37, 20, kSpellPlate);
      break;
    case 7:
      // All four wipes come before the first glyph. The circle at (69, 68) reaches into the square
      // of the glyph at (45, 31), so wiping it later would cut that glyph's corner, and glyph
      // colours could seep into the fill.
      erase_ellipse(image, 45, 31, 25, 14, -33.0f, false, false);
      erase_ellipse(image, 106, 46, 26, 14, 58.0f, false, false);
      wipe(image, 69, 68, 27.5f);
      wipe(image, 31, 100, 16.5f);
      glyph(image, glyphs.face[3], 45, 31, 28, kNatural);
      glyph(image, glyphs.face[2], 106, 47, 28, kNatural);
      glyph(image, glyphs.face[0], 69, 68, 46, kNatural);
      glyph(image, glyphs.face[1], 31, 100, 28, kNatural);
      break;
    case 8:
      face_plate(image, glyphs.face[0]);
      break;
    case 9:
      face_plate(image, glyphs.face[3]);
      break;
    case 10:
      face_plate(image, glyphs.face[1]);
      break;
    case 11:
      face_plate(image, glyphs.face[2]);
      break;
    case 12:
      place_glyph_sequence(image, kGlyphSequenceA, 5.8f, false, glyphs);
      break;
    case 13:
      // The same row as picture 12, but with the red marks of the flagged buttons left in place.
      place_glyph_sequence(image, kGlyphSequenceA, 5.8f, true, glyphs);
      break;
    case 14:
      place_glyph_sequence(image, kGlyphSequenceB, 10.5f, true, glyphs);
      break;
    default:
      break;
  }
}
