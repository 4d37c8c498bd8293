// The hand font: one TrueType file under the resource folder
// ("fonts/LaBelleAurore.ttf"), loaded once per process and used to measure
// and render short single-line texts into the pictures that replace game
// textures (the Tome controls page, the plaques, the HD title and Options
// pictures). Texts are byte strings, one character code 0..255 a byte.
//
// The process's font is loaded on first use from any thread (one load; the
// others wait for it) and read-only after that, so measuring and rendering
// may run on several threads at once, each with its own buffers. The record
// is never destroyed: detached picture workers may still use it while the
// process exits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FontTables;
struct stbtt_fontinfo;

// A loaded font: the file's bytes (the library's tables point into them),
// the TrueType library's record over them and what the checks read.
struct HandFont {
  std::vector<uint8_t> bytes;
  std::unique_ptr<stbtt_fontinfo> info;
  std::unique_ptr<FontTables> tables;
  bool loaded = false;

  HandFont();
  ~HandFont();
};

// A line of coverage (0..255, one byte a pixel, row-major, row 0 at the top).
struct CoverageLine {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t baseline = 0;  // the baseline's row, counted from the top
};

// The largest line picture drawn (pixels): far past any line the pictures
// letter, and a bound on what a damaged font's metrics can ask for.
inline constexpr int64_t kMaxLinePixels = int64_t(1) << 24;

// The process's font: the first call reads it from the resource folder
// (texture_resource_dir) and says once, on failure, "[tome] <path> missing:
// the controls page stays as on the disc".
void hand_font_load();
bool hand_font_loaded();
// The pen advance of the text in pixels at pixel height `size`, kerning
// included; 0 for an empty text or without the font.
float hand_font_measure(std::string_view text, float size);
// The text at pixel height `size`, thickened by `weight`, into `picture`
// (resized to W x H, W = trunc(measure) + trunc(size), H = trunc(1.6 size),
// baseline trunc(1.1 size), pen from 0.25 size). False, touching no output,
// for a null text, without the font, or past kMaxLinePixels. A glyph whose
// outline reaches more than four font heights from its origin (a damaged
// font's) is left out of the line; it still advances the pen.
bool hand_font_render(const char* text, float size, float weight, std::vector<uint8_t>& picture,
                      int32_t* width, int32_t* height, int32_t* baseline);

// The same on a font of one's own (the fuzz target and the tests): reads and
// checks the file at `path` into `font` (any earlier content dropped); false,
// having said nothing, with `problem` naming what was wrong.
bool hand_font_open(HandFont& font, const std::string& path, std::string* problem);
float hand_font_measure(const HandFont& font, std::string_view text, float size);
bool hand_font_render(const HandFont& font, const char* text, float size, float weight,
                      std::vector<uint8_t>& picture, int32_t* width, int32_t* height, int32_t* baseline);

// The steps of a render, for the painters that place a line themselves: the
// glyphs laid out with the pen from 0.25 size and the baseline on row
// `baseline`, merged by maximum into a W x H line (false past
// kMaxLinePixels); then the thickening of a line by `weight` (each pixel
// the largest of its neighbours' coverage times clamp(weight + 0.5 -
// distance, 0, 1)).
bool hand_font_lay_out(const HandFont& font, std::string_view text, float size, int32_t baseline,
                       CoverageLine& line);
void hand_font_thicken(const CoverageLine& line, float weight, std::vector<uint8_t>& out);
// The process's font record (loaded by hand_font_load).
const HandFont& hand_font();

// The calls into the TrueType library since the start (tests: a refused
// file reaches none).
uint64_t hand_font_library_calls();
