// Frame recording: the records a frame's render passes are made of, and the
// recorder that the GX layer, the gxcore renderer and the UI layers append
// to. Everything is recorded on the main thread into the current frame
// packet; a pass is handed to the render worker when it is sealed and is not
// changed after that.
#pragma once

#include "gfx/cache/pipeline_types.h"
#include "gfx/cache/readback.h"
#include "gfx/frame/staging.h"
#include "gfx/frame/texture_ref.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vantor::gfx {

// A viewport in target pixels with its depth range (GX convention).
struct Viewport {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float znear = 0.0f;
  float zfar = 0.0f;
  bool operator==(const Viewport&) const = default;
};

struct ScissorRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScissorRect&) const = default;
};

struct ClearDrawData {
  uint64_t pipeline = 0;
  std::array<double, 4> colour{};  // the blend constant the clear pipeline writes
  float depth = 0.0f;
};

// The draw data of the upper layers travels as plain bytes of at most this
// size; each layer reads back its own record.
inline constexpr size_t kDrawDataSize = 256;

struct DrawCommand {
  ShaderType kind = ShaderType::Clear;
  alignas(8) std::array<std::byte, kDrawDataSize> data{};

  template <typename T>
  static DrawCommand of(ShaderType kind, const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kDrawDataSize && alignof(T) <= 8);
    DrawCommand draw;
    draw.kind = kind;
    std::memcpy(draw.data.data(), &value, sizeof(T));
    return draw;
  }
  template <typename T>
  T* as() {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kDrawDataSize && alignof(T) <= 8);
    return reinterpret_cast<T*>(data.data());
  }
  template <typename T>
  const T* as() const {
    return const_cast<DrawCommand*>(this)->as<T>();
  }
};

enum class CommandType : uint32_t { SetViewport = 0, SetScissor = 1, Draw = 2 };
const char* command_name(CommandType type);

struct PassCommand {
  CommandType type = CommandType::SetViewport;
  Viewport viewport;    // SetViewport
  ScissorRect scissor;  // SetScissor
  DrawCommand draw;     // Draw
};

// The EFB copy filter settings; the first byte says whether a filter applies.
struct CopyFilterParams {
  uint8_t filter_on = 0;
  uint8_t depth_copy = 0;
  uint8_t intensity = 0;
  uint8_t half_scale = 0;
  uint8_t filter_outer = 0;
  uint8_t filter_bright = 0;
  uint8_t gamma_on = 0;
  uint8_t valid = 1;
  uint8_t clamp_top = 0;
  uint8_t clamp_bottom = 0;
  float gamma = 1.0f;
  std::array<uint32_t, 3> filter_sums{0, 64, 0};
};
static_assert(sizeof(CopyFilterParams) == 28);
static_assert(offsetof(CopyFilterParams, gamma) == 12);
static_assert(offsetof(CopyFilterParams, filter_sums) == 16);

struct PaletteConversion {
  uint8_t kind = 0;
  std::array<SharedTexture, 3> textures;
};

inline constexpr uint32_t kNoCopyFormat = 6;

// The GX copy formats whose source is the EFB's depth target (Z4, Z8, Z8M,
// Z8L, Z16, Z16L, Z24X8); every other copy reads its colour.
bool is_depth_copy_format(uint32_t format);

// The scene's lighting as the recorder copies it: the lighting blocks'
// layout belongs to the gxcore renderer, so they travel as bytes.
struct SceneLighting {
  uint8_t valid = 0;
  std::vector<uint8_t> frame_block;
  std::array<std::vector<uint8_t>, 2> view_blocks;
  uint8_t per_view = 0;
};

// What the gxcore renderer tells the recorder about the 3D scene.
struct SceneRecord {
  std::array<float, 6> params{};  // x scale, x offset, y scale, y offset, depth scale, depth offset
  SceneLighting lighting;
};

struct RenderPass {
  std::string name;
  wgpu::TextureView colour_view;
  wgpu::TextureView resolve_view;
  wgpu::TextureView depth_view;
  wgpu::Texture source_texture;
  wgpu::TextureView source_view;
  wgpu::TextureView depth_sample_view;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 1;
  uint32_t sample_count = 1;
  SharedTexture copy_target;
  uint32_t copy_format = kNoCopyFormat;
  std::array<uint32_t, 4> copy_rect{};
  BufferRange copy_rect_uniform;
  BufferRange copy_filter_uniform;
  CopyFilterParams copy_filter;
  std::array<float, 4> clear_colour{};
  float clear_depth = 0.0f;
  uint32_t colour_load_op = 0;  // 0: the clear flag decides
  uint32_t colour_store_op = 1;
  uint32_t depth_load_op = 0;
  uint32_t depth_store_op = 1;
  uint32_t stencil_load_op = 0;
  uint32_t stencil_store_op = 0;
  uint32_t stencil_clear = 0;
  std::vector<PassCommand> commands;
  bool clear_colour_flag = false;
  bool clear_depth_flag = false;
  bool has_depth = false;
  bool has_stencil = false;
  bool offscreen = false;
  bool always_encode = false;
  bool depth_peek = false;
  bool colour_readback = false;
  bool sealed = false;
  bool glow_copy = false;
  bool scene_pass = false;
  // The plane-colour readback answered for this pass.
  PlaneKey readback_key;
  const PlaneInfo* readback_info = nullptr;
  std::array<float, 6> scene_params{};
  std::array<float, 4> scene_viewport{};
  std::array<float, 2> scene_depth_range{};
  SceneLighting lighting;
  std::vector<PaletteConversion> palette_conversions;
};

struct TextureCopy {
  wgpu::TexelCopyTextureInfo source;
  wgpu::TexelCopyTextureInfo destination;
  wgpu::Extent3D size;
};

struct TextureUpload {
  uint64_t staging_offset = 0;  // in the texture slice; 0 with an overflow buffer
  uint32_t row_bytes = 0;       // unpadded
  uint32_t rows = 0;
  wgpu::TexelCopyTextureInfo destination;
  wgpu::Extent3D size;
  wgpu::Buffer overflow;
};

inline constexpr uint32_t upload_pitch(uint32_t row_bytes) { return (row_bytes + 255) & ~uint32_t(255); }

enum class EncodeKind : uint8_t { Pass = 0, Copy = 1 };

struct EncodeOp {
  EncodeKind kind = EncodeKind::Pass;
  uint32_t index = 0;
  RenderPass* pass = nullptr;
  TextureCopy* copy = nullptr;
  std::array<uint32_t, kSliceCount> staged{};
  // Where each slice's bytes were when the op was made: a later spill on the
  // recording thread moves the slice, never these bytes.
  std::array<const uint8_t*, kSliceCount> data{};
  std::array<bool, kSliceCount> owned{};
  uint64_t upload_count = 0;
  std::vector<TextureUpload*> uploads;
};

struct FramePacket {
  // Double-ended queues: appending never moves an element an op points to.
  std::deque<RenderPass> passes;
  std::deque<TextureCopy> copies;
  std::deque<EncodeOp> ops;
  std::deque<TextureUpload> uploads;
  std::array<ByteBuffer, kSliceCount> slices;
  wgpu::CommandEncoder encoder;
  uint64_t serial = 0;
  uint32_t frame_number = 0;
  uint64_t staging_index = 0;
  uint32_t draw_attempts = 0;
  uint32_t submitted_draws = 0;  // counted by the draw submitters
  uint32_t merged_draws = 0;     // draws the submitters appended to the one before
  std::array<uint32_t, kSliceCount> staged_sizes{};

  ByteBuffer& slice(Slice s) { return slices[size_t(s)]; }
  const ByteBuffer& slice(Slice s) const { return slices[size_t(s)]; }
};

struct CustomPassDesc {
  const char* label = nullptr;
  wgpu::TextureView colour_view;
  wgpu::TextureView resolve_view;
  wgpu::TextureView depth_view;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 1;
  uint32_t sample_count = 1;
  uint32_t colour_load_op = 0;
  uint32_t colour_store_op = 1;
  std::array<double, 4> clear_colour{};
  bool has_depth = false;
  uint32_t depth_load_op = 0;
  uint32_t depth_store_op = 0;
  float depth_clear = 0.0f;
  bool has_stencil = false;
  uint32_t stencil_load_op = 0;
  uint32_t stencil_store_op = 0;
  uint32_t stencil_clear = 0;
  bool always_encode = false;
};

// WebGPU's load-op value for Clear.
inline constexpr uint32_t kLoadOpClear = uint32_t(wgpu::LoadOp::Clear);

// --- Recording (main thread, inside a frame) ---

void set_viewport(const Viewport& viewport);
void set_scissor(const ScissorRect& scissor);
void push_clear_draw(const ClearDrawData& data);
// Draws of the upper layers: `draw.kind` names the layer.
void push_draw(const DrawCommand& draw);
// The open pass's last command when it is a draw of that kind, else null.
DrawCommand* last_draw(ShaderType kind);

std::pair<uint32_t, uint32_t> current_target_size();
uint32_t current_sample_count();
bool offscreen_active();

void finish_pass_with_copy(SharedTexture&& copy_target, const uint32_t rect[4], bool clear_colour,
                           bool clear_alpha, bool clear_depth, const float clear_colour_value[4],
                           float clear_depth_value, uint32_t copy_format, const CopyFilterParams* filter,
                           bool glow_copy);
void begin_custom_render_pass(const CustomPassDesc& desc);
void end_render_pass();
void start_offscreen_rendering(uint32_t width, uint32_t height);
void stop_offscreen_rendering();
void enqueue_texture_copy(wgpu::TexelCopyTextureInfo&& source, wgpu::TexelCopyTextureInfo&& destination,
                          const wgpu::Extent3D& size);
void stage_texture_upload(const void* rows, uint32_t row_bytes, uint32_t row_count, wgpu::Texture texture,
                          const wgpu::TexelCopyTextureInfo& destination, const wgpu::Extent3D& size);
void queue_palette_conversion(PaletteConversion&& conversion);

// Scene marks: which pass holds the 3D scene, so the post effects run on it.
void save_view_state();
void mark_scene_start();
void mark_scene_pass(const SceneRecord& scene, bool keep_lighting);
bool split_scene_pass(const SceneRecord& scene);

// Empties the offscreen target cache and the bind-group cache: a
// reconfiguration replaces the render targets whose views they may name.
// Main thread, render worker idle.
void clear_size_dependent_caches();

// --- Used by the frame lifecycle ---

// A pass on the EFB render targets (plain: both clear flags set).
RenderPass make_efb_pass();
// Opens `packet` for recording: first pass "EFB" with the given clear values
// and the current viewport and scissor recorded.
void open_packet(FramePacket* packet, size_t slot, const std::array<float, 4>& clear_colour,
                 float clear_depth, const Viewport& viewport, const ScissorRect& scissor);
// Seals the open pass (if any) as the frame's last, always encoded.
void seal_last_pass();
// Forgets the packet; the recorder holds none.
void close_packet();
int32_t open_pass_index();
FramePacket* current_packet();
size_t current_slot();
uint32_t draw_attempts();
// The draw submitters count what they recorded and what they merged into the
// draw before, for the frame's statistics (nothing outside a frame).
void note_submitted_draw();
void note_merged_draw();
void reset_recorder();

}  // namespace vantor::gfx
