// The GX runtime's side of quick states: whether the stream is between
// commands, the front end's decoder state as GX commands (the "GXFI"
// section), the render side's VI state (the "VANT" block) and the notice that
// a state was loaded. Each runs on the render side: called on the threaded
// game thread it becomes a closure that the main thread runs between ring
// slots while the game thread waits, so it sees the render side exactly
// after every command issued before the save or load.
#include "gx_runtime/entry/gx_quick_state.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/trace/gx_trace.h"
#include "gx_runtime/vi_state.h"
#include "machine/memory/guest_memory.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"
#include "sdk/audio/audio_out_sdl.h"
#include "sdk/pad/devices/mapping.h"
#include "sdk/pad/pad_hooks.h"

namespace {

void (*loaded_hook)() = nullptr;  // set at start-up by the renderer's layers

template <typename F>
auto on_render_side(F work) -> decltype(work()) {
  if (gx_on_game_thread && gx_threads_running()) {
    decltype(work()) result{};
    const std::function<void()> closure = [&] { result = work(); };
    fifo_call_and_wait(&closure);
    return result;
  }
  return work();
}

bool frontend_in_use() { return decoder_frontend_active() && !decoder_frontend_failed(); }

}  // namespace

bool dol_vantor_gx_idle() {
  return on_render_side([] { return !frontend_in_use() || frontend_pending_bytes() == 0; });
}

uint64_t dol_vantor_gx_state_save(uint8_t* destination, uint64_t capacity) {
  return on_render_side([&]() -> uint64_t {
    if (!decoder_renderer_up() || !frontend_in_use()) return 0;
    const std::vector<uint8_t> state = frontend_serialize_state();
    if (destination != nullptr && capacity >= state.size())
      std::memcpy(destination, state.data(), state.size());
    return state.size();
  });
}

bool dol_vantor_gx_state_load(const uint8_t* bytes, uint64_t size) {
  return on_render_side([&] {
    if (!decoder_renderer_up() || !decoder_accessor_installed() || !decoder_frontend_active() ||
        bytes == nullptr || size == 0)
      return false;
    // The accessor installed again: a fresh resolver, a sink reset, the
    // failure forgotten.
    const GuestResolver resolver = frontend_context().resolver;
    frontend_attach_resolver(&resolver);
    decoder_set_accessor_installed(true);
    gxcore_sink().reset();
    // No draw of the old state lends its normals or z-freeze plane to the
    // first draws of the loaded one.
    plan_reset_carried_state();
    if (frontend_run_bytes(bytes, size, &gxcore_sink())) {
      if (trace_record_frame()) trace_write_fifo(bytes, static_cast<uint32_t>(size));
      return true;
    }
    decoder_set_frontend_failed();
    const FrontendError& error = frontend_context().error;
    log_topic("gx-core", "saved GX state rejected: %s (opcode=0x%02X)",
              error.message != nullptr ? error.message : "none", error.opcode);
    frontend_drop_pending();
    return false;
  });
}

void dol_vantor_state_loaded() {
  on_render_side([] {
    if (!decoder_renderer_up()) return 0;
    if (loaded_hook != nullptr) loaded_hook();
    // Sound and rumble of the old state must not run on into the new one;
    // the pad back end starts again as at PADInit.
    audio_out_clear_queue();
    gx_hook_pad_init();
    std::scoped_lock lock(pad_mutex());
    for (int port = 0; port < 4; ++port) pad_control_motor(port, PAD_MOTOR_STOP);
    return 0;
  });
}

void gx_quick_state_set_loaded_hook(void (*hook)()) { loaded_hook = hook; }

void gx_quick_state_census(HookCensus& census) {
  census.add_filled("GxQuickState", "loaded_hook", loaded_hook != nullptr);
}

void dol_vantor_state_save(uint8_t* destination) {
  on_render_side([destination] {
    std::memset(destination, 0, VANTOR_STATE_SIZE);
    if (const vantor::gfx::RenderMode* mode = vantor::gfx::current_render_mode()) {
      const auto* raw = reinterpret_cast<const uint8_t*>(mode);
      le_store32(destination, 1);
      le_store32(destination + 4, mode->tv_mode);
      std::memcpy(destination + 8, raw + 4, 4);
      le_store16(destination + 12, mode->xfb_height);
      std::memcpy(destination + 14, raw + 14, 4);
    }
    le_store16(destination + 18, vantor::gfx::vi_black() ? 1 : 0);
    le_store32(destination + 20, vantor::gfx::current_xfb());
    le_store32(destination + 24, vantor::gfx::next_xfb());
    return 0;
  });
}

void dol_vantor_state_load(const uint8_t* source) {
  on_render_side([source] {
    if (source == nullptr || !decoder_renderer_up()) return 0;
    if (le_load32(source) != 0) {
      vantor::gfx::RenderMode mode{};
      auto* raw = reinterpret_cast<uint8_t*>(&mode);
      mode.tv_mode = le_load32(source + 4);
      std::memcpy(raw + 4, source + 8, 4);
      mode.xfb_height = le_load16(source + 12);
      std::memcpy(raw + 14, source + 14, 4);
      vantor::gfx::restore_render_mode(&mode);
    } else {
      vantor::gfx::restore_render_mode(nullptr);
    }
    vantor::gfx::vi_set_next_framebuffer(le_load32(source + 20));
    vantor::gfx::vi_flush();
    vantor::gfx::vi_set_next_framebuffer(le_load32(source + 24));
    vantor::gfx::restore_vi_black(le_load16(source + 18) != 0);
    return 0;
  });
}
