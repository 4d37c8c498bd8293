// Device-side choices that need no GPU: backend mapping and the CPU-adapter
// rule, surface format and present mode, the letterbox fit, the name tables
// and the zero-size target guard.
#include "gfx/gpu.h"
#include "gfx/gpu_names.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace vantor::gpu {
namespace {

using wgpu::PresentMode;
using wgpu::TextureFormat;

// Checks pure choice functions against fixed tables of input and expected answer, so a change to a
// preference order shows up as one named row. No adapter, device or surface is created, and the
// tests share no state, so they can run in any order. Most tests loop over a local array of rows
// and stream a row's value into the failure message. The last test differs: it expects the process
// to abort, so its call runs in a child process.
TEST(Gpu, BackendNumbersAndCpuRule) {
  EXPECT_EQ(backend_type_for(2), wgpu::BackendType::D3D12);
  EXPECT_EQ(backend_type_for(4), wgpu::BackendType::Vulkan);
  EXPECT_EQ(backend_type_for(7), wgpu::BackendType::WebGPU);
  EXPECT_EQ(backend_type_for(8), wgpu::BackendType::Null);
  EXPECT_EQ(backend_type_for(0), wgpu::BackendType::Null);
  EXPECT_EQ(backend_type_for(99), wgpu::BackendType::Null);
  // Numbers 1 to 7 follow one rule: a CPU adapter is refused unless the caller allows it, and a
  // discrete GPU passes without that permission.
  for (uint32_t backend = 1; backend <= 7; ++backend) {
    EXPECT_TRUE(refuse_cpu_adapter(backend, false, wgpu::AdapterType::CPU)) << backend;
    EXPECT_FALSE(refuse_cpu_adapter(backend, true, wgpu::AdapterType::CPU)) << backend;
    EXPECT_FALSE(refuse_cpu_adapter(backend, false, wgpu::AdapterType::DiscreteGPU)) << backend;
  }
  // Number 8 maps to Null, which is exempt: a CPU adapter is accepted there even without
  // permission.
  EXPECT_FALSE(refuse_cpu_adapter(8, false, wgpu::AdapterType::CPU));
}

TEST(Gpu, SurfaceFormatChoice) {
  // List order decides, but not by simply taking the first entry. An sRGB format is chosen as its
  // plain counterpart, so BGRA8UnormSrgb gives BGRA8Unorm. RGB10A2Unorm is passed over even when
  // listed first, while RGBA16Float in first place is taken as it is. An empty list gives
  // Undefined.
  const struct {
    std::vector<TextureFormat> listed;
    TextureFormat chosen;
  } rows[] = {
      {{TextureFormat::BGRA8UnormSrgb, TextureFormat::RGBA8Unorm}, TextureFormat::BGRA8Unorm},
      {{TextureFormat::RGBA16Float, TextureFormat::RGB10A2Unorm}, TextureFormat::RGBA16Float},
      {{TextureFormat::RGB10A2Unorm, TextureFormat::RGBA8UnormSrgb}, TextureFormat::RGBA8Unorm},
      {{TextureFormat::BGRA8Unorm}, TextureFormat::BGRA8Unorm},
      {{}, TextureFormat::Undefined},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(choose_surface_format(row.listed), row.chosen) << texture_format_name(row.chosen);
  }
}

TEST(Gpu, PresentModeChoice) {
  const std::vector<PresentMode> all = {PresentMode::Fifo, PresentMode::FifoRelaxed, PresentMode::Immediate,
                                        PresentMode::Mailbox};
  const std::vector<PresentMode> fifo_mailbox = {PresentMode::Fifo, PresentMode::Mailbox};
  const std::vector<PresentMode> fifo = {PresentMode::Fifo};
  // The lists are held by pointer so several rows can share one. With vsync the order is
  // FifoRelaxed, then Fifo. Without it Mailbox comes first, except on Metal, where Immediate is
  // taken and Mailbox is not used even if it is the only alternative to Fifo.
  const struct {
    const char* what;
    const std::vector<PresentMode>* listed;
    bool vsync;
    wgpu::BackendType backend;
    PresentMode chosen;
  } rows[] = {
      {"vsync prefers FifoRelaxed", &all, true, wgpu::BackendType::Vulkan, PresentMode::FifoRelaxed},
      {"vsync without FifoRelaxed", &fifo_mailbox, true, wgpu::BackendType::Vulkan, PresentMode::Fifo},
      {"no vsync prefers Mailbox", &all, false, wgpu::BackendType::Vulkan, PresentMode::Mailbox},
      {"Metal skips Mailbox for Immediate", &all, false, wgpu::BackendType::Metal, PresentMode::Immediate},
      {"Metal with only Mailbox falls to Fifo", &fifo_mailbox, false, wgpu::BackendType::Metal,
       PresentMode::Fifo},
      {"only Fifo", &fifo, false, wgpu::BackendType::Vulkan, PresentMode::Fifo},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(choose_present_mode(*row.listed, row.vsync, row.backend), row.chosen) << row.what;
  }
  // Fifo is the answer even when nothing is listed.
  EXPECT_EQ(choose_present_mode({}, false, wgpu::BackendType::Vulkan), PresentMode::Fifo);
}

TEST(Gpu, FitViewport) {
  // The picture keeps its shape and is centred. For 640x480 in 1920x1080, height limits: 1080 *
  // 640 / 480 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on the left. In 1280x1024 width limits:
  // 960 high, with 32 above. A zero side in the target or the picture gives a default Viewport.
  const struct {
    uint32_t tw, th, pw, ph;
    gfx::Viewport fit;
  } rows[] = {
      {1920, 1080, 640, 480, {240, 0, 1440, 1080, 0, 1}},
      {1280, 1024, 640, 480, {0, 32, 1280, 960, 0, 1}},
      {640, 480, 640, 480, {0, 0, 640, 480, 0, 1}},
      {1001, 1000, 1, 1000, {500, 0, 1, 1000, 0, 1}},
      {0, 1080, 640, 480, {}},
      {1920, 1080, 640, 0, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fit_viewport(row.tw, row.th, row.pw, row.ph), row.fit) << row.tw << "x" << row.th;
  }
}

TEST(Gpu, NameTables) {
  EXPECT_EQ(texture_format_name(TextureFormat::R8Unorm), "R8Unorm");
  EXPECT_EQ(texture_format_name(TextureFormat::RGBA8Unorm), "RGBA8Unorm");
  EXPECT_EQ(texture_format_name(TextureFormat::BGRA8Unorm), "BGRA8Unorm");
  EXPECT_EQ(texture_format_name(TextureFormat::RGB10A2Unorm), "RGB10A2Unorm");
  EXPECT_EQ(texture_format_name(TextureFormat::RGBA16Float), "RGBA16Float");
  EXPECT_EQ(texture_format_name(TextureFormat::Depth32Float), "Depth32Float");
  // 101 is the last number with a name; 102, one past it, gives an empty string.
  EXPECT_EQ(texture_format_name(static_cast<TextureFormat>(101)), "ASTC12x12UnormSrgb");
  EXPECT_EQ(texture_format_name(static_cast<TextureFormat>(102)), "");
  EXPECT_EQ(backend_type_name(wgpu::BackendType::Vulkan), "Vulkan");
  EXPECT_EQ(backend_type_name(static_cast<wgpu::BackendType>(9)), "");
  EXPECT_EQ(adapter_type_name(wgpu::AdapterType::CPU), "CPU");
  EXPECT_EQ(present_mode_name(PresentMode::Mailbox), "Mailbox");
  EXPECT_EQ(feature_name(wgpu::FeatureName::TextureComponentSwizzle), "TextureComponentSwizzle");
  // A real enumerator can lack a name too, so callers must expect an empty string.
  EXPECT_EQ(feature_name(wgpu::FeatureName::ImplicitDeviceSynchronization), "");
  EXPECT_EQ(wait_status_name(wgpu::WaitStatus::TimedOut), "TimedOut");
  EXPECT_EQ(request_adapter_status_name(wgpu::RequestAdapterStatus::Unavailable), "Unavailable");
}

TEST(Gpu, ZeroSizedRenderTextureIsFatal) {
  // One zero side is enough to abort. The text is matched as a regular expression against the
  // child's standard error.
  EXPECT_EXIT(create_render_texture(0, 4, false), testing::KilledBySignal(SIGABRT),
              "Invalid render texture size! 0x4, multisampled false, format 0");
}

}  // namespace
}  // namespace vantor::gpu
