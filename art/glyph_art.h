// Glyph art: the game's pictures with controller buttons painted in,
// repainted with the buttons player 1 really has bound. The texture hooks
// know the sixteen pictures by size and hash; make starts one detached job
// per texture (at most one at a time), which takes the pack's HD version or
// the game's picture at four times its size, wipes the painted buttons,
// fills the wiped spots and draws the current glyphs in their place
// (glyph_pictures.h). The finished picture is handed out until the
// generation (the controls' signature, and the HD setting) changes.
//
// The hooks run on the renderer's submitting thread, the jobs on their own;
// they share the records under the glyph-art mutex. The records are never
// destroyed: nothing waits for a job at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One of the game's pictures that glyph art repaints (all CMPR).
struct GlyphArtPicture {
  uint64_t hash;
  uint32_t width;
  uint32_t height;
  uint32_t picture;  // which repaint (glyph_pictures.h)
};
inline constexpr uint32_t kGlyphArtPictureCount = 16;
extern const GlyphArtPicture kGlyphArtPictures[kGlyphArtPictureCount];

// The glyph paths one job draws, gathered when it starts (paths under the
// glyph folder; empty for an unbound action).
struct GlyphSet {
  std::string style;
  std::string face[12];      // kind 1, menu mapping off
  std::string menu[12];      // kind 1 (0 for action 4), menu mapping on
  std::string direction[4];  // actions 8-11, kind 0
  bool on_the_dpad = false;  // the four spells on the d-pad in order (never on the keyboard)

  GlyphSet() = default;
  GlyphSet(GlyphSet&&) = default;
  GlyphSet& operator=(GlyphSet&&) = default;
  GlyphSet(const GlyphSet&) = delete;
  GlyphSet& operator=(const GlyphSet&) = delete;
};
// Player 1's glyph paths as they stand.
GlyphSet gather_glyph_set();

// One texture's state.
struct GlyphArtRecord {
  std::vector<uint8_t> pixels;  // the last finished picture, the game texture's row order
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;  // what the picture was made for
  uint8_t pending = 0;      // a job runs
  uint8_t ready = 0;
};

// What one job draws from, the worker's own.
struct GlyphArtJob {
  GlyphSet glyphs;
  std::vector<uint8_t> pixels;  // the game texture, RGBA8, its row order
  GlyphArtPicture picture;
  uint64_t generation = 0;
};

// The controls' signature, XOR 0x9E3779B97F4A7C15 while HD textures are on.
// The renderer's submitting thread; reads the controls and the settings.
uint64_t glyph_art_generation();

// The texture hooks.
bool glyph_art_size_match(uint32_t format, uint32_t width, uint32_t height);
bool glyph_art_hash_match(uint64_t hash);
// 0 not glyph art (or not this size, or a copy or a job could not be had),
// 1 given (a malloc block), 2 being made.
int make_glyph_art(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash,
                   uint8_t** out_pixels, uint32_t* out_width, uint32_t* out_height);

// The job's body: the picture made and stored into its record.
void glyph_art_worker(GlyphArtJob& job);
// The job's picture (RGBA8, the game texture's row order) and its size.
std::vector<uint8_t> paint_glyph_art(const GlyphArtJob& job, uint32_t& width, uint32_t& height);

// How a job is started: true when the thread runs and owns the job. Tests
// put in one that fails; null puts back the detached thread.
using GlyphArtStart = bool (*)(GlyphArtJob* job);
void glyph_art_set_worker_start(GlyphArtStart start);
// A record as it stands (tests), the jobs started so far, and everything
// back to the start (tests, with no job running).
GlyphArtRecord glyph_art_record(uint64_t hash);
uint64_t glyph_art_jobs_started();
void glyph_art_reset();
