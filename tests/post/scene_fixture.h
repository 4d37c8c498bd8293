// A synthetic scene drawn through the renderer core's real scene pass on the
// software GPU, for the scene-pass effects' tests: a frame recorded through
// the recorder (one GXCore draw, the pass marked as the scene pass with the
// given projection terms and lighting flag), its pass given the test's
// targets (the renderer's own do not exist here), and encoded with
// encode_render_pass. The draw writes the hand-built colour and reversed
// depth of every pixel (into sample 0 only when asked, the other samples
// left at the far plane); the effects' slots run what the test puts in
// them. The picture is read back from the single-sample colour texture as
// floats, four a pixel.
#pragma once

#include "gfx/frame/encode.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "tests/support/gpu_fixture.h"
#include "textures/image_io.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace scene_fixture {

namespace gfx = vantor::gfx;
using gxcore_test::gpu;

using Rgba = std::array<float, 4>;

struct Scene {
  uint32_t width = 0, height = 0;
  uint32_t samples = 1;
  wgpu::TextureFormat format = wgpu::TextureFormat::RGBA16Float;
  std::vector<Rgba> colour;  // rows from the top
  std::vector<float> depth;  // reversed: 0 the far plane (sky)
  std::array<float, 6> params{};
  bool lit = true;                 // the lighting flag of the scene record
  bool depth_in_sample_0 = false;  // the other samples at the far plane
};

inline wgpu::Texture make_texture(uint32_t w, uint32_t h, wgpu::TextureFormat format,
                                  wgpu::TextureUsage usage, uint32_t samples = 1) {
  wgpu::TextureDescriptor desc{};
  desc.size = {w, h, 1};
  desc.format = format;
  desc.usage = usage;
  desc.sampleCount = samples;
  return gpu().device.CreateTexture(&desc);
}

inline wgpu::Texture upload_floats(uint32_t w, uint32_t h, wgpu::TextureFormat format, const void* data,
                                   uint32_t bytes_per_texel) {
  const wgpu::Texture texture =
      make_texture(w, h, format, wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst);
  wgpu::TexelCopyTextureInfo destination{};
  destination.texture = texture;
  wgpu::TexelCopyBufferLayout layout{};
  layout.bytesPerRow = w * bytes_per_texel;
  layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  gpu().device.GetQueue().WriteTexture(&destination, data, size_t(w) * h * bytes_per_texel, &layout, &size);
  return texture;
}

inline float half_to_float(uint16_t h) {
  const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 0x3FF;
  const float v = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                : std::ldexp(1.0f + float(mantissa) / 1024.0f, int(exponent) - 15);
  return sign ? -v : v;
}

// RGBA32Float, RGBA16Float, RGBA8Unorm or RG8Unorm (blue 0, alpha 1), four
// floats a pixel.
inline std::vector<float> read_back(const wgpu::Texture& texture) {
  const uint32_t w = texture.GetWidth(), h = texture.GetHeight();
  const bool whole = texture.GetFormat() == wgpu::TextureFormat::RGBA32Float;
  const bool half = texture.GetFormat() == wgpu::TextureFormat::RGBA16Float;
  const bool two = texture.GetFormat() == wgpu::TextureFormat::RG8Unorm;
  const uint32_t bpp = whole ? 16 : half ? 8 : two ? 2 : 4;
  const uint32_t row = (w * bpp + 255) & ~255u;
  wgpu::BufferDescriptor desc{};
  desc.size = uint64_t(row) * h;
  desc.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  const wgpu::Buffer buffer = gpu().device.CreateBuffer(&desc);
  const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo source{};
  source.texture = texture;
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout.bytesPerRow = row;
  destination.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(buffer, desc.size);
  if (bytes.empty()) return {};
  std::vector<float> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &bytes[size_t(y) * row + size_t(x) * bpp];
      for (int c = 0; c < 4; ++c) {
        float& o = out[(size_t(y) * w + x) * 4 + size_t(c)];
        if (whole) {
          std::memcpy(&o, p + 4 * c, 4);
        } else if (half) {
          uint16_t v;
          std::memcpy(&v, p + 2 * c, 2);
          o = half_to_float(v);
        } else if (two) {
          o = c < 2 ? float(p[c]) / 255.0f : c == 2 ? 0.0f : 1.0f;
        } else {
          o = float(p[c]) / 255.0f;
        }
      }
    }
  }
  return out;
}

// The picture's 8-bit RGB, for the reference pictures and the PNGs of a run.
inline std::vector<uint8_t> rgb_bytes(const std::vector<float>& picture) {
  std::vector<uint8_t> rgb(picture.size() / 4 * 3);
  for (size_t i = 0; i < picture.size() / 4; ++i)
    for (size_t c = 0; c < 3; ++c)
      rgb[i * 3 + c] = uint8_t(std::lround(std::clamp(picture[i * 4 + c], 0.0f, 1.0f) * 255.0f));
  return rgb;
}

inline void write_png(const std::string& name, const std::vector<float>& picture, uint32_t w, uint32_t h) {
  png_write_rgb(std::filesystem::path(::testing::TempDir()) / (name + ".png"), rgb_bytes(picture), w, h);
}

// The scene's draw: colour and depth of each pixel from two textures.
constexpr const char* kSceneWgsl = R"(
@group(0) @binding(0) var colours: texture_2d<f32>;
@group(0) @binding(1) var depths: texture_2d<f32>;
@group(0) @binding(2) var<uniform> only_sample_0: vec4u;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
struct Out {
  @location(0) colour: vec4f,
  @builtin(frag_depth) depth: f32,
};
@fragment fn fs(@builtin(position) pos: vec4f, @builtin(sample_index) s: u32) -> Out {
  let p = vec2i(pos.xy);
  var o: Out;
  o.colour = textureLoad(colours, p, 0);
  o.depth = textureLoad(depths, p, 0).r;
  if (only_sample_0.x != 0u && s != 0u) {
    o.depth = 0.0;
  }
  return o;
}
)";

// The draw the scene pass runs: the fixture's pipeline and group.
struct SceneDraw {
  uint32_t unused;
};

class ScenePass {
 public:
  using Effect = void (*)(const wgpu::CommandEncoder&, const gfx::RenderPass&);

  // Runs the scene's pass with `ssao` and `post` in their slots and returns
  // the picture; `pass_out` (when given) receives the pass as encoded. The
  // targets are the last run's when the scene's size, sample count and
  // format are.
  std::vector<float> run(const Scene& scene, Effect ssao, Effect post, gfx::RenderPass* pass_out = nullptr) {
    make_targets(scene);
    make_draw(scene);
    gfx::FrameHooks& hooks = gfx::frame_hooks();
    const gfx::FrameHooks saved = hooks;
    hooks = {};
    g_draw = this;
    hooks.execute_draw[size_t(gfx::ShaderType::GxCore)] =
        [](const gfx::DrawCommand&, const wgpu::RenderPassEncoder& encoder, uint32_t, uint32_t) {
          encoder.SetPipeline(g_draw->pipeline_);
          encoder.SetBindGroup(0, g_draw->group_);
          encoder.Draw(3, 1);
        };
    hooks.ssao_encode = ssao;
    hooks.post_encode = post;
    record(scene);
    gfx::RenderPass& pass = packet_.passes[0];
    const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    gfx::encode_render_pass(encoder, packet_, pass, 0, false);
    const wgpu::CommandBuffer commands = encoder.Finish();
    gpu().device.GetQueue().Submit(1, &commands);
    if (pass_out != nullptr) *pass_out = pass;
    hooks = saved;
    gfx::reset_recorder();
    g_draw = nullptr;
    return read_back(resolved_);
  }

 private:
  // Made again only for another size, sample count or format, so that the
  // pass's views stay the same from run to run as the renderer's do.
  void make_targets(const Scene& scene) {
    if (resolved_ && resolved_.GetWidth() == scene.width && resolved_.GetHeight() == scene.height &&
        resolved_.GetFormat() == scene.format && depth_.GetSampleCount() == scene.samples)
      return;
    const wgpu::TextureUsage usage = wgpu::TextureUsage::RenderAttachment |
                                     wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopySrc |
                                     wgpu::TextureUsage::CopyDst;
    resolved_ = make_texture(scene.width, scene.height, scene.format, usage);
    multisampled_ = scene.samples > 1 ? make_texture(scene.width, scene.height, scene.format,
                                                     wgpu::TextureUsage::RenderAttachment, scene.samples)
                                      : wgpu::Texture{};
    depth_ = make_texture(scene.width, scene.height, wgpu::TextureFormat::Depth32Float,
                          wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding,
                          scene.samples);
    resolved_view_ = resolved_.CreateView();
    multisampled_view_ = multisampled_ ? multisampled_.CreateView() : wgpu::TextureView{};
    depth_view_ = depth_.CreateView();
  }

  void make_draw(const Scene& scene) {
    const wgpu::Device& device = gpu().device;
    wgpu::BindGroupLayoutEntry entries[3]{};
    for (uint32_t i = 0; i < 3; ++i) {
      entries[i].binding = i;
      entries[i].visibility = wgpu::ShaderStage::Fragment;
    }
    for (uint32_t i = 0; i < 2; ++i) {
      entries[i].texture.sampleType = wgpu::TextureSampleType::UnfilterableFloat;
      entries[i].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    }
    entries[2].buffer.type = wgpu::BufferBindingType::Uniform;
    wgpu::BindGroupLayoutDescriptor layout_desc{};
    layout_desc.entryCount = 3;
    layout_desc.entries = entries;
    const wgpu::BindGroupLayout layout = device.CreateBindGroupLayout(&layout_desc);
    wgpu::PipelineLayoutDescriptor pipeline_layout_desc{};
    pipeline_layout_desc.bindGroupLayoutCount = 1;
    pipeline_layout_desc.bindGroupLayouts = &layout;
    const wgpu::ShaderModule module = gxcore_test::make_module(kSceneWgsl);
    wgpu::ColorTargetState target{};
    target.format = scene.format;
    wgpu::FragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = "fs";
    fragment.targetCount = 1;
    fragment.targets = &target;
    wgpu::DepthStencilState depth{};
    depth.format = wgpu::TextureFormat::Depth32Float;
    depth.depthWriteEnabled = wgpu::OptionalBool::True;
    depth.depthCompare = wgpu::CompareFunction::Always;
    wgpu::RenderPipelineDescriptor desc{};
    desc.layout = device.CreatePipelineLayout(&pipeline_layout_desc);
    desc.vertex.module = module;
    desc.vertex.entryPoint = "vs";
    desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
    desc.depthStencil = &depth;
    desc.multisample.count = scene.samples;
    desc.fragment = &fragment;
    pipeline_ = device.CreateRenderPipeline(&desc);

    colours_ =
        upload_floats(scene.width, scene.height, wgpu::TextureFormat::RGBA32Float, scene.colour.data(), 16);
    depths_ = upload_floats(scene.width, scene.height, wgpu::TextureFormat::R32Float, scene.depth.data(), 4);
    wgpu::BufferDescriptor buffer_desc{};
    buffer_desc.size = 16;
    buffer_desc.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    const wgpu::Buffer flag = device.CreateBuffer(&buffer_desc);
    const uint32_t words[4] = {scene.depth_in_sample_0 ? 1u : 0u, 0, 0, 0};
    device.GetQueue().WriteBuffer(flag, 0, words, sizeof words);
    wgpu::BindGroupEntry group_entries[3]{};
    group_entries[0].binding = 0;
    group_entries[0].textureView = colours_.CreateView();
    group_entries[1].binding = 1;
    group_entries[1].textureView = depths_.CreateView();
    group_entries[2].binding = 2;
    group_entries[2].buffer = flag;
    group_entries[2].size = 16;
    wgpu::BindGroupDescriptor group_desc{};
    group_desc.layout = layout;
    group_desc.entryCount = 3;
    group_desc.entries = group_entries;
    group_ = device.CreateBindGroup(&group_desc);
  }

  void record(const Scene& scene) {
    gfx::reset_recorder();
    packet_.passes.clear();
    packet_.ops.clear();
    for (size_t i = 0; i < gfx::kSliceCount; ++i) {
      memory_[i].assign(4096, 0);
      packet_.slices[i].borrow(memory_[i].data(), memory_[i].size());
    }
    const float w = float(scene.width), h = float(scene.height);
    gfx::open_packet(&packet_, 0, {0, 0, 0, 1}, 0.0f, {0, 0, w, h, 0, 1}, {0, 0, scene.width, scene.height});
    gfx::save_view_state();
    gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, SceneDraw{}));
    gfx::SceneRecord record;
    record.params = scene.params;
    record.lighting.valid = scene.lit ? 1 : 0;
    gfx::mark_scene_pass(record, true);
    gfx::seal_last_pass();
    gfx::close_packet();
    for (gfx::RenderPass& pass : packet_.passes) {
      pass.colour_view = scene.samples > 1 ? multisampled_view_ : resolved_view_;
      pass.resolve_view = scene.samples > 1 ? resolved_view_ : wgpu::TextureView{};
      pass.depth_view = depth_view_;
      pass.source_texture = resolved_;
      pass.source_view = resolved_view_;
      pass.width = scene.width;
      pass.height = scene.height;
      pass.sample_count = scene.samples;
    }
  }

  static inline ScenePass* g_draw = nullptr;
  gfx::FramePacket packet_;
  std::vector<uint8_t> memory_[gfx::kSliceCount];
  wgpu::Texture resolved_, multisampled_, depth_, colours_, depths_;
  wgpu::TextureView resolved_view_, multisampled_view_, depth_view_;
  wgpu::RenderPipeline pipeline_;
  wgpu::BindGroup group_;
};

}  // namespace scene_fixture
