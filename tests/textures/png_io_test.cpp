// PNG read and write: conversions libpng does for the reader, refusals of
// oversized and damaged files, and the write-then-rename of the writer.
#include "platform/files.h"
#include "textures/image_io.h"

#include "tests/textures/log_capture.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using textures_test::LogCapture;

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("textures_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A PNG written with libpng's full interface, so tests can choose bit depth,
// colour type and a transparency chunk freely.
struct PngSpec {
  uint32_t width, height;
  int bit_depth, colour_type;
  std::vector<uint8_t> rows;  // packed rows, as libpng takes them
  std::vector<png_color> palette;
  std::vector<uint8_t> transparency;
};

void write_png_fixture(const std::string& file_path, const PngSpec& spec) {
  FILE* file = std::fopen(file_path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) FAIL() << "libpng failed writing the fixture";
  png_init_io(png, file);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
  if (!spec.transparency.empty()) {
    png_set_tRNS(png, info, spec.transparency.data(), int(spec.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  const size_t row_bytes = spec.rows.size() / spec.height;
  for (uint32_t y = 0; y < spec.height; ++y) png_write_row(png, spec.rows.data() + y * row_bytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// One chunk with its CRC, for files libpng's writer would not make.
void append_chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
  const uint32_t length = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(length >> shift));
  const size_t start = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  const uint32_t crc = uint32_t(crc32(0, file.data() + start, uInt(file.size() - start)));
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(crc >> shift));
}

TEST_F(PngTest, SixteenBitGreyBecomesOpaqueRgba8) {
  // Big-endian 16-bit samples: black, white, and a mid grey.
  write_png_fixture(path("grey16.png"),
                    {3, 1, 16, PNG_COLOR_TYPE_GRAY, {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00}, {}, {}});
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(load_png_rgba(path("grey16.png"), pixels, w, h));
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 1u);
  ASSERT_EQ(pixels.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
  EXPECT_EQ(pixels[8], pixels[9]);
  EXPECT_EQ(pixels[9], pixels[10]);
  EXPECT_EQ(pixels[11], 255);
}

TEST_F(PngTest, PaletteTransparencyBecomesAlpha) {
  PngSpec spec{2, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1}, {{10, 20, 30}, {200, 100, 50}}, {0}};
  write_png_fixture(path("palette.png"), spec);
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(load_png_rgba(path("palette.png"), pixels, w, h));
  ASSERT_EQ(pixels.size(), 8u);
  EXPECT_EQ(pixels[3], 0);  // entry 0 is transparent
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4, pixels.end()),
            (std::vector<uint8_t>{200, 100, 50, 255}));
}

TEST_F(PngTest, RefusalsLeaveTheCallersValues) {
  const std::vector<uint8_t> before = {1, 2, 3};
  std::vector<uint8_t> pixels = before;
  uint32_t w = 7, h = 9;

  EXPECT_FALSE(load_png_rgba(path("missing.png"), pixels, w, h));
  std::ofstream(path("text.png")) << "not a picture at all";
  EXPECT_FALSE(load_png_rgba(path("text.png"), pixels, w, h));
  EXPECT_EQ(pixels, before);

  // A header declaring more than the side limit is refused before any
  // pixel memory is taken, with a message naming the file and its size.
  LogCapture log;
  PngSpec wide{
      kMaxPictureSide + 1, 1, 8, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(kMaxPictureSide + 1), {}, {}};
  write_png_fixture(path("wide.png"), wide);
  EXPECT_FALSE(load_png_rgba(path("wide.png"), pixels, w, h));
  EXPECT_EQ(pixels, before);
  EXPECT_NE(log.text().find("wide.png: 16385x1 is larger than the limit of 16384x16384"), std::string::npos)
      << log.text();

  // A picture for the GPU is held to the device's limit, one for the
  // processor only to the larger one.
  PngSpec gpu_wide{9000, 2, 8, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(9000 * 2, 77), {}, {}};
  write_png_fixture(path("gpu_wide.png"), gpu_wide);
  EXPECT_FALSE(load_png_rgba(path("gpu_wide.png"), pixels, w, h, 8192));
  EXPECT_EQ(pixels, before);
  EXPECT_NE(log.text().find("gpu_wide.png: 9000x2 is larger than the limit of 8192x8192; picture not loaded"),
            std::string::npos)
      << log.text();
  {
    std::vector<uint8_t> cpu;
    uint32_t cw = 0, ch = 0;
    ASSERT_TRUE(load_png_rgba(path("gpu_wide.png"), cpu, cw, ch));
    EXPECT_EQ(cw, 9000u);
    EXPECT_EQ(cpu.size(), 9000u * 2 * 4);
  }

  // Cut inside the image data: decoding fails part way and empties pixels.
  PngSpec noisy{64, 64, 8, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(64 * 64 * 3), {}, {}};
  for (size_t i = 0; i < noisy.rows.size(); ++i) noisy.rows[i] = uint8_t(i * 7919 >> 3);
  write_png_fixture(path("cut.png"), noisy);
  fs::resize_file(path("cut.png"), fs::file_size(path("cut.png")) / 2);
  EXPECT_FALSE(load_png_rgba(path("cut.png"), pixels, w, h));
  EXPECT_TRUE(pixels.empty());
  EXPECT_NE(log.text().find("cut.png: damaged PNG"), std::string::npos) << log.text();
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 9u);

  // 142 bytes declaring 16384 x 16384 RGBA: its data could not fill one
  // row in a thousand, so it is refused before a gigabyte is taken.
  const std::vector<uint8_t> row(1 + 16384 * 4, 0);
  uLongf packed_size = compressBound(uLong(row.size()));
  std::vector<uint8_t> packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, row.data(), uLong(row.size()), 9), Z_OK);
  packed.resize(packed_size);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  append_chunk(file, "IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
  append_chunk(file, "IDAT", packed);
  append_chunk(file, "IEND", {});
  std::ofstream(path("huge.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  pixels = before;
  EXPECT_FALSE(load_png_rgba(path("huge.png"), pixels, w, h));
  EXPECT_EQ(pixels, before);
  EXPECT_NE(log.text().find("huge.png: damaged PNG (16384x16384 needs more data than the file's"),
            std::string::npos)
      << log.text();
}

TEST_F(PngTest, WriteThenReadRoundTrip) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{7u, 5u}}) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    ASSERT_TRUE(png_write_rgb(path("photo.png"), rgb, w, h));
    EXPECT_FALSE(fs::exists(path("photo.png.tmp")));
    std::vector<uint8_t> pixels;
    uint32_t rw = 0, rh = 0;
    ASSERT_TRUE(load_png_rgba(path("photo.png"), pixels, rw, rh));
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (size_t p = 0; p < size_t(w) * h; ++p) {
      EXPECT_EQ(pixels[p * 4], rgb[p * 3]);
      EXPECT_EQ(pixels[p * 4 + 1], rgb[p * 3 + 1]);
      EXPECT_EQ(pixels[p * 4 + 2], rgb[p * 3 + 2]);
      EXPECT_EQ(pixels[p * 4 + 3], 255);
    }
  }
}

TEST_F(PngTest, FailedWriteKeepsTheEarlierFile) {
  const std::vector<uint8_t> rgb = {1, 2, 3};
  ASSERT_TRUE(png_write_rgb(path("photo.png"), rgb, 1, 1));
  const auto size = fs::file_size(path("photo.png"));
  // libpng refuses a width beyond its own limit part way through the header.
  LogCapture log;
  const std::vector<uint8_t> wide(3 * 1000001);
  EXPECT_FALSE(png_write_rgb(path("photo.png"), wide, 1000001, 1));
  EXPECT_NE(log.text().find("photo.png: Invalid IHDR data; picture not written"), std::string::npos)
      << log.text();
  EXPECT_FALSE(png_write_rgb(path("photo.png"), rgb, 2, 1));  // pixels too short
  EXPECT_FALSE(png_write_rgb(path("no/such/dir/photo.png"), rgb, 1, 1));
  // A write cut short part way, and a rename that fails, as a full disc
  // would: the earlier picture stays whole.
  files_fail_writes_after(10);
  EXPECT_FALSE(png_write_rgb(path("photo.png"), rgb, 1, 1));
  files_fail_next_rename(true);
  EXPECT_FALSE(png_write_rgb(path("photo.png"), rgb, 1, 1));
  EXPECT_NE(log.text().find("photo.png: writing " + path("photo.png.tmp")), std::string::npos) << log.text();
  EXPECT_EQ(fs::file_size(path("photo.png")), size);
  EXPECT_FALSE(fs::exists(path("photo.png.tmp")));
}

TEST_F(PngTest, RgbaKeepsItsAlphaAndNeedsFourBytesAPixel) {
  const uint32_t w = 3, h = 2;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 53 + 7);
  ASSERT_TRUE(png_write_rgba(path("portrait.png"), rgba, w, h));
  EXPECT_FALSE(fs::exists(path("portrait.png.tmp")));
  std::vector<uint8_t> pixels;
  uint32_t rw = 0, rh = 0;
  ASSERT_TRUE(load_png_rgba(path("portrait.png"), pixels, rw, rh));
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(pixels, rgba);
  // Enough bytes for RGB is too few for RGBA; the earlier picture stays.
  const std::vector<uint8_t> rgb_sized(size_t(w) * h * 3);
  EXPECT_FALSE(png_write_rgba(path("portrait.png"), rgb_sized, w, h));
  pixels.clear();
  ASSERT_TRUE(load_png_rgba(path("portrait.png"), pixels, rw, rh));
  EXPECT_EQ(pixels, rgba);
}

}  // namespace
