// Photo mode's services in the running program: the renderer's photo entry
// points, the settings, SDL's clock and gamepads, the views' game camera and
// the co-op mode's arrival mark.
#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "coop/coop_quick_state.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/options.h"
#include "gfx/frame/entry_points.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/timing/frame_end.h"
#include "machine/diag/watchdog.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/user_folders.h"
#include "post/photo/photo_mode.h"
#include "post/photo/photo_panel.h"
#include "sdk/audio/audio.h"
#include "sdk/pad/pad_hooks.h"
#include "textures/texture_packs.h"
#include "views/camera/camera.h"

namespace vantor::photo {

namespace {

// Photo mode's own handle on the first gamepad; the game thread's or main
// thread's loop only, each SDL call under the pad mutex, since the event
// pump and the pad read reach SDL's gamepads meanwhile.
SDL_Gamepad* photo_pad = nullptr;

// Looks after the handle as well as reading it: a lost pad is closed and another opened within the
// same call, so plugging one in needs no event here. With no pad to open, the caller gets a
// default PadReading, and the next call tries again.
void read_program_pad(PadReading* out) {
  *out = PadReading{};
  std::lock_guard lock(pad_mutex());
  // SDL keeps a disconnected pad's handle until it is closed. Clearing the pointer is what lets
  // the search below run.
  if (photo_pad != nullptr && !SDL_GamepadConnected(photo_pad)) {
    SDL_CloseGamepad(photo_pad);
    photo_pad = nullptr;
  }
  if (photo_pad == nullptr) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    if (ids != nullptr && count > 0) photo_pad = SDL_OpenGamepad(ids[0]);
    // SDL hands the id list over to the caller. It is freed on every path, and SDL_free accepts
    // the null of a failed query.
    SDL_free(ids);
  }
  if (photo_pad == nullptr) return;
  out->connected = true;
  // The loop index is itself the SDL button number, so the buttons array is in SDL's order; the
  // axes below work the same way.
  for (int32_t i = 0; i < kPadButtons; ++i)
    out->buttons[i] = SDL_GetGamepadButton(photo_pad, static_cast<SDL_GamepadButton>(i));
  for (int32_t i = 0; i < kPadAxes; ++i)
    out->axes[i] = SDL_GetGamepadAxis(photo_pad, static_cast<SDL_GamepadAxis>(i));
}

// The renderer takes the matrix as 32-bit words, so each float's bits are carried over unchanged
// rather than converted: 1.0f becomes 0x3F800000, not 1. The nine elements keep their order, and
// rotation must point to nine floats.
void set_program_camera(const float rotation[9], float x, float y, float z, float zoom, float aspect,
                        bool flag) {
  std::array<uint32_t, 9> block;
  for (size_t i = 0; i < block.size(); ++i) block[i] = std::bit_cast<uint32_t>(rotation[i]);
  vantor::photo_set_camera(block.data(), x, y, z, zoom, aspect, flag ? 1 : 0);
}

// Passes null for the two values not needed here. The height starts at 0, which is what returns if
// the call writes nothing.
uint32_t program_window_height() {
  uint32_t height = 0;
  dol_vantor_view_size(nullptr, nullptr, &height);
  return height;
}

// Gives an empty string when the local time can't be had. Dots part the hours, minutes and
// seconds, as Windows allows no colon in file names; with a four-digit year the text is 19
// characters, well within the buffer.
std::string program_date_text() {
  struct tm local{};
  char text[64] = "";
  if (local_time(static_cast<int64_t>(std::time(nullptr)), &local))
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return text;
}

}  // namespace

// Designated initialisers must follow the order in which PhotoServices declares its fields, so a
// new service goes in at its declared place. The lambdas adapt signatures and types: the option
// ones cast the panel's integers to GraphicsOption unchecked, toggle_option moves by one step, and
// draw_panel picks the overload without arguments. None captures anything, so the table holds no
// state of its own.
PhotoServices program_photo_services() {
  return PhotoServices{
      .now_ms = [] { return uint64_t(SDL_GetTicks()); },
      .now_ns = [] { return uint64_t(SDL_GetTicksNS()); },
      .delay_ms = [](uint32_t ms) { SDL_Delay(ms); },
      .key_down = keyboard_key_down,
      .read_pad = read_program_pad,
      .photo_mode_on = vantor::photo_mode_on,
      .photo_mode_off = vantor::photo_mode_off,
      .photo_hold_frame = vantor::photo_hold_frame,
      .photo_frame_held = vantor::photo_frame_held,
      .photo_set_camera = set_program_camera,
      .photo_request_save = vantor::photo_request_save,
      .photo_saved_count = vantor::photo_saved_count,
      .photo_failed_count = vantor::photo_failed_count,
      .pending_texture_hooks = vantor::pending_texture_hooks,
      .pending_lightmap_hooks = vantor::pending_lightmap_hooks,
      .texpack_busy = texpack_busy,
      .texpack_count = texpack_count,
      .display_hdr = dol_vantor_display_hdr,
      .window_height = program_window_height,
      .output_aspect = dol_vantor_output_aspect,
      .set_photo_aspect = [](float aspect) { dol_vantor_set_photo_aspect(aspect); },
      .set_render_scale = dol_vantor_set_render_scale,
      .pump_frame = dol_vantor_pump_frame,
      .request_quit = [] { dol_vantor_request_quit(); },
      .watchdog_pause = watchdog_pause,
      .audio_set_silent = audio_set_silent,
      .camera_up_local = camera_game_up_local,
      .camera_eye_target = camera_game_eye_target,
      .arrival_mark = coop_p1_arrival_mark,
      .apply_graphics_settings = apply_graphics_settings,
      .toggle_option = [](int32_t option) { toggle_graphics_option(static_cast<GraphicsOption>(option), 1); },
      .option_label =
          [](int32_t option) { return graphics_option_label(static_cast<GraphicsOption>(option)); },
      .option_text =
          [](int32_t option) { return graphics_option_value(static_cast<GraphicsOption>(option)); },
      .env = env_get,
      .pictures_folder = user_pictures_folder,
      .date_text = program_date_text,
      .draw_panel = [] { draw_photo_panel(); },
  };
}

}  // namespace vantor::photo
