// The draw-transform and draw-light logs: the transform and lighting state of
// the draws a developer selects (by frame, draw index within the frame and
// sequence number), printed as the default sink closes each draw record. The
// log stops for good after its limit of draws.
//
// Configured on the main thread before any decoding; logged on the thread
// that drives the sink (the decode thread, or the main thread when the GX
// threads are off).
#pragma once

#include <cstdint>

struct DrawRecord;

struct DrawLogSettings {
  bool light_log;
  bool lit_only;
  bool transform_log;
  uint64_t frame;      // 0: any
  uint64_t min_frame;  // 0: none
  int64_t draw;        // -1: any
  bool sequence_on;
  uint64_t sequence;
  uint64_t limit;  // at least 1

  bool on() const { return light_log || transform_log; }
};

// Unsigned decimal text: the value of its leading digits, `fallback` when
// unset, empty or without a leading digit.
uint64_t draw_log_number(const char* text, uint64_t fallback);
// The DOL_VANTOR_RECOMP_DRAW_* switches.
DrawLogSettings draw_log_settings_from_environment();
// Installs the settings (the log is off when neither log is asked for), resets
// the counters and, when on, prints the "[gfx] draw-transform log enabled"
// line.
void draw_log_configure(const DrawLogSettings& settings);
bool draw_log_on();

// One closed draw record; `total` is the sink's count of draws so far. The
// frame number is the presenter's count of presents plus 1.
void gx_draw_log(const DrawRecord& record, uint64_t total);
// Draws logged since the last configure (tests).
uint64_t draw_log_logged();
