// The screen program the mask, the air and the probe share: its record, its
// pipelines and targets with their groups, and the mask and apply passes.
#include "post/shadows/shadow_unit.h"

#include "gfx/cache/gpu_prof.h"
#include "post/post_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantor::post {

namespace gpu_prof = webgpu::gpu_prof;

namespace {

// What differs between the screen pipelines. The blend pointer is borrowed and must live until the
// pipeline is created; null means the output overwrites the target.
struct ScreenPipeline {
  const char* entry;
  wgpu::TextureFormat format;
  uint32_t samples;
  const wgpu::BlendState* blend;
  wgpu::ColorWriteMask write;
};

// No vertex buffers are declared, so the vertex stage has only the vertex index to work from.
// There is no depth state either, so these pipelines fit only passes without a depth attachment,
// as screen_pass makes them.
wgpu::RenderPipeline make_screen_pipeline(const wgpu::Device& device, const wgpu::ShaderModule& module,
                                          const wgpu::PipelineLayout& layout, const ScreenPipeline& p) {
  wgpu::ColorTargetState target{};
  target.format = p.format;
  target.blend = p.blend;
  target.writeMask = p.write;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = p.entry;
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = "Shadow";
  desc.layout = layout;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.primitive.cullMode = wgpu::CullMode::None;
  desc.multisample.count = p.samples;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

// Both usages are needed because each target is drawn by one pass and read by a later one. The
// sample count stays at the default of one, matching the pipelines that draw here.
wgpu::Texture make_target(const wgpu::Device& device, const char* label, uint32_t width, uint32_t height,
                          wgpu::TextureFormat format) {
  wgpu::TextureDescriptor desc{};
  desc.label = label;
  desc.size = {width, height, 1};
  desc.format = format;
  desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  return device.CreateTexture(&desc);
}

wgpu::TextureView view_of(const wgpu::Texture& texture, const char* label) {
  wgpu::TextureViewDescriptor desc{};
  desc.label = label;
  return texture.CreateView(&desc);
}

void put4(std::array<float, 4>& out, const float* in) { std::copy(in, in + 4, out.begin()); }

}  // namespace

SceneViews scene_views(const gfx::RenderPass& pass) {
  SceneViews v;
  v.viewport = pass.scene_viewport;
  v.depth_low = pass.scene_depth_range[0];
  v.depth_high = pass.scene_depth_range[1];
  v.colour = pass.colour_view;
  v.resolve = pass.resolve_view;
  // The view made for sampling is preferred; the attachment's own view serves when there is none.
  v.depth = pass.depth_sample_view ? pass.depth_sample_view : pass.depth_view;
  v.single = pass.source_view;
  v.format = pass.source_texture ? pass.source_texture.GetFormat() : wgpu::TextureFormat::Undefined;
  v.width = pass.width;
  v.height = pass.height;
  // A count of 0 is read as 1, so that both compare equal in prepare_screen and do not cause a
  // rebuild.
  v.samples = std::max(pass.sample_count, 1u);
  return v;
}

// The variable is read once, on the first call, and later changes to it have no effect. Text that
// is no number gives 0 through atof, which turns this haze off; unset gives 0.6.
float spell_haze_strength() {
  static const float strength = [] {
    const char* text = std::getenv("VANTOR_SPELL_HAZE");
    return text != nullptr ? float(std::atof(text)) : 0.6f;
  }();
  return strength;
}

// Packs the block and the views into the uniform record. Tiles keep their index even when an
// earlier one is invalid, because the atlas place is worked out from that index.
ShadowParams shadow_params(const LightingBlock& block, const SceneViews& views) {
  ShadowParams p{};
  const int32_t tiles = std::clamp(block.tile_count, 0, int32_t(kMaxTiles));
  for (int32_t i = 0; i < tiles; ++i) {
    const CasterTile& tile = block.tiles[i];
    const TileMatrix m = shadow_tile_matrix(tile);
    if (!m.valid) continue;  // left zero: no place is inside it
    TileData& t = p.tiles[size_t(i)];
    t.r0 = m.rows[0];
    t.r1 = m.rows[1];
    t.r2 = m.rows[2];
    t.r3 = m.rows[3];
    t.at = {tile.center[0], tile.center[1], tile.center[2], tile.radius};
    t.light = {tile.light[0], tile.light[1], tile.light[2],
               51.2f / (2.0f * std::max(tile.radius, kTileEpsilon))};
    // The tile's corner in atlas texels: tile 6 is column 2, row 1, so it starts at (2048, 1024).
    t.atlas = {float((uint32_t(i) % kAtlasColumns) * kAtlasTile),
               float((uint32_t(i) / kAtlasColumns) * kAtlasTile), float(kAtlasTile), 0.0f};
    t.lin = {m.a, m.b, tile.weight, 0.0f};
    put4(t.floor, tile.plane);
  }
  p.vp = views.viewport;
  p.depth = {views.depth_low, views.depth_high, char_shadows_strength(), contact_shadows_strength()};
  // The last term is the clamped tile count, with invalid tiles included, since their zero entries
  // stay in place among the others.
  p.size = {shadow_hard_edges() ? 1.0f : 0.0f, float(views.width), float(views.height), float(tiles)};
  const int32_t lamps = std::clamp(block.light_count, 0, int32_t(kMaxLamps));
  for (int32_t n = 0; n < lamps; ++n) {
    const float* l = block.lights[n];
    // Each lamp fills two neighbouring entries: lamp 3 goes to vol[6] and vol[7]. The seventh
    // float rides in the fourth place of the first one.
    p.vol[size_t(2 * n)] = {l[0], l[1], l[2], l[6]};
    p.vol[size_t(2 * n + 1)] = {l[3], l[4], l[5], 0.0f};
  }
  const float spell = block.shadow_lamps_present != 0 ? spell_haze_strength() : 0.0f;
  // The larger of the two strengths wins, so either alone is enough for haze, and they never add
  // up. The last two terms are the (1, 0) pair that upload_params turns into (0, 1) for the second
  // buffer.
  p.misc = {std::max(volumetric_strength(), spell), float(lamps), 1.0f, 0.0f};
  return p;
}

// Makes everything that depends on the scene's sample count and colour format. Both are recorded
// before the attempt, so a failed build is remembered for that pair and prepare_screen does not
// repeat it on every pass.
bool ShadowUnit::build_pipelines(uint32_t samples, wgpu::TextureFormat format) {
  built_samples_ = samples;
  built_format_ = format;
  screen_failed_ = false;
  shade_ = apply_ = vol_ = soften_ = add_ = probe_cell_ = nullptr;
  // The targets and groups follow the new layout.
  mask_ = air_a_ = air_b_ = nullptr;
  // With mask_ now null, prepare_screen is bound to call make_targets after a successful build.
  // Keeping old groups would tie them to a layout that has been replaced.
  mask_view_ = air_a_view_ = air_b_view_ = nullptr;
  shade_group_ = apply_group_ = vol_group_ = soften_x_group_ = soften_y_group_ = add_group_ = probe_group_ =
      nullptr;
  kept_depth_ = kept_colour_ = nullptr;
  made_for_depth_ = made_for_colour_ = nullptr;
  target_width_ = target_height_ = 0;
  const wgpu::Device& device = device_.device;
  const bool made = make_checked(device_, "Shadow", [&] {
    // The shader text depends on the sample count, as does the multisampled flag of binding 1
    // below; the two have to agree. The string must also outlive the module's creation, since the
    // source only views it.
    const std::string code = shadow_program_wgsl(samples);
    wgpu::ShaderSourceWGSL source{};
    source.code = wgpu::StringView(code.data(), code.size());
    wgpu::ShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source;
    module_desc.label = "Shadow";
    const wgpu::ShaderModule module = device.CreateShaderModule(&module_desc);

    // These six bindings are filled in the same order by screen_group; a change to one needs the
    // same change in the other.
    wgpu::BindGroupLayoutEntry entries[6]{};
    for (uint32_t i = 0; i < 6; ++i) {
      entries[i].binding = i;
      entries[i].visibility = wgpu::ShaderStage::Fragment;
    }
    entries[0].buffer.type = wgpu::BufferBindingType::Uniform;
    entries[0].buffer.minBindingSize = sizeof(ShadowParams);
    entries[1].texture.sampleType = wgpu::TextureSampleType::Depth;
    entries[1].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    entries[1].texture.multisampled = samples > 1;
    entries[2].texture.sampleType = wgpu::TextureSampleType::Depth;
    entries[2].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    // The picture is only loaded, whatever the scene's colour format.
    entries[3].texture.sampleType = wgpu::TextureSampleType::UnfilterableFloat;
    entries[3].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    // Filterable, unlike the picture above, so this slot can be used with the sampler. The mask's
    // R8Unorm and the air's RGBA16Float both allow it.
    entries[4].texture.sampleType = wgpu::TextureSampleType::Float;
    entries[4].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    entries[5].sampler.type = wgpu::SamplerBindingType::Filtering;
    wgpu::BindGroupLayoutDescriptor layout{};
    layout.label = "Shadow";
    layout.entryCount = 6;
    layout.entries = entries;
    screen_layout_ = device.CreateBindGroupLayout(&layout);
    // Group 0 is the unit's own and group 1 the vertex uniforms. screen_pass sets the first itself
    // and leaves the second to uniforms_.bind.
    const wgpu::BindGroupLayout groups[2] = {screen_layout_, uniforms_.layout};
    wgpu::PipelineLayoutDescriptor pipeline_layout{};
    pipeline_layout.label = "Shadow";
    pipeline_layout.bindGroupLayoutCount = 2;
    pipeline_layout.bindGroupLayouts = groups;
    const wgpu::PipelineLayout screen = device.CreatePipelineLayout(&pipeline_layout);

    wgpu::BlendState multiply{};
    // Source times destination: a mask of 0.25 over a picture value of 0.8 leaves 0.2, and a mask
    // of 1 changes nothing. The alpha factors keep the destination's alpha.
    multiply.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Dst, wgpu::BlendFactor::Zero};
    multiply.alpha = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero, wgpu::BlendFactor::One};
    wgpu::BlendState screen_blend{};
    // Source plus destination times one minus source: 0.5 over 0.5 gives 0.75. Values within 0..1
    // therefore brighten without passing 1.
    screen_blend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrc};
    screen_blend.alpha = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero, wgpu::BlendFactor::One};
    const wgpu::ColorWriteMask rgb =
        wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue;
    const wgpu::ColorWriteMask all = wgpu::ColorWriteMask::All;
    // Read only while building, so switching the debug view shows up at the next rebuild and not
    // before.
    const bool show = debug_views().shadow;  // the picture becomes the mask
    using F = wgpu::TextureFormat;
    shade_ = make_screen_pipeline(device, module, screen, {"shade", F::R8Unorm, 1, nullptr, all});
    // Unlike the passes that fill the unit's own targets, this one draws into the scene's colour,
    // so it must carry the scene's format and sample count.
    apply_ = make_screen_pipeline(device, module, screen,
                                  {"apply", format, samples, show ? nullptr : &multiply, rgb});
    vol_ = make_screen_pipeline(device, module, screen, {"vol", F::RGBA16Float, 1, nullptr, all});
    soften_ = make_screen_pipeline(device, module, screen, {"vol_soften", F::RGBA16Float, 1, nullptr, all});
    add_ = make_screen_pipeline(device, module, screen, {"vol_add", format, samples, &screen_blend, rgb});
    probe_cell_ =
        make_screen_pipeline(device, module, screen, {"probe_cell", F::RGBA8Unorm, 1, nullptr, all});
  });
  if (!made || !probe_cell_) {
    // Logged once; tried again only for another sample count or format.
    shade_ = apply_ = vol_ = soften_ = add_ = probe_cell_ = nullptr;
    screen_failed_ = true;
    return false;
  }
  return true;
}

// All screen passes share one layout, so every binding needs a view even where a pass has no use
// for it; blank_view_ fills those. It also keeps a pass from binding the texture it renders to,
// which WebGPU forbids. kept_depth_ and atlas_view_ must be set before the call, as the group
// holds the views of that moment.
wgpu::BindGroup ShadowUnit::screen_group(const char* label, const wgpu::Buffer& params,
                                         const wgpu::TextureView& colour, const wgpu::TextureView& mask) {
  wgpu::BindGroupEntry entries[6]{};
  for (uint32_t i = 0; i < 6; ++i) entries[i].binding = i;
  entries[0].buffer = params;
  entries[0].size = sizeof(ShadowParams);
  entries[1].textureView = kept_depth_;
  entries[2].textureView = atlas_view_;
  entries[3].textureView = colour;
  entries[4].textureView = mask;
  entries[5].sampler = sampler_;
  wgpu::BindGroupDescriptor desc{};
  desc.label = label;
  desc.layout = screen_layout_;
  desc.entryCount = 6;
  desc.entries = entries;
  return device_.device.CreateBindGroup(&desc);
}

// Makes the mask, the two air targets and all the groups for one set of scene views. A failure
// leaves mask_ null, so the next prepare_screen tries again, whereas a failed pipeline build is
// not retried.
bool ShadowUnit::make_targets(const SceneViews& views) {
  target_width_ = views.width;
  target_height_ = views.height;
  kept_depth_ = views.depth;
  kept_colour_ = views.single;
  // Raw pointers for comparison only. kept_depth_ and kept_colour_ hold references to the same
  // views, so a new view cannot turn up at an old address and be taken for them.
  made_for_depth_ = views.depth.Get();
  made_for_colour_ = views.single.Get();
  const wgpu::Device& device = device_.device;
  // A quarter of the size, rounded up: 1920 gives 480 and 1921 gives 481. A width of 1 still gives
  // 1, so a non-empty scene never asks for an empty texture.
  const uint32_t air_width = (views.width + 3) / 4, air_height = (views.height + 3) / 4;
  const bool made = make_checked(device_, "Shadow mask", [&] {
    mask_ = make_target(device, "Shadow mask", views.width, views.height, wgpu::TextureFormat::R8Unorm);
    mask_view_ = view_of(mask_, "Shadow mask");
    shade_group_ = screen_group("Shadow mask", params_[0], kept_colour_, blank_view_);
    apply_group_ = screen_group("Shadow apply", params_[0], blank_view_, mask_view_);
    air_a_ = make_target(device, "Shadow air", air_width, air_height, wgpu::TextureFormat::RGBA16Float);
    air_a_view_ = view_of(air_a_, "Shadow air");
    air_b_ = make_target(device, "Shadow air", air_width, air_height, wgpu::TextureFormat::RGBA16Float);
    air_b_view_ = view_of(air_b_, "Shadow air");
    vol_group_ = screen_group("Volumetric", params_[0], kept_colour_, blank_view_);
    // The softening groups alternate: the first reads air_a_ with the (1, 0) parameters, the
    // second air_b_ with the (0, 1) ones. The add group reads air_a_ again, so the softened result
    // has to end up there.
    soften_x_group_ = screen_group("Volumetric", params_[0], kept_colour_, air_a_view_);
    soften_y_group_ = screen_group("Volumetric", params_[1], kept_colour_, air_b_view_);
    add_group_ = screen_group("Volumetric", params_[0], blank_view_, air_a_view_);
    probe_group_ = screen_group("Shadow probe", params_[0], kept_colour_, mask_view_);
  });
  if (!made) {
    mask_ = air_a_ = air_b_ = nullptr;
    shade_group_ = apply_group_ = vol_group_ = soften_x_group_ = soften_y_group_ = add_group_ = probe_group_ =
        nullptr;
    return false;
  }
  return true;
}

// Pipelines come first because the groups need their layout. A rebuild also clears mask_, so the
// check below always continues into make_targets after one.
bool ShadowUnit::prepare_screen(const SceneViews& views) {
  if (views.samples != built_samples_ || views.format != built_format_) {
    if (!build_pipelines(views.samples, views.format)) return false;
  } else if (screen_failed_) {
    return false;
  }
  if (!mask_ || views.width != target_width_ || views.height != target_height_ ||
      views.depth.Get() != made_for_depth_ || views.single.Get() != made_for_colour_)
    return make_targets(views);
  return true;
}

// Must run outside a render pass, since the encoder cannot write buffers while one is open.
void ShadowUnit::upload_params(const wgpu::CommandEncoder& encoder, const LightingBlock& block,
                               const SceneViews& views) {
  ShadowParams p = shadow_params(block, views);
  // In the command stream, like the tiles: each output's passes read their own.
  encoder.WriteBuffer(params_[0], 0, &p, sizeof(p));
  // The second buffer differs only in this pair, (0, 1) in place of (1, 0); soften_y_group_ is the
  // group that binds it.
  p.misc[2] = 0.0f;
  p.misc[3] = 1.0f;
  encoder.WriteBuffer(params_[1], 0, &p, sizeof(p));
  counts_.last_haze = p.misc[0];
}

// Encodes one whole pass that draws a single triangle. With load set, the target's content is kept
// and the clear colour goes unused; a null resolve view means no resolve.
void ShadowUnit::screen_pass(const wgpu::CommandEncoder& encoder, const char* label,
                             const wgpu::RenderPipeline& pipeline, const wgpu::BindGroup& group,
                             const wgpu::TextureView& target, const wgpu::TextureView& resolve, bool load,
                             const wgpu::Color& clear, const LightingBlock& block) {
  wgpu::RenderPassColorAttachment attachment{};
  attachment.view = target;
  attachment.resolveTarget = resolve;
  attachment.loadOp = load ? wgpu::LoadOp::Load : wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  attachment.clearValue = clear;
  wgpu::RenderPassDescriptor desc{};
  desc.label = label;
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &attachment;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  // Group 1 is declared in the pipeline layout, so it has to be bound before the draw, at the
  // offsets this block carries.
  uniforms_.bind(pass, block.uniform_offset_a, block.uniform_offset_b);
  pass.Draw(3, 1);
  pass.End();
}

// Draws the mask into its own target, then applies it to the scene's colour. Without tiles, an
// atlas, both scene views or a viewport with some area, nothing is encoded and the picture stays
// as it was.
void ShadowUnit::encode_mask(const wgpu::CommandEncoder& encoder, const LightingBlock& block,
                             const SceneViews& views) {
  if (block.tile_count <= 0 || !atlas_ || !views.depth || !views.single || views.viewport[2] <= 0.0f ||
      views.viewport[3] <= 0.0f)
    return;
  if (!prepare_screen(views)) return;
  upload_params(encoder, block, views);
  // Opened only after the last early return, so each zone begun here is also ended.
  const gpu_prof::GpuZoneScope zone = gpu_prof::begin_zone(encoder, "Shadows");
  // Cleared to white, which the multiply in the apply pass treats as no shadow.
  screen_pass(encoder, "Shadow mask", shade_, shade_group_, mask_view_, nullptr, false, {1, 1, 1, 1}, block);
  // The scene must be loaded here, as a clear would wipe the picture that is to be darkened. The
  // resolve view is handed over only for two or more samples, because WebGPU rejects a resolve
  // target on a single-sampled attachment.
  screen_pass(encoder, "Shadow apply", apply_, apply_group_, views.colour,
              views.samples >= 2 ? views.resolve : wgpu::TextureView{}, true, {0, 0, 0, 0}, block);
  gpu_prof::end_zone(zone);
  ++counts_.masks;
}

}  // namespace vantor::post
