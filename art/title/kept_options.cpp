// The kept Options picture, "options.rgba", the title look's files and the
// HD backdrop with its stamp.
#include "art/title/kept_options.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "art/title/options_words.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "textures/gx_texture.h"
#include "textures/image_io.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace {

namespace fs = std::filesystem;

// A stamp file is a few lines; whatever lies past this is not one of ours.
constexpr uint64_t kStampLimit = 2048;
// The scroll marks: two strokes meeting at the tip, 3.2 px wide with half a
// pixel of soft edge, in the title's ink.
constexpr float kMarkHalfWidth = 3.2f;
// Coverage falls from full to none over one pixel, half a pixel on either side of kMarkHalfWidth.
constexpr float kMarkEdge = 0.5f;
constexpr uint8_t kMarkColour[3] = {88, 118, 126};

// An empty `picture` means nothing is kept. `tried` records that the file was looked for, so a
// missing or short file is not opened again on each call.
struct Kept {
  std::mutex mutex;  // kept_options_mutex
  std::vector<uint8_t> picture;
  bool tried = false;
};

Kept& kept() {
  static Kept* const record = new Kept;
  return *record;
}

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// The error is dropped here; the callers go on to write into the folder, and a folder that could
// not be made shows up there.
void make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
}

float distance_to_segment(float px, float py, float ax, float ay, float bx, float by) {
  // `length` is the squared length, which is what the projection divides by. Clamping t keeps the
  // nearest point on the segment: from (0, 0) to (10, 0), the point (13, 4) gives t = 1 and
  // distance 5. A segment of no length counts as its first point.
  const float dx = bx - ax, dy = by - ay;
  const float length = dx * dx + dy * dy;
  const float t = length > 0.0f ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0f, 1.0f) : 0.0f;
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

std::string backdrop_path() { return title_look_folder() + "/options-clean-hd.png"; }

}  // namespace

std::mutex& kept_options_mutex() { return kept().mutex; }
// Neither locks nor loads: the caller holds kept_options_mutex, and the result is empty until
// load_options_rgba or keep_options_rgba has filled it.
const std::vector<uint8_t>& kept_options_picture() { return kept().picture; }

std::string title_look_folder() { return (fs::path(texture_resource_dir()) / "video").string(); }
std::string options_rgba_path() {
  return (fs::path(texture_resource_dir()) / "video" / "options.rgba").string();
}

// Call without kept_options_mutex: keep_options_rgba takes it, and it is not recursive. The
// decoding itself runs unlocked on this call's own copy of the bytes.
void decode_options_picture(std::vector<uint8_t> cmpr) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t> rgba =
      gx_decode_texture_rgba8(kTitleArtFormat, kTitleArtWidth, kTitleArtHeight, cmpr.data(), cmpr.size());
  // keep_options_rgba copies kOptionsRgbaBytes from a bare pointer and cannot check the length
  // itself, so any other size has to stop here.
  if (rgba.size() != kOptionsRgbaBytes) {
    log_topic("titlevideo", "the Options picture from the game's memory did not decode (%zu bytes)",
              rgba.size());
    return;
  }
  keep_options_rgba(rgba.data());
  log_topic("titlevideo", "the Options picture taken from the game's memory at the title (%lld ms)",
            ms_since(start));
}

void keep_options_rgba(const uint8_t* rgba) {
  Kept& record = kept();
  std::lock_guard lock(record.mutex);
  // The file is tried first, so a picture kept by an earlier run wins over the one passed in and
  // is not written again. With a null `rgba` this loading is all the call does.
  load_options_rgba();
  if (!record.picture.empty() || rgba == nullptr) return;
  record.picture.assign(rgba, rgba + kOptionsRgbaBytes);
  const std::string path = options_rgba_path();
  make_folders(fs::path(path).parent_path());
  std::string error;
  // Kept in memory whatever happens to the file; a failed write leaves no
  // file, so the next run takes the picture from the game again.
  if (file_replace(path.c_str(), record.picture.data(), record.picture.size(), &error)) {
    log_topic("titlevideo", "the Options picture kept in %s", path.c_str());
  } else {
    log_topic("titlevideo", "the Options picture NOT kept in %s (%s): taken from the game again next time",
              path.c_str(), error.c_str());
  }
}

// Takes no lock, because its callers already hold kept_options_mutex; locking again here would
// hang them.
void load_options_rgba() {
  Kept& record = kept();
  if (!record.picture.empty() || record.tried) return;
  // Set before the attempt, so every early return below also counts as tried.
  record.tried = true;
  const std::string path = options_rgba_path();
  // Only a file: a device or a pipe in its place is never read.
  if (!file_stat(path.c_str()).regular) return;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  std::vector<uint8_t> bytes(kOptionsRgbaBytes);
  // A short read leaves the picture empty, so keep_options_rgba can still take a fresh one and
  // replace the file.
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Bytes past the picture are not looked at.
  if (got == kOptionsRgbaBytes) record.picture = std::move(bytes);
}

// Both fields go back together: with `tried` left set, the next load would return without looking
// at the file. The file itself is not touched.
void kept_options_reset() {
  Kept& record = kept();
  std::lock_guard lock(record.mutex);
  record.picture.clear();
  record.tried = false;
}

std::vector<uint8_t> scroll_mark_picture(int direction) {
  // Rows count downward: direction -1 puts the tip at 7 and the ends at 25, pointing up; direction
  // 1 swaps the two.
  const float tip_y = 16.0f + 9.0f * float(direction);
  const float base_y = 16.0f - 9.0f * float(direction);
  std::vector<uint8_t> picture(size_t(kScrollMarkWidth) * kScrollMarkHeight * 4);
  for (uint32_t y = 0; y < kScrollMarkHeight; ++y) {
    for (uint32_t x = 0; x < kScrollMarkWidth; ++x) {
      // Distances are measured from pixel centres, hence the half; the nearer of the two strokes
      // decides, so their overlap at the tip is not counted twice.
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float m = std::min(distance_to_segment(px, py, 5.0f, base_y, 24.0f, tip_y),
                               distance_to_segment(px, py, 43.0f, base_y, 24.0f, tip_y));
      uint8_t* out = picture.data() + (size_t(y) * kScrollMarkWidth + x) * 4;
      // The colour is written even where alpha ends up 0, so smoothing between neighbouring pixels
      // does not pull in black at the edge.
      std::copy(std::begin(kMarkColour), std::end(kMarkColour), out);
      // With m = 2 the value clamps to 1 and alpha is 255; with m = 3.2 it is 0.5, cut to 127;
      // from 3.7 on it is 0.
      out[3] = uint8_t(std::clamp(kMarkHalfWidth - m + kMarkEdge, 0.0f, 1.0f) * 255.0f);
    }
  }
  return picture;
}

bool write_title_look(const std::string& folder) {
  make_folders(folder);
  // The marks need no Options picture and come first, so they are written even when the function
  // later returns false; their own write results do not affect the answer.
  for (const int direction : {-1, 1}) {
    const std::vector<uint8_t> mark = scroll_mark_picture(direction);
    png_write_rgba(fs::path(folder) / (direction < 0 ? "mark-up.png" : "mark-down.png"), mark,
                   kScrollMarkWidth, kScrollMarkHeight);
  }
  std::vector<uint8_t> picture;
  {
    // Copied out and unlocked before options_words_mutex is taken, so the two are never held
    // together here and the word search does not block users of the kept picture.
    std::lock_guard lock(kept_options_mutex());
    load_options_rgba();
    picture = kept().picture;
  }
  if (picture.size() != kOptionsRgbaBytes) return false;

  // Held to the end, because the word map read below is shared and must not change during the
  // pass.
  std::lock_guard lock(options_words_mutex());
  if (!find_options_words(picture, kTitleArtWidth, kTitleArtHeight)) return false;
  const OptionsWordMap& map = *options_word_map();
  // Upright, the list's words taken out.
  const size_t row_bytes = size_t(kTitleArtWidth) * 4;
  std::vector<uint8_t> clean(kOptionsRgbaBytes);
  // Memory starts with the bottom row, so upright row 0 comes from row 479.
  for (uint32_t y = 0; y < kTitleArtHeight; ++y)
    std::copy_n(picture.data() + size_t(kTitleArtHeight - 1 - y) * row_bytes, row_bytes,
                clean.data() + size_t(y) * row_bytes);
  for (int32_t y = OptionsWordMap::kTop; y < OptionsWordMap::kTop + OptionsWordMap::kRows; ++y) {
    for (int32_t x = OptionsWordMap::kLeft; x < OptionsWordMap::kLeft + OptionsWordMap::kColumns; ++x) {
      // The map is read in upright coordinates, which is why the flip comes first. A negative
      // entry leaves the pixel alone; the others turn black with their alpha kept.
      if (map.at(x, y) < 0) continue;
      uint8_t* pixel = clean.data() + size_t(y) * row_bytes + size_t(x) * 4;
      pixel[0] = pixel[1] = pixel[2] = 0;
    }
  }
  return png_write_rgba(fs::path(folder) / "options-clean.png", clean, kTitleArtWidth, kTitleArtHeight);
}

// make_hd_backdrop compares this text as a whole, so a change of scale, pack path, file size or
// write time is enough to have the backdrop made again.
std::string hd_backdrop_stamp(const HdPicture& clean) {
  const std::string pack =
      texpack_path(kTitleArtFormat, kTitleArtWidth, kTitleArtHeight, kOptionsPictureHash);
  const FileStat file = file_stat(pack.c_str());
  return "options-clean-hd 1\nscale " + std::to_string(clean.scale) + " " + std::to_string(clean.width) +
         "x" + std::to_string(clean.height) + "\npack " + pack + "\nsize " +
         std::to_string(file.exists ? file.size : 0) + "\ntime " +
         std::to_string(file.exists ? file.write_time : 0) + "\n";
}

void make_hd_backdrop(const HdPicture& clean) {
  const std::string backdrop = backdrop_path();
  const std::string stamp_path = backdrop + ".stamp";
  const std::string stamp = hd_backdrop_stamp(clean);
  // The picture is looked at before its stamp: a matching stamp means nothing when the backdrop
  // itself is gone.
  if (const FileStat there = file_stat(backdrop.c_str()); there.exists && there.regular) {
    std::vector<uint8_t> kept_stamp;
    const FileRead read = file_read_bounded(stamp_path.c_str(), kStampLimit, kept_stamp, true);
    if (read.status == FileReadStatus::ok && std::string(kept_stamp.begin(), kept_stamp.end()) == stamp) {
      title_look_backdrop_ready().store(true);
      log_topic("titlevideo", "the title look's HD backdrop up to date (%s)", backdrop.c_str());
      return;
    }
    // Only chooses the wording of the log line; the backdrop is made again in either case.
    const bool nothing = read.status != FileReadStatus::too_large && kept_stamp.empty();
    log_topic("titlevideo", "the title look's HD backdrop is %s: made again",
              nothing ? "not stamped" : "another pack's or an older build's");
  }
  const auto start = std::chrono::steady_clock::now();
  make_folders(fs::path(backdrop).parent_path());
  const bool written = write_png_rgba_flipped(backdrop, clean.pixels, clean.width, clean.height);
  // Stored before the stamp is written: a backdrop without a stamp is usable in this run and
  // merely costs another writing in the next.
  title_look_backdrop_ready().store(written);
  // The stamp only over a whole backdrop: a failed one is made again next run.
  if (written && !file_replace(stamp_path.c_str(), stamp.data(), stamp.size()))
    log_topic("titlevideo", "the title look's HD backdrop stamp NOT written (%s)", stamp_path.c_str());
  log_topic("titlevideo", "the title look's HD backdrop %s %s (%ux%u, %lld ms)",
            written ? "written" : "NOT written", backdrop.c_str(), clean.width, clean.height,
            ms_since(start));
}

bool write_png_rgba_flipped(const std::string& path, std::span<const uint8_t> pixels, uint32_t width,
                            uint32_t height) {
  const size_t row_bytes = size_t(width) * 4;
  // A longer span is accepted and its surplus ignored; a shorter one is refused, since the copy
  // below reads height full rows.
  if (width == 0 || height == 0 || pixels.size() < row_bytes * height) return false;
  std::vector<uint8_t> upright(row_bytes * height);
  for (uint32_t r = 0; r < height; ++r)
    std::copy_n(pixels.data() + size_t(height - 1 - r) * row_bytes, row_bytes,
                upright.data() + size_t(r) * row_bytes);
  return png_write_rgba(path, upright, width, height);
}
