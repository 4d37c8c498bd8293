// A pack picture replacing a texture, uploaded on the software GPU and read
// back level by level.
#include "gxcore/textures/pack_upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/smoke/smoke_device.h"
#include "textures/image_io.h"
#include "textures/packs/pack_loader.h"
#include "textures/texture_packs.h"

namespace {

namespace fs = std::filesystem;

// Copies one mip level into a mappable buffer and returns its texels with no gaps between rows, 4
// bytes each. A failed map gives an empty vector, so callers assert the size before comparing.
std::vector<uint8_t> read_level(const smoke::Gpu& gpu, const wgpu::Texture& texture, uint32_t level,
                                uint32_t w, uint32_t h) {
  wgpu::BufferDescriptor buf_desc{};
  // WebGPU wants the row stride of a texture-to-buffer copy to be a multiple of 256, so each row
  // takes 256 bytes even when 4 texels fill only 16. This holds levels up to 64 texels wide.
  buf_desc.size = 256 * h;
  buf_desc.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  wgpu::Buffer readback = gpu.device.CreateBuffer(&buf_desc);
  wgpu::CommandEncoder encoder = gpu.device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo src{};
  src.texture = texture;
  src.mipLevel = level;
  wgpu::TexelCopyBufferInfo dst{};
  dst.buffer = readback;
  dst.layout.bytesPerRow = 256;
  dst.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  encoder.CopyTextureToBuffer(&src, &dst, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu.device.GetQueue().Submit(1, &commands);
  bool mapped = false;
  // A WaitAnyOnly callback runs only while the instance is being waited on, so the wait has to
  // finish before `mapped` is read.
  smoke::wait(gpu.instance,
              readback.MapAsync(wgpu::MapMode::Read, 0, buf_desc.size, wgpu::CallbackMode::WaitAnyOnly,
                                [&](wgpu::MapAsyncStatus status, wgpu::StringView) {
                                  mapped = status == wgpu::MapAsyncStatus::Success;
                                }));
  std::vector<uint8_t> pixels;
  if (!mapped) return pixels;
  const auto* data = static_cast<const uint8_t*>(readback.GetConstMappedRange());
  // Drops the stride padding: a 2 x 2 level takes bytes 0-7 and 256-263 of the buffer, 16 in all.
  for (uint32_t y = 0; y < h; ++y) pixels.insert(pixels.end(), data + y * 256, data + y * 256 + w * 4);
  readback.Unmap();
  return pixels;
}

TEST(PackUpload, ReplacedTextureShowsThePacksPixelsOnTheSoftwareGpu) {
  const smoke::Gpu gpu = smoke::open_gpu();
  ASSERT_TRUE(gpu.device) << "no WebGPU device";
  // The process id keeps runs side by side out of each other's folder.
  const fs::path base = fs::temp_directory_path() / ("textures_packgpu_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "pack");
  // Left half red, right half green: level 1 averages each 2 x 2 square.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      rgb.insert(rgb.end(), {uint8_t(x < 2 ? 255 : 0), uint8_t(x < 2 ? 0 : 255), 0});
  // The name carries the size, hash and format that the fetches below pass: 16 x 16, cafef00d and
  // 6. The picture itself is 4 x 4; its size need not match the texture's.
  ASSERT_TRUE(png_write_rgb(base / "pack" / "tex1_16x16_00000000cafef00d_6.png", rgb, 4, 4));
  texpack_set_options(true, false);
  texpack_open((base / "pack").string(), 0);
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, mips = 0, kind = 0;
  size_t bytes = 0;
  // The first fetch answers 2, not ready yet. After one decode step the same call answers 1 and
  // fills the outputs.
  ASSERT_EQ(texpack_fetch(6, 16, 16, 0xcafef00d, &pixels, &w, &h, &mips, &kind, &bytes), 2);
  ASSERT_TRUE(texpack_decode_one());
  ASSERT_EQ(texpack_fetch(6, 16, 16, 0xcafef00d, &pixels, &w, &h, &mips, &kind, &bytes), 1);
  // Levels of 4 x 4, 2 x 2 and 1 x 1.
  ASSERT_EQ(mips, 3u);
  const wgpu::Texture texture = create_pack_texture(gpu.device, PackPicture{pixels, bytes, w, h, mips, kind});
  // A short block is refused rather than read past its end.
  EXPECT_EQ(create_pack_texture(gpu.device, PackPicture{pixels, bytes - 1, w, h, mips, kind}), nullptr);
  ASSERT_TRUE(texture);
  const std::vector<uint8_t> top = read_level(gpu, texture, 0, 4, 4);
  ASSERT_EQ(top.size(), 64u);
  EXPECT_EQ(0, std::memcmp(top.data(), pixels, 64));
  const std::vector<uint8_t> half = read_level(gpu, texture, 1, 2, 2);
  // Each 2 x 2 square lies within one colour, so averaging keeps pure red and green. Alpha is 255
  // although the PNG has none.
  EXPECT_EQ(half, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}));
  // The fetched block belongs to the caller; creating the texture does not take it over.
  std::free(pixels);
  texpack_shutdown();
  fs::remove_all(base);
}

TEST(PackUpload, FormatsByKind) {
  EXPECT_EQ(pack_texture_format(0), wgpu::TextureFormat::RGBA8Unorm);
  EXPECT_EQ(pack_texture_format(1), wgpu::TextureFormat::BC1RGBAUnorm);
  EXPECT_EQ(pack_texture_format(3), wgpu::TextureFormat::BC3RGBAUnorm);
  EXPECT_EQ(pack_texture_format(7), wgpu::TextureFormat::BC7RGBAUnorm);
}

}  // namespace
