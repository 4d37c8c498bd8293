// Program entry's front-end side: what the SDK emulation and the renderer ask
// of the front end (the players' characters, the UI layer), the settings
// reaching what they drive, the controls, texture features, packs and
// pictures, then the restart hand-off and the launcher, which together name
// the disc to run.
#include <cstdio>
#include <cstring>

#include "art/art_start.h"
#include "art/hd_pictures.h"
#include "frontend/frontend_host.h"
#include "frontend/handoff.h"
#include "frontend/launcher/picture_art_hooks.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/overlay/ui_layer.h"
#include "frontend/pages/pages.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/options.h"
#include "frontend/settings_pages/settings_pages.h"
#include "gfx/frame/hooks.h"
#include "machine/hle/hle_scans.h"
#include "platform/log_line.h"
#include "program/start.h"
#include "sdk/upper_hooks.h"
#include "textures/fonts/game_fonts.h"
#include "textures/texture_hooks.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace {

constexpr size_t kLauncherPathSize = 1024;

}  // namespace

void install_front_end_services() {
  SdkUpperHooks hooks{};
  // Player 2's character and form as the settings hold them, Random rolled.
  hooks.player_character = [](int player) { return static_cast<int32_t>(player_character(player)); };
  hooks.player_costume = [](int player) { return static_cast<int64_t>(player_costume(player)); };
  sdk_upper_hooks_add(&hooks);
  // The launcher and the pages over the game.
  install_pages();
  // ImGui and its overlays, with the document layer, which starts last
  // inside ui_initialize and stops first inside ui_shutdown.
  ui_layer_install(vantor::gfx::frame_hooks());
  // The Options, Graphics, Controls, Mapping, Mods and Characters pages.
  install_settings_pages();
  // The picture art's HD title and Options pictures: the first-run step's
  // stamp and wait, and the launcher's title look.
  PictureArtHooks art{};
  art.hd_pictures_stamp = hd_pictures_stamp;
  art.title_workers_busy = title_workers_busy;
  picture_art_hooks_add(&art);
  MenuUpperHooks menus{};
  menus.title_look_picture_ready = title_look_picture_ready;
  menus.write_title_look = [](const char* folder) { return folder != nullptr && write_title_look(folder); };
  menu_upper_hooks_add(&menus);
}

void start_front_end(int argc, char** argv) {
  // settings.ini was read before the window opened (its anti-aliasing sized
  // the renderer): a second read would roll Random again and say so twice.
  // What takes effect from the next start is noted against these.
  keep_start_time_settings();
  apply_settings();
  start_controls();
  // The game fonts' loader, which texture_hooks_init starts, and the packs
  // read the resource folder (found beside the program too, since the
  // arguments were kept at the start).
  push_texture_resource_dir(resource_dir());
  // Missing font files matter only for the game's own text.
  game_fonts_note_missing_files(game_code_notes_wanted());
  picture_art_start();
  texture_hooks_init();
  frontend_init(argc, argv);
  texpack_load_all();
  init_hd_pictures();
}

std::string resolved_disc(const std::optional<std::string>& disc) {
  if (disc.has_value()) return disc->empty() ? DEFAULT_DISC_PATH : *disc;
  if (const char* env = env_nonempty("KV_ISO")) return env;
  return DEFAULT_DISC_PATH;
}

bool disc_is_named(const std::optional<std::string>& disc) {
  if (disc.has_value()) return !disc->empty();
  return env_nonempty("KV_ISO") != nullptr;
}

namespace {

bool launcher_skipped(const ProgramOptions& options) {
  return options.no_launcher || env_set("KV_QUICKLOAD") || env_set("KV_NO_LAUNCHER") ||
         env_nonempty("KV_TITLE_RESUME") != nullptr;
}

}  // namespace

std::optional<std::string> disc_named_before_window(const ProgramOptions& options,
                                                    const std::optional<std::string>& disc) {
  // The disc the user named is the launcher's first choice too: one that
  // cannot be played is refused before the launcher would offer another.
  if (!launcher_skipped(options)) {
    if (disc_is_named(disc)) return resolved_disc(disc);
    return std::nullopt;
  }
  // A restart runs on the disc played last (choose_disc says so).
  const bool resumed =
      env_nonempty("KV_TITLE_RESUME") != nullptr || env_nonempty("KV_STATE_RESUME") != nullptr;
  if (const char* last = env_nonempty("KV_ISO"); resumed && last != nullptr) return std::string(last);
  return resolved_disc(disc);
}

bool choose_disc(const ProgramOptions& options, std::optional<std::string>* disc) {
  const char* title_resume = env_nonempty("KV_TITLE_RESUME");
  const char* state_resume = env_nonempty("KV_STATE_RESUME");
  if (title_resume != nullptr || state_resume != nullptr) {
    if (state_resume != nullptr) {
      log_topic("rooms", "started again to load %s, made in the other mode", state_resume);
    }
    if (const char* last = env_nonempty("KV_ISO")) {
      if (options.iso != nullptr && std::strcmp(options.iso, last) != 0) {
        log_topic("title", "started again on the disc played last, %s (argv's --iso is %s)", last,
                  options.iso);
      }
      *disc = last;
    }
    // An empty --iso names no disc here either.
    choose_disc_past_launcher(resolved_disc(*disc).c_str());
  }

  if (!launcher_skipped(options)) {
    const std::string given = resolved_disc(*disc);
    char chosen[kLauncherPathSize] = {};
    if (!run_launcher(given.c_str(), chosen, sizeof chosen)) {
      wait_title_workers();
      return false;
    }
    *disc = chosen;
  }
  handoff_quickload_mode();
  handoff_room_env();
  handoff_title_resume();
  return true;
}
