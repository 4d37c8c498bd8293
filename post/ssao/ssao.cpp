// The SSAO unit: its records, objects and four passes.
#include "post/ssao/ssao.h"

#include "gfx/cache/gpu_prof.h"
#include "gfx/gpu.h"
#include "gfx/gpu_names.h"
#include "gfx/log.h"
#include "post/post_settings.h"

#include <cstdlib>
#include <memory>

namespace vantor::post {

namespace {

// Draws ambient occlusion over a scene pass as four full-screen draws: the raw term, a blur
// across, a blur down, and the result laid onto the scene's colour. The encode step fetches what
// it needs on demand, in a fixed order: sampler and uniform buffers, then pipelines, then targets
// with their bind groups, since each later stage uses objects of the earlier ones. Pipelines and
// targets are kept under a key and rebuilt when it changes, and a failed build is remembered so
// that it does not repeat every frame. Free functions at the end drive a single unit for the
// program.
constexpr LogModule kLog{"vantor::post"};
constexpr float kDefaultRadius = 40.0f;
// One channel is enough, as the shaders put the term in red. The format must stay renderable and
// filterable, because the apply draw samples it with a linear sampler.
constexpr wgpu::TextureFormat kOcclusionFormat = wgpu::TextureFormat::R16Float;
// The occlusion passes clear to "unoccluded".
constexpr wgpu::Color kUnoccluded{1.0, 1.0, 1.0, 1.0};

}  // namespace

// The value is worked out once and then kept. atof gives 0 for text that is no number, so "abc"
// and "-5" both yield 40, while "25" yields 25.
float ssao_radius() {
  static const float radius = [] {
    const char* text = std::getenv("VANTOR_SSAO_RADIUS");
    const float value = text != nullptr ? float(std::atof(text)) : kDefaultRadius;
    return value > 0.0f ? value : kDefaultRadius;
  }();
  return radius;
}

namespace {
// This initialiser makes the reading happen with the file's static initialisation, not at the
// first scene pass; later changes to the environment have no effect.
[[maybe_unused]] const float read_at_start = ssao_radius();
}  // namespace

// The shader's ao entry point has this 2 written into its pixel arithmetic, so another factor for
// normal quality needs a change there too.
uint32_t ssao_pixel_factor(bool high_quality) { return high_quality ? 1 : 2; }

// Rounding up covers an odd last row or column: 1279 x 719 at factor 2 gives 640 x 360. A side of
// 1 stays 1, so a scene that is not empty never gets an empty target.
PixelSize ssao_target_size(uint32_t width, uint32_t height, uint32_t factor) {
  return {(width + factor - 1) / factor, (height + factor - 1) / factor};
}

std::array<SsaoParams, 2> ssao_params(const gfx::RenderPass& pass, float radius, float strength,
                                      uint32_t factor, ViewScale view) {
  const std::array<float, 6>& p = pass.scene_params;
  SsaoParams a;
  a.proj = {p[0], p[1], p[2], p[3]};
  if (view.aspect > 0.0f) {
    // A replayed view of its own aspect: the vertical scale as the view
    // scales it, the horizontal one refitted to the aspect.
    const float k = p[2] * view.scale / (view.aspect * p[0]);
    // k turns the horizontal scale into the vertical one divided by the aspect, and moves the
    // offset with it. With p[0] = 1.5, p[2] = 2, scale 0.8 and aspect 1.6, k is 2/3 and the new
    // scales are 1.0 and 1.6. p[0] must not be 0, which encode checks beforehand.
    a.proj = {p[0] * k, p[1] * k, p[2] * view.scale, p[3] * view.scale};
  }
  a.depth = {p[4], p[5], pass.scene_depth_range[0], pass.scene_depth_range[1]};
  a.vp = pass.scene_viewport;
  a.misc = {radius, strength, 1.0f, 0.0f};
  const PixelSize target = ssao_target_size(pass.width, pass.height, factor);
  a.size = {float(pass.width), float(pass.height), float(target.width), float(target.height)};
  a.extra = {float(factor), 0.0f, 0.0f, 0.0f};
  // The records differ in the blur's step alone; the occlusion and apply draws use the first.
  SsaoParams b = a;
  b.misc = {radius, strength, 0.0f, 1.0f};
  return {a, b};
}

std::string ssao_wgsl(uint32_t sample_count) { return with_depth_type(kSsaoWgsl, sample_count); }

// No GPU object is made here; that waits for the first encode that gets past its checks.
Ssao::Ssao(const PostDevice& device, bool show) : device_(device), show_(show) {}

// The value holds until the next call, as encode does not reset it. After a replayed view the
// caller has to set (1, 0) again.
void Ssao::set_view_scale(float scale, float aspect) { view_ = {scale, aspect}; }

bool Ssao::make_shared_objects() {
  // The sampler doubles as the mark that everything here exists. A failure clears it and sets the
  // flag, so the two never hold together.
  if (sampler_ || shared_failed_) return !shared_failed_;
  const bool made = make_checked(device_, "SSAO", [&] {
    wgpu::SamplerDescriptor sampler{};
    sampler.label = "SSAO";
    sampler.addressModeU = wgpu::AddressMode::ClampToEdge;
    sampler.addressModeV = wgpu::AddressMode::ClampToEdge;
    sampler.magFilter = wgpu::FilterMode::Linear;
    sampler.minFilter = wgpu::FilterMode::Linear;
    sampler.lodMinClamp = 0.0f;
    sampler.lodMaxClamp = 32.0f;
    sampler.maxAnisotropy = 1;
    sampler_ = device_.device.CreateSampler(&sampler);
    // Each blur direction needs its own buffer: queue writes land before a command buffer
    // submitted later runs, so with one buffer both blurs would see the last step written.
    for (wgpu::Buffer& buffer : uniforms_) {
      wgpu::BufferDescriptor desc{};
      desc.label = "SSAO";
      desc.size = sizeof(SsaoParams);
      desc.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
      buffer = device_.device.CreateBuffer(&desc);
    }
  });
  if (!made) {
    sampler_ = nullptr;
    uniforms_ = {};
    shared_failed_ = true;  // logged once; not tried again
  }
  return made;
}

// One set of pipelines is held at a time. The key is cleared first and set again only at the end,
// so a failure cannot leave it naming pipelines that do not exist.
bool Ssao::build_pipelines(uint32_t samples, wgpu::TextureFormat format) {
  built_ = {};
  layout_ = nullptr;
  ao_ = gtao_ = blur_ = apply_ = nullptr;
  targets_ = {};  // their bind groups have the old layout
  ++pipeline_builds_;
  const std::string code = ssao_wgsl(samples);
  const bool made = make_checked(device_, "SSAO", [&] {
    wgpu::ShaderSourceWGSL source{};
    // The view does not own the text, so the string has to outlive the module's creation.
    source.code = wgpu::StringView(code.data(), code.size());
    wgpu::ShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source;
    module_desc.label = "SSAO";
    const wgpu::ShaderModule module = device_.device.CreateShaderModule(&module_desc);
    wgpu::BindGroupLayoutEntry entries[5]{};
    // All the pipelines share this layout, so every bind group must fill all five slots, even
    // those its shader does not read.
    for (uint32_t i = 0; i < 5; ++i) {
      entries[i].binding = i;
      entries[i].visibility = wgpu::ShaderStage::Fragment;
    }
    entries[0].texture.sampleType = wgpu::TextureSampleType::Depth;
    entries[0].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    // This has to agree with the depth texture type put into the shader for the same sample count,
    // or pipeline creation fails validation.
    entries[0].texture.multisampled = samples >= 2;
    entries[1].texture.sampleType = wgpu::TextureSampleType::Float;
    entries[1].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    entries[2].sampler.type = wgpu::SamplerBindingType::Filtering;
    entries[3].buffer.type = wgpu::BufferBindingType::Uniform;
    entries[3].buffer.minBindingSize = sizeof(SsaoParams);
    entries[4].texture.sampleType = wgpu::TextureSampleType::Float;
    entries[4].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    wgpu::BindGroupLayoutDescriptor layout_desc{};
    layout_desc.label = "SSAO";
    layout_desc.entryCount = 5;
    layout_desc.entries = entries;
    layout_ = device_.device.CreateBindGroupLayout(&layout_desc);
    wgpu::PipelineLayoutDescriptor pipeline_layout_desc{};
    pipeline_layout_desc.label = "SSAO";
    pipeline_layout_desc.bindGroupLayoutCount = 1;
    pipeline_layout_desc.bindGroupLayouts = &layout_;
    const wgpu::PipelineLayout layout = device_.device.CreatePipelineLayout(&pipeline_layout_desc);
    // Both qualities are built together, so switching between them needs new targets but no new
    // pipelines. The occlusion draws stay single-sampled whatever the scene's count.
    ao_ = make_triangle_pipeline(device_.device, {"SSAO", module, "ao", layout, kOcclusionFormat});
    gtao_ = make_triangle_pipeline(device_.device, {"SSAO", module, "gtao", layout, kOcclusionFormat});
    blur_ = make_triangle_pipeline(device_.device, {"SSAO", module, "blur", layout, kOcclusionFormat});
    // The scene's colour times the occlusion, its alpha kept.
    wgpu::BlendState multiply{};
    // Source times destination plus nothing: a colour of 0.8 under an occlusion value of 0.5
    // becomes 0.4.
    multiply.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Dst, wgpu::BlendFactor::Zero};
    multiply.alpha = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero, wgpu::BlendFactor::One};
    // This draw goes into the scene's own target and so takes its format and sample count. The
    // write mask protects alpha in the debug view too, where there is no blend.
    apply_ = make_triangle_pipeline(
        device_.device,
        {"SSAO", module, "apply", layout, format, show_ ? nullptr : &multiply, samples,
         wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue});
  });
  if (!made) {
    layout_ = nullptr;
    ao_ = gtao_ = blur_ = apply_ = nullptr;
    // Only the latest failed key is remembered, and encode compares against it before trying a
    // build.
    failed_pipelines_ = {samples, format};
    return false;
  }
  built_ = {samples, format};
  log_report(kLog, LogLevel::Info, "SSAO pipelines made for {} sample(s) of {}", samples,
             gpu::texture_format_name(format));
  return true;
}

bool Ssao::prepare_targets(const gfx::RenderPass& pass, uint32_t factor) {
  // The new set is built aside and replaces the old one at the end. Its key is filled in first, so
  // even a failed set carries the key it failed for.
  Targets t;
  t.scene = {pass.width, pass.height};
  t.size = ssao_target_size(pass.width, pass.height, factor);
  t.factor = factor;
  // These raw handles take no reference; they serve only for comparison with the next pass's
  // views.
  t.depth = pass.depth_view.Get();
  t.colour = pass.source_view.Get();
  ++target_builds_;
  static constexpr const char* kLabels[3] = {"SSAO", "SSAO blurred", "SSAO back"};
  const bool made = make_checked(device_, "SSAO targets", [&] {
    for (size_t i = 0; i < 3; ++i) {
      wgpu::TextureDescriptor desc{};
      desc.label = kLabels[i];
      desc.size = {t.size.width, t.size.height, 1};
      desc.format = kOcclusionFormat;
      desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
      t.textures[i] = device_.device.CreateTexture(&desc);
      wgpu::TextureViewDescriptor view{};
      view.label = kLabels[i];
      t.views[i] = t.textures[i].CreateView(&view);
    }
    const auto group = [&](const wgpu::TextureView& ao, const wgpu::Buffer& uniforms,
                           const wgpu::TextureView& colour) {
      wgpu::BindGroupEntry entries[5]{};
      for (uint32_t i = 0; i < 5; ++i) entries[i].binding = i;
      entries[0].textureView = pass.depth_view;
      entries[1].textureView = ao;
      entries[2].sampler = sampler_;
      entries[3].buffer = uniforms;
      entries[3].size = sizeof(SsaoParams);
      entries[4].textureView = colour;
      wgpu::BindGroupDescriptor desc{};
      desc.label = "SSAO";
      desc.layout = layout_;
      desc.entryCount = 5;
      desc.entries = entries;
      return device_.device.CreateBindGroup(&desc);
    };
    // The inputs that a pass does not read fill their binding with a view
    // it does not write.
    const auto& [raw, blurred, back] = t.views;
    // WebGPU forbids sampling a texture in the pass that renders to it. The draws write raw,
    // blurred, back and the scene in turn, so the first one fills its unused slot with back, and
    // apply, which reads no scene colour, takes raw there.
    t.occlusion = group(back, uniforms_[0], pass.source_view);
    t.blur_across = group(raw, uniforms_[0], back);
    t.blur_down = group(blurred, uniforms_[1], raw);
    t.apply = group(back, uniforms_[0], raw);
  });
  if (!made) {
    t.textures = {};
    t.views = {};
    t.occlusion = t.blur_across = t.blur_down = t.apply = nullptr;
    t.failed = true;  // not tried again until the key changes
  }
  targets_ = std::move(t);
  return made;
}

bool Ssao::encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass,
                  wgpu::TextureFormat colour_format) {
  const float strength = ssao_strength();
  const std::array<float, 4>& vp = pass.scene_viewport;
  // The negated comparisons also turn away NaN. The two projection scales are divisors in the
  // shader and in the aspect refit, so 0 cannot pass.
  if (!(strength > 0.0f) || pass.lighting.valid == 0 || !(vp[2] > 0.0f) || !(vp[3] > 0.0f) ||
      pass.scene_params[0] == 0.0f || pass.scene_params[2] == 0.0f || !pass.depth_view || !pass.colour_view ||
      !pass.source_view || (pass.sample_count >= 2 && !pass.resolve_view) || pass.width == 0 ||
      pass.height == 0)
    return false;
  if (!make_shared_objects()) return false;
  const PipelineKey key{pass.sample_count, colour_format};
  if (key != built_) {
    // A successful build empties the targets, so this must come before they are compared below;
    // the empty set's zero size then forces new ones.
    if (key == failed_pipelines_ || !build_pipelines(key.samples, key.format)) return false;
  }
  const uint32_t factor = ssao_pixel_factor(ssao_high_quality());
  const bool same_targets = targets_.scene == PixelSize{pass.width, pass.height} &&
                            targets_.depth == pass.depth_view.Get() &&
                            targets_.colour == pass.source_view.Get() && targets_.factor == factor;
  if (!same_targets && !prepare_targets(pass, factor)) return false;
  // After a failed build the key matches on the next pass and preparation is skipped; this stops
  // the draws from using null bind groups.
  if (targets_.failed) return false;

  written_ = ssao_params(pass, ssao_radius(), strength, factor, view_);
  for (size_t i = 0; i < 2; ++i) device_.queue.WriteBuffer(uniforms_[i], 0, &written_[i], sizeof(SsaoParams));

  const webgpu::gpu_prof::GpuZoneScope zone = webgpu::gpu_prof::begin_zone(encoder, "SSAO");
  const auto& [raw, blurred, back] = targets_.views;
  // Factor 1 occurs only in high quality, so it also picks the shader.
  post_fullscreen_pass(encoder, factor == 1 ? gtao_ : ao_, targets_.occlusion, raw, nullptr, false, "SSAO",
                       kUnoccluded);
  post_fullscreen_pass(encoder, blur_, targets_.blur_across, blurred, nullptr, false, "SSAO blur",
                       kUnoccluded);
  post_fullscreen_pass(encoder, blur_, targets_.blur_down, back, nullptr, false, "SSAO blur", kUnoccluded);
  post_fullscreen_pass(encoder, apply_, targets_.apply, pass.colour_view,
                       pass.sample_count >= 2 ? pass.resolve_view : wgpu::TextureView{}, true, "SSAO apply");
  webgpu::gpu_prof::end_zone(zone);
  return true;
}

// The failure marks are cleared with the objects, but the device is dropped as well, so the unit
// cannot encode afterwards.
void Ssao::release() {
  targets_ = {};
  layout_ = nullptr;
  ao_ = gtao_ = blur_ = apply_ = nullptr;
  built_ = failed_pipelines_ = {};
  sampler_ = nullptr;
  uniforms_ = {};
  shared_failed_ = false;
  device_ = {};  // the device goes down after the units
}

namespace {

// The program's unit, made on the render worker's first call and released
// at shutdown with the worker idle.
std::unique_ptr<Ssao> g_unit;

}  // namespace

// Creation takes no lock, so calls belong on one thread. The device and the debug switch are read
// at creation only.
Ssao& ssao_unit() {
  if (!g_unit) g_unit = std::make_unique<Ssao>(renderer_device(), debug_views().ssao);
  return *g_unit;
}

// The device is checked before the unit is touched, so that this call does not create one without
// a device. The format is read each time, and a change leads to new pipelines.
void ssao_encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass) {
  if (!gpu::device()) return;
  ssao_unit().encode(encoder, pass, gpu::colour_target().format);
}

void ssao_set_view_scale(float scale, float aspect) { ssao_unit().set_view_scale(scale, aspect); }

void ssao_shutdown() {
  if (g_unit) g_unit->release();
  g_unit.reset();
}

}  // namespace vantor::post
