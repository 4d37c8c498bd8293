// ImGui's context, back ends, frames, draw-data copies and textures. Called
// by the renderer's start-up, frame calls and shutdown through the front
// end's UI layer, and by the overlays for their pictures.
#include "frontend/overlay/imgui_backend.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_impl_wgpu.h>
#include <imgui_internal.h>
#include <webgpu/webgpu_cpp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/overlay/imgui_files.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "platform/window_system.h"

static_assert(IMGUI_VERSION_NUM >= 19200 && IMGUI_VERSION_NUM < 19300,
              "the back end is written for ImGui 1.92");
static_assert(sizeof(ImTextureID) == sizeof(vantor::imgui::TextureId));

namespace vantor::imgui {

namespace {

constexpr LogModule kLog{"vantor::imgui"};
// The render worker holds at most this many frames of draw data.
constexpr int kFramesInFlight = 3;

// Written on the main thread; the render worker reads the back-end choice
// and the target format while it records, which start-up sets before the
// first frame and shutdown clears after the worker is idle.
struct BackendState {
  // ImGui's IO keeps the log file's name as a pointer: the text lives here
  // for the life of the context.
  std::string ini_path;
  std::string log_path;
  bool platform_up = false;
  bool renderer_up = false;
  bool uses_sdl_renderer = false;
  // The surface format the WebGPU pipeline was made for.
  wgpu::TextureFormat target_format = wgpu::TextureFormat::Undefined;
  float last_scale = 0.0f;
  bool frame_open = false;
  std::vector<SDL_Texture*> sdl_textures;
  std::vector<wgpu::Texture> webgpu_textures;
  std::vector<wgpu::TextureView> webgpu_views;
};
BackendState g_state;

// The copies whose last reference went, on whatever thread that was; freed
// by the main thread.
std::mutex g_released_mutex;
std::vector<DrawData::Impl*> g_released;  // under g_released_mutex

std::string in_folder(const char* folder, const char* name) {
  std::string path = folder != nullptr ? folder : "";
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name;
}

bool has_context() { return ImGui::GetCurrentContext() != nullptr; }

}  // namespace

struct DrawData::Impl {
  ImDrawData data;
  std::vector<WGPUTextureView> held_views;
  ~Impl() {
    for (ImDrawList* list : data.CmdLists) IM_DELETE(list);
    for (WGPUTextureView view : held_views) wgpuTextureViewRelease(view);
  }
};

DrawData DrawData::copy_of(const ImDrawData& source, bool hold_views) {
  auto* impl = new Impl;
  impl->data.Valid = source.Valid;
  impl->data.CmdListsCount = source.CmdListsCount;
  impl->data.TotalIdxCount = source.TotalIdxCount;
  impl->data.TotalVtxCount = source.TotalVtxCount;
  impl->data.DisplayPos = source.DisplayPos;
  impl->data.DisplaySize = source.DisplaySize;
  impl->data.FramebufferScale = source.FramebufferScale;
  impl->data.OwnerViewport = source.OwnerViewport;
  // The atlas's texture requests were served when the frame ended.
  impl->data.Textures = nullptr;
  for (const ImDrawList* list : source.CmdLists) {
    // Without the context's shared data: a list made with it joins the
    // context's own list of draw lists, which only the main thread may touch.
    ImDrawList* copy = IM_NEW(ImDrawList)(nullptr);
    copy->CmdBuffer = list->CmdBuffer;
    copy->IdxBuffer = list->IdxBuffer;
    copy->VtxBuffer = list->VtxBuffer;
    copy->Flags = list->Flags;
    for (ImDrawCmd& cmd : copy->CmdBuffer) {
      // Read without GetTexID's check, which fails hard on an atlas texture
      // no render back end made (there is none in a context without one).
      const ImTextureID id = cmd.TexRef._TexData != nullptr ? cmd.TexRef._TexData->TexID : cmd.TexRef._TexID;
      cmd.TexRef = ImTextureRef(id);
      if (!hold_views || id == ImTextureID_Invalid) continue;
      auto view = reinterpret_cast<WGPUTextureView>(static_cast<uintptr_t>(id));
      if (std::find(impl->held_views.begin(), impl->held_views.end(), view) != impl->held_views.end())
        continue;
      wgpuTextureViewAddRef(view);
      impl->held_views.push_back(view);
    }
    impl->data.CmdLists.push_back(copy);
  }
  DrawData data;
  data.impl_ = std::shared_ptr<Impl>(impl, [](Impl* released) {
    std::lock_guard lock(g_released_mutex);
    g_released.push_back(released);
  });
  return data;
}

ImDrawData* DrawData::get() const { return impl_ ? &impl_->data : nullptr; }

void free_released_draw_data() {
  std::vector<DrawData::Impl*> released;
  {
    std::lock_guard lock(g_released_mutex);
    released.swap(g_released);
  }
  for (DrawData::Impl* impl : released) delete impl;
}

uint32_t texture_upload_pitch(uint32_t width) { return (width * 4 + 255) / 256 * 256; }

TextureId enqueue_texture_upload(uint32_t width, uint32_t height, const uint8_t* pixels) {
  if (width == 0 || height == 0 || pixels == nullptr || !g_state.renderer_up) return ImTextureID_Invalid;
  if (g_state.uses_sdl_renderer) {
    SDL_Texture* texture = SDL_CreateTexture(window::get_sdl_renderer(), SDL_PIXELFORMAT_RGBA32,
                                             SDL_TEXTUREACCESS_STATIC, int(width), int(height));
    if (texture == nullptr) {
      log_report(kLog, LogLevel::Warning, "Failed to create a {}x{} texture: {}", width, height,
                 SDL_GetError());
      return ImTextureID_Invalid;
    }
    SDL_UpdateTexture(texture, nullptr, pixels, int(width * 4));
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    g_state.sdl_textures.push_back(texture);
    return static_cast<TextureId>(reinterpret_cast<uintptr_t>(texture));
  }
  const wgpu::Device& device = gpu::device();
  wgpu::TextureDescriptor texture_desc{};
  texture_desc.label = "imgui texture";
  texture_desc.size = {width, height, 1};
  texture_desc.format = wgpu::TextureFormat::RGBA8Unorm;
  texture_desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  const wgpu::Texture texture = device.CreateTexture(&texture_desc);
  wgpu::TextureViewDescriptor view_desc{};
  view_desc.label = "imgui texture view";
  view_desc.format = wgpu::TextureFormat::RGBA8Unorm;
  view_desc.dimension = wgpu::TextureViewDimension::e2D;
  const wgpu::TextureView view = texture.CreateView(&view_desc);

  const uint32_t pitch = texture_upload_pitch(width);
  wgpu::BufferDescriptor buffer_desc{};
  buffer_desc.label = "imgui texture upload buffer";
  buffer_desc.usage = wgpu::BufferUsage::CopySrc;
  buffer_desc.size = uint64_t(pitch) * height;
  buffer_desc.mappedAtCreation = true;
  const wgpu::Buffer buffer = device.CreateBuffer(&buffer_desc);
  auto* staging = static_cast<uint8_t*>(buffer.GetMappedRange());
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(staging + size_t(row) * pitch, pixels + size_t(row) * width * 4, size_t(width) * 4);
  buffer.Unmap();

  gfx::render_worker::enqueue_closure([buffer, texture, width, height, pitch] {
    wgpu::CommandEncoderDescriptor encoder_desc{};
    encoder_desc.label = "imgui texture upload encoder";
    const wgpu::CommandEncoder encoder = gpu::device().CreateCommandEncoder(&encoder_desc);
    wgpu::TexelCopyBufferInfo from{};
    from.layout.bytesPerRow = pitch;
    from.layout.rowsPerImage = height;
    from.buffer = buffer;
    wgpu::TexelCopyTextureInfo to{};
    to.texture = texture;
    const wgpu::Extent3D extent{width, height, 1};
    encoder.CopyBufferToTexture(&from, &to, &extent);
    wgpu::CommandBufferDescriptor commands_desc{};
    commands_desc.label = "imgui texture upload command buffer";
    const wgpu::CommandBuffer commands = encoder.Finish(&commands_desc);
    gpu::queue().Submit(1, &commands);
  });
  g_state.webgpu_textures.push_back(texture);
  g_state.webgpu_views.push_back(view);
  return static_cast<TextureId>(reinterpret_cast<uintptr_t>(view.Get()));
}

}  // namespace vantor::imgui

using namespace vantor;
using vantor::imgui::g_state;
using vantor::imgui::kLog;

void imgui_initialize() {
  // The headers the build saw against the library it links, field layouts
  // included: a mismatch would corrupt memory, so it ends the program.
  if (std::strcmp(ImGui::GetVersion(), IMGUI_VERSION) != 0 || !IMGUI_CHECKVERSION())
    log_fatal(kLog, "Dear ImGui {} does not match the {} the program was built with", ImGui::GetVersion(),
              IMGUI_VERSION);
  ImGui::CreateContext();
  const char* folder = renderer_state().config.config_path;
  g_state.ini_path = imgui::in_folder(folder, "imgui.ini");
  g_state.log_path = imgui::in_folder(folder, "imgui.log");
  ImGuiIO& io = ImGui::GetIO();
  // ImGui's own ini handling would read and write with the C library; the
  // back end does it through SDL I/O and a replacing write instead.
  io.IniFilename = nullptr;
  io.LogFilename = g_state.log_path.c_str();
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  imgui::load_ini_file(g_state.ini_path);
}

void imgui_init_backend() {
  if (!imgui::has_context()) return;
  SDL_Window* window = window::get_sdl_window();
  SDL_Renderer* renderer = window::get_sdl_renderer();
  if (renderer != nullptr) {
    g_state.uses_sdl_renderer = true;
    g_state.platform_up = ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    g_state.renderer_up = ImGui_ImplSDLRenderer3_Init(renderer);
    // Each frame starts from black, the colour the renderer clears with.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  } else {
    g_state.uses_sdl_renderer = false;
    if (window != nullptr) g_state.platform_up = ImGui_ImplSDL3_InitForOther(window);
    ImGui_ImplWGPU_InitInfo info;
    info.Device = gpu::device().Get();
    info.NumFramesInFlight = imgui::kFramesInFlight;
    g_state.target_format = gpu::graphics_config().surface_config.format;
    info.RenderTargetFormat = static_cast<WGPUTextureFormat>(g_state.target_format);
    info.DepthStencilFormat = WGPUTextureFormat_Undefined;
    info.PipelineMultisampleState.count = 1;
    info.PipelineMultisampleState.mask = 0xFFFFFFFF;
    info.PipelineMultisampleState.alphaToCoverageEnabled = false;
    g_state.renderer_up = info.Device != nullptr && ImGui_ImplWGPU_Init(&info);
  }
  // The pads belong to the input layer and the menus: ImGui opens none.
  if (g_state.platform_up) ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
  if (!g_state.renderer_up) log_report(kLog, LogLevel::Error, "The ImGui render back end did not start");
}

bool imgui_uses_sdl_renderer() { return g_state.uses_sdl_renderer; }

bool imgui_process_event(const SDL_Event* event) {
  if (event == nullptr || !imgui::has_context() || !g_state.platform_up) return false;
  SDL_Event copy = *event;
  if (g_state.uses_sdl_renderer) SDL_ConvertEventToRenderCoordinates(window::get_sdl_renderer(), &copy);
  return ImGui_ImplSDL3_ProcessEvent(&copy);
}

bool imgui_wants_event(const SDL_Event* event) {
  if (event == nullptr || !imgui::has_context()) return false;
  const ImGuiIO& io = ImGui::GetIO();
  switch (event->type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
      return io.WantCaptureKeyboard || io.WantTextInput;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_CANCELED:
      return io.WantCaptureMouse;
    default:
      return false;
  }
}

void imgui_new_frame(const WindowSize& size) {
  if (!imgui::has_context()) return;
  if (g_state.frame_open) ImGui::EndFrame();
  g_state.frame_open = false;
  imgui::free_released_draw_data();
  ImVec2 display(float(size.width), float(size.height));
  ImVec2 framebuffer_scale(size.width > 0 ? float(size.native_fb_width) / float(size.width) : 1.0f,
                           size.height > 0 ? float(size.native_fb_height) / float(size.height) : 1.0f);
  if (g_state.uses_sdl_renderer) {
    SDL_Renderer* renderer = window::get_sdl_renderer();
    float sx = 1.0f, sy = 1.0f;
    if (!SDL_GetRenderScale(renderer, &sx, &sy)) sx = sy = 1.0f;
    if (sx > 0.0f && sy > 0.0f && (std::fabs(sx - 1.0f) > 0.0001f || std::fabs(sy - 1.0f) > 0.0001f)) {
      int width = 0, height = 0;
      SDL_GetRenderOutputSize(renderer, &width, &height);
      display = ImVec2(float(width) / sx, float(height) / sy);
      framebuffer_scale = ImVec2(sx, sy);
    }
    if (g_state.renderer_up) ImGui_ImplSDLRenderer3_NewFrame();
  } else if (g_state.renderer_up) {
    ImGui_ImplWGPU_NewFrame();
  }
  // ImGui 1.92 bakes each font at the size it is drawn at; a new scale only
  // changes the sizes, and the library adds the glyphs to its atlas.
  if (size.scale > 0.0f && size.scale != g_state.last_scale) {
    g_state.last_scale = size.scale;
    ImGui::GetStyle().FontScaleDpi = overlay_display_scale();
  }
  if (g_state.platform_up) ImGui_ImplSDL3_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplayFramebufferScale = framebuffer_scale;
  io.DisplaySize = display;
  if (io.DeltaTime <= 0.0f) io.DeltaTime = 1.0f / 60.0f;
  // Without a render back end nothing is drawn, and the atlas needs no
  // texture: ImGui is told a renderer takes its texture requests.
  if (!g_state.renderer_up) io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  ImGui::NewFrame();
  g_state.frame_open = true;
}

bool imgui_frame_open() { return g_state.frame_open && imgui::has_context(); }

imgui::DrawData imgui_end_frame() {
  if (!imgui_frame_open()) return {};
  ImGui::Render();
  g_state.frame_open = false;
  ImGuiIO& io = ImGui::GetIO();
  ImDrawData* data = ImGui::GetDrawData();
  data->FramebufferScale = io.DisplayFramebufferScale;
  if (data->Textures != nullptr && g_state.renderer_up) {
    for (ImTextureData* texture : *data->Textures) {
      if (texture->Status == ImTextureStatus_OK) continue;
      if (g_state.uses_sdl_renderer) {
        ImGui_ImplSDLRenderer3_UpdateTexture(texture);
      } else {
        ImGui_ImplWGPU_UpdateTexture(texture);
      }
    }
  }
  if (io.WantSaveIniSettings) {
    imgui::save_ini_file(g_state.ini_path);
    io.WantSaveIniSettings = false;
  }
  return imgui::DrawData::copy_of(*data, g_state.renderer_up && !g_state.uses_sdl_renderer);
}

void imgui_render_draw_data(const wgpu::RenderPassEncoder& pass, const imgui::DrawData& data,
                            wgpu::TextureFormat target) {
  ImDrawData* draw = data.get();
  if (draw == nullptr || draw->CmdLists.Size == 0 || !g_state.renderer_up) return;
  if (g_state.uses_sdl_renderer) {
    SDL_Renderer* renderer = window::get_sdl_renderer();
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(draw, renderer);
    SDL_RenderPresent(renderer);
    return;
  }
  // The pipeline is made for the SDR format at start-up; while HDR is shown
  // the renderer draws the lists into a layer of that format.
  if (target != g_state.target_format) {
    static bool told = false;  // render worker only
    if (!told) log_report(kLog, LogLevel::Warning, "ImGui is not drawn into a target of another format");
    told = true;
    return;
  }
  // The lists were made for the window's size when the frame began; a resize
  // before this present has changed the surface, and a scissor must never
  // leave it.
  const wgpu::SurfaceConfiguration& surface = gpu::graphics_config().surface_config;
  if (draw->DisplaySize.x > 0.0f && draw->DisplaySize.y > 0.0f)
    draw->FramebufferScale =
        ImVec2(float(surface.width) / draw->DisplaySize.x, float(surface.height) / draw->DisplaySize.y);
  pass.PushDebugGroup("Vantor: Dear Imgui");
  ImGui_ImplWGPU_RenderDrawData(draw, pass.Get());
  pass.PopDebugGroup();
}

void imgui_shutdown() {
  if (!imgui::has_context()) return;
  if (g_state.frame_open) ImGui::EndFrame();
  g_state.frame_open = false;
  imgui::save_ini_file(g_state.ini_path);
  if (g_state.renderer_up) {
    if (g_state.uses_sdl_renderer) {
      ImGui_ImplSDLRenderer3_Shutdown();
    } else {
      ImGui_ImplWGPU_Shutdown();
    }
  }
  // The platform back end's cursors live on the display: one that went away
  // takes no more requests, and the process ends right after the shutdown,
  // so the context is left as it is.
  if (display_was_lost()) {
    g_state = {};
    return;
  }
  if (g_state.platform_up) ImGui_ImplSDL3_Shutdown();
  imgui::free_released_draw_data();
  ImGui::DestroyContext();
  for (SDL_Texture* texture : g_state.sdl_textures) SDL_DestroyTexture(texture);
  g_state = {};
}

float overlay_display_scale() {
  SDL_Window* window = window::get_sdl_window();
  if (window == nullptr) return 1.0f;
  const float scale = SDL_GetWindowDisplayScale(window);
  const float density = SDL_GetWindowPixelDensity(window);
  if (!(scale > 0.0f) || !(density > 0.0f)) return 1.0f;
  return scale / density;
}
