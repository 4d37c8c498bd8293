// The recording stand-in of photo_fake.h.
#include "tests/post/photo/photo_fake.h"

#include <cstdio>

#include "frontend/settings.h"
#include "post/graphics_option_text.h"

namespace photo_test {

namespace {

// Every service lambda below works on this one object, so a test that changes fake() changes what
// photo mode reads at its next call.
Fake the_fake;

// Formats one or two numbers; printf ignores an argument the format doesn't use, so b may be left
// over. An aspect of 21:9 comes out as "aspect 2.3333", the exact text the tests compare. Results
// longer than 95 characters are cut.
std::string text(const char* format, double a, double b = 0.0) {
  char line[96];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// The five options photo mode switches, stepped as the menus do.
void toggle(int32_t option) {
  // Writes to the global settings themselves, so a test can check that leaving puts them back.
  // Glow and ssao go 0, 1, 2, 0; the other three flip. An unknown number changes no setting but is
  // still counted and noted.
  switch (option) {
    case 0:
      settings.glow = (settings.glow + 1) % 3;
      break;
    case 1:
      settings.ssao = (settings.ssao + 1) % 3;
      break;
    case 2:
      settings.hdr = !settings.hdr;
      break;
    case 3:
      settings.sharp_shadows = !settings.sharp_shadows;
      break;
    case 4:
      settings.hd_textures = !settings.hd_textures;
      break;
    default:
      break;
  }
  ++the_fake.toggles;
  the_fake.calls.push_back("toggle " + std::to_string(option));
}

// Reads the same settings that toggle steps, with the on/off ones as 0 or 1.
int32_t value_of(int32_t option) {
  switch (option) {
    case 0:
      return settings.glow;
    case 1:
      return settings.ssao;
    case 2:
      return settings.hdr;
    case 3:
      return settings.sharp_shadows;
    case 4:
      return settings.hd_textures;
    default:
      return 0;
  }
}

// The order must match the case numbers in toggle and value_of. option_label checks for 0 to 4
// before it indexes here.
const char* kLabels[] = {"Glow", "Ambient occlusion", "HDR", "Baked shadows", "HD textures"};

}  // namespace

Fake& fake() { return the_fake; }

// rfind with position 0 can match only at the start of the call, so this is a prefix test. The
// result holds copies and outlives the next install_fake.
std::vector<std::string> calls_starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& call : the_fake.calls)
    if (call.rfind(prefix, 0) == 0) out.push_back(call);
  return out;
}

void install_fake() {
  // Assigning over the object keeps references from fake() valid while dropping the old scripts,
  // calls and clock. The global settings are not part of it, so they carry over from case to case
  // unless the test sets them.
  the_fake = Fake{};
  using vantor::photo::PhotoServices;
  // Static because its address is handed to photo_services_install and used after this function
  // returns. The lambdas name the_fake directly, so the table built on the first call serves each
  // later one. Time passes only when a service or a test adds to now_ms; delay_ms returns at once.
  static const PhotoServices services{
      .now_ms = [] { return the_fake.now_ms; },
      .now_ns = [] { return the_fake.now_ms * 1000000; },
      .delay_ms = [](uint32_t ms) { the_fake.now_ms += ms; },
      .key_down = [](int code) { return the_fake.keys[code]; },
      .read_pad = [](vantor::photo::PadReading* out) { *out = the_fake.pad; },
      .photo_mode_on = [] { the_fake.calls.push_back("on"); },
      .photo_mode_off = [] { the_fake.calls.push_back("off"); },
      .photo_hold_frame = [](int32_t frames) { the_fake.calls.push_back("hold " + std::to_string(frames)); },
      .photo_frame_held = [] { return the_fake.held; },
      .photo_set_camera =
          [](const float rotation[9], float x, float y, float z, float zoom, float, bool) {
            for (int i = 0; i < 9; ++i) the_fake.rotation[i] = rotation[i];
            the_fake.offset = {x, y, z};
            the_fake.zoom = zoom;
          },
      .photo_request_save =
          [](const char* path) {
            // The path is noted before on_save runs, so the script can raise saved or failed as
            // the outcome. With no on_save neither count moves, as if the picture never got
            // written.
            the_fake.saves.push_back(path);
            the_fake.calls.push_back(std::string("save ") + path);
            if (the_fake.on_save) the_fake.on_save(path);
          },
      .photo_saved_count = [] { return the_fake.saved; },
      .photo_failed_count = [] { return the_fake.failed; },
      .pending_texture_hooks = [] { return the_fake.pending_textures; },
      .pending_lightmap_hooks = [] { return uint64_t(0); },
      .texpack_busy = [] { return false; },
      .texpack_count = [] { return the_fake.texpack; },
      .display_hdr = [] { return the_fake.display_hdr; },
      .window_height = [] { return the_fake.window_height; },
      .output_aspect = [] { return 16.0f / 9.0f; },
      .set_photo_aspect = [](float aspect) { the_fake.calls.push_back(text("aspect %.4f", aspect)); },
      .set_render_scale = [](int32_t height) { the_fake.calls.push_back("scale " + std::to_string(height)); },
      .pump_frame =
          [] {
            // The clock moves first, then the script sees the number of presents already finished:
            // 0 on the first, 10 on the eleventh. Returning false at pump_limit ends the camera
            // loop.
            the_fake.now_ms += 16;
            if (the_fake.turn) the_fake.turn(the_fake.pumps);
            return ++the_fake.pumps < the_fake.pump_limit;
          },
      .request_quit = [] { the_fake.calls.push_back("quit"); },
      .watchdog_pause = [](bool on) { the_fake.calls.push_back(on ? "pause" : "resume"); },
      .audio_set_silent = [](bool on) { the_fake.calls.push_back(on ? "silent" : "sound"); },
      .camera_up_local = [](float out[3]) { std::copy(the_fake.up.begin(), the_fake.up.end(), out); },
      .camera_eye_target =
          [](float eye[3], float target[3]) {
            if (!the_fake.has_eye) return false;
            std::copy(the_fake.eye.begin(), the_fake.eye.end(), eye);
            std::copy(the_fake.target.begin(), the_fake.target.end(), target);
            return true;
          },
      .arrival_mark =
          [](float position[3], uint32_t* frame) {
            if (!the_fake.has_mark) return false;
            std::copy(the_fake.mark.begin(), the_fake.mark.end(), position);
            *frame = the_fake.mark_frame;
            return true;
          },
      .apply_graphics_settings =
          [] {
            ++the_fake.applies;
            the_fake.calls.push_back("apply");
          },
      .toggle_option = toggle,
      .option_label =
          [](int32_t option) { return std::string(option >= 0 && option < 5 ? kLabels[option] : ""); },
      .option_text =
          [](int32_t option) {
            // HDR depends on the display and HD textures on a nonempty texture pack; the other
            // options count as available.
            const bool available = option == 2   ? the_fake.display_hdr
                                   : option == 4 ? the_fake.texpack > 0
                                                 : true;
            return graphics_option_text(option, value_of(option), available);
          },
      .env =
          [](const char* name) {
            // Uses find so that asking for an unset name adds no entry. The pointer belongs to the
            // map's string and lasts until that entry changes or a fresh fake is installed.
            const auto it = the_fake.env.find(name);
            return it != the_fake.env.end() ? it->second.c_str() : static_cast<const char*>(nullptr);
          },
      .pictures_folder = [] { return the_fake.pictures; },
      .date_text = [] { return the_fake.date; },
      .draw_panel = [] {},
  };
  // The table goes in before the reset, so no earlier table is in place while the state is
  // cleared.
  vantor::photo::photo_services_install(&services);
  vantor::photo::photo_reset();
}

}  // namespace photo_test
