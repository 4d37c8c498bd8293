// A triangle drawn into an offscreen texture on the software GPU reads back
// with the right pixels: the WebGPU toolchain works end to end.
#include "smoke_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Draws one red triangle over a blue clear on a 64 by 64 texture, copies the texture to a mappable
// buffer and checks four pixels. The work is recorded in one encoder and submitted once, and the
// buffer is read only after its asynchronous map has succeeded. Each stage needs the objects made
// by the one before it, so a failure to get a device or a mapping ends the test.
constexpr uint32_t kSize = 64;

constexpr const char* kShader = R"(
@vertex fn vs(@builtin(vertex_index) i : u32) -> @builtin(position) vec4f {
    // Covers the left half of the target: x from -1 to 0, y from -1 to 1.
    var p = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(0.0, -1.0), vec2f(-1.0, 3.0));
    return vec4f(p[i], 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0, 0.0, 0.0, 1.0); }
)";

TEST(Smoke, OffscreenTriangleReadsBack) {
  smoke::Gpu gpu = smoke::open_gpu();
  ASSERT_TRUE(gpu.device) << "no WebGPU device";

  wgpu::TextureDescriptor tex_desc{};
  tex_desc.size = {kSize, kSize, 1};
  tex_desc.format = wgpu::TextureFormat::RGBA8Unorm;
  // CopySrc is needed as well as RenderAttachment, because the texture is later the source of the
  // copy.
  tex_desc.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc;
  wgpu::Texture target = gpu.device.CreateTexture(&tex_desc);

  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = kShader;
  wgpu::ShaderModuleDescriptor module_desc{.nextInChain = &wgsl};
  wgpu::ShaderModule module = gpu.device.CreateShaderModule(&module_desc);

  wgpu::ColorTargetState color{.format = tex_desc.format};
  wgpu::FragmentState fragment{.module = module, .entryPoint = "fs", .targetCount = 1, .targets = &color};
  // The defaults left in place are a triangle list without culling, so the winding of the three
  // vertices does not matter.
  wgpu::RenderPipelineDescriptor pipe_desc{};
  pipe_desc.vertex.module = module;
  pipe_desc.vertex.entryPoint = "vs";
  pipe_desc.fragment = &fragment;
  wgpu::RenderPipeline pipeline = gpu.device.CreateRenderPipeline(&pipe_desc);

  // A row is 64 * 4 = 256 bytes, so it meets the alignment with no padding; another kSize could
  // need rounding up.
  constexpr uint32_t kRowBytes = 256;  // copy rows are aligned to 256 bytes
  // WebGPU lets MapRead be combined only with CopyDst, which is why the texture is copied here
  // instead of being drawn into mappable memory.
  wgpu::BufferDescriptor buf_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                  .size = kRowBytes * kSize};
  wgpu::Buffer readback = gpu.device.CreateBuffer(&buf_desc);

  wgpu::CommandEncoder encoder = gpu.device.CreateCommandEncoder();
  wgpu::RenderPassColorAttachment attachment{.view = target.CreateView(),
                                             .loadOp = wgpu::LoadOp::Clear,
                                             .storeOp = wgpu::StoreOp::Store,
                                             .clearValue = {0.0, 0.0, 1.0, 1.0}};
  wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1, .colorAttachments = &attachment};
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.Draw(3);
  // The pass has to end before the encoder can record the copy.
  pass.End();
  wgpu::TexelCopyTextureInfo src{.texture = target};
  wgpu::TexelCopyBufferInfo dst{.layout = {.bytesPerRow = kRowBytes, .rowsPerImage = kSize},
                                .buffer = readback};
  encoder.CopyTextureToBuffer(&src, &dst, &tex_desc.size);
  wgpu::CommandBuffer commands = encoder.Finish();
  gpu.device.GetQueue().Submit(1, &commands);

  bool mapped = false;
  ASSERT_TRUE(smoke::wait(
      gpu.instance, readback.MapAsync(wgpu::MapMode::Read, 0, buf_desc.size, wgpu::CallbackMode::WaitAnyOnly,
                                      [&](wgpu::MapAsyncStatus status, wgpu::StringView) {
                                        mapped = status == wgpu::MapAsyncStatus::Success;
                                      })));
  ASSERT_TRUE(mapped);
  const auto* bytes = static_cast<const uint8_t*>(readback.GetConstMappedRange(0, buf_desc.size));
  auto pixel = [&](uint32_t x, uint32_t y) {
    std::array<uint8_t, 4> p{};
    // Pixel (4, 4) starts at byte 4 * 256 + 4 * 4 = 1040.
    std::memcpy(p.data(), bytes + y * kRowBytes + x * 4, 4);
    return p;
  };
  const std::array<uint8_t, 4> red{255, 0, 0, 255};
  const std::array<uint8_t, 4> blue{0, 0, 255, 255};
  EXPECT_EQ(pixel(4, 4), red);
  // The slanted edge runs from x = 0 at the bottom towards the left, so a red pixel this near the
  // middle is found only in the low rows. Pixel (30, 61) is centred at about x = -0.05, y = -0.92,
  // where the edge is at about -0.02.
  EXPECT_EQ(pixel(kSize / 2 - 2, kSize - 3), red);
  EXPECT_EQ(pixel(kSize / 2 + 2, 4), blue);
  EXPECT_EQ(pixel(kSize - 1, kSize - 1), blue);
  // Unmapping ends the life of the mapped range, so the pixel checks come first.
  readback.Unmap();
  std::printf("adapter: %s\n", gpu.adapter_description.c_str());
}

}  // namespace
