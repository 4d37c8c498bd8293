// The Tome controls page: the game's 432x480 CMPR page of the console's
// controls, replaced by one lettered in the hand font with player 1's own
// bindings at four times its size. The texture hooks claim the page by its
// size and its hash (only with the hand font loaded), make answers 2 while a
// detached worker draws the page (tome_drawing.h) and then hands out copies
// of it; a new controls signature (a rebinding, another glyph style) makes
// the next make start again.
//
// The hooks run on the renderer's submitting thread (the main thread), the
// worker on its own; they share only the page state, under the page mutex.
// That state is never destroyed: nothing waits for a worker at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kTomePageFormat = 14;  // CMPR
inline constexpr uint32_t kTomePageWidth = 432;
inline constexpr uint32_t kTomePageHeight = 480;
inline constexpr uint32_t kTomePictureWidth = 1728;
inline constexpr uint32_t kTomePictureHeight = 1920;
inline constexpr size_t kTomePageBytes = size_t(kTomePageWidth) * kTomePageHeight * 4;
inline constexpr size_t kTomePictureBytes = size_t(kTomePictureWidth) * kTomePictureHeight * 4;
static_assert(kTomePageBytes == 829440);
static_assert(kTomePictureBytes == 13271040);
// The game's two page pictures; both get the same replacement.
inline constexpr uint64_t kTomePageHashes[2] = {0x8680AEE4CB0D0A97ull, 0x7BA7CA0B431BBA6Aull};

// One row of the page: icon entries drawn right-aligned left of the label.
// An entry is a glyph picture under the glyph folder ("xbox/south.png",
// "kb/w.png"), "=" and a text drawn in the hand font ("=-" when nothing is
// bound), or picture names joined by "|" drawn in one box (the d-pad).
struct TomePageRow {
  std::vector<std::string> icons;
  std::string label;
};

// What the worker draws from, its own to free.
struct TomePageJob {
  uint64_t signature = 0;            // the controls signature the rows were built from
  std::string style;                 // the glyph style they were built in
  std::string target_icon;           // the button that holds the target
  std::vector<TomePageRow> rows;     // the nine rows in page order
  std::vector<uint8_t> page_pixels;  // the game's page, RGBA8, rows as the renderer gave them
};

struct TomeIconContext {
  bool keyboard = false;  // the style is "kb"
  std::string style;
};

// The texture hooks.
bool tome_page_size_match(uint32_t format, uint32_t width, uint32_t height);
// One of the page hashes, and the hand font loaded (its first call loads it).
bool tome_page_hash_match(uint64_t hash);
// 0 not ours (or the copy cannot be made, or the page cannot be drawn for
// these bindings), 1 given (a malloc block of 1728x1920 RGBA8), 2 drawing.
int make_tome_page(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                   uint32_t* out_width, uint32_t* out_height);

// Player 1's icon entries for an action (0..11).
std::vector<std::string> tome_row_icons(const TomeIconContext& context, int action);
// The job for the current controls, without the page pixels.
TomePageJob tome_page_job(uint64_t signature);

// A texture hash claimed as a page besides the game's two (start-up only,
// before the first texture is made).
void tome_page_add_hash(uint64_t hash);

// The worker's end: its picture (1728x1920 RGBA8) becomes the result for
// the job's signature; or, when it could not draw it, the page is not asked
// for again under that signature.
void tome_page_store(std::vector<uint8_t> picture, uint64_t signature);
void tome_page_abandon(uint64_t signature);

// How a worker is started: true when the thread runs and owns the job.
// Tests put in one that fails; null puts back the detached thread.
using TomeWorkerStart = bool (*)(TomePageJob* job);
void tome_page_set_worker_start(TomeWorkerStart start);

// The page state as it stands (tests), and every field back to the start.
struct TomePageStatus {
  bool busy = false;
  bool ready = false;
  uint64_t signature = 0;
};
TomePageStatus tome_page_status();
void tome_page_reset();
