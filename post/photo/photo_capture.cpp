// Photo file names and folders, the save request and its notices, the
// portrait steps.
#include "post/photo/photo_capture.h"

#include <filesystem>
#include <system_error>

#include "gx_runtime/runtime_signals.h"
#include "platform/log_line.h"
#include "post/photo/photo_camera.h"
#include "post/photo/photo_mode.h"
#include "post/photo/photo_panel.h"

namespace vantor::photo {

namespace {

// Requests pictures and follows them until the render side's counts show an outcome. A request
// stores its path and sets save_pending; on later turns photo_note_saved compares the saved and
// failed counts with the last ones seen and puts up a notice. Portraits use the same request and
// counts, but photo_portrait_turn watches them itself and its result ends the camera loop.
constexpr const char* kSubfolder = "Kaelvane";
constexpr const char* kFallback = "Kaelvane Photos";

bool path_taken(const std::string& path) {
  std::error_code error;
  // An error counts as not there instead of throwing, so the search for a free name still ends.
  return std::filesystem::exists(path, error);
}

}  // namespace

PhotoFolder photo_folder_for(const std::string& pictures) {
  PhotoFolder folder;
  if (pictures.empty()) {
    folder = {kFallback, kFallback};
  } else {
    const char last = pictures.back();
    // Adds a slash only where there is none: "/a/Pictures" and "/a/Pictures/" give the same
    // folder.
    folder.path = pictures + (last == '/' || last == '\\' ? "" : "/") + kSubfolder;
    folder.shown = std::string("Pictures/") + kSubfolder;
  }
  std::error_code error;
  std::filesystem::create_directories(folder.path, error);
  return folder;
}

PhotoFolder photo_folder() { return photo_folder_for(photo_services().pictures_folder()); }

std::string photo_file_name(const std::string& folder, const std::string& date, const std::string& last) {
  const std::string stem = folder + "/Kaelvane " + date;
  std::string path = stem + ".png";
  // Two pictures in one second would share a name.
  for (int n = 2; path == last || path_taken(path); ++n) path = stem + " (" + std::to_string(n) + ").png";
  return path;
}

void photo_take_picture() {
  PhotoModeState& s = photo_state();
  const PhotoServices& io = photo_services();
  const PhotoFolder folder = photo_folder();
  // The old save_path goes in as `last` before the new name replaces it, which keeps a picture
  // still being written from losing its name to this one.
  s.save_path = photo_file_name(folder.path, io.date_text(), s.save_path);
  s.save_folder = folder.shown;
  io.photo_request_save(s.save_path.c_str());
  s.save_pending = true;
  photo_notice("Taking photo...");
}

void photo_note_saved() {
  PhotoModeState& s = photo_state();
  // The portrait's steps see its own picture written.
  if (!s.save_pending || s.portrait_enabled) return;
  const PhotoServices& io = photo_services();
  const uint32_t saved = io.photo_saved_count();
  const uint32_t failed = io.photo_failed_count();
  if (saved != s.saved_count_seen) {
    s.saved_count_seen = saved;
    // Taken along with the saved count, so a failure counted in the same turn does not show up
    // later as the next picture's.
    s.failed_count_seen = failed;
    s.save_pending = false;
    photo_notice("Saved to " + s.save_folder);
  } else if (failed != s.failed_count_seen) {
    s.failed_count_seen = failed;
    s.save_pending = false;
    photo_notice("Could not save the photo");
  }
}

PortraitTurn photo_portrait_turn(uint64_t now_ms) {
  PhotoModeState& s = photo_state();
  const PhotoServices& io = photo_services();
  switch (s.portrait_step) {
    case 0:
      photo_frame_portrait();
      s.panel_visible = false;
      s.portrait_stamp_ms = now_ms;
      s.portrait_step = 1;
      break;
    case 1:
      // Gives the new pose half a second of presented frames before the picture is asked for.
      if (now_ms - s.portrait_stamp_ms > 500) {
        s.save_path = s.portrait_path;
        io.photo_request_save(s.save_path.c_str());
        s.save_pending = true;
        s.portrait_stamp_ms = now_ms;
        s.portrait_step = 2;
      }
      break;
    default:
      // Looked at before the time limit, so a picture that arrives late but is there on this turn
      // still counts as written.
      if (io.photo_saved_count() != s.saved_count_seen) {
        s.saved_count_seen = io.photo_saved_count();
        s.save_pending = false;
        log_topic("photo", "portrait %s", s.portrait_path.c_str());
        return PortraitTurn::Written;
      }
      if (io.photo_failed_count() != s.failed_count_seen || now_ms - s.portrait_stamp_ms > kPortraitLimitMs) {
        s.save_pending = false;
        log_message("error: [photo] portrait %s could not be written", s.portrait_path.c_str());
        // Set before Failed makes the loop quit, so that the exit code tells of the failure.
        // portrait_step stays at 2, which also keeps photo_mode_update from starting a second
        // portrait.
        gx_exit_code.store(1);
        return PortraitTurn::Failed;
      }
      break;
  }
  return PortraitTurn::Going;
}

}  // namespace vantor::photo
