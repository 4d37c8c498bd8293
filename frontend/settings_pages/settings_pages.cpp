// Plugs the settings pages into the menus.
#include "frontend/settings_pages/settings_pages.h"

#include "frontend/menu/menu_markup.h"
#include "frontend/menu/menu_model.h"
#include "frontend/settings_pages/cards.h"
#include "frontend/settings_pages/controls_pages.h"
#include "frontend/settings_pages/mods.h"
#include "frontend/settings_pages/options.h"
#include "frontend/settings_pages/roster.h"

// Connects the settings screens to the menus: each screen gets the builder that fills its rows,
// and the markup pass gets the functions that write cards and roster pieces.
void install_settings_pages() {
  set_page_builder(Screen::Options, build_options);
  set_page_builder(Screen::OptionsPage, build_option_subpage);
  set_page_builder(Screen::Graphics, build_graphics);
  set_page_builder(Screen::Controls, build_controls);
  set_page_builder(Screen::Mapping, build_mapping);
  set_page_builder(Screen::Mods, build_mods);
  set_page_builder(Screen::ModsPage, build_mods_page);
  set_page_builder(Screen::Characters, build_characters);
  // The details go through a lambda because roster_details_html returns a string, while this slot
  // appends to `out`.
  menu_markup_parts_install({
      .card = append_card,
      .roster_tile = append_roster_tile,
      .roster_details = [](const MenuState& menu, std::string& out) { out += roster_details_html(menu); },
  });
}
