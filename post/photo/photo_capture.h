// Taking pictures in photo mode: the photos folder, the file's dated name,
// the request to the render side and the notices of its outcome, and the
// portrait steps of KV_PHOTO_PORTRAIT.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::photo {

// How a picture's place reads in its notice: the user's Pictures folder's
// subfolder, or the fallback in the working folder.
struct PhotoFolder {
  std::string path;
  std::string shown;
};
// The folder (made with its parents; failures are left to the save) for a
// Pictures folder as SDL names it, empty for none.
PhotoFolder photo_folder_for(const std::string& pictures);
PhotoFolder photo_folder();

// `folder`/"Kaelvane <date>.png", with " (2)", " (3)"... when that file is
// there or is `last` (a picture asked for and maybe not written yet).
std::string photo_file_name(const std::string& folder, const std::string& date, const std::string& last);

// The picture-taking action.
void photo_take_picture();
// Each turn: the saved or failed notice once the render side's counts move.
void photo_note_saved();

enum class PortraitTurn { Going, Written, Failed };
// Seconds a portrait waits for its picture before the run ends with an
// error.
inline constexpr uint64_t kPortraitLimitMs = 10000;
PortraitTurn photo_portrait_turn(uint64_t now_ms);

}  // namespace vantor::photo
