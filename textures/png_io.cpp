// PNG input and output through libpng: the common picture reader of the
// program and its one PNG writer (photos, portraits, the prompt sheet dump).
#include "textures/gx_texture.h"
#include "textures/image_io.h"

#include "platform/files.h"
#include "textures/texture_log.h"

#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

using namespace textures_detail;

namespace {

constexpr uint64_t kDeflateMaxExpansion = 1032;

// The decompressed image data of a non-interlaced PNG: a filter byte and the
// packed samples per row (interlaced files hold a little more, so this is a
// lower bound for every file).
uint64_t png_image_data_bytes(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type) {
  uint64_t channels = 1;  // grey and palette indices
  if (colour_type == PNG_COLOR_TYPE_RGB) channels = 3;
  if (colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  const uint64_t row_bits = uint64_t(width) * channels * bit_depth;
  return uint64_t(height) * (1 + (row_bits + 7) / 8);
}

}  // namespace

namespace {
// Set once at start-up from the device, before any picture is read for the
// GPU; read by the picture loaders on any thread.
std::atomic<uint32_t> g_device_side{TextureDeviceCaps{}.max_texture_side};
}  // namespace

void set_gpu_picture_side(uint32_t side) {
  if (side != 0) g_device_side.store(side, std::memory_order_relaxed);
}

uint32_t gpu_picture_side() {
  return std::min(g_device_side.load(std::memory_order_relaxed), kMaxPictureSide);
}

bool load_png_rgba(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   uint32_t max_side) {
  // A missing file is the callers' to report: they know what the picture was for.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;

  // The signature and the IHDR chunk, which libpng insists comes first: its
  // bit depth and colour type say how many bytes the image data holds.
  uint8_t head[8 + 8 + 13] = {};
  const size_t head_read = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  struct stat file_stat{};
  const uint64_t file_size = fstat(fileno(file), &file_stat) == 0 ? uint64_t(file_stat.st_size) : 0;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (head_read != sizeof head || !png_image_begin_read_from_stdio(&image, file)) {
    std::fclose(file);
    return false;
  }
  max_side = std::min(max_side, kMaxPictureSide);
  if (image.width > max_side || image.height > max_side) {
    vantor::log_report(kPngModule, vantor::LogLevel::Warning,
                       "{}: {}x{} is larger than the limit of {}x{}; picture not loaded", path, image.width,
                       image.height, max_side, max_side);
    png_image_free(&image);
    std::fclose(file);
    return false;
  }

  // Deflate expands its input at most about 1032 times: a header declaring
  // more image data than that of the whole file is damaged, and is refused
  // before the picture's memory is taken (a short file could otherwise claim
  // 16384 x 16384 and have a gigabyte cleared).
  const uint64_t data_bytes = png_image_data_bytes(image.width, image.height, head[24], head[25]);
  if (data_bytes > file_size * kDeflateMaxExpansion) {
    vantor::log_report(
        kPngModule, vantor::LogLevel::Warning,
        "{}: damaged PNG ({}x{} needs more data than the file's {} bytes hold); picture not loaded", path,
        image.width, image.height, file_size);
    png_image_free(&image);
    std::fclose(file);
    return false;
  }

  image.format = PNG_FORMAT_RGBA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  std::fclose(file);
  if (!ok) {
    vantor::log_report(kPngModule, vantor::LogLevel::Warning, "{}: damaged PNG ({}); picture not loaded",
                       path, image.message);
    pixels.clear();
    png_image_free(&image);
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

namespace {

// libpng's messages go to the log under the file's name instead of its own
// printing; an error then jumps back into write_png_file.
void png_error_to_log(png_structp png, png_const_charp message) {
  vantor::log_report(kPngModule, vantor::LogLevel::Warning, "{}: {}; picture not written",
                     static_cast<const char*>(png_get_error_ptr(png)), message);
  png_longjmp(png, 1);
}

void png_warning_to_log(png_structp png, png_const_charp message) {
  vantor::log_report(kPngModule, vantor::LogLevel::Warning, "{}: {}",
                     static_cast<const char*>(png_get_error_ptr(png)), message);
}

// libpng reports errors by a long jump back here, so this frame holds nothing
// that needs destroying.
bool write_png_file(FILE* file, const char* name, const uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t channels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(name), png_error_to_log,
                                            png_warning_to_log);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * width * channels);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool png_write(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
               uint32_t height, uint32_t channels) {
  if (width == 0 || height == 0 || pixels.size() < uint64_t(width) * height * channels) return false;
  std::filesystem::path temp = path;
  temp += ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return false;
  const std::string name = path.string();
  bool ok = write_png_file(file, name.c_str(), pixels.data(), width, height, channels);
  ok = (std::fclose(file) == 0) && ok;
  if (!ok || rename_replace(temp.c_str(), path.c_str()) != 0) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

bool png_write_rgb(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                   uint32_t height) {
  return png_write(path, pixels, width, height, 3);
}

bool png_write_rgba(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                    uint32_t height) {
  return png_write(path, pixels, width, height, 4);
}
