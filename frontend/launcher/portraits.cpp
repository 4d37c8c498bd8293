// The portraits from the disc: the texture file found in the image's root
// directory, its CMPR images decoded, Default's picture cut from the title
// texture, and the PNG files written.
#include "frontend/launcher/portraits.h"

#include <SDL3/SDL.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "frontend/file_output.h"
#include "frontend/handoff.h"
#include "frontend/launcher/discs.h"
#include "frontend/png_output.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "gfx/frame/entry.h"
#include "machine/boot/disc_image.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Turns the disc's menu texture file into PNG pictures in the made folder. make_disc_portraits
// drives the work: it picks a disc, read_menu_tpl walks the disc's file table for the texture
// file, tpl_image reads an image's header, and decode_tpl_cmpr yields RGBA pixels that are encoded
// and written. Default's picture takes an extra step through crop_title_picture. Offsets and sizes
// from the disc are checked before use, and a failed search gives an empty vector. A flag in the
// shared PortraitState limits the work to one attempt.
constexpr const char* kMenuTplName = "UMnMenu.tpl";
// The last character has this image and the others follow it; see portrait_image.
constexpr uint32_t kFirstPortraitImage = 50;
// Default's picture within the title texture, at scale 1.
constexpr uint32_t kCropLeft = 25;
// The window covers columns 25 to 639 and rows 46 to 479. The decoder stores the last texture row
// first, so the rows left out are the texture's last 46.
constexpr uint32_t kCropTop = 46;
constexpr uint32_t kCropWidth = 615;
constexpr uint32_t kCropHeight = 434;

PortraitState the_portrait_state;  // main thread

// Disc and texture files store words with the high byte first; building them from bytes works on
// any host and at any alignment.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A word of the file, 0 beyond its end.
uint32_t word_at(const std::vector<uint8_t>& bytes, uint64_t offset) {
  return offset + 4 <= bytes.size() ? be32(bytes.data() + offset) : 0;
}

// Reads `size` bytes at `offset` of the image into `out`; false when they do
// not all lie inside it.
using ImageRead = std::function<bool(uint64_t offset, uint64_t size, std::vector<uint8_t>& out)>;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `room` is what remains of the name table. The name has 11 letters, so 12 bytes must remain for
// it and its ending zero.
bool is_menu_tpl_name(const uint8_t* name, size_t room) {
  const size_t length = std::char_traits<char>::length(kMenuTplName);
  if (room < length + 1) return false;
  for (size_t i = 0; i < length; ++i)
    if (lower(char(name[i])) != lower(kMenuTplName[i])) return false;
  // Without this test a longer name that starts the same way would match.
  return name[length] == '\0';
}

// The root directory's files only: a directory is stepped over whole. Every
// size is checked against the image before its memory is taken.
std::vector<uint8_t> menu_tpl_from(uint64_t image_size, const ImageRead& read) {
  std::vector<uint8_t> words;
  // Two words are read here: where the file table lies and how long it is.
  if (!read(kDiscFstOffset, 8, words)) return {};
  const uint32_t table_offset = be32(words.data());
  const uint32_t table_size = be32(words.data() + 4);
  // The sum is taken in 64 bits, as two large 32-bit values could wrap round and pass the test.
  if (!disc_fst_size_fits(table_size) || uint64_t(table_offset) + table_size > image_size) return {};
  std::vector<uint8_t> table;
  if (!read(table_offset, table_size, table)) return {};
  if (disc_fst_problem(table.data(), table.size()) != nullptr) return {};
  // Entry 0 is the root directory, and its last word counts all entries, itself included.
  const uint32_t count = be32(table.data() + 8);
  // The names begin right after the 12-byte entries, so a table of 3 entries has them from byte
  // 36. Fewer than 2 entries means there are no files.
  if (count < 2 || uint64_t(count) * 12 >= table.size()) return {};
  const uint64_t names = uint64_t(count) * 12;
  // The loop has no step of its own, because a directory jumps ahead and a file moves on by one.
  for (uint32_t i = 1; i < count;) {
    const uint8_t* entry = table.data() + uint64_t(i) * 12;
    // A nonzero first byte marks a directory, whose last word is the index of the first entry
    // after its contents.
    if (entry[0] != 0) {
      // The checks above make a directory's end lie past it.
      i = be32(entry + 8);
      continue;
    }
    // The low 24 bits are the offset into the names; the byte above them is the type tested
    // before.
    const uint64_t name = names + (be32(entry) & 0x00FFFFFF);
    if (name < table.size() && is_menu_tpl_name(table.data() + name, size_t(table.size() - name))) {
      const uint32_t offset = be32(entry + 4);
      const uint32_t length = be32(entry + 8);
      // The first match settles the search: if its size or place is bad, the answer is empty and
      // no later entry is tried.
      if (length > kMenuTplMaxSize || uint64_t(offset) + length > image_size) return {};
      std::vector<uint8_t> file;
      if (!read(offset, length, file)) return {};
      return file;
    }
    ++i;
  }
  return {};
}

std::string made_path(const std::string& relative) { return made_folder() + relative; }

bool exists(const std::string& path) { return file_stat(path.c_str()).exists; }

struct Colour {
  uint32_t r, g, b, a;
};

// Each channel is stretched to 0 to 255 and rounded down: a 5-bit 31 gives 255 and 16 gives 131, a
// 6-bit 32 gives 129.
Colour rgb565(uint32_t c) {
  return {((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}

void make_default_picture(const std::vector<uint8_t>& tpl) {
  const TplImage image = tpl_image(tpl, kTitleTextureImage);
  // The order matters: the hash reads kTitleTextureBytes from the file, so tpl_data_inside has to
  // hold first.
  const bool expected = image.header_inside && image.width == kTitleTextureWidth &&
                        image.height == kTitleTextureHeight && image.format == kTplFormatCmpr &&
                        tpl_data_inside(tpl, image, kTitleTextureBytes) &&
                        XXH64(tpl.data() + image.data_offset, kTitleTextureBytes, 0) == kTitleTextureHash;
  if (!expected) {
    log_topic(
        "frontend",
        "Default's picture NOT made: UMnMenu.tpl's image %d is not the Tome and skull (%dx%d format %u): "
        "the emblem",
        int(kTitleTextureImage), int(image.width), int(image.height), image.format);
    return;
  }
  const std::vector<uint8_t> pixels =
      decode_tpl_cmpr(tpl, image.data_offset, kTitleTextureWidth, kTitleTextureHeight);
  // Scale 1 and factor 1 copy the window pixel for pixel, 615 by 434, in the decoder's row order.
  const CroppedPicture picture = crop_title_picture(pixels.data(), 1, false, 1);
  if (write_portrait_png((portraits_folder() + "Default.png").c_str(), picture.width, picture.height,
                         picture.rgba.data()))
    log_topic("frontend", "Default's picture (the Tome and skull, %dx%d) written from the disc",
              int(picture.width), int(picture.height));
}

}  // namespace

PortraitState& portrait_state() { return the_portrait_state; }

std::string portrait_path(int32_t character) {
  return std::string("portraits/") + character_name(character) + ".png";
}

std::string hd_portrait_path(int32_t character) {
  return std::string("portraits/hd/") + character_name(character) + ".png";
}

// The result ends in a slash, so callers append names directly.
std::string made_folder() {
  char* pref = SDL_GetPrefPath(nullptr, "Kaelvane");
  std::string folder = vantor::resolve_cache_path(env_get("VANTOR_CACHE_DIR"), nullptr, pref);
  SDL_free(pref);
  // The pages name the pictures by this path, from the menu document's own
  // folder: a relative one would be read from there.
  std::error_code error;
  // A relative folder is made absolute, and an empty one becomes the current directory.
  if (!folder.empty() && !std::filesystem::path(folder).is_absolute()) {
    folder = std::filesystem::absolute(folder, error).string();
  } else if (folder.empty()) {
    folder = std::filesystem::current_path(error).string() + "/";
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string portraits_folder() { return made_folder() + "portraits/"; }

// An expected disc selected in the list comes first; otherwise chosen_disc_path answers, and
// make_disc_portraits copes with an empty path.
std::string portrait_disc_path() {
  if (const DiscInfo* disc = selected_disc_info(); disc != nullptr && disc_is_expected(*disc))
    return disc->path;
  return chosen_disc_path();
}

// Only existence is tested, not content, so a picture already there is never compared with the
// disc.
bool all_portraits_exist() {
  for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c)
    if (!exists(made_path(portrait_path(c)))) return false;
  return true;
}

bool default_portrait_exists() { return exists(portraits_folder() + "Default.png"); }

std::vector<uint8_t> read_menu_tpl(const char* disc_path) {
  if (disc_path == nullptr || *disc_path == '\0') return {};
  std::FILE* file = std::fopen(disc_path, "rb");
  if (file == nullptr) return {};
  const FileStat stat = file_stat(disc_path);
  // Anything but a regular file counts as size 0, so every read is refused and the result is
  // empty.
  const uint64_t size = stat.regular ? stat.size : 0;
  const std::vector<uint8_t> tpl =
      menu_tpl_from(size, [file, size](uint64_t offset, uint64_t length, std::vector<uint8_t>& out) {
        // The bound is tested before the resize, so a length taken from the disc cannot ask for
        // more memory than the file's size.
        if (offset + length > size || fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
        out.resize(size_t(length));
        return std::fread(out.data(), 1, out.size(), file) == out.size();
      });
  std::fclose(file);
  return tpl;
}

// The same walk as read_menu_tpl, over an image already in memory.
std::vector<uint8_t> menu_tpl_in_image(const uint8_t* image, size_t size) {
  return menu_tpl_from(size, [image, size](uint64_t offset, uint64_t length, std::vector<uint8_t>& out) {
    if (offset + length > size) return false;
    out.assign(image + offset, image + offset + length);
    return true;
  });
}

uint32_t tpl_image_count(const std::vector<uint8_t>& tpl) { return word_at(tpl, 4); }

bool tpl_has_menu_images(const std::vector<uint8_t>& tpl) {
  // Image 61 is the highest that portrait_image gives, so at least 62 images are needed.
  return tpl.size() >= 8 && word_at(tpl, 0) == kTplMagic && tpl_image_count(tpl) > 61;
}

// With twelve portraits, character 12 is image 50, character 1 is 51 and character 11 is 61.
uint32_t portrait_image(int32_t character) {
  return character == int32_t(kPortraitCount) ? kFirstPortraitImage
                                              : kFirstPortraitImage + uint32_t(character);
}

// Words beyond the file read as 0, so a bad index still returns a filled structure. Callers must
// test header_inside before they rely on the other fields.
TplImage tpl_image(const std::vector<uint8_t>& tpl, uint32_t index) {
  const uint64_t table = tpl.size() >= 12 ? word_at(tpl, 8) : 0;
  // Each image has 8 bytes in the table, the first word being the offset of its header.
  const uint64_t header = word_at(tpl, table + uint64_t(index) * 8);
  TplImage image;
  image.header_inside = header + 12 <= tpl.size();
  const uint32_t size_word = word_at(tpl, header);
  // Height is the upper half and width the lower: 0x00800040 means 128 high and 64 wide.
  image.height = size_word >> 16;
  image.width = size_word & 0xFFFF;
  image.format = word_at(tpl, header + 4);
  image.data_offset = word_at(tpl, header + 8);
  return image;
}

// With `bytes` 0 this tests only that the data's start is not past the file's end.
bool tpl_data_inside(const std::vector<uint8_t>& tpl, const TplImage& image, uint64_t bytes) {
  return uint64_t(image.data_offset) + bytes <= tpl.size();
}

std::vector<uint8_t> decode_tpl_cmpr(const std::vector<uint8_t>& tpl, uint32_t data_offset, uint32_t width,
                                     uint32_t height) {
  // Pixels begin as transparent black, which is what remains wherever the data runs out.
  std::vector<uint8_t> out(size_t(width) * height * 4, 0);
  uint64_t at = data_offset;
  for (uint32_t tile_y = 0; tile_y < height; tile_y += 8) {
    for (uint32_t tile_x = 0; tile_x < width; tile_x += 8) {
      // A tile is 8 by 8 pixels, held as four 4 by 4 blocks of 8 bytes: upper left, upper right,
      // lower left, lower right. `at` advances for blocks outside the picture too, since they
      // still take up space in the file.
      for (uint32_t quarter = 0; quarter < 4; ++quarter, at += 8) {
        if (at + 8 > tpl.size()) return out;
        const uint8_t* block = tpl.data() + at;
        const uint32_t c0 = uint32_t(block[0]) << 8 | block[1];
        const uint32_t c1 = uint32_t(block[2]) << 8 | block[3];
        Colour colours[4] = {rgb565(c0), rgb565(c1), {}, {}};
        const Colour& a = colours[0];
        const Colour& b = colours[1];
        // The order of the two raw 16-bit values selects the mode. For reds 255 and 0, the larger
        // first gives blends of 170 and 85; otherwise the third colour is the mean, 127, and the
        // fourth is transparent.
        if (c0 > c1) {
          colours[2] = {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
          colours[3] = {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
        } else {
          colours[2] = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
          colours[3] = {0, 0, 0, 0};
        }
        const uint32_t left = tile_x + (quarter & 1) * 4;
        const uint32_t top = tile_y + (quarter >> 1) * 4;
        for (uint32_t row = 0; row < 4; ++row) {
          const uint8_t indexes = block[4 + row];
          const uint32_t y = top + row;
          // Sizes that are not multiples of 8 have tiles reaching past the edge; those pixels are
          // skipped.
          if (y >= height) continue;
          for (uint32_t column = 0; column < 4; ++column) {
            const uint32_t x = left + column;
            if (x >= width) continue;
            // The leftmost pixel is in the top two bits, so the byte 0x1B picks colours 0, 1, 2, 3
            // from left to right.
            const Colour& c = colours[(indexes >> (6 - 2 * column)) & 3];
            // Rows are written upside down: texture row 0 lands in the last row of `out`.
            uint8_t* pixel = out.data() + (size_t(height - 1 - y) * width + x) * 4;
            pixel[0] = uint8_t(c.r);
            pixel[1] = uint8_t(c.g);
            pixel[2] = uint8_t(c.b);
            pixel[3] = uint8_t(c.a);
          }
        }
      }
    }
  }
  return out;
}

// `source` must hold the whole title texture at `scale` times its size, 4 bytes a pixel; nothing
// here can check that. Every output pixel is the mean of a `factor` by `factor` square.
CroppedPicture crop_title_picture(const uint8_t* source, uint32_t scale, bool reverse, uint32_t factor) {
  CroppedPicture out;
  // Zero counts as 1 for both, which also keeps the divisions below from dividing by zero.
  const uint32_t a = std::max(scale, 1u);
  const uint32_t f = std::max(factor, 1u);
  // Scale 4 and factor 2 give 615 * 4 / 2 = 1230 by 868. A remainder is dropped: scale 1 and
  // factor 2 give 307 by 217.
  out.width = kCropWidth * a / f;
  out.height = kCropHeight * a / f;
  out.rgba.resize(size_t(out.width) * out.height * 4);
  const size_t source_width = size_t(kTitleTextureWidth) * a;
  const uint32_t area = f * f;
  for (uint32_t i = 0; i < out.height; ++i) {
    for (uint32_t j = 0; j < out.width; ++j) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint32_t dy = 0; dy < f; ++dy) {
        // `reverse` reads the same window from a source stored the other way up. At scale 1 it
        // starts at row 433 and goes down to 0, the mirror of rows 46 to 479 in 480 rows.
        const size_t y = reverse ? size_t(kCropHeight) * a - 1 - size_t(i) * f - dy
                                 : size_t(kCropTop) * a + size_t(i) * f + dy;
        const uint8_t* row = source + y * source_width * 4;
        for (uint32_t dx = 0; dx < f; ++dx) {
          const uint8_t* p = row + (size_t(kCropLeft) * a + size_t(j) * f + dx) * 4;
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
        }
      }
      uint8_t* o = out.rgba.data() + (size_t(i) * out.width + j) * 4;
      // Half the area is added so that the mean rounds to nearest: with factor 2, a sum of 10
      // gives (10 + 2) / 4 = 3.
      for (int k = 0; k < 4; ++k) o[k] = uint8_t((sum[k] + area / 2) / area);
    }
  }
  return out;
}

bool make_disc_portraits() {
  PortraitState& state = the_portrait_state;
  // Once tried, later calls only report what exists, so a disc that failed is not read again on
  // every call.
  if ((all_portraits_exist() && default_portrait_exists()) || state.disc_portraits_tried)
    return all_portraits_exist();
  const std::string disc = portrait_disc_path();
  // This returns before the flag is set, so a call made once a disc is known can still try.
  if (disc.empty()) return all_portraits_exist();
  state.disc_portraits_tried = true;
  const std::vector<uint8_t> tpl = read_menu_tpl(disc.c_str());
  if (!tpl_has_menu_images(tpl)) {
    log_topic("frontend", "no portraits: UMnMenu.tpl not found or not as expected");
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(portraits_folder(), error);
  // Default's picture does not affect the result: if it fails, the portraits are still made.
  if (!default_portrait_exists()) make_default_picture(tpl);
  if (all_portraits_exist()) return true;

  for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c) {
    const TplImage image = tpl_image(tpl, portrait_image(c));
    // One unexpected image ends the work; portraits written before it stay on disk.
    if (!image.header_inside || image.format != kTplFormatCmpr || image.width != kPortraitWidth ||
        image.height != kPortraitHeight || !tpl_data_inside(tpl, image, 0))
      return false;
    const std::vector<uint8_t> pixels =
        decode_tpl_cmpr(tpl, image.data_offset, kPortraitWidth, kPortraitHeight);
    const std::vector<uint8_t> png = encode_stored_png(kPortraitWidth, kPortraitHeight, pixels.data());
    // A portrait that cannot be written is left out without a word: the
    // result says the set is not whole.
    write_file_replacing(made_path(portrait_path(c)).c_str(), png);
  }
  log_topic("frontend", "character portraits written to %s", portraits_folder().c_str());
  // The disk is asked again, because the writes above do not report their failures.
  return all_portraits_exist();
}
