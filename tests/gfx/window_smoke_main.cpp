// The renderer foundation end to end: SDL start-up, the backend attempts with
// window and device, the surface, and a few frames presented from the render
// worker (EFB target cleared, resampled, copied to the surface), then the
// device-level properties a unit test cannot reach. With the
// Null backend the SDL renderer presents instead. Run under a (virtual) X
// server; checks its own log for the lines that prove each step.
//
//   gfx_window_smoke [--backend N] [--frames N] [--msaa N] [--allow-cpu-adapter 0|1] [--expect-api NAME]
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/gpu_names.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "gfx/system_info_log.h"
#include "gfx/window.h"

#include <dawn/native/DawnNative.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr vantor::LogModule kLog{"smoke"};

std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void record(vantor::LogLevel level, const char* module, const char* message, uint32_t length) {
  const std::string text(message, length);
  std::fprintf(stderr, "[%s] [%s] %s\n", std::string(vantor::log_level_name(level)).c_str(), module,
               text.c_str());
  std::lock_guard lock(g_lines_mutex);
  g_lines.push_back(text);
}

size_t count_logged(std::string_view needle) {
  std::lock_guard lock(g_lines_mutex);
  size_t count = 0;
  for (const std::string& line : g_lines) count += line.find(needle) != std::string::npos;
  return count;
}

bool logged(std::string_view needle) { return count_logged(needle) != 0; }

// One frame on the render worker: clear the EFB target, resample it to the
// letterbox size and copy that onto the surface.
bool present_frame(uint32_t frame) {
  namespace gpu = vantor::gpu;
  std::atomic<bool> presented{false};
  vantor::gfx::render_worker::enqueue_closure([&] {
    wgpu::SurfaceTexture surface_texture{};
    gpu::surface().GetCurrentTexture(&surface_texture);
    if (surface_texture.status != wgpu::SurfaceGetCurrentTextureStatus::SuccessOptimal &&
        surface_texture.status != wgpu::SurfaceGetCurrentTextureStatus::SuccessSuboptimal) {
      vantor::log_report(kLog, vantor::LogLevel::Error, "No surface texture: status {}",
                         static_cast<uint32_t>(surface_texture.status));
      return;
    }
    const wgpu::CommandEncoder encoder = gpu::device().CreateCommandEncoder();
    const float shade = 0.2f + 0.1f * float(frame % 4);
    wgpu::RenderPassColorAttachment efb{};
    efb.view = gpu::colour_target().view;
    if (gpu::graphics_config().msaa_samples > 1) efb.resolveTarget = gpu::resolve_target().view;
    efb.loadOp = wgpu::LoadOp::Clear;
    efb.storeOp = wgpu::StoreOp::Store;
    efb.clearValue = {shade, 0.3, 0.5, 1.0};
    wgpu::RenderPassDescriptor efb_pass{};
    efb_pass.label = "EFB";
    efb_pass.colorAttachmentCount = 1;
    efb_pass.colorAttachments = &efb;
    encoder.BeginRenderPass(&efb_pass).End();

    const gpu::RenderTexture& source = gpu::present_source();
    const uint32_t surface_w = surface_texture.texture.GetWidth();
    const uint32_t surface_h = surface_texture.texture.GetHeight();
    const vantor::gfx::Viewport fit = gpu::fit_viewport(surface_w, surface_h, source.width, source.height);
    const gpu::RenderTexture& resampled = gpu::present_resample(encoder, fit);

    wgpu::RenderPassColorAttachment out{};
    const wgpu::TextureView surface_view = surface_texture.texture.CreateView();
    out.view = surface_view;
    out.loadOp = wgpu::LoadOp::Clear;
    out.storeOp = wgpu::StoreOp::Store;
    out.clearValue = {0.0, 0.0, 0.0, 1.0};
    wgpu::RenderPassDescriptor out_pass{};
    out_pass.label = "Present";
    out_pass.colorAttachmentCount = 1;
    out_pass.colorAttachments = &out;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&out_pass);
    pass.SetPipeline(gpu::xfb_copy_pipeline());
    pass.SetBindGroup(0, gpu::make_copy_bind_group(resampled));
    pass.SetViewport(fit.left, fit.top, fit.width, fit.height, 0.0f, 1.0f);
    pass.Draw(3, 1);
    pass.End();
    const wgpu::CommandBuffer commands = encoder.Finish();
    gpu::queue().Submit(1, &commands);
    presented = gpu::surface().Present() == wgpu::Status::Success;
  });
  vantor::gfx::render_worker::wait_idle();
  return presented;
}

// Device-level properties that need a real device: robustness stays on, the
// targets are remade on a pixel-size change alone and kept on a repeat, and a
// resample to a viewport below one pixel still makes a 1 x 1 target.
std::vector<std::string> check_device() {
  namespace gpu = vantor::gpu;
  std::vector<std::string> failures;
  bool labels_toggle = false;
  for (const char* toggle : dawn::native::GetTogglesUsed(gpu::device().Get())) {
    if (std::string_view(toggle) == "disable_robustness") failures.push_back("robustness is disabled");
    if (std::string_view(toggle) == "use_user_defined_labels_in_backend") labels_toggle = true;
  }
  // The list is only worth reading when it shows the toggles we asked for.
  if (!labels_toggle) failures.push_back("the device toggles were not applied");

  const vantor::WindowSize size = vantor::window::get_window_size();
  // Held, so a replacement cannot be made at the address of the old one.
  const wgpu::Texture before = gpu::colour_target().texture;
  gpu::resize(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, false);
  if (gpu::colour_target().texture.Get() != before.Get())
    failures.push_back("an unchanged size remade the targets");
  gpu::resize(size.fb_width, size.fb_height, size.native_fb_width + 16, size.native_fb_height, false);
  if (gpu::colour_target().texture.Get() == before.Get())
    failures.push_back("a pixel-size change kept the targets");
  if (gpu::graphics_config().surface_config.width != size.native_fb_width + 16) {
    failures.push_back("the surface kept its old width");
  }
  gpu::resize(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, false);

  uint32_t resample_w = 0, resample_h = 0;
  vantor::gfx::render_worker::enqueue_closure([&] {
    const wgpu::CommandEncoder encoder = gpu::device().CreateCommandEncoder();
    const vantor::gfx::Viewport tiny{0, 0, 0.4f, 0.4f, 0, 1};
    const gpu::RenderTexture& target = gpu::present_resample(encoder, tiny);
    resample_w = target.width;
    resample_h = target.height;
    const wgpu::CommandBuffer commands = encoder.Finish();
    gpu::queue().Submit(1, &commands);
  });
  vantor::gfx::render_worker::wait_idle();
  if (resample_w != 1 || resample_h != 1)
    failures.push_back("a 0.4 x 0.4 resample did not make a 1 x 1 target");

  // The HDR setting reaches the surface through the surface user event; a
  // display that is not in HDR keeps the SDR surface, and the present
  // format is logged only when it changes, not on every reconfiguration.
  const wgpu::Texture before_hdr = gpu::colour_target().texture;
  gpu::set_hdr(true);
  for (const vantor::WindowEvent* e = vantor::window::poll_events(); e->kind != vantor::WindowEventKind::None;
       ++e) {
  }
  if (!logged("HDR on (setting)")) failures.push_back("set_hdr did not log the setting");
  if (gpu::colour_target().texture.Get() == before_hdr.Get())
    failures.push_back("the surface event did not reconfigure");
  if (gpu::surface_hdr() && !gpu::display_hdr()) failures.push_back("HDR surface on a display not in HDR");
  gpu::set_hdr(false);
  if (count_logged("Present format ") != 1)
    failures.push_back("the present format was logged again unchanged");
  return failures;
}

bool present_sdl_frame(uint32_t frame) {
  SDL_Renderer* renderer = vantor::window::get_sdl_renderer();
  const auto shade = static_cast<Uint8>(40 + 20 * (frame % 4));
  return SDL_SetRenderDrawColor(renderer, shade, 60, 120, 255) && SDL_RenderClear(renderer) &&
         SDL_RenderPresent(renderer);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t backend = 0;
  uint32_t frames = 3;
  uint32_t msaa = 1;
  bool allow_cpu_adapter = false;
  std::string expect_api;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--backend")
      backend = uint32_t(std::atoi(argv[i + 1]));
    else if (flag == "--frames")
      frames = uint32_t(std::atoi(argv[i + 1]));
    else if (flag == "--msaa")
      msaa = uint32_t(std::atoi(argv[i + 1]));
    else if (flag == "--allow-cpu-adapter")
      allow_cpu_adapter = std::atoi(argv[i + 1]) != 0;
    else if (flag == "--expect-api")
      expect_api = argv[i + 1];
  }

  vantor::InitConfig& config = vantor::renderer_state().config;
  config.application_name = "Vantor window smoke";
  config.backend = backend;
  config.msaa_samples = msaa;
  config.allow_cpu_adapter = allow_cpu_adapter;
  config.window_width = 800;
  config.window_height = 600;
  vantor::set_log_settings(record, vantor::LogLevel::Debug);

  vantor::log_system_info();
  if (!vantor::window::initialize()) vantor::log_fatal(kLog, "Error initializing window");
  vantor::renderer_state().first_user_event = SDL_RegisterEvents(2);
  if (vantor::renderer_state().first_user_event == 0) {
    vantor::log_fatal(kLog, "Failed to allocate user events: {}", SDL_GetError());
  }
  if (!vantor::window::add_event_watch()) vantor::log_fatal(kLog, "Error initializing SDL event watch");

  std::vector<uint32_t> attempts;
  if (backend != 0) attempts.push_back(backend);
  attempts.insert(attempts.end(), {2, 4, 1, 8});
  uint32_t chosen = 0;
  for (uint32_t attempt : attempts) {
    if (vantor::window::create_window(attempt) &&
        vantor::gpu::initialize(attempt, config.allow_cpu_adapter)) {
      chosen = attempt;
      break;
    }
    vantor::window::destroy_window();
  }
  if (chosen == 0) vantor::log_fatal(kLog, "Error creating window: {}", SDL_GetError());
  const bool null_backend = vantor::gpu::backend_type() == wgpu::BackendType::Null;
  if (null_backend && !vantor::window::create_sdl_renderer()) {
    vantor::log_fatal(kLog, "Failed to initialize SDL renderer: {}", SDL_GetError());
  }
  vantor::window::show_window();
  vantor::gfx::render_worker::start();

  uint32_t presented = 0;
  bool quit = false;
  for (uint32_t frame = 0; frame < frames && !quit; ++frame) {
    for (const vantor::WindowEvent* e = vantor::window::poll_events();
         e->kind != vantor::WindowEventKind::None; ++e) {
      if (e->kind == vantor::WindowEventKind::Quit) quit = true;
    }
    if (null_backend ? present_sdl_frame(frame) : present_frame(frame)) ++presented;
  }
  vantor::log_report(kLog, vantor::LogLevel::Info, "Presented {} of {} frames", presented, frames);
  std::vector<std::string> failures;
  if (!null_backend) failures = check_device();
  if (logged("Device lost: ")) failures.push_back("the device was lost while running");

  vantor::gfx::render_worker::wait_idle();
  vantor::gfx::render_worker::stop();
  vantor::gpu::shutdown();
  // The device must really be gone (not merely our reference to it) before
  // the window and the X connection go: the Vulkan driver tears its
  // window-system state down with it.
  const bool device_destroyed_first = logged("Device lost: ");
  vantor::window::shutdown();

  std::vector<std::string> missing;
  const std::string adapter_line = "Graphics adapter information\n  API: " + expect_api;
  if (!logged(adapter_line)) missing.push_back(adapter_line);
  if (!logged("Using surface format")) missing.push_back("Using surface format");
  if (!logged("CPU model: ")) missing.push_back("CPU model: ");
  if (null_backend && !logged("Using SDL renderer")) missing.push_back("Using SDL renderer");
  if (!device_destroyed_first) failures.push_back("the device outlived the GPU shutdown");
  for (const std::string& line : missing)
    std::fprintf(stderr, "smoke: missing log line \"%s\"\n", line.c_str());
  for (const std::string& failure : failures) std::fprintf(stderr, "smoke: %s\n", failure.c_str());
  if (presented != frames) std::fprintf(stderr, "smoke: presented %u of %u frames\n", presented, frames);
  const bool ok = missing.empty() && failures.empty() && presented == frames;
  std::fprintf(stderr, "smoke: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
