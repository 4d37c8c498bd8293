// The XFB copy drawing into the surface: while HDR is shown the surface is
// configured in a float format the SDR pipelines cannot draw into, so the
// present takes pipelines built for it. On the software GPU (whose window
// surface offers no float format) the surface's format is stood in for by a
// texture of that format.
#include "gfx/gpu_pipelines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/gpu_fixture.h"

namespace {

using gxcore_test::gpu;

struct Target {
  wgpu::Texture texture;
  wgpu::TextureView view;
};

Target make_target(wgpu::TextureFormat format, wgpu::TextureUsage usage) {
  wgpu::TextureDescriptor desc{};
  desc.usage = usage;
  desc.size = {4, 4, 1};
  desc.format = format;
  Target t;
  t.texture = gpu().device.CreateTexture(&desc);
  t.view = t.texture.CreateView();
  return t;
}

// Draws the copy of a 4 x 4 picture of one colour into `target` with
// `pipeline`; true when the device reported no validation error.
bool draw_copy(const wgpu::RenderPipeline& pipeline, const wgpu::BindGroupLayout& layout,
               const Target& target, const Target& picture) {
  const wgpu::Device& device = gpu().device;
  device.PushErrorScope(wgpu::ErrorFilter::Validation);
  wgpu::SamplerDescriptor sampler_desc{};
  wgpu::BindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].sampler = device.CreateSampler(&sampler_desc);
  entries[1].binding = 1;
  entries[1].textureView = picture.view;
  wgpu::BindGroupDescriptor group_desc{.layout = layout, .entryCount = 2, .entries = entries};
  const wgpu::BindGroup group = device.CreateBindGroup(&group_desc);
  wgpu::RenderPassColorAttachment colour{};
  colour.view = target.view;
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1, .colorAttachments = &colour};
  wgpu::CommandEncoder encoder = device.CreateCommandEncoder();
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
  pass.End();
  wgpu::CommandBuffer commands = encoder.Finish();
  device.GetQueue().Submit(1, &commands);
  bool clean = true;
  gxcore_test::wait(gpu().instance, device.PopErrorScope(
                                        wgpu::CallbackMode::WaitAnyOnly,
                                        [&](wgpu::PopErrorScopeStatus, wgpu::ErrorType type,
                                            wgpu::StringView) { clean = type == wgpu::ErrorType::NoError; }));
  return clean;
}

TEST(PresentFormat, TheFloatSurfaceIsDrawnWithPipelinesBuiltForIt) {
  if (!gpu().device) GTEST_SKIP() << "no GPU device";
  const wgpu::Device& device = gpu().device;
  const wgpu::TextureFormat sdr = wgpu::TextureFormat::BGRA8Unorm;
  const wgpu::TextureFormat hdr = wgpu::TextureFormat::RGBA16Float;
  const vantor::gpu::Pipelines pipelines = vantor::gpu::create_pipelines(device, sdr);
  const vantor::gpu::XfbCopyPipelines present =
      vantor::gpu::create_xfb_copy_pipelines(device, pipelines.xfb_copy_layout, hdr);
  ASSERT_TRUE(present.opaque);
  ASSERT_TRUE(present.premultiplied);
  EXPECT_EQ(present.format, hdr);

  const Target picture = make_target(wgpu::TextureFormat::RGBA8Unorm,
                                     wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst);
  std::vector<uint8_t> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); i += 4) {
    texels[i] = 255;
    texels[i + 1] = 128;
    texels[i + 3] = 255;
  }
  wgpu::TexelCopyTextureInfo destination{.texture = picture.texture};
  wgpu::TexelCopyBufferLayout layout{.bytesPerRow = 16, .rowsPerImage = 4};
  const wgpu::Extent3D extent{4, 4, 1};
  device.GetQueue().WriteTexture(&destination, texels.data(), texels.size(), &layout, &extent);

  const Target surface = make_target(hdr, wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc);
  // The SDR pipeline cannot draw into the float surface: that is the fault.
  EXPECT_FALSE(draw_copy(pipelines.xfb_copy, pipelines.xfb_copy_layout, surface, picture));
  EXPECT_TRUE(draw_copy(present.opaque, pipelines.xfb_copy_layout, surface, picture));
  EXPECT_TRUE(draw_copy(present.premultiplied, pipelines.xfb_copy_layout, surface, picture));

  // The float surface holds the picture's colour.
  wgpu::BufferDescriptor read_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                   .size = 256 * 4};
  const wgpu::Buffer read = device.CreateBuffer(&read_desc);
  wgpu::CommandEncoder encoder = device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo from{.texture = surface.texture};
  wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = 256, .rowsPerImage = 4}, .buffer = read};
  encoder.CopyTextureToBuffer(&from, &to, &extent);
  wgpu::CommandBuffer commands = encoder.Finish();
  device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(read, 256 * 4);
  ASSERT_EQ(bytes.size(), 256u * 4);
  uint16_t red = 0, green = 0;
  std::memcpy(&red, &bytes[0], 2);
  std::memcpy(&green, &bytes[2], 2);
  EXPECT_EQ(red, 0x3C00);             // 1.0 in half precision
  EXPECT_NEAR(green, 0x3800 + 4, 8);  // about 0.5 (128 / 255)
}

}  // namespace
