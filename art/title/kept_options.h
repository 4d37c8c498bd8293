// The game's Options picture kept for the launcher's title look, and the
// title look's files. The picture exists only inside the running game (an
// 850 x 480 CMPR texture): the title picture hooks hand it over once, it is
// decoded on a worker, kept in memory and in "options.rgba" so that later
// runs have it before the game starts. The launcher asks for the title
// look's files (write_title_look, art/hd_pictures.h); the HD Options worker
// makes "options-clean-hd.png" with its stamp. Every file lies in the
// resource folder's "video" folder and is written through "<path>.tmp" and a
// rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "art/title/hd_pictures_state.h"

// 850 x 480 x 4: the kept picture and "options.rgba", no header.
inline constexpr size_t kOptionsRgbaBytes = size_t(kTitleArtWidth) * kTitleArtHeight * 4;
// The scroll marks of the title look.
inline constexpr uint32_t kScrollMarkWidth = 48;
inline constexpr uint32_t kScrollMarkHeight = 32;

// Guards kept_options_picture and its tried flag. Never held while
// options_words_mutex is taken.
std::mutex& kept_options_mutex();
// Under kept_options_mutex: empty, or the game's Options picture as RGBA8 in
// texture row order, kOptionsRgbaBytes bytes; never changed once filled in a
// run.
const std::vector<uint8_t>& kept_options_picture();

// "<resource folder>/video/options.rgba".
std::string options_rgba_path();
// "<resource folder>/video".
std::string title_look_folder();

// A title worker's work (start_title_worker): decodes the game's Options
// texture (850 x 480 CMPR) and keeps it (keep_options_rgba).
void decode_options_picture(std::vector<uint8_t> cmpr);
// Keeps kOptionsRgbaBytes bytes of RGBA8 and writes "options.rgba", unless a
// picture is kept already (or "options.rgba" holds one).
void keep_options_rgba(const uint8_t* rgba);
// Loads "options.rgba" into the kept picture while none is kept, at most
// once a run. The caller holds kept_options_mutex.
void load_options_rgba();

// A 48 x 32 RGBA scroll mark, rows top first: `direction` -1 points up, +1
// down.
std::vector<uint8_t> scroll_mark_picture(int direction);

// The text of "options-clean-hd.png.stamp" for this clean picture and the
// pack's Options picture file.
std::string hd_backdrop_stamp(const HdPicture& clean);
// Writes "options-clean-hd.png" from the clean HD Options picture unless its
// stamp says it is current; title_look_backdrop_ready tells the result.
void make_hd_backdrop(const HdPicture& clean);

// Writes RGBA8 pixels in texture row order as a PNG that runs top row first,
// through "<path>.tmp" and a rename; false when it was not written, and the
// path keeps what it held.
bool write_png_rgba_flipped(const std::string& path, std::span<const uint8_t> pixels, uint32_t width,
                            uint32_t height);

// For tests: nothing kept, and "options.rgba" not yet tried.
void kept_options_reset();
