// The disc images the launcher offers: their headers read, the dump folder
// and the working folder scanned, the list the launcher's page shows with
// its selection, the disc this process launches, and the disc accepted from
// the command line. Main thread: the launcher, the restart past it and the
// start-up that accepts the given disc all run there before the game does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One disc image found: the path as the scan built it, the first 6 bytes of
// the image, and the title stored from offset 0x20 up to its first NUL.
struct DiscInfo {
  std::string path;
  std::string game_id;
  std::string title;
};

// The bytes read of an image; the title field is the rest of them.
inline constexpr size_t kDiscInfoHeaderBytes = 1024;
inline constexpr size_t kDiscTitleOffset = 0x20;

// Fills `out` from the first bytes of an image (path unchanged) when there
// are 1024 of them and they carry the disc magic; else false and `out` as it
// was. The entry the fuzzer drives.
bool parse_disc_header(const uint8_t* bytes, size_t size, DiscInfo* out);
// The same, for the file at `path`: a file that does not open or is shorter
// is refused like a foreign one.
bool read_disc_header(const char* path, DiscInfo* out);

// Whether the image is of the game this program runs.
bool disc_is_expected(const DiscInfo& disc);

// Appends the image at `path` when no entry has exactly this path (bytes,
// case counts) and its header is of the expected game.
void add_disc_if_new(std::vector<DiscInfo>& list, const std::string& path);

// The preferred image first (when given and not empty), then the ".iso" and
// ".gcm" files (the extension in any case) of "dump" and then of the working
// folder, each folder's names in byte order; a folder that cannot be listed
// is passed over. Returns `out`, which it cleared first.
std::vector<DiscInfo>& scan_disc_images(std::vector<DiscInfo>& out, const char* preferred);

// The list the launcher shows, and the index chosen in it (0 when rebuilt).
std::vector<DiscInfo>& disc_list();
int32_t& selected_disc();
// The entry at selected_disc, or null when the list is empty or the index is
// outside it.
const DiscInfo* selected_disc_info();
// The disc this process launches: the launcher's start compares the selected
// disc with it to decide whether a restart is needed.
std::string& launch_disc_path();
// The launcher's page shows its disc row: true unless the disc setting names
// a listed disc.
bool& disc_row_shown();

// Set by the launcher page's rows, read when its menu loop ends: the game is
// to start, from save slot load_slot (0 none). run_launcher clears both
// before the loop.
bool& launch_requested();
int32_t& load_slot();
// All of the above as at the program's start: no list, nothing selected or
// asked for, the disc row shown.
void discs_reset();

// Rebuilds disc_list from the disc setting (else `given`) and selects the
// entry the setting names, else the first of the expected game; then works
// out disc_row_shown. The start shared by the launcher and the restart.
void refresh_disc_list(const char* given);

// Makes `path` the chosen disc (chosen_disc_path, which a restart hands on in
// KV_ISO) when its header is of the expected game; else nothing changes.
void accept_given_disc(const char* path);

// After a restart that skips the launcher: rebuilds the list and chooses the
// given disc, else the one the disc setting names, else the first of the
// expected game, and makes it the disc this process launches.
void choose_disc_past_launcher(const char* given);
