// Photo mode's front side: it stops the game on one finished frame, runs a
// free camera through it, lets the player switch a few graphics settings and
// take pictures, and puts everything back on leaving. The render side
// (gfx/frame/entry_points.h) holds and re-draws the frame and writes the
// pictures.
//
// Threads: photo_mode_update runs once per game frame in the front end's
// frame tick (the main thread while the GX threads run, else the game
// thread); the camera loop stays inside it while photo mode runs and
// presents frames itself. photo_mode_active is also asked by the pad read
// on the game thread, so the mode is an atomic word; everything else is the
// updating thread's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vantor::photo {

enum class PhotoState : int32_t { Off = 0, Holding = 1, Running = 2 };
enum class PhotoLoopResult : int32_t { Leave = 0, Rehold = 1, Quit = 2 };

// The graphics settings photo mode may switch, as they were at entry.
struct PhotoSnapshot {
  bool hdr = false;
  bool hd_textures = false;
  bool sharp_shadows = false;
  int32_t glow = 0;
  int32_t ssao = 0;
  bool operator==(const PhotoSnapshot&) const = default;
};

struct PhotoModeState {
  std::atomic<PhotoState> state{PhotoState::Off};
  PhotoSnapshot snapshot;
  // Texture wait after HD textures or Shadows were switched.
  bool textures_changed = false;
  uint64_t texture_deadline_ms = 0;  // 0: not started
  int32_t frames_waited = 0;
  // KV_PHOTO_TEST.
  bool test_enabled = false;
  uint64_t test_deadline_ms = 0;  // 0 once it fired
  uint64_t test_start_ms = 0;     // 0 not begun
  int32_t test_step = 0;
  // KV_PHOTO_PORTRAIT.
  bool portrait_enabled = false;
  uint32_t portrait_frame = 0;
  float portrait_height = 0.0f;
  float portrait_distance = 0.0f;
  std::string portrait_path;
  int32_t portrait_step = 0;  // 0 not begun, 1 framed, 2 save asked
  uint64_t portrait_stamp_ms = 0;
  // The camera pose, in the game camera's view space.
  std::array<float, 3> up{0.0f, 1.0f, 0.0f};
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  std::array<float, 3> offset{};
  float zoom = 1.0f;
  bool reset_held = false;
  bool rolled = false;
  int32_t render_index = 1;  // 720, 1080, 1440, 2160 lines
  int32_t aspect_index = 0;  // the game's, 4:3, 16:9, 21:9, 1:1, 4:5
  // Panel and capture.
  bool panel_visible = true;
  std::string notice_text;
  uint64_t notice_time_ms = 0;
  std::string save_path;
  uint32_t saved_count_seen = 0;
  uint32_t failed_count_seen = 0;
  bool save_pending = false;
  // The folder the pending picture goes to, as its notice names it.
  std::string save_folder;
  bool first_update_done = false;
  bool camera_ran = false;  // since entry
};

// One reading of the gamepad: buttons and axes by SDL's numbers.
inline constexpr int32_t kPadButtons = 26;
inline constexpr int32_t kPadAxes = 6;
struct PadReading {
  bool connected = false;
  std::array<bool, kPadButtons> buttons{};
  std::array<int16_t, kPadAxes> axes{};
};

// What photo mode reaches outside itself; the program's are the renderer's,
// the settings', SDL's and the clock's, tests put their own in.
struct PhotoServices {
  uint64_t (*now_ms)();
  uint64_t (*now_ns)();
  void (*delay_ms)(uint32_t ms);
  bool (*key_down)(int scancode);
  void (*read_pad)(PadReading* out);
  // The render side.
  void (*photo_mode_on)();
  void (*photo_mode_off)();
  void (*photo_hold_frame)(int32_t frames);
  bool (*photo_frame_held)();
  void (*photo_set_camera)(const float rotation[9], float x, float y, float z, float zoom, float aspect,
                           bool flag);
  void (*photo_request_save)(const char* path);
  uint32_t (*photo_saved_count)();
  uint32_t (*photo_failed_count)();
  uint64_t (*pending_texture_hooks)();
  uint64_t (*pending_lightmap_hooks)();
  bool (*texpack_busy)();
  uint64_t (*texpack_count)();
  bool (*display_hdr)();
  uint32_t (*window_height)();
  float (*output_aspect)();
  void (*set_photo_aspect)(float aspect);
  void (*set_render_scale)(int32_t height);
  bool (*pump_frame)();
  void (*request_quit)();
  void (*watchdog_pause)(bool on);
  void (*audio_set_silent)(bool on);
  void (*camera_up_local)(float out[3]);
  bool (*camera_eye_target)(float eye[3], float target[3]);
  bool (*arrival_mark)(float position[3], uint32_t* frame);
  void (*apply_graphics_settings)();
  // Steps one graphics option by +1 (the menus' rule), then applies.
  void (*toggle_option)(int32_t option);
  std::string (*option_label)(int32_t option);
  std::string (*option_text)(int32_t option);
  const char* (*env)(const char* name);
  // The user's Pictures folder; empty for none.
  std::string (*pictures_folder)();
  // The local date and time as "%Y-%m-%d %H.%M.%S".
  std::string (*date_text)();
  void (*draw_panel)();
};
PhotoServices program_photo_services();
// Null puts the program's back.
void photo_services_install(const PhotoServices* services);
const PhotoServices& photo_services();

PhotoModeState& photo_state();
// Back to a fresh process (tests): the state, the environment read, the
// keys' previous states.
void photo_reset();

void photo_mode_update(bool trigger);
void photo_mode_enter();
void photo_mode_leave();
bool photo_mode_active();

// The entry of 720, 1080, 1440, 2160 nearest `height`: a tie between 720 and
// 1080 goes up, any other tie down.
int32_t photo_render_index(uint32_t height);
// render_scale 1..4 as lines; 0 (native) as 0.
int32_t photo_scale_height(int32_t render_scale);

}  // namespace vantor::photo
