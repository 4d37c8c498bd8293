// The glow and emit chains: their variables, targets, pipelines, the flags
// of a frame and its passes (glow.h).
#include "post/glow.h"

#include "gfx/cache/gpu_prof.h"
#include "gfx/gpu.h"
#include "gxcore/textures/glow_list.h"
#include "post/post_settings.h"

#include <cstdlib>
#include <memory>

namespace vantor::post {

namespace {

namespace gpu_prof = webgpu::gpu_prof;

// Every glow target: the glow draws and the bright part of the scene go
// above 1.
constexpr wgpu::TextureFormat kGlowFormat = wgpu::TextureFormat::RGBA16Float;

// Each blend keeps the target's alpha.
constexpr wgpu::BlendComponent kKeepAlpha{wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero,
                                          wgpu::BlendFactor::One};
// source + destination: a wider level added back.
const wgpu::BlendState kAdditive{{wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::One},
                                 kKeepAlpha};
// source x (1 - destination) + destination: the glow onto the SDR picture,
// where a bright pixel takes little more.
const wgpu::BlendState kScreen{
    {wgpu::BlendOperation::Add, wgpu::BlendFactor::OneMinusDst, wgpu::BlendFactor::One}, kKeepAlpha};
// destination x source: the cover's share of the glow.
const wgpu::BlendState kMultiply{{wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero, wgpu::BlendFactor::Src},
                                 kKeepAlpha};
// For the cover and the normal compose pipeline: the target's alpha is not written at all,
// whatever the blend state says.
constexpr wgpu::ColorWriteMask kColourOnly =
    wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue;

// The tuning variables: a present variable's number (atof) replaces the
// default; none of them pins anything.
struct TuningVariable {
  const char* variable;
  // A pointer to member, so that one loop can fill any of the fields from the table.
  float GlowTuning::* value;
};
constexpr TuningVariable kTuningVariables[] = {
    {"VANTOR_GLOW_THRESHOLD", &GlowTuning::threshold}, {"VANTOR_GLOW_KNEE", &GlowTuning::knee},
    {"VANTOR_GLOW_SCENE", &GlowTuning::scene},         {"VANTOR_GLOW_SATURATION", &GlowTuning::saturation},
    {"VANTOR_GLOW_SPREAD", &GlowTuning::spread},       {"VANTOR_GLOW_CAP", &GlowTuning::cap},
};

}  // namespace

GlowTuning glow_tuning_from_environment() {
  GlowTuning tuning;
  // Only an unset variable leaves the default: atof gives 0 for text that is not a number, and
  // that 0 is stored.
  for (const TuningVariable& row : kTuningVariables)
    if (const char* text = std::getenv(row.variable)) tuning.*row.value = float(std::atof(text));
  return tuning;
}

// The reference is writable, and copy_scene and finish_frame read the scene's weight through it
// each time, so a change takes effect without rebuilding anything. The function's static is made
// on the first call, which keeps it usable while other globals are still being initialised.
GlowTuning& glow_tuning() {
  static GlowTuning tuning = glow_tuning_from_environment();
  return tuning;
}

namespace {
// Read at start-up, with the settings' variables.
[[maybe_unused]] const GlowTuning& read_at_start = glow_tuning();
}  // namespace

// Sizes of the blur levels, starting at half the pass size and halving with odd sides rounded up,
// so that no side reaches 0: 1921 x 1081 starts at 961 x 541, and a next level would be 481 x 271.
// The list is empty when either side of the pass is below the minimum.
std::vector<std::pair<uint32_t, uint32_t>> glow_level_sizes(uint32_t width, uint32_t height) {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  if (width < kMinGlowLevelSide || height < kMinGlowLevelSide) return sizes;
  uint32_t w = width, h = height;
  // The limits are tested after a level is added, so the last level may itself have a side below
  // the minimum.
  do {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    sizes.emplace_back(w, h);
  } while (w >= kMinGlowLevelSide && h >= kMinGlowLevelSide && sizes.size() < kMaxGlowLevels);
  return sizes;
}

GlowChain::GlowChain(const PostDevice& device, GlowShared* shared, bool (*hdr_output)())
    : device_(device), shared_(shared), hdr_output_(hdr_output) {}

// Makes the shared objects and pipelines when targets are first needed. Success and failure are
// both remembered, so later calls cost nothing and a failed chain stays off until release().
bool GlowChain::first_use() {
  if (made_ || failed_) return made_;
  if (!device_.device || !shared_->make(device_)) {
    failed_ = true;
    return false;
  }
  const std::string glow_code = std::string(kGlowWgsl) + kTriangleWgsl + kGlowInputWgsl;
  const std::string cover_code = std::string(kGlowCoverWgsl) + kTriangleWgsl;
  const bool made = make_checked(device_, "Glow", [&] {
    const wgpu::Device& device = device_.device;
    module_ = make_wgsl_module(device, glow_code, "Glow");
    // Two entries of the same layout: the ordinary passes read one texture and use the first
    // entry, the cover pass reads two.
    const wgpu::BindGroupLayout groups[2] = {shared_->layout(), shared_->layout()};
    wgpu::PipelineLayoutDescriptor layout{};
    layout.label = "Glow";
    layout.bindGroupLayoutCount = 1;
    layout.bindGroupLayouts = groups;
    layout_ = device.CreatePipelineLayout(&layout);
    const auto pipeline = [&](const char* entry, const wgpu::BlendState* blend) {
      return make_triangle_pipeline(device, {"Glow", module_, entry, layout_, kGlowFormat, blend});
    };
    down_ = pipeline("down", nullptr);
    up_ = pipeline("up", &kAdditive);
    // The same shader as down_, but adding to the target: for a first level that already holds the
    // bright part of the scene.
    down_add_ = pipeline("down", &kAdditive);
    bright_ = pipeline("bright", nullptr);
    show_ = pipeline("show", nullptr);
    cover_module_ = make_wgsl_module(device, cover_code, "Glow cover");
    layout.label = "Glow cover";
    // The descriptor is used again with its pointer to `groups` unchanged; the higher count brings
    // in the second entry.
    layout.bindGroupLayoutCount = 2;
    cover_layout_ = device.CreatePipelineLayout(&layout);
    cover_ = make_triangle_pipeline(device, {"Glow cover", cover_module_, "cover", cover_layout_, kGlowFormat,
                                             &kMultiply, 1, kColourOnly});
  });
  // One missing pipeline fails the whole chain, so that no frame runs with a part of its passes.
  made_ = made && down_ && up_ && down_add_ && bright_ && show_ && cover_;
  if (!made_) {
    // Comes before failed_ is set, because release() clears that flag as well.
    release();
    failed_ = true;  // logged once; not tried again
  }
  return made_;
}

// Makes a texture that passes can both draw into and sample, with its bind group. `extra` adds the
// copy usages, which WebGPU wants declared at creation. Errors are not looked at here: the callers
// run inside make_checked.
GlowLevel GlowChain::make_level(const char* label, uint32_t width, uint32_t height,
                                wgpu::TextureUsage extra) {
  GlowLevel level;
  wgpu::TextureDescriptor desc{};
  desc.label = label;
  desc.size = {width, height, 1};
  desc.format = kGlowFormat;
  desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment | extra;
  level.texture = device_.device.CreateTexture(&desc);
  wgpu::TextureViewDescriptor view{};
  view.label = label;
  level.view = level.texture.CreateView(&view);
  level.group = shared_->make_bind_group(level.view, label);
  level.width = width;
  level.height = height;
  return level;
}

// Gives no levels for a pass too small for glow. That is not an error, so a buffer can be ready
// while its level list is empty, and users of the chain test the list as well.
std::vector<GlowLevel> GlowChain::make_chain(const char* label, uint32_t width, uint32_t height,
                                             wgpu::TextureUsage extra) {
  std::vector<GlowLevel> levels;
  for (const auto& [w, h] : glow_level_sizes(width, height)) levels.push_back(make_level(label, w, h, extra));
  return levels;
}

void GlowChain::make_buffer(Buffer& buffer, const char* label, const char* msaa_label, uint32_t width,
                            uint32_t height, uint32_t samples) {
  // Needed at any sample count: with one sample the draws go straight into it, with more it
  // receives the resolve. The blur passes read only this texture.
  buffer.single = make_level(label, width, height, wgpu::TextureUsage::None);
  buffer.msaa = nullptr;
  buffer.msaa_view = nullptr;
  if (samples >= 2) {
    wgpu::TextureDescriptor desc{};
    desc.label = msaa_label;
    desc.size = {width, height, 1};
    desc.format = kGlowFormat;
    desc.sampleCount = samples;
    // Nothing samples the multisampled texture or copies from it, so it is an attachment and no
    // more.
    desc.usage = wgpu::TextureUsage::RenderAttachment;
    buffer.msaa = device_.device.CreateTexture(&desc);
    wgpu::TextureViewDescriptor view{};
    view.label = msaa_label;
    buffer.msaa_view = buffer.msaa.CreateView(&view);
  }
}

bool GlowChain::same_size(const Buffer& buffer, uint32_t width, uint32_t height, uint32_t samples) {
  // A buffer with a sample count of 0 never matches, so targets are made before it is used.
  return buffer.samples != 0 && buffer.width == width && buffer.height == height && buffer.samples == samples;
}

// The glow buffer, the highlights, the scene copy and the glow levels, made
// again when the pass size or sample count changes. A failure is logged
// once for that size.
bool GlowChain::prepare_targets(uint32_t width, uint32_t height, uint32_t samples) {
  // The same size gives the earlier answer back, a failure included, so a failed allocation is not
  // repeated for every pass.
  if (same_size(glow_, width, height, samples)) return glow_.ready;
  if (!first_use()) return false;
  glow_levels_.clear();
  // Rounded up as in glow_level_sizes, so these textures match the first glow level exactly. The
  // copy into the highlights and the width check for the cover both rely on it.
  const uint32_t half_width = (width + 1) / 2, half_height = (height + 1) / 2;
  glow_.ready = make_checked(device_, "Glow targets", [&] {
    make_buffer(glow_, "Glow buffer", "Glow buffer (MSAA)", width, height, samples);
    // The first level is copied whole into the highlights before it is
    // blurred.
    highlights_ = make_level("Glow highlights", half_width, half_height, wgpu::TextureUsage::CopyDst);
    scene_copy_ = make_level("Glow scene copy", half_width, half_height, wgpu::TextureUsage::None);
    glow_levels_ = make_chain("Glow level", width, height, wgpu::TextureUsage::CopySrc);
  });
  // Recorded after a failure too: this is what keeps same_size from allowing another attempt until
  // the size or sample count changes.
  glow_.width = width;
  glow_.height = height;
  glow_.samples = samples;
  // Drops levels made before the failure; the other methods take an empty list to mean no glow.
  if (!glow_.ready) glow_levels_.clear();
  // The new textures hold nothing of this frame, so whatever was noted about the old ones is void,
  // and the next attach asks for a clear.
  scene_copied_ = scene_drawn_ = false;
  glow_.written = glow_.used = false;
  // The result still points at the bind groups of the replaced textures until this call.
  publish();
  return glow_.ready;
}

// Hands out the buffer for one draw pass. The first pass of a frame clears it and later ones draw
// on top, as `written` stays set until finish_frame. At 4 samples the view is the multisampled one
// and resolves into `single`; at 1 there is no resolve. A buffer that is not ready gives an empty
// attachment and keeps its flags.
GlowAttachment GlowChain::attach(Buffer& buffer) {
  GlowAttachment attachment;
  if (!buffer.ready) return attachment;
  const bool msaa = buffer.samples >= 2;
  attachment.view = msaa ? buffer.msaa_view : buffer.single.view;
  attachment.resolve = msaa ? buffer.single.view : nullptr;
  attachment.clear = !buffer.written;
  buffer.written = buffer.used = true;
  return attachment;
}

GlowAttachment GlowChain::glow_pass_targets(uint32_t width, uint32_t height, uint32_t samples) {
  if (!prepare_targets(width, height, samples)) return {};
  return attach(glow_);
}

GlowAttachment GlowChain::emit_pass_targets(uint32_t width, uint32_t height, uint32_t samples) {
  // The emit buffer keeps its own size, apart from the glow buffer's, so the two chains may
  // differ. Its levels need no copy usage, as no highlights are taken from them.
  if (!same_size(emit_, width, height, samples)) {
    if (!first_use()) return {};
    emit_levels_.clear();
    emit_.ready = make_checked(device_, "Emit targets", [&] {
      make_buffer(emit_, "Emit buffer", "Emit buffer (MSAA)", width, height, samples);
      emit_levels_ = make_chain("Emit level", width, height, wgpu::TextureUsage::None);
    });
    emit_.width = width;
    emit_.height = height;
    emit_.samples = samples;
    // As for the glow targets, an empty list switches the chain off.
    if (!emit_.ready) emit_levels_.clear();
    emit_.written = emit_.used = false;
    publish();
  }
  return attach(emit_);
}

// What the HDR present reads of the chain besides the frame's flags.
void GlowChain::publish() {
  // Only the first level of each chain is given out, because run_chain adds the wider ones back
  // into it. The highlights go with the glow levels: without levels their texture has no use and
  // is withheld.
  GlowResult& result = glow_result();
  result.glow_level = glow_levels_.empty() ? nullptr : glow_levels_[0].group;
  result.highlights = glow_levels_.empty() ? nullptr : highlights_.group;
  result.emit_level = emit_levels_.empty() ? nullptr : emit_levels_[0].group;
}

// HDR output needs the chain even at strength 0, for the highlights.
bool GlowChain::glow_on() const {
  return glow_strength() > 0.0f || (hdr_output_ != nullptr && hdr_output_());
}

// Fills the record at offset 0, the one fullscreen_pass and cover_pass bind. It is called ahead of
// the passes that read it.
void GlowChain::upload_params() { shared_->write_params(0, current_params(false)); }

// The list of a finished frame is kept until the next frame notes its first pass, so it can still
// be read after finish_frame.
void GlowChain::note_pass(const char* label, const char* pipeline_name) {
  if (passes_done_) passes_.clear();
  passes_done_ = false;
  passes_.push_back(std::string(label) + " " + pipeline_name);
}

wgpu::RenderPassEncoder GlowChain::begin_pass(const wgpu::CommandEncoder& encoder,
                                              const wgpu::TextureView& target, bool load, const char* label) {
  wgpu::RenderPassColorAttachment colour{};
  colour.view = target;
  // Loading matters for the blended passes, which combine with what the target holds; the others
  // replace it, so they start from a clear.
  colour.loadOp = load ? wgpu::LoadOp::Load : wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {0.0, 0.0, 0.0, 0.0};
  wgpu::RenderPassDescriptor desc{};
  desc.label = label;
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  return encoder.BeginRenderPass(&desc);
}

void GlowChain::fullscreen_pass(const wgpu::CommandEncoder& encoder, const wgpu::RenderPipeline& pipeline,
                                const char* pipeline_name, const wgpu::BindGroup& group,
                                const wgpu::TextureView& target, bool load, const char* label) {
  // A missing pipeline, group or target skips the pass, which is then not noted either. This is
  // how a compose pipeline that could not be made is passed over.
  if (!pipeline || !group || !target) return;
  const wgpu::RenderPassEncoder pass = begin_pass(encoder, target, load, label);
  const uint32_t offset = 0;  // the scene's record
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group, 1, &offset);
  // One triangle of three vertices covers the target; no vertex buffer is bound.
  pass.Draw(3, 1);
  pass.End();
  note_pass(label, pipeline_name);
}

void GlowChain::cover_pass(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& target,
                           const char* label) {
  // Without a finished frame or a scene copy there is nothing to compare, and the glow stays
  // whole.
  if (!finished_group_ || !scene_copy_.group || !target) return;
  // Must load: the pipeline multiplies the glow already in the target, and a cleared target would
  // stay black.
  const wgpu::RenderPassEncoder pass = begin_pass(encoder, target, true, label);
  const uint32_t offset = 0;
  pass.SetPipeline(cover_);
  // Group 0 is the finished frame, group 1 the copy of the scene taken earlier in it.
  pass.SetBindGroup(0, finished_group_, 1, &offset);
  pass.SetBindGroup(1, scene_copy_.group, 1, &offset);
  pass.Draw(3, 1);
  pass.End();
  note_pass(label, "cover");
}

// Each level into the next smaller one, then each added back into the
// wider one above it.
void GlowChain::run_chain(const wgpu::CommandEncoder& encoder, const std::vector<GlowLevel>& levels,
                          const char* down, const char* up) {
  // With four levels this draws 0 to 1, 1 to 2 and 2 to 3; the loop below then adds 3 to 2, 2 to 1
  // and 1 to 0. A single level is left as it is.
  for (size_t i = 1; i < levels.size(); ++i)
    fullscreen_pass(encoder, down_, "down", levels[i - 1].group, levels[i].view, false, down);
  // The test comes before the decrement, so the body sees size - 1 down to 1, and an empty list
  // runs nothing.
  for (size_t i = levels.size(); i-- > 1;)
    fullscreen_pass(encoder, up_, "up", levels[i].group, levels[i - 1].view, true, up);
}

// Takes what the glow needs from the scene, ahead of finish_frame in the same frame: a half-size
// copy for the cover, and the bright part as the start of the first glow level.
void GlowChain::copy_scene(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& scene,
                           uint32_t width, uint32_t height, uint32_t samples) {
  if (!glow_on() || !scene) return;
  // Targets can be ready and yet have no levels, when the pass is too small.
  if (!prepare_targets(width, height, samples) || glow_levels_.empty()) return;
  // The bind group is kept as long as the same view comes in.
  if (scene.Get() != scene_view_) {
    scene_view_ = scene.Get();
    scene_group_ = shared_->make_bind_group(scene, "Glow scene");
  }
  upload_params();
  fullscreen_pass(encoder, show_, "show", scene_group_, scene_copy_.view, false, "Glow scene copy");
  scene_copied_ = true;
  if (glow_tuning().scene > 0.0f) {
    // Clears the first level and fills it. scene_drawn_ then tells finish_frame to add the glow
    // buffer to this level and not overwrite it.
    fullscreen_pass(encoder, bright_, "bright", scene_group_, glow_levels_[0].view, false, "Glow scene");
    scene_drawn_ = true;
  }
}

// One pipeline for each destination format, made on first use, since a pipeline is tied to its
// target's format. The result can be null, which fullscreen_pass skips.
wgpu::RenderPipeline GlowChain::compose_pipeline(wgpu::TextureFormat format) {
  for (const auto& [made_for, pipeline] : compose_)
    if (made_for == format) return pipeline;
  const bool show = debug_views().glow;
  wgpu::RenderPipeline pipeline;
  make_checked(device_, "Glow compose", [&] {
    // The debug view puts the bare glow in place of the picture, with no blending and every
    // channel written; otherwise the glow is screened over the picture's colour.
    pipeline = make_triangle_pipeline(
        device_.device, {"Glow", module_, show ? "show" : "compose", layout_, format,
                         show ? nullptr : &kScreen, 1, show ? wgpu::ColorWriteMask::All : kColourOnly});
  });
  compose_.emplace_back(format, pipeline);  // a failure is not tried again for the format
  return pipeline;
}

// Ends the frame's glow work: emit first, then glow, each blurred and then covered, with the glow
// composed onto `destination` last. Flags are taken down before their passes are recorded, so the
// next frame starts afresh whichever branches run. The encoder only records here; submitting it is
// left to the caller.
void GlowChain::finish_frame(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& destination,
                             wgpu::TextureFormat format, const wgpu::TextureView& finished) {
  // 1. The cover is possible when the scene was copied this frame at the
  // first level's width, and there is a finished frame to judge.
  bool cover = false;
  if (scene_copied_ && finished && !glow_levels_.empty()) {
    cover = scene_copy_.width == glow_levels_[0].width;
    // The finished frame's bind group is made again only when its view changes.
    if (cover && finished.Get() != finished_view_) {
      finished_view_ = finished.Get();
      finished_group_ = shared_->make_bind_group(finished, "Glow finished frame");
    }
  }
  // Cleared whether or not the cover is possible: a copy serves one frame only.
  scene_copied_ = false;

  // 2. The emit chain.
  GlowResult& result = glow_result();
  // Stays false in a frame without emit draws, although the published bind group still exists.
  result.emit_active = false;
  if (emit_.used) {
    emit_.used = emit_.written = false;
    result.emit_active = !emit_levels_.empty();
    if (result.emit_active) {
      upload_params();  // the strength is the listed one while glow is off
      const gpu_prof::GpuZoneScope zone = gpu_prof::begin_zone(encoder, "Emit");
      // Without the scene's weight the emit draws are taken whole.
      const bool bright = glow_tuning().scene > 0.0f;
      // Overwrites the first level, so nothing of the previous frame's emit remains.
      fullscreen_pass(encoder, bright ? bright_ : down_, bright ? "bright" : "down", emit_.single.group,
                      emit_levels_[0].view, false, "Emit bright");
      run_chain(encoder, emit_levels_, "Emit down", "Emit up");
      // The emit chain may have another size than the scene copy, in which case its cover is left
      // out.
      if (cover && emit_levels_[0].width == scene_copy_.width)
        cover_pass(encoder, emit_levels_[0].view, "Emit cover");
      gpu_prof::end_zone(zone);
    }
  }
  // Set again only if the glow chain below really runs.
  result.ready = false;

  // 3. The glow chain: also while HDR is shown with glow off, for the
  // highlights.
  if ((glow_.used || scene_drawn_) && !glow_levels_.empty()) {
    // Kept as locals because the flags are reset next, even if glow turns out to be off and the
    // draws are dropped.
    const bool used = glow_.used, drawn = scene_drawn_;
    glow_.used = glow_.written = scene_drawn_ = false;
    const float strength = glow_strength();
    const bool hdr = hdr_output_ != nullptr && hdr_output_();
    if (strength > 0.0f || hdr) {
      upload_params();
      const gpu_prof::GpuZoneScope zone = gpu_prof::begin_zone(encoder, "Glow");
      const GlowLevel& first = glow_levels_[0];
      // Three cases: glow draws alone overwrite the first level, glow draws after the bright scene
      // are added to it, and the bright scene alone is already there and needs no pass.
      if (used)
        fullscreen_pass(encoder, drawn ? down_add_ : down_, drawn ? "down-add" : "down", glow_.single.group,
                        first.view, drawn, "Glow down");
      // The highlights are the first level before it is blurred.
      wgpu::TexelCopyTextureInfo from{};
      from.texture = first.texture;
      wgpu::TexelCopyTextureInfo to{};
      to.texture = highlights_.texture;
      const wgpu::Extent3D size{first.width, first.height, 1};
      // Has to come before run_chain, whose last step adds the wider levels into this same
      // texture.
      encoder.CopyTextureToTexture(&from, &to, &size);
      note_pass("Glow highlights", "copy");
      run_chain(encoder, glow_levels_, "Glow down", "Glow up");
      // The highlights were copied before the cover was applied, so they need a pass of their own.
      if (cover) {
        cover_pass(encoder, first.view, "Glow cover");
        cover_pass(encoder, highlights_.view, "Highlights cover");
      }
      result.ready = true;
      const bool show = debug_views().glow;
      // With HDR shown, the present takes the first level through the result and nothing is drawn
      // here, except for the debug view. At strength 0 the chain ran for the highlights only.
      if ((!hdr || show) && strength > 0.0f)
        fullscreen_pass(encoder, compose_pipeline(format), show ? "show" : "compose", first.group,
                        destination, true, "Glow compose");
      gpu_prof::end_zone(zone);
    }
  }
  // Closes the list of passes; the next one noted starts a new list.
  passes_done_ = true;
}

// Returns the chain to its state before first use, failure included, so the next request for
// targets tries everything again.
void GlowChain::release() {
  made_ = false;
  failed_ = false;
  module_ = nullptr;
  layout_ = nullptr;
  down_ = down_add_ = up_ = bright_ = show_ = nullptr;
  cover_module_ = nullptr;
  cover_layout_ = nullptr;
  cover_ = nullptr;
  compose_.clear();
  glow_ = {};
  emit_ = {};
  highlights_ = {};
  scene_copy_ = {};
  glow_levels_.clear();
  emit_levels_.clear();
  // The remembered views go together with their groups: a view left here could match the next one
  // and leave its group null.
  scene_view_ = finished_view_ = nullptr;
  scene_group_ = finished_group_ = nullptr;
  scene_copied_ = scene_drawn_ = false;
  passes_.clear();
  passes_done_ = true;
}

namespace {

// The program's unit, made when the renderer core first asks it and
// released at shutdown with the worker idle.
std::unique_ptr<GlowChain> g_chain;

// Null until the GPU device exists. Each call tries again, so asking early does no harm.
GlowChain* program_chain() {
  if (!g_chain && gpu::device())
    g_chain = std::make_unique<GlowChain>(renderer_device(), &glow_shared(), gpu::surface_hdr);
  return g_chain.get();
}

}  // namespace

bool glow_pass_targets(bool emit, uint32_t width, uint32_t height, uint32_t samples, wgpu::TextureView* view,
                       wgpu::TextureView* resolve, bool* clear) {
  GlowChain* chain = program_chain();
  // The three outputs are left untouched in this case.
  if (chain == nullptr) return false;
  const GlowAttachment attachment = emit ? chain->emit_pass_targets(width, height, samples)
                                         : chain->glow_pass_targets(width, height, samples);
  *view = attachment.view;
  *resolve = attachment.resolve;
  *clear = attachment.clear;
  // False also when the chain exists but its targets could not be made; the outputs are then those
  // of an empty attachment.
  return bool(attachment.view);
}

void glow_copy_scene(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& scene, uint32_t width,
                     uint32_t height, uint32_t samples) {
  if (GlowChain* chain = program_chain()) chain->copy_scene(encoder, scene, width, height, samples);
}

void glow_finish_frame(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& destination,
                       wgpu::TextureFormat format, const wgpu::TextureView& finished) {
  if (GlowChain* chain = program_chain()) chain->finish_frame(encoder, destination, format, finished);
}

// Does not make the chain, unlike program_chain, so it gives null before first use and after
// shutdown.
const GlowChain* program_glow_chain() { return g_chain.get(); }

void glow_shutdown() { g_chain.reset(); }

// Lists the texture by its format, size and hash. The strength is one value for the whole list, so
// each call sets it anew.
void glow_add_texture(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, float strength) {
  gfx::gxcore::gxcore_add_glow_texture(format, width, height, hash);
  glow_set_listed_strength(strength);
}

}  // namespace vantor::post
