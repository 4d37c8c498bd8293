// The HDR present's objects, record and draws.
#include "post/hdr_present.h"

#include "gfx/gpu.h"
#include "gfx/gpu_names.h"
#include "gfx/log.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "post/post_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vantor::post {

namespace {

// Draws pictures and pages into an HDR surface with two pipelines cut from one shader module, one
// opaque and one blended. Both draws go through prepare, which makes the shared Glow objects
// first, then a 1 x 1 black input, then the pipelines for the surface's format, and last writes
// the uniform records that changed. The draw then picks the glow, emit or black groups and selects
// a record slot by dynamic offset. Failed making is remembered, so it is not repeated each frame.
// The state sits in statics without locks, so these calls belong on one thread.
constexpr LogModule kLog{"vantor::post"};
// The video reference white of BT.2408: a page drawn as the picture, and the
// paper white's top under the paper-white cap.
constexpr float kVideoWhiteNits = 203.0f;

// Replaces the first `from` in `text` by `to`.
void splice(std::string& text, const std::string& from, const std::string& to) {
  // Only an exact match is replaced, so the searched line must equal the WGSL constant character
  // for character; otherwise the shader keeps its default.
  const size_t at = text.find(from);
  // Without this check, replace at npos would throw std::out_of_range.
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

wgpu::RenderPipeline hdr_present_make_pipeline(const wgpu::Device& device, const wgpu::ShaderModule& module,
                                               const char* entry, bool overlay,
                                               const wgpu::PipelineLayout& layout,
                                               wgpu::TextureFormat format) {
  // The pipeline record only holds this state's address, so it must live until
  // make_triangle_pipeline returns.
  wgpu::BlendState blend{};
  // Premultiplied blending: colour 0.4 at alpha 0.5 over 0.2 gives 0.4 + 0.2 * (1 - 0.5) = 0.5.
  blend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrcAlpha};
  blend.alpha = blend.color;
  return make_triangle_pipeline(device,
                                {"HDR present", module, entry, layout, format, overlay ? &blend : nullptr});
}

}  // namespace

GlowResult& glow_result() {
  static GlowResult result;  // render worker only
  return result;
}

float hdr_glow_weight() {
  // The static keeps the first reading, so later changes to the variable have no effect. Text that
  // atof cannot parse counts as 0, and the shader then adds no glow.
  static const float weight = [] {
    const char* text = std::getenv("VANTOR_HDR_GLOW");
    return text != nullptr ? float(std::atof(text)) : 1.0f;
  }();
  return weight;
}

namespace {
// Its value is never used; initialising it makes the environment read happen during static
// initialisation instead of at the first draw.
[[maybe_unused]] const float read_at_start = hdr_glow_weight();
}  // namespace

Params current_params(bool page) {
  const RendererSettings& s = renderer_settings();
  const GlowTuning& t = glow_tuning();
  const GlowResult& glow = glow_result();
  const float strength = glow_strength();
  const float paper = s.hdr_paper_nits.get();
  // With paper white at 300 nits this is 203, with 150 it stays 150, so a page is never brighter
  // than the paper white.
  const float video_white = std::min(kVideoWhiteNits, paper);
  Params p;
  // The shader multiplies whichever input is bound by a.x. With glow at 0 the emit chain's result
  // would vanish, so the listed strength takes over while that chain is active.
  p.a = {strength > 0.0f    ? strength
         : glow.emit_active ? listed_glow_strength()
                            : 0.0f,
         t.threshold, t.knee, t.scene};
  p.b = {t.saturation, t.spread, t.cap, 0.0f};
  p.c = {page ? 1.0f : 0.0f, hdr_glow_weight(), video_white, s.hdr_highlight.get()};
  p.d = {s.paper_white_cap.get() ? video_white : paper, s.hdr_peak_nits.get(), s.hdr_black_level.get(),
         float(s.hdr_pattern.get())};
  return p;
}

bool GlowShared::make(const PostDevice& device) {
  // Success and failure both stick until release(); a different device passed in meanwhile is
  // ignored.
  if (ready_ || failed_) return ready_;
  device_ = device;
  const bool made = make_checked(device, "Glow", [&] {
    wgpu::BindGroupLayoutEntry entries[3]{};
    entries[0].binding = 0;
    entries[0].visibility = wgpu::ShaderStage::Fragment;
    entries[0].texture.sampleType = wgpu::TextureSampleType::Float;
    entries[0].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    entries[1].binding = 1;
    entries[1].visibility = wgpu::ShaderStage::Fragment;
    entries[1].sampler.type = wgpu::SamplerBindingType::Filtering;
    entries[2].binding = 2;
    entries[2].visibility = wgpu::ShaderStage::Fragment;
    entries[2].buffer.type = wgpu::BufferBindingType::Uniform;
    // One bind group can then serve both record slots, the offset being chosen at each
    // SetBindGroup.
    entries[2].buffer.hasDynamicOffset = true;
    entries[2].buffer.minBindingSize = sizeof(Params);
    wgpu::BindGroupLayoutDescriptor layout{};
    layout.label = "Glow";
    layout.entryCount = 3;
    layout.entries = entries;
    layout_ = device.device.CreateBindGroupLayout(&layout);
    wgpu::SamplerDescriptor sampler{};
    sampler.label = "Glow";
    // The tent samples one texel beyond the uv, so at the borders clamping repeats the edge texel
    // instead of wrapping to the opposite side.
    sampler.addressModeU = wgpu::AddressMode::ClampToEdge;
    sampler.addressModeV = wgpu::AddressMode::ClampToEdge;
    sampler.magFilter = wgpu::FilterMode::Linear;
    sampler.minFilter = wgpu::FilterMode::Linear;
    sampler.lodMinClamp = 0.0f;
    sampler.lodMaxClamp = 32.0f;
    sampler.maxAnisotropy = 1;
    sampler_ = device.device.CreateSampler(&sampler);
    wgpu::BufferDescriptor buffer{};
    buffer.label = "Glow";
    buffer.size = kParamsSlotBytes * kParamsSlots;
    buffer.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    uniforms_ = device.device.CreateBuffer(&buffer);
  });
  ready_ = made && layout_ && sampler_ && uniforms_;
  if (!ready_) {
    // This must come before failed_ is set, because release() clears that flag too.
    release();
    failed_ = true;  // logged once; not tried again
  }
  return ready_;
}

wgpu::BindGroup GlowShared::make_bind_group(const wgpu::TextureView& view, const char* label) const {
  if (!ready_ || !view) return nullptr;
  wgpu::BindGroupEntry entries[3]{};
  entries[0].binding = 0;
  entries[0].textureView = view;
  entries[1].binding = 1;
  entries[1].sampler = sampler_;
  entries[2].binding = 2;
  entries[2].buffer = uniforms_;
  entries[2].offset = 0;
  // The size is one record, not the whole buffer: the dynamic offset is added to it, and 256 + 64
  // still fits in the 512 bytes.
  entries[2].size = sizeof(Params);
  wgpu::BindGroupDescriptor desc{};
  desc.label = label;
  desc.layout = layout_;
  desc.entryCount = 3;
  desc.entries = entries;
  return device_.device.CreateBindGroup(&desc);
}

void GlowShared::write_params(uint32_t slot, const Params& params) {
  if (!ready_ || slot >= kParamsSlots) return;
  // The valid flag is needed beside the comparison: a new buffer has not received the remembered
  // record, even if the values are equal.
  if (written_valid_[slot] && written_[slot] == params) return;
  written_[slot] = params;
  written_valid_[slot] = true;
  // Slot 1 starts at byte 256. A queue write lands before the next submit, so draws recorded but
  // not yet submitted read the new values as well.
  device_.queue.WriteBuffer(uniforms_, slot * kParamsSlotBytes, &params, sizeof(params));
}

// Clears both flags, so a later make() starts afresh. Release any HdrPresent first: its kept "No
// glow" group would go on pointing at the old uniform buffer, which write_params no longer
// reaches.
void GlowShared::release() {
  device_ = {};  // the device goes down after the units
  failed_ = false;
  layout_ = nullptr;
  sampler_ = nullptr;
  uniforms_ = nullptr;
  ready_ = false;
  written_valid_ = {};
}

std::string hdr_present_wgsl(wgpu::TextureFormat format) {
  std::string text = std::string(kHdrPresentWgsl) + kTriangleWgsl + kGlowInputWgsl;
  if (format == wgpu::TextureFormat::RGB10A2Unorm)
    splice(text, "const PQ_OUT: bool = false;", "const PQ_OUT: bool = true; ");
  char nits[64];
  // A white of 80 nits becomes "const LINEAR_NITS: f32 = 80.000000;".
  std::snprintf(nits, sizeof nits, "const LINEAR_NITS: f32 = %f;", double(gpu::linear_white_nits()));
  splice(text, "const LINEAR_NITS: f32 = 100.0;", nits);
  // Only presence counts, so even a value of "0" switches the sRGB curve on.
  if (std::getenv("VANTOR_HDR_SRGB_CURVE") != nullptr)
    splice(text, "const SRGB_CURVE: bool = false;", "const SRGB_CURVE: bool = true; ");
  return text;
}

// `shared` is borrowed and must outlive every prepare and draw of this unit.
HdrPresent::HdrPresent(const PostDevice& device, GlowShared* shared, wgpu::BindGroupLayout present_layout)
    : device_(device), shared_(shared), present_layout_(std::move(present_layout)) {}

void HdrPresent::build(wgpu::TextureFormat format) {
  // The old pipelines go first, since a pipeline can't be used in a pass whose colour format
  // differs from its own.
  module_ = nullptr;
  present_ = nullptr;
  overlay_ = nullptr;
  format_ = format;
  const std::string code = hdr_present_wgsl(format);
  const bool made = make_checked(device_, "HDR present", [&] {
    module_ = make_wgsl_module(device_.device, code, "HDR present");
    // Groups 1 and 2 share one layout, so any "Glow" group fits either place. The shader takes
    // only the texture from group 2, and reads sampler and record from group 1.
    const wgpu::BindGroupLayout groups[3] = {present_layout_, shared_->layout(), shared_->layout()};
    wgpu::PipelineLayoutDescriptor layout_desc{};
    layout_desc.label = "HDR present";
    layout_desc.bindGroupLayoutCount = 3;
    layout_desc.bindGroupLayouts = groups;
    const wgpu::PipelineLayout layout = device_.device.CreatePipelineLayout(&layout_desc);
    present_ = hdr_present_make_pipeline(device_.device, module_, "present", false, layout, format);
    overlay_ = hdr_present_make_pipeline(device_.device, module_, "overlay", true, layout, format);
  });
  if (!made) {
    // Logged once: the format stays remembered, so the build is not tried
    // again until the surface format changes.
    module_ = nullptr;
    present_ = nullptr;
    overlay_ = nullptr;
    return;
  }
  log_report(kLog, LogLevel::Info, "HDR present pipelines made for {}", gpu::texture_format_name(format));
}

bool HdrPresent::prepare(wgpu::TextureFormat surface_format) {
  if (!device_.device || !present_layout_ || surface_format == wgpu::TextureFormat::Undefined) return false;
  // Comes first because the "No glow" group and the pipeline layout are both built from the shared
  // layout.
  if (!shared_->make(device_)) return false;
  if (!no_glow_ && !no_glow_failed_) {
    no_glow_failed_ = !make_checked(device_, "No glow", [&] {
      wgpu::TextureDescriptor desc{};
      desc.label = "No glow";
      // Nothing here writes this texel, and WebGPU reads unwritten textures as zero. Bound as glow
      // or highlights it adds and lifts nothing, while still filling the groups the pipeline
      // layout requires.
      desc.size = {1, 1, 1};
      desc.format = wgpu::TextureFormat::RGBA16Float;
      desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
      no_glow_ = device_.device.CreateTexture(&desc);
      no_glow_view_ = no_glow_.CreateView();
      no_glow_group_ = shared_->make_bind_group(no_glow_view_, "No glow");
    });
    if (no_glow_failed_) no_glow_ = nullptr;
  }
  if (!no_glow_group_) return false;
  if (surface_format != format_) build(surface_format);
  // glow_upload_params: each slot's record, written when it changed.
  for (uint32_t slot = 0; slot < kParamsSlots; ++slot) shared_->write_params(slot, current_params(slot == 1));
  // After a failed build the format still matches, so nothing is rebuilt and this keeps answering
  // false.
  return bool(present_);
}

bool HdrPresent::draw(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& picture,
                      gfx::PresentPicture kind, wgpu::TextureFormat surface_format) {
  if (!prepare(surface_format) || !picture) return false;
  wgpu::BindGroup input = no_glow_group_, highlights = no_glow_group_;
  const GlowResult& glow = glow_result();
  // Falls back to black when the emit chain is idle or left no group, so `emit` can always be
  // bound.
  const wgpu::BindGroup& emit = glow.emit_active && glow.emit_level ? glow.emit_level : no_glow_group_;
  // Only the frame's own picture takes its glow; under the paper-white cap
  // (a video playing) nothing is added or lifted.
  if (kind == gfx::PresentPicture::Frame && !renderer_settings().paper_white_cap.get()) {
    if (glow.ready && glow.glow_level) {
      if (glow.highlights) highlights = glow.highlights;
      // Follows the choice in current_params: with glow at 0, a.x holds the emit strength, so the
      // emit level must be the input. The highlights stay bound either way.
      input = glow_strength() > 0.0f ? glow.glow_level : emit;
    } else {
      input = emit;
    }
  }
  // Every kind except Page reads slot 0, the record written with c.x = 0.
  const uint32_t offset = uint32_t(kind == gfx::PresentPicture::Page ? kParamsSlotBytes : 0);
  pass.SetPipeline(present_);
  pass.SetBindGroup(0, picture);
  pass.SetBindGroup(1, input, 1, &offset);
  // Group 2's record is not read, but WebGPU demands one offset for each dynamic buffer in the
  // layout.
  pass.SetBindGroup(2, highlights, 1, &offset);
  // There is no vertex buffer; the vertex shader derives the corners from the index.
  pass.Draw(3, 1);
  return true;
}

bool HdrPresent::draw_plain(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& page,
                            wgpu::TextureFormat surface_format) {
  // prepare answers only for the present pipeline, so the overlay one is tested separately.
  if (!prepare(surface_format) || !overlay_ || !page) return false;
  const uint32_t offset = uint32_t(kParamsSlotBytes);
  pass.SetPipeline(overlay_);
  pass.SetBindGroup(0, page);
  pass.SetBindGroup(1, no_glow_group_, 1, &offset);
  pass.SetBindGroup(2, no_glow_group_, 1, &offset);
  pass.Draw(3, 1);
  return true;
}

void HdrPresent::release() {
  no_glow_group_ = nullptr;
  no_glow_view_ = nullptr;
  no_glow_ = nullptr;
  module_ = nullptr;
  present_ = nullptr;
  overlay_ = nullptr;
  // prepare rejects Undefined, so the next accepted format always differs and triggers a build.
  format_ = wgpu::TextureFormat::Undefined;
}

namespace {

// The program's unit, made on the render worker's first HDR picture and
// released at shutdown with the worker idle.
std::unique_ptr<HdrPresent> g_unit;

HdrPresent* program_unit() {
  // Until the device exists this returns null and tries again on the next call.
  if (!g_unit && gpu::device())
    g_unit = std::make_unique<HdrPresent>(renderer_device(), &glow_shared(), gpu::xfb_copy_layout());
  return g_unit.get();
}

}  // namespace

GlowShared& glow_shared() {
  static GlowShared shared;  // render worker
  return shared;
}

bool draw_hdr_present(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& picture,
                      gfx::PresentPicture kind) {
  HdrPresent* unit = program_unit();
  return unit != nullptr && unit->draw(pass, picture, kind, gpu::present_format());
}

bool draw_hdr_present_plain(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& page) {
  HdrPresent* unit = program_unit();
  return unit != nullptr && unit->draw_plain(pass, page, gpu::present_format());
}

void hdr_present_shutdown() {
  // The unit goes before the shared objects its groups were made from. Clearing the glow result
  // afterwards drops bind groups that the static would otherwise hold past the device.
  g_unit.reset();
  glow_shared().release();
  glow_result() = {};
}

}  // namespace vantor::post
