// Paused, the question, Quit? and the pick.
#include "frontend/pages/small_pages.h"

#include "frontend/handoff.h"
#include "frontend/menu/menu_input.h"
#include "frontend/pages/intro_skip.h"
#include "frontend/pages/launcher_page.h"
#include "frontend/pages/page_services.h"
#include "frontend/pages/slot_pages.h"
#include "frontend/settings.h"
#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/controls.h"

namespace {

// Builds the rows of four small menu pages and carries out what each row does once accepted. A
// builder only appends rows to the menu state it is given; the work happens later in the
// callbacks, which fetch the shared state again through menu_state(). A callback either moves to
// another page with show or sets page_done to close the menu. The question page instead leaves its
// result in the_question, which question_page() shares with the code that asks.
QuestionPage the_question;  // main thread

void show(Screen screen, int32_t row) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
}

void return_to_launcher() {
  MenuState& m = menu_state();
  // Saved ahead of the branch, so both ways out keep the changes, the new run included.
  save_settings();
  if (page_services().boot_state_path() == nullptr) {
    // Nothing to go back to in this process: a new run shows the launcher.
    page_services().start_again(nullptr, nullptr);
    return;
  }
  m.options_return_page = Screen::Launcher;
  m.launcher_row = -1;
  show(Screen::Launcher, launcher_main_menu_row());
}

// `card` counts from 0, so card 1 is logged as player 2. The two controls_ fields record that the
// Controls page was entered from here, and on which card.
void choose_controls(int32_t card) {
  MenuState& m = menu_state();
  log_topic("frontend", "pick: player %d's controls", card + 1);
  controls_set_edited_player(card);
  m.controls_from_pick = true;
  m.controls_return_row = card;
  show(Screen::Controls, 0);
}

// Card 0 is solo, card 1 co-op. There are three outcomes: a log line alone when the pick was not
// opened from the title's options, an answer posted to this process, or a restart left pending.
void pick(int32_t card) {
  MenuState& m = menu_state();
  const bool coop = card == 1;
  const char* mode = coop ? "co-op" : "solo";
  if (!(m.from_title_options && m.root_screen == Screen::Pick)) {
    log_topic("frontend", "pick: %s", mode);
    return;
  }
  PickRestart& restart = pick_restart();
  // A second press while a restart is pending changes nothing, so the first card and its time
  // stand.
  if (restart.pending) return;
  const bool wanted = coop && separate_rooms_wanted();
  // Only the variable's presence counts, not its value.
  const bool rooms = env_get("KV_ROOM_SLOTS") != nullptr;
  settings.mod_coop = coop;
  drop_coop_override();
  const char* entry = m.pick_for_load ? "Load Game" : "Start Game";
  // Solo with the variable unset compares false with false and goes on in this process. Co-op that
  // wants separate rooms compares true with false and needs the restart below.
  if (wanted == rooms) {
    apply_settings();
    save_settings();
    // Bit 1 says Load Game and bit 0 co-op: loading in co-op posts 3, starting solo posts 0.
    post_pick_answer((m.pick_for_load ? 2 : 0) | (coop ? 1 : 0));
    log_topic("frontend", "pick: %s for %s, saved", mode, entry);
    m.page_done = true;
    return;
  }
  // This process cannot play the mode: the menu input starts the program
  // again in it once the game has let go of its pad.
  save_settings();
  // page_done stays unset on this path, so the page remains open while the restart is pending.
  restart.card = card;
  restart.failed = false;
  restart.pending = true;
  restart.load = m.pick_for_load;
  restart.picked_ms = page_services().ticks_ms();
  log_topic("frontend", "pick: %s for %s, saved: the game starts again in it", mode, entry);
}

}  // namespace

QuestionPage& question_page() { return the_question; }

// `enabled` is fixed when the row is built, so the callback has to ask for the path again.
Row return_to_title_row() {
  return Row{.label = "Return to title screen",
             .enabled = page_services().boot_state_path() != nullptr,
             .note = "Unsaved progress is lost.",
             .on_accept =
                 [] {
                   // The boot state may be gone by now: the page stays
                   // rather than load nothing.
                   const char* boot = page_services().boot_state_path();
                   if (boot == nullptr) return;
                   save_settings();
                   arm_intro_skip(false);
                   quick_state_request_load(boot);
                   menu_state().page_done = true;
                 },
             .gap_before = true};
}

void build_in_game(MenuState& m) {
  clear_slot_message();
  m.rows.push_back(Row{.label = "Resume", .on_accept = [] { menu_state().page_done = true; }});
  // Slots count from 1 and rows from 0: latest slot 7 selects row 6, and a result of 0 is raised
  // to 1 and selects row 0.
  m.rows.push_back(Row{.label = "Save states",
                       .on_accept = [] { show(Screen::SaveStates, std::max(latest_slot(), 1) - 1); },
                       .gap_before = true});
  m.rows.push_back(options_row(Screen::InGame));
  m.rows.push_back(mods_row(Screen::InGame));
  m.rows.push_back(return_to_title_row());
  m.rows.push_back(Row{
      .label = "Return to launcher", .note = "Unsaved progress is lost.", .on_accept = return_to_launcher});
  m.rows.push_back(Row{.label = "Quit", .note = "Unsaved progress is lost.", .on_accept = [] {
                         save_settings();
                         page_services().request_quit();
                         menu_state().page_done = true;
                       }});
}

void build_problem(MenuState& m) {
  if (the_question.offer_keep_waiting) {
    m.rows.push_back(Row{.label = "Keep waiting", .note = the_question.text, .on_accept = [] {
                           the_question.answer = true;
                           menu_state().page_done = true;
                         }});
  }
  m.rows.push_back(Row{.label = "Quit", .note = the_question.text, .on_accept = [] {
                         // Written out because the_question outlives the page and may still hold
                         // true from an earlier question. This row only records the answer; it
                         // requests no quit itself.
                         the_question.answer = false;
                         menu_state().page_done = true;
                       }});
}

void build_quit_ask(MenuState& m) {
  // Copied into the callback by value, since that runs after this builder has returned.
  const bool title = m.from_title_options;
  m.rows.push_back(Row{.label = "No, go back",
                       .note = title ? "Back to Options." : "Back to the Tome.",
                       .on_accept = [] { show(Screen::InGame, 0); }});
  m.rows.push_back(Row{
      .label = title ? "Yes, quit" : "Yes, exit",
      .note = title ? "These settings are saved. The game's own options reach the memory card only when you "
                      "leave Options with B."
                    : "Unsaved progress is lost. These settings are saved.",
      .on_accept =
          [title] {
            log_topic("frontend", "Quit game from %s", title ? "the title" : "the Tome");
            save_settings();
            page_services().request_quit();
            menu_state().page_done = true;
          },
  });
}

void build_pick(MenuState& m) {
  const bool controls = m.pick_for_controls;
  for (int32_t card = 0; card < 2; ++card) {
    const char* label = controls ? (card == 0 ? "Player I" : "Player II") : (card == 0 ? "Solo" : "Co-op");
    m.rows.push_back(Row{.label = label,
                         .on_accept = [controls, card] { controls ? choose_controls(card) : pick(card); },
                         .card = card + 1});
  }
  m.rows.push_back(Row{.label = "Back",
                       .on_accept =
                           [] {
                             MenuState& menu = menu_state();
                             // Puts the edited player back to the first, so a choice of Player II
                             // does not outlast the pick.
                             controls_set_edited_player(0);
                             show(menu.pick_return_page, menu.pick_return_row);
                           },
                       .gap_before = true});
}
