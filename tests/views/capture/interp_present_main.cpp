// In-between frames end to end on the software GPU, under a (virtual) X
// server: synthetic game frames of white quads go through the gxcore draw
// submission and the renderer's real uniform push into the draw capture, the
// views' planner turns the blend factors into outputs, and the render worker
// draws and presents them.
//
//   interp_present pictures   a quad moved by 100 pixels between two frames
//                             and shown with factor 0.5: the in-between
//                             picture has it at the midpoint; a third frame
//                             whose draw is new is refused and its live
//                             picture shown again. The pictures come from
//                             VANTOR_FRAME_DUMP.
//   interp_present log        with DOL_INTERP_LOG, 60 frames planned whose
//                             blend factors come from the frame timing (a
//                             120 Hz display on a fake clock), the last run
//                             refused: one planning and one per-frame
//                             "[split-cost]" line, and the "[interp]" line
//                             shows the refused run's counts.
#include "gfx/frame/entry.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gxcore/scene/scene_services.h"
#include "gxcore/submit/draw_submit.h"
#include "tests/views/capture/plan_fixture.h"
#include "views/capture/draw_capture.h"
#include "views/capture/plan_views.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;
using capture_test::Plan;

wgpu::RenderPipeline g_quad_pipeline;

// The quad's corners from the vertex index, placed by the draw's position
// matrix and projection in its vertex uniform block.
constexpr const char* kQuadWgsl = R"(
struct Block { rows: array<vec4f, 43> };
@group(1) @binding(0) var<uniform> block: Block;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  var corners = array(vec2f(-1.0, -1.0), vec2f(1.0, -1.0), vec2f(1.0, 1.0),
                      vec2f(-1.0, -1.0), vec2f(1.0, 1.0), vec2f(-1.0, 1.0));
  let p = vec4f(corners[i] * 0.1, 0.0, 1.0);
  let world = vec4f(dot(block.rows[0], p), dot(block.rows[1], p), dot(block.rows[2], p), 1.0);
  return vec4f(dot(block.rows[6], world), dot(block.rows[7], world), 0.5, dot(block.rows[9], world));
}
@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0, 1.0, 1.0, 1.0); }
)";

void make_quad_pipeline() {
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = kQuadWgsl;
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
  desc.label = "Test quad";
  desc.layout = gpu::device().CreatePipelineLayout(&layout_desc);
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs";
  desc.fragment = &fragment;
  g_quad_pipeline = gpu::device().CreateRenderPipeline(&desc);
}

// The gxcore draws' executor: the quad of the draw's vertex uniform block.
void execute_quad(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t, uint32_t) {
  const uint32_t offset = draw.as<gfx::gxcore::GxCoreDrawData>()->vertex_constants.offset;
  pass.SetPipeline(g_quad_pipeline);
  pass.SetBindGroup(0, gfx::shared_buffers().static_group);
  pass.SetBindGroup(1, gfx::shared_buffers().uniform_group, 1, &offset);
  pass.Draw(6, 1);
}

// The real submission, with this test's one pipeline and no GX viewport.
void install_submission() {
  gfx::gxcore::SubmitBackend b = gfx::gxcore::gxcore_default_submit_backend();
  b.pipeline_ref = [](const gfx::gxcore::PipelineConfig&) { return uint64_t(1); };
  b.set_viewport = nullptr;
  b.set_scissor = nullptr;
  b.set_efb_scale = nullptr;
  b.glow_active = nullptr;
  gfx::gxcore::gxcore_set_submit_backend(b);
  gfx::gxcore::scene_services().draw_capture_record_draw = gfx::draw_capture_record_draw;
  gfx::FrameHooks& hooks = gfx::frame_hooks();
  hooks.execute_draw[size_t(gfx::ShaderType::GxCore)] = execute_quad;
  hooks.draw_capture_active = gfx::draw_capture_active;
  hooks.draw_capture_copy_payload = gfx::draw_capture_copy_payload;
  hooks.draw_capture_frame_start = gfx::draw_capture_begin_frame;
  hooks.plan_views = gfx::plan_views;
  gfx::view_hooks().set_interp_capture = gfx::set_interp_capture;
}

bool start_renderer() {
  vantor::InitConfig config;
  config.application_name = "Views in-between present";
  config.backend = 4;
  config.msaa_samples = 1;
  config.allow_cpu_adapter = true;
  config.window_width = 640;
  config.window_height = 480;
  config.min_log_level = vantor::LogLevel::Error;
  if (vantor::init_renderer(&config).window == nullptr) return false;
  make_quad_pipeline();
  return true;
}

// One game frame of quads at `xs` and `y`; `turned` draws them a quarter
// turned (an implausible move) and `other` with another vertex count (new
// draws).
bool game_frame(const std::vector<float>& xs, float y, bool turned, bool other) {
  for (int turn = 0; turn < 200; ++turn) {
    vantor::poll_events();
    if (!vantor_begin_frame()) continue;
    for (float x : xs) {
      Plan quad(other ? 5 : 4);
      quad.at(x, y);
      // A depth of 1, so that no translation is near nothing: a matrix that
      // moves by its whole length is not a plausible move.
      quad.plan.vertex_constants.posnormalmatrix[2][3] = 1.0f;
      if (turned) {
        auto& m = quad.plan.vertex_constants.posnormalmatrix;
        m[0][0] = 0.0f, m[0][1] = -1.0f, m[1][0] = 1.0f, m[1][1] = 0.0f;
      }
      quad.submit();
    }
    vantor::end_frame();
    // Each frame's outputs are drawn before the next frame ends: a frame
    // older than the newest ended one drops its in-between pictures.
    gfx::render_worker::wait_idle();
    return true;
  }
  return false;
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

// The white quad's centre along the picture's middle row, as a fraction of
// the width; -1 without one.
double quad_centre(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h) {
  const uint8_t* row = &pixels[size_t(h / 2) * w * 3];
  double sum = 0.0;
  uint32_t count = 0;
  for (uint32_t x = 0; x < w; ++x) {
    if (row[x * 3] > 200 && row[x * 3 + 1] > 200 && row[x * 3 + 2] > 200) {
      sum += x + 0.5;
      ++count;
    }
  }
  return count != 0 ? sum / count / w : -1.0;
}

int run_pictures(std::vector<std::string>* failures) {
  const char* folder = std::getenv("VANTOR_FRAME_DUMP");
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "interp_present: VANTOR_FRAME_DUMP must name a folder\n");
    return 2;
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  install_submission();
  if (!start_renderer()) return 1;
  gfx::set_interp_capture(1);

  // 100 pixels of 640 is 0.3125 in device coordinates.
  constexpr float kMove = 0.3125f;
  const float factors[2] = {0.5f, 1.0f};
  struct Frame {
    float x;
    bool other;
  };
  const Frame frames[] = {{-kMove, false}, {0.0f, false}, {kMove, true}};
  for (const Frame& f : frames) {
    vantor::set_interp_blend_factors(factors, 2);
    if (!game_frame({f.x}, 0.0f, false, f.other)) failures->push_back("a frame never began");
  }
  // In present order: the first frame has nothing before it (live, then
  // again); the second an in-between picture then itself; the third is new
  // and refused (live, then again).
  auto at = [](float x) { return (double(x) + 1.0) / 2.0; };
  const double expected[] = {at(-kMove), at(-kMove), at(-kMove / 2.0f), at(0.0f), at(kMove), at(kMove)};
  constexpr int kPictures = 6;
  auto path_of = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%05d.ppm", n);
    return std::string(folder) + name;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path_of(kPictures - 1)) && std::chrono::steady_clock::now() < deadline)
    gfx::process_events_and_sleep(2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (std::filesystem::exists(path_of(kPictures))) failures->push_back("more pictures than presents");
  for (int n = 0; n < kPictures; ++n) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!read_ppm(path_of(n), &w, &h, &pixels)) {
      failures->push_back("missing or malformed " + path_of(n));
      continue;
    }
    const double centre = quad_centre(pixels, w, h);
    // Within two pixels of where it belongs.
    if (centre < 0.0 || std::abs(centre - expected[n]) * w > 2.0)
      failures->push_back(path_of(n) + ": the quad is at " + std::to_string(centre * w) + " px, not " +
                          std::to_string(expected[n] * w));
  }
  const ReplayStats stats = gfx::replay_stats();
  if (stats.kind != 2) failures->push_back("the last run was not refused: " + std::to_string(stats.kind));
  return 0;
}

// The frame timing on a fake clock of a 120 Hz display.
uint64_t g_clock = 1'000'000'000;
uint64_t fake_now() { return g_clock; }
uint64_t fake_period() { return 8'333'333; }

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

int run_log(std::vector<std::string>* failures) {
  if (std::getenv("DOL_INTERP_LOG") == nullptr) {
    std::fprintf(stderr, "interp_present: DOL_INTERP_LOG must be set\n");
    return 2;
  }
  install_submission();
  if (!start_renderer()) return 1;
  FrameTimingHooks timing{};
  timing.now_ns = fake_now;
  timing.display_frame_period = fake_period;
  timing.set_interp_capture = [](bool on) { vantor::set_interp_capture(on ? 1 : 0); };
  timing.set_interp_blend_factors = vantor::set_interp_blend_factors;
  timing.get_replay_stats = [](ReplayStats* out) { *out = gfx::replay_stats(); };
  frame_timing_install(&timing);
  frame_timing_set_target_rate(120);
  frame_timing_set_interp_log(true);

  // The log lines of the run, from the standard error stream.
  const std::string log_path =
      std::filesystem::temp_directory_path() / ("interp_present_" + std::to_string(getpid()) + ".log");
  std::fflush(stderr);
  const int saved = dup(2);
  FILE* log = std::fopen(log_path.c_str(), "w");
  if (log == nullptr) return 1;
  dup2(fileno(log), 2);
  constexpr int kFrames = 60;
  for (int frame = 1; frame <= kFrames; ++frame) {
    g_clock += 16'666'667;
    frame_interp_update(g_clock);
    const bool last = frame == kFrames;
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i) xs.push_back(-0.6f + 0.3f * float(i) + 0.002f * float(frame));
    if (!game_frame(xs, 0.3f, last, false)) failures->push_back("a frame never began");
  }
  // The next frame's timing prints the second's line, with the last run's
  // statistics.
  g_clock += 16'666'667;
  frame_interp_update(g_clock);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(log);
  const std::string text = read_file(log_path);
  std::filesystem::remove(log_path);
  std::fputs(text.c_str(), stderr);

  if (count_of(text, "[split-cost] planning the views on the main thread: ") != 1)
    failures->push_back("not one planning [split-cost] line");
  if (count_of(text, "[split-cost] per frame: ") != 1)
    failures->push_back("not one per-frame [split-cost] line");
  if (count_of(text, "[interp] screen=120.00Hz") != 1) failures->push_back("not one [interp] line");
  if (count_of(text, " cut=1 ") != 1) failures->push_back("the refused run is not counted as a cut");
  if (count_of(text, "last: draws=4 matched=4 loose=0 moved=4 jumped=4") != 1)
    failures->push_back("the [interp] line does not show the refused run's counts");
  if (gfx::replay_stats().kind != 2) failures->push_back("the last run was not refused");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::vector<std::string> failures;
  int code = 2;
  if (mode == "pictures") {
    code = run_pictures(&failures);
  } else if (mode == "log") {
    code = run_log(&failures);
  } else {
    std::fprintf(stderr, "usage: interp_present pictures|log\n");
    return 2;
  }
  if (code != 0) return code;
  g_quad_pipeline = nullptr;
  vantor::shutdown_renderer();
  for (const std::string& failure : failures) std::fprintf(stderr, "interp_present: %s\n", failure.c_str());
  std::fprintf(stderr, "interp_present %s: %s\n", mode.c_str(), failures.empty() ? "ok" : "FAILED");
  return failures.empty() ? 0 : 1;
}
