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
#include <new>
#include <system_error>

#include <fmt/format.h>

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
std::atomic<uint64_t> g_device_bytes{TextureDeviceCaps{}.max_buffer_bytes};
}  // namespace

void set_gpu_picture_side(uint32_t side) {
  if (side != 0) g_device_side.store(side, std::memory_order_relaxed);
}

uint32_t gpu_picture_side() {
  return std::min(g_device_side.load(std::memory_order_relaxed), kMaxPictureSide);
}

void set_gpu_picture_bytes(uint64_t bytes) {
  if (bytes != 0) g_device_bytes.store(bytes, std::memory_order_relaxed);
}

uint64_t gpu_picture_bytes() { return g_device_bytes.load(std::memory_order_relaxed); }

uint64_t rgba8_chain_bytes(uint32_t width, uint32_t height) {
  uint64_t total = 0;
  for (uint64_t w = width, h = height;; w = std::max<uint64_t>(1, w / 2), h = std::max<uint64_t>(1, h / 2)) {
    total += w * h * 4;
    if (w <= 1 && h <= 1) break;
  }
  return total;
}

bool load_png_rgba(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   uint32_t max_side) {
  PictureRequest request;
  request.max_side = max_side;
  const bool ok = load_png_rgba(path, pixels, width, height, request);
  if (!ok && !request.error.empty()) {
    vantor::log_report(kPngModule, vantor::LogLevel::Warning, "{}: {}; picture not loaded", path,
                       request.error);
  }
  return ok;
}

bool load_png_rgba(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   PictureRequest& request) {
  request.error.clear();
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
  const auto refuse = [&](std::string why) {
    request.error = std::move(why);
    png_image_free(&image);
    std::fclose(file);
    return false;
  };
  const uint32_t max_side = std::min(request.max_side, kMaxPictureSide);
  if (image.width > max_side || image.height > max_side) {
    return refuse(fmt::format("{}x{} is larger than the limit of {}x{}", image.width, image.height, max_side,
                              max_side));
  }

  // Deflate expands its input at most about 1032 times: a header declaring
  // more image data than that of the whole file is damaged, and is refused
  // before the picture's memory is taken (a short file could otherwise claim
  // 16384 x 16384 and have a gigabyte cleared).
  const uint64_t data_bytes = png_image_data_bytes(image.width, image.height, head[24], head[25]);
  if (data_bytes > file_size * kDeflateMaxExpansion) {
    return refuse(fmt::format("damaged PNG ({}x{} needs more data than the file's {} bytes hold)",
                              image.width, image.height, file_size));
  }
  if (request.admit) {
    std::string why;
    if (!request.admit(PictureShape{image.width, image.height, kPackImageRgba8, 1}, why))
      return refuse(std::move(why));
  }

  image.format = PNG_FORMAT_RGBA;
  try {
    if (request.room_for_levels) pixels.reserve(size_t(rgba8_chain_bytes(image.width, image.height)));
    pixels.resize(PNG_IMAGE_SIZE(image));
  } catch (const std::bad_alloc&) {
    pixels.clear();
    return refuse(fmt::format("{}x{} does not fit in memory", image.width, image.height));
  }
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  std::fclose(file);
  if (!ok) {
    request.error = fmt::format("damaged PNG ({})", image.message);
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

void append_to_buffer(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

// The file's bytes, made in memory so that the file itself is written in one
// checked step. libpng reports errors by a long jump back here, so this frame
// holds nothing that needs destroying.
bool encode_png(std::vector<uint8_t>& out, const char* name, const uint8_t* pixels, uint32_t width,
                uint32_t height, uint32_t channels) {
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
  png_set_write_fn(png, &out, append_to_buffer, no_flush);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * width * channels);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Through "<path>.tmp" and a rename (file_replace): the bytes reach the
// device before the picture takes the path, and a failed or short write
// leaves neither a torn picture nor the temporary file.
bool png_write(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
               uint32_t height, uint32_t channels) {
  if (width == 0 || height == 0 || pixels.size() < uint64_t(width) * height * channels) return false;
  const std::string name = path.string();
  std::vector<uint8_t> bytes;
  try {
    if (!encode_png(bytes, name.c_str(), pixels.data(), width, height, channels)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::string error;
  if (!file_replace(name.c_str(), bytes.data(), bytes.size(), &error)) {
    vantor::log_report(kPngModule, vantor::LogLevel::Warning, "{}: {}; picture not written", name, error);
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
