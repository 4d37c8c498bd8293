// The launcher run and its music.
#include "frontend/launcher/launcher_run.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/file_output.h"
#include "frontend/launcher/discs.h"
#include "frontend/launcher/preparing.h"
#include "frontend/menu/menu_input.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/resource_dir.h"
#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/controls.h"

namespace {

// The first scripted key waits for the launcher's first page to settle.
constexpr uint64_t kTestKeysFirstMs = 1500;

// The defaults are built by a function because they are needed twice: for the initial table below,
// and again when launcher_steps_install is given null.
LauncherSteps program_steps() { return {load_menu_document, run_preparing}; }
LauncherSteps steps = program_steps();  // main thread
// SDL counts each start of a subsystem, so this records whether a start is owed a matching quit.
// It stays false when audio was already running, and stop_launcher_music then leaves the subsystem
// alone.
bool music_audio_started = false;       // main thread: the audio subsystem taken for the music

// The base pages, the first prefix that matches wins; a number after the
// slot pages' prefixes is the slot.
struct BasePage {
  const char* prefix;
  Screen screen;
  bool slot;
};
// No prefix here begins another, so the order does not decide a match today; a new entry such as
// "slot-x" would have to stand before "slot".
constexpr BasePage kBasePages[] = {
    {"controls", Screen::Controls, false},
    {"mapping", Screen::Mapping, false},
    {"mods", Screen::Mods, false},
    {"characters", Screen::Characters, false},
    {"load", Screen::LoadGame, false},
    {"states", Screen::SaveStates, false},
    {"slot", Screen::Slot, true},
    {"delete", Screen::SlotDelete, true},
    {"overwrite", Screen::SlotOverwrite, true},
};

// The sub-pages, each tried in turn; the last that matches wins.
enum class SubPageOf { Options, Mods };
struct SubPage {
  const char* prefix;
  Screen screen;
  SubPageOf of;
  int32_t index;
};
// `index` goes into options_subpage or mods_subpage, as `of` says. "characters-page" also matches
// the base page "characters", which is why this table is applied second: its ModsPage and index 3
// replace the Characters screen.
constexpr SubPage kSubPages[] = {
    {"graphics", Screen::Graphics, SubPageOf::Options, 0},
    {"display", Screen::OptionsPage, SubPageOf::Options, 1},
    {"sound", Screen::OptionsPage, SubPageOf::Options, 2},
    {"image", Screen::OptionsPage, SubPageOf::Options, 3},
    {"game", Screen::OptionsPage, SubPageOf::Options, 5},
    {"shadows", Screen::OptionsPage, SubPageOf::Options, 7},
    {"lighting", Screen::OptionsPage, SubPageOf::Options, 8},
    {"effects", Screen::OptionsPage, SubPageOf::Options, 9},
    {"challenge", Screen::ModsPage, SubPageOf::Mods, 2},
    {"characters-page", Screen::ModsPage, SubPageOf::Mods, 3},
    {"cheats", Screen::ModsPage, SubPageOf::Mods, 4},
};

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// snprintf cuts a long path and still ends it with a zero byte; a missing or zero-sized buffer is
// left alone.
void write_out(char* out, size_t out_size, const std::string& path) {
  if (out == nullptr || out_size == 0) return;
  std::snprintf(out, out_size, "%s", path.c_str());
}

}  // namespace

// The table is copied, so the caller's need not outlive the call. Both of its pointers must be
// set, since run_launcher calls them without a test.
void launcher_steps_install(const LauncherSteps* table) {
  steps = table != nullptr ? *table : program_steps();
}

void open_named_page(MenuState& m, const char* name) {
  m.options_return_page = Screen::Launcher;
  m.mods_return_page = Screen::Launcher;
  // Options is the fallback, so a name that matches nothing below still opens a page.
  m.screen = Screen::Options;
  for (const BasePage& page : kBasePages) {
    if (!starts_with(name, page.prefix)) continue;
    m.screen = page.screen;
    // atoi stops at the first character that is no digit: "slot12,1" gives slot 12, and a bare
    // "slot" gives 0.
    if (page.slot) m.slot_number = std::atoi(name + std::strlen(page.prefix));
    // Overwriting is offered only where a state is saved.
    if (page.screen == Screen::SlotOverwrite) m.slot_from_states = true;
    break;
  }
  // This runs even after a base page matched, and without a break.
  for (const SubPage& page : kSubPages) {
    if (!starts_with(name, page.prefix)) continue;
    m.screen = page.screen;
    (page.of == SubPageOf::Options ? m.options_subpage : m.mods_subpage) = page.index;
  }
  // At most one of the two flags becomes true. Both are assigned, so a flag left from an earlier
  // pick is cleared.
  if (starts_with(name, "pick-")) {
    m.screen = Screen::Pick;
    m.pick_for_load = starts_with(name, "pick-load");
    m.pick_for_controls = starts_with(name, "pick-controls");
    pick_restart() = PickRestart{};
  }
  // Whichever of '2' and ',' comes first decides. "controls2,3" stops at the 2 and edits player
  // index 1, row 3; "controls,2" stops at the comma and edits player index 0, row 2.
  const char* player = std::strpbrk(name, "2,");
  controls_set_edited_player(player != nullptr && *player == '2' ? 1 : 0);
  const char* comma = std::strchr(name, ',');
  m.row = comma != nullptr ? std::atoi(comma + 1) : 0;
}

void start_launcher_music() {
  LauncherMusic& music = launcher_music();
  // Stopping first makes a second start replace the music, and leaves stream and clip empty for
  // the early returns below.
  stop_launcher_music();
  if (env_get("KV_MUTE") != nullptr) return;
  const std::string path = resource_dir() + "/music/launcher.wav";
  // Read whole within its limit first: the WAV's own header may claim any
  // length, and the file may be a link to a device.
  const FrontendFile file = read_frontend_file(path, kMusicFileLimit, "the launcher's music");
  // A missing file is an ordinary case and stays silent; any other problem is logged.
  if (!file.ok) {
    if (!file.missing) log_topic("frontend", "%s: %s; no launcher music", path.c_str(), file.problem.c_str());
    return;
  }
  SDL_AudioSpec spec{};
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  SDL_IOStream* io = SDL_IOFromConstMem(file.bytes.data(), file.bytes.size());
  // The `true` hands the IO stream to SDL, which closes it even when loading fails. It only points
  // into file.bytes, so `file` has to live until this call returns.
  if (io == nullptr || !SDL_LoadWAV_IO(io, true, &spec, &bytes, &length)) return;
  // The clip keeps its own copy, so SDL's buffer can be freed at once.
  music.clip.assign(bytes, bytes + length);
  SDL_free(bytes);
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return stop_launcher_music();
    music_audio_started = true;
  }
  // SDL opens such a device paused, so keep_launcher_music can run before the resume below starts
  // playback.
  music.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (music.stream == nullptr || music.clip.empty()) return stop_launcher_music();
  keep_launcher_music();
  SDL_ResumeAudioStreamDevice(music.stream);
}

void stop_launcher_music() {
  LauncherMusic& music = launcher_music();
  // Destroying a stream opened this way also closes its device, so it goes before the subsystem is
  // given up.
  if (music.stream != nullptr) SDL_DestroyAudioStream(music.stream);
  music.stream = nullptr;
  music.clip.clear();
  // clear() alone would keep the clip's memory allocated.
  music.clip.shrink_to_fit();
  if (music_audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  music_audio_started = false;
}

bool run_launcher(const char* given, char* out, size_t out_size) {
  const std::string given_path = given != nullptr ? given : "";
  if (!steps.load_document()) {
    write_out(out, out_size, given_path);
    return true;
  }
  refresh_disc_list(given_path.c_str());
  MenuState& m = menu_state();
  m.screen = Screen::Launcher;
  const DiscInfo* chosen = selected_disc_info();
  const bool playable = chosen != nullptr && disc_is_expected(*chosen);
  // The row counts the optional rows above the one to select: with the disc row shown and a saved
  // slot present it is 1 + 1 = 2, with neither it is 0. Without a playable disc the first row is
  // selected.
  m.row = playable ? (disc_row_shown() ? 1 : 0) + (latest_slot() != 0 ? 1 : 0) : 0;
  m.launcher_row = m.row;
  // Opened after launcher_row is stored, so a named page changes the current row but not the
  // launcher's own.
  if (const char* name = env_get("KV_MENU_OPEN")) open_named_page(m, name);
  // Both answers are cleared before the loop, or a choice from an earlier run would count as this
  // one's.
  launch_requested() = false;
  load_slot() = 0;

  start_launcher_music();
  // The step runs only for an expected disc, with the music already playing; a closed window
  // therefore has to stop the music here as well.
  if (playable && !steps.prepare()) {
    stop_launcher_music();
    return false;
  }
  if (const char* keys = env_get("KV_LAUNCHER_TEST_KEYS"); keys != nullptr && *keys != '\0')
    menu_set_test_keys(keys, kTestKeysFirstMs);
  const bool result = run_menu_modal();
  stop_launcher_music();

  // A loop that ended normally without a launch request is a quit too.
  if (!result || !launch_requested()) return false;
  // With no disc listed the given one boots, to be refused with its reason.
  const DiscInfo* started = selected_disc_info();
  const std::string path = started != nullptr ? started->path : given_path;
  write_out(out, out_size, path);
  launch_disc_path() = path;
  if (load_slot() != 0) env_put("KV_QUICKLOAD", slot_path(load_slot()).c_str());
  return true;
}
