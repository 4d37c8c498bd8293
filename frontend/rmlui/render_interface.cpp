// The render interface's frames, passes, geometry, textures, scissor and
// clip mask, and the program's recording services.
#include "frontend/rmlui/render_interface.h"

#include "frontend/rmlui/system_interface.h"
#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/staging.h"
#include "gfx/log.h"
#include "textures/image_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantor::rmlui {
namespace {

// Shared by the error and warning reports further down: bad runtime textures, unreadable image
// files and clip masks nested too deeply.
constexpr LogModule kLog{"vantor::rmlui::RenderInterface"};

// Decides the shader gamma in init_resources: a format listed here gives 2.2, and one that is
// missing falls through to 1.0, so a new sRGB target format has to be added here.
bool srgb_format(uint32_t format) {
  switch (wgpu::TextureFormat(format)) {
    case wgpu::TextureFormat::RGBA8UnormSrgb:
    case wgpu::TextureFormat::BGRA8UnormSrgb:
    case wgpu::TextureFormat::BC1RGBAUnormSrgb:
    case wgpu::TextureFormat::BC2RGBAUnormSrgb:
    case wgpu::TextureFormat::BC3RGBAUnormSrgb:
    case wgpu::TextureFormat::BC7RGBAUnormSrgb:
    case wgpu::TextureFormat::ETC2RGB8UnormSrgb:
    case wgpu::TextureFormat::ETC2RGB8A1UnormSrgb:
    case wgpu::TextureFormat::ETC2RGBA8UnormSrgb:
    case wgpu::TextureFormat::ASTC4x4UnormSrgb:
      return true;
    default:
      return false;
  }
}

// Scales red, green and blue by alpha in place and leaves alpha as it is. The division truncates:
// 200 at alpha 128 gives 25600 / 255 = 100. The i + 3 bound skips a trailing group of fewer than
// four bytes.
void premultiply_rows(std::vector<uint8_t>& pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const uint32_t a = pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) pixels[i + c] = uint8_t(uint32_t(pixels[i + c]) * a / 255);
  }
}

}  // namespace

// Binds each recording service to the program's own gfx call. The interface records only through
// this table, so another table can be passed to its constructor to run it against something else.
RenderServices RenderServices::program() {
  RenderServices s;
  s.pipeline = [](const PipelineConfig& config) { return gfx::pipeline_ref(config); };
  s.begin_pass = [](const gfx::CustomPassDesc& desc) { gfx::begin_custom_render_pass(desc); };
  s.end_pass = [] { gfx::end_render_pass(); };
  s.set_viewport = [](const gfx::Viewport& v) { gfx::set_viewport(v); };
  s.set_scissor = [](const gfx::ScissorRect& r) { gfx::set_scissor(r); };
  s.push_verts = [](const void* bytes, uint64_t size) { return gfx::push_verts(bytes, size, 4); };
  s.push_indices = [](const void* bytes, uint64_t size) { return gfx::push_indices(bytes, size, 4); };
  s.push_uniform = [](const void* bytes, uint64_t size) { return gfx::push_uniform(bytes, size); };
  s.push_draw = [](const RmlUiDrawData& draw) {
    gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::RmlUi, draw));
  };
  s.texture_group = [](const wgpu::TextureView& view) { return rmlui_texture_bind_group(view); };
  s.effect_group = [] { return rmlui_effect_bind_group(); };
  // Without a device this yields an empty texture. Callers test the handle before creating a view,
  // and a missing view later makes passes on that target be skipped.
  s.create_texture = [](const wgpu::TextureDescriptor& desc) {
    const wgpu::Device& device = gpu::device();
    return device ? device.CreateTexture(&desc) : wgpu::Texture{};
  };
  s.stage_upload = [](const void* rows, uint32_t row_bytes, uint32_t row_count, const wgpu::Texture& texture,
                      const wgpu::Extent3D& extent) {
    wgpu::TexelCopyTextureInfo destination{};
    destination.texture = texture;
    destination.mipLevel = 0;
    destination.origin = {0, 0, 0};
    destination.aspect = wgpu::TextureAspect::All;
    gfx::stage_texture_upload(rows, row_bytes, row_count, texture, destination, extent);
  };
  s.copy_texture = [](const wgpu::TexelCopyTextureInfo& source, const wgpu::TexelCopyTextureInfo& destination,
                      const wgpu::Extent3D& extent) {
    gfx::enqueue_texture_copy(wgpu::TexelCopyTextureInfo(source), wgpu::TexelCopyTextureInfo(destination),
                              extent);
  };
  // Only the yes or no of the lookup matters here; the pipeline it finds is thrown away.
  // keep_game_picture uses the answer to tell whether its copy was really drawn.
  s.pipeline_ready = [](uint64_t id) {
    wgpu::RenderPipeline built;
    return gfx::lookup_pipeline(id, built);
  };
  s.null_backend = [] { return rmlui_null_backend(); };
  s.provider = [](std::string_view source) { return texture_provider_lookup(source); };
  return s;
}

WebGPURenderInterface::WebGPURenderInterface(RenderServices services) : services_(std::move(services)) {}

// Frees just what the interface made for itself, the white texel and the full-context quad.
// Geometry and texture handles given out to RmlUi stay the caller's to release.
WebGPURenderInterface::~WebGPURenderInterface() {
  for (LayerTarget& t : post_) t = {};
  layers_.clear();
  clip_view_ = nullptr;
  clip_texture_ = nullptr;
  game_ = {};
  kept_game_ = {};
  if (white_ != 0) ReleaseTexture(white_);
  delete quad_;
}

// Sizes the space RmlUi lays out in, which may differ from the target's pixels. When a side is
// zero or negative, the scissor and texcoord limits fall back to the target size, while the
// projection and the mask quad use 1.
void WebGPURenderInterface::set_context_size(int width, int height) {
  context_width_ = width;
  context_height_ = height;
}

// The colour format and single sample must agree with the targets made by ensure_target and with
// the passes opened below. The caller varies only shader, vertex kind, stencil, blending and write
// mask: 15 writes all four channels, 0 none.
uint64_t WebGPURenderInterface::pipeline(uint32_t shader, uint32_t vertex_kind, uint32_t stencil_mode,
                                         uint32_t blend_mode, uint32_t write_mask) {
  PipelineConfig config;
  config.version = kPipelineVersion;
  config.shader = shader;
  config.color_format = color_format_;
  config.sample_count = 1;
  config.vertex_kind = vertex_kind;
  config.stencil_format = uint32_t(wgpu::TextureFormat::Stencil8);
  config.stencil_mode = stencil_mode;
  config.blend_mode = blend_mode;
  config.write_mask = write_mask;
  return services_.pipeline(config);
}

// Must run before untextured geometry is drawn, since draw_geometry falls back to the white texel
// and gives up if there is none. A repeated call refreshes gamma but keeps the existing texel.
void WebGPURenderInterface::init_resources() {
  gamma_ = srgb_format(color_format_) ? 2.2f : 1.0f;
  if (white_ == 0) {
    const uint8_t texel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    white_ = GenerateTexture(texel, {1, 1});
  }
}

// Blending is off, so the picture replaces what lies under it. Both the kept copy and the base
// layer draw use this one configuration.
uint64_t WebGPURenderInterface::seed_pipeline() {
  return pipeline(kShaderSeed, kVertexFullTarget, kStencilNone, kBlendNone, 15);
}

// Asks for the copy pipeline ahead of its first draw. The id is dropped because later users ask
// for it again with the same configuration.
void WebGPURenderInterface::prepare_pipelines() { seed_pipeline(); }

// --- frames and passes ---

void WebGPURenderInterface::begin_ui_frame(const gpu::RenderTexture& layer, const GameFrame& game,
                                           bool showing) {
  // The game's views are borrowed for one frame, until end_ui_frame lets go of them. No pass is
  // opened here: the first draw does that through ensure_base_layer, which relies on the flags
  // reset below.
  game_ = game;
  target_width_ = layer.width;
  target_height_ = layer.height;
  target_depth_ = layer.depth_or_layers;
  viewport_ = {0.0f, 0.0f, float(target_width_), float(target_height_), 0.0f, 1.0f};
  layers_in_use_ = 1;
  layer_stack_ = {0};
  current_layer_ = 0;
  showing_ = showing;
  scissor_enabled_ = false;
  clip_mask_enabled_ = false;
  in_frame_ = true;
  pass_open_ = false;
  base_started_ = false;
  stencil_reference_ = 0;
  // Slot 0 must exist before it is assigned below. Further slots keep their textures from earlier
  // frames.
  if (layers_.empty()) layers_.emplace_back();
  // Indexed by position in post_, so the list needs at least as many labels as post_ has entries.
  static const char* const kPostLabels[] = {"RmlUi Postprocess A", "RmlUi Postprocess B",
                                            "RmlUi Postprocess C", "RmlUi Blend Mask"};
  for (size_t i = 0; i < post_.size(); ++i) ensure_target(post_[i], kPostLabels[i]);
  // Layer 0 wraps the caller's texture instead of owning one, so it is set anew each frame and
  // never goes through ensure_target.
  layers_[0] = {layer.texture, layer.view, target_width_, target_height_, target_depth_};
}

// Returns whether the base layer was started in this frame, so the caller can tell a drawn frame
// from an untouched one. The flag is read before it is reset for the next frame.
bool WebGPURenderInterface::end_ui_frame() {
  end_pass();
  layer_stack_.clear();
  // Drops the references to the caller's texture but keeps the slot itself.
  if (!layers_.empty()) layers_[0] = {};
  game_ = {};
  // The page closed: the next one keeps the picture of its own frame.
  if (!showing_) {
    kept_game_ = {};
    kept_ = false;
  }
  in_frame_ = false;
  showing_ = false;
  const bool drew = base_started_;
  base_started_ = false;
  return drew;
}

// Does nothing when no pass is open. The functions that open a pass call it first, so passes
// follow one another and never nest.
void WebGPURenderInterface::end_pass() {
  if (!pass_open_) return;
  services_.end_pass();
  pass_open_ = false;
}

void WebGPURenderInterface::set_viewport(const gfx::Viewport& viewport) { services_.set_viewport(viewport); }

// The previous pass is ended even if the layer turns out to be unusable; pass_open_ then stays
// false and later draws are skipped. On success the layer becomes current, which is where
// resume_layer returns to.
void WebGPURenderInterface::open_layer_pass(size_t layer, uint32_t load_op, const char* label,
                                            bool clear_stencil) {
  end_pass();
  if (layer >= layers_.size() || !layers_[layer].view) return;
  current_layer_ = layer;
  gfx::CustomPassDesc desc{};
  desc.label = label;
  desc.colour_view = layers_[layer].view;
  // One stencil serves every layer, so a clip mask carries over from layer to layer unless the
  // caller asks for clear_stencil.
  desc.depth_view = ensure_clip_stencil();
  desc.width = target_width_;
  desc.height = target_height_;
  desc.layers = 1;
  desc.sample_count = 1;
  desc.colour_load_op = load_op;
  desc.colour_store_op = uint32_t(wgpu::StoreOp::Store);
  // If the stencil could not be created, the pass still runs with colour alone.
  desc.has_stencil = bool(desc.depth_view);
  desc.stencil_load_op = uint32_t(clear_stencil ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load);
  // Storing the stencil lets resume_layer load the mask again after an effect has interrupted the
  // layer.
  desc.stencil_store_op = uint32_t(wgpu::StoreOp::Store);
  desc.stencil_clear = 0;
  // A pass that only clears must still run.
  desc.always_encode = true;
  services_.begin_pass(desc);
  pass_open_ = true;
  // A new WebGPU pass starts with default viewport and scissor, so both are set again. pass_open_
  // has to be true by now, because apply_scissor returns early otherwise.
  set_viewport(viewport_);
  apply_scissor();
}

// For passes that copy or filter whole pictures: no stencil is attached and current_layer_ is left
// alone, so drawing can return to the interrupted layer afterwards.
void WebGPURenderInterface::open_target_pass(const wgpu::TextureView& view, uint32_t load_op,
                                             const char* label) {
  end_pass();
  if (!view) return;
  gfx::CustomPassDesc desc{};
  desc.label = label;
  desc.colour_view = view;
  desc.width = target_width_;
  desc.height = target_height_;
  desc.layers = 1;
  desc.sample_count = 1;
  desc.colour_load_op = load_op;
  desc.colour_store_op = uint32_t(wgpu::StoreOp::Store);
  desc.always_encode = true;
  services_.begin_pass(desc);
  pass_open_ = true;
  set_viewport(viewport_);
  apply_scissor();
}

// Keeps the stencil while the target size is unchanged. A resize makes a new one and loses the old
// mask; a failed creation leaves the view empty, so the next call tries again.
wgpu::TextureView WebGPURenderInterface::ensure_clip_stencil() {
  if (clip_view_ && clip_width_ == target_width_ && clip_height_ == target_height_) return clip_view_;
  wgpu::TextureDescriptor desc{};
  desc.label = "RmlUi Clip Mask Stencil";
  // WebGPU refuses zero-sized textures, hence the minimum of 1. The size remembered below is the
  // unclamped one: a target width of 0 makes a texture 1 wide but stores 0, so the next comparison
  // still matches.
  desc.size = {std::max(1u, target_width_), std::max(1u, target_height_), 1};
  desc.format = wgpu::TextureFormat::Stencil8;
  desc.usage = wgpu::TextureUsage::RenderAttachment;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  clip_texture_ = services_.create_texture(desc);
  clip_view_ = nullptr;
  if (clip_texture_) {
    wgpu::TextureViewDescriptor view{};
    view.label = "RmlUi Clip Mask Stencil View";
    view.aspect = wgpu::TextureAspect::StencilOnly;
    clip_view_ = clip_texture_.CreateView(&view);
  }
  clip_width_ = target_width_;
  clip_height_ = target_height_;
  return clip_view_;
}

void WebGPURenderInterface::ensure_target(LayerTarget& target, const char* label) {
  ensure_target(target, label, target_width_, target_height_);
}

// Reuses the target if its size fits, otherwise replaces it and loses its contents. The old
// texture is dropped first, so a failed creation leaves an empty view and is retried at the next
// call.
void WebGPURenderInterface::ensure_target(LayerTarget& target, const char* label, uint32_t width,
                                          uint32_t height) {
  if (target.view && target.width == width && target.height == height) return;
  target = {};
  wgpu::TextureDescriptor desc{};
  desc.label = label;
  desc.size = {std::max(1u, width), std::max(1u, height), 1};
  desc.format = wgpu::TextureFormat(color_format_);
  // There is no CopyDst here: these targets can be sampled, rendered to and copied from, but are
  // filled only by drawing. That is why the kept game picture is made with a pass and not a
  // texture copy.
  desc.usage =
      wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  target.texture = services_.create_texture(desc);
  if (target.texture) target.view = target.texture.CreateView();
  target.width = width;
  target.height = height;
  target.depth = 1;
}

// Turns RmlUi's region into the pass's scissor. A disabled region, or one whose edges are
// reversed, means the whole context; equal edges are a valid empty region and clip everything.
void WebGPURenderInterface::apply_scissor() {
  if (!pass_open_) return;
  const int w = context_width_ > 0 ? context_width_ : int(target_width_);
  const int h = context_height_ > 0 ? context_height_ : int(target_height_);
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  const auto& s = scissor_;
  if (scissor_enabled_ && s[0] <= s[2] && s[1] <= s[3]) {
    // Each far edge is clamped from its near edge upwards, so the size cannot go negative. In an
    // 800 by 600 context, (-10, 20, 900, 100) becomes (0, 20, 800, 100).
    x0 = std::clamp(s[0], 0, w);
    y0 = std::clamp(s[1], 0, h);
    x1 = std::clamp(s[2], x0, w);
    y1 = std::clamp(s[3], y0, h);
  }
  set_region_scissor(x0, y0, std::max(x1, x0), std::max(y1, y0));
}

// WebGPU rejects a scissor that reaches outside the attachment, so the size is cut to the room
// left. On a target 640 wide, a region from 600 to 700 gets width min(100, 40) = 40.
void WebGPURenderInterface::set_region_scissor(int x0, int y0, int x1, int y1) {
  const int x = std::clamp(x0, 0, int(target_width_));
  const int y = std::clamp(y0, 0, int(target_height_));
  const int width = std::min(std::max(x1 - x0, 0), int(target_width_) - x);
  const int height = std::min(std::max(y1 - y0, 0), int(target_height_) - y);
  services_.set_scissor(
      {uint32_t(x), uint32_t(y), uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0))});
}

// Starts the frame's base layer at the first draw, once per frame. Draws that may be first have to
// call it before resume_layer, or the layer would be loaded without having been cleared.
void WebGPURenderInterface::ensure_base_layer() {
  if (!in_frame_ || base_started_ || layers_.empty() || !layers_[0].view) return;
  base_started_ = true;
  if (!showing_) {
    open_layer_pass(0, uint32_t(wgpu::LoadOp::Clear), "RmlUi transparent base layer pass", true);
    return;
  }
  // The game picture under the menus, opaque, where the presenter shows it.
  // Its copy is kept when the page opens: the game's own targets may be
  // cleared or remade while it is held under the page.
  if (!kept_ || (game_.copies != 0 && game_.copies != kept_copies_)) keep_game_picture();
  // Until the copy is kept (its pipeline still building), the game's own.
  const wgpu::TextureView& picture = kept_ ? kept_game_.view : game_.view;
  const uint32_t picture_width = kept_ ? kept_game_.width : game_.width;
  const uint32_t picture_height = kept_ ? kept_game_.height : game_.height;
  // The clear also covers whatever the fitted picture leaves free around it.
  open_target_pass(layers_[0].view, uint32_t(wgpu::LoadOp::Clear), "RmlUi game frame copy pass");
  if (picture && picture_width != 0 && picture_height != 0) {
    const gfx::Viewport box = gpu::fit_viewport(target_width_, target_height_, picture_width, picture_height);
    set_viewport(box);
    // Replaces the RmlUi scissor that open_target_pass has just applied, which could otherwise cut
    // off part of the game picture.
    set_region_scissor(int(box.left), int(box.top), int(box.left + box.width), int(box.top + box.height));
    SeedUniforms seed;
    seed.sampler_mode = services_.null_backend() ? 1 : 0;
    seed.frame_left = box.left;
    seed.frame_top = box.top;
    seed.frame_width = box.width;
    seed.frame_height = box.height;
    const uint32_t offset = push_effect(&seed, sizeof seed);
    draw_fullscreen(services_.texture_group(picture), seed_pipeline(), true, offset);
  }
  // Loading keeps the picture just drawn. The stencil is cleared here because the copy pass had
  // none attached, and the last frame's mask would still be in it.
  open_layer_pass(0, uint32_t(wgpu::LoadOp::Load), "RmlUi base layer pass", true);
}

// kept_ goes false first, so each early return makes ensure_base_layer show the game's own view
// and try again in a later frame.
void WebGPURenderInterface::keep_game_picture() {
  kept_ = false;
  if (!game_.view || game_.width == 0 || game_.height == 0) return;
  ensure_target(kept_game_, "RmlUi Kept Game Picture", game_.width, game_.height);
  if (!kept_game_.view) return;
  // The id is held so that the draw and the readiness test below speak of the same pipeline.
  const uint64_t copy = seed_pipeline();
  end_pass();
  gfx::CustomPassDesc desc{};
  desc.label = "RmlUi kept game picture pass";
  desc.colour_view = kept_game_.view;
  desc.width = kept_game_.width;
  desc.height = kept_game_.height;
  desc.layers = 1;
  desc.sample_count = 1;
  desc.colour_load_op = uint32_t(wgpu::LoadOp::Clear);
  desc.colour_store_op = uint32_t(wgpu::StoreOp::Store);
  desc.always_encode = true;
  services_.begin_pass(desc);
  pass_open_ = true;
  // Viewport and scissor are set directly because the usual helpers work with the UI target's
  // size, while this texture has the game's size.
  set_viewport({0.0f, 0.0f, float(kept_game_.width), float(kept_game_.height), 0.0f, 1.0f});
  services_.set_scissor({0, 0, kept_game_.width, kept_game_.height});
  SeedUniforms seed;
  seed.sampler_mode = services_.null_backend() ? 1 : 0;
  seed.frame_width = float(kept_game_.width);
  seed.frame_height = float(kept_game_.height);
  const uint32_t offset = push_effect(&seed, sizeof seed);
  draw_fullscreen(services_.texture_group(game_.view), copy, true, offset);
  // The pass must be closed before the base layer samples this texture: WebGPU does not allow one
  // texture to be attachment and sampled input in the same pass.
  end_pass();
  // A draw whose pipeline is still building is dropped, and the copy with
  // it: tried again next frame, while the game's own picture stands in.
  kept_ = services_.pipeline_ready == nullptr || services_.pipeline_ready(copy);
  // Remembers which picture was copied. While a page stays open, a different non-zero count makes
  // ensure_base_layer take a new copy; a count of 0 keeps the old one.
  if (kept_) kept_copies_ = game_.copies;
}

// Reopens the current layer with its colour and stencil loaded, as after an effect pass. An
// already open pass is left as it is. False means there is nothing to draw into, and callers give
// up.
bool WebGPURenderInterface::resume_layer(const char* label) {
  if (!pass_open_ && in_frame_ && current_layer_ < layers_.size() && layers_[current_layer_].view)
    open_layer_pass(current_layer_, uint32_t(wgpu::LoadOp::Load), label, false);
  return pass_open_;
}

// --- uniforms and draws ---

uint32_t WebGPURenderInterface::push_effect(const void* block, size_t size) {
  // The effect window is bound whole: push all of it.
  std::array<uint8_t, kEffectWindow> window{};
  // A shorter block leaves the rest of the window zero, and a longer one is cut to the window
  // size.
  std::memcpy(window.data(), block, std::min<size_t>(size, window.size()));
  return services_.push_uniform(window.data(), window.size()).offset;
}

gfx::BufferRange WebGPURenderInterface::push_geometry_uniforms(Rml::Vector2f translation) {
  // The minimum of 1 avoids dividing by zero. In an 800 by 600 context, (0, 0) maps to (-1, 1) and
  // (800, 600) to (1, -1), so y runs downwards as RmlUi expects. Depth 0 lands at 0.5.
  const float w = float(std::max(context_width_, 1)), h = float(std::max(context_height_, 1));
  // Rows (2/w, 0, 0, -1), (0, -2/h, 0, 1), (0, 0, 0.00005, 0.5), (0, 0, 0, 1), column-major.
  const float p[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 0.00005f, 0, -1.0f, 1.0f, 0.5f, 1.0f};
  Uniforms u;
  // Projection times transform, so the transform acts first, in context pixels. For a shift of 400
  // in an 800 wide context, column 3 row 0 is 2/800 * 400 - 1 = 0.
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += p[k * 4 + row] * transform_.m[col * 4 + k];
      u.mvp[size_t(col * 4 + row)] = sum;
    }
  u.translation = {translation.x, translation.y, 0.0f, 1.0f};
  u.gamma = gamma_;
  return services_.push_uniform(&u, sizeof u);
}

void WebGPURenderInterface::draw_geometry(const GeometryRecord* geometry, Rml::Vector2f translation,
                                          TextureRecord* texture, uint64_t pipeline_id) {
  // The base layer starts even if the geometry turns out to be empty, so such a draw still makes
  // end_ui_frame return true.
  ensure_base_layer();
  if (!resume_layer("RmlUi resumed geometry layer pass")) return;
  if (texture == nullptr) texture = reinterpret_cast<TextureRecord*>(white_);
  if (geometry == nullptr || texture == nullptr || geometry->indices.empty()) return;
  // Pixels are staged at the texture's first draw, so one that is never drawn costs no upload. The
  // processor's copy is then freed and the flag stops a second attempt.
  if (!texture->uploaded) {
    if (texture->texture && !texture->pixels.empty())
      services_.stage_upload(texture->pixels.data(), texture->bytes_per_row, texture->height,
                             texture->texture, {texture->width, texture->height, 1});
    texture->pixels.clear();
    texture->pixels.shrink_to_fit();
    texture->uploaded = true;
  }
  RmlUiDrawData draw;
  draw.pipeline = pipeline_id;
  draw.uniforms = push_geometry_uniforms(translation);
  draw.vertices =
      services_.push_verts(geometry->vertices.data(), geometry->vertices.size() * sizeof(Rml::Vertex));
  draw.indices = services_.push_indices(geometry->indices.data(), geometry->indices.size() * sizeof(int));
  draw.group1 = services_.texture_group(texture->view);
  draw.index_count = uint32_t(geometry->indices.size());
  // The reference is taken at the moment of recording, which lets RenderToClipMask change it
  // between two draws.
  draw.stencil_reference = stencil_reference_;
  draw.blend_constant_set = 1;
  services_.push_draw(draw);
}

// Unlike draw_geometry this opens no pass and silently does nothing without one. An effect draw
// binds the shared uniform group at the offset from push_effect; other draws may pass their own
// second group.
void WebGPURenderInterface::draw_fullscreen(uint64_t texture_group, uint64_t pipeline_id, bool effect,
                                            uint32_t effect_offset, uint64_t group2) {
  if (!pass_open_) return;
  RmlUiDrawData draw;
  draw.pipeline = pipeline_id;
  draw.group1 = texture_group;
  if (effect) {
    draw.group2 = services_.effect_group();
    draw.group2_offset = effect_offset;
    draw.flags = kGroup2Dynamic | kGroup2Effect;
  } else {
    draw.group2 = group2;
  }
  // Three vertices without any buffer: the vertex stage has to produce the covering triangle
  // itself, so the pipeline must be a full-target one.
  draw.non_indexed = 1;
  draw.vertex_count = 3;
  draw.stencil_reference = stencil_reference_;
  services_.push_draw(draw);
}

// The source must not be the target of the open pass, since WebGPU forbids reading a texture while
// rendering to it.
void WebGPURenderInterface::draw_target(const LayerTarget& source, uint64_t pipeline_id, bool effect,
                                        uint32_t offset, uint64_t group2) {
  draw_fullscreen(services_.texture_group(source.view), pipeline_id, effect, offset, group2);
}

// --- slots 1 to 11 ---

Rml::CompiledGeometryHandle WebGPURenderInterface::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                                   Rml::Span<const int> indices) {
  // The spans are copied because the record outlives this call. The handle is the record's address
  // and stays valid until ReleaseGeometry; vertices and indices are pushed anew at each draw.
  auto* record = new GeometryRecord{{vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}};
  return Rml::CompiledGeometryHandle(record);
}

void WebGPURenderInterface::RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                                           Rml::TextureHandle texture) {
  draw_geometry(reinterpret_cast<const GeometryRecord*>(geometry), translation,
                reinterpret_cast<TextureRecord*>(texture),
                pipeline(kShaderTextured, kVertexGeometry, clip_stencil_mode(), kBlendPremultiplied, 15));
}

void WebGPURenderInterface::ReleaseGeometry(Rml::CompiledGeometryHandle geometry) {
  delete reinterpret_cast<GeometryRecord*>(geometry);
}

Rml::TextureHandle WebGPURenderInterface::texture_from_pixels(std::vector<uint8_t> pixels, uint32_t width,
                                                              uint32_t height) {
  return GenerateTexture(pixels, {int(width), int(height)});
}

// Asks the runtime provider first and reads a PNG file only if it has no such texture. Returns 0
// on failure and writes dimensions only on success.
Rml::TextureHandle WebGPURenderInterface::LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) {
  if (services_.provider) {
    if (const std::optional<RuntimeTexture> provided = services_.provider(source)) {
      // Widened to 64 bits before multiplying: 65536 by 65536 pixels need 17179869184 bytes, which
      // 32 bits cannot hold.
      const uint64_t needed = uint64_t(provided->width) * provided->height * 4;
      if (provided->width == 0 || provided->height == 0 || provided->pixels == nullptr ||
          provided->byte_count < needed) {
        log_report(kLog, LogLevel::Error, "Runtime texture provider returned invalid texture! Path: {}",
                   source);
        // An invalid runtime texture ends the load here; the file path is not tried in its place.
        return 0;
      }
      std::vector<uint8_t> pixels(provided->pixels, provided->pixels + needed);
      // Multiplying twice would darken the edges: 100 at alpha 128 becomes 50, and a second pass
      // would make it 25.
      if (!provided->premultiplied) premultiply_rows(pixels);
      dimensions = {int(provided->width), int(provided->height)};
      return texture_from_pixels(std::move(pixels), provided->width, provided->height);
    }
  }
  // libpng through the common reader, which refuses a header its bytes
  // cannot fill; it reports a damaged file itself (and empties the pixels).
  const std::string path = resolve_file_path(source);
  // The single byte tells two failures apart. If the vector comes back empty, the reader has
  // already reported the damage; if not, the failure is logged below.
  std::vector<uint8_t> pixels{0xAB};
  uint32_t width = 0, height = 0;
  // It becomes a texture: no larger than the device takes.
  if (!load_png_rgba(path, pixels, width, height, gpu_picture_side()) || width == 0 || height == 0) {
    if (!pixels.empty()) log_report(kLog, LogLevel::Error, "Failed to load texture! Path: {}", source);
    return 0;
  }
  premultiply_rows(pixels);
  dimensions = {int(width), int(height)};
  return texture_from_pixels(std::move(pixels), width, height);
}

// A side of zero or less gives the null handle 0. Otherwise a record is returned even when the GPU
// texture could not be created, and the caller owns it until ReleaseTexture.
Rml::TextureHandle WebGPURenderInterface::GenerateTexture(Rml::Span<const Rml::byte> source,
                                                          Rml::Vector2i dimensions) {
  if (dimensions.x <= 0 || dimensions.y <= 0) return 0;
  auto* record = new TextureRecord;
  record->width = uint32_t(dimensions.x);
  record->height = uint32_t(dimensions.y);
  record->bytes_per_row = record->width * 4;
  wgpu::TextureDescriptor desc{};
  desc.label = "RmlUi Texture";
  desc.size = {record->width, record->height, 1};
  desc.format = wgpu::TextureFormat::RGBA8Unorm;
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  record->texture = services_.create_texture(desc);
  if (record->texture) record->view = record->texture.CreateView();
  const size_t bytes = size_t(record->bytes_per_row) * record->height;
  // A source that is too short is not used at all; extra bytes are ignored. A 2 by 2 texture needs
  // 16 bytes.
  if (source.size() >= bytes) record->pixels.assign(source.begin(), source.begin() + std::ptrdiff_t(bytes));
  // With no pixels there is nothing to stage, so the texture counts as uploaded and keeps the
  // zeros WebGPU starts it with.
  record->uploaded = record->pixels.empty();
  return Rml::TextureHandle(record);
}

void WebGPURenderInterface::ReleaseTexture(Rml::TextureHandle texture) {
  delete reinterpret_cast<TextureRecord*>(texture);
  // Forgetting the handle keeps later draws off the freed record and lets init_resources make a
  // new texel.
  if (texture == white_) white_ = 0;
}

// Takes effect at once in an open pass. Between passes it is only stored, and the next pass
// applies it when it opens.
void WebGPURenderInterface::EnableScissorRegion(bool enable) {
  scissor_enabled_ = enable;
  apply_scissor();
}

void WebGPURenderInterface::SetScissorRegion(Rml::Rectanglei region) {
  scissor_ = {region.Left(), region.Top(), region.Right(), region.Bottom()};
  apply_scissor();
}

void WebGPURenderInterface::EnableClipMask(bool enable) {
  clip_mask_enabled_ = enable;
  // Back to the value of a cleared stencil. Enabling leaves the reference alone, since
  // RenderToClipMask may already have set it.
  if (!enable) stencil_reference_ = 0;
}

// Two triangles over the whole context, rebuilt when its size changes. All texcoords can be zero
// because the quad is drawn with the one-texel white texture.
void WebGPURenderInterface::ensure_fullscreen_quad() {
  const int w = std::max(context_width_, 1), h = std::max(context_height_, 1);
  if (quad_ != nullptr && quad_width_ == w && quad_height_ == h) return;
  delete quad_;
  const Rml::ColourbPremultiplied white{255, 255, 255, 255};
  quad_ = new GeometryRecord{{{{0, 0}, white, {0, 0}},
                              {{float(w), 0}, white, {0, 0}},
                              {{float(w), float(h)}, white, {0, 0}},
                              {{0, float(h)}, white, {0, 0}}},
                             {0, 1, 2, 0, 2, 3}};
  quad_width_ = w;
  quad_height_ = h;
}

// Builds the mask in the stencil and leaves stencil_reference_ at the value that marks the visible
// pixels. Later draws carry that reference, so the two must change together.
void WebGPURenderInterface::RenderToClipMask(Rml::ClipMaskOperation operation,
                                             Rml::CompiledGeometryHandle handle, Rml::Vector2f translation) {
  ensure_base_layer();
  if (!resume_layer("RmlUi resumed clip mask layer pass")) return;
  ensure_fullscreen_quad();
  const auto* geometry = reinterpret_cast<const GeometryRecord*>(handle);
  auto* white = reinterpret_cast<TextureRecord*>(white_);
  // Mask draws write the stencil only.
  auto draw = [&](const GeometryRecord* g, Rml::Vector2f t, uint32_t mode) {
    draw_geometry(g, t, white, pipeline(kShaderTextured, kVertexGeometry, mode, kBlendPremultiplied, 0));
  };
  // Set and its inverse: the whole target to one value, then the shape to
  // the other.
  const Rml::Matrix4f saved = transform_;
  // The quad is drawn without the element's transform, which could move it off part of the target;
  // the transform is back before the shape is drawn. Each reference is set before its draw because
  // draw_geometry copies it.
  auto fill = [&](uint32_t everywhere, uint32_t inside) {
    transform_ = Rml::Matrix4f::Identity();
    stencil_reference_ = everywhere;
    draw(quad_, {}, kStencilReplace);
    transform_ = saved;
    stencil_reference_ = inside;
    draw(geometry, translation, kStencilReplace);
  };
  switch (operation) {
    case Rml::ClipMaskOperation::Set:
      fill(0, 1);
      break;
    case Rml::ClipMaskOperation::SetInverse:
      fill(1, 0);
      // The fill ends with the reference at 0, the value inside the shape. The visible part is
      // outside it, where the stencil holds 1.
      stencil_reference_ = 1;
      break;
    case Rml::ClipMaskOperation::Intersect:
      // An 8-bit stencil ends at 255. Returning before the draw leaves mask and reference in step
      // at the last level that fits.
      if (stencil_reference_ >= 255) {
        log_report(
            kLog, LogLevel::Warning,
            "RmlUi clip mask nesting exceeded stencil capacity; further nested clipping may be incorrect");
        return;
      }
      draw(geometry, translation, kStencilIncrement);
      // Raised only after the draw, which still needs the old level. After a Set at 1, the overlap
      // with the next shape holds 2 and the reference becomes 2.
      ++stencil_reference_;
      break;
  }
}

// Null means no transform. The matrix stays in force for all following geometry until the next
// call; starting a frame does not reset it.
void WebGPURenderInterface::SetTransform(const Rml::Matrix4f* transform) {
  transform_ = transform != nullptr ? *transform : Rml::Matrix4f::Identity();
}

// Splits a blur into halvings of the picture and the sigma left to apply at the reduced size.
// Sigma 12 gives k = 8, level 3 and 12 / 8 = 1.5 remaining; sigma 2 gives k = 1, level 0 and keeps
// 2.
void WebGPURenderInterface::blur_level(float sigma, int* level, float* remaining) {
  const int k = int(sigma * 0.6666667f);
  *level = k < 1 ? 0 : std::clamp(int(std::log2(float(k))), 0, 10);
  *remaining = sigma / float(1 << *level);
}

// Returns least u, least v, greatest u, greatest v, drawn in by half a texel so filtering does not
// pick up neighbours. With a viewport 800 wide at 0, the region 100 to 300 gives 100.5 / 800 and
// 299.5 / 800.
std::array<float, 4> WebGPURenderInterface::texcoord_limits(int x0, int y0, int x1, int y1) const {
  const int w = context_width_ > 0 ? context_width_ : int(target_width_);
  const int h = context_height_ > 0 ? context_height_ : int(target_height_);
  x0 = std::clamp(x0, 0, w);
  y0 = std::clamp(y0, 0, h);
  x1 = std::clamp(x1, x0, w);
  y1 = std::clamp(y1, y0, h);
  // At least 1, both to avoid dividing by zero and to keep the lower bound in limit from passing
  // the upper one, which std::clamp requires.
  const float sw = std::max(1.0f, viewport_.width), sh = std::max(1.0f, viewport_.height);
  // An empty region collapses to the centre of the first texel, so the limits never come out
  // reversed.
  if (x1 <= x0 || y1 <= y0) return {0.5f / sw, 0.5f / sh, 0.5f / sw, 0.5f / sh};
  auto limit = [](float v, float size) { return std::clamp(v, 0.5f / size, 1.0f - 0.5f / size); };
  return {limit((float(x0) + 0.5f - viewport_.left) / sw, sw),
          limit((float(y0) + 0.5f - viewport_.top) / sh, sh),
          limit((float(x1) - 0.5f - viewport_.left) / sw, sw),
          limit((float(y1) - 0.5f - viewport_.top) / sh, sh)};
}

}  // namespace vantor::rmlui
