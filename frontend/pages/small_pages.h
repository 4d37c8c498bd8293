// The small pages over the running game or the title: Paused (`InGame`),
// the question page (`Problem`, for "Not responding" and "The game
// stopped"), Quit? (`QuitAsk`) and the Solo / Co-op or whose-controls pick
// (`Pick`). Main thread, with the menus.
#pragma once

#include <string>

#include "frontend/menu/menu_model.h"

// The question page's text and answer; the title is the menu state's
// problem_title. `answer` is true only when "Keep waiting" was chosen.
struct QuestionPage {
  std::string text;
  bool offer_keep_waiting = false;
  bool answer = false;
};
QuestionPage& question_page();

// The row that loads the boot state, back to the title screen; disabled
// while there is none.
Row return_to_title_row();

void build_in_game(MenuState& menu);
void build_problem(MenuState& menu);
void build_quit_ask(MenuState& menu);
void build_pick(MenuState& menu);
