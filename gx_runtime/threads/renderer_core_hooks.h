// What the GX runtime asks of the renderer core above it: frames, draws and
// copies, the VI output, the window's events and aspect. The program's start-
// up fills the table; an empty slot means there is nothing to ask (no window,
// no renderer), and tests fill it with a stub renderer.
//
// Installed on the main thread before any GX thread starts; every slot is
// called on the thread that owns the renderer (the main thread).
#pragma once

#include <cstdint>
#include <vector>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/efb_copy_record.h"

struct GxRuntimeConfig;

struct RendererCoreHooks {
  // Window, device and render worker; false when the renderer cannot start.
  bool (*init_renderer)(int argc, char** argv, const GxRuntimeConfig* config);
  void (*shutdown_renderer)();
  bool (*key_down)(int scancode);  // an SDL scancode
  void (*pump_events)();           // while the main loop waits for work
  // The sound output's stream; false when there is no device (silence).
  bool (*open_audio)();
  void (*close_audio)();
  bool (*begin_frame)();  // false when no frame could be begun
  void (*end_frame)();
  bool (*submit_draw)(const DrawRecord* record, const DrawPlan* plan);  // false: rejected
  void (*execute_copy)(const EfbCopyRecord* record);
  void (*vi_configure)(const FifoViConfigure* mode);
  void (*vi_set_next_framebuffer)(uint32_t address);
  void (*vi_flush)();
  void (*vi_set_black)(uint8_t black);
  bool (*poll_events)();          // true when the events held a quit
  int32_t (*take_aspect_vote)();  // 1 near 16:9, -1 near 4:3, 0 no opinion
  void (*fit_window_to_aspect)(float aspect, bool resize);
  void (*set_aspect_lock)(bool on);
  void (*set_aspect_scale)(float scale);                   // 16/21 while 21:9 is shown, else 1
  void (*window_size)(uint32_t* width, uint32_t* height);  // native pixels
  // The statistics of the last frame: pipelines queued, pipelines built, GPU
  // draws, merged draws, then vertex, uniform, index, storage and texture-
  // upload bytes; false when the renderer keeps none.
  bool (*frame_stats)(uint32_t values[9]);
  // Running totals: draw-time pipeline waits in microseconds, draws skipped
  // for a missing pipeline.
  void (*pipeline_wait_stats)(uint64_t* wait_us, uint64_t* skipped);
  float (*presented_fps)();  // over the last second
  // EFB colour read-back: kept running every frame while on (turning it on
  // also asks for one), and the pixels of the last one (RGBA, rows packed),
  // copied out into `pixels` so that the next completion cannot change them
  // while the consumer reads; false while there is none.
  void (*efb_readback_set_active)(bool on);
  bool (*efb_readback_result)(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height);
  // The window's icon from width x height RGBA8 pixels (rows packed).
  void (*set_window_icon)(const uint8_t* pixels, int32_t width, int32_t height);
  // The EFB's depth at the EFB's own size as the depth peek last read it
  // back (24-bit Z values, rows packed), copied out; asking also requests
  // the next one, so that it follows the colour while read-back is on.
  bool (*efb_depth_result)(std::vector<uint32_t>* depth, uint32_t* width, uint32_t* height);
  // The renderer's texture and copy caches emptied: at start-up, so that a
  // run begins with none from an earlier one (tests run several).
  void (*reset_caches)();
  // Whether the window's display shows HDR (and the surface offers a float
  // format for it), for the settings pages.
  bool (*display_hdr)();
};

void renderer_core_install(const RendererCoreHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void renderer_core_census(HookCensus& census);
const RendererCoreHooks& renderer_core();
