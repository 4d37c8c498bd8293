// The document layer's GPU side: the 36-byte pipeline record every UI draw
// names, the uniform blocks its shaders read, the draw record the render
// worker executes (draw kind RmlUi), the shared layouts and sampler, and the
// bind groups of draws. Pipelines are built by the pipeline cache (its
// builder thread included) from the record alone; draws are recorded on the
// main thread and executed on the render worker.
#pragma once

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/staging.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantor::rmlui {

// Fragment programs and their bind-group plans.
enum ShaderProgram : uint32_t {
  kShaderTextured = 0,
  kShaderGradient = 1,
  kShaderCopy = 2,
  kShaderOpaqueCopy = 3,
  kShaderSeed = 4,
  kShaderColourMatrix = 5,
  kShaderBlur = 6,
  kShaderRegionCopy = 7,
  kShaderDropShadow = 8,
  kShaderMask = 9,
};
enum VertexKind : uint32_t { kVertexGeometry = 0, kVertexFullTarget = 1, kVertexBlur = 2 };
enum StencilMode : uint32_t {
  kStencilNone = 0,
  kStencilAlways = 1,     // a pass with the stencil attachment, unclipped
  kStencilEqual = 2,      // clipped by the mask
  kStencilReplace = 3,    // writing the mask
  kStencilIncrement = 4,  // intersecting the mask
};
enum BlendKind : uint32_t { kBlendNone = 0, kBlendPremultiplied = 1 };

// Stored in the pipeline cache as raw bytes (type 2, version 2) and hashed
// as raw bytes: every byte is a field.
struct PipelineConfig {
  uint32_t version = 2;
  uint32_t shader = 0;
  uint32_t color_format = 0;  // webgpu.h numbering
  uint32_t sample_count = 1;
  uint32_t vertex_kind = 0;
  uint32_t stencil_format = 44;  // Stencil8
  uint32_t stencil_mode = 0;
  uint32_t blend_mode = 0;
  uint32_t write_mask = 15;
};
static_assert(sizeof(PipelineConfig) == 36);
static_assert(offsetof(PipelineConfig, shader) == 4);
static_assert(offsetof(PipelineConfig, color_format) == 8);
static_assert(offsetof(PipelineConfig, sample_count) == 12);
static_assert(offsetof(PipelineConfig, vertex_kind) == 16);
static_assert(offsetof(PipelineConfig, stencil_format) == 20);
static_assert(offsetof(PipelineConfig, stencil_mode) == 24);
static_assert(offsetof(PipelineConfig, blend_mode) == 28);
static_assert(offsetof(PipelineConfig, write_mask) == 32);

inline constexpr uint32_t kPipelineVersion = 2;

// Group 0: the geometry's transform. 84 bytes of data in a 96-byte window
// (WGSL rounds the block to its 16-byte alignment); the whole window is
// pushed so that the binding never reaches past the pushed bytes.
struct Uniforms {
  std::array<float, 16> mvp{};  // column-major
  std::array<float, 4> translation{0, 0, 0, 1};
  float gamma = 1.0f;
  std::array<uint32_t, 3> pad{};
};
static_assert(sizeof(Uniforms) == 96);
static_assert(offsetof(Uniforms, translation) == 64);
static_assert(offsetof(Uniforms, gamma) == 80);
inline constexpr uint64_t kUniformsWindow = 96;

// Every effect block is bound as a window of this size at its offset.
inline constexpr uint64_t kEffectWindow = 352;

struct GradientUniforms {
  int32_t function = 0;
  int32_t num_stops = 0;
  std::array<float, 2> p{};
  std::array<float, 2> v{};
  std::array<float, 2> pad{};
  std::array<std::array<float, 4>, 16> stop_colors{};
  std::array<std::array<float, 4>, 4> stop_positions{};
};
static_assert(sizeof(GradientUniforms) == 352);
static_assert(offsetof(GradientUniforms, p) == 8);
static_assert(offsetof(GradientUniforms, v) == 16);
static_assert(offsetof(GradientUniforms, stop_colors) == 32);
static_assert(offsetof(GradientUniforms, stop_positions) == 288);

struct BlurUniforms {
  std::array<float, 2> texel_offset{};
  float radius = 0.0f;
  float padding = 0.0f;
  std::array<float, 2> tex_coord_min{};
  std::array<float, 2> tex_coord_max{};
  std::array<float, 4> weights{};
};
static_assert(sizeof(BlurUniforms) == 48);
static_assert(offsetof(BlurUniforms, tex_coord_min) == 16);
static_assert(offsetof(BlurUniforms, weights) == 32);

struct SimpleFilterUniforms {
  std::array<float, 16> matrix{};  // column-major
  std::array<float, 4> opacity{};
};
static_assert(sizeof(SimpleFilterUniforms) == 80);
static_assert(offsetof(SimpleFilterUniforms, opacity) == 64);

struct DropShadowUniforms {
  std::array<float, 4> color{};
  std::array<float, 2> uv_offset{};
  std::array<float, 2> tex_coord_min{};
  std::array<float, 2> tex_coord_max{};
};
static_assert(sizeof(DropShadowUniforms) == 40);
static_assert(offsetof(DropShadowUniforms, uv_offset) == 16);
static_assert(offsetof(DropShadowUniforms, tex_coord_max) == 32);

// The picture's box in the target, in pixels: the draw's viewport.
struct SeedUniforms {
  uint32_t sampler_mode = 0;
  float frame_width = 1.0f;
  float frame_height = 1.0f;
  float frame_left = 0.0f;
  float frame_top = 0.0f;
  uint32_t pad[3] = {};
};
static_assert(sizeof(SeedUniforms) == 32);
static_assert(offsetof(SeedUniforms, frame_left) == 12);

// Draw flags.
inline constexpr uint32_t kGroup1Dynamic = 2;
inline constexpr uint32_t kGroup2Dynamic = 4;
// The group is the effect group of the uniform buffer: made again on the
// worker against the buffer of that moment (it may have grown since).
inline constexpr uint32_t kGroup1Effect = 8;
inline constexpr uint32_t kGroup2Effect = 16;

// The payload of a draw command of kind RmlUi.
struct RmlUiDrawData {
  uint64_t pipeline = 0;
  gfx::BufferRange vertices;
  gfx::BufferRange indices;
  gfx::BufferRange uniforms;  // its offset is group 0's dynamic offset
  uint64_t group1 = 0;
  uint64_t group2 = 0;
  uint32_t group1_offset = 0;
  uint32_t group2_offset = 0;
  uint32_t flags = 0;
  uint32_t non_indexed = 0;
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  uint32_t stencil_reference = 0;
  std::array<float, 4> blend_constant{};
  uint32_t blend_constant_set = 0;
};
static_assert(sizeof(RmlUiDrawData) == 96);

// The shared layouts and the sampler: made at start-up, and on first use by
// a pipeline build that comes first (a stored pipeline built at start).
void rmlui_gpu_initialize();
void rmlui_gpu_shutdown();
wgpu::RenderPipeline rmlui_create_pipeline(const PipelineConfig& config);
// The same on another device, with layouts of its own (tests).
wgpu::RenderPipeline rmlui_create_pipeline_on(const wgpu::Device& device, const PipelineConfig& config);
// Whether a stored record is one this program writes.
bool rmlui_config_valid(const PipelineConfig& config);
void rmlui_execute_draw(const RmlUiDrawData& draw, const wgpu::RenderPassEncoder& pass);
uint64_t rmlui_uniform_bind_group();
uint64_t rmlui_texture_bind_group(const wgpu::TextureView& view);
uint64_t rmlui_effect_bind_group();
bool rmlui_null_backend();
// The WGSL of the two stages (for the tests that compile them).
std::string rmlui_vertex_source(uint32_t vertex_kind);
std::string rmlui_fragment_source(uint32_t shader);

// The pipeline creator of the cache and the draw executor of the frame
// pipeline; at start-up, before the pipeline cache's database loads.
void rmlui_pipelines_install();

}  // namespace vantor::rmlui

namespace vantor::gfx {
template <>
struct PipelineRecordTraits<rmlui::PipelineConfig> {
  static constexpr ShaderType kType = ShaderType::RmlUi;
  static constexpr PipelineRequestMode kMode = PipelineRequestMode::Normal;
  static constexpr bool kFirstFrameZero = false;
  // A menu's draws are few and their pipelines come back every frame: the
  // frame waits its budget for a new one rather than drawing without it.
  static constexpr bool kDrawWait = true;
};
}  // namespace vantor::gfx
