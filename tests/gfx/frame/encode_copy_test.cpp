// A pass closed by a depth copy on a multisampled EFB, encoded on the
// software GPU: the copy is skipped (no conversion is asked for, no texture
// copy made) and the program goes on.
#include "gfx/frame/encode.h"
#include "gfx/frame/hooks.h"

#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantor::gfx {
namespace {

bool g_copy_asked = false;

TEST(EncodeCopy, MultisampledDepthCopyIsSkipped) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  if (!g.device) GTEST_SKIP() << "no software GPU";
  wgpu::TextureDescriptor desc{};
  desc.size = {8, 8, 1};
  desc.format = wgpu::TextureFormat::RGBA8Unorm;
  desc.usage =
      wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::CopyDst;
  const wgpu::Texture colour = g.device.CreateTexture(&desc);
  auto target = std::make_shared<TextureRef>();
  target->texture = g.device.CreateTexture(&desc);
  target->view = target->texture.CreateView();
  target->width = target->height = 8;

  FrameHooks& hooks = frame_hooks();
  const FrameHooks saved = hooks;
  hooks.copy_encode = [](const wgpu::CommandEncoder&, const CopyConvRequest&) {
    g_copy_asked = true;
    return true;
  };
  FramePacket packet;
  RenderPass pass;
  pass.sealed = true;
  pass.colour_view = colour.CreateView();
  pass.source_texture = colour;
  pass.width = pass.height = 8;
  pass.sample_count = 4;
  pass.copy_target = target;
  pass.copy_format = 19;  // Z16
  pass.copy_rect = {0, 0, 8, 8};
  const wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  encode_render_pass(encoder, packet, pass, 0, false);
  const wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  EXPECT_FALSE(g_copy_asked);
  // A colour copy of the same pass still goes through.
  pass.copy_format = 1;
  const wgpu::CommandEncoder second = g.device.CreateCommandEncoder();
  encode_render_pass(second, packet, pass, 0, false);
  EXPECT_TRUE(g_copy_asked);
  hooks = saved;
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

}  // namespace
}  // namespace vantor::gfx
