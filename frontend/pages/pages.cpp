// Each page's builder by its Screen.
#include "frontend/pages/pages.h"

#include "frontend/menu/menu_model.h"
#include "frontend/pages/launcher_page.h"
#include "frontend/pages/slot_pages.h"
#include "frontend/pages/small_pages.h"

// Hands the menus a builder for each screen listed in the table, one set_page_builder call per
// row. A screen left out gets no builder here, so a new page needs a row as well as its build
// function.
void install_pages() {
  static constexpr struct {
    Screen screen;
    PageBuilder builder;
  } kPages[] = {
      {Screen::Launcher, build_launcher},      {Screen::LoadGame, build_play},
      {Screen::SaveStates, build_states},      {Screen::Slot, build_slot},
      {Screen::SlotDelete, build_slot_delete}, {Screen::SlotOverwrite, build_slot_overwrite},
      {Screen::InGame, build_in_game},         {Screen::Problem, build_problem},
      {Screen::QuitAsk, build_quit_ask},       {Screen::Pick, build_pick},
  };
  for (const auto& page : kPages) set_page_builder(page.screen, page.builder);
}
