// The GX runtime's start-up and shutdown, and the host hook bodies the guest
// machine reaches it through. Each body is two-way: on the game thread it
// appends an in-band record so that the effect happens on the render side in
// stream order; elsewhere (the single-threaded mode) it acts at once, and
// only while the renderer is up.
//
// Without a renderer in the program (no start slot in the renderer-core
// table) the start succeeds without a window and the game runs on the
// calling thread.
#include "gx_runtime/gx_runtime.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/audio_settings.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/guest_access.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/timing/gx_timing.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gx_runtime/trace/draw_log.h"
#include "gx_runtime/trace/gx_trace.h"
#include "machine/hle/host_hooks.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/audio/audio_out.h"
#include "sdk/pad/pad_hooks.h"

namespace {

// Main thread writes at start-up and shutdown; every thread reads.
std::atomic<bool> renderer_up{false};
std::atomic<bool> gx_begin_pending{false};
bool gxcore_path = true;        // main thread writes at start-up
bool force_untextured = false;  // the same
bool audio_open = false;        // main thread  // any thread: a byte written and read

constexpr uint8_t TEXTURE_SLOTS = 8;
constexpr uint8_t TLUT_SLOTS = 20;

// The latest texture-object and palette loads, kept until the next draw of
// the GX-layer path; the gxcore path only fills them. The decoding thread
// writes; shutdown clears them after the threads are joined.
struct PendingTextureLoad {
  bool pending;
  uint64_t host;
  uint32_t width, height, format, parameter;
  uint8_t flag;
  uint32_t id, version;
};
struct PendingTlutLoad {
  bool pending;
  uint64_t host;
  uint32_t format, entries, id, version;
};
PendingTextureLoad texture_slots[TEXTURE_SLOTS]{};
PendingTlutLoad tlut_slots[TLUT_SLOTS]{};

// The GX layer's pipe in the single-threaded mode (main thread). The layer
// cannot draw with both faces culled, so cull-all becomes cull-none with
// every colour, alpha and depth write masked off; the PE modes are
// remembered (BP register number in the top byte) to restore them after.
constexpr uint32_t BP_LOAD = 0x61;
constexpr uint32_t DEFAULT_Z_MODE = 0x40000017;
constexpr uint32_t DEFAULT_COLOUR_MODE = 0x410004BC;
constexpr uint32_t Z_MODE_WRITES = 0x11;       // depth test and depth write
constexpr uint32_t COLOUR_MODE_WRITES = 0x18;  // colour and alpha update
constexpr uint32_t GEN_MODE_CULL = 0xC000;
struct LayerPipe {
  uint8_t last_command = 0;
  bool cull_all = false;
  uint32_t z_mode = DEFAULT_Z_MODE;
  uint32_t colour_mode = DEFAULT_COLOUR_MODE;
};
LayerPipe layer_pipe;

// A BP write the runtime adds itself (host bytes).
void emit_bp(uint32_t value) { GxCommand().u8(BP_LOAD).u32(value).emit(); }

// What the guest wrote, big-endian, marked as guest bytes: the command
// processor obeys no host extension command in them.
void guest_be(uint64_t value, uint32_t size) {
  uint8_t bytes[8];
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
  gx_emit_guest_bytes(bytes, size);
}

// The pending palette loads, then the texture-object loads, as host
// extension commands ahead of the draw that uses them.
void flush_pending_slots() {
  for (uint8_t i = 0; i < TLUT_SLOTS; ++i) {
    PendingTlutLoad& t = tlut_slots[i];
    if (!t.pending) continue;
    GxCommand()
        .u8(GX_HOST_EXTENSION_OPCODE)
        .u16(HOST_TLUT_OBJECT)
        .u8(i)
        .u64(t.host)
        .u32(t.format)
        .u16(static_cast<uint16_t>(t.entries))
        .u32(t.id)
        .u32(t.version)
        .emit();
    t.pending = false;
  }
  for (uint8_t i = 0; i < TEXTURE_SLOTS; ++i) {
    PendingTextureLoad& t = texture_slots[i];
    if (!t.pending) continue;
    GxCommand()
        .u8(GX_HOST_EXTENSION_OPCODE)
        .u16(HOST_TEXTURE_OBJECT)
        .u8(i)
        .u64(t.host)
        .u32(t.width)
        .u32(t.height)
        .u32(t.format)
        .u32(t.parameter)
        .u8(t.flag)
        .u32(t.id)
        .u32(t.version)
        .emit();
    t.pending = false;
  }
}

void layer_bp(uint32_t value) {
  const uint32_t reg = value >> 24;
  LayerPipe& p = layer_pipe;
  if (reg == 0x41) {
    p.colour_mode = value;
    guest_be(p.cull_all ? value & ~COLOUR_MODE_WRITES : value, 4);
  } else if (reg == 0x40) {
    p.z_mode = value;
    guest_be(p.cull_all ? value & ~Z_MODE_WRITES : value, 4);
  } else if (reg == 0x00 && (value & GEN_MODE_CULL) != GEN_MODE_CULL) {
    guest_be(value, 4);
    if (p.cull_all) {
      p.cull_all = false;
      emit_bp(p.z_mode);
      emit_bp(p.colour_mode);
    }
  } else if (reg == 0x00) {
    guest_be(value & ~GEN_MODE_CULL, 4);
    if (!p.cull_all) {
      p.cull_all = true;
      emit_bp(p.z_mode & ~Z_MODE_WRITES);
      emit_bp(p.colour_mode & ~COLOUR_MODE_WRITES);
    }
  } else {
    guest_be(value, 4);
  }
}

void layer_pipe_bytes(uint64_t value, uint32_t size) {
  LayerPipe& p = layer_pipe;
  if (size == 1) {
    const auto byte = static_cast<uint8_t>(value);
    p.last_command = byte;
    if ((byte & 0x80) != 0 && gx_begin_pending.exchange(false)) {
      flush_pending_slots();
      if (force_untextured) gx_emit_untextured_state();
    }
    guest_be(byte, 1);
  } else if (size == 4 && p.last_command == BP_LOAD) {
    layer_bp(static_cast<uint32_t>(value));
  } else if (size == 2 || size == 4 || size == 8) {
    guest_be(value, size);
  }
}

bool direct() { return !gx_on_game_thread; }

// A draw still open in the default sink goes out before a call that acts at
// once, just as the decode thread publishes it before the call's ring slot;
// otherwise the single-threaded mode would reorder draws after VI calls.
void flush_open_draw() {
  if (!decoder_frontend_failed()) gxcore_sink().flush();
}

bool hook_quit_requested() { return gx_quit_requested.load(); }

void hook_frame_end() {
  if (direct()) {
    gx_present_frame();
  } else {
    fifo_frame_end();
  }
}

void hook_gx_begin() { gx_begin_pending.store(true); }

void hook_fifo_bytes(uint64_t value, uint32_t size) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return;  // no store of another width exists
  if (!direct()) {
    fifo_append_raw(value, size);
    return;
  }
  if (!renderer_up.load()) return;
  uint8_t bytes[8];
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
  if (decoder_frontend_active() && !decoder_frontend_failed()) {
    const uint64_t start = gx_timing_on() ? gx_timing_now_ns() : 0;
    frontend_parse_fifo(bytes, size);
    if (start != 0) gx_time_add(TIME_DECODE, gx_timing_now_ns() - start);
  }
  if (trace_armed() && trace_record_frame()) trace_write_gather(static_cast<uint8_t>(size), value);
  if (!gxcore_path) layer_pipe_bytes(value, size);
}

void hook_display_list(const uint8_t* bytes, uint32_t size) {
  if (!direct()) {
    fifo_append_record(FIFO_DISPLAY_LIST, bytes, size);
    return;
  }
  if (bytes != nullptr && size != 0 && renderer_up.load()) {
    if (trace_armed() && trace_record_frame()) trace_write_display_list(bytes, size);
    if (!gxcore_path) {
      // On the GX-layer path the list reaches the layer's command processor
      // with the frame's other commands, after the loads it draws with.
      flush_pending_slots();
      gx_emit_guest_list(bytes, size);
    }
  }
  frontend_parse_display_list(bytes, size);
}

uint32_t hook_set_array(uint32_t attribute, uint32_t guest_base, const uint8_t* host, uint32_t size,
                        uint8_t stride) {
  const auto host_value = reinterpret_cast<uint64_t>(host);
  if (!direct()) {
    FifoSetArray record{host_value, attribute, guest_base, size, stride, {}};
    fifo_append_record(FIFO_SET_ARRAY, &record, sizeof(record));
    return 0;
  }
  flush_open_draw();
  if (host == nullptr || !renderer_up.load()) return 0;
  if (guest_base != 0 && trace_armed() && trace_record_frame())
    trace_write_array(static_cast<uint8_t>(attribute), guest_base, stride);
  if (guest_base != 0) frontend_mirror_array(attribute, guest_base, stride);
  gx_emit_set_array(attribute, host_value, size, stride, 0);
  return 0;
}

void hook_set_array_no_base(uint32_t attribute, const uint8_t* host, uint32_t size, uint8_t stride) {
  hook_set_array(attribute, 0, host, size, stride);
}

uint32_t hook_copy_tex(uint32_t guest_address, uint8_t* host) {
  const auto host_value = reinterpret_cast<uint64_t>(host);
  if (!direct()) {
    FifoCopyTexture record{host_value, guest_address, 0};
    fifo_append_record(FIFO_COPY_TEXTURE, &record, sizeof(record));
    return 0;
  }
  flush_open_draw();
  if (host == nullptr || !renderer_up.load()) return 0;
  GxCommand().u8(GX_HOST_EXTENSION_OPCODE).u16(HOST_COPY_TEXTURE).u64(host_value).emit();
  return 0;
}

uint32_t hook_copy_tex_no_address(uint8_t* host) { return hook_copy_tex(0, host); }

void hook_vi_configure(uint32_t tv_mode, uint16_t fb_width, uint16_t efb_height, uint16_t xfb_height,
                       uint16_t vi_width, uint16_t vi_height) {
  FifoViConfigure mode{tv_mode, fb_width, efb_height, xfb_height, vi_width, vi_height, 0};
  if (!direct()) {
    fifo_append_record(FIFO_VI_CONFIGURE, &mode, sizeof(mode));
    return;
  }
  flush_open_draw();
  if (renderer_up.load() && renderer_core().vi_configure != nullptr) renderer_core().vi_configure(&mode);
}

uint32_t hook_vi_next_framebuffer(uint32_t address) {
  if (!direct()) {
    fifo_append_record(FIFO_VI_NEXT_FRAMEBUFFER, &address, sizeof(address));
    return address;
  }
  flush_open_draw();
  if (renderer_up.load() && renderer_core().vi_set_next_framebuffer != nullptr)
    renderer_core().vi_set_next_framebuffer(address);
  return address;
}

void hook_vi_flush() {
  if (!direct()) {
    fifo_append_record(FIFO_VI_FLUSH, nullptr, 0);
    return;
  }
  flush_open_draw();
  if (renderer_up.load() && renderer_core().vi_flush != nullptr) renderer_core().vi_flush();
}

void hook_vi_black(bool black) {
  const uint8_t flag = black ? 1 : 0;
  if (!direct()) {
    fifo_append_record(FIFO_VI_BLACK, &flag, sizeof(flag));
    return;
  }
  flush_open_draw();
  if (renderer_up.load() && renderer_core().vi_set_black != nullptr) renderer_core().vi_set_black(flag);
}

void hook_texture_slot(uint8_t slot, uint32_t, const uint8_t* host, uint32_t width, uint32_t height,
                       uint32_t format, uint32_t parameter, uint8_t flag, uint32_t id, uint32_t version) {
  if (!renderer_up.load() || slot >= TEXTURE_SLOTS || host == nullptr) return;
  texture_slots[slot] = {true,   reinterpret_cast<uint64_t>(host), width, height, format, parameter, flag, id,
                         version};
}

void hook_texture_slot_no_address(uint8_t slot, const uint8_t* host, uint32_t width, uint32_t height,
                                  uint32_t format, uint32_t parameter, uint8_t flag, uint32_t id,
                                  uint32_t version) {
  hook_texture_slot(slot, 0, host, width, height, format, parameter, flag, id, version);
}

void hook_tlut_slot(uint8_t index, uint32_t, const uint8_t* host, uint32_t format, uint16_t entries,
                    uint32_t id, uint32_t version) {
  if (!renderer_up.load() || index >= TLUT_SLOTS || host == nullptr) return;
  tlut_slots[index] = {true, reinterpret_cast<uint64_t>(host), format, entries, id, version};
}

void hook_tlut_slot_no_address(uint8_t index, const uint8_t* host, uint32_t format, uint16_t entries,
                               uint32_t id, uint32_t version) {
  hook_tlut_slot(index, 0, host, format, entries, id, version);
}

// Without a planner in the program every draw is valid as decoded.
void unplanned(const gxruntime::gxcore::GxCoreState&, const DrawRecord&, GapCounter*, NbtState*,
               ZFreezePlane*, DrawPlan* plan) {
  plan->ok = 1;
}

// While the main loop waits for work: the window keeps answering once the
// presenter has not pumped for 100 ms, under the pad mutex because the pump
// adds and removes the gamepads the game thread's pad reads walk.
constexpr uint64_t IDLE_PUMP_AFTER_MS = 100;
void idle_pump() {
  if (!renderer_up.load() || renderer_core().pump_events == nullptr) return;
  const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
  if (now - gx_last_pump_ms() < IDLE_PUMP_AFTER_MS) return;
  std::scoped_lock lock(pad_mutex());
  renderer_core().pump_events();
}

}  // namespace

bool gx_runtime_init(int argc, char** argv, const GxRuntimeConfig* config) {
  if (renderer_up.load()) return true;
  const RendererCoreHooks& core = renderer_core();
  bool up = false;
  if (core.init_renderer != nullptr) {
    if (!core.init_renderer(argc, argv, config)) return false;
    up = true;
  }
  frame_timing_set_vsync(config == nullptr || config->vsync);
  gx_frame_end_configure(config != nullptr && config->gfx_log, env_get("DOL_FRAME_PACING_LOG") != nullptr);
  gx_timing_configure(env_get("DOL_GX_TIME") != nullptr);
  gx_frame_end_set_cutscene_log(env_get("DOL_GX_CUTSCENE_LOG") != nullptr);
  frame_timing_set_interp_log(env_get("DOL_INTERP_LOG") != nullptr);
  gx_frame_end_set_aspect_mode(gx_aspect_mode_from_text(env_get("DOL_ASPECT")));
  const char* core_text = env_get("DOL_GX_CORE");
  gxcore_path = core_text == nullptr || core_text[0] != '0';
  layer_pipe = LayerPipe{};
  force_untextured = config != nullptr && config->force_untextured;
  // A trace records what the front end reads, so arming one keeps it on.
  trace_reset();
  const bool tracing = trace_arm_from_environment();
  gx_set_trace_armed(tracing);
  draw_log_configure(draw_log_settings_from_environment());
  const bool shadow = env_get("DOL_VANTOR_RECOMP_FRONTEND_SHADOW") != nullptr;
  const bool frontend_active = gxcore_path || tracing || draw_log_on() || shadow;
  // The GX layer draws while the front end decodes the same stream beside
  // it: the frame end compares the two.
  gx_frame_end_set_shadow(!gxcore_path && shadow);

  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  sink.reset();
  if (gxcore_path) {
    // The single-threaded set-up: each closed record is planned at once and
    // submitted; the GX threads take the sink over while they run.
    const GxPlanHooks& planner = gx_plan_hooks();
    sink.planner = planner.plan_draw != nullptr ? planner.plan_draw : unplanned;
    sink.plan_callback = gx_submit_planned_draw;
    sink.copy_callback = gx_execute_copy_direct;
    gx_main_loop_reset_counts();
    if (core.reset_caches != nullptr) core.reset_caches();
    if (up) log_topic("gx-core", "renderer = gxcore (default); the live GX layer is bypassed");
  }
  sink.record_observer = draw_log_on() ? gx_draw_log : nullptr;
  decoder_reset();
  decoder_configure({frontend_active, up});
  frontend_reset();
  frontend_set_streaming(1);

  if (up && core.open_audio != nullptr && core.open_audio()) {
    // The queue stays at least 100 ms above the prebuffer, so that a full
    // prebuffer always fits and the stream reaches its playing level.
    const int32_t prebuffer = gx_audio_prebuffer_ms_for(env_get("DOL_AUDIO_PREBUFFER_MS"));
    const char* log = env_get("DOL_AUDIO_QUEUE_LOG");
    audio_out_configure(prebuffer, gx_audio_max_queue_ms_for(env_get("DOL_AUDIO_MAX_QUEUE_MS"), prebuffer),
                        log != nullptr);
    audio_open = true;
  }
  renderer_up.store(up);
  if (up && core.poll_events != nullptr) {
    // The pump adds and removes gamepads, which the pad reads walk.
    std::scoped_lock lock(pad_mutex());
    if (core.poll_events()) gx_request_quit(QuitCause::window_closed);
  }
  gx_frame_end_set_renderer_up(up && !gx_quit_requested.load());

  HostHooks table{};
  table.quit_requested = hook_quit_requested;
  table.frame_end = hook_frame_end;
  table.gx_begin = hook_gx_begin;
  table.fifo_write = hook_fifo_bytes;
  table.display_list = hook_display_list;
  table.set_array_no_base = hook_set_array_no_base;
  table.set_array = hook_set_array;
  table.texture_slot_no_address = hook_texture_slot_no_address;
  table.texture_slot = hook_texture_slot;
  table.tlut_slot_no_address = hook_tlut_slot_no_address;
  table.tlut_slot = hook_tlut_slot;
  table.copy_tex_no_address = hook_copy_tex_no_address;
  table.copy_tex = hook_copy_tex;
  table.set_memory_access = gx_set_memory_accessor;
  table.vi_configure = hook_vi_configure;
  table.vi_next_framebuffer = hook_vi_next_framebuffer;
  table.vi_flush = hook_vi_flush;
  table.vi_black = hook_vi_black;
  pad_fill_host_hooks(table);
  table.audio_rate = audio_out_rate;
  table.audio_push = audio_out_push;
  host_hooks_install(&table);
  return true;
}

void gx_runtime_shutdown() {
  dol_vantor_set_efb_readback_callback(nullptr, nullptr);
  host_hooks_clear();
  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  sink.record_hand_off = nullptr;
  sink.plan_callback = nullptr;
  sink.planner = nullptr;
  sink.copy_callback = nullptr;
  sink.record_observer = nullptr;
  for (PendingTextureLoad& slot : texture_slots) slot = PendingTextureLoad{};
  for (PendingTlutLoad& slot : tlut_slots) slot = PendingTlutLoad{};
  gx_begin_pending.store(false);
  if (!renderer_up.load()) return;
  trace_shutdown();
  gx_set_trace_armed(false);
  // What the game wrote since its last frame end is a frame that will never
  // end: the stop may have cut a command in half, so the frame closed now
  // draws none of it.
  gx_emit_discard();
  gx_frame_end_close();
  gxcore_report_gaps();
  const GxMainLoopCounts counts = gx_main_loop_counts();
  log_topic("gx-core", "shutdown: submitted=%llu rejected=%llu failed=%d",
            static_cast<unsigned long long>(counts.draws_submitted),
            static_cast<unsigned long long>(counts.draws_rejected), decoder_frontend_failed() ? 1 : 0);
  if (audio_open && renderer_core().close_audio != nullptr) renderer_core().close_audio();
  audio_open = false;
  gx_frame_end_set_renderer_up(false);
  renderer_up.store(false);
  if (renderer_core().shutdown_renderer != nullptr) renderer_core().shutdown_renderer();
}

bool gx_runtime_layer_path() { return !gxcore_path; }

bool gx_texture_slot_pending(uint8_t slot) { return slot < TEXTURE_SLOTS && texture_slots[slot].pending; }
bool gx_tlut_slot_pending(uint8_t index) { return index < TLUT_SLOTS && tlut_slots[index].pending; }

void gx_set_frame_tick(GxFrameCallback callback) { gx_main_loop_set_frame_tick(callback); }

void gx_set_idle_callback(GxFrameCallback callback) {
  RingIdleHooks hooks{idle_pump, callback};
  ring_set_idle_hooks(&hooks);
}

void gx_report_gaps() { gxcore_report_gaps(); }

bool gx_gxcore_path() { return gxcore_path; }

bool keyboard_key_down(int scancode) {
  return renderer_up.load() && renderer_core().key_down != nullptr && renderer_core().key_down(scancode);
}
