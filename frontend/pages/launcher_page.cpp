// The launcher's rows and the start of a game.
#include "frontend/pages/launcher_page.h"

#include <string>

#include "frontend/handoff.h"
#include "frontend/launcher/discs.h"
#include "frontend/pages/intro_skip.h"
#include "frontend/pages/page_services.h"
#include "frontend/settings.h"
#include "machine/boot/game_id.h"
#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Builds the launcher's rows and turns an accepted row into a game start. Every start goes through
// start_game, which saves the disc choice and hands over the room setting first. Before the game
// runs it then leaves environment switches and a slot number for the launch; over a running game
// start_in_game loads a state, starts the program again, or refuses. Rows act later through
// callbacks that change the shared menu state, so what they need is captured by value when the
// page is built.
void show(Screen screen, int32_t row) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
}

bool rooms_on() { return env_get("KV_ROOM_SLOTS") != nullptr; }

// The region a game ID names by its fourth character.
std::string region_of(const std::string& id) {
  // The length check keeps the index below in range; an ID such as "ABCP" gives Europe.
  if (id.size() < 4) return "?";
  switch (id[3]) {
    case 'P':
      return "Europe";
    case 'J':
      return "Japan";
    case 'E':
      return "USA";
    default:
      return std::string("region ") + id[3];
  }
}

void remember_disc(const DiscInfo& disc) {
  // Cut to one character less than the field holds, which leaves room for the terminator.
  set_settings_text(settings.disc, disc.path.substr(0, sizeof settings.disc - 1));
  save_settings();
}

void step_disc(int step) {
  const auto count = static_cast<int32_t>(disc_list().size());
  // With no disc this also keeps the modulo below from dividing by zero.
  if (count < 2) return;
  int32_t& selected = selected_disc();
  // The second modulo brings a negative remainder back into range: with 3 discs, one step left
  // from 0 gives (-1 + 3) % 3 = 2.
  selected = ((selected + step) % count + count) % count;
  // A disc of another game may be looked at, but the setting keeps the last
  // one that can run.
  if (const DiscInfo* disc = selected_disc_info(); disc != nullptr && disc_is_expected(*disc))
    remember_disc(*disc);
}

// Loads a quick state into the running game; false, with the page staying,
// when there is none to load.
bool load_into_game(const char* path) {
  if (path == nullptr) {
    log_topic("frontend", "no boot state to start from: nothing is loaded");
    page_services().notice("The title screen cannot be reached: the game has no boot state yet");
    return false;
  }
  // This asks for the load; `page_done` then ends the page so that the game can go on and take it
  // up.
  quick_state_request_load(path);
  menu_state().page_done = true;
  return true;
}

void start_in_game(int32_t slot, bool rooms_changed, const std::string& title_state) {
  const DiscInfo* disc = selected_disc_info();
  const std::string& running = launch_disc_path();
  // Checked before any slot is looked at. An unknown running path or no selected disc does not
  // count as a change.
  if ((!running.empty() && disc != nullptr && running != disc->path) || rooms_changed) {
    page_services().start_again(nullptr, nullptr);
    return;
  }
  const bool rooms = rooms_on();
  if (slot >= 1) {
    const std::string path = slot_path(slot);
    const uint32_t size = quick_state_memory_size(path.c_str());
    // Whether the run that loads this slot should have the separate rooms. It stays false unless
    // the state has the rooms' memory size. When it equals `rooms` the state loads here; when it
    // differs, the path goes to start_again.
    bool wanted = false;
    if (size == 0) {
      // Missing or not a state of this game: the reader says which.
      load_into_game(path.c_str());
      return;
    }
    if (size == MEMORY_SIZE_ROOMS) {
      wanted = separate_rooms_wanted();
    } else if (quick_state_is_coop(path.c_str()) == 1) {
      // A co-op state without the rooms' memory size loads into a run without rooms. A run with
      // rooms refuses it and leaves the page open, since `page_done` is not set.
      if (!rooms) {
        load_into_game(path.c_str());
        return;
      }
      log_topic(
          "rooms",
          "slot %d was made in co-op before the separate rooms: this co-op game can't load it, and it is "
          "not a solo state (not loaded; it loads in a solo game)",
          slot);
      return;
    }
    if (wanted != rooms) {
      const char* state_mode = size == MEMORY_SIZE_ROOMS ? "co-op" : "solo";
      const char* run_mode = size == MEMORY_SIZE_ROOMS ? "solo" : "co-op";
      log_topic("rooms", "slot %d is a %s save state: this run is %s, so the game starts again to load it",
                slot, state_mode, run_mode);
      page_services().start_again(nullptr, path.c_str());
      return;
    }
    load_into_game(path.c_str());
    return;
  }
  if (settings.mod_skip_intro && file_stat(title_state.c_str()).exists) {
    // A title state is already past the opening, so the skip is disarmed and its progress cleared
    // before the load.
    arm_intro_skip(false);
    load_into_game(title_state.c_str());
    return;
  }
  // The boot state may not be written yet: arm the skip only for a load
  // that happens.
  const char* boot = page_services().boot_state_path();
  if (boot != nullptr) arm_intro_skip(settings.mod_skip_intro != 0);
  load_into_game(boot);
}

}  // namespace

bool selected_disc_matches() {
  const DiscInfo* disc = selected_disc_info();
  // A game started past the launcher (a restart, a quick load) runs the
  // right disc without a list: its own slots load into it.
  if (disc == nullptr && disc_list().empty() && menu_state().in_game) return true;
  return disc != nullptr && disc_is_expected(*disc);
}

// Has to follow the order in which build_launcher adds its rows. With the Disc row and a saved
// slot showing, the result is 1 + 1 = 2; with neither it is 0.
int32_t launcher_main_menu_row() {
  if (disc_row_shown() && !selected_disc_matches()) return 0;
  return (disc_row_shown() ? 1 : 0) + (latest_slot() != 0 ? 1 : 0);
}

Row disc_row() {
  Row row{.label = "Disc"};
  const std::string game = expected_game_id();
  const DiscInfo* disc = selected_disc_info();
  if (disc_list().empty() || disc == nullptr) {
    row.value = "None found";
    row.enabled = false;
    row.note = "Put your " + region_of(game) + " disc image (" + game + ", .iso) in the dump folder.";
    return row;
  }
  row.value = disc->title + " (" + region_of(disc->game_id) + ")";
  row.note = disc_is_expected(*disc) ? disc->path + "  |  " + disc->game_id
                                     : disc->game_id + ": this build runs " + game + " only.";
  // Without this callback left and right do nothing, so a single disc is shown but not cycled.
  if (disc_list().size() > 1) row.on_change = step_disc;
  return row;
}

Row options_row(Screen return_page) {
  return Row{.label = "Options",
             .on_accept =
                 [return_page] {
                   // Runs when the row is accepted, before the page is shown, so Options is built
                   // with the fresh measurement.
                   page_services().remeasure_display();
                   menu_state().options_return_page = return_page;
                   show(Screen::Options, 0);
                 },
             .gap_before = true};
}

Row mods_row(Screen return_page) {
  return Row{.label = "Mods", .on_accept = [return_page] {
               MenuState& m = menu_state();
               // Opened from Options, Mods leaves this field alone; otherwise Options would name
               // itself as the page to go back to.
               if (return_page != Screen::Options) m.options_return_page = return_page;
               m.mods_return_page = return_page;
               show(Screen::Mods, 0);
             }};
}

void start_game(int32_t slot) {
  MenuState& m = menu_state();
  if (const DiscInfo* disc = selected_disc_info()) remember_disc(*disc);
  // Comes before rooms_on is asked, here and in start_in_game, so that both see the environment
  // this call leaves.
  const bool rooms_changed = handoff_room_env();
  // One title state for each memory layout, because a state made with the rooms does not fit a run
  // without them.
  const std::string title_state = rooms_on() ? "saves/title-rooms.state" : "saves/title.state";
  if (m.in_game) return start_in_game(slot, rooms_changed, title_state);
  // For the title with the skip on: an existing title state is loaded directly. Without one, the
  // game is told to skip the opening and where to save the title, so a later start finds the file.
  if (slot == 0 && settings.mod_skip_intro) {
    if (file_stat(title_state.c_str()).exists) {
      env_put("KV_QUICKLOAD", title_state.c_str());
    } else {
      // The started game skips the opening and keeps the title there.
      env_put("KV_SKIP_INTRO", "1");
      env_put("KV_TITLE_STATE", title_state.c_str());
    }
  }
  // Nothing starts here. The slot and the flag are left for the code that runs after the menu has
  // ended.
  load_slot() = slot;
  launch_requested() = true;
  m.page_done = true;
}

void build_launcher(MenuState& m) {
  const bool matches = selected_disc_matches();
  // Read once and captured by the rows below, so Continue loads the slot that was newest when the
  // page was built.
  const int32_t newest = latest_slot();
  if (disc_row_shown()) {
    Row row = disc_row();
    // disc_row also disables the row when discs are listed but none is selected; here an empty
    // list alone does so.
    row.enabled = !disc_list().empty();
    m.rows.push_back(std::move(row));
  }
  if (newest != 0) {
    m.rows.push_back(Row{
        .label = "Continue", .enabled = matches, .note = "Back where you saved last.", .on_accept = [newest] {
          start_game(newest);
        }});
  }
  m.rows.push_back(Row{.label = "Main menu",
                       .enabled = matches,
                       .note = "Start from the title screen (your memory card saves are there).",
                       .on_accept = [] { start_game(0); },
                       .big = true});
  if (newest != 0) {
    m.rows.push_back(Row{.label = "Load game",
                         .enabled = matches,
                         .note = "Your save slots: load, duplicate or delete one.",
                         .on_accept = [newest] { show(Screen::LoadGame, existing_slots_below(newest)); },
                         .experimental = true});
  }
  // Not tied to a matching disc, since choosing characters starts nothing.
  m.rows.push_back(Row{.label = "Choose Character",
                       .note = "Player 1's and player 2's characters and forms.",
                       .on_accept =
                           [] {
                             MenuState& menu = menu_state();
                             menu.mods_subpage = 3;
                             menu.subpage_return_page = Screen::Launcher;
                             menu.subpage_return_row = menu.row;
                             menu.options_return_page = menu.mods_return_page = Screen::Launcher;
                             show(Screen::ModsPage, 0);
                           },
                       .experimental = true});
  m.rows.push_back(options_row(Screen::Launcher));
  m.rows.push_back(mods_row(Screen::Launcher));
  m.rows.push_back(Row{.label = "Quit",
                       .on_accept =
                           [] {
                             MenuState& menu = menu_state();
                             if (menu.in_game) {
                               save_settings();
                               page_services().request_quit();
                             }
                             // Takes back a start that may have been recorded, so that closing the
                             // menu does not launch the game.
                             launch_requested() = false;
                             menu.page_done = true;
                           },
                       .gap_before = true});
}
