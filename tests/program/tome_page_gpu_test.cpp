// The Tome controls page in the renderer: the picture art's rows filled as
// start-up fills them, the texture hook table registered through the
// renderer's entry point, and the gxcore texture cache meeting a 432x480
// CMPR page. The cache shows the decoded page while the worker draws, then
// the made 1728x1920 picture, uploaded on the software GPU and read back row
// by row; a rebinding makes the cache ask again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "art/art_start.h"
#include "art/tome/tome_drawing.h"
#include "art/tome/tome_page.h"
#include "gx_runtime/entry/texture_entry.h"
#include "gxcore/textures/pack_upload.h"
#include "gxcore/textures/renderer_registration.h"
#include "gxcore/textures/texture_cache.h"
#include "gxcore/textures/texture_keys.h"
#include "tests/art/tome_fixture.h"
#include "tests/support/gpu_fixture.h"
#include "textures/gx_texture.h"
#include "textures/hooks/hook_table.h"

namespace {

namespace gxc = vantor::gfx::gxcore;

uint32_t g_frame = 0;

vantor::gfx::SharedTexture upload(const char*, uint32_t width, uint32_t height, uint32_t,
                                  const uint8_t* bytes, size_t size) {
  const wgpu::Texture texture =
      create_pack_texture(gxcore_test::gpu().device, PackPicture{bytes, size, width, height, 1, 0});
  if (!texture) return nullptr;
  auto ref = std::make_shared<vantor::gfx::TextureRef>();
  ref->texture = texture;
  ref->width = width;
  ref->height = height;
  return ref;
}

std::vector<uint8_t> read_back(const wgpu::Texture& texture, uint32_t width, uint32_t height) {
  const gxcore_test::Gpu& gpu = gxcore_test::gpu();
  const uint32_t row = (width * 4 + 255) / 256 * 256;
  wgpu::BufferDescriptor desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                              .size = uint64_t(row) * height};
  const wgpu::Buffer buffer = gpu.device.CreateBuffer(&desc);
  wgpu::CommandEncoder encoder = gpu.device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo source{.texture = texture};
  wgpu::TexelCopyBufferInfo target{.layout = {.bytesPerRow = row, .rowsPerImage = height}, .buffer = buffer};
  const wgpu::Extent3D size{width, height, 1};
  encoder.CopyTextureToBuffer(&source, &target, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> rows = gxcore_test::read_buffer(buffer, desc.size);
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < height && !rows.empty(); ++y)
    pixels.insert(pixels.end(), rows.begin() + y * row, rows.begin() + y * row + width * 4);
  return pixels;
}

// The synthetic page as CMPR: each 4x4 block one colour (its first texel's).
std::vector<uint8_t> cmpr_page(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> bytes;
  for (uint32_t ty = 0; ty < 480; ty += 8)
    for (uint32_t tx = 0; tx < 432; tx += 8)
      for (uint32_t b = 0; b < 4; ++b) {
        const uint32_t x = tx + (b % 2) * 4, y = ty + (b / 2) * 4;
        const uint8_t* p = &rgba[(size_t(y) * 432 + x) * 4];
        const uint16_t c = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
        bytes.insert(bytes.end(), {uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), uint8_t(c), 0, 0, 0, 0});
      }
  return bytes;
}

bool wait_idle() {
  for (int i = 0; i < 6000 && tome_page_status().busy; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !tome_page_status().busy;
}

TEST(TomePageOnTheGpu, TheCacheShowsTheMadePageInTheTexturesPlace) {
  if (!std::filesystem::exists(tome_test::kHandFontSource))
    GTEST_SKIP() << "no DejaVu face for the hand font";
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  tome_test::use_resources();
  PlayerBindings& player = controls_player(0);
  player.actions[0].button0 = BUTTON_SOUTH;
  player.actions[6].button0 = BUTTON_RT;

  const std::vector<uint8_t> guest = cmpr_page(tome_test::synthetic_page());
  ASSERT_EQ(guest.size(), 103680u);
  tome_page_reset();
  tome_page_add_hash(gxc::texture_block_hash(14, 432, 480, guest.data(), guest.size()));
  picture_art_start();
  gxc::TextureCache& cache = gxc::gxcore_texture_cache();
  cache.reset();
  gxc::TextureMakers makers = gxc::gxcore_default_texture_makers();
  makers.is_paletted = [](uint32_t) { return false; };
  makers.decode_rgba8 = gx_decode_texture_rgba8_into;
  makers.make_rgba8 = upload;
  makers.current_frame = [] { return g_frame; };
  cache.set_makers(makers);
  cache.set_copies({});
  cache.set_dump("", false);
  texture_entry_targets_install(&gxcore_texture_entry_targets());
  ASSERT_TRUE(dol_vantor_set_texture_hooks(&texture_hook_table()));

  gxc::DrawTexture t = gxc::draw_texture_defaults();
  t.valid = 1;
  t.address = 0x00400000;
  t.format = 14;
  t.width = 432;
  t.height = 480;
  t.byte_size = uint32_t(guest.size());
  t.data = guest.data();
  t.readable = uint32_t(guest.size());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // First sight: the decoded page while the worker draws.
    const vantor::gfx::SharedTexture decoded = cache.lookup(t, false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 432u);
    EXPECT_EQ(cache.pending_hooks(), 1u);
    ASSERT_TRUE(wait_idle());
    ++g_frame;
    const vantor::gfx::SharedTexture made = cache.lookup(t, false);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->width, 1728u);
    ASSERT_EQ(made->height, 1920u);

    // What the worker drew for these bindings, from the decoded page.
    TomePageJob job = tome_page_job(controls_signature());
    job.page_pixels = gx_decode_texture_rgba8(14, 432, 480, guest.data(), guest.size());
    std::vector<uint8_t> expected;
    ASSERT_TRUE(paint_tome_page(job, expected));
    const std::vector<uint8_t> shown = read_back(made->texture, 1728, 1920);
    ASSERT_EQ(shown.size(), expected.size());
    for (uint32_t row = 0; row < 1920; ++row) {
      ASSERT_EQ(0, std::memcmp(&shown[size_t(row) * 1728 * 4], &expected[size_t(row) * 1728 * 4], 1728 * 4))
          << "row " << row;
    }
    // A frame later the cache keeps it and asks nothing more.
    ++g_frame;
    EXPECT_EQ(cache.lookup(t, false), made);
    EXPECT_EQ(cache.pending_hooks(), 0u);

    // A rebinding: a new generation, so the cache asks again.
    player.actions[0].button0 = BUTTON_NORTH;
    ++g_frame;
  }

  dol_vantor_set_texture_hooks(nullptr);
  cache.reset();
  reset_texture_features();
  wait_idle();
  tome_page_reset();
}

}  // namespace
