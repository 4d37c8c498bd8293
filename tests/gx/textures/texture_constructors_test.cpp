// The texture constructors on the software GPU, staging through a recorder
// that keeps each level's layout and writes it through the queue: the level
// layout, the formats by source format and device, the byte-count warning,
// short data making no texture, every GX format read back equal to the CPU
// decode, write_texture, and the copy and conversion targets.
#include "gx/textures/texture_constructors.h"

#include "tests/gx/gx_gpu.h"
#include "tests/textures/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vantor::gx;
using textures_test::LogCapture;
using vantor::gfx::SharedTexture;
using vantor::gfx::TextureRef;

// One call of the staging hook. The bytes are copied because the caller's rows need not outlive
// the call.
struct StagedLevel {
  uint32_t level;
  uint32_t width;  // the copy extent
  uint32_t height;
  uint32_t row_bytes;
  uint32_t rows;
  std::vector<uint8_t> bytes;
};

// Shared by the recorder, which appends, and the tests, which read. SetUp empties it, and tests
// that stage several textures in a loop clear it again before counting.
std::vector<StagedLevel>& staged() {
  static std::vector<StagedLevel> levels;
  return levels;
}

// The capabilities the constructors are told of. The hook reads this at each call, so a test may
// switch one off after SetUp; the next SetUp takes the device's values again.
TextureDeviceCaps g_caps;

// Takes the place of the staging path: it notes the level, then writes it straight through the
// queue so that the texels can be read back.
void record_and_write(const void* rows, uint32_t row_bytes, uint32_t row_count, wgpu::Texture texture,
                      const wgpu::TexelCopyTextureInfo& destination, const wgpu::Extent3D& size) {
  const auto* bytes = static_cast<const uint8_t*>(rows);
  staged().push_back({destination.mipLevel, size.width, size.height, row_bytes, row_count,
                      std::vector<uint8_t>(bytes, bytes + size_t{row_bytes} * row_count)});
  // The texture arrives as its own argument, so it is put into a copy of the destination before
  // the write.
  wgpu::TexelCopyTextureInfo to = destination;
  to.texture = texture;
  // Rows here are rows of blocks for a compressed format: an 8 x 8 BC1 level has 2 rows of 16
  // bytes. A queue write, unlike a buffer copy, needs no 256-byte row alignment, so the rows can
  // go up tightly packed.
  const wgpu::TexelCopyBufferLayout layout{.bytesPerRow = row_bytes, .rowsPerImage = row_count};
  gx_gpu::gpu().device.GetQueue().WriteTexture(&to, rows, size_t{row_bytes} * row_count, &layout, &size);
}

// Bytes that differ from texel to texel, the same every run.
std::vector<uint8_t> varied_bytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator, which wraps at 32 bits,
    // repeat after a short period.
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// The source bytes of a whole mip chain, with each side halved per level and held at 1. For 8 x 4
// and two levels it adds the sizes of 8 x 4 and 4 x 2. Tests use it to supply exactly enough data,
// as both too little and too much are logged.
uint64_t level_bytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    total += gx_level_bytes_stored(format, width, height);
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  return total;
}

// Points the constructors' global environment at the software GPU for one test and puts the
// defaults back afterwards.
class TextureConstructors : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs, so it may not rely on
    // anything set below.
    if (!gx_gpu::gpu().device) GTEST_SKIP() << "no software GPU";
    const wgpu::Device& device = gx_gpu::gpu().device;
    g_caps = {device.HasFeature(wgpu::FeatureName::TextureCompressionBC),
              device.HasFeature(wgpu::FeatureName::TextureComponentSwizzle)};
    TextureConstructorEnvironment& env = texture_constructor_environment();
    // The return type is spelled out to hand back a reference; a deduced one would return the
    // device by value.
    env.device = []() -> const wgpu::Device& { return gx_gpu::gpu().device; };
    env.caps = [] { return g_caps; };
    env.stage = record_and_write;
    staged().clear();
  }
  void TearDown() override {
    texture_constructor_environment() = {};
    // WebGPU reports invalid calls as device errors, not through return values, so a test whose
    // own checks pass can still fail here.
    EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
  }
};

TEST_F(TextureConstructors, LevelsAreStagedInWholeBlocks) {
  // What one staging call should receive: the copy extent in texels, and the bytes and number of
  // its rows.
  struct Level {
    uint32_t width, height, row_bytes, rows;
  };
  struct Case {
    const char* name;
    uint32_t format, width, height, mips;
    bool bc;
    std::vector<Level> levels;
  };
  // The row bytes follow the uploaded format, not the source: I8 becomes RGBA8, 8 x 4 = 32 bytes a
  // row, and C8 becomes R16Sint, 8 x 2 = 16. A BC1 block covers 4 x 4 texels in 8 bytes, so the 8
  // x 8 level is 2 blocks a row in 2 rows, and the 2 x 2 and 1 x 1 levels still have a copy extent
  // of 4 x 4.
  const std::vector<Case> cases = {
      // A shifted height of 0 still takes one row.
      {"raw 4x1", kRawTextureData, 4, 1, 3, false, {{4, 1, 16, 1}, {2, 1, 8, 1}, {1, 1, 4, 1}}},
      // The device takes no longer chain than the size allows: a 1 x 1
      // texture has one level, whatever the count asked for.
      {"raw 1x1, four levels asked", kRawTextureData, 1, 1, 4, false, {{1, 1, 4, 1}}},
      {"I8 8x4 as RGBA8", GX_TF_I8, 8, 4, 2, false, {{8, 4, 32, 4}, {4, 2, 16, 2}}},
      {"C8 8x4 as R16Sint", GX_TF_C8, 8, 4, 1, false, {{8, 4, 16, 4}}},
      // Block rows: levels below the block size are copied as one block.
      {"BC1 8x8 as it is",
       GX_TF_BC1_PC,
       8,
       8,
       4,
       true,
       {{8, 8, 16, 2}, {4, 4, 8, 1}, {4, 4, 8, 1}, {4, 4, 8, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bc && !g_caps.bc_compression) continue;  // the adapter has no BC formats
    staged().clear();
    // Bytes uploaded as they are take exactly the staged levels.
    uint64_t size = 0;
    // For raw 4 x 1 this is 16 + 8 + 4 = 28 bytes. The GX formats are sized from their source
    // layout below, since conversion changes how many bytes they take.
    for (const Level& level : c.levels) size += level.row_bytes * level.rows;
    if (c.format != kRawTextureData && c.format != GX_TF_BC1_PC)
      size = level_bytes(c.format, c.width, c.height, c.mips);
    const std::vector<uint8_t> data = varied_bytes(size, c.width);
    LogCapture log;
    const SharedTexture t = new_static_texture_2d(c.width, c.height, c.mips, c.format, data, false, "Levels");
    ASSERT_TRUE(t) << log.text();
    EXPECT_EQ(log.text(), "");
    // The count is that of the levels made, not of those asked for: 1 for the 1 x 1 texture that
    // asked for four.
    EXPECT_EQ(t->mip_count, c.levels.size());
    // Fatal on a mismatch, because the loop below indexes the recorded levels by the expected
    // ones.
    ASSERT_EQ(staged().size(), c.levels.size());
    for (size_t i = 0; i < c.levels.size(); ++i) {
      const StagedLevel& s = staged()[i];
      EXPECT_EQ(s.level, i);
      EXPECT_EQ(s.width, c.levels[i].width) << i;
      EXPECT_EQ(s.height, c.levels[i].height) << i;
      EXPECT_EQ(s.row_bytes, c.levels[i].row_bytes) << i;
      EXPECT_EQ(s.rows, c.levels[i].rows) << i;
    }
    if (c.format == kRawTextureData) {
      // Raw bytes go up unchanged, level after level.
      size_t offset = 0;
      for (const StagedLevel& s : staged()) {
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), data.begin() + offset));
        offset += s.bytes.size();
      }
    }
  }
}

TEST_F(TextureConstructors, FormatBySourceFormatAndDevice) {
  using F = wgpu::TextureFormat;
  struct Case {
    uint32_t source;
    F without, with;  // without and with swizzle and BC support
  };
  // Palette indices are R16Sint on either device, as they must reach the shader as integers. The
  // host formats R8, RG8 and BC1 keep their own format only with device support and otherwise
  // widen to RGBA8.
  const Case cases[] = {
      {GX_TF_C4, F::R16Sint, F::R16Sint},         {GX_TF_C8, F::R16Sint, F::R16Sint},
      {GX_TF_C14X2, F::R16Sint, F::R16Sint},      {GX_TF_R8_PC, F::RGBA8Unorm, F::R8Unorm},
      {GX_TF_RG8_PC, F::RGBA8Unorm, F::RG8Unorm}, {GX_TF_BC1_PC, F::RGBA8Unorm, F::BC1RGBAUnorm},
      {GX_TF_I4, F::RGBA8Unorm, F::RGBA8Unorm},   {GX_TF_RGBA8_PC, F::RGBA8Unorm, F::RGBA8Unorm},
      {GX_TF_CMPR, F::RGBA8Unorm, F::RGBA8Unorm}, {kRawTextureData, F::RGBA8Unorm, F::RGBA8Unorm},
  };
  for (const Case& c : cases) {
    // The flags are BC compression and component swizzle, in that order. Both change together
    // here, so this table alone doesn't tell which of them a format depends on; the next test
    // switches off the swizzle by itself for R8.
    EXPECT_EQ(gx_texture_format(c.source, {false, false}), c.without) << c.source;
    EXPECT_EQ(gx_texture_format(c.source, {true, true}), c.with) << c.source;
  }
}

TEST_F(TextureConstructors, HostR8WithoutSwizzlesIsRgba8WithTheValueInEveryChannel) {
  // Forces the fallback even on an adapter that has swizzles. It must come before the texture is
  // made, as the format is chosen then.
  g_caps.component_swizzle = false;
  const std::vector<uint8_t> data = {0, 17, 128, 255};
  const SharedTexture t = new_static_texture_2d(2, 2, 1, GX_TF_R8_PC, data, false, "R8");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->format, wgpu::TextureFormat::RGBA8Unorm);
  ASSERT_EQ(staged().size(), 1u);
  const std::vector<int32_t> texels = gx_gpu::load_texels(*t, 0);
  ASSERT_EQ(texels.size(), 16u);
  for (size_t i = 0; i < 4; ++i) {
    // Each source byte has to come back four times, alpha included: 17 reads as 17, 17, 17, 17.
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(texels[i * 4 + c], data[i]) << i << " " << c;
  }
}

TEST_F(TextureConstructors, HostR8WithSwizzlesReadsRedInEveryChannel) {
  if (!g_caps.component_swizzle) GTEST_SKIP() << "the adapter has no component swizzles";
  const std::vector<uint8_t> data = {0, 17, 128, 255};
  const SharedTexture t = new_static_texture_2d(2, 2, 1, GX_TF_R8_PC, data, false, "R8");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->format, wgpu::TextureFormat::R8Unorm);
  // The texture stores red alone, and a plain R8 view would read as red, 0, 0, 1. Equal channels
  // therefore show that the view carries the swizzle and that the readback goes through that view.
  const std::vector<int32_t> texels = gx_gpu::load_texels(*t, 0);
  ASSERT_EQ(texels.size(), 16u);
  for (size_t i = 0; i < 4; ++i) {
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(texels[i * 4 + c], data[i]) << i << " " << c;
  }
}

TEST_F(TextureConstructors, MoreBytesThanTheLevelsUseAreNamedInAWarning) {
  // A 32 x 32 I4 texture takes 512 bytes.
  const std::vector<uint8_t> data(4096, 0x5A);
  LogCapture log;
  // I4 holds two texels a byte, so 32 x 32 / 2 = 512. The surplus is only a warning: the texture
  // is still made.
  ASSERT_TRUE(new_static_texture_2d(32, 32, 1, GX_TF_I4, data, false, "Big"));
  EXPECT_NE(log.text().find("new_static_texture_2d[Big]: texture used 512 bytes, but given 4096 bytes"),
            std::string::npos)
      << log.text();
  // Exactly the bytes needed: no warning.
  LogCapture quiet;
  // This capture is opened while the first still lives and has to start empty, or the earlier
  // warning would show up in it.
  ASSERT_TRUE(new_static_texture_2d(32, 32, 1, GX_TF_I4, std::span(data).first(512), false, "Exact"));
  EXPECT_EQ(quiet.text(), "");
}

TEST_F(TextureConstructors, DataShortOfTheLevelsMakesNoTexture) {
  struct Case {
    const char* name;
    uint32_t format, width, height, mips;
    bool palette;
    size_t given;  // short of what the levels need
  };
  // The needs are 512 bytes for I4; 128 for the first RGB565 level, with the second on top; 4 x 4
  // x 4 = 64 for raw; and 16 x 2 = 32 for the palette. Two of the cases are a single byte short,
  // which pins the limit exactly.
  const Case cases[] = {
      {"I4 32x32", GX_TF_I4, 32, 32, 1, false, 300},
      {"RGB565 8x8, second level missing", GX_TF_RGB565, 8, 8, 2, false, 128},
      {"raw 4x4", kRawTextureData, 4, 4, 1, false, 63},
      {"palette of 16 entries", GX_TF_RGB565, 16, 1, 1, true, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    staged().clear();
    // Exactly `given` bytes on the heap: a read past them is caught by ASan.
    const std::vector<uint8_t> data = varied_bytes(c.given, 3);
    LogCapture log;
    EXPECT_FALSE(new_static_texture_2d(c.width, c.height, c.mips, c.format, data, c.palette, "Short"));
    // Nothing may be staged, not even the first RGB565 level, whose 128 bytes are all there: the
    // whole chain is measured before any upload.
    EXPECT_TRUE(staged().empty());
    // Exactly one line, checked fatally because the next check reads the first one.
    ASSERT_EQ(LogCapture::lines().size(), 1u) << log.text();
    EXPECT_EQ(LogCapture::lines()[0].level, vantor::LogLevel::Error);
    EXPECT_NE(log.text().find(std::to_string(c.given)), std::string::npos) << log.text();
  }
}

TEST_F(TextureConstructors, EveryGxFormatReadsBackAsTheCpuDecodes) {
  // Two levels suffice to test the step from one level to the next. The second, 8 x 4, is smaller
  // than the 8 x 8 blocks of I4, C4 and CMPR, so it also covers a level padded to a whole block.
  constexpr uint32_t kWidth = 16, kHeight = 8, kLevels = 2;
  for (const uint32_t format : {GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3,
                                GX_TF_RGBA8, GX_TF_CMPR, GX_TF_C4, GX_TF_C8, GX_TF_C14X2}) {
    SCOPED_TRACE(format);
    const std::vector<uint8_t> data = varied_bytes(level_bytes(format, kWidth, kHeight, kLevels), format);
    const SharedTexture t = new_static_texture_2d(kWidth, kHeight, kLevels, format, data, false, "Format");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->source_format, static_cast<int32_t>(format));
    const bool paletted = gx_is_paletted_format(format);
    // The palette indices are the CPU conversion's; every colour format is
    // decoded by the one-level decoders, which share nothing with the upload.
    const ConvertedTexture indices = convert_texture(format, kWidth, kHeight, kLevels, data);
    // Two positions are kept because the layouts differ: one counts source bytes, the other
    // converted indices. The first C4 level moves them by 64 bytes and by 16 x 8 = 128 indices.
    size_t offset = 0, index_offset = 0;
    for (uint32_t level = 0; level < kLevels; ++level) {
      const uint32_t w = kWidth >> level, h = kHeight >> level;
      const std::vector<int32_t> texels = gx_gpu::load_texels(*t, level);
      if (paletted) {
        // An index texture reads back as one integer a texel, a colour texture as four.
        ASSERT_EQ(texels.size(), size_t{w} * h);
        // The converted indices are 16-bit values packed level after level without padding.
        // Palette indices have at most 14 bits, so they stay positive in a signed 16-bit texel.
        const auto* expected = reinterpret_cast<const uint16_t*>(indices.data) + index_offset;
        for (size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], expected[i]) << level << " " << i;
      } else {
        // The decoder takes one level at a time, so it is given the data from this level's start
        // and the bytes left from there.
        const std::vector<uint8_t> expected =
            gx_decode_texture_rgba8(format, w, h, data.data() + offset, data.size() - offset);
        ASSERT_EQ(texels.size(), expected.size());
        for (size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], expected[i]) << level << " " << i;
      }
      // Advances by the stored size, padding included; by texel count alone the next level would
      // start too early wherever a level is padded to whole blocks.
      offset += gx_level_bytes_stored(format, w, h);
      index_offset += size_t{w} * h;
    }
  }
}

TEST_F(TextureConstructors, TheCustomMipFlagComesFromTheConversion) {
  // RGB565 8 x 8 with a second level: white over white is a plain chain,
  // white over black was drawn by hand.
  const size_t level0 = gx_level_bytes_stored(GX_TF_RGB565, 8, 8);
  const size_t level1 = gx_level_bytes_stored(GX_TF_RGB565, 4, 4);
  std::vector<uint8_t> plain(level0 + level1, 0xFF);
  std::vector<uint8_t> drawn = plain;
  // Only the second level changes, so the two inputs differ in nothing but whether the small level
  // looks like a reduction of the large one.
  std::fill(drawn.begin() + level0, drawn.end(), 0x00);
  const SharedTexture a = new_static_texture_2d(8, 8, 2, GX_TF_RGB565, plain, false, "Plain");
  const SharedTexture b = new_static_texture_2d(8, 8, 2, GX_TF_RGB565, drawn, false, "Drawn");
  ASSERT_TRUE(a && b);
  // The sampler depends on this flag: with hand-drawn levels it gives up anisotropy, which could
  // blend or pass over them.
  EXPECT_FALSE(a->custom_mips);
  EXPECT_TRUE(b->custom_mips);
}

TEST_F(TextureConstructors, WriteTextureReplacesTheContents) {
  const std::vector<uint8_t> first = varied_bytes(4 * 4 * 4, 1);
  const std::vector<uint8_t> second = varied_bytes(4 * 4 * 4, 2);
  const SharedTexture t = new_static_texture_2d(4, 4, 1, GX_TF_RGBA8_PC, first, false, "Rewritten");
  ASSERT_TRUE(t);
  // No size or format is passed, so the texture's own record of them decides how the bytes are
  // read. The 4 x 4 RGBA8 contents take 64 bytes.
  write_texture(*t, second);
  std::vector<int32_t> texels = gx_gpu::load_texels(*t, 0);
  ASSERT_EQ(texels.size(), second.size());
  for (size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], second[i]) << i;
  // Short new contents are refused and change nothing.
  LogCapture log;
  // One byte short of the 64 needed. The second readback shows that the refusal comes before any
  // texel is written.
  write_texture(*t, std::span(first).first(63));
  EXPECT_EQ(LogCapture::lines().size(), 1u) << log.text();
  texels = gx_gpu::load_texels(*t, 0);
  for (size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], second[i]) << i;
  LogCapture warned;
  const std::vector<uint8_t> longer = varied_bytes(100, 4);
  // Surplus bytes get the same treatment as in the constructor: a warning with both counts.
  write_texture(*t, longer);
  EXPECT_NE(warned.text().find("write_texture: texture used 64 bytes, but given 100 bytes"),
            std::string::npos)
      << warned.text();
}

TEST_F(TextureConstructors, TargetsAreAttachmentsWithTheirViewAsSecondView) {
  using U = wgpu::TextureUsage;
  struct Case {
    const char* label;
    SharedTexture texture;
    wgpu::TextureFormat format;
    U usage;
    int32_t source;
    bool second_view;
  };
  // 4 x 4 raw texels at 4 bytes each, exactly what the static case needs.
  const std::vector<uint8_t> data(16 * 4, 0);
  // The textures are made while this table is filled in, so a constructor that fails shows up as a
  // null texture in the loop. Conversion targets have no copy usage, as their contents are drawn;
  // the static texture can't be an attachment and so has no second view. Its source format is -1,
  // the mark of raw data.
  const Case cases[] = {
      {"Copy target", new_copy_target_texture(16, 8, wgpu::TextureFormat::BGRA8Unorm, 6, "Copy target"),
       wgpu::TextureFormat::BGRA8Unorm, U::CopyDst | U::CopySrc | U::TextureBinding | U::RenderAttachment, 6,
       true},
      {"Conversion", new_conversion_texture(16, 8, GX_TF_I8, "Conversion"), wgpu::TextureFormat::RGBA8Unorm,
       U::TextureBinding | U::RenderAttachment, GX_TF_I8, true},
      {"Index conversion", new_conversion_texture(16, 8, GX_TF_C8, "Index conversion"),
       wgpu::TextureFormat::R16Sint, U::TextureBinding | U::RenderAttachment, GX_TF_C8, true},
      {"Static", new_static_texture_2d(4, 4, 1, kRawTextureData, data, false, "Static"),
       wgpu::TextureFormat::RGBA8Unorm, U::CopyDst | U::TextureBinding, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.texture);
    EXPECT_EQ(c.texture->format, c.format);
    // The record's format and the GPU texture's are checked separately, since they are kept in two
    // places and could drift apart.
    EXPECT_EQ(c.texture->texture.GetFormat(), c.format);
    EXPECT_EQ(c.texture->texture.GetUsage(), c.usage);
    EXPECT_EQ(c.texture->texture.GetMipLevelCount(), 1u);
    EXPECT_EQ(c.texture->source_format, c.source);
    // Compares handles, so the second view has to be the very same object, not another view like
    // it.
    EXPECT_EQ(c.texture->second_view.Get(), c.second_view ? c.texture->view.Get() : nullptr);
    // WebGPU offers no call to read a label back, so the view's name is looked for in the text of
    // a refusal.
    EXPECT_NE(gx_gpu::view_refusal(c.texture->view).find(std::string("\"") + c.label + " view\""),
              std::string::npos)
        << gx_gpu::view_refusal(c.texture->view);
  }
  // A side of 0 yields a null texture, and TearDown also requires that this raises no device
  // error.
  EXPECT_FALSE(new_copy_target_texture(0, 8, wgpu::TextureFormat::BGRA8Unorm, 6, "Empty"));
}

}  // namespace
