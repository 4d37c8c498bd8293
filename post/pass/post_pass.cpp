// The post pass: its lookups, objects and passes.
#include "post/pass/post_pass.h"

#include "gfx/cache/gpu_prof.h"
#include "gfx/gpu.h"
#include "gfx/gpu_names.h"
#include "gfx/log.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "post/pass/smaa_lookups.h"
#include "post/post_settings.h"

#include <cstdlib>
#include <memory>

namespace vantor::post {

namespace {

// Draws light shafts, SMAA and sharpening onto a finished scene pass, keeping the GPU objects it
// needs from one frame to the next. PostPass::encode checks the pass, then brings lookups,
// pipelines, work textures and bind groups up to date in that order, because the bind groups refer
// to objects from all the earlier stages. Rebuilding pipelines or work textures empties groups_,
// which makes the next comparison of views fail and the groups follow. A failure is remembered at
// each stage, so the same request is not retried on every frame. The free functions at the end
// share one PostPass between the renderer's calls and shutdown.
constexpr LogModule kLog{"vantor::post"};
constexpr wgpu::TextureFormat kEdgesFormat = wgpu::TextureFormat::RG8Unorm;
constexpr wgpu::TextureFormat kQuarterFormat = wgpu::TextureFormat::RGBA8Unorm;
// Keeps the scene's alpha as it was. The sharpen and add entries return alpha 1, which would
// otherwise replace it.
constexpr wgpu::ColorWriteMask kColourOnly =
    wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue;

// Makes a sampled texture and fills it from tightly packed bytes, so the vector must hold width *
// height * bytes_per_texel bytes. The upload goes through the queue and needs no command encoder.
wgpu::Texture upload_lookup(const PostDevice& d, const char* label, wgpu::TextureFormat format,
                            uint32_t width, uint32_t height, uint32_t bytes_per_texel,
                            const std::vector<uint8_t>& bytes) {
  wgpu::TextureDescriptor desc{};
  desc.label = label;
  desc.size = {width, height, 1};
  desc.format = format;
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  const wgpu::Texture texture = d.device.CreateTexture(&desc);
  wgpu::TexelCopyTextureInfo destination{};
  destination.texture = texture;
  wgpu::TexelCopyBufferLayout layout{};
  // A queue write has no 256-byte row alignment rule, unlike a copy from a buffer, so the rows
  // need no padding.
  layout.bytesPerRow = width * bytes_per_texel;
  layout.rowsPerImage = height;
  d.queue.WriteTexture(&destination, bytes.data(), bytes.size(), &layout, &desc.size);
  return texture;
}

// Clamping makes a tap beyond the border read the edge texel, so blurs and SMAA searches near the
// picture's side don't wrap round to the opposite one.
wgpu::Sampler make_sampler(const wgpu::Device& device, wgpu::FilterMode filter) {
  wgpu::SamplerDescriptor desc{};
  desc.label = "Post";
  desc.addressModeU = wgpu::AddressMode::ClampToEdge;
  desc.addressModeV = wgpu::AddressMode::ClampToEdge;
  desc.magFilter = filter;
  desc.minFilter = filter;
  desc.mipmapFilter = wgpu::MipmapFilterMode::Nearest;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 32.0f;
  return device.CreateSampler(&desc);
}

}  // namespace

// The shader text declares binding 7 with the placeholder DEPTH_TYPE. The type chosen for
// sample_count must agree with the multisampled flag of entry 7 in build_pipelines, or pipeline
// creation fails validation.
std::string post_pass_wgsl(uint32_t sample_count) { return with_depth_type(kPostPassWgsl, sample_count); }

// Stores the device and makes no GPU objects; those wait for the first encode that has work to do.
PostPass::PostPass(const PostDevice& device) : device_(device) {}

// post_make_lookups: the lookup textures, the samplers and the uniform
// buffers, made once.
bool PostPass::make_lookups() {
  // area_ doubles as the mark that the whole set exists. After a failure it is null again, so the
  // flag is what stops a second attempt.
  if (area_ || lookups_failed_) return !lookups_failed_;
  const std::vector<uint8_t> area =
      expand_runs(smaa_area_runs(), size_t(kSmaaAreaWidth) * kSmaaAreaHeight * 2);
  const std::vector<uint8_t> search =
      expand_runs(smaa_search_runs(), size_t(kSmaaSearchWidth) * kSmaaSearchHeight);
  // An empty vector counts as a failed expansion. The && below then skips the GPU work, so
  // upload_lookup is not given missing data.
  bool made = !area.empty() && !search.empty();
  if (!made) log_report(kLog, LogLevel::Error, "the SMAA lookup textures do not expand to their size");
  made = made && make_checked(device_, "SMAA lookups", [&] {
           area_ = upload_lookup(device_, "SMAA area", wgpu::TextureFormat::RG8Unorm, kSmaaAreaWidth,
                                 kSmaaAreaHeight, 2, area);
           search_ = upload_lookup(device_, "SMAA search", wgpu::TextureFormat::R8Unorm, kSmaaSearchWidth,
                                   kSmaaSearchHeight, 1, search);
           area_view_ = area_.CreateView();
           search_view_ = search_.CreateView();
           linear_ = make_sampler(device_.device, wgpu::FilterMode::Linear);
           point_ = make_sampler(device_.device, wgpu::FilterMode::Nearest);
           // One buffer per parameter set, because queue writes land before the recorded passes
           // run. With a single buffer rewritten between passes, all of them would see the last
           // values written.
           for (wgpu::Buffer& buffer : uniforms_) {
             wgpu::BufferDescriptor desc{};
             desc.label = "Post";
             desc.size = sizeof(PostParams);
             desc.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
             buffer = device_.device.CreateBuffer(&desc);
           }
         });
  if (!made) {
    // Drops whatever part of the set was made, so a half-built set can't pass the area_ test
    // above.
    area_ = search_ = nullptr;
    area_view_ = search_view_ = nullptr;
    linear_ = point_ = nullptr;
    uniforms_ = {};
    lookups_failed_ = true;  // logged once; not tried again
  }
  return made;
}

// Rebuilds the layout and the nine pipelines for one sample count and scene format. The old key is
// forgotten first, so a failure leaves built_ empty instead of naming pipelines that are gone. New
// pipelines gather in a local and are stored once all have succeeded.
bool PostPass::build_pipelines(uint32_t samples, wgpu::TextureFormat format) {
  built_ = {};
  layout_ = nullptr;
  pipelines_ = {};
  groups_ = {};  // made with the old layout
  ++pipeline_builds_;
  // Held in a named string because source.code below is a view into it, and the text must live
  // until the shader module is made.
  const std::string code = post_pass_wgsl(samples);
  // The debug view of the weights, asked each time the pipelines are built.
  const bool show_weights = std::getenv("VANTOR_SMAA_SHOW") != nullptr;
  Pipelines p;
  const bool made = make_checked(device_, "Post", [&] {
    wgpu::ShaderSourceWGSL source{};
    source.code = wgpu::StringView(code.data(), code.size());
    wgpu::ShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source;
    module_desc.label = "Post";
    const wgpu::ShaderModule module = device_.device.CreateShaderModule(&module_desc);
    // One layout serves all nine pipelines, with binding numbers matching the shader's. Every bind
    // group must therefore fill all eight slots, including those its entry doesn't read. Fragment
    // visibility is enough, since the vertex entry uses just the vertex index.
    wgpu::BindGroupLayoutEntry entries[8]{};
    for (uint32_t i = 0; i < 8; ++i) {
      entries[i].binding = i;
      entries[i].visibility = wgpu::ShaderStage::Fragment;
    }
    for (uint32_t i = 0; i < 4; ++i) {
      entries[i].texture.sampleType = wgpu::TextureSampleType::Float;
      entries[i].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    }
    entries[4].sampler.type = wgpu::SamplerBindingType::Filtering;
    // A filtering slot also accepts a nearest sampler. This one takes point_, through which the
    // shader reads the search lookup without mixing neighbouring texels.
    entries[5].sampler.type = wgpu::SamplerBindingType::Filtering;
    entries[6].buffer.type = wgpu::BufferBindingType::Uniform;
    // Lets a bind group with too small a buffer be refused when it is created, not at each draw.
    entries[6].buffer.minBindingSize = sizeof(PostParams);
    entries[7].texture.sampleType = wgpu::TextureSampleType::Depth;
    entries[7].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    // Follows the scene's sample count, since the depth is read straight from the scene's own
    // buffer; with more than one sample the shader loads sample 0.
    entries[7].texture.multisampled = samples > 1;
    wgpu::BindGroupLayoutDescriptor layout_desc{};
    layout_desc.label = "Post";
    layout_desc.entryCount = 8;
    layout_desc.entries = entries;
    layout_ = device_.device.CreateBindGroupLayout(&layout_desc);
    wgpu::PipelineLayoutDescriptor pipeline_layout_desc{};
    pipeline_layout_desc.label = "Post";
    pipeline_layout_desc.bindGroupLayoutCount = 1;
    pipeline_layout_desc.bindGroupLayouts = &layout_;
    const wgpu::PipelineLayout layout = device_.device.CreatePipelineLayout(&pipeline_layout_desc);
    // target and target_samples must match the attachment drawn to: 1 for the work and quarter
    // textures, samples for passes onto the scene.
    const auto make = [&](const char* entry, wgpu::TextureFormat target, uint32_t target_samples,
                          const wgpu::BlendState* blend, wgpu::ColorWriteMask mask) {
      return make_triangle_pipeline(device_.device,
                                    {"Post", module, entry, layout, target, blend, target_samples, mask});
    };
    // The shafts are added to the scene's colour; its alpha stays.
    wgpu::BlendState additive{};
    additive.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::One};
    additive.alpha = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero, wgpu::BlendFactor::One};
    const wgpu::ColorWriteMask all = wgpu::ColorWriteMask::All;
    p.edge = make("edge", kEdgesFormat, 1, nullptr, all);
    p.weights = make("weights", wgpu::TextureFormat::RGBA8Unorm, 1, nullptr, all);
    // The same entry is built twice because its target differs. With sharpening on, the result
    // goes to the single-sample work texture; otherwise it goes to the scene with the scene's
    // sample count and colour mask.
    p.blend_work = make("blend", format, 1, nullptr, all);
    // The debug entry replaces just the pipeline that writes the scene, so the weights are visible
    // when sharpening is at 0. Setting the variable to any value, even an empty one, turns it on.
    p.blend_scene = make(show_weights ? "show_weights" : "blend", format, samples, nullptr, kColourOnly);
    p.sharpen = make("sharpen", format, samples, nullptr, kColourOnly);
    p.bright = make("bright", kQuarterFormat, 1, nullptr, all);
    p.march = make("march", kQuarterFormat, 1, nullptr, all);
    p.soften = make("soften", kQuarterFormat, 1, nullptr, all);
    p.add = make("add", format, samples, &additive, kColourOnly);
  });
  if (!made) {
    // layout_ was assigned inside the lambda, so it may hold an object from the failed attempt.
    // Recording the key makes encode return early for this combination until another one fails or
    // release is called.
    layout_ = nullptr;
    failed_pipelines_ = {samples, format};
    return false;
  }
  pipelines_ = p;
  // Set last, so built_ names a key only when its pipelines are in place.
  built_ = {samples, format};
  log_report(kLog, LogLevel::Info, "Post pipelines made for {} sample(s) of {}", samples,
             gpu::texture_format_name(format));
  return true;
}

// Makes the textures the effects pass between each other. They are gathered in a local and moved
// into work_ at the end, while groups_ is emptied at once because its groups refer to the old
// views.
bool PostPass::make_work_textures(uint32_t width, uint32_t height, wgpu::TextureFormat format) {
  WorkTextures w;
  w.width = width;
  w.height = height;
  // Rounding up keeps a partial column or row covered: a side of 1921 gives (1921 + 3) / 4 = 481,
  // and a side of 1 still gives 1, so a quarter texture is never empty.
  w.quarter_width = quarter_of(width);
  w.quarter_height = quarter_of(height);
  w.format = format;
  groups_ = {};
  ++texture_builds_;
  const bool made = make_checked(device_, "Post work textures", [&] {
    const auto make = [&](const char* label, uint32_t tw, uint32_t th, wgpu::TextureFormat f,
                          wgpu::Texture* texture, wgpu::TextureView* view,
                          wgpu::TextureUsage extra = wgpu::TextureUsage::None) {
      wgpu::TextureDescriptor desc{};
      desc.label = label;
      desc.size = {tw, th, 1};
      desc.format = f;
      desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding |
                   wgpu::TextureUsage::RenderAttachment | extra;
      *texture = device_.device.CreateTexture(&desc);
      wgpu::TextureViewDescriptor view_desc{};
      view_desc.label = label;
      *view = texture->CreateView(&view_desc);
    };
    // Takes the scene's own format because a texture-to-texture copy needs compatible formats on
    // both sides.
    make("Post scene", width, height, format, &w.scene_copy, &w.scene_copy_view);
    make("Post work", width, height, format, &w.work, &w.work_view);
    // The edges are read back by the tests.
    make("SMAA edges", width, height, kEdgesFormat, &w.edges, &w.edges_view, wgpu::TextureUsage::CopySrc);
    make("SMAA blend", width, height, wgpu::TextureFormat::RGBA8Unorm, &w.weights, &w.weights_view);
    // A pass can't sample the texture it draws to, so the blurs alternate between these. The third
    // is the scratch target for each horizontal blur.
    for (size_t i = 0; i < 3; ++i)
      make("Shafts", w.quarter_width, w.quarter_height, kQuarterFormat, &w.shafts[i], &w.shafts_views[i]);
  });
  if (!made) {
    // Saved before w is reset, which drops any textures made before the failure. Keeping the sizes
    // and format makes encode's size test succeed next time, so it stops at work_.failed instead
    // of allocating again.
    const uint32_t quarter_width = w.quarter_width, quarter_height = w.quarter_height;
    w = {};
    w.width = width;
    w.height = height;
    w.quarter_width = quarter_width;
    w.quarter_height = quarter_height;
    w.format = format;
    w.failed = true;  // not tried again until the size or format changes
  }
  work_ = std::move(w);
  return made;
}

// Makes the groups for the pass's current depth and picture views. It needs the lookups, layout_
// and work_ to be valid already, so encode calls it last of the four.
bool PostPass::make_bind_groups(const gfx::RenderPass& pass) {
  BindGroups g;
  // Raw handles without a reference of their own, used to tell whether the next pass brings the
  // same views.
  g.depth = pass.depth_view.Get();
  g.colour = pass.source_view.Get();
  ++bind_group_builds_;
  const bool made = make_checked(device_, "Post bind groups", [&] {
    // Groups differ in three slots: texA, texB and the uniform buffer. The lookups, samplers and
    // scene depth are the same in all of them.
    const auto group = [&](const wgpu::TextureView& a, const wgpu::TextureView& b, Buffer buffer) {
      wgpu::BindGroupEntry entries[8]{};
      for (uint32_t i = 0; i < 8; ++i) entries[i].binding = i;
      entries[0].textureView = a;
      entries[1].textureView = b;
      entries[2].textureView = area_view_;
      entries[3].textureView = search_view_;
      entries[4].sampler = linear_;
      entries[5].sampler = point_;
      entries[6].buffer = uniforms_[buffer];
      entries[6].size = sizeof(PostParams);
      entries[7].textureView = pass.depth_view;
      wgpu::BindGroupDescriptor desc{};
      desc.label = "Post";
      desc.layout = layout_;
      desc.entryCount = 8;
      desc.entries = entries;
      return device_.device.CreateBindGroup(&desc);
    };
    // texB holds the area texture where the entry does not read it.
    const WorkTextures& w = work_;
    const auto& [shafts1, shafts2, shafts3] = w.shafts_views;
    g.edges = group(w.scene_copy_view, area_view_, kGeneral);
    // texB must not be the weights view here, as this pass draws to it. A bound texture counts as
    // read even if the shader ignores it, and reading and drawing to one texture in the same pass
    // is refused.
    g.weights = group(w.edges_view, area_view_, kGeneral);
    g.blend = group(w.scene_copy_view, w.weights_view, kGeneral);
    g.sharpen_copy = group(w.scene_copy_view, area_view_, kGeneral);
    g.sharpen_work = group(w.work_view, area_view_, kGeneral);
    // The one group that binds the scene's picture itself. That works because its pass draws to a
    // quarter texture; passes onto the scene read a copy, the work texture or the shafts.
    g.bright = group(pass.source_view, area_view_, kGeneral);
    g.widen_x = group(shafts1, area_view_, kBlurX);
    g.march = group(shafts1, area_view_, kGeneral);
    g.soften_x = group(shafts2, area_view_, kBlurX);
    // Serves both vertical blurs. Each horizontal blur leaves its result in shafts3, and the
    // caller picks the target: shafts1 when widening, shafts2 when softening.
    g.soften_y = group(shafts3, area_view_, kBlurY);
    g.add = group(shafts2, area_view_, kAdd);
  });
  if (!made) {
    // Carried over the reset so that encode finds the same views next time and stops at
    // groups_.failed. A rebuild of the pipelines or work textures also clears that state.
    const WGPUTextureView depth = g.depth, colour = g.colour;
    g = {};
    g.depth = depth;
    g.colour = colour;
    g.failed = true;  // not tried again until a view changes
  }
  groups_ = std::move(g);
  return made;
}

// Records one full-screen pass and notes its label. With onto_scene set, target is ignored and the
// scene's views are used, so encode must have set scene_target_ and scene_resolve_ beforehand.
void PostPass::step(const wgpu::CommandEncoder& encoder, const char* label,
                    const wgpu::RenderPipeline& pipeline, const wgpu::BindGroup& group,
                    const wgpu::TextureView& target, bool onto_scene) {
  post_fullscreen_pass(encoder, pipeline, group, onto_scene ? scene_target_ : target,
                       onto_scene ? scene_resolve_ : wgpu::TextureView{}, onto_scene, label);
  encoded_.push_back(std::string(label) + (onto_scene ? " -> scene" : ""));
}

bool PostPass::encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass) {
  // Cleared before the first early return, so a skipped pass doesn't go on showing the previous
  // one's list.
  encoded_.clear();
  // A multisampled pass also needs its resolve view, because drawing to the scene has to update
  // the single-sample picture as well.
  if (!post_active() || !pass.source_view || !pass.source_texture || !pass.depth_view || !pass.colour_view ||
      pass.width == 0 || pass.height == 0 || (pass.sample_count >= 2 && !pass.resolve_view))
    return false;
  if (!make_lookups()) return false;
  const wgpu::TextureFormat format = pass.source_texture.GetFormat();
  const PipelineKey key{pass.sample_count, format};
  // A change of sample count or format lands here. The failed key is tested first so that a
  // combination known to fail isn't built again on every frame.
  if (key != built_) {
    if (key == failed_pipelines_ || !build_pipelines(key.samples, key.format)) return false;
  }
  // A remade texture or pipeline forgets the bind groups' views.
  const bool same_size = work_.width == pass.width && work_.height == pass.height && work_.format == format;
  if (!same_size && !make_work_textures(pass.width, pass.height, format)) return false;
  if (work_.failed) return false;
  const bool same_views = groups_.depth == pass.depth_view.Get() && groups_.colour == pass.source_view.Get();
  if (!same_views && !make_bind_groups(pass)) return false;
  if (groups_.failed) return false;

  const float width = float(pass.width), height = float(pass.height);
  const float qw = float(work_.quarter_width), qh = float(work_.quarter_height);
  const RendererSettings& settings = renderer_settings();
  const float sharpen = settings.sharpen.get(), shafts = settings.shafts.get();
  const bool smaa = settings.smaa.get();
  const std::array<float, 4> rt{1.0f / width, 1.0f / height, width, height};
  // Takes a quarter pixel to scene pixels: at width 1920, qw is 480 and the ratio 4, so x = 0.5
  // becomes 0.5 * 4 / 1920 = 0.5 / 480, the centre of the first quarter texel.
  const float ratio = width / qw;
  // The order must follow the Buffer enum: general, horizontal blur, vertical blur, add. misc.x is
  // the sharpening strength in the first record and the shaft strength in the last; the blur
  // records hold a step of one quarter texel along their axis.
  const PostParams records[kBuffers] = {{rt, {sharpen, ratio, 0.0f, 0.0f}},
                                        {rt, {0.0f, ratio, 1.0f / qw, 0.0f}},
                                        {rt, {0.0f, ratio, 0.0f, 1.0f / qh}},
                                        {rt, {shafts, ratio, 0.0f, 0.0f}}};
  for (size_t i = 0; i < kBuffers; ++i)
    device_.queue.WriteBuffer(uniforms_[i], 0, &records[i], sizeof(PostParams));

  // Opened after the last early return, so the zone is always closed at the end of the function.
  const webgpu::gpu_prof::GpuZoneScope zone = webgpu::gpu_prof::begin_zone(encoder, "Post");
  scene_target_ = pass.colour_view;
  scene_resolve_ = pass.sample_count >= 2 ? pass.resolve_view : wgpu::TextureView{};
  const Pipelines& p = pipelines_;
  const BindGroups& g = groups_;
  const auto& [shafts1, shafts2, shafts3] = work_.shafts_views;
  // The bright parts go to shafts1, are blurred across into shafts3 and back down into shafts1,
  // then marched into shafts2. The same two blurs soften that through shafts3 into shafts2, which
  // is added to the scene. Changing a target here means changing the group that reads it in
  // make_bind_groups.
  if (shafts > 0.0f) {
    step(encoder, "Shafts: what's bright", p.bright, g.bright, shafts1, false);
    step(encoder, "Shafts: widen", p.soften, g.widen_x, shafts3, false);
    step(encoder, "Shafts: widen", p.soften, g.soften_y, shafts1, false);
    step(encoder, "Shafts", p.march, g.march, shafts2, false);
    step(encoder, "Shafts: soften", p.soften, g.soften_x, shafts3, false);
    step(encoder, "Shafts: soften", p.soften, g.soften_y, shafts2, false);
    step(encoder, "Shafts: add", p.add, g.add, {}, true);
  }
  // SMAA and sharpening read the picture while drawing to the scene, so they need a copy. It is
  // recorded after the shafts' add, which is why the copy contains them.
  if (sharpen > 0.0f || smaa) {
    wgpu::TexelCopyTextureInfo source{};
    source.texture = pass.source_texture;
    wgpu::TexelCopyTextureInfo destination{};
    destination.texture = work_.scene_copy;
    const wgpu::Extent3D size{pass.width, pass.height, 1};
    encoder.CopyTextureToTexture(&source, &destination, &size);
    encoded_.push_back("Post scene");
    if (smaa) {
      step(encoder, "SMAA edges", p.edge, g.edges, work_.edges_view, false);
      step(encoder, "SMAA weights", p.weights, g.weights, work_.weights_view, false);
      if (sharpen > 0.0f) {
        step(encoder, "SMAA blend", p.blend_work, g.blend, work_.work_view, false);
      } else {
        step(encoder, "SMAA blend", p.blend_scene, g.blend, {}, true);
      }
    }
    // Reads the antialiased work texture when SMAA has run and the plain copy otherwise.
    if (sharpen > 0.0f) step(encoder, "Sharpen", p.sharpen, smaa ? g.sharpen_work : g.sharpen_copy, {}, true);
  }
  webgpu::gpu_prof::end_zone(zone);
  // Lets go of the pass's views, so the unit doesn't keep the scene's targets alive between
  // frames.
  scene_target_ = scene_resolve_ = nullptr;
  return true;
}

// Drops all GPU objects and both failure marks, but leaves the build counters as they are. device_
// is emptied too, so the object can't be used for encoding afterwards.
void PostPass::release() {
  groups_ = {};
  work_ = {};
  pipelines_ = {};
  layout_ = nullptr;
  built_ = failed_pipelines_ = {};
  area_ = search_ = nullptr;
  area_view_ = search_view_ = nullptr;
  linear_ = point_ = nullptr;
  uniforms_ = {};
  lookups_failed_ = false;
  device_ = {};  // the device goes down after the units
}

namespace {

// The program's unit, made on the render worker's first call and released
// at shutdown with the worker idle.
std::unique_ptr<PostPass> g_unit;

}  // namespace

// The device is read once, when the unit is made. There is no lock, so calls must come from the
// render worker.
PostPass& post_pass_unit() {
  if (!g_unit) g_unit = std::make_unique<PostPass>(renderer_device());
  return *g_unit;
}

// Tests the device before touching the unit, so that no unit is made without one. The result of
// encode is dropped: a pass without post effects is a normal outcome.
void post_encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass) {
  if (!gpu::device()) return;
  post_pass_unit().encode(encoder, pass);
}

// Does nothing when no unit was made, and a second call is harmless. Asking for the unit after
// this would make a new one.
void post_pass_shutdown() {
  if (g_unit) g_unit->release();
  g_unit.reset();
}

}  // namespace vantor::post
