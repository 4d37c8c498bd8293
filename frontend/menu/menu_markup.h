// The markup of a page: each change refills the menu document's fixed
// elements by id ("heading", "menu0", "menu1", "note", "hint") with the
// page's title, rows, note and hint, switches the classes on the document
// root that restyle the whole page, and places the page's boxes for the
// window (menu_layout.h). A row's element id is "row" and its index, which
// the menu listener reads back under the pointer. Main thread.
#pragma once

#include <string>

#include "frontend/menu/menu_model.h"

// The elements a markup pass writes, by id; the program's are the menu
// document's, tests keep what is written.
class MenuElements {
 public:
  virtual ~MenuElements() = default;
  virtual bool has(const char* id) = 0;
  virtual void set_inner_rml(const char* id, const std::string& rml) = 0;
  virtual void set_root_class(const char* name, bool on) = 0;
  virtual void set_property(const char* id, const char* name, const std::string& value) = 0;
  virtual void remove_property(const char* id, const char* name) = 0;
};

// Over a loaded document (its root is the document element itself).
class DocumentElements final : public MenuElements {
 public:
  explicit DocumentElements(Rml::ElementDocument* document) : document_(document) {}
  bool has(const char* id) override;
  void set_inner_rml(const char* id, const std::string& rml) override;
  void set_root_class(const char* name, bool on) override;
  void set_property(const char* id, const char* name, const std::string& value) override;
  void remove_property(const char* id, const char* name) override;

 private:
  Rml::ElementDocument* document_;
};

// The markup of the player cards, the roster tiles and the roster's closing
// details, which the card and roster pages supply; an empty slot writes
// nothing.
struct MenuMarkupParts {
  // Appends the card of rows[index] to column 0.
  void (*card)(const MenuState& menu, int32_t index, std::string& out) = nullptr;
  // Appends the tile of rows[index]; the first tile also opens the roster
  // block (`roster_open` then becomes true) and keeps the roster's first
  // visible line in the page state.
  void (*roster_tile)(MenuState& menu, int32_t index, bool& roster_open, std::string& out) = nullptr;
  void (*roster_details)(const MenuState& menu, std::string& out) = nullptr;
};
void menu_markup_parts_install(const MenuMarkupParts& parts);

// The program's pass over menu_state().document; nothing while no document
// is loaded.
void render_screen();
// One pass into any element store.
void render_screen_into(MenuState& menu, MenuElements& elements);

// '>' '<' '&' made entities; every other byte, quotes too, unchanged.
std::string html_escape(const std::string& text);
// The page title of the page on view.
std::string screen_title(const MenuState& menu);
