// The tools glyph art repaints a game picture with: the float working image,
// the fill of wiped pixels from the colours around them (pull-push over a
// pyramid, with a little dither), the ellipse wipe, the cache of glyph
// pictures read from the glyph folder, and the drawing of glyphs in their own
// colours or as a tinted ink over a tinted plate.
//
// Positions and sizes given to the tools are in picture units, the texels of
// the game texture; (x, y) is image pixel (x scale, y scale). Several jobs
// draw at once on their own threads: the image is each job's own, the glyph
// cache is shared under its mutex and never destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One job's working image: four floats a pixel (R, G, B, A, nominally
// 0..255), row 0 the game texture's last row.
struct GlyphImage {
  int32_t width = 0;
  int32_t height = 0;
  float scale = 4.0f;  // image pixels per texel of the game texture
  std::vector<float> pixels;

  float* at(int32_t x, int32_t y) { return &pixels[(size_t(y) * width + size_t(x)) * 4]; }
  const float* at(int32_t x, int32_t y) const { return &pixels[(size_t(y) * width + size_t(x)) * 4]; }
  bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

inline float glyph_luminance(const float* p) { return 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]; }
// Red marks in a picture, which some tools spare.
inline bool glyph_reddish(const float* p) {
  return p[0] > 45.0f && p[0] > 1.6f * p[1] && p[0] - p[1] > 20.0f;
}

// Marked pixels (mask: one byte an image pixel, non-zero to replace, all
// inside [x0, x1) x [y0, y1) in image pixels) take colours continued from
// the unmarked ones around them, plus a dither of at most 1.5 on R, G, B.
void fill_masked(GlyphImage& image, const std::vector<uint8_t>& mask, int32_t x0, int32_t y0, int32_t x1,
                 int32_t y1);
// Wipes the filled ellipse at (cx, cy) with half-axes rx, ry turned by
// `angle` degrees; clear alpha makes the wiped pixels transparent, spare red
// leaves reddish pixels in place.
void erase_ellipse(GlyphImage& image, float cx, float cy, float rx, float ry, float angle, bool clear_alpha,
                   bool spare_red);

// One glyph picture of the cache.
struct GlyphIcon {
  std::string name;  // the path under the glyph folder, the cache key
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;   // RGBA8, rows from the top; empty when it could not be read
  std::vector<uint8_t> outline;  // a byte a pixel: the glyph's filled outline
  bool mixed = false;            // opaque coloured pixels and opaque grey ones
  bool dpad = false;             // one of the four d-pad arms
};
// The glyph of `name`, read on first use from the resource folder's
// "ui/glyphs/" ("[glyph-art] icon missing: <name>" once when it cannot be).
std::shared_ptr<const GlyphIcon> glyph_icon(const std::string& name);
// Forgets the cached glyphs (tests, with no job running).
void glyph_icons_forget();

// How draw_glyph_icons lays a glyph.
struct IconStyle {
  uint8_t natural = 1;  // 1: the glyph's own colours; 0: ink over an optional plate
  float ink[3] = {0, 0, 0};
  uint8_t plate = 0;  // 1: the glyph's filled outline first, in the plate colour
  float plate_colour[3] = {0, 0, 0};
  float opacity = 1.0f;
  uint8_t spare_red = 0;  // 1: reddish image pixels are left untouched
};

// The glyphs of `names` stacked in one square of side `size` centred on
// (x, y), the glyphs' top rows at the square's lowest image row.
void draw_glyph_icons(GlyphImage& image, const std::vector<std::string>& names, float x, float y, float size,
                      const IconStyle& style);
