// The frame pipeline's calls into the layers above the renderer core (the GX
// layer, the gxcore renderer, the views and the post effects). The upper
// layers fill this table at start-up; an empty entry means "nothing there
// yet": the frame pipeline then skips the step or uses the stated default.
#pragma once

#include "gfx/frame/packet.h"
#include "gfx/window.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class HookCensus;

namespace vantor::gfx {

struct FrameOutput;

// Photo mode's decision for one frame, carried by the end-frame task.
struct PhotoFrame {
  bool keep_now = false;
  bool drop_held = false;
  std::shared_ptr<std::vector<uint8_t>> uniforms;
  std::string save_path;
};

// An XFB the guest wants back in its memory: the texture to read and the
// copy registry's own record, handed back with the rows.
struct XfbReadbackRequest {
  SharedTexture texture;
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<void> record;
};

// What the copy conversions need to encode one EFB copy.
struct CopyConvRequest {
  uint32_t copy_format = kNoCopyFormat;
  wgpu::TextureView source_view;
  BufferRange copy_rect_uniform;
  BufferRange copy_filter_uniform;
  SharedTexture copy_target;
  bool size_differs = false;
  CopyFilterParams filter;
  uint32_t target_width = 0;
  uint32_t target_height = 0;
  std::array<uint32_t, 4> copy_rect{};
};

// What the shadow passes' caster loop reads of a lighting block: the tile
// and light counts, and per tile the light sets whose draws cast into it.
struct ShadowTiles {
  static constexpr uint32_t kMaxTiles = 12;
  struct Tile {
    std::array<uint32_t, 4> keys{};
    uint32_t key_count = 0;  // the first key_count keys count
  };
  int32_t tile_count = 0;
  int32_t light_count = 0;
  std::array<Tile, kMaxTiles> tiles{};
};

// A picture the present draws: the game's frame (its glow added), a game
// picture kept from another frame (the split views' halves: the same white,
// no glow of this frame), or a front-end page drawn as the picture (shown at
// the video reference white).
enum class PresentPicture : uint8_t { Page = 0, Kept = 1, Frame = 2 };

using DrawExecutor = void (*)(const DrawCommand& draw, const wgpu::RenderPassEncoder& pass,
                              uint32_t target_width, uint32_t target_height);

// What the UI layer keeps of one ended frame for the picture's last pass;
// opaque to the renderer, which only carries it to the present.
using UiFrame = std::shared_ptr<const void>;

// The game's picture of a frame as the presenter shows it: the display copy,
// or none for the live EFB; and the display copies made so far, a count that
// stands still while the game draws nothing (under a page that holds it).
struct GamePicture {
  SharedTexture picture;
  uint64_t copies = 0;
};

struct FrameHooks {
  // Start-up and shutdown of the layers above, in the renderer's order:
  // `gfx_initialize_layers` last in the gfx start-up (the GX layer's and the
  // UI's GPU objects, then the pipeline cache); `ui_initialize` after it with
  // the window size and the start-up configuration's init-done callback,
  // which it runs between making the ImGui context and starting the UI back
  // ends (the callback adds the overlay fonts); on the way down `ui_shutdown`
  // first, then `gfx_shutdown_layers` inside the gfx shutdown (after the
  // pipeline cache has stopped), and `input_shutdown` after the GPU.
  void (*gfx_initialize_layers)() = nullptr;
  void (*ui_initialize)(const WindowSize& size, void (*init_done)(const WindowSize*)) = nullptr;
  void (*ui_shutdown)() = nullptr;
  void (*gfx_shutdown_layers)() = nullptr;
  // The input layer starts at the first event pump, not at start-up.
  void (*input_init_subsystems)() = nullptr;
  void (*input_shutdown)() = nullptr;
  // Per frame: the UI frame opens in begin_frame and closes in end_frame,
  // which carries what it hands back to the frame's present.
  void (*ui_new_frame)(const WindowSize& size) = nullptr;
  UiFrame (*ui_end_frame)() = nullptr;
  // The UI layer over (overlay) or instead of the game picture, and the
  // ImGui lists of the frame drawn last into the surface (render worker).
  SharedTexture (*rmlui_render)(const Viewport& full_surface, const GamePicture& game,
                                bool* overlay) = nullptr;
  // `target` is the format of the attachment the pass draws into.
  void (*imgui_render)(const wgpu::RenderPassEncoder& pass, const UiFrame& frame,
                       wgpu::TextureFormat target) = nullptr;

  // GX layer state read when a frame opens: the EFB clear colour (0-1) and
  // the raw 24-bit clear depth (default: black, 0xFFFFFF), and the logical
  // viewport and scissor scaled to the target (default: the whole target).
  void (*efb_clear_values)(float colour[4], uint32_t* depth) = nullptr;
  void (*frame_view)(uint32_t target_width, uint32_t target_height, Viewport* viewport,
                     ScissorRect* scissor) = nullptr;
  // At frame end: the GX layer forgets the staged ranges of its vertex arrays.
  void (*forget_staged_arrays)() = nullptr;
  // Host-emitted GX commands reach the command processor before the frame ends.
  void (*gx_emit_flush)() = nullptr;

  // Draw executors by `ShaderType`, on the worker.
  DrawExecutor execute_draw[4] = {};
  // Bound at group 2 before a pass's commands replay.
  const wgpu::BindGroup* (*empty_texture_bind_group)() = nullptr;

  // Overrides of the pipeline cache (tests): the id of the clear pipeline
  // for a configuration, and the built pipeline of an id (false while it is
  // not built). Empty: the process-wide pipeline cache answers.
  uint64_t (*clear_pipeline_ref)(const clear::PipelineConfig& config) = nullptr;
  bool (*find_pipeline)(uint64_t id, wgpu::RenderPipeline* out) = nullptr;

  // EFB copy conversions: the copy filter's uniforms, and the encoding of a
  // converted, filtered or scaled copy (false: a plain texture copy is made).
  BufferRange (*copy_filter_uniforms)(const CopyFilterParams& filter, uint32_t width, uint32_t height,
                                      const uint32_t rect[4]) = nullptr;
  bool (*copy_encode)(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request) = nullptr;
  void (*palette_conv_encode)(const wgpu::CommandEncoder& encoder,
                              const PaletteConversion& conversion) = nullptr;
  // The glow and emit passes of an EFB pass: whether glow runs, whether a
  // GXCore draw has a glow pipeline with that emit flag, the targets (a view,
  // a resolve view, whether to clear), and the draw itself.
  bool (*glow_active)() = nullptr;
  bool (*glow_draw_wanted)(const DrawCommand& draw, bool emit) = nullptr;
  bool (*glow_pass_targets)(bool emit, uint32_t width, uint32_t height, uint32_t samples,
                            wgpu::TextureView* view, wgpu::TextureView* resolve, bool* clear) = nullptr;
  void (*execute_glow_draw)(const DrawCommand& draw, const wgpu::RenderPassEncoder& pass) = nullptr;
  // The scene pass's post effects, called in this order after the pass and
  // its glow passes (each empty slot is a step left out): SSAO; the shadow
  // passes on the lighting block of the view being encoded (the block's
  // layout is the gxcore renderer's, so it travels as bytes), the casters
  // of each tile drawn by the core into the atlas pass that
  // `shadow_encode_casters` opens, then the mask, the haze and the probe
  // dump; the post pass; the glow chain's copy of the scene.
  void (*ssao_encode)(const wgpu::CommandEncoder& encoder, const RenderPass& pass) = nullptr;
  int32_t (*shadow_current_view)() = nullptr;  // -1: the whole frame (empty: -1)
  // The block moved into the view being replayed (empty: the block as it is).
  void (*shadow_view_lighting)(std::vector<uint8_t>* out, const std::vector<uint8_t>& block) = nullptr;
  // What the caster loop reads of a block: false when the bytes are no block.
  bool (*shadow_block_tiles)(const std::vector<uint8_t>& block, ShadowTiles* out) = nullptr;
  // Character, contact or haze strength above 0, or shadow lamps stored.
  bool (*shadow_passes_wanted)() = nullptr;
  // Begins the atlas pass into `atlas` (left empty: no pass) with the caster
  // pipeline bound; the core draws the casters and ends it.
  void (*shadow_encode_casters)(wgpu::RenderPassEncoder* atlas, const wgpu::CommandEncoder& encoder,
                                const std::vector<uint8_t>& block) = nullptr;
  void (*shadow_set_tile)(const wgpu::RenderPassEncoder& atlas, const std::vector<uint8_t>& block,
                          uint32_t tile) = nullptr;
  // A recorded GXCore draw: its light set's key (0: in none), and its
  // geometry drawn as a caster.
  uint32_t (*shadow_caster_key)(const DrawCommand& draw) = nullptr;
  void (*execute_shadow_caster)(const DrawCommand& draw, const wgpu::RenderPassEncoder& atlas) = nullptr;
  void (*shadow_encode_mask)(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& block,
                             const RenderPass& pass) = nullptr;
  void (*volumetric_encode)(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& block,
                            const RenderPass& pass) = nullptr;
  void (*shadow_probe_dump)(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& block) = nullptr;
  void (*post_encode)(const wgpu::CommandEncoder& encoder, const RenderPass& pass) = nullptr;
  void (*glow_copy_scene)(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& source,
                          uint32_t width, uint32_t height, uint32_t samples) = nullptr;
  // The glow chain after the display copy of a glow-copy pass: the copy's
  // view and format, and the pass's picture.
  void (*glow_finish_frame)(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& view,
                            wgpu::TextureFormat format, const wgpu::TextureView& source) = nullptr;
  // Around each output encoded: the output the shadow probe and the shadow
  // passes' view lighting record (kind 3 the frame's own passes, live or
  // again as an in-between frame, 1 a split view, 2 a split in-between
  // frame, 0 none; the view; 1.0 for a split view, else 0.0; its uniform
  // bytes, valid until the record is cleared or the output's maps start),
  // set before a live scene pass and cleared after it, and before each extra
  // output the end-frame task encodes; for a split or replayed view SSAO's
  // projection scale and aspect and the view the shadow passes encode,
  // restored to (1, 0) and -1 after it; the probe's readback maps of the
  // copies encoded into an encoder once it has been handed on.
  void (*shadow_probe_set_output)(uint64_t serial, int32_t kind, int32_t view, float phase,
                                  std::span<const uint8_t> uniforms) = nullptr;
  void (*ssao_set_view_scale)(float scale, float aspect) = nullptr;
  void (*shadow_set_current_view)(int32_t view) = nullptr;
  void (*shadow_probe_start_maps)(const wgpu::CommandEncoder& handed_on) = nullptr;
  // The HDR present: while the surface shows HDR every picture goes through
  // it, a page over the picture through the plain form; false (no pipeline
  // yet) and the SDR copy pipelines draw instead.
  bool (*draw_hdr_present)(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& picture,
                           PresentPicture kind) = nullptr;
  bool (*draw_hdr_present_plain)(const wgpu::RenderPassEncoder& pass, const wgpu::BindGroup& page) = nullptr;
  // Readbacks of the live frame after a pass, and their maps after submit
  // (the plane-colour readback is the renderer's own and always runs).
  void (*depth_peek_encode)(const wgpu::CommandEncoder& encoder, const RenderPass& pass) = nullptr;
  void (*depth_peek_invalidate)() = nullptr;
  void (*start_readback_maps)() = nullptr;

  // The draw capture of the views layer.
  bool (*draw_capture_active)() = nullptr;
  void (*draw_capture_copy_payload)(uint32_t offset, const void* bytes, uint64_t size) = nullptr;
  void (*draw_capture_frame_start)() = nullptr;

  // The picture choice at frame end.
  bool (*vi_black)() = nullptr;
  uint32_t (*current_xfb)() = nullptr;
  bool (*photo_frame_held)() = nullptr;
  bool (*photo_hold_pending)() = nullptr;
  SharedTexture (*display_copy)() = nullptr;
  SharedTexture (*copy_for_address)(uint32_t xfb) = nullptr;
  SharedTexture (*xfb_ram_texture)(uint32_t xfb) = nullptr;
  // The present log's counts: XFB copies made, XFB pictures read from guest
  // memory.
  uint64_t (*xfb_copy_count)() = nullptr;
  uint64_t (*xfb_ram_texture_count)() = nullptr;
  // Photo mode at the frame's end (main thread) and in the end-frame task.
  void (*photo_prepare_frame)(PhotoFrame* out, FramePacket& packet) = nullptr;
  void (*photo_submit_held_frame)(const PhotoFrame& frame) = nullptr;
  void (*photo_keep_frame)(const PhotoFrame& frame, FramePacket& packet) = nullptr;
  // XFB readbacks into guest memory: taken at frame end, stored when mapped.
  std::vector<XfbReadbackRequest> (*take_xfb_readbacks)() = nullptr;
  void (*store_xfb_ram)(const uint8_t* rows, uint32_t bytes_per_row, bool bgra,
                        const XfbReadbackRequest& request) = nullptr;
  // The frame's outputs; without a planner the live frame alone.
  std::vector<FrameOutput> (*plan_views)(std::span<const float> blend_factors) = nullptr;
};

FrameHooks& frame_hooks();
// The live slots of both tables by name (the pipeline-cache overrides of
// tests left out), for the census of program entry.
void frame_hooks_census(HookCensus& census);

// One split-screen view's parameter block.
struct SplitViewParams {
  std::array<float, 9> basis{};
  std::array<float, 3> position{};
  float zoom = 1.0f;
  uint32_t reserved = 0;
  uint8_t flag = 0;
};
static_assert(sizeof(SplitViewParams) == 60);
static_assert(offsetof(SplitViewParams, position) == 36);
static_assert(offsetof(SplitViewParams, zoom) == 48);
static_assert(offsetof(SplitViewParams, reserved) == 52);
static_assert(offsetof(SplitViewParams, flag) == 56);

// Photo mode's camera adjustment: the camera block, five floats and a flag.
struct PhotoCamera {
  std::array<uint32_t, 9> block{};
  std::array<float, 5> values{};
  uint8_t flag = 0;
};
static_assert(sizeof(PhotoCamera) == 60);
static_assert(offsetof(PhotoCamera, values) == 36);
static_assert(offsetof(PhotoCamera, flag) == 56);

// The camera-and-views and post-effects layers as the renderer's entry
// points reach them; empty entries do nothing and read as false or 0.
struct ViewHooks {
  void (*split_store_mode)(int32_t on, int32_t layout) = nullptr;
  void (*split_store_view_state)(int32_t state) = nullptr;
  void (*split_store_held_view)(int32_t view) = nullptr;
  void (*split_store_view_params)(uint32_t view, const SplitViewParams& params) = nullptr;
  void (*split_store_player2_view)(int32_t enabled, const float* position, float a, float b, float aspect,
                                   int32_t flag) = nullptr;
  bool (*split_has_view_state)() = nullptr;
  int32_t (*split_view_state_index)() = nullptr;
  bool (*split_has_held_view)() = nullptr;
  bool (*split_held_view_is_both)() = nullptr;
  void (*set_interp_capture)(int32_t on) = nullptr;
  void (*photo_enter)() = nullptr;
  void (*photo_hold_after)(int32_t frames) = nullptr;
  void (*photo_leave)() = nullptr;
  void (*photo_set_camera)(const PhotoCamera& camera) = nullptr;
  void (*photo_set_save_path)(const char* path) = nullptr;
  uint32_t (*photo_saved_count)() = nullptr;
  uint32_t (*photo_failed_count)() = nullptr;
  void (*add_glow_texture)(uint32_t format, uint32_t width, uint32_t height, uint64_t hash,
                           float strength) = nullptr;
  uint64_t (*pending_lightmap_hooks)() = nullptr;
  uint64_t (*pending_texture_hooks)() = nullptr;
};

ViewHooks& view_hooks();

}  // namespace vantor::gfx
