// The post effects' settings set from another thread while frames encode,
// as the settings pages set them while the render worker encodes: every
// strength, switch and HDR level is written by a second thread through the
// renderer entry points while this one encodes scene passes whose effects
// ask the strengths, and presents through the HDR present, which reads the
// HDR levels into its record. Run under ThreadSanitizer with the threaded
// tests: a setting that is no atomic is reported as a race.
#include "gfx/frame/encode.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/hooks.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "post/hdr_present.h"
#include "post/post_settings.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vantor::post {
namespace {

using gxcore_test::gpu;

std::atomic<int> g_asked{0};

wgpu::Texture texture(wgpu::TextureFormat format, wgpu::TextureUsage usage) {
  wgpu::TextureDescriptor desc{};
  desc.size = {8, 8, 1};
  desc.format = format;
  desc.usage = usage;
  return gpu().device.CreateTexture(&desc);
}

TEST(SettingsThreads, StrengthsSetFromAnotherThreadWhileFramesEncode) {
  if (!gpu().device) GTEST_SKIP() << "no software GPU";
  gfx::FrameHooks& hooks = gfx::frame_hooks();
  const gfx::FrameHooks saved = hooks;
  hooks = {};
  // The effects' slots ask what their units will.
  hooks.ssao_encode = [](const wgpu::CommandEncoder&, const gfx::RenderPass&) {
    g_asked.fetch_add(ssao_strength() > 0.0f && ssao_high_quality() ? 1 : 0);
  };
  hooks.shadow_passes_wanted = shadow_passes_wanted;
  hooks.shadow_block_tiles = [](const std::vector<uint8_t>&, gfx::ShadowTiles* out) {
    *out = {};
    out->light_count = 1;
    return true;
  };
  hooks.shadow_encode_mask = [](const wgpu::CommandEncoder&, const std::vector<uint8_t>&,
                                const gfx::RenderPass&) { g_asked.fetch_add(shadow_hard_edges() ? 1 : 0); };
  hooks.post_encode = [](const wgpu::CommandEncoder&, const gfx::RenderPass&) {
    g_asked.fetch_add(post_active() ? 1 : 0);
  };
  hooks.glow_copy_scene = [](const wgpu::CommandEncoder&, const wgpu::TextureView&, uint32_t, uint32_t,
                             uint32_t) { g_asked.fetch_add(glow_strength() > 0.0f ? 1 : 0); };

  const wgpu::Texture colour =
      texture(wgpu::TextureFormat::RGBA8Unorm,
              wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding);
  const wgpu::Texture depth =
      texture(wgpu::TextureFormat::Depth32Float, wgpu::TextureUsage::RenderAttachment);
  const wgpu::Texture surface =
      texture(wgpu::TextureFormat::RGBA16Float, wgpu::TextureUsage::RenderAttachment);
  gfx::FramePacket packet;
  gfx::RenderPass& pass = packet.passes.emplace_back();
  pass.sealed = true;
  pass.scene_pass = true;
  pass.colour_view = colour.CreateView();
  pass.depth_view = depth.CreateView();
  pass.source_view = colour.CreateView();
  pass.source_texture = colour;
  pass.width = pass.height = 8;
  pass.has_depth = true;
  pass.lighting.frame_block = {1};

  wgpu::BindGroupLayoutEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].visibility = wgpu::ShaderStage::Fragment;
  entries[0].sampler.type = wgpu::SamplerBindingType::Filtering;
  entries[1].binding = 1;
  entries[1].visibility = wgpu::ShaderStage::Fragment;
  entries[1].texture.sampleType = wgpu::TextureSampleType::Float;
  wgpu::BindGroupLayoutDescriptor layout_desc{};
  layout_desc.entryCount = 2;
  layout_desc.entries = entries;
  const wgpu::BindGroupLayout layout = gpu().device.CreateBindGroupLayout(&layout_desc);
  wgpu::BindGroupEntry group_entries[2]{};
  group_entries[0].binding = 0;
  group_entries[0].sampler = gpu().device.CreateSampler();
  group_entries[1].binding = 1;
  group_entries[1].textureView = colour.CreateView();
  wgpu::BindGroupDescriptor group_desc{};
  group_desc.layout = layout;
  group_desc.entryCount = 2;
  group_desc.entries = group_entries;
  const wgpu::BindGroup picture = gpu().device.CreateBindGroup(&group_desc);
  GlowShared shared;
  HdrPresent present({gpu().instance, gpu().device, gpu().device.GetQueue()}, &shared, layout);

  std::atomic<bool> stop{false};
  std::thread settings_pages([&] {
    for (int i = 0; !stop.load(); ++i) {
      const float v = float(i % 3) * 0.5f;
      const bool on = (i & 1) != 0;
      dol_vantor_set_glow(v);
      dol_vantor_set_ssao(v);
      dol_vantor_set_ssao_high(on);
      dol_vantor_set_smaa(on);
      dol_vantor_set_sharpen(v);
      dol_vantor_set_shafts(v);
      dol_vantor_set_char_shadows(v);
      dol_vantor_set_contact_shadows(v);
      dol_vantor_set_shadow_hard(on);
      dol_vantor_set_volumetric(v);
      dol_vantor_set_hdr_levels(float(100 + i % 300), 1000.0f, 0.0002f * float(i % 11 - 5));
      dol_vantor_set_hdr_highlight(on ? 3.0f : 2.5f);
      dol_vantor_set_hdr_pattern(i % 7 == 0 ? 1 : 0);
      set_paper_white_cap(on);
    }
  });
  // Forty frames at least, and on until a frame has met the settings thread's
  // values: on a loaded machine that thread may not run before forty are done.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int frame = 0; frame < 40 || (g_asked.load() == 0 && std::chrono::steady_clock::now() < end);
       ++frame) {
    const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    gfx::encode_render_pass(encoder, packet, pass, 0, false);
    wgpu::RenderPassColorAttachment attachment{};
    attachment.view = surface.CreateView();
    attachment.loadOp = wgpu::LoadOp::Clear;
    attachment.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor desc{};
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &attachment;
    const wgpu::RenderPassEncoder render = encoder.BeginRenderPass(&desc);
    EXPECT_TRUE(present.draw(render, picture, gfx::PresentPicture::Frame, wgpu::TextureFormat::RGBA16Float));
    render.End();
    const wgpu::CommandBuffer commands = encoder.Finish();
    gpu().device.GetQueue().Submit(1, &commands);
  }
  stop.store(true);
  settings_pages.join();
  hooks = saved;
  EXPECT_TRUE(gxcore_test::wait_idle(gpu()));
  EXPECT_GT(g_asked.load(), 0);
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

}  // namespace
}  // namespace vantor::post
