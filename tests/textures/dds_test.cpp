// DDS reading (accepted and refused files) and BC1/2/3/7 block vectors. The
// expected pixels are worked out from the block format definitions in the
// comments beside them.
#include "textures/image_io.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Rgba = std::array<uint8_t, 4>;
using Block = std::array<uint8_t, 16>;

// --- DDS fixtures --------------------------------------------------------------

void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

constexpr uint32_t code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct DdsSpec {
  uint32_t width, height;
  uint32_t fourcc = 0;       // 0: uncompressed
  uint32_t dxgi_format = 0;  // with fourcc "DX10"
  uint32_t mip_count = 0;    // written with the "mip count valid" flag when non-zero
  uint32_t rgb_bits = 32;
  uint32_t red_mask = 0x00FF0000;
  uint32_t header_size = 124;
  uint32_t magic = code("DDS ");
  size_t data_bytes = 0;
};

std::vector<uint8_t> dds_bytes(const DdsSpec& spec) {
  const size_t header = spec.fourcc == code("DX10") ? 148 : 128;
  std::vector<uint8_t> bytes(header + spec.data_bytes);
  put32(bytes, 0, spec.magic);
  put32(bytes, 4, spec.header_size);
  put32(bytes, 8, spec.mip_count ? 0x20000 : 0);
  put32(bytes, 12, spec.height);
  put32(bytes, 16, spec.width);
  put32(bytes, 28, spec.mip_count);
  put32(bytes, 76, 32);
  if (spec.fourcc) {
    put32(bytes, 80, 0x4);
    put32(bytes, 84, spec.fourcc);
  } else {
    put32(bytes, 80, 0x40);
    put32(bytes, 88, spec.rgb_bits);
    put32(bytes, 92, spec.red_mask);
  }
  if (header == 148) put32(bytes, 128, spec.dxgi_format);
  for (size_t i = header; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13);
  return bytes;
}

class DdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("textures_dds_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::vector<uint8_t>& bytes) {
    const std::string file = (dir_ / ("t" + std::to_string(count_++) + ".dds")).string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return file;
  }

  fs::path dir_;
  int count_ = 0;
};

TEST_F(DdsTest, BlockFilesKeepEveryLevelTheyHold) {
  // 256x128 DXT1 declaring 10 levels: 256x128 ... 2x1, then 1x1 (the
  // shorter side clamped), and there the chain ends: 9 levels.
  const size_t level_bytes[] = {16384, 4096, 1024, 256, 64, 16, 8, 8, 8};
  size_t all = 0;
  for (size_t b : level_bytes) all += b;
  ASSERT_EQ(all, 21864u);

  PackImage image;
  ASSERT_TRUE(
      dds_read(write(dds_bytes({256, 128, code("DXT1"), 0, 10, 0, 0, 124, code("DDS "), all + 50})), image));
  EXPECT_EQ(image.kind, kPackImageBc1);
  EXPECT_EQ(image.mip_count, 9u);
  EXPECT_EQ(image.pixels.size(), all);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 128u);
  EXPECT_EQ(image.pixels[0], uint8_t(128 * 13));

  // Cut short after level 1 and part of level 2: the whole levels are kept.
  ASSERT_TRUE(dds_read(
      write(dds_bytes({256, 128, code("DXT1"), 0, 10, 0, 0, 124, code("DDS "), 16384 + 4096 + 500})), image));
  EXPECT_EQ(image.mip_count, 2u);
  EXPECT_EQ(image.pixels.size(), 16384u + 4096);

  // Without the mip-count flag the file has one level whatever it holds.
  ASSERT_TRUE(
      dds_read(write(dds_bytes({256, 128, code("DXT5"), 0, 0, 0, 0, 124, code("DDS "), 100000})), image));
  EXPECT_EQ(image.kind, kPackImageBc3);
  EXPECT_EQ(image.mip_count, 1u);
  EXPECT_EQ(image.pixels.size(), 32768u);

  // DX10 BC7: data after the 148-byte header.
  ASSERT_TRUE(dds_read(write(dds_bytes({8, 8, code("DX10"), 98, 1, 0, 0, 124, code("DDS "), 64})), image));
  EXPECT_EQ(image.kind, kPackImageBc7);
  EXPECT_EQ(image.pixels[0], uint8_t(148 * 13));
}

TEST_F(DdsTest, UncompressedFilesGiveOneRgbaLevel) {
  const DdsSpec bgra{2, 1, 0, 0, 3, 32, 0x00FF0000, 124, code("DDS "), 8 * 3};
  PackImage image;
  ASSERT_TRUE(dds_read(write(dds_bytes(bgra)), image));
  EXPECT_EQ(image.kind, kPackImageRgba8);
  EXPECT_EQ(image.mip_count, 1u);
  // The file holds B, G, R, A; byte i of the fixture is i x 13.
  ASSERT_EQ(image.pixels.size(), 8u);
  EXPECT_EQ(image.pixels[0], uint8_t(130 * 13));
  EXPECT_EQ(image.pixels[2], uint8_t(128 * 13));
  EXPECT_EQ(image.pixels[1], uint8_t(129 * 13));

  DdsSpec rgba = bgra;
  rgba.red_mask = 0x000000FF;
  ASSERT_TRUE(dds_read(write(dds_bytes(rgba)), image));
  EXPECT_EQ(image.pixels[0], uint8_t(128 * 13));
}

struct RefusedCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* message;
};

TEST_F(DdsTest, RefusedFilesSayWhy) {
  auto spec = [](uint32_t w, uint32_t h, uint32_t fourcc, uint32_t dxgi, size_t data) {
    return DdsSpec{w, h, fourcc, dxgi, 1, 32, 0x00FF0000, 124, code("DDS "), data};
  };
  DdsSpec bad_magic = spec(4, 4, code("DXT1"), 0, 8);
  bad_magic.magic = code("DDT ");
  DdsSpec bad_header = spec(4, 4, code("DXT1"), 0, 8);
  bad_header.header_size = 100;
  DdsSpec rgb24 = spec(4, 4, 0, 0, 64);
  rgb24.rgb_bits = 24;
  std::vector<uint8_t> short_dx10 = dds_bytes(spec(4, 4, code("DX10"), 71, 0));
  short_dx10.resize(140);

  const RefusedCase cases[] = {
      {"too short", std::vector<uint8_t>(128, 0), "too short"},
      {"magic", dds_bytes(bad_magic), "not a DDS file"},
      {"header size", dds_bytes(bad_header), "header size 100, expected 124"},
      {"DXT5 30x30", dds_bytes(spec(30, 30, code("DXT5"), 0, 2000)), "30x30 is not a multiple of 4"},
      {"DXGI 87", dds_bytes(spec(4, 4, code("DX10"), 87, 64)), "unsupported DXGI format 87"},
      {"DX10 header cut", short_dx10, "inside the DX10 header"},
      {"FourCC", dds_bytes(spec(4, 4, code("ATI2"), 0, 16)), "unsupported FourCC 'ATI2'"},
      {"24-bit", dds_bytes(rgb24), "uncompressed 24-bit"},
      {"zero width", dds_bytes(spec(0, 4, code("DXT1"), 0, 8)), "empty picture 0x4"},
      {"level 0 cut", dds_bytes(spec(8, 8, code("DXT1"), 0, 31)), "before the first level"},
      {"RGBA cut", dds_bytes(spec(4, 4, 0, 0, 63)), "needs 64 pixel bytes, the file holds 63"},
      // A tiny file that declares a huge picture is refused on its header.
      {"oversized", dds_bytes(spec(65536, 65536, code("DXT1"), 0, 64)),
       "65536x65536 is larger than the limit of 16384x16384"},
      {"oversized RGBA", dds_bytes(spec(20000, 4, 0, 0, 64)), "20000x4 is larger"},
  };
  for (const RefusedCase& c : cases) {
    PackImage image;
    std::string error;
    EXPECT_FALSE(dds_read(write(c.bytes), image, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  PackImage image;
  EXPECT_FALSE(dds_read((dir_ / "missing.dds").string(), image, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(DdsTest, EveryTruncationIsReadOrRefusedCleanly) {
  const std::vector<uint8_t> full =
      dds_bytes({16, 8, code("DXT5"), 0, 5, 0, 0, 124, code("DDS "), 128 + 32 + 16 + 16});
  for (size_t cut = 0; cut <= full.size(); cut += 3) {
    PackImage image;
    const bool ok = dds_read(write(std::vector<uint8_t>(full.begin(), full.begin() + cut)), image);
    EXPECT_EQ(ok, cut >= 128 + 128) << cut;
    if (ok) {
      EXPECT_EQ(image.pixels.size() % 16, 0u);
    }
  }
}

// --- BC blocks -------------------------------------------------------------------

Rgba pixel(const std::array<uint8_t, 64>& out, int x, int y) {
  const size_t i = size_t(y) * 16 + x * 4;
  return {out[i], out[i + 1], out[i + 2], out[i + 3]};
}

TEST(BcBlocks, Bc1FourAndThreeColourModes) {
  std::array<uint8_t, 64> out{};
  // c0 = white (31, 63, 31) > c1 = black. Colour 2 from 2 c0 + c1:
  // R (62 x 351 + 61) >> 7 = 170, G (126 x 2763 + 1039) >> 11 = 170.
  // Colour 3 from c0 + 2 c1: (31 x 351 + 61) >> 7 = 85, (63 x 2763 + 1039) >> 11 = 85.
  // Indices 0xE4: pixels 0-3 of row 0 take colours 0, 1, 2, 3.
  const uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
  bc1_decode_block(four, out.data(), 16, false);
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 2, 0), (Rgba{170, 170, 170, 255}));
  EXPECT_EQ(pixel(out, 3, 0), (Rgba{85, 85, 85, 255}));
  EXPECT_EQ(pixel(out, 3, 3), (Rgba{255, 255, 255, 255}));

  // c0 == c1 == 0x8410 (16, 32, 16): three-colour mode. Widened:
  // (16 x 527 + 23) >> 6 = 132, (32 x 259 + 33) >> 6 = 130. Colour 2 from
  // c0 + c1: (32 x 1053 + 125) >> 8 = 132, (64 x 4145 + 1019) >> 11 = 130.
  // Colour 3 is transparent black.
  const uint8_t three[8] = {0x10, 0x84, 0x10, 0x84, 0xE4, 0, 0, 0};
  bc1_decode_block(three, out.data(), 16, false);
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{132, 130, 132, 255}));
  EXPECT_EQ(pixel(out, 2, 0), (Rgba{132, 130, 132, 255}));
  EXPECT_EQ(pixel(out, 3, 0), (Rgba{0, 0, 0, 0}));
  // Forced four-colour mode (as inside BC2 and BC3): colour 3 from c0 + 2 c1
  // = 48 x 351 + 61 >> 7 = 132, 96 x 2763 + 1039 >> 11 = 130, opaque.
  bc1_decode_block(three, out.data(), 16, true);
  EXPECT_EQ(pixel(out, 3, 0), (Rgba{132, 130, 132, 255}));
}

TEST(BcBlocks, Bc2ExplicitAlpha) {
  std::array<uint8_t, 64> out{};
  // Alpha row 0 = 0xF210: pixels 0-3 have 0, 1, 2, F -> 0, 17, 34, 255.
  // Colour block c0 == c1 == red: forced four-colour mode, so index 3 is red.
  const uint8_t block[16] = {0x10, 0xF2, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0xFF, 0, 0, 0};
  bc2_decode_block(block, out.data(), 16);
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{255, 0, 0, 0}));
  EXPECT_EQ(pixel(out, 1, 0), (Rgba{255, 0, 0, 17}));
  EXPECT_EQ(pixel(out, 2, 0), (Rgba{255, 0, 0, 34}));
  EXPECT_EQ(pixel(out, 3, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 0, 1)[3], 0);
}

TEST(BcBlocks, Bc3AlphaPalettes) {
  std::array<uint8_t, 64> out{};
  // a0 = 0 <= a1 = 255: 0, 255, 51, 102, 153, 204, 0, 255. Pixels 0-3 take
  // indices 6, 7, 2, 5: 6 | 7 << 3 | 2 << 6 | 5 << 9 = 0x0ABE.
  const uint8_t six[16] = {0, 255, 0xBE, 0x0A, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  bc3_decode_block(six, out.data(), 16);
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{255, 0, 0, 0}));
  EXPECT_EQ(pixel(out, 1, 0)[3], 255);
  EXPECT_EQ(pixel(out, 2, 0)[3], 51);
  EXPECT_EQ(pixel(out, 3, 0)[3], 204);
  EXPECT_EQ(pixel(out, 0, 1)[3], 0);  // index 0: a0

  // a0 = 200 > a1 = 10: index 2 is (6 x 200 + 10) / 7 = 172, index 7 is
  // (200 + 6 x 10) / 7 = 37. Pixel 0 index 2, pixel 1 index 7: 2 | 7 << 3 = 0x3A.
  const uint8_t eight[16] = {200, 10, 0x3A, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  bc3_decode_block(eight, out.data(), 16);
  EXPECT_EQ(pixel(out, 0, 0)[3], 172);
  EXPECT_EQ(pixel(out, 1, 0)[3], 37);
  EXPECT_EQ(pixel(out, 2, 0)[3], 200);
}

// Packs BC7 fields lowest bit first, as the format lays them out.
class Bc7Writer {
 public:
  Bc7Writer& put(uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i, ++pos_) {
      if ((value >> i) & 1) block_[pos_ / 8] |= uint8_t(1u << (pos_ % 8));
    }
    return *this;
  }
  Block done() const {
    EXPECT_EQ(pos_, 128u);
    return block_;
  }
  uint32_t pos_ = 0;

 private:
  Block block_{};
};

// The interpolation weights of 2- and 3-bit indices.
constexpr uint8_t kBc7Weights2[4] = {0, 21, 43, 64};
constexpr uint8_t kBc7Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};

std::array<uint8_t, 64> bc7(const Block& block) {
  std::array<uint8_t, 64> out;
  out.fill(0xAA);
  bc7_decode_block(block.data(), out.data(), 16);
  return out;
}

TEST(BcBlocks, Bc7Mode6) {
  // Mode 6: 7-bit RGBA endpoints with a p-bit each, 4-bit indices.
  // e0 = (127, 0, 64, 127) with p 1 -> (255, 1, 129, 255);
  // e1 = (0, 127, 64, 0) with p 0 -> (0, 254, 128, 0).
  Bc7Writer w;
  w.put(1 << 6, 7);
  w.put(127, 7).put(0, 7);  // R
  w.put(0, 7).put(127, 7);  // G
  w.put(64, 7).put(64, 7);  // B
  w.put(127, 7).put(0, 7);  // A
  w.put(1, 1).put(0, 1);    // p-bits
  w.put(0, 3);              // pixel 0 (anchor)
  w.put(15, 4).put(5, 4).put(8, 4);
  for (int i = 4; i < 16; ++i) w.put(0, 4);
  const auto out = bc7(w.done());
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{255, 1, 129, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (Rgba{0, 254, 128, 0}));
  // Index 5, weight 21: ((43 e0 + 21 e1 + 32) >> 6) = 171, 84, 129, 171.
  EXPECT_EQ(pixel(out, 2, 0), (Rgba{171, 84, 129, 171}));
  // Index 8, weight 34: 120, 135, 128, 120.
  EXPECT_EQ(pixel(out, 3, 0), (Rgba{120, 135, 128, 120}));
}

TEST(BcBlocks, Bc7Mode1TwoSubsets) {
  // Mode 1, partition 0 (columns 2-3 are subset 1, whose anchor is pixel
  // 15). 6-bit endpoints with one shared p-bit per subset, 3-bit indices.
  // Subset 0: e0 R 63 -> 127 with p 1 -> 255; G, B 0 with p 1 -> 1 -> 2.
  //           e1 all 0 with p 1 -> 2.
  // Subset 1: e0 G 63 with p 0 -> 126 -> 253; e1 all 0 -> 0.
  Bc7Writer w;
  w.put(1 << 1, 2).put(0, 6);
  for (uint32_t v : {63u, 0u, 0u, 0u}) w.put(v, 6);  // R
  for (uint32_t v : {0u, 0u, 63u, 0u}) w.put(v, 6);  // G
  for (uint32_t v : {0u, 0u, 0u, 0u}) w.put(v, 6);   // B
  w.put(1, 1).put(0, 1);
  for (int p = 0; p < 16; ++p) {
    const uint32_t index = p == 1 ? 7 : p == 15 ? 3 : 0;
    w.put(index, (p == 0 || p == 15) ? 2 : 3);
  }
  const auto out = bc7(w.done());
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{255, 2, 2, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (Rgba{2, 2, 2, 255}));
  EXPECT_EQ(pixel(out, 2, 0), (Rgba{0, 253, 0, 255}));
  // Pixel 15: index 3 of the 3-bit weights (27): (37 x 253 + 32) >> 6 = 146.
  EXPECT_EQ(pixel(out, 3, 3), (Rgba{0, 146, 0, 255}));
}

TEST(BcBlocks, Bc7Mode5RotationAndMode4IndexSelection) {
  // Mode 5, rotation 1 (alpha and red swap after interpolation). 7-bit
  // colour, 8-bit alpha, 2-bit colour and alpha index sets.
  Bc7Writer m5;
  m5.put(1 << 5, 6).put(1, 2);
  for (uint32_t v : {127u, 0u, 0u, 0u, 0u, 0u}) m5.put(v, 7);
  m5.put(0, 8).put(255, 8);
  m5.put(0, 1).put(3, 2).put(1, 2);  // colour indices 0, 3, 1
  for (int p = 3; p < 16; ++p) m5.put(0, 2);
  m5.put(0, 1).put(3, 2).put(1, 2);  // alpha indices 0, 3, 1
  for (int p = 3; p < 16; ++p) m5.put(0, 2);
  auto out = bc7(m5.done());
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{0, 0, 0, 255}));  // (255, 0, 0, 0) rotated
  EXPECT_EQ(pixel(out, 1, 0), (Rgba{255, 0, 0, 0}));  // (0, 0, 0, 255) rotated
  // Weight 21: red (43 x 255 + 32) >> 6 = 171, alpha (21 x 255 + 32) >> 6 = 84.
  EXPECT_EQ(pixel(out, 2, 0), (Rgba{84, 0, 0, 171}));

  // Mode 4 with the selection bit set: colour uses the 3-bit set, alpha the
  // 2-bit set. e0 = (31, 0, 0 | 63) -> (255, 0, 0, 255); e1 = (0, 0, 31 | 0).
  Bc7Writer m4;
  m4.put(1 << 4, 5).put(0, 2).put(1, 1);
  for (uint32_t v : {31u, 0u, 0u, 0u, 0u, 31u}) m4.put(v, 5);
  m4.put(63, 6).put(0, 6);
  m4.put(0, 1).put(1, 2);  // 2-bit set: pixel 1 index 1
  for (int p = 2; p < 16; ++p) m4.put(0, 2);
  m4.put(0, 2).put(2, 3);  // 3-bit set: pixel 1 index 2
  for (int p = 2; p < 16; ++p) m4.put(0, 3);
  out = bc7(m4.done());
  EXPECT_EQ(pixel(out, 0, 0), (Rgba{255, 0, 0, 255}));
  // Colour weight 18: (46 x 255 + 32) >> 6 = 183, (18 x 255 + 32) >> 6 = 72;
  // alpha weight 21: (43 x 255 + 32) >> 6 = 171.
  EXPECT_EQ(pixel(out, 1, 0), (Rgba{183, 0, 72, 171}));
}

// Anchor pixels carry one index bit fewer, so a wrong partition or anchor
// entry moves pixels between subsets or shifts every later index. Each case
// gives its partition row and anchors as the format defines them, endpoints
// already widened to 8 bits, and an index per pixel; all 16 pixels are then
// checked against ((64 - w) e0 + w e1 + 32) >> 6.
struct Bc7PartitionCase {
  const char* what;
  uint32_t mode, partition, colour_bits, alpha_bits, index_bits;
  uint32_t subsets[16];
  uint32_t anchors[3];
  uint32_t stored[6][4];  // endpoint fields as written, R G B A
  uint32_t pbits[6];      // one per endpoint; empty for modes without
  Rgba widened[6];        // the same endpoints after p-bit and widening
  uint32_t index[16];
};

TEST(BcBlocks, Bc7PartitionsAndAnchors) {
  const Bc7PartitionCase cases[] = {
      // 5-bit endpoints, no p-bits: 31 -> 255.
      {"mode 2, partition 13",
       2,
       13,
       5,
       0,
       2,
       {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
       {0, 5, 15},
       {{31, 0, 0}, {0, 0, 0}, {0, 31, 0}, {0, 0, 0}, {0, 0, 31}, {0, 0, 0}},
       {},
       {{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}},
       {1, 2, 3, 0, 1, 1, 2, 0, 3, 2, 1, 0, 2, 0, 3, 1}},
      // 4-bit endpoints and a p-bit each: 15 with p 1 -> 31 -> 255, 0 with
      // p 1 -> 1 -> 8.
      {"mode 0, partition 3",
       0,
       3,
       4,
       0,
       3,
       {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
       {0, 15, 3},
       {{15, 0, 0}, {0, 0, 0}, {0, 15, 0}, {0, 0, 0}, {0, 0, 15}, {0, 0, 0}},
       {1, 0, 1, 0, 1, 0},
       {{255, 8, 8, 255}, {0, 0, 0, 255}, {8, 255, 8, 255}, {0, 0, 0, 255}, {8, 8, 255, 255}, {0, 0, 0, 255}},
       {3, 7, 0, 3, 0, 5, 6, 1, 2, 4, 1, 0, 0, 7, 6, 3}},
      // 5-bit RGBA endpoints and a p-bit each: 31 with p 1 -> 255, 0 with
      // p 1 -> 4, 31 with p 0 -> 62 -> 251.
      {"mode 7, partition 17",
       7,
       17,
       5,
       5,
       2,
       {0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 2, 0},
       {{31, 0, 0, 31}, {0, 0, 0, 0}, {0, 31, 0, 0}, {0, 0, 0, 31}},
       {1, 0, 0, 1},
       {{255, 4, 4, 255}, {0, 0, 0, 0}, {0, 251, 0, 0}, {4, 4, 4, 255}},
       {1, 0, 1, 2, 2, 3, 1, 3, 0, 1, 2, 3, 0, 2, 1, 3}},
  };
  const uint8_t* const weights[5] = {nullptr, nullptr, kBc7Weights2, kBc7Weights3, nullptr};
  for (const Bc7PartitionCase& c : cases) {
    const uint32_t subsets = c.mode == 7 ? 2 : 3;
    const uint32_t partition_bits = c.mode == 0 ? 4 : 6;
    Bc7Writer w;
    w.put(1u << c.mode, c.mode + 1).put(c.partition, partition_bits);
    for (uint32_t ch = 0; ch < (c.alpha_bits ? 4u : 3u); ++ch) {
      for (uint32_t e = 0; e < 2 * subsets; ++e)
        w.put(c.stored[e][ch], ch == 3 ? c.alpha_bits : c.colour_bits);
    }
    if (c.mode != 2) {
      for (uint32_t e = 0; e < 2 * subsets; ++e) w.put(c.pbits[e], 1);
    }
    for (uint32_t p = 0; p < 16; ++p) {
      const bool anchor = p == c.anchors[0] || p == c.anchors[1] || (subsets == 3 && p == c.anchors[2]);
      w.put(c.index[p], c.index_bits - (anchor ? 1 : 0));
    }
    const auto out = bc7(w.done());
    for (uint32_t p = 0; p < 16; ++p) {
      const Rgba& e0 = c.widened[2 * c.subsets[p]];
      const Rgba& e1 = c.widened[2 * c.subsets[p] + 1];
      const uint32_t weight = weights[c.index_bits][c.index[p]];
      Rgba expected;
      for (int ch = 0; ch < 4; ++ch)
        expected[ch] = uint8_t(((64 - weight) * e0[ch] + weight * e1[ch] + 32) >> 6);
      EXPECT_EQ(pixel(out, p % 4, p / 4), expected) << c.what << ", pixel " << p;
    }
  }
}

TEST(BcBlocks, Bc7WithoutModeBitIsTransparentBlack) {
  const auto out = bc7(Block{});
  for (uint8_t b : out) EXPECT_EQ(b, 0);
}

TEST(BcBlocks, RandomBlocksDecodeInsideTheirPixels) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Block block;
    for (auto& b : block) b = uint8_t(rng());
    auto out = std::make_unique<std::array<uint8_t, 64>>();  // exact heap size for the sanitizer
    bc7_decode_block(block.data(), out->data(), 16);
    bc3_decode_block(block.data(), out->data(), 16);
    bc2_decode_block(block.data(), out->data(), 16);
    bc1_decode_block(block.data(), out->data(), 16, i & 1);
  }
}

TEST(PackImageToRgba8, TopLevelOnly) {
  // Two BC1 blocks side by side: solid red, then solid blue, plus a level
  // that must be ignored.
  PackImage image;
  image.width = 8;
  image.height = 4;
  image.kind = kPackImageBc1;
  image.mip_count = 2;
  image.pixels = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00,
                  0,    0,    0,    0,    1, 2, 3, 4, 5,    6,    7,    8};
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(pack_image_to_rgba8(image, rgba));
  ASSERT_EQ(rgba.size(), 8u * 4 * 4);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 12, rgba.begin() + 20),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

  image.pixels.resize(15);
  EXPECT_FALSE(pack_image_to_rgba8(image, rgba));
  image.width = image.height = UINT32_MAX;
  EXPECT_FALSE(pack_image_to_rgba8(image, rgba));
  image.width = 8;
  image.height = 4;
  image.kind = kPackImageRgba8;
  image.pixels.assign(8 * 4 * 4 - 1, 0);
  EXPECT_FALSE(pack_image_to_rgba8(image, rgba));
}

TEST(PackImageToRgba8, SidesThatAreNotMultiplesOfFourAreClipped) {
  PackImage image;
  image.width = 6;
  image.height = 5;
  image.kind = kPackImageBc7;
  image.pixels.assign(4 * 16, 0xFF);  // 2x2 blocks
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(pack_image_to_rgba8(image, rgba));
  EXPECT_EQ(rgba.size(), 6u * 5 * 4);
}

}  // namespace
