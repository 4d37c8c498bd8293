// The shadows unit: the characters' lamp shadows with their contact shadows,
// the lit air and the spell lights' haze, drawn on every scene pass after
// SSAO, and the shadow probe. For each scene pass the renderer core's pass
// encoder opens the "Shadow casters" pass here (the shadow atlas: one depth
// texture of twelve 1024 x 1024 tiles, each seen from one tile's lamp), draws
// each tile's casters into it itself, then calls the mask and apply passes
// (a full-size R8 mask multiplied into the scene), the volumetric passes
// (the air marched at quarter size, softened, laid over the scene with a
// screen blend) and the probe's dump. Everything but the settings runs on the
// render worker; the probe's readback callbacks may run on any thread.
#pragma once

#include "gfx/frame/packet.h"
#include "post/gpu_objects.h"
#include "post/shadows/shadow_lighting.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace vantor::post {

// The shadow shader's uniform record: the tiles as the screen passes read
// them, the scene's viewport and depth range, the strengths, the lamps of
// the air and the haze. Two buffers hold it, differing only in the blur
// direction (misc.zw).
struct TileData {
  std::array<float, 4> r0, r1, r2, r3;  // the tile matrix rows
  std::array<float, 4> at;              // middle, radius
  std::array<float, 4> light;           // lamp; w = 51.2 / (2 radius), an edge's spread per unit
  std::array<float, 4> atlas;           // the tile's corner in the atlas, its size, 0
  std::array<float, 4> lin;             // the matrix's a and b, the tile's strength, 0
  std::array<float, 4> floor;           // the floor plane under the caster
};
static_assert(sizeof(TileData) == 144);
static_assert(offsetof(TileData, at) == 64);
static_assert(offsetof(TileData, lin) == 112);
static_assert(offsetof(TileData, floor) == 128);

struct ShadowParams {
  std::array<TileData, kMaxTiles> tiles;
  std::array<float, 4> vp;     // the scene viewport in the target: x, y, width, height
  std::array<float, 4> depth;  // stored depth at the far and near ends; character and contact strengths
  std::array<float, 4> size;   // hard edges, the target's width and height, the tile count
  std::array<std::array<float, 4>, 2 * kMaxLamps> vol;  // per lamp (x, y, z, w), then (r, g, b, 0)
  std::array<float, 4> misc;                            // haze, lamp count, blur direction
};
static_assert(sizeof(ShadowParams) == 2176);
static_assert(offsetof(ShadowParams, vp) == 1728);
static_assert(offsetof(ShadowParams, depth) == 1744);
static_assert(offsetof(ShadowParams, size) == 1760);
static_assert(offsetof(ShadowParams, vol) == 1776);
static_assert(offsetof(ShadowParams, misc) == 2160);

// What the screen passes read of the scene pass: its viewport and depth
// range, its views (the colour attachment, multisampled with MSAA, its
// resolve target, the depth attachment and the single-sample picture), the
// colour format, size and sample count.
struct SceneViews {
  std::array<float, 4> viewport{};
  float depth_low = 0.0f;   // 1 - far
  float depth_high = 1.0f;  // 1 - near
  wgpu::TextureView colour;
  wgpu::TextureView resolve;
  wgpu::TextureView depth;
  wgpu::TextureView single;
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
};
SceneViews scene_views(const gfx::RenderPass& pass);

// VANTOR_SPELL_HAZE, read once on first use: the haze a scene pass whose
// block carries spell lights gets at least (0.6 without the variable).
float spell_haze_strength();

// The record as one scene pass uploads it (the first buffer's, whose blur
// runs along x).
ShadowParams shadow_params(const LightingBlock& block, const SceneViews& views);

// The gxcore renderer's vertex-uniform group as the shadow passes bind it:
// its layout (group 1 of every shadow pipeline) and the binding with a
// block's two offsets, so that the shaders read the scene's vertex record.
struct VertexUniforms {
  wgpu::BindGroupLayout layout;
  std::function<void(const wgpu::RenderPassEncoder& pass, uint32_t first, uint32_t second)> bind;
};

// The output the frame end encodes (kind 0: none recorded): 3 the frame's own
// passes, 1 a split view, 2 another replayed output; its view (-1 the whole
// frame), phase and uniform bytes, which stay valid until the output's
// readbacks are started.
struct ProbeOutput {
  uint64_t frame = 0;
  int32_t kind = 0;
  int32_t view = -1;
  float phase = 0.0f;
  std::span<const uint8_t> uniforms;
};

inline constexpr uint32_t kProbeSlots = 64;
inline constexpr uint32_t kProbeWidth = 32;
inline constexpr uint32_t kProbeHeight = 18;
inline constexpr uint32_t kProbeRowBytes = 256;
inline constexpr uint32_t kProbeBufferBytes = kProbeRowBytes * kProbeHeight;

// A probe line's text up to its grid: "seq ... frame ... kind ... view ...",
// the counts, the camera, the projection terms when uniform bytes are
// recorded, a group per tile.
std::string probe_header(uint64_t seq, const ProbeOutput& output, const LightingBlock& block);
// A mapped probe readback as its grid: for each of the 18 rows from the top
// and each of its 32 cells, the mask's byte and the picture's, in hex.
std::string probe_grid(const uint8_t* mapped);

// The shaders: the gxcore vertex record as they declare it, the caster
// program after it, and the screen program with its scene depth's type for
// the sample count.
extern const char* const kShadowVscWgsl;
extern const char* const kShadowCasterWgsl;
extern const char* const kShadowProgramWgsl;
std::string shadow_caster_wgsl();
std::string shadow_program_wgsl(uint32_t samples);

class ShadowUnit {
 public:
  ShadowUnit(const PostDevice& device, VertexUniforms uniforms);
  ~ShadowUnit();
  ShadowUnit(const ShadowUnit&) = delete;
  ShadowUnit& operator=(const ShadowUnit&) = delete;

  // The caster pass: makes the atlas objects on first use, uploads the tile
  // matrices and begins "Shadow casters" (no colour attachment, the atlas's
  // depth cleared to 1.0) with the caster pipeline bound. Empty when the
  // atlas objects could not be made.
  wgpu::RenderPassEncoder encode_casters(const wgpu::CommandEncoder& encoder, const LightingBlock& block);
  // Tile n's viewport and scissor in the atlas and its caster group.
  void set_tile(const wgpu::RenderPassEncoder& atlas, uint32_t tile);

  // The mask and its apply; then the air. Each does nothing without tiles
  // (the mask) or lamps (the air), without the atlas, the depth view or the
  // single-sample picture, or for a viewport of no size.
  void encode_mask(const wgpu::CommandEncoder& encoder, const LightingBlock& block, const SceneViews& views);
  void encode_volumetric(const wgpu::CommandEncoder& encoder, const LightingBlock& block,
                         const SceneViews& views);

  // The probe (VANTOR_SHADOW_PROBE): the output being encoded, the dump of
  // one scene pass's line (its grid read back into one of 64 slots, or "-"
  // at once when there is nothing to read), and the maps of the slots whose
  // copies went into `handed_on` once that encoder has been submitted.
  void set_output(const ProbeOutput& output) { output_ = output; }
  const ProbeOutput& output() const { return output_; }
  void probe_dump(const wgpu::CommandEncoder& encoder, const LightingBlock& block);
  void probe_start_maps(const wgpu::CommandEncoder& handed_on);

  // What the unit has drawn so far, for the tests.
  struct Counts {
    uint32_t caster_passes = 0;
    uint32_t tiles_set = 0;
    uint32_t masks = 0;
    uint32_t volumetric = 0;
    float last_haze = 0.0f;
  };
  const Counts& counts() const { return counts_; }
  bool atlas_made() const { return bool(atlas_); }
  const wgpu::Texture& mask_texture() const { return mask_; }

  void release();

 private:
  struct Probe;
  bool make_atlas();
  bool build_pipelines(uint32_t samples, wgpu::TextureFormat format);
  bool make_targets(const SceneViews& views);
  bool prepare_screen(const SceneViews& views);
  void upload_params(const wgpu::CommandEncoder& encoder, const LightingBlock& block,
                     const SceneViews& views);
  void screen_pass(const wgpu::CommandEncoder& encoder, const char* label,
                   const wgpu::RenderPipeline& pipeline, const wgpu::BindGroup& group,
                   const wgpu::TextureView& target, const wgpu::TextureView& resolve, bool load,
                   const wgpu::Color& clear, const LightingBlock& block);
  wgpu::BindGroup screen_group(const char* label, const wgpu::Buffer& params, const wgpu::TextureView& colour,
                               const wgpu::TextureView& mask);

  PostDevice device_;
  VertexUniforms uniforms_;
  Counts counts_;

  // The atlas and what is made with it, once.
  bool atlas_failed_ = false;
  wgpu::Texture atlas_;
  wgpu::TextureView atlas_view_;
  wgpu::Buffer tiles_;
  std::array<wgpu::Buffer, 2> params_;
  wgpu::Sampler sampler_;
  wgpu::BindGroupLayout caster_layout_;
  std::array<wgpu::BindGroup, kMaxTiles> caster_groups_;
  wgpu::RenderPipeline caster_pipeline_;
  wgpu::Texture blank_;
  wgpu::TextureView blank_view_;

  // The screen program for one sample count and colour format.
  uint32_t built_samples_ = 0;
  wgpu::TextureFormat built_format_ = wgpu::TextureFormat::Undefined;
  bool screen_failed_ = false;
  wgpu::BindGroupLayout screen_layout_;
  wgpu::RenderPipeline shade_, apply_, vol_, soften_, add_, probe_cell_;

  // The targets and groups for one scene size and pair of views.
  uint32_t target_width_ = 0, target_height_ = 0;
  WGPUTextureView made_for_depth_ = nullptr, made_for_colour_ = nullptr;
  wgpu::TextureView kept_depth_, kept_colour_;  // held so that the handles above stay unique
  wgpu::Texture mask_, air_a_, air_b_;
  wgpu::TextureView mask_view_, air_a_view_, air_b_view_;
  wgpu::BindGroup shade_group_, apply_group_, vol_group_, soften_x_group_, soften_y_group_, add_group_,
      probe_group_;

  ProbeOutput output_;
  std::shared_ptr<Probe> probe_;
  wgpu::Texture probe_target_;
  wgpu::TextureView probe_view_;
};

}  // namespace vantor::post
