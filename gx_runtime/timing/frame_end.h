// The frame end on the render side: ends the open renderer frame, hands the
// EFB read-back pixels to their consumer, counts the present and records its
// history for the frame marks, keeps the output aspect in step with what the
// game projects, prints the statistics logs, advances the trace window, pumps
// the window's events and opens the next frame. The main loop calls it
// at a frame-end slot, the frame-end hook when the guest runs on the main
// thread, and host-side modal loops through the pump entry.
//
// Main thread only.
#pragma once

#include <cstdint>

void gx_present_frame();
// Ends a renderer frame left open, writes out the frame marks still waiting
// and switches EFB read-back off (shutdown).
void gx_frame_end_close();
// The statistics logs: "[gfxN]" every present and "[gfx]" at the first ten
// and every sixtieth with the gfx log; "[frame-pacing]" at the same presents
// with the pacing log.
void gx_frame_end_configure(bool gfx_log, bool pacing_log);
// DOL_GX_CUTSCENE_LOG: a "[cutscene]" line at every present with the planner
// counts since the line before (planned, skipped, culled, ...); the counts
// so far become the first baseline.
void gx_frame_end_set_cutscene_log(bool on);
// The front end's shadow comparison (the GX layer path with the shadow
// front end on): off, or on from a fresh baseline with no misses counted.
void gx_frame_end_set_shadow(bool on);
// Presents whose GPU draws differed from what the front end decoded.
uint64_t gx_shadow_mismatch_frames();

// Whether the renderer was brought up; nothing happens at a frame end before.
void gx_frame_end_set_renderer_up(bool up);
// The retrace time of the frame about to be presented (0: unknown).
void gx_frame_end_set_frame_time(uint64_t time_ns);
// 0 automatic, 1 4:3, 2 16:9, 3 stretch, 4 21:9.
void gx_frame_end_set_aspect_mode(int32_t mode);
// The aspect mode DOL_ASPECT names (null: automatic).
int32_t gx_aspect_mode_from_text(const char* text);

uint64_t gx_present_count();
float gx_output_aspect();
// -2 not yet set, -1 showing 4:3, 1 16:9, 2 21:9, 3 stretch.
int32_t gx_aspect_state();
// Milliseconds of the clock at the last event pump.
uint64_t gx_last_pump_ms();

// Back to the start-up state (tests).
void gx_frame_end_reset();

// Host-side modal loops, once per pass: presents a frame; false once a quit
// is requested or while the renderer is down.
bool dol_vantor_pump_frame();
// The window's pixel size, and the aspect the picture is shown at (the
// window's own ratio in stretch mode). Any pointer may be null.
void dol_vantor_view_size(float* aspect, uint32_t* width, uint32_t* height);
float dol_vantor_output_aspect();
