// The render side's frame end and the output aspect's vote. The aspect only
// follows the game after ten presents in a row project the same way, so that
// a single odd frame (a menu drawn over the scene) never resizes the window.
#include "gx_runtime/timing/frame_end.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/gx_timing.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gx_runtime/trace/frame_marks.h"
#include "gx_runtime/trace/gx_trace.h"
#include "gx_runtime/vi_state.h"
#include "platform/log_line.h"
#include "sdk/pad/pad_hooks.h"

namespace {

constexpr float ASPECT_4_3 = 1.3333334f;
constexpr float ASPECT_16_9 = 1.7777778f;
constexpr float ASPECT_21_9 = 2.3333333f;
constexpr int32_t ASPECT_VOTES_TO_SWITCH = 10;
constexpr uint64_t LARGE_FIFO_INTERVAL = 50000;

// Main thread writes and reads all of these, except where noted.
std::atomic<bool> renderer_up{false};   // written at start-up and shutdown
std::atomic<uint64_t> presents{0};      // read by the logs and tests anywhere
std::atomic<uint64_t> last_pump_ms{0};  // read by the retrace pump on the game thread
std::atomic<int32_t> aspect_mode{0};    // written by the settings entry points
uint64_t frame_time_ns = 0;
bool frame_open = false;
int32_t aspect_state = -2;
float output_aspect = ASPECT_4_3;
int32_t last_vote = 0;
int32_t vote_run = 0;
float applied_photo_aspect = 0.0f;
bool gfx_log = false;
bool pacing_log = false;
bool readback_on = false;
bool cutscene_log = false;
GapCounter cutscene_baseline;          // the planner counters at the last "[cutscene]" line
std::vector<uint8_t> readback_pixels;  // the last read-back copied out; its capacity kept
std::vector<uint8_t> readback_efb;     // the same at the EFB's own size
std::vector<uint32_t> readback_depth;  // the last depth read back

uint64_t steady_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t steady_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void fit(float aspect, bool resize) {
  output_aspect = aspect;
  if (renderer_core().fit_window_to_aspect != nullptr) renderer_core().fit_window_to_aspect(aspect, resize);
}

void show_fixed(int32_t state, float aspect) {
  if (aspect_state == state) return;
  aspect_state = state;
  fit(aspect, true);
}

void follow_the_game() {
  if (aspect_state == 3 || aspect_state == -2) {
    aspect_state = -1;
    fit(ASPECT_4_3, false);
  }
  const int32_t vote = renderer_core().take_aspect_vote != nullptr ? renderer_core().take_aspect_vote() : 0;
  if (vote == 0) return;
  if (vote == aspect_state) {
    vote_run = 0;
    return;
  }
  vote_run = vote == last_vote ? vote_run + 1 : 1;
  last_vote = vote;
  if (vote_run < ASPECT_VOTES_TO_SWITCH) return;
  aspect_state = vote;
  vote_run = 0;
  const char* name = vote > 0 ? "16:9" : "4:3";
  log_topic("aspect", "game projects at %s: showing %s", name, name);
  fit(vote > 0 ? ASPECT_16_9 : ASPECT_4_3, true);
}

void update_aspect() {
  const float requested = dol_vantor_photo_aspect();
  if ((requested > 0.0f || applied_photo_aspect > 0.0f) && requested != applied_photo_aspect) {
    applied_photo_aspect = requested;
    aspect_state = -2;
    if (requested > 0.0f) fit(requested, true);
  }
  if (applied_photo_aspect <= 0.0f) {
    switch (aspect_mode.load()) {
      case 1:
        show_fixed(-1, ASPECT_4_3);
        break;
      case 2:
        show_fixed(1, ASPECT_16_9);
        break;
      case 4:
        show_fixed(2, ASPECT_21_9);
        break;
      case 3:
        if (aspect_state != 3) {
          aspect_state = 3;
          if (renderer_core().set_aspect_lock != nullptr) renderer_core().set_aspect_lock(false);
        }
        break;
      default:
        follow_the_game();
        break;
    }
  }
  if (renderer_core().set_aspect_scale != nullptr)
    renderer_core().set_aspect_scale(applied_photo_aspect <= 0.0f && aspect_state == 2 ? 16.0f / 21.0f
                                                                                       : 1.0f);
}

// The EFB read-back pixels go to their consumer while the guest keeps
// looking at the EFB; the read-back is switched off once the countdown of
// its peeks runs out, and the pixels of that present still go out.
void hand_off_efb_readback(const RendererCoreHooks& core) {
  void* user = nullptr;
  const EfbReadbackCallback consumer = efb_readback_consumer(&user);
  if (consumer == nullptr) return;
  const int32_t left = efb_peek_countdown_take();
  if (left >= 0 && !readback_on && core.efb_readback_set_active != nullptr) {
    core.efb_readback_set_active(true);
    readback_on = true;
  }
  if (left == 0 && readback_on) {
    if (core.efb_readback_set_active != nullptr) core.efb_readback_set_active(false);
    readback_on = false;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  if (core.efb_readback_result == nullptr || !core.efb_readback_result(&readback_pixels, &width, &height))
    return;
  if (width == 0 || height == 0 || readback_pixels.size() < size_t(width) * height * 4) return;
  // The guest addresses the EFB in its own pixels; a picture rendered at
  // another size is sampled back to it, each EFB pixel from the top-left
  // target pixel that covers it.
  const vantor::gfx::EfbSize efb = vantor::gfx::efb_size();
  if (efb.width == 0 || efb.height == 0 || (efb.width == width && efb.height == height)) {
    consumer(readback_pixels.data(), width, height, user);
    return;
  }
  readback_efb.resize(size_t(efb.width) * efb.height * 4);
  for (uint32_t y = 0; y < efb.height; ++y) {
    const size_t sy = size_t(uint64_t(y) * height / efb.height);
    for (uint32_t x = 0; x < efb.width; ++x) {
      const size_t sx = size_t(uint64_t(x) * width / efb.width);
      std::memcpy(&readback_efb[(size_t(y) * efb.width + x) * 4], &readback_pixels[(sy * width + sx) * 4], 4);
    }
  }
  consumer(readback_efb.data(), efb.width, efb.height, user);
}

// The depth goes the same way while read-back is on; the depth peek reads
// it in EFB pixels already.
void hand_off_efb_depth(const RendererCoreHooks& core) {
  void* user = nullptr;
  const EfbDepthCallback consumer = efb_depth_consumer(&user);
  if (consumer == nullptr || !readback_on || core.efb_depth_result == nullptr) return;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!core.efb_depth_result(&readback_depth, &width, &height)) return;
  if (width != 0 && height != 0 && readback_depth.size() >= size_t(width) * height)
    consumer(readback_depth.data(), width, height, user);
}

void record_history(const RendererCoreHooks& core, uint64_t present, uint64_t now,
                    const RendererStats& stats) {
  FrameHistoryEntry entry{};
  entry.time_ns = now;
  entry.present = present;
  if (core.pipeline_wait_stats != nullptr)
    core.pipeline_wait_stats(&entry.pipeline_wait_us, &entry.skipped_draws);
  entry.pipelines_queued = stats.values[0];
  entry.pipelines_built = stats.values[1];
  frame_marks_present(entry, now);
}

// One line a present with what the planner did since the line before, to
// watch a cutscene's draws come and go.
void log_cutscene_counts(uint64_t present) {
  if (!cutscene_log) return;
  GapCounter& baseline = cutscene_baseline;
  const GapCounter now = gxcore_gap_totals();
  const auto delta = [&](GapCount GapCounter::* field) {
    return static_cast<unsigned long long>((now.*field).load() - (baseline.*field).load());
  };
  log_topic("cutscene",
            "present=%llu planned=%llu skipped=%llu cull=%llu missing_vcd=%llu vtx_fail=%llu "
            "postmtx_ign=%llu",
            static_cast<unsigned long long>(present), delta(&GapCounter::planned),
            delta(&GapCounter::draws_skipped), delta(&GapCounter::cull), delta(&GapCounter::missing_vcd),
            delta(&GapCounter::vertex_decode_failures), delta(&GapCounter::postmtx_ignored));
  baseline = now;
}

// The first ten presents and every sixtieth.
bool sampled(uint64_t present) { return present <= 10 || present % 60 == 0; }

// The front end's shadow of the GX layer path: the consuming sink's running
// counters at the last present, the deltas of that present (the baseline
// the next one compares) and the misses so far. The front end counts no
// depth-only draws of its own here, so their delta stays 0.
struct ShadowCounts {
  uint64_t draws = 0, depth_draws = 0, vertices = 0, vertex_bytes = 0, index_bytes = 0, storage_bytes = 0;
};
bool shadow_on = false;
bool shadow_baseline = false;
ShadowCounts shadow_running;
ShadowCounts shadow_previous;
uint64_t shadow_mismatch_frames = 0;
uint64_t shadow_vertex_misses = 0;

// Whether the layer drew what the front end decoded in the same stream: one
// GPU draw a front-end draw, and the vertex bytes within a word a draw (the
// layer stages whole words).
void compare_with_frontend(uint64_t present, const RendererStats& stats) {
  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  sink.flush();
  const ConsumingSinkCounters& c = sink.embedded.counters();
  const ShadowCounts running{c.draws, 0, c.vertices, c.payload_bytes, c.index_bytes, c.span_bytes};
  const ShadowCounts now{running.draws - shadow_running.draws,
                         0,
                         running.vertices - shadow_running.vertices,
                         running.vertex_bytes - shadow_running.vertex_bytes,
                         running.index_bytes - shadow_running.index_bytes,
                         running.storage_bytes - shadow_running.storage_bytes};
  shadow_running = running;
  if (shadow_baseline) {
    const ShadowCounts& fe = shadow_previous;
    const uint32_t* v = stats.values;
    const bool failed = decoder_frontend_failed();
    const bool match = !failed && fe.draws + fe.depth_draws == v[2];
    const bool vmatch = !failed && v[4] >= fe.vertex_bytes && v[4] - fe.vertex_bytes <= 4 * fe.draws + 4;
    if (!match) ++shadow_mismatch_frames;
    if (!vmatch) ++shadow_vertex_misses;
    if (gfx_log && (sampled(present) || !match || !vmatch)) {
      using ull = unsigned long long;
      log_topic("gfx",
                "shadow-consume failed=%d packets=%llu draws=%llu textures=%llu copies=%llu spans=%llu "
                "array-inputs=%llu/%llu (resolved/unresolved) assembled=%llu/%llu elems=%llu (ok/fail)",
                failed ? 1 : 0, ull(c.packets), ull(c.draws), ull(c.textures), ull(c.copy_destinations),
                ull(c.spans), ull(c.span_resolves_ok), ull(c.span_resolves_failed),
                ull(c.records_closed - c.records_invalid), ull(c.records_invalid), ull(c.element_bytes));
      log_topic("gfx",
                "shadow-diff frame=%llu fe_draws=%llu fe_zdraws=%llu vantor_draws=%u match=%d "
                "fe_verts=%llu mismatch_frames=%llu",
                ull(present), ull(fe.draws), ull(fe.depth_draws), v[2], match ? 1 : 0, ull(fe.vertices),
                ull(shadow_mismatch_frames));
      log_topic("gfx",
                "shadow-extent frame=%llu fe_vertB=%llu vantor_vertB=%u vmatch=%d vmiss=%llu | "
                "fe_idxB=%llu vantor_idxB=%u | fe_storeB=%llu vantor_storeB=%u",
                ull(present), ull(fe.vertex_bytes), v[4], vmatch ? 1 : 0, ull(shadow_vertex_misses),
                ull(fe.index_bytes), v[6], ull(fe.storage_bytes), v[7]);
    }
  }
  shadow_previous = now;
  shadow_baseline = true;
}

void print_logs(const RendererCoreHooks& core, uint64_t present, const RendererStats& stats, uint64_t fifo) {
  const uint32_t* v = stats.values;
  const auto n = static_cast<unsigned long long>(present);
  const auto bytes = static_cast<unsigned long long>(fifo);
  if (pacing_log && sampled(present)) {
    const float fps = core.presented_fps != nullptr ? core.presented_fps() : 0.0f;
    log_topic("frame-pacing", "frame=%llu fps=%.1f draws=%u texture-upload=%u fifo=%llu", n,
              static_cast<double>(fps), v[2], v[8], bytes);
  }
  if (!gfx_log) return;
  log_topic("gfxN", "present=%llu draws=%u merged=%u verts=%u indices=%u fifo=%llu", n, v[2], v[3], v[4],
            v[6], bytes);
  if (sampled(present)) {
    const float fps = core.presented_fps != nullptr ? core.presented_fps() : 0.0f;
    log_topic("gfx",
              "frame=%llu fifo=%llu draws=%u merged=%u verts=%u uniforms=%u indices=%u textures=%u "
              "fps=%.1f",
              n, bytes, v[2], v[3], v[4], v[5], v[6], v[8], static_cast<double>(fps));
    gx_layer_log_state();
  }
}

}  // namespace

void gx_present_frame() {
  if (!renderer_up.load()) return;
  const uint64_t called = gx_timing_on() ? steady_ns() : 0;
  const RendererCoreHooks& core = renderer_core();
  // Without the GX threads no decode thread ends the frame: its open batch
  // goes out here, and a run the front end rejected drops only the rest of
  // its own frame.
  if (gx_gxcore_path() && !gx_threads_running() && !decoder_frontend_failed()) {
    gxcore_sink().flush();
    decoder_clear_rest_of_frame_dropped();
  }
  if (gx_gxcore_path()) log_cutscene_counts(presents.load() + 1);
  if (frame_open) {
    frame_interp_update(frame_time_ns);
    if (core.end_frame != nullptr) core.end_frame();
    frame_open = false;
  }
  hand_off_efb_readback(core);
  hand_off_efb_depth(core);
  const uint64_t present = presents.fetch_add(1) + 1;
  const uint64_t now = steady_ns();
  RendererStats stats{};
  const bool have_stats = core.frame_stats != nullptr && core.frame_stats(stats.values);
  if (!have_stats) stats = RendererStats{};
  record_history(core, present, now, stats);
  update_aspect();
  if (gx_timing_on()) {
    const GxTimeSources sources{fifo_game_wait_ns(),           ring_consumer_wait_ns(),
                                ring_producer_wait_ns(),       frame_pace_last_delay_ns(),
                                frame_pace_last_lateness_ns(), 0,
                                gxcore_state_changes()};
    gx_timing_log(present, have_stats ? stats.values : nullptr, sources, now);
  }
  // The decode thread feeds the sink while the GX threads run.
  if (shadow_on && !gx_threads_running()) compare_with_frontend(present, stats);
  const uint64_t fifo = decoder_take_fifo_bytes_interval();
  print_logs(core, present, stats, fifo);
  trace_present(present, stats);
  if (core.poll_events != nullptr) {
    // The pump adds and removes gamepads, which the game thread's pad reads
    // walk under the same mutex.
    std::scoped_lock lock(pad_mutex());
    if (core.poll_events()) gx_request_quit(QuitCause::window_closed);
  }
  last_pump_ms.store(steady_ms());
  if (!gx_quit_requested.load()) {
    frame_open = core.begin_frame != nullptr && core.begin_frame();
    if (gfx_log && !frame_open) {
      log_topic("gfx",
                "WARN vantor_begin_frame()=false present=%llu fifo_this_interval=%llu (FIFO will "
                "accumulate undrained)",
                static_cast<unsigned long long>(present), static_cast<unsigned long long>(fifo));
    }
  }
  if (gfx_log && fifo > LARGE_FIFO_INTERVAL) {
    log_topic("gfx", "LARGE present=%llu fifo_this_interval=%llu", static_cast<unsigned long long>(present),
              static_cast<unsigned long long>(fifo));
  }
  if (called != 0) gx_time_set_present(steady_ns() - called);
}

void gx_frame_end_close() {
  if (frame_open && renderer_core().end_frame != nullptr) renderer_core().end_frame();
  frame_open = false;
  frame_marks_finish(steady_ns());
  if (readback_on && renderer_core().efb_readback_set_active != nullptr)
    renderer_core().efb_readback_set_active(false);
  readback_on = false;
}

void gx_frame_end_configure(bool gfx_log_on, bool pacing_log_on) {
  gfx_log = gfx_log_on;
  pacing_log = pacing_log_on;
}

void gx_frame_end_set_cutscene_log(bool on) {
  cutscene_log = on;
  cutscene_baseline = gxcore_gap_totals();
}

void gx_frame_end_set_shadow(bool on) {
  shadow_on = on;
  shadow_baseline = false;
  shadow_running = {};
  shadow_previous = {};
  shadow_mismatch_frames = 0;
  shadow_vertex_misses = 0;
}

uint64_t gx_shadow_mismatch_frames() { return shadow_mismatch_frames; }

void gx_frame_end_set_renderer_up(bool up) {
  renderer_up.store(up);
  if (up && renderer_core().begin_frame != nullptr) frame_open = renderer_core().begin_frame();
}

void gx_frame_end_set_frame_time(uint64_t time_ns) { frame_time_ns = time_ns; }

void gx_frame_end_set_aspect_mode(int32_t mode) { aspect_mode.store(mode); }

int32_t gx_aspect_mode_from_text(const char* text) {
  if (text == nullptr) return 0;
  if (std::strcmp(text, "4:3") == 0) return 1;
  if (std::strcmp(text, "16:9") == 0) return 2;
  if (std::strcmp(text, "stretch") == 0) return 3;
  if (std::strcmp(text, "21:9") == 0) return 4;
  return 0;
}

uint64_t gx_present_count() { return presents.load(); }
float gx_output_aspect() { return output_aspect; }
int32_t gx_aspect_state() { return aspect_state; }
uint64_t gx_last_pump_ms() { return last_pump_ms.load(); }

void gx_frame_end_reset() {
  renderer_up.store(false);
  presents.store(0);
  last_pump_ms.store(0);
  aspect_mode.store(0);
  frame_time_ns = 0;
  frame_open = false;
  aspect_state = -2;
  output_aspect = ASPECT_4_3;
  last_vote = 0;
  vote_run = 0;
  applied_photo_aspect = 0.0f;
  gfx_log = false;
  pacing_log = false;
  readback_on = false;
  cutscene_log = false;
  gx_frame_end_set_shadow(false);
}

bool dol_vantor_pump_frame() {
  if (!renderer_up.load()) return false;
  gx_present_frame();
  return !gx_quit_requested.load();
}

void dol_vantor_view_size(float* aspect, uint32_t* width, uint32_t* height) {
  uint32_t w = 0;
  uint32_t h = 0;
  if (renderer_core().window_size != nullptr) renderer_core().window_size(&w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (aspect != nullptr)
    *aspect =
        aspect_mode.load() == 3 && h != 0 ? static_cast<float>(w) / static_cast<float>(h) : output_aspect;
}

float dol_vantor_output_aspect() { return output_aspect; }
