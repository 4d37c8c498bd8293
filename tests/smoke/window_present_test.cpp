// An SDL window under the (virtual) X server gets a WebGPU surface and
// presents one cleared frame.
#include "smoke_device.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace {

wgpu::Surface make_surface(const wgpu::Instance& instance, SDL_Window* window) {
  SDL_PropertiesID props = SDL_GetWindowProperties(window);
  void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  auto xwindow = static_cast<uint64_t>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (!display || !xwindow) return nullptr;
  wgpu::SurfaceSourceXlibWindow source{};
  source.display = display;
  source.window = xwindow;
  wgpu::SurfaceDescriptor desc{.nextInChain = &source};
  return instance.CreateSurface(&desc);
}

TEST(Smoke, WindowPresentsClearedFrame) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("smoke", 320, 240, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();

  // Every WebGPU object lives in this scope, so all of them (the surface
  // first, the instance last) are gone before the window and the X
  // connection: the Vulkan driver tears its window-system state down with them.
  {
    static const wgpu::InstanceFeatureName kTimedWait = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor inst_desc{.requiredFeatureCount = 1, .requiredFeatures = &kTimedWait};
    wgpu::Instance instance = wgpu::CreateInstance(&inst_desc);
    wgpu::Surface surface = make_surface(instance, window);
    ASSERT_TRUE(surface) << "no X11 surface";
    smoke::Gpu gpu = smoke::open_gpu(&surface, instance);
    ASSERT_TRUE(gpu.device);

    wgpu::SurfaceCapabilities caps{};
    ASSERT_EQ(surface.GetCapabilities(gpu.adapter, &caps), wgpu::Status::Success);
    ASSERT_GT(caps.formatCount, 0u);
    wgpu::SurfaceConfiguration config{.device = gpu.device,
                                      .format = caps.formats[0],
                                      .usage = wgpu::TextureUsage::RenderAttachment,
                                      .width = 320,
                                      .height = 240,
                                      .presentMode = wgpu::PresentMode::Fifo};
    surface.Configure(&config);

    wgpu::SurfaceTexture frame{};
    surface.GetCurrentTexture(&frame);
    ASSERT_TRUE(frame.status == wgpu::SurfaceGetCurrentTextureStatus::SuccessOptimal ||
                frame.status == wgpu::SurfaceGetCurrentTextureStatus::SuccessSuboptimal);
    wgpu::CommandEncoder encoder = gpu.device.CreateCommandEncoder();
    wgpu::RenderPassColorAttachment attachment{.view = frame.texture.CreateView(),
                                               .loadOp = wgpu::LoadOp::Clear,
                                               .storeOp = wgpu::StoreOp::Store,
                                               .clearValue = {0.1, 0.2, 0.3, 1.0}};
    wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1, .colorAttachments = &attachment};
    encoder.BeginRenderPass(&pass_desc).End();
    wgpu::CommandBuffer commands = encoder.Finish();
    gpu.device.GetQueue().Submit(1, &commands);
    EXPECT_EQ(surface.Present(), wgpu::Status::Success);

    frame = {};
    surface.Unconfigure();
    surface = nullptr;  // before the device: its swap chain refers to it
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
