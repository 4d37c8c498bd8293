// The plaques of the Tome's Options page: the program's five entries
// (characters, save states, settings, mods, leaving the game) shown in the
// game's own look. The Tome Options hook hands over the game's 432x480 CMPR
// page picture once and places five fully transparent 280x64 CMPR markers
// where the entries go; the texture hooks know a marker by its hash, and
// make starts one detached worker per plaque that cuts a piece of the page,
// wipes the game's words off it, enlarges it four times and letters the
// entry's word in the hand font (560x160 RGBA8, the marker's row order).
//
// keep_options_page_picture runs on the game thread, the hooks on the
// renderer's submitting thread, the workers on their own; they share the
// page picture and the five slots under the plaque mutex. That state is
// never destroyed: nothing waits for a worker at exit.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t kPlaqueCount = 5;
inline constexpr uint32_t kPlaqueMarkerWidth = 280;
inline constexpr uint32_t kPlaqueMarkerHeight = 64;
inline constexpr uint32_t kPlaqueMarkerBytes = 8960;  // 35 x 8 tiles of 32 bytes
inline constexpr uint32_t kPlaqueWidth = 560;
inline constexpr uint32_t kPlaqueHeight = 160;
inline constexpr uint32_t kOptionsPageWidth = 432;
inline constexpr uint32_t kOptionsPageHeight = 480;
inline constexpr uint32_t kOptionsPageCmprBytes = 103680;
inline constexpr size_t kPlaqueBytes = size_t(kPlaqueWidth) * kPlaqueHeight * 4;
static_assert(kPlaqueBytes == 358400);
static_assert(kPlaqueMarkerBytes == (kPlaqueMarkerWidth / 8) * (kPlaqueMarkerHeight / 8) * 32);
static_assert(kOptionsPageCmprBytes == kOptionsPageWidth * kOptionsPageHeight / 2);

// The words, by plaque index.
inline constexpr const char* kPlaqueTexts[kPlaqueCount] = {"Characters", "Save States", "Settings", "Mods",
                                                           "Exit Game"};

// One plaque's state.
struct PlaqueSlot {
  std::vector<uint8_t> pixels;  // 560x160 RGBA8 once ready, the marker's row order
  uint8_t ready = 0;
  uint8_t started = 0;  // a worker draws it
};

// The marker picture of plaque `index` (0-4): 8960 bytes of 280x64 CMPR,
// every texel transparent, two marker words in the first two sub-blocks.
void make_plaque_marker(uint32_t index, uint8_t* out);
// The game's page picture (103680 CMPR bytes at 432x480): the first one is
// kept, with its rows reversed; other sizes and later pictures are ignored.
void keep_options_page_picture(const uint8_t* cmpr, uint32_t width, uint32_t height);
// A copy of the kept picture (432x480 RGBA8, row 0 the decoded texture's
// last row); empty before one is kept.
std::vector<uint8_t> options_page_picture();
// The plaques' version: the generation of 280x64 CMPR textures and part of
// the Tome hook's signature word. Never changes: a plaque once given is
// never made again in a run.
uint64_t plaques_version();

// The texture hooks.
bool plaque_size_match(uint32_t format, uint32_t width, uint32_t height);
bool plaque_hash_match(uint64_t hash);
// The marker index (0-4) of a texture hash, -1 for any other.
int32_t plaque_marker_index(uint64_t hash);
// 0 not a marker (or a copy or a worker could not be had), 1 given (a
// malloc block of 560x160 RGBA8), 2 not drawn yet.
int make_plaque(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash, uint8_t** out_pixels,
                uint32_t* out_width, uint32_t* out_height);

// The worker's body: draws plaque `index` from its own copy of the kept
// picture and stores it into the slot.
void draw_plaque(uint32_t index, std::vector<uint8_t> page);
// The plaque picture itself (560x160 RGBA8, the marker's row order) from a
// kept page picture.
std::vector<uint8_t> paint_plaque(uint32_t index, const std::vector<uint8_t>& page);
// The word in the hand font on a 560x160 RGBA8 plaque (rows as drawn, the
// top first): its x-height 30 pixels, its inked columns centred, its
// baseline on row 87; nothing without the font.
void letter_plaque(std::vector<uint8_t>& plaque, const char* text);
// The CMPR page decoded as the plaques read it (432x480 RGBA8, the
// texture's own row order): colours widened and blended in floating point.
std::vector<uint8_t> decode_plaque_page(const uint8_t* cmpr);

// How a worker is started: true when the thread runs and owns the copy.
// Tests put in one that fails; null puts back the detached thread.
using PlaqueWorkerStart = bool (*)(uint32_t index, std::vector<uint8_t>* page);
void plaques_set_worker_start(PlaqueWorkerStart start);
// The slots as they stand (tests), and everything back to the start (tests,
// with no worker running).
PlaqueSlot plaque_slot(uint32_t index);
void plaques_reset();
