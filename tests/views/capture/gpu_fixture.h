// The views' programs on the software GPU, under a (virtual) X server: the
// renderer started in a 640 x 480 window, synthetic gxcore draws submitted
// through the real draw submission and drawn by a test pipeline from their
// vertex uniform block, and whole game frames run through the renderer's
// frame calls.
#pragma once

#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gxcore/scene/scene_services.h"
#include "gxcore/submit/draw_submit.h"
#include "views/capture/draw_capture.h"
#include "views/capture/plan_views.h"
#include "views/capture/split_settings.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace views_gpu {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;

inline wgpu::RenderPipeline& quad_pipeline() {
  static wgpu::RenderPipeline pipeline;
  return pipeline;
}

// A pipeline over the shared bind groups, vertex shader "vs" and fragment
// shader "fs" of `wgsl`, drawing into the EFB's format.
inline wgpu::RenderPipeline make_pipeline(const char* wgsl_code, const char* label) {
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = wgsl_code;
  wgpu::ShaderModuleDescriptor module_desc{};
  module_desc.nextInChain = &wgsl;
  const wgpu::ShaderModule module = gpu::device().CreateShaderModule(&module_desc);
  const wgpu::BindGroupLayout layouts[2] = {gfx::shared_buffers().static_layout,
                                            gfx::shared_buffers().uniform_layout};
  wgpu::PipelineLayoutDescriptor layout_desc{};
  layout_desc.bindGroupLayoutCount = 2;
  layout_desc.bindGroupLayouts = layouts;
  wgpu::ColorTargetState target{};
  target.format = gpu::colour_target().format;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs";
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = label;
  desc.layout = gpu::device().CreatePipelineLayout(&layout_desc);
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs";
  desc.fragment = &fragment;
  return gpu::device().CreateRenderPipeline(&desc);
}

// The gxcore draws' executor: six vertices of the quad pipeline over the
// draw's vertex uniform block.
inline void execute_quad(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t,
                         uint32_t) {
  const uint32_t offset = draw.as<gfx::gxcore::GxCoreDrawData>()->vertex_constants.offset;
  pass.SetPipeline(quad_pipeline());
  pass.SetBindGroup(0, gfx::shared_buffers().static_group);
  pass.SetBindGroup(1, gfx::shared_buffers().uniform_group, 1, &offset);
  pass.Draw(6, 1);
}

// The real submission, with the test's one pipeline and no GX viewport, and
// the capture and the planner in the frame's table as start-up puts them.
inline void install_submission() {
  gfx::gxcore::SubmitBackend b = gfx::gxcore::gxcore_default_submit_backend();
  b.pipeline_ref = [](const gfx::gxcore::PipelineConfig&) { return uint64_t(1); };
  b.set_viewport = nullptr;
  b.set_scissor = nullptr;
  b.set_efb_scale = nullptr;
  b.glow_active = nullptr;
  gfx::gxcore::gxcore_set_submit_backend(b);
  gfx::gxcore::scene_services().draw_capture_record_draw = gfx::draw_capture_record_draw;
  gfx::gxcore::scene_services().draw_capture_split_on = gfx::draw_capture_split_on;
  gfx::FrameHooks& hooks = gfx::frame_hooks();
  hooks.execute_draw[size_t(gfx::ShaderType::GxCore)] = execute_quad;
  hooks.draw_capture_active = gfx::draw_capture_active;
  hooks.draw_capture_copy_payload = gfx::draw_capture_copy_payload;
  hooks.draw_capture_frame_start = gfx::draw_capture_begin_frame;
  hooks.plan_views = gfx::plan_views;
  gfx::ViewHooks& views = gfx::view_hooks();
  views.set_interp_capture = gfx::set_interp_capture;
  views.split_store_mode = gfx::split_store_mode;
  views.split_store_view_state = gfx::split_store_view_state;
  views.split_store_held_view = gfx::split_store_held_view;
  views.split_store_view_params = gfx::split_store_view_params;
  views.split_store_player2_view = gfx::split_store_player2_view;
  views.split_has_view_state = gfx::split_has_view_state;
  views.split_view_state_index = gfx::split_view_state_index;
  views.split_has_held_view = gfx::split_has_held_view;
  views.split_held_view_is_both = gfx::split_held_view_is_both;
}

// The renderer on the software GPU; then the quad pipeline of `wgsl`.
inline bool start_renderer(const char* name, const char* wgsl) {
  vantor::InitConfig config;
  config.application_name = name;
  config.backend = 4;
  config.msaa_samples = 1;
  config.allow_cpu_adapter = true;
  config.window_width = 640;
  config.window_height = 480;
  config.min_log_level = vantor::LogLevel::Error;
  if (vantor::init_renderer(&config).window == nullptr) return false;
  quad_pipeline() = make_pipeline(wgsl, "Test quad");
  return true;
}

inline void stop_renderer() {
  quad_pipeline() = nullptr;
  vantor::shutdown_renderer();
}

// One game frame: `draw` records it between the frame's begin and end. Each
// frame's outputs are drawn before the next frame ends (a frame older than
// the newest ended one drops its in-between pictures).
template <typename Draw>
bool game_frame(Draw&& draw) {
  for (int turn = 0; turn < 200; ++turn) {
    vantor::poll_events();
    if (!vantor_begin_frame()) continue;
    draw();
    vantor::end_frame();
    gfx::render_worker::wait_idle();
    return true;
  }
  return false;
}

inline bool read_ppm(const std::string& path, uint32_t* w, uint32_t* h, std::vector<uint8_t>* pixels) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(file >> magic >> *w >> *h >> max) || magic != "P6" || max != 255) return false;
  file.get();
  pixels->assign(std::istreambuf_iterator<char>(file), {});
  return pixels->size() == size_t(*w) * *h * 3;
}

}  // namespace views_gpu
