// SSAO around a split view in the running renderer core on the software GPU,
// under a (virtual) X server: the SSAO unit in the scene pass's slot and its
// view-scale call in the frame end's, a fake view planner that asks for split
// view 0 (aspect 0.8, scale 1) on the second of three frames. Checked: the
// frame's own scene pass is encoded with the scene's projection terms, the
// split view's again with the horizontal scale refitted to its aspect
// (P2 / 0.8) between the calls that set the view's scale and put the whole
// frame's back, and the next frame with the scene's terms again. Exits 0
// when every check holds.
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "post/post_settings.h"
#include "post/ssao/ssao.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;

// Written on the render worker, read once it is idle.
std::vector<std::string> g_trace;
bool g_split = false;
gfx::SharedTexture g_display_copy;

// The scene's projection terms: x scale 1.5, y scale 2.
constexpr std::array<float, 6> kParams = {1.5f, 0.0f, 2.0f, 0.0f, 0.0f, -1.0f};

struct FakeDraw {
  uint32_t unused;
};

std::string text(const char* format, double a, double b) {
  char line[64];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

void install(gfx::FrameHooks& h) {
  h.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = colour[1] = colour[2] = 0.2f, colour[3] = 1.0f;
    *depth = 0;
  };
  h.execute_draw[size_t(gfx::ShaderType::GxCore)] = [](const gfx::DrawCommand&,
                                                       const wgpu::RenderPassEncoder&, uint32_t, uint32_t) {};
  h.ssao_encode = [](const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass) {
    vantor::post::Ssao& unit = vantor::post::ssao_unit();
    const bool drawn = unit.encode(encoder, pass, gpu::colour_target().format);
    const std::array<float, 4>& proj = unit.written()[0].proj;
    g_trace.push_back(drawn ? text("ssao %.3f %.3f", proj[0], proj[2]) : "ssao not drawn");
  };
  h.ssao_set_view_scale = [](float scale, float aspect) {
    g_trace.push_back(text("view scale %.2f %.2f", scale, aspect));
    vantor::post::ssao_set_view_scale(scale, aspect);
  };
  h.display_copy = [] { return g_display_copy; };
  h.plan_views = [](std::span<const float>) {
    if (!g_split) return std::vector<gfx::FrameOutput>{};
    std::vector<gfx::FrameOutput> outputs(2);
    outputs[0].type = 4;
    outputs[0].view = 0;
    outputs[0].layout = 0;
    outputs[0].projection_scale = 1.0f;
    outputs[0].aspect = 0.8f;
    outputs[1].type = 1;
    return outputs;
  };
}

gfx::SharedTexture make_copy_texture(uint32_t width, uint32_t height) {
  auto ref = std::make_shared<gfx::TextureRef>();
  wgpu::TextureDescriptor desc{};
  desc.label = "Test display copy";
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  desc.size = {width, height, 1};
  desc.format = gpu::colour_target().format;
  ref->texture = gpu::device().CreateTexture(&desc);
  ref->view = ref->texture.CreateView();
  ref->width = width;
  ref->height = height;
  ref->format = desc.format;
  return ref;
}

// A scene pass over the whole EFB, lit, ending in the display copy.
void record_frame() {
  const gpu::RenderTexture& efb = gpu::colour_target();
  gfx::save_view_state();
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, FakeDraw{0}));
  gfx::SceneRecord record;
  record.params = kParams;
  record.lighting.valid = 1;
  gfx::mark_scene_pass(record, true);
  const uint32_t rect[4] = {0, 0, efb.width, efb.height};
  const float black[4] = {0, 0, 0, 1};
  gfx::SharedTexture target = g_display_copy;
  gfx::finish_pass_with_copy(std::move(target), rect, true, true, true, black, 0.0f, gfx::kNoCopyFormat,
                             nullptr, true);
}

std::string joined(const std::vector<std::string>& steps) {
  std::string all;
  for (const std::string& s : steps) all += (all.empty() ? "" : ", ") + s;
  return all;
}

}  // namespace

int main() {
  if (!(vantor::post::ssao_strength() > 0.0f)) {
    std::fprintf(stderr, "split_view: VANTOR_SSAO must be above 0\n");
    return 2;
  }
  if (const char* cache = std::getenv("VANTOR_CACHE_DIR"); cache != nullptr)
    std::filesystem::create_directories(cache);
  install(gfx::frame_hooks());
  vantor::InitConfig config;
  config.application_name = "Vantor SSAO split view";
  config.backend = 4;
  config.msaa_samples = 1;
  config.allow_cpu_adapter = true;
  config.window_width = 320;
  config.window_height = 240;
  config.min_log_level = vantor::LogLevel::Info;
  const vantor::InitInfo info = vantor::init_renderer(&config);
  if (info.window == nullptr) return 1;
  g_display_copy = make_copy_texture(gpu::colour_target().width, gpu::colour_target().height);

  std::vector<std::vector<std::string>> traces;
  for (int frame = 0; frame < 3;) {
    vantor::poll_events();
    if (!vantor_begin_frame()) continue;
    g_split = frame == 1;
    record_frame();
    vantor::end_frame();
    gfx::render_worker::wait_idle();
    traces.push_back(std::exchange(g_trace, {}));
    ++frame;
  }

  const std::string whole = "ssao 1.500 2.000";
  const std::vector<std::vector<std::string>> wanted = {
      {whole},
      {whole, "view scale 1.00 0.80", "ssao 2.500 2.000", "view scale 1.00 0.00"},
      {whole},
  };
  std::vector<std::string> failures;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (traces[i] != wanted[i])
      failures.push_back("frame " + std::to_string(i) + " ran: " + joined(traces[i]) +
                         "\n  wanted: " + joined(wanted[i]));
  g_display_copy.reset();
  vantor::post::ssao_shutdown();
  vantor::shutdown_renderer();
  for (const std::string& failure : failures) std::fprintf(stderr, "split_view: %s\n", failure.c_str());
  std::fprintf(stderr, "split_view: %s\n", failures.empty() ? "ok" : "FAILED");
  return failures.empty() ? 0 : 1;
}
