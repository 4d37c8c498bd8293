// The HDR present: while HDR output is shown, every picture the present
// path draws into the surface goes through the "HDR present" pass instead
// of the SDR copy. The pass turns the game's SDR picture into light in nits
// (a 2.2 power curve or the sRGB one, the calibrated black level, the paper
// white), adds the glow or emit result and lifts the scene's highlights,
// eases light above three quarters of the display's peak towards the peak,
// and encodes the result for the surface: extended linear light (1.0 =
// 80 nits) for RGBA16Float, or PQ with BT.2020 primaries for RGB10A2Unorm.
// It also draws the calibration screen's test patterns and the pages drawn
// over the picture. The unit owns the 64-byte record that the glow chain
// shares, with the objects made with it. Render worker, except the tuning
// and the settings, which other threads write.
#pragma once

#include "gfx/frame/hooks.h"
#include "post/gpu_objects.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::post {

// The uniform record of the HDR present and the glow shaders: four vec4f.
//   a: strength (glow, or the listed glow strength while the emit chain
//      runs), glow threshold, knee, scene weight
//   b: glow saturation boost, spread, cap, 0
//   c: 1 when a page is the picture, HDR glow weight, video reference white
//      (min(203, paper white)), highlight level
//   d: paper white (min(203, it) under the paper-white cap), peak, black
//      level, test pattern
struct Params {
  std::array<float, 4> a{};
  std::array<float, 4> b{};
  std::array<float, 4> c{};
  std::array<float, 4> d{};
  bool operator==(const Params&) const = default;
};
static_assert(sizeof(Params) == 64);
static_assert(offsetof(Params, b) == 16);
static_assert(offsetof(Params, c) == 32);
static_assert(offsetof(Params, d) == 48);

// The record has one slot per kind of present draw, so that a game picture
// and a page drawn as the picture in the same frame each keep their white:
// slot 0 the scene's (which the glow chain reads too), slot 1 a page's.
// Bound through the "Glow" layout's dynamic offset.
inline constexpr uint64_t kParamsSlotBytes = 256;  // the largest uniform offset alignment WebGPU allows
inline constexpr uint32_t kParamsSlots = 2;

// The glow unit's tuning values (a.y .. b.z): the defaults, or the glow
// unit's variables read at start-up.
struct GlowTuning {
  float threshold = 0.45f;
  float knee = 0.15f;
  float scene = 1.0f;
  float saturation = 1.5f;
  float spread = 0.65f;
  float cap = 0.3f;
};
GlowTuning& glow_tuning();

// What the glow and emit chain leaves for the present of its frame; until
// the chain runs nothing is ready and both the glow input and the
// highlights are "No glow". Render worker.
struct GlowResult {
  bool ready = false;          // the glow result of this frame
  wgpu::BindGroup glow_level;  // the first glow level: the glow levels exist
  wgpu::BindGroup highlights;  // "Glow highlights"
  bool emit_active = false;
  wgpu::BindGroup emit_level;  // the first emit level
};
GlowResult& glow_result();

// VANTOR_HDR_GLOW (c.y), read at start-up: 1.0 without it.
float hdr_glow_weight();

// The record as the settings give it now, for a page drawn as the picture or not.
Params current_params(bool page);

// The objects the HDR present and the glow chain share, made in one
// first-use step by whichever comes first: the "Glow" bind group layout
// (a float texture, a filtering sampler, the record by dynamic offset, for
// the fragment stage), the "Glow" sampler and the "Glow" uniform buffer.
class GlowShared {
 public:
  // The first-use step; true once the objects exist (a failure is logged
  // once and never tried again).
  bool make(const PostDevice& device);
  bool ready() const { return ready_; }
  const wgpu::BindGroupLayout& layout() const { return layout_; }
  // A "Glow"-layout group: the view, the sampler, the record's 64 bytes.
  wgpu::BindGroup make_bind_group(const wgpu::TextureView& view, const char* label) const;
  // Writes slot `slot` of the record when it differs from the last write.
  void write_params(uint32_t slot, const Params& params);
  void release();

 private:
  PostDevice device_;
  bool ready_ = false;
  bool failed_ = false;
  wgpu::BindGroupLayout layout_;
  wgpu::Sampler sampler_;
  wgpu::Buffer uniforms_;
  std::array<Params, kParamsSlots> written_{};
  std::array<bool, kParamsSlots> written_valid_{};
};

class HdrPresent {
 public:
  // `present_layout`: the renderer core's present bind group layout (binding
  // 0 the sampler, 1 the picture), group 0 of both pipelines.
  HdrPresent(const PostDevice& device, GlowShared* shared, wgpu::BindGroupLayout present_layout);

  // Makes the shared and own objects as needed, builds the shader and both
  // pipelines again when `surface_format` differs from the one they were
  // built for, writes the record when it changed; true when the present
  // pipeline exists.
  bool prepare(wgpu::TextureFormat surface_format);
  // One full-screen draw of `picture` into the caller's open pass (its
  // viewport set); false, drawing nothing, without the pipeline.
  bool draw(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& picture, gfx::PresentPicture kind,
            wgpu::TextureFormat surface_format);
  // The same for a page over the picture (premultiplied alpha).
  bool draw_plain(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& page,
                  wgpu::TextureFormat surface_format);
  wgpu::TextureFormat built_format() const { return format_; }
  void release();

 private:
  void build(wgpu::TextureFormat format);

  PostDevice device_;
  GlowShared* shared_;
  wgpu::BindGroupLayout present_layout_;
  bool no_glow_failed_ = false;
  wgpu::Texture no_glow_;
  wgpu::TextureView no_glow_view_;
  wgpu::BindGroup no_glow_group_;
  wgpu::TextureFormat format_ = wgpu::TextureFormat::Undefined;
  wgpu::ShaderModule module_;
  wgpu::RenderPipeline present_;
  wgpu::RenderPipeline overlay_;
};

// The present shader's text with its constants for a surface format
// spliced in: PQ_OUT for RGB10A2Unorm, LINEAR_NITS the linear format's
// white, SRGB_CURVE when VANTOR_HDR_SRGB_CURVE is present (read now).
std::string hdr_present_wgsl(wgpu::TextureFormat format);
extern const char* const kHdrPresentWgsl;
// Pieces of WGSL the glow shaders share: the full-screen triangle (VOut,
// vs), and the record with the tent of `src` through `samp`.
extern const char* const kTriangleWgsl;
extern const char* const kGlowInputWgsl;

// The program's unit on the renderer's device and surface format (render
// worker): the renderer core's present slots, and the release of its GPU
// objects before the device goes.
GlowShared& glow_shared();
bool draw_hdr_present(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& picture,
                      gfx::PresentPicture kind);
bool draw_hdr_present_plain(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& page);
void hdr_present_shutdown();

}  // namespace vantor::post
