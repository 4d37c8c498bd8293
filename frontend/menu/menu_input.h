// Running a page and turning input into page actions: the modal loop, one
// input step (gamepad, keys from the document's key listener, scripted test
// keys; the selection moved and the selected row's actions called; the pick
// restart, the launcher music, the idle cursor and the layout kept up), and
// the listeners that bring clicks, hovering, the wheel and keys from the
// menu document. Main thread: the launcher, the question page and the pages
// over the game all run there, and so do the listeners.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/document/rml.h"

struct MenuButtons {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool accept = false;  // A
  bool back = false;    // B
  bool view = false;
  bool page_back = false;
  bool page_forward = false;
  bool scroll_up = false;
  bool scroll_down = false;
};

// What the runner reads of the clock, the pads, the keyboard, the mouse and
// the window; the program's are SDL's and the renderer's, tests script them.
struct MenuInputServices {
  uint64_t (*ticks_ms)();
  void (*read_gamepad)(MenuButtons* out);
  // One of Return, Space, J, K, Escape and the arrows still down.
  bool (*keys_held)();
  bool (*pump_frame)();  // false once a quit is asked for
  void (*show_document)();
  void (*hide_document)();
  // The pointer in window points; the result is the mouse buttons down.
  uint32_t (*mouse_state)(float* x, float* y);
  void (*show_cursor)(bool on);
  // Returns only when the restart failed.
  void (*start_again)(const char* title_target, const char* state_path);
};
// Null puts the program's back.
void menu_input_services_install(const MenuInputServices* services);

// The Solo / Co-op pick waiting to start the game again (set by the pick
// page); `failed` is what the pick page shows after a restart that did not
// happen.
struct PickRestart {
  bool pending = false;
  bool load = false;  // the pick answered Load Game
  uint64_t picked_ms = 0;
  bool failed = false;
  int32_t card = -1;  // the card (0 Solo, 1 Co-op) whose pick asked for it; -1 none
};
PickRestart& pick_restart();

// The launcher's music, queued again whenever less than one clip is left.
struct LauncherMusic {
  SDL_AudioStream* stream = nullptr;
  std::vector<uint8_t> clip;
};
LauncherMusic& launcher_music();
// Sets the music's gain from music_volume and queues the clip again when
// less than one is left; each input step and the first-run step call it.
void keep_launcher_music();

// Scripted keys, one step each KV_PAGE_TEST_STEP_MS ms (700 by default);
// the first after `first_ms` when it is not 0, else after one step.
void menu_set_test_keys(const std::string& script, uint64_t first_ms = 0);
// When the page under test closes (0 none).
void menu_set_page_test_close(uint64_t at_ms);

// Runs the page on view until it closes; false when a quit was asked for.
bool run_menu_modal();
// One input step; true when the page closes.
bool pump_menu_input();
// One read: presses and their repeats; consumes the keys' pending presses.
void read_menu_buttons(MenuButtons* out);
// The page's player's gamepad as it is now.
void read_menu_gamepad(MenuButtons* out);
bool menu_input_held();
// The presses the key listener left and no read has taken yet, taken now
// (the page over the game opens on Escape's).
void take_pending_presses(MenuButtons* out);
// The list window and the roster window moved by one line.
void scroll_list(int delta);
void scroll_roster(int delta);
// Forgets held buttons, repeats, pending presses, the pointer and the test
// keys (tests).
void menu_input_reset();

// Keys of the context's root element (key-down).
class KeyListener final : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event& event) override;
};
// Clicks, pointer moves and the wheel over the element "book".
class MenuListener final : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event& event) override;
};
KeyListener& menu_key_listener();
MenuListener& menu_listener();

// The loaded menu document becomes the pages' document, with the listeners
// attached (the key listener to its context's root element).
void menu_document_loaded(Rml::ElementDocument* document);
