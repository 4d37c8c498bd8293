// Photo mode's per-frame step, entering and leaving, and its switches.
#include "post/photo/photo_mode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontend/settings.h"
#include "platform/log_line.h"
#include "post/photo/photo_camera.h"

namespace vantor::photo {

namespace {

// Drives photo mode as a small state machine stepped by photo_mode_update. A trigger takes it from
// Off to Holding; once the render side holds a frame it goes to Running and stays inside
// run_photo_camera. The loop's result then sends it back to Holding for a new frame, or through
// photo_mode_leave to Off. Entering records the settings and the picture counts, and leaving
// restores from that record. Calls to the outside go through the PhotoServices table, filled on
// first use.
PhotoModeState the_state;
PhotoServices installed{};
bool services_set = false;

// The same list as in photo_camera.cpp: an index found here is turned into a height there.
constexpr int32_t kHeights[4] = {720, 1080, 1440, 2160};
constexpr int32_t kHeldFrameSleeps = 50;
constexpr uint64_t kTextureWaitMs = 3000;

PhotoSnapshot settings_snapshot() {
  return {settings.hdr, settings.hd_textures, settings.sharp_shadows, settings.glow, settings.ssao};
}

void read_environment(PhotoModeState& s, const PhotoServices& io) {
  if (const char* text = io.env("KV_PHOTO_PORTRAIT")) {
    unsigned frame = 0;
    float height = 0.0f, distance = 0.0f;
    char path[512] = {};
    // All four parts must be read or the portrait stays off. The path comes last and runs to the
    // end of the line, so it may hold commas and spaces, up to 511 characters.
    if (std::sscanf(text, "%u,%f,%f,%511[^\n]", &frame, &height, &distance, path) == 4) {
      s.portrait_enabled = true;
      s.portrait_frame = frame;
      s.portrait_height = height;
      s.portrait_distance = distance;
      s.portrait_path = path;
    }
  }
  if (const char* text = io.env("KV_PHOTO_TEST")) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // Needs a positive number at the start: "5" fires 5000 ms after the first update, while "0" or
    // plain words leave the test off.
    if (end != text && seconds > 0) {
      s.test_enabled = true;
      s.test_deadline_ms = io.now_ms() + static_cast<uint64_t>(seconds) * 1000;
    }
  }
}

// The held frame, asked for about 100 ms at most.
bool frame_held(const PhotoServices& io) {
  for (int32_t sleeps = 0;; ++sleeps) {
    if (io.photo_frame_held()) return true;
    // 50 sleeps of 2 ms. Giving up is no failure, as the state stays Holding and the next update
    // asks again.
    if (sleeps == kHeldFrameSleeps) return false;
    io.delay_ms(2);
  }
}

// True while the texture wait holds fresh frames instead of running.
bool textures_wait(PhotoModeState& s, const PhotoServices& io) {
  const uint64_t now = io.now_ms();
  const auto textures = static_cast<unsigned>(io.pending_texture_hooks());
  const auto lightmaps = static_cast<unsigned>(io.pending_lightmap_hooks());
  const bool busy = io.texpack_busy();
  // The first call after a switch starts the clock. Later calls keep that deadline, so the wait
  // ends after 3 seconds even if something is still loading.
  if (s.texture_deadline_ms == 0) {
    s.texture_deadline_ms = now + kTextureWaitMs;
    s.frames_waited = 0;
    log_topic("photo", "textures: %u waiting to upload, %u light maps being made%s", textures, lightmaps,
              busy ? ", the pack still reading" : "");
  }
  const bool pending = busy || textures != 0 || lightmaps != 0;
  if (pending && now < s.texture_deadline_ms) {
    ++s.frames_waited;
    // The state stays Holding, so the next update comes back here with one more game frame run.
    io.photo_hold_frame(0);
    return true;
  }
  log_topic("photo", "textures %s after %d more frame(s) (%u to upload, %u light maps%s)",
            pending ? "still loading" : "loaded", s.frames_waited, textures, lightmaps,
            busy ? ", the pack reading" : "");
  s.textures_changed = false;
  return false;
}

}  // namespace

PhotoModeState& photo_state() { return the_state; }

void photo_services_install(const PhotoServices* services) {
  // Null only clears the flag; the next photo_services call then fills in the program's table. A
  // given table is copied, so the caller need not keep it.
  services_set = services != nullptr;
  if (services != nullptr) installed = *services;
}

const PhotoServices& photo_services() {
  if (!services_set) {
    installed = program_photo_services();
    services_set = true;
  }
  return installed;
}

// Goes field by field because the atomic makes the struct unassignable, so a new field needs its
// line here too. The installed services are left alone.
void photo_reset() {
  PhotoModeState& s = the_state;
  s.state.store(PhotoState::Off);
  s.snapshot = {};
  s.textures_changed = false;
  s.texture_deadline_ms = 0;
  s.frames_waited = 0;
  s.test_enabled = false;
  s.test_deadline_ms = 0;
  s.test_start_ms = 0;
  s.test_step = 0;
  s.portrait_enabled = false;
  s.portrait_frame = 0;
  s.portrait_height = s.portrait_distance = 0.0f;
  s.portrait_path.clear();
  s.portrait_step = 0;
  s.portrait_stamp_ms = 0;
  s.up = {0.0f, 1.0f, 0.0f};
  s.yaw = s.pitch = s.roll = 0.0f;
  s.offset = {};
  s.zoom = 1.0f;
  s.reset_held = s.rolled = false;
  s.render_index = 1;
  s.aspect_index = 0;
  s.panel_visible = true;
  s.notice_text.clear();
  s.notice_time_ms = 0;
  s.save_path.clear();
  s.save_folder.clear();
  s.saved_count_seen = s.failed_count_seen = 0;
  s.save_pending = false;
  s.first_update_done = false;
  s.camera_ran = false;
  photo_camera_reset_keys();
}

int32_t photo_render_index(uint32_t height) {
  // Signed, so that taking away a larger height gives a negative number and does not wrap.
  const auto h = static_cast<int64_t>(height);
  int32_t best = 0;
  for (int32_t i = 1; i < 4; ++i) {
    const int64_t d = std::llabs(h - kHeights[i]);
    const int64_t best_d = std::llabs(h - kHeights[best]);
    // Ties go to the lower entry, except 720 against 1080.
    if (d < best_d || (d == best_d && best == 0)) best = i;
  }
  return best;
}

int32_t photo_scale_height(int32_t render_scale) {
  return render_scale >= 1 && render_scale <= 4 ? kHeights[render_scale - 1] : 0;
}

bool photo_mode_active() { return the_state.state.load() != PhotoState::Off; }

void photo_mode_enter() {
  PhotoModeState& s = the_state;
  // A second call must not get through, or the snapshot would take settings already switched in
  // photo mode for the player's own.
  if (s.state.load() != PhotoState::Off) return;
  const PhotoServices& io = photo_services();
  photo_level_up(s);
  s.yaw = s.roll = 0.0f;
  s.offset = {};
  s.zoom = 1.0f;
  s.reset_held = s.rolled = false;
  s.panel_visible = true;
  s.aspect_index = 0;
  const int32_t asked = photo_scale_height(settings.render_scale);
  // With native scale the window stands in: a height of 1000 starts the list at 1080. This only
  // picks the entry; no render scale is set here.
  s.render_index = photo_render_index(asked != 0 ? static_cast<uint32_t>(asked) : io.window_height());
  // The baseline for later pictures, so that only counts moving after entry are taken as their
  // outcome.
  s.saved_count_seen = io.photo_saved_count();
  s.failed_count_seen = io.photo_failed_count();
  s.save_pending = false;
  s.save_path.clear();
  s.save_folder.clear();
  s.notice_text.clear();
  s.notice_time_ms = 0;
  s.snapshot = settings_snapshot();
  s.camera_ran = false;
  s.state.store(PhotoState::Holding);
  io.audio_set_silent(true);
  io.photo_mode_on();
  log_topic("photo", "on");
}

void photo_mode_leave() {
  PhotoModeState& s = the_state;
  const PhotoServices& io = photo_services();
  io.photo_mode_off();
  io.set_photo_aspect(0.0f);
  io.set_render_scale(photo_scale_height(settings.render_scale));
  // Applies the settings only when one differs, so leaving without a lasting switch does not apply
  // them again.
  if (settings_snapshot() != s.snapshot) {
    settings.hdr = s.snapshot.hdr;
    settings.hd_textures = s.snapshot.hd_textures;
    settings.sharp_shadows = s.snapshot.sharp_shadows;
    settings.glow = s.snapshot.glow;
    settings.ssao = s.snapshot.ssao;
    io.apply_graphics_settings();
  }
  io.audio_set_silent(false);
  s.state.store(PhotoState::Off);
  log_topic("photo", "off");
}

void photo_mode_update(bool trigger) {
  PhotoModeState& s = the_state;
  const PhotoServices& io = photo_services();
  if (!s.first_update_done) {
    s.first_update_done = true;
    read_environment(s, io);
  }
  if (s.test_enabled && s.test_deadline_ms != 0 && io.now_ms() >= s.test_deadline_ms) {
    // Cleared so that it fires once; otherwise the test would enter again right after its script
    // had left.
    s.test_deadline_ms = 0;
    trigger = true;
  }
  // portrait_step is 0 only until the first portrait turn, so one process makes one portrait.
  if (s.state.load() == PhotoState::Off && s.portrait_step == 0 && s.portrait_enabled) {
    float position[3];
    uint32_t frame = 0;
    if (io.arrival_mark(position, &frame) && frame >= s.portrait_frame) trigger = true;
  }
  if (s.state.load() == PhotoState::Off) {
    // Returns right after entering, since the game has to go on to finish the frame that is to be
    // held.
    if (trigger) photo_mode_enter();
    return;
  }
  // An update that comes while the loop is Running ends here and cannot start a second loop.
  if (s.state.load() != PhotoState::Holding) return;
  if (!frame_held(io)) return;
  if (s.textures_changed && textures_wait(s, io)) return;
  // Starts after the frame is held, so the script's times do not include that wait, and is not set
  // again after a Rehold.
  if (s.test_enabled && s.test_start_ms == 0) s.test_start_ms = io.now_ms();
  if (!s.camera_ran) {
    s.camera_ran = true;
    log_topic("photo", "the camera over the held frame");
  }
  s.state.store(PhotoState::Running);
  // The loop keeps this call from returning for as long as the player stays, so the watchdog is
  // paused around it.
  io.watchdog_pause(true);
  const PhotoLoopResult result = run_photo_camera();
  io.watchdog_pause(false);
  switch (result) {
    case PhotoLoopResult::Rehold:
      s.state.store(PhotoState::Holding);
      break;
    case PhotoLoopResult::Leave:
      photo_mode_leave();
      break;
    case PhotoLoopResult::Quit:
      // Leaves first, so the player's settings are back before the program is asked to quit.
      photo_mode_leave();
      io.request_quit();
      break;
  }
}

}  // namespace vantor::photo
