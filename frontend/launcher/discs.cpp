// Disc discovery for the launcher: headers, the folder scan, the list and its
// choice, and the given disc accepted at start-up.
#include "frontend/launcher/discs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/handoff.h"
#include "frontend/menu/menu_model.h"
#include "frontend/settings.h"
#include "machine/boot/disc_image.h"
#include "machine/boot/game_id.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

constexpr size_t kGameIdBytes = 6;

// All of it main thread.
std::vector<DiscInfo> the_disc_list;
int32_t the_selected_disc = 0;
std::string the_launch_disc_path;
bool the_disc_row_shown = true;
bool the_launch_requested = false;
int32_t the_load_slot = 0;

// Puts the bytes together most significant first, whatever the host's own order: 00 00 05 00 gives
// 1280.
uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Looks at the last four characters alone and lowers ASCII letters by hand, so the result does not
// depend on the locale.
bool disc_extension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return tail == ".iso" || tail == ".gcm";
}

// The folder's disc image names, in byte order; none when it cannot be listed.
std::vector<std::string> disc_names_in(const char* folder) {
  std::vector<std::string> names;
  // The error_code forms keep a missing folder from throwing. An error in the middle of the walk
  // ends it, and the names found so far are kept.
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (disc_extension(name)) names.push_back(std::move(name));
  }
  // The system lists a folder in no fixed order; sorting keeps the fallback to the first disc the
  // same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// The comparison is byte for byte, so another spelling of the same path does not count. An empty
// setting names no disc.
bool setting_names(const DiscInfo& disc) { return settings.disc[0] != '\0' && disc.path == settings.disc; }

// The first entry of the expected game that `wanted` accepts, or -1.
template <typename Wanted>
int32_t first_expected(const std::vector<DiscInfo>& list, Wanted wanted) {
  for (size_t i = 0; i < list.size(); ++i)
    if (disc_is_expected(list[i]) && wanted(list[i])) return int32_t(i);
  return -1;
}

bool any(const DiscInfo&) { return true; }

// The disc row goes only when the setting names the selected, listed disc.
bool row_needed() {
  const DiscInfo* chosen = selected_disc_info();
  return chosen == nullptr || !disc_is_expected(*chosen) || !setting_names(*chosen);
}

// Selects the entry of the expected game at `given` (when asked), else the
// one the disc setting names, else the first; then decides the disc row.
// The index chosen, or -1 (selected_disc then 0).
int32_t choose_listed_disc(const std::string* given) {
  the_selected_disc = 0;
  int32_t chosen = -1;
  // Each later rule is tried only while nothing has matched.
  if (given != nullptr)
    chosen = first_expected(the_disc_list, [&](const DiscInfo& d) { return d.path == *given; });
  if (chosen < 0) chosen = first_expected(the_disc_list, setting_names);
  if (chosen < 0) chosen = first_expected(the_disc_list, any);
  if (chosen >= 0) the_selected_disc = chosen;
  // Has to follow the assignment above, because row_needed looks at the entry the index now points
  // to.
  the_disc_row_shown = row_needed();
  return chosen;
}

}  // namespace

// Both checks come before the first write to `out`, which keeps it unchanged on a refusal.
bool parse_disc_header(const uint8_t* bytes, size_t size, DiscInfo* out) {
  if (bytes == nullptr || size < kDiscInfoHeaderBytes) return false;
  if (load_be32(bytes + kDiscMagicOffset) != kDiscMagic) return false;
  out->game_id.assign(reinterpret_cast<const char*>(bytes), kGameIdBytes);
  const char* title = reinterpret_cast<const char*>(bytes + kDiscTitleOffset);
  const size_t field = kDiscInfoHeaderBytes - kDiscTitleOffset;
  // The title may fill its field without a NUL, so the search stops after 1024 - 32 = 992 bytes.
  out->title.assign(title, strnlen(title, field));
  return true;
}

bool read_disc_header(const char* path, DiscInfo* out) {
  if (path == nullptr || *path == '\0') return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t header[kDiscInfoHeaderBytes];
  // A short read needs no check here: the parser gets the real count and refuses anything below
  // 1024 bytes.
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  return parse_disc_header(header, got, out);
}

bool disc_is_expected(const DiscInfo& disc) { return disc.game_id == expected_game_id(); }

void add_disc_if_new(std::vector<DiscInfo>& list, const std::string& path) {
  // The path is compared before the file is opened, so a disc already listed costs no second read.
  for (const DiscInfo& disc : list)
    if (disc.path == path) return;
  DiscInfo disc;
  disc.path = path;
  if (read_disc_header(path.c_str(), &disc) && disc_is_expected(disc)) list.push_back(std::move(disc));
}

std::vector<DiscInfo>& scan_disc_images(std::vector<DiscInfo>& out, const char* preferred) {
  out.clear();
  // Goes first so that it leads the list and wins the fallback to the first entry. When the scan
  // meets the same path again, add_disc_if_new skips it.
  if (preferred != nullptr && *preferred != '\0') add_disc_if_new(out, preferred);
  // These paths carry the "dump/" prefix while those of the working folder are bare names; a disc
  // setting has to use the same form to match a scanned entry.
  for (const std::string& name : disc_names_in("dump")) add_disc_if_new(out, "dump/" + name);
  for (const std::string& name : disc_names_in(".")) add_disc_if_new(out, name);
  return out;
}

// These accessors hand out the variables themselves, so a caller's write through them changes the
// state the functions here read.
std::vector<DiscInfo>& disc_list() { return the_disc_list; }
int32_t& selected_disc() { return the_selected_disc; }
std::string& launch_disc_path() { return the_launch_disc_path; }
bool& disc_row_shown() { return the_disc_row_shown; }
bool& launch_requested() { return the_launch_requested; }
int32_t& load_slot() { return the_load_slot; }

void discs_reset() {
  the_disc_list.clear();
  the_selected_disc = 0;
  the_launch_disc_path.clear();
  the_disc_row_shown = true;
  the_launch_requested = false;
  the_load_slot = 0;
}

// The index is checked at each call because callers can write it through selected_disc. The
// pointer leads into the list and does not outlast the next scan.
const DiscInfo* selected_disc_info() {
  if (the_selected_disc < 0 || size_t(the_selected_disc) >= the_disc_list.size()) return nullptr;
  return &the_disc_list[size_t(the_selected_disc)];
}

void refresh_disc_list(const char* given) {
  // The preferred disc is listed even when it lies outside both folders. With an empty setting
  // that is `given`, which then leads the list, so no path needs to be passed to the choice below.
  scan_disc_images(the_disc_list, settings.disc[0] != '\0' ? settings.disc : given);
  choose_listed_disc(nullptr);
}

void accept_given_disc(const char* path) {
  DiscInfo disc;
  if (path == nullptr || *path == '\0') return;
  // A file of another game, or one that cannot be read, leaves the disc accepted earlier in place.
  if (read_disc_header(path, &disc) && disc_is_expected(disc)) chosen_disc_path() = path;
}

void choose_disc_past_launcher(const char* given) {
  const std::string wanted = given != nullptr ? given : "";
  scan_disc_images(the_disc_list, settings.disc[0] != '\0' ? settings.disc : wanted.c_str());
  // An empty `wanted` matches no entry, since an image with an empty path is never listed; the
  // choice then falls to the setting and after it to the first disc.
  const int32_t chosen = choose_listed_disc(&wanted);
  // When nothing on the list fits, the path goes on as it was given, even if empty.
  the_launch_disc_path = chosen >= 0 ? the_disc_list[size_t(chosen)].path : wanted;
  log_topic("frontend", "started again past the launcher: %zu disc(s), %s chosen%s", the_disc_list.size(),
            chosen >= 0 ? the_disc_list[size_t(chosen)].path.c_str() : "none",
            the_disc_row_shown ? " (the disc row on the launcher's page)" : "");
}
