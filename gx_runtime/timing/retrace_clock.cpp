// Retrace clock, frame pacing and the frame interpolation control.
#include "gx_runtime/timing/retrace_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "platform/clock.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"
#include "sdk/pad/pad_hooks.h"

namespace {

// Smooths the retrace times into a prediction, delays frames to an even latency after it, and
// chooses the pictures shown for each game frame. The tick publishes its prediction through an
// atomic, and the time stamped into a frame comes back as the argument of frame_pace and
// frame_interp_update. For a timed frame the latter judges lateness by what frame_pace left
// behind, so pacing has to run first. Settings cross threads as atomics; the remaining state is
// plain and relies on staying with its own thread. Clock, window and renderer are reached through
// one hook table whose slots may be null.
constexpr double DEFAULT_INTERVAL = 16'666'667.0;
constexpr double GAME_INTERVAL = 16'666'666.67;
constexpr uint64_t HITCH_NS = 33'000'000;
constexpr uint64_t PACE_MARGIN_NS = 500'000;
// Interpolation needs a display period above a tenth of the game's, which gives about ten pictures
// a frame, so this leaves room to spare.
constexpr uint32_t MAX_FACTORS = 16;

uint64_t steady_now() { return monotonic_ns(); }
void steady_delay(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

FrameTimingHooks hooks{};

// Retrace clock: the guest's thread.
struct RetraceClock {
  // 0 until the first tick, which keeps a meaningless first gap out of the average.
  uint64_t last = 0;
  double interval = DEFAULT_INTERVAL;
  double predicted = 0;
};
RetraceClock clock_state;
std::atomic<uint64_t> predicted_ns{0};

// Pacing and interpolation: the main thread, except the atomics.
struct Timing {
  // A ring of the last 60 paced latenesses: history_index is the slot written next, and only
  // history_count entries are read.
  uint64_t history[60] = {};
  uint32_t history_index = 0;
  uint32_t history_count = 0;
  uint64_t last_lateness = 0;
  uint64_t last_delay = 0;
  uint32_t last_applied_rate = 0xFFFFFFFF;
  // The flag read later is 0 or 1, so -1 makes the first update with a window apply the display
  // mode.
  int last_fullscreen = -1;
  uint32_t last_display = 0xFFFFFFFF;
  double game_interval = GAME_INTERVAL;
  uint64_t last_frame_time = 0;
  bool active = false;
  // Where the next picture falls on the way to the current game frame, with 1 being that frame
  // itself.
  double phase = 0;
  int32_t strikes = 0;
  int32_t off_countdown = 0;
  int32_t back_off = 120;
  // Starts high so that the first back-off counts as a fresh one and lasts 120 frames instead of
  // being doubled.
  int32_t frames_since_reset = 100000;
};
Timing timing;
std::atomic<uint32_t> target_rate{60};
std::atomic<bool> fast_forward{false};
std::atomic<bool> vsync{true};
std::atomic<bool> remeasure{true};

// The once-a-second "[interp]" line's counts (main thread).
struct InterpLog {
  bool on = false;
  uint32_t frames = 0;
  uint32_t pictures = 0;
  uint32_t kinds[4] = {};  // blended, still, cut, none
  uint32_t caught_up = 0;
  uint64_t second_start = 0;
};
InterpLog interp;

uint64_t now() { return hooks.now_ns != nullptr ? hooks.now_ns() : steady_now(); }

struct PaceSettings {
  bool off;
  uint64_t max_latency;
};
// The environment is read once, at the first call, so later changes have no effect. The maximum is
// given in microseconds: 12000 becomes 12 ms in place of the default 19 ms.
const PaceSettings& pace_settings() {
  static const PaceSettings settings = [] {
    PaceSettings s{false, 19'000'000};
    const char* pace = std::getenv("DOL_GX_PACE");
    s.off = pace != nullptr && std::strcmp(pace, "0") == 0;
    if (const char* max = std::getenv("DOL_GX_PACE_MAX_US"))
      s.max_latency = std::strtoull(max, nullptr, 10) * 1000;
    return s;
  }();
  return settings;
}

// Inside a nested compositor the display mode is the compositor's.
bool display_mode_fixed() { return std::getenv("GAMESCOPE_WAYLAND_DISPLAY") != nullptr; }

}  // namespace

void retrace_clock_tick() {
  const uint64_t t = now();
  RetraceClock& c = clock_state;
  // Only gaps of about 12 to 22 ms teach the interval, so a pause or a burst of ticks cannot bend
  // it. A gap moves it by 2 % of the difference: 17,666,667 against 16,666,667 gives 16,686,667.
  if (c.last != 0 && t - c.last >= 12'000'001 && t - c.last <= 21'999'999)
    c.interval += (static_cast<double>(t - c.last) - c.interval) * 0.02;
  c.last = t;
  if (c.predicted == 0) {
    c.predicted = static_cast<double>(t);
  } else {
    const double d = static_cast<double>(t) - c.predicted;
    // A tick between half and one and a half intervals after the last prediction counts as the
    // next retrace. Anything else, such as a skipped retrace, restarts the prediction at the tick
    // itself.
    if (d > 0.5 * c.interval && d < 1.5 * c.interval) {
      // An early retrace pulls the prediction back at once, a late one only
      // by 2 %, so a late-running callback does not make the frame late.
      const double e = static_cast<double>(t) - (c.predicted + c.interval);
      // With a prediction of 100 ms and an interval of 16 ms, a tick at 118 ms gives 116.04 ms,
      // while one at 114 ms gives 114 ms.
      c.predicted = c.predicted + c.interval + (e < 0 ? e : 0.02 * e);
    } else {
      c.predicted = static_cast<double>(t);
    }
  }
  predicted_ns.store(static_cast<uint64_t>(c.predicted), std::memory_order_relaxed);
}

uint64_t retrace_predicted_ns() { return predicted_ns.load(std::memory_order_relaxed); }

void retrace_pump_events() {
  if (hooks.renderer_up == nullptr || !hooks.renderer_up() || gx_on_game_thread) return;
  // Limits pumping to about ten times a second; with an empty slot there is no limit.
  if (hooks.ms_since_last_pump != nullptr && hooks.ms_since_last_pump() < 100) return;
  if (hooks.pump_events == nullptr) return;
  std::scoped_lock lock(pad_mutex());
  hooks.pump_events();
}

void frame_pace(uint64_t t) {
  // Cleared before the early returns, so that a frame that is not paced reports 0 and not the
  // previous frame's values.
  timing.last_delay = 0;
  timing.last_lateness = 0;
  if (t < 2 || pace_settings().off || fast_forward.load()) return;
  const uint64_t n = now();
  // A retrace time still ahead counts as no lateness; the plain subtraction would wrap.
  const uint64_t d = t > n ? 0 : n - t;
  timing.last_lateness = d;
  // The lateness is already recorded for frame_interp_update, but the hitch stays out of the
  // history, where it would lengthen the waits of the next 60 paced frames.
  if (d > HITCH_NS) return;  // a hitch is not paced
  uint64_t worst = d;
  for (uint32_t k = 0; k < timing.history_count; ++k) worst = std::max(worst, timing.history[k]);
  timing.history[timing.history_index] = d;
  timing.history_index = (timing.history_index + 1) % 60;
  timing.history_count = std::min<uint32_t>(timing.history_count + 1, 60);
  // If the worst recent lateness is 4 ms and this frame is 1 ms late, the target is 4.5 ms after
  // the retrace and the sleep 3.5 ms. The maximum caps the target, so a frame already beyond it
  // does not sleep.
  const uint64_t target = t + std::min(worst + PACE_MARGIN_NS, pace_settings().max_latency);
  if (target > n) {
    const uint64_t delay = target - n;
    if (hooks.delay_ns != nullptr)
      hooks.delay_ns(delay);
    else
      steady_delay(delay);
    timing.last_delay = delay;
  }
}

uint64_t frame_pace_last_lateness_ns() { return timing.last_lateness; }
uint64_t frame_pace_last_delay_ns() { return timing.last_delay; }

// A rate of 60, a windowed state or a desktop already at the rate all lead back to the desktop's
// mode. The remeasure request is raised on every path, even without a window.
bool apply_fullscreen_refresh(uint32_t rate) {
  const bool window = hooks.window_exists != nullptr && hooks.window_exists();
  if (window && !display_mode_fixed()) {
    const bool fullscreen = hooks.window_fullscreen != nullptr && hooks.window_fullscreen();
    float exact = 0;
    int width = 0, height = 0;
    const float desktop = hooks.desktop_refresh != nullptr ? hooks.desktop_refresh() : 60.0f;
    // The search runs last, after the cheaper tests. Rates are compared rounded, so a mode of
    // 119.88 Hz satisfies a request for 120.
    const bool found = rate != 60 && fullscreen && static_cast<uint32_t>(desktop + 0.5f) != rate &&
                       hooks.find_fullscreen_mode != nullptr &&
                       hooks.find_fullscreen_mode(rate, &exact, &width, &height) &&
                       static_cast<uint32_t>(exact + 0.5f) == rate;
    const float current =
        hooks.current_fullscreen_refresh != nullptr ? hooks.current_fullscreen_refresh() : 0;
    if (found) {
      if (current != exact) {
        log_topic("display", "fullscreen at %dx%d %.2f Hz", width, height, exact);
        if (hooks.set_fullscreen_mode != nullptr) hooks.set_fullscreen_mode(exact);
      }
    } else if (current != 0) {
      log_topic("display", "fullscreen at the desktop's mode");
      if (hooks.clear_fullscreen_mode != nullptr) hooks.clear_fullscreen_mode();
    }
  }
  return remeasure.exchange(true);
}

namespace {

void log_interp(uint32_t pictures, uint64_t period) {
  // Kind 3 is preset, so without the statistics hook the frame counts as "none".
  ReplayStats stats{0, 0, 0, 0, 0, 3};
  if (hooks.get_replay_stats != nullptr) hooks.get_replay_stats(&stats);
  ++interp.frames;
  interp.pictures += pictures;
  ++interp.kinds[std::clamp(stats.kind, 0, 3)];
  const uint64_t n = now();
  // The first frame is counted but only starts the second, as there is no span to report yet.
  if (interp.second_start == 0) {
    interp.second_start = n;
    return;
  }
  if (n - interp.second_start < 1'000'000'000) return;
  // The division by period is sound because the caller gets here only with a period above a tenth
  // of the game interval.
  log_topic("interp",
            "screen=%.2fHz game=%.2fHz shown=%u/%u frames blended=%u still=%u cut=%u none=%u "
            "caught_up=%u | last: draws=%u matched=%u loose=%u moved=%u jumped=%u",
            1e9 / static_cast<double>(period), 1e9 / timing.game_interval, interp.pictures, interp.frames,
            interp.kinds[0], interp.kinds[1], interp.kinds[2], interp.kinds[3], interp.caught_up, stats.draws,
            stats.matched, stats.loose, stats.moved, stats.jumped);
  // Clearing the counts would also clear the log switch, so it is carried over.
  const bool on = interp.on;
  interp = InterpLog{};
  interp.on = on;
  interp.second_start = n;
}

}  // namespace

// A time of 0 turns the present interval off and leaves phase and strikes alone. A time of 1 still
// interpolates but teaches no interval and takes lateness from the game_waiting hook.
void frame_interp_update(uint64_t t) {
  if (hooks.window_exists != nullptr && hooks.window_exists()) {
    const uint32_t rate = target_rate.load();
    const int fullscreen = hooks.window_fullscreen != nullptr && hooks.window_fullscreen() ? 1 : 0;
    if (rate != timing.last_applied_rate || fullscreen != timing.last_fullscreen) {
      timing.last_applied_rate = rate;
      timing.last_fullscreen = fullscreen;
      apply_fullscreen_refresh(rate);
    }
    const uint32_t display = hooks.window_display != nullptr ? hooks.window_display() : 0;
    if (display != timing.last_display) {
      timing.last_display = display;
      remeasure.exchange(true);
    }
  }
  // The vsync test comes first so that a request made while vsync is off stays pending until it is
  // on again.
  if (vsync.load() && remeasure.exchange(false) && hooks.request_refresh_measurement != nullptr)
    hooks.request_refresh_measurement();
  auto present_interval = [](uint64_t ns) {
    if (hooks.set_present_interval != nullptr) hooks.set_present_interval(ns);
  };
  auto capture = [](bool on) {
    if (hooks.set_interp_capture != nullptr) hooks.set_interp_capture(on);
  };
  if (t == 0) {
    present_interval(0);
    return;
  }
  if (t != 1) {
    // The order test protects the unsigned subtraction. Gaps of about 8 to 40 ms move the average
    // by 1/32 of the difference.
    if (timing.last_frame_time != 0 && t > timing.last_frame_time &&
        t - timing.last_frame_time >= 8'000'001 && t - timing.last_frame_time <= 39'999'999)
      timing.game_interval +=
          (static_cast<double>(t - timing.last_frame_time) - timing.game_interval) * 0.03125;
    timing.last_frame_time = t;
  }
  const uint64_t period = frame_timing_display_period_ns();
  const double r = static_cast<double>(period) / GAME_INTERVAL;
  // The ratio limits admit displays from just above 75 Hz to just below 600 Hz. A 144 Hz display
  // has a ratio of about 0.417.
  const bool wanted = target_rate.load() != 60 && r > 0.1 && r < 0.8 && vsync.load() && !fast_forward.load();
  if (!wanted) {
    capture(false);
    present_interval(0);
    timing.active = false;
    return;
  }
  capture(true);
  present_interval(period);
  if (!timing.active) {
    timing.active = true;
    timing.phase = r;
  }
  const bool late =
      t == 1 ? (hooks.game_waiting != nullptr && hooks.game_waiting()) : timing.last_lateness >= 33'000'001;
  const int32_t n = timing.frames_since_reset;
  float factors[MAX_FACTORS];
  uint32_t count = 0;
  bool strike_check = true;
  if (late) {
    ++timing.strikes;
    timing.frames_since_reset = n + 1;
  } else if (timing.strikes > 0) {
    // Strikes fade slowly: an on-time frame removes one only when the frame count is a multiple of
    // 16.
    if (n % 16 == 0) --timing.strikes;
    timing.frames_since_reset = n + 1;
  } else {
    timing.frames_since_reset = n + 1;
    strike_check = false;
  }
  if (strike_check && timing.off_countdown == 0 && timing.strikes >= 6) {
    // Trouble again within 239 frames of the last pause's end doubles the pause, from 120 to 240,
    // 480 and so on up to 18000. After a longer good run it starts again at 120.
    timing.back_off = n < 239 ? std::min(2 * timing.back_off, 18000) : 120;
    timing.off_countdown = timing.back_off;
    timing.strikes = 0;
    if (interp.on) log_topic("interp", "frames in between cost too much: off for %d frames", timing.back_off);
  }
  bool single = false;
  if (timing.off_countdown > 0) {
    // The frame that brings the countdown to 0 is already interpolated again, and the count that
    // decides on doubling restarts there.
    if (--timing.off_countdown > 0)
      single = true;
    else
      timing.frames_since_reset = 0;
  }
  if (single || late) {
    factors[count++] = 1.0f;
    // One picture of the newest frame is shown, and the next frame starts with a fresh phase.
    timing.phase = r;
    ++interp.caught_up;
  } else {
    // At a ratio of 0.417 a fresh start gives pictures at 0.417 and 0.833; the next would be at
    // 1.25, so 0.25 carries over to the following frame. The small tolerance keeps a picture at
    // exactly 1 from being lost to rounding.
    while (timing.phase <= 1.000001 && count < MAX_FACTORS) {
      factors[count++] = static_cast<float>(std::min(1.0, timing.phase));
      timing.phase += r;
    }
    timing.phase = std::max(0.0, timing.phase - 1.0);
  }
  // The factors live on this call's stack, so the hook must copy what it wants to keep.
  if (hooks.set_interp_blend_factors != nullptr) hooks.set_interp_blend_factors(factors, count);
  if (interp.on) log_interp(count, period);
}

// Replaces the whole table, and null empties it. The table has no lock, so change it only while no
// other thread may be calling through it.
void frame_timing_install(const FrameTimingHooks* table) {
  hooks = table != nullptr ? *table : FrameTimingHooks{};
}
void frame_timing_add(const FrameTimingHooks* table) {
  if (table != nullptr) hook_table_add(hooks, *table);
}
void frame_timing_set_target_rate(uint32_t hz) { target_rate.store(hz); }
void frame_timing_set_fast_forward(bool on) { fast_forward.store(on); }
void frame_timing_set_vsync(bool on) { vsync.store(on); }
bool frame_timing_request_remeasure() { return remeasure.exchange(true); }
void frame_timing_set_interp_log(bool on) { interp.on = on; }

uint64_t frame_timing_display_period_ns() {
  return hooks.display_frame_period != nullptr ? hooks.display_frame_period() : 16'666'667;
}

uint32_t frame_timing_fullscreen_rates(int32_t* out, uint32_t capacity) {
  return hooks.fullscreen_refresh_rates != nullptr ? hooks.fullscreen_refresh_rates(out, capacity) : 0;
}

// The hook table and the pacing settings read from the environment are left as they are.
void frame_timing_reset() {
  clock_state = RetraceClock{};
  predicted_ns.store(0);
  timing = Timing{};
  target_rate.store(60);
  fast_forward.store(false);
  vsync.store(true);
  remeasure.store(true);
  interp = InterpLog{};
}

void frame_timing_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(FrameTimingHooks, now_ns),
      HOOK_SLOT(FrameTimingHooks, delay_ns),
      HOOK_SLOT(FrameTimingHooks, renderer_up),
      HOOK_SLOT(FrameTimingHooks, ms_since_last_pump),
      HOOK_SLOT(FrameTimingHooks, pump_events),
      HOOK_SLOT(FrameTimingHooks, window_exists),
      HOOK_SLOT(FrameTimingHooks, window_fullscreen),
      HOOK_SLOT(FrameTimingHooks, window_display),
      HOOK_SLOT(FrameTimingHooks, find_fullscreen_mode),
      HOOK_SLOT(FrameTimingHooks, desktop_refresh),
      HOOK_SLOT(FrameTimingHooks, current_fullscreen_refresh),
      HOOK_SLOT(FrameTimingHooks, set_fullscreen_mode),
      HOOK_SLOT(FrameTimingHooks, clear_fullscreen_mode),
      HOOK_SLOT(FrameTimingHooks, display_frame_period),
      HOOK_SLOT(FrameTimingHooks, set_interp_capture),
      HOOK_SLOT(FrameTimingHooks, set_present_interval),
      HOOK_SLOT(FrameTimingHooks, set_interp_blend_factors),
      HOOK_SLOT(FrameTimingHooks, request_refresh_measurement),
      HOOK_SLOT(FrameTimingHooks, game_waiting),
      HOOK_SLOT(FrameTimingHooks, fullscreen_refresh_rates),
      HOOK_SLOT(FrameTimingHooks, get_replay_stats),
  };
  // A slot added to FrameTimingHooks has to be listed above as well, or the build stops here.
  static_assert(hook_slots_cover<FrameTimingHooks>(slots));
  census.add("FrameTimingHooks", hooks, slots);
}
