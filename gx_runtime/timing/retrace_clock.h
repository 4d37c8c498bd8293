// Frame timing: the retrace clock (a smoothed, jitter-free prediction of the
// guest's vertical retrace, stamped into every frame end), frame pacing
// (every frame shown at the same latency after its retrace) and the frame
// interpolation control (in-between frames on displays faster than 60 Hz,
// with its back-off when they cost too much).
//
// retrace_clock_tick and retrace_pump_events run on the thread that runs the
// guest; the rest on the main thread.
#pragma once

#include <cstdint>

// Every emulated vertical retrace.
void retrace_clock_tick();
// In the single-threaded mode, keeps the window responsive between presents.
void retrace_pump_events();
// The predicted retrace in ns (0 before the first), read by the frame end.
uint64_t retrace_predicted_ns();

// At a frame-end slot, before the present: sleeps so that the frame is shown
// at the worst recent latency after its retrace (t < 2: no time, not paced).
void frame_pace(uint64_t retrace_time);
// Once per presented frame with the frame's retrace time.
void frame_interp_update(uint64_t frame_time);
// Switches a fullscreen window to a mode of that refresh rate; returns the
// previous remeasure request.
bool apply_fullscreen_refresh(uint32_t rate);

uint64_t frame_pace_last_lateness_ns();
uint64_t frame_pace_last_delay_ns();

// The views' statistics of the last in-between frame they drew from captured
// frames: draws, how many matched, loosely matched, moved and jumped, and the
// kind of picture (0 blended, 1 still, 2 cut, 3 or more none).
struct ReplayStats {
  uint32_t draws;
  uint32_t matched;
  uint32_t loose;
  uint32_t moved;
  uint32_t jumped;
  int32_t kind;
};
static_assert(sizeof(ReplayStats) == 24);

// What the timing asks of the clock, the window and the renderer, filled by
// the runtime's start-up (tests stand in for them). Empty slots: no window,
// no renderer, the steady clock.
struct FrameTimingHooks {
  uint64_t (*now_ns)();
  void (*delay_ns)(uint64_t ns);
  bool (*renderer_up)();
  uint64_t (*ms_since_last_pump)();
  void (*pump_events)();  // called with the pad mutex held
  bool (*window_exists)();
  bool (*window_fullscreen)();
  uint32_t (*window_display)();
  // The closest fullscreen mode at the desktop's size with that rate: true
  // and its exact rate when one rounds to it; switching to it or back to the
  // desktop's mode.
  bool (*find_fullscreen_mode)(uint32_t rate, float* exact_rate, int* width, int* height);
  float (*desktop_refresh)();
  float (*current_fullscreen_refresh)();  // 0 when the window has no exclusive mode
  void (*set_fullscreen_mode)(float refresh);
  void (*clear_fullscreen_mode)();
  uint64_t (*display_frame_period)();
  void (*set_interp_capture)(bool on);
  void (*set_present_interval)(uint64_t ns);
  void (*set_interp_blend_factors)(const float* factors, uint32_t count);
  void (*request_refresh_measurement)();
  bool (*game_waiting)();
  // The fullscreen refresh rates of at least 75 Hz at the desktop size (at
  // most `capacity`), for the frame-rate option.
  uint32_t (*fullscreen_refresh_rates)(int32_t* out, uint32_t capacity);
  void (*get_replay_stats)(ReplayStats* out);
};
void frame_timing_install(const FrameTimingHooks* hooks);
// Fills the slots `hooks` has, leaving the others as they are: the layers
// above the renderer core add theirs after the core's.
void frame_timing_add(const FrameTimingHooks* hooks);
// The display's frame period in ns (16,666,667 without a renderer), and its
// fullscreen rates as above.
uint64_t frame_timing_display_period_ns();
uint32_t frame_timing_fullscreen_rates(int32_t* out, uint32_t capacity);
class HookCensus;
// The live slots by name, for the census of program entry.
void frame_timing_census(HookCensus& census);

// Settings from the renderer entry points and the runtime configuration.
void frame_timing_set_target_rate(uint32_t hz);
void frame_timing_set_fast_forward(bool on);
void frame_timing_set_vsync(bool on);
// Raises the "measure the display again" request; returns its previous value.
bool frame_timing_request_remeasure();
// DOL_INTERP_LOG: once a second, an "[interp]" line with the display and
// game rates and the pictures shown for them.
void frame_timing_set_interp_log(bool on);
// Back to the start-up values (tests).
void frame_timing_reset();
