// The render interface's layers, compositing with filters, the blur, drop
// shadows, masks and gradient shaders.
#include "frontend/rmlui/render_interface.h"

#include "gfx/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantor::rmlui {
namespace {

constexpr LogModule kLog{"vantor::rmlui::RenderInterface"};
// These are cast because the pass-opening helpers take the load operation as a plain uint32_t.
// kLoad keeps what the attachment already holds, as a resumed layer or a draw over an earlier
// picture needs; kClear discards it.
constexpr uint32_t kLoad = uint32_t(wgpu::LoadOp::Load);
constexpr uint32_t kClear = uint32_t(wgpu::LoadOp::Clear);
// How near a filter's value must be to "no change" to be dropped; a float's
// own step is added, so that a value written as 1.0001 counts as near 1.
constexpr float kNoChange = 0.0001f + std::numeric_limits<float>::epsilon();

using Matrix = std::array<float, 16>;  // column-major

Matrix identity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

// a x b, both column-major.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      // With colours as column vectors the product applies b first and a second, so a caller
      // appends a later filter by passing it as a.
      for (int k = 0; k < 4; ++k) sum += a[size_t(k * 4 + row)] * b[size_t(col * 4 + k)];
      out[size_t(col * 4 + row)] = sum;
    }
  return out;
}

// A 3x3 colour matrix (rows) into the column-major 4x4 with alpha kept.
Matrix from_rows(const float r[9], const float fourth[3] = nullptr) {
  Matrix m = identity();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[size_t(col * 4 + row)] = r[row * 3 + col];
  // The optional fourth column is the constant added to red, green and blue. In a matrix times
  // colour product it is scaled by alpha, which suits premultiplied colours: a transparent pixel
  // gains nothing.
  if (fourth != nullptr)
    for (int row = 0; row < 3; ++row) m[size_t(12 + row)] = fourth[row];
  return m;
}

bool near_identity(const Matrix& m) {
  const Matrix id = identity();
  // Each entry is compared, the alpha row and the added constants included, so one changed entry
  // is enough to keep the filter. Brightness 1.00005 counts as identity, 1.01 does not.
  for (size_t i = 0; i < 16; ++i)
    if (std::abs(m[i] - id[i]) > kNoChange) return false;
  return true;
}

// The fallback serves twice: when the parameter is absent, and when its value cannot be converted
// to a float.
float number(const Rml::Dictionary& p, const char* name, float fallback) {
  auto it = p.find(name);
  return it == p.end() ? fallback : it->second.Get<float>(fallback);
}
Rml::Vector2f vector(const Rml::Dictionary& p, const char* name, Rml::Vector2f fallback) {
  auto it = p.find(name);
  return it == p.end() ? fallback : it->second.Get<Rml::Vector2f>(fallback);
}

}  // namespace

// Hands out the next layer index as the handle. Index 0 is the base layer, so the first push gives
// 1. Popping does not lower layers_in_use_, so a popped layer keeps its index and can still be the
// source of a composite, while the next push gets another one.
Rml::LayerHandle WebGPURenderInterface::PushLayer() {
  ensure_base_layer();
  const size_t index = layers_in_use_++;
  // The vector grows but does not shrink here, so targets made earlier stay for reuse. Growing can
  // move the elements, so a reference into layers_ must not be held across a push.
  if (layers_.size() < index + 1) layers_.resize(index + 1);
  ensure_target(layers_[index], "RmlUi Layer");
  layer_stack_.push_back(index);
  // The new layer starts transparent; the clip mask stays.
  open_layer_pass(index, kClear, "RmlUi pushed layer pass", false);
  return index;
}

// Leaves the layer's picture and handle in place and changes just the target of later drawing. The
// base layer at the bottom of the stack cannot be popped.
void WebGPURenderInterface::PopLayer() {
  if (layer_stack_.size() <= 1) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested PopLayer with no pushed layer");
    return;
  }
  layer_stack_.pop_back();
  // No pass is opened for the layer below. It becomes the current one, and a later draw reopens
  // its pass through resume_layer, so that several pops in a row cost no empty passes.
  end_pass();
  current_layer_ = layer_stack_.back();
}

// Draws one layer onto another by the cheapest of three routes: a plain copy when no filter is
// left, a single matrix draw when the filters are all opacity or colour matrices, and otherwise a
// chain through the post targets. The clip mask and the blend mode apply to the last draw into the
// destination, not to the steps between.
void WebGPURenderInterface::CompositeLayers(Rml::LayerHandle source, Rml::LayerHandle destination,
                                            Rml::BlendMode blend_mode,
                                            Rml::Span<const Rml::CompiledFilterHandle> filters) {
  if (source >= layers_.size() || destination >= layers_.size()) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested composite with invalid layer handles: {} -> {}",
               source, destination);
    return;
  }
  ensure_base_layer();
  const size_t top = layer_stack_.empty() ? 0 : layer_stack_.back();
  // Filters that would change nothing are dropped before anything is copied.
  std::vector<const FilterRecord*> kept;
  for (Rml::CompiledFilterHandle handle : filters) {
    const auto* f = reinterpret_cast<const FilterRecord*>(handle);
    if (f == nullptr) continue;
    if (f->type == FilterRecord::kOpacity && std::abs(f->value - 1.0f) <= kNoChange) continue;
    // The limit is the one at which render_blur returns without drawing. A drop shadow is not
    // dropped for a small sigma, because an unblurred shadow still shows.
    if (f->type == FilterRecord::kBlur && f->sigma < 0.5f) continue;
    if (f->type == FilterRecord::kColourMatrix && near_identity(f->matrix)) continue;
    kept.push_back(f);
  }
  const uint32_t blend = blend_mode == Rml::BlendMode::Blend ? kBlendPremultiplied : kBlendNone;
  const uint32_t stencil = clip_stencil_mode();
  // This is also true for an empty list, which is why the branches below test kept.empty() as
  // well.
  const bool simple = std::all_of(kept.begin(), kept.end(), [](const FilterRecord* f) {
    return f->type == FilterRecord::kOpacity || f->type == FilterRecord::kColourMatrix;
  });
  if (kept.empty() && source != destination) {
    open_layer_pass(destination, kLoad, "RmlUi layer direct composite pass", false);
    draw_target(layers_[source], pipeline(kShaderCopy, kVertexFullTarget, stencil, blend, 15));
  } else if (!kept.empty() && source != destination && simple) {
    // One matrix and one factor for the whole chain, one draw.
    Matrix m = identity();
    float opacity = 1.0f;
    for (const FilterRecord* f : kept) {
      // A later matrix goes on the left, so the filters act in list order. Brightness 2 followed
      // by invert 1 gives 1 - 2x, turning 0.2 into 0.6; the other order would give 2 - 2x. Opacity
      // scales all four channels alike and so commutes with the matrices: two filters of 0.5
      // become one factor of 0.25, wherever they stand in the list.
      if (f->type == FilterRecord::kColourMatrix)
        m = multiply(f->matrix, m);
      else
        opacity *= f->value;
    }
    SimpleFilterUniforms block;
    block.matrix = m;
    block.opacity = {opacity, 0, 0, 0};
    const uint32_t offset = push_effect(&block, sizeof block);
    open_layer_pass(destination, kLoad, "RmlUi simple filter composite pass", false);
    draw_target(layers_[source], pipeline(kShaderColourMatrix, kVertexFullTarget, stencil, blend, 15), true,
                offset);
  } else {
    // The source is first copied to post_[0], where render_filters expects its input. This also
    // serves a layer composited onto itself, since WebGPU does not let a pass sample the texture
    // it is drawing into.
    open_target_pass(post_[0].view, kClear, "RmlUi layer copy pass");
    draw_target(layers_[source], pipeline(kShaderCopy, kVertexFullTarget, kStencilNone, kBlendNone, 15));
    const size_t result = render_filters(kept);
    open_layer_pass(destination, kLoad, "RmlUi layer composite pass", false);
    draw_target(post_[result], pipeline(kShaderCopy, kVertexFullTarget, stencil, blend, 15));
  }
  // Later geometry belongs to the top of the stack, not to the destination. Without this step it
  // would go on landing in the destination's pass. When the two are the same layer the pass stays
  // open.
  if (top != destination) {
    end_pass();
    current_layer_ = top;
  }
}

// Gives the area filters work on as left, top, right, bottom in pixels. An enabled scissor is
// clamped so that right and bottom never fall below left and top; in an 800 by 600 context {-10,
// 5, 900, 50} becomes {0, 5, 800, 50}. A disabled or inverted scissor means the whole context, or
// the whole target while the context has no size.
std::array<int, 4> WebGPURenderInterface::filter_region() const {
  const int w = context_width_ > 0 ? context_width_ : int(target_width_);
  const int h = context_height_ > 0 ? context_height_ : int(target_height_);
  const auto& s = scissor_;
  if (scissor_enabled_ && s[0] <= s[2] && s[1] <= s[3]) {
    const int x0 = std::clamp(s[0], 0, w), y0 = std::clamp(s[1], 0, h);
    return {x0, y0, std::clamp(s[2], x0, w), std::clamp(s[3], y0, h)};
  }
  return {0, 0, w, h};
}

// Runs the chain by passing the picture back and forth between post_[0] and post_[1], and returns
// the index that holds the result. The caller must have filled post_[0]. post_[2] is the blur's
// scratch and post_[3] holds the mask, so neither may carry the picture. For opacity, blur, mask
// the result goes 0 to 1, stays at 1, then returns to 0; an empty list returns 0.
size_t WebGPURenderInterface::render_filters(const std::vector<const FilterRecord*>& filters) {
  size_t result = 0;
  const uint64_t copy = pipeline(kShaderCopy, kVertexFullTarget, kStencilNone, kBlendNone, 15);
  const uint64_t matrix = pipeline(kShaderColourMatrix, kVertexFullTarget, kStencilNone, kBlendNone, 15);
  (void)copy;
  for (const FilterRecord* f : filters) {
    const size_t src = result, dst = 1 - result;
    switch (f->type) {
      case FilterRecord::kOpacity: {
        SimpleFilterUniforms block;
        block.matrix = identity();
        block.opacity = {f->value, 0, 0, 0};
        const uint32_t offset = push_effect(&block, sizeof block);
        open_target_pass(post_[dst].view, kClear, "RmlUi opacity pass");
        draw_target(post_[src], matrix, true, offset);
        result = dst;
        break;
      }
      case FilterRecord::kBlur:
        // The blur leaves its output in the target it was given, so result does not change.
        render_blur(f->sigma, post_[src], post_[2]);
        break;
      case FilterRecord::kDropShadow: {
        const std::array<int, 4> region = filter_region();
        std::array<float, 4> limits = texcoord_limits(region[0], region[1], region[2], region[3]);
        // The lower bound of 1 keeps the divisions below defined for a viewport without size.
        const float sw = std::max(1.0f, viewport_.width), sh = std::max(1.0f, viewport_.height);
        if (f->offset[0] > 0.0f) limits[0] += 1.0f / sw;
        if (f->offset[0] < 0.0f) limits[2] -= 1.0f / sw;
        DropShadowUniforms block;
        block.color = {f->colour[0] / 255.0f, f->colour[1] / 255.0f, f->colour[2] / 255.0f,
                       f->colour[3] / 255.0f};
        // Pixels become texture coordinates: an offset of 8 in a viewport 1600 wide is 0.005.
        block.uv_offset = {f->offset[0] / sw, f->offset[1] / sh};
        block.tex_coord_min = {limits[0], limits[1]};
        block.tex_coord_max = {limits[2], limits[3]};
        const uint32_t offset = push_effect(&block, sizeof block);
        open_target_pass(post_[dst].view, kClear, "RmlUi drop shadow pass");
        draw_target(post_[src], pipeline(kShaderDropShadow, kVertexFullTarget, kStencilNone, kBlendNone, 15),
                    true, offset);
        // The shadow is blurred alone, before the picture is laid over it. post_[src] is untouched
        // by this, because the blur writes to its two arguments and no other target, and so it is
        // still whole for the draw that follows.
        render_blur(f->sigma, post_[dst], post_[2]);
        // Load keeps the blurred shadow, and the premultiplied blend puts the original picture in
        // front of it.
        open_target_pass(post_[dst].view, kLoad, "RmlUi drop shadow source composite pass");
        draw_target(post_[src],
                    pipeline(kShaderCopy, kVertexFullTarget, kStencilNone, kBlendPremultiplied, 15));
        result = dst;
        break;
      }
      case FilterRecord::kColourMatrix: {
        SimpleFilterUniforms block;
        block.matrix = f->matrix;
        block.opacity = {1, 0, 0, 0};
        const uint32_t offset = push_effect(&block, sizeof block);
        open_target_pass(post_[dst].view, kClear, "RmlUi color matrix pass");
        draw_target(post_[src], matrix, true, offset);
        result = dst;
        break;
      }
      case FilterRecord::kMaskImage:
        open_target_pass(post_[dst].view, kClear, "RmlUi mask image pass");
        // The mask is bound as a second texture beside the picture. It is whatever
        // SaveLayerAsMaskImage last left in post_[3]; the filter record itself carries no picture.
        draw_target(post_[src], pipeline(kShaderMask, kVertexFullTarget, kStencilNone, kBlendNone, 15), false,
                    0, services_.texture_group(post_[3].view));
        result = dst;
        break;
      default:
        break;
    }
  }
  end_pass();
  return result;
}

// Blurs target in place with scratch as the other half of each step; the two must be different
// textures. The picture is halved level times, blurred vertically and then horizontally at the
// small size, and stretched back over its region. A sigma below 0.5 or an empty region leaves
// target as it was.
void WebGPURenderInterface::render_blur(float sigma, LayerTarget& target, LayerTarget& scratch) {
  sigma = std::max(sigma, 0.0f);
  if (sigma < 0.5f) return;
  std::array<int, 4> r = filter_region();
  if (r[2] <= r[0] || r[3] <= r[1]) return;
  const std::array<int, 4> original = r;
  int level = 0;
  float s = 0.0f;
  blur_level(sigma, &level, &s);
  const float s3 = std::min(s, 3.0f);
  std::array<float, 4> weights{1, 0, 0, 0};
  // Builds one side of a symmetric seven-tap Gaussian. The centre counts once and the other three
  // weights twice, so the sum is brought to 1 and brightness is kept. For s = 1 the raw values 1,
  // 0.607, 0.135 and 0.011 sum to about 2.506, giving 0.399, 0.242, 0.054 and 0.004. Below 0.1 the
  // weights stay {1, 0, 0, 0}, which avoids dividing by zero in the exponent.
  if (s > 3.0f || std::abs(s) >= 0.1f) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) weights[size_t(i)] = std::exp(-float(i * i) / (2.0f * s3 * s3));
    sum = weights[0] + 2.0f * (weights[1] + weights[2] + weights[3]);
    if (sum > 0.0f)
      for (float& w : weights) w /= sum;
  }
  const uint64_t copy = pipeline(kShaderCopy, kVertexFullTarget, kStencilNone, kBlendNone, 15);
  auto scissor_of = [&](const std::array<int, 4>& q) { set_region_scissor(q[0], q[1], q[2], q[3]); };
  // Each halving draws the whole source into half the target: what a pass
  // reads fills 1/2^i of its texture, so the picture halves every time.
  const gfx::Viewport half{viewport_.left,
                           viewport_.top,
                           std::max(1.0f, viewport_.width * 0.5f),
                           std::max(1.0f, viewport_.height * 0.5f),
                           0.0f,
                           1.0f};
  for (int i = 0; i < level; ++i) {
    // The near edges round up and the far edges round down, so the reduced region holds no pixel
    // that was partly outside. An extent from 5 to 20 becomes 3 to 10, then 2 to 5. The maximum
    // keeps the far edge from passing the near one.
    r[0] = (r[0] + 1) / 2;
    r[1] = (r[1] + 1) / 2;
    r[2] = std::max(r[2] / 2, r[0]);
    r[3] = std::max(r[3] / 2, r[1]);
    // The first halving writes to scratch and the next to target. After an odd number of halvings
    // the picture is therefore in scratch, after an even number in target, and the two blur passes
    // need it in scratch.
    LayerTarget& into = i % 2 == 0 ? scratch : target;
    LayerTarget& from = i % 2 == 0 ? target : scratch;
    open_target_pass(into.view, kClear, "RmlUi blur downsample pass");
    set_viewport(half);
    scissor_of(r);
    draw_target(from, copy);
  }
  // The downsampled picture goes to the scratch target when it is not there.
  if (level % 2 == 0) {
    open_target_pass(scratch.view, kClear, "RmlUi blur transfer pass");
    scissor_of(r);
    draw_target(target, copy);
  }
  const float sw = std::max(1.0f, viewport_.width), sh = std::max(1.0f, viewport_.height);
  // The limits follow the reduced region, since that is where the picture now lies in the texture.
  const std::array<float, 4> limits = texcoord_limits(r[0], r[1], r[2], r[3]);
  BlurUniforms block;
  block.texel_offset = {0.0f, 1.0f / sh};
  block.radius = 3.0f;
  block.tex_coord_min = {limits[0], limits[1]};
  block.tex_coord_max = {limits[2], limits[3]};
  block.weights = weights;
  uint32_t offset = push_effect(&block, sizeof block);
  const uint64_t blur = pipeline(kShaderBlur, kVertexBlur, kStencilNone, kBlendNone, 15);
  open_target_pass(target.view, kClear, "RmlUi vertical blur pass");
  scissor_of(r);
  draw_target(scratch, blur, true, offset);
  block.texel_offset = {1.0f / sw, 0.0f};
  // The changed block is pushed again so that the horizontal draw has its own offset and the
  // vertical one keeps reading its own direction.
  offset = push_effect(&block, sizeof block);
  open_target_pass(scratch.view, kClear, "RmlUi horizontal blur pass");
  scissor_of(r);
  draw_target(target, blur, true, offset);
  // Back to the region's own size: the downsampled region, as texture
  // coordinates, stretched over the original region.
  const int w = context_width_ > 0 ? context_width_ : int(target_width_);
  const int h = context_height_ > 0 ? context_height_ : int(target_height_);
  BlurUniforms up;
  up.radius = 0.0f;
  // For this pipeline the two coordinates name the source rectangle rather than a limit. In a
  // viewport 800 wide starting at 0, a reduced extent from 2 to 5 reads from 0.0025 to 0.00625.
  up.tex_coord_min = {(float(std::clamp(r[0], 0, w)) - viewport_.left) / sw,
                      (float(std::clamp(r[1], 0, h)) - viewport_.top) / sh};
  up.tex_coord_max = {(float(std::clamp(r[2], 0, w)) - viewport_.left) / sw,
                      (float(std::clamp(r[3], 0, h)) - viewport_.top) / sh};
  up.weights = weights;
  offset = push_effect(&up, sizeof up);
  const uint64_t region_copy = pipeline(kShaderRegionCopy, kVertexFullTarget, kStencilNone, kBlendNone, 15);
  open_target_pass(target.view, kClear, "RmlUi blur upscale pass");
  // The viewport confines the full-target quad to the original region, which stretches the reduced
  // picture to exactly that size.
  set_viewport({float(original[0]), float(original[1]), float(original[2] - original[0]),
                float(original[3] - original[1]), 0.0f, 1.0f});
  scissor_of(original);
  draw_target(scratch, region_copy, true, offset);
  // Rounding may have moved the edges, so the stretch above is not always an exact power of two.
  // With two halvings 5 to 20 became 2 to 5, which scales back to 8 to 20. The inner part is then
  // drawn again at its true scale, and the first draw remains visible in the strip from 5 to 8.
  // When the edges divide evenly the second draw is not needed.
  const std::array<int, 4> shifted = {r[0] << level, r[1] << level, r[2] << level, r[3] << level};
  if (shifted != original) {
    open_target_pass(target.view, kLoad, "RmlUi blur power-of-two upscale pass");
    set_viewport({float(shifted[0]), float(shifted[1]), float(std::max(1, shifted[2] - shifted[0])),
                  float(std::max(1, shifted[3] - shifted[1])), 0.0f, 1.0f});
    scissor_of(shifted);
    draw_target(scratch, region_copy, true, offset);
  }
  end_pass();
}

// Copies the scissor region of the top layer into a texture of its own and returns it as a handle
// that the caller gives back through ReleaseTexture. The region is read even when scissoring is
// disabled. Zero means nothing was saved.
Rml::TextureHandle WebGPURenderInterface::SaveLayerAsTexture() {
  if (!in_frame_) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested SaveLayerAsTexture outside a frame");
    return 0;
  }
  if (scissor_[2] < scissor_[0] || scissor_[3] < scissor_[1]) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested SaveLayerAsTexture without a valid scissor region");
    return 0;
  }
  ensure_base_layer();
  const size_t layer = layer_stack_.empty() ? current_layer_ : layer_stack_.back();
  if (layer >= layers_.size() || !layers_[layer].texture) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested SaveLayerAsTexture with invalid layer handle {}",
               layer);
    return 0;
  }
  // The copy must lie inside the layer's texture. A region of {-4, 10, 100, 60} in a larger target
  // is cut to x 0 to 100 and y 10 to 60, giving a texture of 100 by 50 with 400 bytes per row.
  // What is left empty returns 0 before a record is allocated.
  const int x0 = std::clamp(scissor_[0], 0, int(target_width_)),
            y0 = std::clamp(scissor_[1], 0, int(target_height_));
  const int x1 = std::clamp(scissor_[2], x0, int(target_width_)),
            y1 = std::clamp(scissor_[3], y0, int(target_height_));
  if (x1 <= x0 || y1 <= y0) return 0;
  auto* record = new TextureRecord;
  record->width = uint32_t(x1 - x0);
  record->height = uint32_t(y1 - y0);
  record->bytes_per_row = record->width * 4;
  // The pixels come from the GPU copy, so there is nothing in the record to upload.
  record->uploaded = true;
  wgpu::TextureDescriptor desc{};
  desc.label = "RmlUi Saved Layer Texture";
  desc.size = {record->width, record->height, 1};
  // The layer's own colour format is used, because a texture copy in WebGPU needs matching
  // formats.
  desc.format = wgpu::TextureFormat(color_format_);
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  record->texture = services_.create_texture(desc);
  if (record->texture) record->view = record->texture.CreateView();
  // WebGPU allows no texture copy inside a render pass, so the pass ends here and the layer is
  // reopened after the copy with its contents loaded.
  end_pass();
  wgpu::TexelCopyTextureInfo source{};
  source.texture = layers_[layer].texture;
  source.origin = {uint32_t(x0), uint32_t(y0), 0};
  wgpu::TexelCopyTextureInfo destination{};
  destination.texture = record->texture;
  if (record->texture) services_.copy_texture(source, destination, {record->width, record->height, 1});
  open_layer_pass(layer, kLoad, "RmlUi saved layer restore pass", false);
  return Rml::TextureHandle(record);
}

// Keeps the whole top layer, not just the scissor region, as the mask for a later kMaskImage
// filter. There is a single mask target, so another save replaces the picture that earlier mask
// handles refer to. post_[0] is overwritten on the way, and the layer's pass is reopened at the
// end.
Rml::CompiledFilterHandle WebGPURenderInterface::SaveLayerAsMaskImage() {
  if (!in_frame_) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested SaveLayerAsMaskImage outside a frame");
    return 0;
  }
  const size_t layer = layer_stack_.empty() ? current_layer_ : layer_stack_.back();
  if (layer >= layers_.size() || !layers_[layer].texture) {
    log_report(kLog, LogLevel::Warning, "RmlUi requested SaveLayerAsMaskImage with invalid layer handle {}",
               layer);
    return 0;
  }
  ensure_base_layer();
  const uint64_t copy = pipeline(kShaderCopy, kVertexFullTarget, kStencilNone, kBlendNone, 15);
  open_target_pass(post_[0].view, kClear, "RmlUi mask source copy pass");
  draw_target(layers_[layer], copy);
  open_target_pass(post_[3].view, kClear, "RmlUi mask image save pass");
  draw_target(post_[0], copy);
  open_layer_pass(layer, kLoad, "RmlUi mask image restore pass", false);
  auto* record = new FilterRecord;
  record->type = FilterRecord::kMaskImage;
  record->value = 1.0f;
  return Rml::CompiledFilterHandle(record);
}

// Turns a named filter into a record that the caller owns until ReleaseFilter. The colour
// functions all reduce to one matrix type, which lets CompositeLayers fold them together. An
// unknown name returns 0, a handle CompositeLayers skips, and the unique_ptr frees the unused
// record.
Rml::CompiledFilterHandle WebGPURenderInterface::CompileFilter(const Rml::String& name,
                                                               const Rml::Dictionary& params) {
  auto record = std::make_unique<FilterRecord>();
  const float v = number(params, "value", 1.0f);
  if (name == "opacity") {
    record->type = FilterRecord::kOpacity;
    record->value = v;
  } else if (name == "blur") {
    record->type = FilterRecord::kBlur;
    record->sigma = number(params, "sigma", 1.0f);
  } else if (name == "drop-shadow") {
    record->type = FilterRecord::kDropShadow;
    record->sigma = number(params, "sigma", 0.0f);
    const Rml::Vector2f offset = vector(params, "offset", {0, 0});
    record->offset = {offset.x, offset.y};
    Rml::Colourb colour{0, 0, 0, 255};
    if (auto it = params.find("color"); it != params.end()) colour = it->second.Get<Rml::Colourb>(colour);
    const uint32_t a = colour.alpha;
    // The colour is stored premultiplied, as the blending expects. Red 200 at alpha 128 becomes
    // 200 * 128 / 255 = 100, rounded down.
    record->colour = {uint8_t(colour.red * a / 255), uint8_t(colour.green * a / 255),
                      uint8_t(colour.blue * a / 255), uint8_t(a)};
  } else if (name == "brightness") {
    record->type = FilterRecord::kColourMatrix;
    const float r[9] = {v, 0, 0, 0, v, 0, 0, 0, v};
    record->matrix = from_rows(r);
  } else if (name == "contrast") {
    record->type = FilterRecord::kColourMatrix;
    const float r[9] = {v, 0, 0, 0, v, 0, 0, 0, v};
    // The constant holds middle grey still: with v = 2 it is -0.5, so 0.5 stays 0.5 while 0.75
    // rises to 1.
    const float t = 0.5f - 0.5f * v;
    const float fourth[3] = {t, t, t};
    record->matrix = from_rows(r, fourth);
  } else if (name == "invert") {
    record->type = FilterRecord::kColourMatrix;
    const float c = std::clamp(v, 0.0f, 1.0f);
    // Moves each channel towards its complement. At 1 the scale is -1 and the constant 1, so 0.2
    // becomes 0.8; at 0.5 the scale is 0 and everything turns to middle grey.
    const float d = 1.0f - 2.0f * c;
    const float r[9] = {d, 0, 0, 0, d, 0, 0, 0, d};
    const float fourth[3] = {c, c, c};
    record->matrix = from_rows(r, fourth);
  } else if (name == "grayscale") {
    record->type = FilterRecord::kColourMatrix;
    // k blends the identity back in: v = 0 gives the identity, which CompositeLayers then drops,
    // and v = 1 gives three equal luminance rows. Each row sums to 1, so greys are unchanged.
    const float k = 1.0f - v;
    const float r[9] = {0.2126f * v + k, 0.7152f * v, 0.0722f * v, 0.2126f * v,    0.7152f * v + k,
                        0.0722f * v,     0.2126f * v, 0.7152f * v, 0.0722f * v + k};
    record->matrix = from_rows(r);
  } else if (name == "sepia") {
    record->type = FilterRecord::kColourMatrix;
    const float k = 1.0f - v;
    const float r[9] = {0.393f * v + k, 0.769f * v, 0.189f * v, 0.349f * v,    0.686f * v + k,
                        0.168f * v,     0.272f * v, 0.534f * v, 0.131f * v + k};
    record->matrix = from_rows(r);
  } else if (name == "hue-rotate") {
    record->type = FilterRecord::kColourMatrix;
    // The angle is in radians, as std::cos expects. At 0 the rows reduce to the identity. Each row
    // sums to 1 at any angle, so greys keep their value while colours turn.
    const float c = std::cos(v), s = std::sin(v);
    const float r[9] = {
        0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f,
        0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f,
        0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f};
    record->matrix = from_rows(r);
  } else if (name == "saturate") {
    record->type = FilterRecord::kColourMatrix;
    // At 0 all three rows are the same luminance weights, at 1 they are the identity, and above 1
    // colours move away from grey: for v = 2 the first row is 1.787, -0.715, -0.072, which still
    // sums to 1.
    const float r[9] = {0.213f + 0.787f * v, 0.715f - 0.715f * v, 0.072f - 0.072f * v,
                        0.213f - 0.213f * v, 0.715f + 0.285f * v, 0.072f - 0.072f * v,
                        0.213f - 0.213f * v, 0.715f - 0.715f * v, 0.072f + 0.928f * v};
    record->matrix = from_rows(r);
  } else {
    log_report(kLog, LogLevel::Warning, "Unsupported RmlUi filter '{}'", name);
    return 0;
  }
  return Rml::CompiledFilterHandle(record.release());
}

void WebGPURenderInterface::ReleaseFilter(Rml::CompiledFilterHandle filter) {
  delete reinterpret_cast<FilterRecord*>(filter);
}

// Prepares a gradient's uniform block once and returns it as the handle, owned by the caller until
// ReleaseShader. The block is allocated after the checks, so the returns of 0 above it leave
// nothing to free.
Rml::CompiledShaderHandle WebGPURenderInterface::CompileShader(const Rml::String& name,
                                                               const Rml::Dictionary& params) {
  int32_t function = 0;
  if (name == "linear-gradient")
    function = 0;
  else if (name == "radial-gradient")
    function = 1;
  else if (name == "conic-gradient")
    function = 2;
  else {
    log_report(kLog, LogLevel::Warning, "Unsupported RmlUi shader '{}'", name);
    return 0;
  }
  auto stops_it = params.find("color_stop_list");
  // The type is tested first because std::get throws when the variant holds something else.
  if (stops_it == params.end() || !std::holds_alternative<Rml::ColorStopList>(stops_it->second.value())) {
    log_report(kLog, LogLevel::Warning, "RmlUi shader '{}' missing color stop list", name);
    return 0;
  }
  const Rml::ColorStopList& stops = std::get<Rml::ColorStopList>(stops_it->second.value());
  if (stops.empty()) return 0;
  auto* block = new GradientUniforms;
  // Repeating kinds follow the plain ones in the same order, so a repeating conic gradient is 2 +
  // 3 = 5.
  if (auto it = params.find("repeating"); it != params.end() && it->second.Get<bool>(false)) function += 3;
  block->function = function;
  if (name == "linear-gradient") {
    const Rml::Vector2f p0 = vector(params, "p0", {0, 0}), p1 = vector(params, "p1", {0, 0});
    block->p = {p0.x, p0.y};
    // The meaning of v depends on the kind: the vector from start to end for linear, the
    // reciprocal radii for radial (a radius of 50 gives 0.02), and the cosine and sine of the
    // start angle for conic.
    block->v = {p1.x - p0.x, p1.y - p0.y};
  } else if (name == "radial-gradient") {
    const Rml::Vector2f c = vector(params, "center", {0, 0}), r = vector(params, "radius", {1, 1});
    block->p = {c.x, c.y};
    block->v = {1.0f / r.x, 1.0f / r.y};
  } else {
    const Rml::Vector2f c = vector(params, "center", {0, 0});
    const float a = number(params, "angle", 0.0f);
    block->p = {c.x, c.y};
    block->v = {std::cos(a), std::sin(a)};
  }
  // The block holds 16 stops; the rest are not drawn.
  const size_t n = std::min<size_t>(stops.size(), 16);
  block->num_stops = int32_t(n);
  for (size_t i = 0; i < n; ++i) {
    const Rml::ColourbPremultiplied c = stops[i].color;
    block->stop_colors[i] = {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
    // Positions are packed four to a vector, so stop 5 is element 1 of vector 1.
    block->stop_positions[i / 4][i % 4] = stops[i].position;
  }
  return Rml::CompiledShaderHandle(block);
}

// Draws geometry filled with a compiled gradient into the current layer, under the clip mask. The
// texture argument is not used. A null handle, or a layer whose pass cannot be resumed, draws
// nothing.
void WebGPURenderInterface::RenderShader(Rml::CompiledShaderHandle shader, Rml::CompiledGeometryHandle handle,
                                         Rml::Vector2f translation, Rml::TextureHandle) {
  const auto* block = reinterpret_cast<const GradientUniforms*>(shader);
  const auto* geometry = reinterpret_cast<const GeometryRecord*>(handle);
  if (block == nullptr || geometry == nullptr) return;
  ensure_base_layer();
  if (!resume_layer("RmlUi resumed shader layer pass")) return;
  RmlUiDrawData draw;
  draw.pipeline = pipeline(kShaderGradient, kVertexGeometry, clip_stencil_mode(), kBlendPremultiplied, 15);
  draw.uniforms = push_geometry_uniforms(translation);
  draw.group1 = services_.effect_group();
  // The block is pushed for each draw and found through the dynamic offset, which is why both
  // group 1 flags are set. One compiled shader can thus be drawn many times.
  draw.group1_offset = push_effect(block, sizeof *block);
  draw.flags = kGroup1Dynamic | kGroup1Effect;
  draw.vertices =
      services_.push_verts(geometry->vertices.data(), geometry->vertices.size() * sizeof(Rml::Vertex));
  draw.indices = services_.push_indices(geometry->indices.data(), geometry->indices.size() * sizeof(int));
  draw.index_count = uint32_t(geometry->indices.size());
  draw.stencil_reference = stencil_reference_;
  draw.blend_constant_set = 1;
  services_.push_draw(draw);
}

void WebGPURenderInterface::ReleaseShader(Rml::CompiledShaderHandle shader) {
  // The handle must come from CompileShader, because the delete relies on the type allocated
  // there. A zero handle is harmless, as deleting a null pointer does nothing.
  delete reinterpret_cast<GradientUniforms*>(shader);
}

}  // namespace vantor::rmlui
