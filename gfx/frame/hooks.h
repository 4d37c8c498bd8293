// The frame pipeline's calls into the layers above the renderer core (the GX
// layer, the gxcore renderer, the views and the post effects). The upper
// layers fill this table at start-up; an empty entry means "nothing there
// yet": the frame pipeline then skips the step or uses the stated default.
#pragma once

#include "gfx/frame/packet.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <span>
#include <vector>

namespace vantor::gfx {

struct FrameOutput;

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

using DrawExecutor = void (*)(const DrawCommand& draw, const wgpu::RenderPassEncoder& pass,
                              uint32_t target_width, uint32_t target_height);

struct FrameHooks {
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

  // The pipeline store: the id of the clear pipeline for a configuration, and
  // the built pipeline of an id (false while it is not built).
  uint64_t (*clear_pipeline_ref)(const clear::PipelineConfig& config) = nullptr;
  bool (*find_pipeline)(uint64_t id, wgpu::RenderPipeline* out) = nullptr;

  // EFB copy conversions: the copy filter's uniforms, and the encoding of a
  // converted, filtered or scaled copy (false: a plain texture copy is made).
  BufferRange (*copy_filter_uniforms)(const CopyFilterParams& filter, uint32_t width, uint32_t height,
                                      const uint32_t rect[4]) = nullptr;
  bool (*copy_encode)(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request) = nullptr;
  void (*palette_conv_encode)(const wgpu::CommandEncoder& encoder,
                              const PaletteConversion& conversion) = nullptr;
  // The scene pass's post effects, and the glow chain after a glow copy.
  void (*encode_scene_effects)(const wgpu::CommandEncoder& encoder, const RenderPass& pass) = nullptr;
  void (*glow_finish_frame)(const wgpu::TextureView& view, wgpu::TextureFormat format,
                            const wgpu::TextureView& source) = nullptr;
  // Readbacks of the live frame after a pass, and their maps after submit.
  void (*depth_peek_encode)(const wgpu::CommandEncoder& encoder, const RenderPass& pass) = nullptr;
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
  // The frame's outputs; without a planner the live frame alone.
  std::vector<FrameOutput> (*plan_views)(std::span<const float> blend_factors) = nullptr;
};

FrameHooks& frame_hooks();

}  // namespace vantor::gfx
