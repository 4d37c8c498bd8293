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
#include "gfx/frame/entry_points.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "tests/views/capture/gpu_fixture.h"
#include "tests/views/capture/plan_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
using capture_test::Plan;
using views_gpu::install_submission;
using views_gpu::read_ppm;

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

bool start_renderer() { return views_gpu::start_renderer("Views in-between present", kQuadWgsl); }

// One game frame of quads at `xs` and `y`; `turned` draws them a quarter
// turned (an implausible move) and `other` with another vertex count (new
// draws).
bool game_frame(const std::vector<float>& xs, float y, bool turned, bool other) {
  return views_gpu::game_frame([&] {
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
  });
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
  views_gpu::stop_renderer();
  for (const std::string& failure : failures) std::fprintf(stderr, "interp_present: %s\n", failure.c_str());
  std::fprintf(stderr, "interp_present %s: %s\n", mode.c_str(), failures.empty() ? "ok" : "FAILED");
  return failures.empty() ? 0 : 1;
}
