// The HD portrait makers and their stamps.
#include "frontend/launcher/hd_portraits.h"

#include <xxhash.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frontend/file_output.h"
#include "frontend/launcher/portraits.h"
#include "frontend/menu/menu_model.h"
#include "frontend/png_output.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "textures/texture_packs.h"

namespace {

// Default's HD picture needs at least twice the title texture's size.
constexpr uint32_t kMinTitleWidth = 1280;
// Title pictures narrower than this are cropped with factor 1; from here on the factor is the
// width over 1280, rounded down, so 1920 gives 1, 2560 gives 2 and 3200 still 2.
constexpr uint32_t kFactorFrom = 2560;

int32_t hd_setting() { return settings.hd_textures ? 1 : 0; }

// "<size> <time>" (or with another separator) of a pack file; a file that
// cannot be looked at gives "0 0".
std::string size_and_time(const std::string& path, char separator) {
  const FileStat file = file_stat(path.c_str());
  const uint64_t size = file.exists ? file.size : 0;
  const int64_t time = file.exists ? file.write_time : 0;
  return std::to_string(size) + separator + std::to_string(time);
}

// A failure is not reported here; it shows when the picture or the stamp is written into the
// folder.
void make_folder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
}

uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// Read once and kept for the whole run. Text that does not start with a number counts as 0, so as
// off.
bool title_page_pause() {
  static const bool on = [] {
    const char* value = env_get("KV_TITLE_PAGE_PAUSE");
    return value != nullptr && std::atoi(value) != 0;
  }();
  return on;
}

// The title picture's size accepted: a whole multiple of 640x480, at least
// twice it, and all its bytes there.
bool title_picture_fits(uint32_t w, uint32_t h, size_t bytes) {
  // 1920x1440 passes: 1920 is 3 times 640, 3 times 480 is 1440, and 1920 * 1440 * 4 = 11059200
  // bytes must be there. The products are taken in 64 bits so that a huge size cannot wrap round
  // to a small one.
  return w >= kMinTitleWidth && w % kTitleTextureWidth == 0 &&
         uint64_t(h) == uint64_t(w / kTitleTextureWidth) * kTitleTextureHeight &&
         bytes >= uint64_t(w) * h * 4;
}

// Unlike the title picture, the original size itself is accepted: 126x89 and 252x178 pass, 252x180
// does not.
bool portrait_fits(uint32_t w, uint32_t h, size_t bytes) {
  return w >= kPortraitWidth && w % kPortraitWidth == 0 &&
         uint64_t(h) == uint64_t(w / kPortraitWidth) * kPortraitHeight && bytes >= uint64_t(w) * h * 4;
}

// Each failure leaves "failed" and the stamp on the disc, which keeps later starts from trying the
// same pack picture again; a changed pack file gives another stamp and so a new try.
bool make_default_hd_now(const std::string& stamp) {
  const std::string stamp_path = default_hd_stamp_path();
  const std::string png_path = portraits_folder() + "DefaultHD.png";
  const std::string failed = "failed " + stamp + "\n";
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  const bool loaded =
      texpack_load(kTplFormatCmpr, kTitleTextureWidth, kTitleTextureHeight, kTitleTextureHash, rgba, w, h);
  // A failed load must not leave sizes behind for the check and the log line.
  if (!loaded) w = h = 0;
  // Made before the checks, because the stamp of a failure goes into this folder too.
  make_folder(portraits_folder());
  if (!loaded || !title_picture_fits(w, h, rgba.size())) {
    log_topic("frontend", "Default's HD picture NOT made: the pack's is %ux%u, not 2 or more times 640x480",
              w, h);
    write_text_replacing(stamp_path, failed);
    return false;
  }
  const uint32_t factor = w < kFactorFrom ? 1 : w / 1280;
  const CroppedPicture picture = crop_title_picture(rgba.data(), w / kTitleTextureWidth, true, factor);
  // The picture is written first and the stamp only after it has succeeded, so a stop between the
  // two leaves no stamp that vouches for a missing picture.
  if (write_portrait_png(png_path.c_str(), picture.width, picture.height, picture.rgba.data()) &&
      write_text_replacing(stamp_path, stamp + "\n")) {
    log_topic("frontend", "Default's HD picture made from the pack (%ux%u, card %dx%d, %llu ms)", w, h,
              int(picture.width), int(picture.height), static_cast<unsigned long long>(ms_since(start)));
    return true;
  }
  log_topic("frontend", "Default's HD picture NOT written to %s", png_path.c_str());
  write_text_replacing(stamp_path, failed);
  return false;
}

// One missing picture is enough to have the whole set made again. Characters are numbered from 1.
bool all_hd_portraits_exist() {
  for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c)
    if (!file_stat((made_folder() + hd_portrait_path(c)).c_str()).exists) return false;
  return true;
}

bool make_hd_portraits_now(const std::string& stamp) {
  const std::string stamp_path = hd_portraits_stamp_path();
  const std::string failed = "failed " + stamp + "\n";
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint64_t> hashes;
  // Filled only when the pack has all the portraits. Otherwise it stays empty, the loop below does
  // nothing, and the count check after it records the failure.
  pack_portrait_sources(&hashes);
  make_folder(portraits_folder() + "hd");
  std::error_code error;
  // The old stamp goes before the first picture is written. Otherwise a run stopped halfway could
  // leave it vouching for a mixture of old and new pictures.
  std::filesystem::remove(stamp_path, error);
  for (int32_t c = 1; c <= int32_t(kPortraitCount) && size_t(c) <= hashes.size(); ++c) {
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    // Character c has its hash at index c - 1. A failed load sets the size to zero, which the
    // check below refuses.
    if (!texpack_load(kTplFormatCmpr, kPortraitWidth, kPortraitHeight, hashes[size_t(c - 1)], rgba, w, h))
      w = h = 0;
    if (!portrait_fits(w, h, rgba.size())) {
      log_topic("frontend", "HD portraits NOT made: the pack's %s is %ux%u, not a whole multiple of 126x89",
                character_name(c), w, h);
      write_text_replacing(stamp_path, failed);
      return false;
    }
    // The pack's rows come top first; the portraits are kept last row first,
    // as the disc's are.
    std::vector<uint8_t> flipped(size_t(w) * h * 4);
    // With 178 rows, output row 0 is copied from source row 177 and output row 177 from source row
    // 0.
    const size_t row = size_t(w) * 4;
    for (uint32_t y = 0; y < h; ++y)
      std::copy_n(rgba.data() + size_t(h - 1 - y) * row, row, flipped.data() + size_t(y) * row);
    const std::string path = made_folder() + hd_portrait_path(c);
    if (!write_portrait_png(path.c_str(), w, h, flipped.data())) {
      log_topic("frontend", "HD portraits NOT written (%s)", hd_portrait_path(c).c_str());
      write_text_replacing(stamp_path, failed);
      return false;
    }
  }
  if (hashes.size() != kPortraitCount) {
    write_text_replacing(stamp_path, failed);
    return false;
  }
  // Written last, once all the pictures are on the disc.
  write_text_replacing(stamp_path, stamp + "\n");
  log_topic("frontend", "HD portraits made from the pack (12, %llu ms)",
            static_cast<unsigned long long>(ms_since(start)));
  return true;
}

// A maker's decision from its stamp file: current and the pictures there,
// true; failed for this stamp, already tried in this run, or put off, false;
// else it works, once for this stamp.
bool stamp_decides(const std::string& stamp, const std::string& stamp_path, std::string& last_stamp,
                   bool (*pictures_exist)(), bool (*make)(const std::string& stamp)) {
  // An empty stamp means there is nothing to make from: HD textures off, no pack, or a picture the
  // pack lacks. The stamp file is then not even read.
  if (stamp.empty()) return false;
  const std::string kept = read_stamp_file(stamp_path);
  // The stamp alone is not enough: if the pictures have been deleted since, the work is done
  // again.
  if (kept == stamp + "\n" && pictures_exist()) return true;
  // defer_hd_portraits has to stay last, as it sets the deferred mark and may log; it should be
  // asked only when there is work to put off.
  if (kept == "failed " + stamp + "\n" || stamp == last_stamp || defer_hd_portraits()) return false;
  // Noted before the work starts, so a failure whose stamp could not be written is still not
  // repeated for the same stamp in this run.
  last_stamp = stamp;
  return make(stamp);
}

}  // namespace

std::string default_hd_stamp_path() { return portraits_folder() + "DefaultHD.txt"; }
std::string hd_portraits_stamp_path() { return portraits_folder() + "hd/stamp.txt"; }

// Holds the pack file's size, time and path, so replacing the file or taking it from another place
// makes the kept stamp stale.
std::string default_hd_stamp() {
  if (hd_setting() != 1 || texpack_count() == 0) return {};
  const std::string path =
      texpack_path(kTplFormatCmpr, kTitleTextureWidth, kTitleTextureHeight, kTitleTextureHash);
  if (path.empty()) return {};
  return "default-hd 1 " + size_and_time(path, ' ') + " " + path;
}

// One "size:time" follows for each portrait, in character order; a change to a single pack file
// therefore renews the whole set.
std::string hd_portraits_stamp() {
  const std::vector<std::string> sources = pack_portrait_sources(nullptr);
  if (sources.empty()) return {};
  std::string stamp = "portraits-hd 1";
  for (const std::string& path : sources) stamp += " " + size_and_time(path, ':');
  return stamp;
}

// All or nothing: the paths come back only when the pack has a picture for each portrait, and
// `hashes` is written only then, in the same order as the paths.
std::vector<std::string> pack_portrait_sources(std::vector<uint64_t>* hashes) {
  if (hd_setting() != 1 || texpack_count() == 0) return {};
  PortraitState& state = portrait_state();
  if (!state.pack_hashes_read) {
    const std::string disc = portrait_disc_path();
    if (!disc.empty()) {
      // Set before the read, so a disc whose menu images cannot be used is not read again at each
      // call. While no disc is known the flag stays false and a later call tries again.
      state.pack_hashes_read = true;
      const std::vector<uint8_t> tpl = read_menu_tpl(disc.c_str());
      if (tpl_has_menu_images(tpl)) {
        for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c) {
          const TplImage image = tpl_image(tpl, portrait_image(c));
          // The image must have the expected size and format and lie wholly inside the file before
          // its bytes are hashed.
          if (!image.header_inside || image.height != kPortraitHeight || image.width != kPortraitWidth ||
              image.format != kTplFormatCmpr || !tpl_data_inside(tpl, image, kPortraitBytes)) {
            // One unfit image empties the list, and the count check below then turns the whole set
            // down.
            state.pack_portrait_hashes.clear();
            break;
          }
          // The hash covers the image data as the disc stores it, not decoded pixels; it is the
          // key the pack is searched with.
          state.pack_portrait_hashes.push_back(XXH64(tpl.data() + image.data_offset, kPortraitBytes, 0));
        }
      }
    }
  }
  if (state.pack_portrait_hashes.size() != kPortraitCount) return {};
  std::vector<std::string> paths;
  for (uint64_t hash : state.pack_portrait_hashes) {
    std::string path = texpack_path(kTplFormatCmpr, kPortraitWidth, kPortraitHeight, hash);
    if (path.empty()) return {};
    paths.push_back(std::move(path));
  }
  if (hashes != nullptr) *hashes = state.pack_portrait_hashes;
  return paths;
}

// Puts the work off only over a title page, and not there when KV_TITLE_PAGE_PAUSE is on. The note
// is logged once, but the deferred mark is set each time for the maker that asked.
bool defer_hd_portraits() {
  PortraitState& state = portrait_state();
  if (menu_state().skin != PageSkin::Title || title_page_pause()) return false;
  if (!state.live_title_note_shown) {
    state.live_title_note_shown = true;
    log_topic(
        "frontend",
        "HD portraits not made over a live title page (the disc's are shown): made at the next page that "
        "stops the game, or the next start");
  }
  state.hd_deferred = true;
  return true;
}

bool make_default_hd_portrait() {
  PortraitState& state = portrait_state();
  // The result is remembered for the setting it was worked out under, so switching HD textures on
  // or off has it worked out again.
  if (state.default_hd_setting == hd_setting()) return state.default_hd_result;
  // Both makers share this mark; it is cleared first so that a deferral of the other one is not
  // taken for this one's.
  state.hd_deferred = false;
  const std::string stamp = default_hd_stamp();
  const bool result = stamp_decides(
      stamp, default_hd_stamp_path(), state.default_hd_last_stamp,
      [] { return file_stat((portraits_folder() + "DefaultHD.png").c_str()).exists; }, make_default_hd_now);
  state.default_hd_result = result;
  // A deferred result is not tied to the setting, so the next call comes past the early return and
  // tries again.
  if (!state.hd_deferred) state.default_hd_setting = hd_setting();
  return result;
}

// Goes the same way as make_default_hd_portrait, with a remembered setting, result and last stamp
// of its own, so either maker can fail or be put off without holding back the other.
bool make_hd_portraits() {
  PortraitState& state = portrait_state();
  if (state.hd_portraits_setting == hd_setting()) return state.hd_portraits_result;
  state.hd_deferred = false;
  const std::string stamp = hd_portraits_stamp();
  const bool result = stamp_decides(stamp, hd_portraits_stamp_path(), state.hd_portraits_last_stamp,
                                    all_hd_portraits_exist, make_hd_portraits_now);
  // Kept even when the work was put off, but the early return above hands it out only once the
  // setting has been recorded as well.
  state.hd_portraits_result = result;
  // Without a disc nothing is remembered: a disc chosen later gets its turn.
  if (!portrait_disc_path().empty() && !state.hd_deferred) state.hd_portraits_setting = hd_setting();
  return result;
}
