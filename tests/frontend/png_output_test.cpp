// The PNG helpers: the stored encoder's exact bytes and its block framing,
// decoded again by the PNG library, the library writer, and whole files
// read and replaced.
#include "frontend/png_output.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/file_output.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

namespace fs = std::filesystem;
using frontend_test::FrontendTest;

// Small helpers read a file through the bounded reader, cut a PNG into chunks, decode it with
// libpng and make repeatable bytes. The tests compare exact bytes and framing, then let libpng or
// zlib judge the output, so a mistake shared by encoder and expectation still shows. The StoredPng
// and PngChunk tests stay in memory; the PngFileTest ones use relative paths, so their files land
// in the current working folder.
std::vector<uint8_t> read_file_bytes(const char* path) {
  return read_frontend_file(path, kStampFileLimit, "a stamp file").bytes;
}

uint32_t be32(const uint8_t* p) {
  // The shifted bytes are widened first: a uint8_t would promote to int, where 128 or more shifted
  // by 24 does not fit. The bytes 1, 2, 3, 4 give 0x01020304.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The data of the chunk of `type`; empty when absent.
std::vector<uint8_t> chunk_data(const std::vector<uint8_t>& png, const char* type) {
  // Chunks start after the 8-byte signature. The 12 bytes around the data are length, type and
  // CRC, 4 each, so an IHDR at 8 with 13 data bytes puts the next chunk at 33. The first chunk of
  // the type wins.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(&png[at]);
    if (std::memcmp(&png[at + 4], type, 4) == 0) {
      return {png.begin() + static_cast<ptrdiff_t>(at + 8),
              png.begin() + static_cast<ptrdiff_t>(at + 8 + length)};
    }
    at += 12 + length;
  }
  return {};
}

// Decodes with the PNG library into RGBA8; false when it refuses.
bool decode(const std::vector<uint8_t>& png, uint32_t* width, uint32_t* height,
            std::vector<uint8_t>* pixels) {
  // libpng wants the struct zeroed and its version set before the read begins.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  // Set between begin and finish, this asks libpng to convert to RGBA. PNG_IMAGE_SIZE depends on
  // it, so the buffer is sized afterwards.
  image.format = PNG_FORMAT_RGBA;
  pixels->resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
  *width = image.width;
  *height = image.height;
  return ok;
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each run by one, so misplaced data
  // shows. Byte 0 is 0 and byte 256 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return bytes;
}

TEST(StoredPng, OneRedPixel) {
  const uint8_t red[4] = {255, 0, 0, 255};
  const std::vector<uint8_t> png = encode_stored_png(1, 1, red);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);
  // Width 1, height 1, 8 bits a channel, colour type 6 (RGBA), then zeros for compression, filter
  // and interlace.
  EXPECT_EQ(chunk_data(png, "IHDR"), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
  // Adler-32 of 0, 255, 0, 0, 255: s1 = 511, s2 = 1 + 256 + 256 + 256 + 511.
  EXPECT_EQ(chunk_data(png, "IDAT"), (std::vector<uint8_t>{0x78, 0x01, 1, 0x05, 0x00, 0xFA, 0xFF, 0, 255, 0,
                                                           0, 255, 0x05, 0x00, 0x01, 0xFF}));
  // IEND closes the file with its fixed CRC.
  EXPECT_EQ(std::vector<uint8_t>(png.end() - 12, png.end()),
            (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));

  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(decode(png, &width, &height, &pixels));
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(height, 1u);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(StoredPng, BlocksOfAtMost65535Bytes) {
  struct Case {
    size_t raw;
    std::vector<size_t> blocks;
  };
  // A stored block's length is 16 bits, so 65535 bytes still fit in one block and 65536 need a
  // second one holding 1 byte.
  const Case cases[] = {{1, {1}}, {65535, {65535}}, {65536, {65535, 1}}, {131071, {65535, 65535, 1}}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> raw = pattern(c.raw);
    const std::vector<uint8_t> zlib = zlib_stored_stream(raw);
    // Skips the two-byte zlib header.
    size_t at = 2;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      ASSERT_LT(at + 5, zlib.size());
      // The lowest bit marks the final block and the type bits of a stored block are 0, so this
      // byte is 1 on the last block and 0 before it.
      EXPECT_EQ(zlib[at], i + 1 == c.blocks.size() ? 1 : 0) << c.raw;
      const size_t length = zlib[at + 1] | (zlib[at + 2] << 8);
      EXPECT_EQ(length, c.blocks[i]) << c.raw;
      // The length is followed by its complement, low byte first: 5 is 05 00, then FA FF. The mask
      // cuts the wider size_t back to 16 bits.
      EXPECT_EQ((zlib[at + 3] | (zlib[at + 4] << 8)), static_cast<int>(~length & 0xFFFF));
      at += 5 + length;
    }
    // Only the 4 bytes of the Adler-32 may follow the last block.
    EXPECT_EQ(at + 4, zlib.size()) << c.raw;
    // The spare byte lets a stream one byte too long inflate and then fail the comparison.
    std::vector<uint8_t> back(c.raw + 1);
    uLongf back_size = back.size();
    ASSERT_EQ(uncompress(back.data(), &back_size, zlib.data(), zlib.size()), Z_OK) << c.raw;
    back.resize(back_size);
    EXPECT_EQ(back, raw) << c.raw;
  }
}

TEST(StoredPng, APictureOfSeveralBlocksDecodes) {
  // Each of the 259 rows is 256 pixel bytes plus a filter byte, so 257 * 259 = 66563. The first
  // block ends exactly after 255 rows and the second holds the other four, 1028 bytes.
  const std::vector<uint8_t> rgba = pattern(size_t{64} * 4 * 259);  // 66563 raw bytes
  const std::vector<uint8_t> png = encode_stored_png(64, 259, rgba.data());
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(decode(png, &width, &height, &pixels));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 259u);
  EXPECT_EQ(pixels, rgba);
}

TEST(PngChunk, LengthTypeDataAndCrc) {
  std::vector<uint8_t> out;
  append_be32(out, 0x01020304);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4}));
  out.clear();
  const uint8_t data[3] = {'a', 'b', 'c'};
  append_png_chunk(out, "tEXt", data, 3);
  // 4 + 4 + 3 + 4 bytes; asserted because the reads below reach the last of them.
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(be32(&out[0]), 3u);
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 11), "tEXtabc");
  // The CRC covers type and data but not the length, so it runs over 7 bytes from offset 4.
  EXPECT_EQ(be32(&out[11]), static_cast<uint32_t>(crc32(0, out.data() + 4, 7)));
}

class PngFileTest : public FrontendTest {};

TEST_F(PngFileTest, PortraitWrittenThroughTheLibrary) {
  const std::vector<uint8_t> rgba = pattern(size_t{5} * 3 * 4);
  // Width and height differ, so swapping them would show.
  ASSERT_TRUE(write_portrait_png("portrait.png", 5, 3, rgba.data()));
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(decode(read_file_bytes("portrait.png"), &width, &height, &pixels));
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 3u);
  EXPECT_EQ(pixels, rgba);
  EXPECT_FALSE(write_portrait_png("no/such/folder/p.png", 5, 3, rgba.data()));
}

TEST_F(PngFileTest, WholeFilesReadAndReplaced) {
  const std::vector<uint8_t> bytes = pattern(10000);
  ASSERT_TRUE(write_file_replacing("stamp.txt", bytes));
  EXPECT_EQ(read_file_bytes("stamp.txt"), bytes);
  // Shorter than the file it replaces, so a leftover tail would show; the line ending and the zero
  // byte catch text conversion or a stop at the terminator.
  const std::vector<uint8_t> shorter = {'\r', '\n', 0, 'x'};
  ASSERT_TRUE(write_file_replacing("stamp.txt", shorter));
  EXPECT_EQ(read_file_bytes("stamp.txt"), shorter);
  EXPECT_FALSE(fs::exists("stamp.txt.tmp"));
  EXPECT_TRUE(read_file_bytes("missing.txt").empty());
  EXPECT_FALSE(write_file_replacing("no/such/folder/x", shorter));
}

// The front end's one reader: a regular file within its kind's limit is
// read whole; a link to a device, a folder, a sparse file past the limit are
// refused with the reason before their bytes are taken; a missing file is
// only missing. A stamp file refused reads as empty and is named in the log.
TEST_F(PngFileTest, TheBoundedReaderRefusesWhatNoFileOfItsKindIs) {
  // Exactly at the limit, which is still accepted.
  std::ofstream("at_limit.txt", std::ios::binary) << std::string(kStampFileLimit, 's');
  std::ofstream("sparse.txt").close();
  // Widened before the shift, since 6 << 30 overflows an int. The file has the size without its
  // bytes being written.
  fs::resize_file("sparse.txt", uint64_t(6) << 30);
  // This device never reaches an end, so it must be refused by its type, looked up through the
  // link, and not by counting bytes.
  fs::create_symlink("/dev/zero", "zero.txt");
  fs::create_directory("folder.txt");
  struct Case {
    const char* path;
    bool ok;
    bool missing;
    std::string problem;
  };
  const Case cases[] = {
      {"at_limit.txt", true, false, ""},
      {"sparse.txt", false, false, "6442450944 bytes; a stamp file is at most 65536"},
      {"zero.txt", false, false, "not a regular file (a character device)"},
      {"folder.txt", false, false, "unreadable (Is a directory)"},
      {"missing.txt", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FrontendFile file = read_frontend_file(c.path, kStampFileLimit, "a stamp file");
    EXPECT_EQ(file.ok, c.ok);
    // Missing is kept apart from refused: it sets its own flag and leaves the problem empty.
    EXPECT_EQ(file.missing, c.missing);
    EXPECT_EQ(file.problem, c.problem);
    EXPECT_EQ(file.bytes.size(), c.ok ? kStampFileLimit : 0);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_stamp_file("zero.txt"), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frontend] zero.txt: not a regular file (a character device); read as missing\n");
}

}  // namespace
