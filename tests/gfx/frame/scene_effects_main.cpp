// The post effects' slots in the running renderer core on the software GPU,
// under a (virtual) X server, with recording fakes in them. Three frames are
// recorded on the EFB: three GXCore draws (one glowing) and a display copy
// with its glow; the first and third mark their pass as the scene pass, the
// second does not (as when no EFB copy follows more than 15 scene draws);
// the third has an in-between frame among its outputs and the fourth a
// split view.
// Checked: the scene pass runs the glow pass and then its effects, the
// other runs the glow pass and the glow chain at the display copy but no
// effect; a live scene pass is encoded as the probe's output of kind 3,
// cleared after it; a split view is encoded with SSAO's view scale and the
// shadows' current view set before it and put back after it, and the probe
// told kind 1, an in-between frame kind 3 alone; the probe's maps start
// after each output's present. With --hdr (VANTOR_HDR and
// VANTOR_HDR_FORCE set) every picture asks the HDR present, which answers
// that it has no pipeline: the pictures are drawn with the SDR copy into
// the RGBA16Float target the frame dump reads, and ImGui goes through its
// layer of the SDR format. Exits 0 when every check holds.
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/gpu_names.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;

// What the slots were asked, in order; written on the render worker.
std::mutex g_trace_mutex;
std::vector<std::string> g_trace;
void trace(const std::string& step) {
  std::lock_guard lock(g_trace_mutex);
  g_trace.push_back(step);
}
std::vector<std::string> take_trace() {
  std::lock_guard lock(g_trace_mutex);
  return std::exchange(g_trace, {});
}

std::vector<std::string> g_failures;
void check(bool ok, const std::string& what) {
  if (!ok) g_failures.push_back(what);
}

std::string joined(const std::vector<std::string>& steps) {
  std::string text;
  for (const std::string& s : steps) text += (text.empty() ? "" : ", ") + s;
  return text;
}

struct FakeDraw {
  uint32_t key;
  uint8_t glow;
};

gfx::SharedTexture g_display_copy;
wgpu::Texture g_glow_target;
// The extra outputs of the frame being recorded: 0 none, 1 an in-between
// frame, 2 split view 0.
int g_outputs = 0;
int32_t g_view = -1;

const char* kind_name(gfx::PresentPicture kind) {
  return kind == gfx::PresentPicture::Frame ? "frame" : kind == gfx::PresentPicture::Kept ? "kept" : "page";
}

void install_fakes(gfx::FrameHooks& h) {
  h.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = 1.0f, colour[1] = 0.5f, colour[2] = 0.25f, colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  h.execute_draw[size_t(gfx::ShaderType::GxCore)] = [](const gfx::DrawCommand&,
                                                       const wgpu::RenderPassEncoder&, uint32_t, uint32_t) {};
  h.glow_active = [] { return true; };
  h.glow_draw_wanted = [](const gfx::DrawCommand& draw, bool emit) {
    return draw.as<FakeDraw>()->glow != 0 && !emit;
  };
  h.glow_pass_targets = [](bool, uint32_t width, uint32_t height, uint32_t, wgpu::TextureView* view,
                           wgpu::TextureView* resolve, bool* clear) {
    if (!g_glow_target || g_glow_target.GetWidth() != width || g_glow_target.GetHeight() != height) {
      wgpu::TextureDescriptor desc{};
      desc.label = "Test glow buffer";
      desc.size = {width, height, 1};
      desc.format = wgpu::TextureFormat::RGBA16Float;
      desc.usage = wgpu::TextureUsage::RenderAttachment;
      g_glow_target = gpu::device().CreateTexture(&desc);
    }
    *view = g_glow_target.CreateView();
    *resolve = nullptr;
    *clear = true;
    return true;
  };
  h.execute_glow_draw = [](const gfx::DrawCommand&, const wgpu::RenderPassEncoder&) { trace("glow pass"); };
  h.ssao_encode = [](const wgpu::CommandEncoder&, const gfx::RenderPass&) { trace("ssao"); };
  h.shadow_current_view = [] { return g_view; };
  h.shadow_probe_dump = [](const wgpu::CommandEncoder&, const std::vector<uint8_t>&) { trace("probe dump"); };
  h.post_encode = [](const wgpu::CommandEncoder&, const gfx::RenderPass&) { trace("post"); };
  h.glow_copy_scene = [](const wgpu::CommandEncoder&, const wgpu::TextureView&, uint32_t, uint32_t,
                         uint32_t) { trace("scene copy"); };
  h.glow_finish_frame = [](const wgpu::CommandEncoder&, const wgpu::TextureView&, wgpu::TextureFormat,
                           const wgpu::TextureView&) { trace("glow finish frame"); };
  h.shadow_probe_set_output = [](uint64_t, int32_t kind, int32_t view, float phase,
                                 std::span<const uint8_t>) {
    char text[64];
    std::snprintf(text, sizeof text, "probe output %d view %d phase %.0f", kind, view, double(phase));
    trace(text);
  };
  h.ssao_set_view_scale = [](float scale, float aspect) {
    char text[64];
    std::snprintf(text, sizeof text, "view scale %.2f %.2f", double(scale), double(aspect));
    trace(text);
  };
  h.shadow_set_current_view = [](int32_t view) {
    g_view = view;
    trace("current view " + std::to_string(view));
  };
  h.shadow_probe_start_maps = [](const wgpu::CommandEncoder&) { trace("probe maps"); };
  h.draw_hdr_present = [](const wgpu::RenderPassEncoder&, const wgpu::BindGroup&, gfx::PresentPicture kind) {
    trace(std::string("hdr present ") + kind_name(kind));
    return false;  // no pipeline yet: the SDR copy draws
  };
  h.draw_hdr_present_plain = [](const wgpu::RenderPassEncoder&, const wgpu::BindGroup&) {
    trace("hdr present plain");
    return false;
  };
  h.imgui_render = [](const wgpu::RenderPassEncoder&, const gfx::UiFrame&, wgpu::TextureFormat target) {
    trace("imgui " + std::string(gpu::texture_format_name(target)));
  };
  h.display_copy = [] { return g_display_copy; };
  h.plan_views = [](std::span<const float>) {
    if (g_outputs == 0) return std::vector<gfx::FrameOutput>{};
    std::vector<gfx::FrameOutput> outputs(2);
    outputs[0].type = g_outputs == 1 ? 0 : 4;
    if (g_outputs == 2) {
      outputs[0].view = 0;
      outputs[0].layout = 0;
      outputs[0].projection_scale = 0.5f;
      outputs[0].aspect = 1.5f;
    }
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

void record_frame(bool scene) {
  const gpu::RenderTexture& efb = gpu::colour_target();
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, FakeDraw{0x11, 1}));
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, FakeDraw{0x22, 0}));
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, FakeDraw{0x33, 0}));
  if (scene) {
    gfx::SceneRecord record;
    record.lighting.valid = 1;
    record.lighting.frame_block = {0xF};
    gfx::mark_scene_pass(record, true);
  }
  const uint32_t rect[4] = {0, 0, efb.width, efb.height};
  const float black[4] = {0, 0, 0, 1};
  gfx::SharedTexture target = g_display_copy;
  gfx::finish_pass_with_copy(std::move(target), rect, true, true, true, black, 0.0f, gfx::kNoCopyFormat,
                             nullptr, true);
}

bool read_ppm(const std::string& path, uint32_t* w, uint32_t* h, std::vector<uint8_t>* pixels) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(file >> magic >> *w >> *h >> max) || magic != "P6" || max != 255) return false;
  file.get();
  pixels->assign(std::istreambuf_iterator<char>(file), {});
  return pixels->size() == size_t(*w) * *h * 3;
}

uint8_t srgb_byte(float v) {
  const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return uint8_t(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

int main(int argc, char** argv) {
  const bool hdr = argc > 1 && std::strcmp(argv[1], "--hdr") == 0;
  const char* folder = std::getenv("VANTOR_FRAME_DUMP");
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "scene_effects: VANTOR_FRAME_DUMP must name a folder\n");
    return 2;
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  install_fakes(gfx::frame_hooks());

  vantor::InitConfig config;
  config.application_name = "Vantor scene effects";
  config.backend = 4;
  config.msaa_samples = 1;
  config.allow_cpu_adapter = true;
  config.window_width = 640;
  config.window_height = 480;
  config.min_log_level = vantor::LogLevel::Info;
  const vantor::InitInfo info = vantor::init_renderer(&config);
  if (info.window == nullptr) return 1;
  check(gpu::surface_hdr() == hdr, hdr ? "HDR is not shown" : "HDR is shown");
  if (hdr) {
    check(gpu::present_format() == wgpu::TextureFormat::RGBA16Float, "the present format is not RGBA16Float");
    check(bool(gpu::hdr_present_target().texture), "no RGBA16Float target to compose into");
  }
  g_display_copy = make_copy_texture(gpu::colour_target().width, gpu::colour_target().height);

  // The frames' traces, from the start of each frame's recording to its
  // present: the slots run on the worker as the passes seal and at frame end.
  std::vector<std::vector<std::string>> traces;
  const bool scenes[4] = {true, false, true, true};
  for (int frame = 0; frame < 4;) {
    vantor::poll_events();
    if (!vantor_begin_frame()) continue;
    g_outputs = frame < 2 ? 0 : frame - 1;
    record_frame(scenes[frame]);
    vantor::end_frame();
    gfx::render_worker::wait_idle();
    traces.push_back(take_trace());
    ++frame;
  }

  // Each picture's present: ImGui into the SDR format (through its layer
  // while HDR is shown).
  const std::string imgui =
      "imgui " + std::string(gpu::texture_format_name(gpu::graphics_config().surface_config.format));
  const std::vector<std::string> present =
      hdr ? std::vector<std::string>{"hdr present frame", imgui, "hdr present plain"}
          : std::vector<std::string>{imgui};
  // The live picture, then the maps of the probe's copies in its encoder.
  const auto with_present = [&](std::vector<std::string> steps) {
    steps.insert(steps.end(), present.begin(), present.end());
    steps.push_back("probe maps");
    return steps;
  };
  const std::vector<std::string> scene_pass = {"glow pass", "ssao",       "probe dump",
                                               "post",      "scene copy", "glow finish frame"};
  // A live scene pass is the frame's own output (kind 3) while it encodes.
  std::vector<std::string> live_scene = {"probe output 3 view -1 phase 0"};
  live_scene.insert(live_scene.end(), scene_pass.begin(), scene_pass.end());
  live_scene.push_back("probe output 0 view -1 phase 0");
  check(traces[0] == with_present(live_scene), "the scene frame ran: " + joined(traces[0]));
  check(traces[1] == with_present({"glow pass", "glow finish frame"}),
        "the frame without a scene pass ran: " + joined(traces[1]));
  // The third frame's live passes, then its in-between frame (the probe
  // told kind 3 alone, the packet encoded again, presented), then the live
  // picture.
  std::vector<std::string> between = live_scene;
  between.push_back("probe output 3 view -1 phase 0");
  between.insert(between.end(), scene_pass.begin(), scene_pass.end());
  between.insert(between.end(), present.begin(), present.end());
  between.push_back("probe maps");
  between = with_present(between);
  check(traces[2] == between,
        "the in-between frame ran: " + joined(traces[2]) + "\n  wanted: " + joined(between));
  // The fourth frame's live passes, then split view 0: the probe told kind
  // 1, SSAO's view scale and the current view set around the packet's
  // encoding, the view's picture (the display copy, with no glow of this
  // frame), then the live call into the views' surface, which draws no
  // picture more.
  std::vector<std::string> split = live_scene;
  split.insert(split.end(), {"probe output 1 view 0 phase 1", "view scale 0.50 1.50", "current view 0"});
  split.insert(split.end(), scene_pass.begin(), scene_pass.end());
  split.insert(split.end(), {"current view -1", "view scale 1.00 0.00"});
  if (hdr) split.push_back("hdr present kept");
  split.push_back("probe maps");
  split.insert(split.end(), present.begin() + (hdr ? 1 : 0), present.end());
  split.push_back("probe maps");
  check(traces[3] == split, "the split frame ran: " + joined(traces[3]) + "\n  wanted: " + joined(split));

  // The dumped pictures show the display copy (the EFB's orange) drawn by
  // the SDR copy: through the float target, the dump's sRGB encoding of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string first = std::string(folder) + "/frame-00000.ppm";
  while (!std::filesystem::exists(first) && std::chrono::steady_clock::now() < deadline)
    gfx::process_events_and_sleep(2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
  if (!read_ppm(first, &w, &h, &pixels)) {
    check(false, "no frame dump " + first);
  } else {
    const uint8_t* middle = &pixels[(size_t(h / 2) * w + w / 2) * 3];
    const uint8_t want[3] = {hdr ? srgb_byte(1.0f) : uint8_t(255), hdr ? srgb_byte(0.5f) : uint8_t(128),
                             hdr ? srgb_byte(0.25f) : uint8_t(64)};
    for (int c = 0; c < 3; ++c)
      check(std::abs(int(middle[c]) - int(want[c])) <= 3,
            "the dumped picture is " + std::to_string(middle[0]) + "," + std::to_string(middle[1]) + "," +
                std::to_string(middle[2]));
  }
  g_display_copy.reset();
  g_glow_target = nullptr;
  vantor::shutdown_renderer();
  for (const std::string& failure : g_failures) std::fprintf(stderr, "scene_effects: %s\n", failure.c_str());
  std::fprintf(stderr, "scene_effects: %s\n", g_failures.empty() ? "ok" : "FAILED");
  return g_failures.empty() ? 0 : 1;
}
