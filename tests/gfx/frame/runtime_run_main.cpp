// The GX runtime with the real renderer core behind its table, on the
// software GPU under a (virtual) X server: a synthetic game emits a draw, the
// next framebuffer and a VI flush per frame through the host hooks; the run
// must begin and end a renderer frame per game frame, present them, turn the
// draws away while no draw submission is installed, and shut the renderer
// down in order. Exits 0 when every check holds.
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/render_worker.h"
#include "gfx/frame/runtime_bridge.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/vi_state.h"
#include "machine/hle/host_hooks.h"
#include "machine/memory/guest_resolver.h"
#include "tests/support/gx_stream_builder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 8;
constexpr uint32_t kFramebuffer = 0x00300000;

// The renderer's start-up and shutdown steps in the order they came (main
// thread).
std::vector<std::string> g_order;
int g_failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  ++g_failures;
}

int synthetic_game(RunRequest*) {
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    if (host_quit_requested()) break;
    GxStreamBuilder s;
    s.cp(0x50, 0x200).cp(0x70, 0x1);
    s.draw(0x90, 3, std::vector<uint8_t>(9, static_cast<uint8_t>(frame)));
    for (uint8_t b : s.data()) host_fifo_write(b, 1);
    host_vi_next_framebuffer(kFramebuffer);
    host_vi_flush();
    host_frame_end();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  hooks.gfx_initialize_layers = [] { g_order.push_back("layers up"); };
  hooks.ui_initialize = [](const vantor::WindowSize&, void (*)(const vantor::WindowSize*)) {
    g_order.push_back("ui up");
  };
  hooks.input_init_subsystems = [] { g_order.push_back("input up"); };
  hooks.ui_shutdown = [] { g_order.push_back("ui down"); };
  hooks.gfx_shutdown_layers = [] { g_order.push_back("layers down"); };
  hooks.input_shutdown = [] { g_order.push_back("input down"); };

  if (!vantor::gfx::install_runtime_renderer()) {
    std::fprintf(stderr, "FAILED: no display to run on\n");
    return 1;
  }
  fifo_set_unpaced(true);
  GxRuntimeConfig config{};
  config.title = "runtime run";
  config.width = 320;
  config.height = 240;
  config.vsync = false;
  config.renderer_log = true;
  config.msaa_samples = 1;
  config.max_anisotropy = 1;
  if (!gx_runtime_init(argc, argv, &config)) {
    std::fprintf(stderr, "FAILED: the renderer did not start\n");
    return 1;
  }
  std::vector<uint8_t> ram(1 << 16, 0);
  GuestResolver resolver{};
  resolver.ram_override = ram.data();
  resolver.ram_override_size = static_cast<uint32_t>(ram.size());
  frontend_attach_resolver(&resolver);

  gx_threads_start(synthetic_game, nullptr);
  vantor::gfx::render_worker::wait_idle();

  check(gx_present_count() == kFrames, "presents: " + std::to_string(gx_present_count()));
  // A frame is begun at start-up and after every present; each present ends one.
  check(vantor::gfx::last_ended_serial() == kFrames,
        "frames ended: " + std::to_string(vantor::gfx::last_ended_serial()));
  check(vantor::gfx::presented_fps() > 0.0f, "no present reached the window");
  check(vantor::gfx::runtime_skipped_draws() == kFrames,
        "draws turned away: " + std::to_string(vantor::gfx::runtime_skipped_draws()));
  check(vantor::gfx::current_xfb() == kFramebuffer, "the VI flush did not reach the renderer");
  check(gx_main_loop_counts().draws_rejected == kFrames,
        "draws rejected: " + std::to_string(gx_main_loop_counts().draws_rejected));

  gx_runtime_shutdown();
  check(vantor::gfx::last_ended_serial() == kFrames + 1, "the open frame was not ended at shutdown");
  const std::vector<std::string> order{"layers up", "ui up",       "input up",
                                       "ui down",   "layers down", "input down"};
  std::string seen;
  for (const std::string& step : g_order) seen += step + "; ";
  check(g_order == order, "start-up and shutdown order: " + seen);
  if (g_failures == 0)
    std::fprintf(stderr, "runtime run: %u frames presented, shut down in order\n", kFrames);
  return g_failures == 0 ? 0 : 1;
}
