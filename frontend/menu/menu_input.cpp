// The menu runner: the modal loop, the input step, the button reads with
// their repeats, and the document's listeners.
#include "frontend/menu/menu_input.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <initializer_list>

#include "frontend/document/platform_sdl.h"
#include "frontend/handoff.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_layout.h"
#include "frontend/menu/menu_markup.h"
#include "frontend/menu/menu_model.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/settings.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/timing/frame_end.h"
#include "machine/diag/watchdog.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/rebind.h"

namespace {

// The actions in MenuButtons order.
constexpr size_t kActions = 11;
// The order must match enum Action below, because held, next_repeat and pending are indexed by the
// same numbers, and the read loops use this table to reach the field that belongs to an index.
constexpr bool MenuButtons::* kAction[kActions] = {
    &MenuButtons::up,           &MenuButtons::down,      &MenuButtons::left,       &MenuButtons::right,
    &MenuButtons::accept,       &MenuButtons::back,      &MenuButtons::view,       &MenuButtons::page_back,
    &MenuButtons::page_forward, &MenuButtons::scroll_up, &MenuButtons::scroll_down};
// The four directions come first so that i <= Right picks out the moves; a new action placed among
// them would take on their repeat timing.
enum Action : size_t {
  Up,
  Down,
  Left,
  Right,
  Accept,
  Back,
  View,
  PageBack,
  PageForward,
  ScrollUp,
  ScrollDown
};

// Held directions move again after 380 ms, then every 90 ms; the right
// stick scrolls again after 380 ms, then every 160 ms.
constexpr uint64_t kFirstRepeatMs = 380;
constexpr uint64_t kMoveRepeatMs = 90;
constexpr uint64_t kScrollRepeatMs = 160;
// How long the pointer must rest, with no mouse button down, before keep_cursor hides it.
constexpr uint64_t kCursorIdleMs = 2000;
// The Controls and Mapping pages are rebuilt at this interval even without input.
constexpr uint64_t kControlsRefreshMs = 500;
// Time from the pick to the start of the wait for the game; pump_menu_input takes no input
// meanwhile.
constexpr uint64_t kPickSettleMs = 300;
// The pad read count must stand still this long before the game counts as held.
constexpr uint64_t kPickQuietMs = 100;
// Upper limit of that wait, counted from its start; the restart goes ahead when it runs out.
constexpr uint64_t kPickWaitMs = 2000;
// Stick values are scaled by 32767 first, so a raw reading of 16384 (0.50002) counts as pressed
// and 16383 (0.49998) does not.
constexpr float kStickPress = 0.5f;

uint64_t program_ticks() { return SDL_GetTicks(); }

bool program_keys_held() {
  int count = 0;
  const bool* keys = SDL_GetKeyboardState(&count);
  if (keys == nullptr) return false;
  for (SDL_Scancode key :
       {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_ESCAPE,
        SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT})
    if (key < count && keys[key]) return true;
  return false;
}

uint32_t program_mouse_state(float* x, float* y) { return SDL_GetMouseState(x, y); }

void program_show_cursor(bool on) {
  if (on) {
    SDL_ShowCursor();
  } else {
    SDL_HideCursor();
  }
}

// Filled by position, so the entries must stand in the order of the fields of MenuInputServices.
MenuInputServices program_services() {
  return {program_ticks,         read_menu_gamepad,   program_keys_held,
          dol_vantor_pump_frame, show_menu_document,  hide_menu_document,
          program_mouse_state,   program_show_cursor, start_again};
}

// All of it main thread.
MenuInputServices services = program_services();
// What the gamepad showed at the last read; a press is a button down now that was up then. Keys do
// not enter here, they come through pending.
std::array<bool, kActions> held{};
// The time from which a held action may fire again; set anew at each fresh press, so an old value
// does no harm.
std::array<uint64_t, kActions> next_repeat{};
std::array<bool, kActions> pending{};  // set by the key listener, consumed by the next read
PickRestart the_pick_restart;
LauncherMusic the_launcher_music;
float last_mouse_x = -1.0f, last_mouse_y = -1.0f;
uint64_t last_mouse_move_ms = 0;
bool cursor_hidden = false;
// Start values that no real view or setting should equal, so the first keep_layout over a picture
// draws the page.
float seen_aspect = 0.0f;
uint32_t seen_width = 0, seen_height = 0;
int32_t seen_aspect_setting = -1;
std::string test_keys;
size_t test_key_position = 0;
// When the next scripted key acts; 0 means that no script is running.
uint64_t test_key_due_ms = 0;
uint64_t page_test_close_ms = 0;
uint64_t controls_refresh_ms = 0;
// Both -1 until the first pointer move arrives, which is then only recorded and does not change
// the selection.
int listener_mouse_x = -1, listener_mouse_y = -1;

// Reads the environment at each call; the caller keeps the result in a static. Text that is not a
// number counts as 0, not as the fallback.
int cached_switch(const char* name, int fallback) {
  const char* text = env_get(name);
  if (text == nullptr) return fallback;
  return std::atoi(text);
}

// Fixed at the first call. The lower limit of 50 also catches 0 and text that is not a number, so
// a script cannot run through without pause.
uint64_t test_step_ms() {
  static const uint64_t step = uint64_t(std::max(cached_switch("KV_PAGE_TEST_STEP_MS", 700), 50));
  return step;
}

// Being set is enough: a value of 0 turns the log on too.
bool frontend_log() {
  static const bool on = env_get("KV_FRONTEND_LOG") != nullptr;
  return on;
}

bool page_test_back() {
  static const bool on = env_get("KV_PAGE_TEST_BACK") != nullptr;
  return on;
}

int32_t row_count(const MenuState& m) { return static_cast<int32_t>(m.rows.size()); }

bool characters_sub_page(const MenuState& m) { return m.screen == Screen::ModsPage && m.mods_subpage == 3; }

// Whether the page moves a list window by the right stick and the wheel.
bool list_scrolls(const MenuState& m) {
  using enum Screen;
  // Without a line count there is no window to move.
  if (m.list_lines <= 0) return false;
  if (m.screen == LoadGame || m.screen == SaveStates || m.screen == Characters || m.screen == Pick)
    return false;
  if (characters_sub_page(m)) return false;
  // A row in column 1 means the page is laid out in more than one column, which the single window
  // of lines does not cover.
  return std::none_of(m.rows.begin(), m.rows.end(), [](const Row& row) { return row.column == 1; });
}

// The roster's tiles are the page's first rows.
int32_t roster_length(const MenuState& m) {
  // Counts up to the first row that is not a tile, so the result is also the index of the first
  // row below the roster.
  int32_t c = 0;
  while (c < row_count(m) && m.rows[static_cast<size_t>(c)].tile) ++c;
  return c;
}

int32_t roster_columns(const MenuState& m) { return m.skin == PageSkin::Tome ? 1 : 4; }

// Moves to the next selectable row in direction d, wrapping at both ends. It looks at n rows at
// most, so a page with nothing selectable keeps its row and the loop still ends.
void step_selection(MenuState& m, int d) {
  const int32_t n = row_count(m);
  int32_t at = m.row;
  for (int32_t tried = 0; tried < n; ++tried) {
    // The second modulo brings a negative remainder back into range: from row 0 of 5 with d = -1,
    // -1 % 5 is -1, plus 5 is 4, so the last row is next.
    at = ((at + d) % n + n) % n;
    if (m.rows[static_cast<size_t>(at)].selectable()) {
      m.row = at;
      return;
    }
  }
}

// Moves over a grid of c tiles followed by ordinary rows. Left and right go first, so a diagonal
// press does not also move up or down in the same step.
bool roster_moves(MenuState& m, const MenuButtons& b) {
  const int32_t c = roster_length(m);
  const int32_t n = row_count(m);
  const int32_t columns = roster_columns(m);
  bool changed = false;
  if (b.left || b.right) {
    const int d = b.left ? -1 : +1;
    if (m.row < c) {
      // Wraps within the tiles only: with 10 tiles, right from tile 9 gives 20 % 10 = 0 and left
      // from tile 0 gives 9.
      m.row = (m.row + c + d) % c;
    } else if (m.row < n && m.rows[static_cast<size_t>(m.row)].on_change) {
      // Copied out of the row, since the call may rebuild the rows and destroy the function held
      // there.
      auto on_change = m.rows[static_cast<size_t>(m.row)].on_change;
      on_change(d);
    }
    changed = true;
  } else if (b.up || b.down) {
    const int d = b.up ? -1 : +1;
    if (m.row < c) {
      // Up and down jump a whole line of tiles. With 4 columns and 10 tiles, down from tile 8
      // gives 12 and lands on row 10, the first one below the roster; up from tile 2 gives -2 and
      // goes to the last row.
      m.row += d * columns;
      if (m.row >= c) m.row = c;
      if (m.row < 0) m.row = n - 1;
    } else {
      m.row += d;
      // Going up out of the rows below lands on the first tile of the last line: with 10 tiles in
      // 4 columns, 9 - (9 % 4) = 8.
      if (m.row < c) m.row = (c - 1) - ((c - 1) % columns);
      if (m.row >= n) m.row = 0;
    }
    changed = true;
  }
  // Up and down together cancel out.
  if (b.scroll_up != b.scroll_down) {
    scroll_roster(b.scroll_down ? +1 : -1);
    changed = true;
  }
  return changed;
}

bool page_moves(MenuState& m, const MenuButtons& b) {
  bool changed = false;
  if ((b.up || b.down) && row_count(m) > 0) {
    step_selection(m, b.up ? -1 : +1);
    changed = true;
  }
  if (b.scroll_up != b.scroll_down && list_scrolls(m)) {
    scroll_list(b.scroll_down ? +1 : -1);
    changed = true;
  }
  return changed;
}

// Left and right on pages other than Characters, where roster_moves has already used them. Returns
// true when the press was taken, which makes the caller rebuild the page.
bool sideways(MenuState& m, const MenuButtons& b) {
  if (!(b.left || b.right) || m.screen == Screen::Characters) return false;
  if (m.row < 0 || m.row >= row_count(m)) return false;
  const int d = b.left ? -1 : +1;
  const Row& selected = m.rows[static_cast<size_t>(m.row)];
  // On pages with cards, sideways means choosing between the cards, so it comes before the row's
  // own on_change.
  if ((m.screen == Screen::Pick || characters_sub_page(m)) && selected.card != 0) {
    // The other player's card.
    for (int32_t i = 0; i < row_count(m); ++i) {
      const int32_t card = m.rows[static_cast<size_t>(i)].card;
      if (card != 0 && card != selected.card) {
        m.row = i;
        break;
      }
    }
    return true;
  }
  if (selected.on_change && (selected.enabled || selected.changeable_when_disabled)) {
    auto on_change = selected.on_change;  // the action may rebuild the rows
    on_change(d);
    return true;
  }
  return false;
}

// Waits for the game to stop reading its pad after a Solo / Co-op pick, then
// starts the program again; false in every case (the pick page shows again
// when the restart failed).
void run_pick_restart() {
  PickRestart& pick = the_pick_restart;
  // This loop holds up the normal flow for up to two seconds and more, so the watchdog is paused;
  // the paths that return from here resume it.
  watchdog_pause(true);
  const uint64_t start = services.ticks_ms();
  uint64_t quiet_since = start;
  uint32_t reads = menu_pad_read_count();
  bool held_game = false;
  for (;;) {
    if (!services.pump_frame()) {
      watchdog_pause(false);
      pick.pending = false;
      dol_vantor_request_quit();
      return;
    }
    const uint64_t now = services.ticks_ms();
    const uint32_t count = menu_pad_read_count();
    // A change of the count restarts the quiet period: with the last read seen at 40 ms, the game
    // counts as held at 140 ms.
    if (count != reads) {
      reads = count;
      quiet_since = now;
    }
    if (now - quiet_since >= kPickQuietMs) {
      held_game = true;
      break;
    }
    if (now - start >= kPickWaitMs) break;
  }
  log_topic("frontend", "the Solo / Co-op pick: the game %s after %llu ms",
            held_game ? "is held (no pad read for 100 ms)" : "still reads its pad",
            static_cast<unsigned long long>(services.ticks_ms() - start));
  // The restart is tried whether the game went quiet or the time ran out; held_game only changes
  // the log line.
  services.start_again(pick.load ? "load" : "start", nullptr);
  // Still here: the restart failed, so the pick is undone.
  settings.mod_coop = !settings.mod_coop;
  // Saved again so that the stored choice matches the one just put back.
  save_settings();
  pick.failed = true;
  pick.pending = false;
  watchdog_pause(false);
  // Comes after failed and pending are set, since the page is built from the state as it is now.
  build_screen();
}

// Shows the pointer when it moves or a button is down, and hides it after the idle time.
// cursor_hidden keeps the show and hide calls to the moments of change.
void keep_cursor(uint64_t now) {
  float x = 0.0f, y = 0.0f;
  const uint32_t buttons = services.mouse_state(&x, &y);
  if (x != last_mouse_x || y != last_mouse_y || buttons != 0) {
    last_mouse_x = x;
    last_mouse_y = y;
    last_mouse_move_ms = now;
    if (cursor_hidden) {
      services.show_cursor(true);
      cursor_hidden = false;
    }
  } else if (!cursor_hidden && now - last_mouse_move_ms > kCursorIdleMs) {
    services.show_cursor(false);
    cursor_hidden = true;
  }
}

// A page drawn over the game's picture follows the window and the aspect.
void keep_layout(const MenuState& m) {
  if (m.skin == PageSkin::Plain) return;
  float aspect = 0.0f;
  uint32_t width = 0, height = 0;
  menu_query_view_size(&aspect, &width, &height);
  if (aspect == seen_aspect && width == seen_width && height == seen_height &&
      settings.aspect == seen_aspect_setting)
    return;
  // Stored before drawing, so one change leads to one redraw.
  seen_aspect = aspect;
  seen_width = width;
  seen_height = height;
  seen_aspect_setting = settings.aspect;
  render_screen();
}

// Adds at most one scripted key to the buttons already read. With the script "d,a" and a 700 ms
// step, down acts when due and accept about 700 ms later; a letter not listed here does nothing
// but still uses up its step.
void apply_test_key(MenuButtons& b, uint64_t now) {
  if (test_key_due_ms == 0 || now < test_key_due_ms) return;
  // Separators take no time of their own, and trailing ones end the script without a press.
  while (test_key_position < test_keys.size() &&
         (test_keys[test_key_position] == ',' || test_keys[test_key_position] == ' '))
    ++test_key_position;
  if (test_key_position < test_keys.size()) {
    const char key = test_keys[test_key_position++];
    switch (key) {
      case 'a':
        b.accept = true;
        break;
      case 'b':
        b.back = true;
        break;
      case 'd':
        b.down = true;
        break;
      case 'l':
        b.left = true;
        break;
      case 'r':
        b.right = true;
        break;
      case 's':
        b.scroll_down = true;
        break;
      case 'u':
        b.up = true;
        break;
      case 'w':
        b.scroll_up = true;
        break;
      default:
        break;
    }
    const MenuState& m = menu_state();
    log_topic("frontend", "test key %c on screen %d row %d", key, static_cast<int>(m.screen), m.row);
  }
  // Counted from now, not from the time the key was due, so a slow frame does not bunch the next
  // keys together.
  test_key_due_ms = test_key_position < test_keys.size() ? now + test_step_ms() : 0;
}

// The mark stays until a read or take_pending_presses clears it, so a key pressed and released
// between two input steps still acts.
void press(std::initializer_list<Action> actions) {
  for (Action action : actions) pending[action] = true;
}

}  // namespace

void menu_input_services_install(const MenuInputServices* table) {
  // The table is copied, so the caller's need not outlive the call.
  services = table != nullptr ? *table : program_services();
}

PickRestart& pick_restart() { return the_pick_restart; }
LauncherMusic& launcher_music() { return the_launcher_music; }

void keep_launcher_music() {
  LauncherMusic& music = the_launcher_music;
  if (music.stream == nullptr || music.clip.empty()) return;
  SDL_SetAudioStreamGain(music.stream, float(settings.music_volume) / 100.0f);
  // Both sides are bytes. Adding a whole clip while less than one is queued makes the music loop
  // without a gap, and the queue stays below two clips.
  if (SDL_GetAudioStreamQueued(music.stream) < static_cast<int>(music.clip.size()))
    SDL_PutAudioStreamData(music.stream, music.clip.data(), static_cast<int>(music.clip.size()));
}

void menu_set_test_keys(const std::string& script, uint64_t first_ms) {
  test_keys = script;
  test_key_position = 0;
  // An empty script stores 0, which stops a running one.
  test_key_due_ms = script.empty() ? 0 : services.ticks_ms() + (first_ms != 0 ? first_ms : test_step_ms());
}

void menu_set_page_test_close(uint64_t at_ms) { page_test_close_ms = at_ms; }

// The installed services and the launcher's music are left as they are.
void menu_input_reset() {
  held.fill(false);
  next_repeat.fill(0);
  pending.fill(false);
  last_mouse_x = last_mouse_y = -1.0f;
  last_mouse_move_ms = 0;
  cursor_hidden = false;
  seen_aspect = 0.0f;
  seen_width = seen_height = 0;
  seen_aspect_setting = -1;
  test_keys.clear();
  test_key_position = 0;
  test_key_due_ms = 0;
  page_test_close_ms = 0;
  controls_refresh_ms = 0;
  listener_mouse_x = listener_mouse_y = -1;
  the_pick_restart = PickRestart{};
}

void read_menu_gamepad(MenuButtons* out) {
  *out = MenuButtons{};
  const MenuState& m = menu_state();
  // The second player's pad is read only when the page belongs to that player and they play with a
  // gamepad; otherwise the first player's pad steers the page.
  const int player = m.page_player == 1 && controls_uses_gamepad(1) ? 1 : 0;
  SDL_Gamepad* pad = controls_player_gamepad(player);
  // With no pad connected the buttons stay up, and the keys still work through pending.
  if (pad == nullptr) return;
  auto button = [pad](SDL_GamepadButton b) { return SDL_GetGamepadButton(pad, b); };
  auto axis = [pad](SDL_GamepadAxis a) { return float(SDL_GetGamepadAxis(pad, a)) / 32767.0f; };
  const float lx = axis(SDL_GAMEPAD_AXIS_LEFTX), ly = axis(SDL_GAMEPAD_AXIS_LEFTY);
  const float ry = axis(SDL_GAMEPAD_AXIS_RIGHTY);
  out->up = button(SDL_GAMEPAD_BUTTON_DPAD_UP) || ly < -kStickPress;
  out->down = button(SDL_GAMEPAD_BUTTON_DPAD_DOWN) || ly > kStickPress;
  out->left = button(SDL_GAMEPAD_BUTTON_DPAD_LEFT) || lx < -kStickPress;
  out->right = button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || lx > kStickPress;
  out->accept = button(SDL_GAMEPAD_BUTTON_SOUTH);
  out->back = button(SDL_GAMEPAD_BUTTON_EAST);
  out->view = button(SDL_GAMEPAD_BUTTON_BACK);
  out->page_back = button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
  out->page_forward = button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
  out->scroll_up = ry < -kStickPress;
  out->scroll_down = ry > kStickPress;
}

// Turns the pad's present state into single presses. A direction held from 1000 ms fires then,
// again at 1380 and from there every 90 ms, as far as the reads fall on those times. Accept, Back
// and the other buttons without repeat fire once until released.
void read_menu_buttons(MenuButtons* out) {
  const uint64_t now = services.ticks_ms();
  MenuButtons raw;
  services.read_gamepad(&raw);
  *out = MenuButtons{};
  for (size_t i = 0; i < kActions; ++i) {
    const bool down = raw.*kAction[i];
    bool fire = false;
    const bool repeats = i <= Right || i == ScrollUp || i == ScrollDown;
    if (!repeats) {
      fire = down && !held[i];
    } else if (down && !held[i]) {
      fire = true;
      next_repeat[i] = now + kFirstRepeatMs;
    } else if (down && now >= next_repeat[i]) {
      fire = true;
      // Set from now, so a long frame gives one repeat and not a burst to catch up.
      next_repeat[i] = now + (i <= Right ? kMoveRepeatMs : kScrollRepeatMs);
    }
    held[i] = down;
    // A key press fires whatever the pad is doing; several presses of one key between two reads
    // count as one.
    if (pending[i]) {
      fire = true;
      pending[i] = false;
    }
    out->*kAction[i] = fire;
  }
}

// Looks at the devices directly and changes neither held nor pending, so it can be asked at any
// time without using up a press.
bool menu_input_held() {
  MenuButtons raw;
  services.read_gamepad(&raw);
  for (auto action : kAction)
    if (raw.*action) return true;
  return services.keys_held();
}

void take_pending_presses(MenuButtons* out) {
  *out = MenuButtons{};
  for (size_t i = 0; i < kActions; ++i) {
    out->*kAction[i] = pending[i];
    pending[i] = false;
  }
}

void scroll_list(int delta) {
  MenuState& m = menu_state();
  const int32_t n = row_count(m);
  // The last line stays at the bottom of the window: 30 rows in 10 lines allow a top of 0 to 20,
  // and a list shorter than the window stays at 0.
  m.list_top = std::clamp(m.list_top + delta, 0, std::max(n - m.list_lines, 0));
  const int32_t end = std::min(m.list_top + m.list_lines, n);
  // The selection moves only when the window has left it behind; if no row in view is selectable,
  // it stays where it is.
  if (m.row >= m.list_top && m.row < end) return;
  // From the window's edge nearest the selection inwards.
  if (m.row < m.list_top) {
    for (int32_t i = m.list_top; i < end; ++i)
      if (m.rows[static_cast<size_t>(i)].selectable()) return void(m.row = i);
  } else {
    for (int32_t i = end - 1; i >= m.list_top; --i)
      if (m.rows[static_cast<size_t>(i)].selectable()) return void(m.row = i);
  }
}

void scroll_roster(int delta) {
  MenuState& m = menu_state();
  const int32_t c = roster_length(m);
  const int32_t columns = roster_columns(m);
  const int32_t visible = m.skin == PageSkin::Tome ? 12 : 3;
  // Rounded up so that a part-filled last line counts: 10 tiles in 4 columns make (10 + 3) / 4 = 3
  // lines.
  const int32_t lines = (c + columns - 1) / columns;
  m.roster_top = std::clamp(m.roster_top + delta, 0, std::max(lines - visible, 0));
  // A selection below the roster is not affected by the window.
  if (m.row < 0 || m.row >= c) return;
  const int32_t line = m.row / columns;
  if (line < m.roster_top) m.row += (m.roster_top - line) * columns;
  if (line > m.roster_top + visible - 1) m.row -= (line - (m.roster_top + visible - 1)) * columns;
  m.row = std::min(m.row, c - 1);
}

bool pump_menu_input() {
  MenuState& m = menu_state();
  if (m.page_done) return true;
  const uint64_t now = services.ticks_ms();
  // While a pick waits, the step ends here, so no press can change the page before the restart.
  if (the_pick_restart.pending) {
    if (now < the_pick_restart.picked_ms + kPickSettleMs) return false;
    run_pick_restart();
    return false;
  }
  keep_launcher_music();
  keep_cursor(now);
  keep_layout(m);
  if (controls_rebinding()) {
    if (controls_poll_rebind()) {
      // The press that was just bound is read and thrown away. It now counts as held, so it does
      // not also act on the page.
      MenuButtons dropped;
      read_menu_buttons(&dropped);
      pending.fill(false);
      build_screen();
    }
    return false;
  }

  MenuButtons b;
  read_menu_buttons(&b);
  // Must follow the read, which clears the buttons first.
  apply_test_key(b, now);

  bool changed = false;
  if (m.screen == Screen::Characters) {
    changed = roster_moves(m, b);
  } else {
    changed = page_moves(m, b);
  }
  // sideways stands on the left of the || so that it runs even when the selection has already
  // moved.
  changed = sideways(m, b) || changed;
  if ((m.screen == Screen::LoadGame || m.screen == Screen::SaveStates) && (b.page_back || b.page_forward)) {
    page_list_by_ten(b.page_back ? -1 : +1);
    changed = true;
  }
  // Accept wins when it arrives together with Back, so one step does not both open and leave a
  // page.
  if (b.accept) {
    activate_selected_row();
    // View closes only the in-game page; elsewhere it does nothing here.
    changed = true;
  } else if (b.back || (b.view && m.screen == Screen::InGame)) {
    go_back();
    changed = true;
  }

  // Cleared before acting, so the timed close happens once.
  if (page_test_close_ms != 0 && now >= page_test_close_ms) {
    page_test_close_ms = 0;
    if (page_test_back() && m.game_requested) {
      log_topic("frontend", "test: Back on screen %d", static_cast<int>(m.screen));
      go_back();
      changed = true;
    } else {
      m.page_done = true;
    }
  }
  if (frontend_log() && changed) {
    log_topic("frontend", "up=%d down=%d left=%d right=%d accept=%d back=%d -> screen=%d row=%d close=%d",
              b.up, b.down, b.left, b.right, b.accept, b.back, static_cast<int>(m.screen), m.row,
              m.page_done);
  }
  // A closing page is not rebuilt.
  if (m.page_done) return true;
  if ((m.screen == Screen::Controls || m.screen == Screen::Mapping) && now >= controls_refresh_ms) {
    // The controllers and bindings shown change outside the page.
    controls_refresh_ms = now + kControlsRefreshMs;
    changed = true;
  }
  // The picture is asked for last, since that may read it; the cheaper tests rule out the pages
  // that have no use for it.
  if (m.skin == PageSkin::Title && settings.hd_textures && !m.hd_backdrop && menu_title_look_picture_ready())
    changed = true;
  // One rebuild at most for the changes gathered above, though an action may have built the page
  // itself.
  if (changed) build_screen();
  return false;
}

bool run_menu_modal() {
  MenuState& m = menu_state();
  m.page_done = false;
  // Built before it is shown, so the document does not appear with old content.
  build_screen();
  services.show_document();
  MenuButtons b;
  read_menu_buttons(&b);  // what is held as the page opens does not act
  for (;;) {
    if (pump_menu_input()) break;
    // A quit ends the modal at once, without waiting for the buttons to be released.
    if (!services.pump_frame()) {
      services.hide_document();
      return false;
    }
  }
  services.hide_document();
  // The closing press must not reach whatever runs next.
  while (menu_input_held()) {
    // Reading while waiting drops key presses left in pending and keeps held up to date for the
    // next page.
    read_menu_buttons(&b);
    if (!services.pump_frame()) return false;
  }
  return true;
}

// Only marks presses; they act in the next input step. While a control is being bound, the key
// goes to the binding instead and does nothing on the page.
void KeyListener::ProcessEvent(Rml::Event& event) {
  const int key = event.GetParameter<int>("key_identifier", 0);
  if (controls_rebinding()) {
    // 0 is an unknown key, and scancodes without a counterpart convert to the same value, so the
    // search would pick a wrong one.
    if (key == 0) return;
    // The event carries a key identifier, but the binding needs a scancode. The search converts
    // each scancode in turn and takes the first that gives the same key.
    for (int code = 4; code < 512; ++code) {
      const SDL_Keycode keycode =
          SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(code), SDL_KMOD_NONE, false);
      if (RmlSDL::ConvertKey(keycode) == key) {
        controls_rebind_key(code);
        break;
      }
    }
    return;
  }
  if (frontend_log()) {
    Rml::Element* target = event.GetTargetElement();
    Rml::Element* current = event.GetCurrentElement();
    log_topic("frontend", "key %d phase=%d target=%s current=%s t=%llu", key,
              static_cast<int>(event.GetPhase()), target != nullptr ? target->GetTagName().c_str() : "-",
              current != nullptr ? current->GetTagName().c_str() : "-",
              static_cast<unsigned long long>(services.ticks_ms()));
  }
  using namespace Rml::Input;
  switch (key) {
    case KI_W:
    case KI_UP:
      press({Up});
      break;
    case KI_S:
    case KI_DOWN:
      press({Down});
      break;
    case KI_A:
    case KI_LEFT:
      press({Left});
      break;
    case KI_D:
    case KI_RIGHT:
      press({Right});
      break;
    case KI_SPACE:
    case KI_J:
    case KI_RETURN:
    case KI_NUMPADENTER:
      press({Accept});
      break;
    case KI_K:
    case KI_BACK:
      press({Back});
      break;
    case KI_ESCAPE:
      // Both are set so that Escape goes back on a page and can also stand for View.
      press({Back, View});
      break;
    case KI_Q:
      press({PageBack});
      break;
    case KI_E:
      press({PageForward});
      break;
    case KI_PRIOR:
      press({ScrollUp});
      break;
    case KI_NEXT:
      press({ScrollDown});
      break;
    default:
      break;
  }
}

void MenuListener::ProcessEvent(Rml::Event& event) {
  MenuState& m = menu_state();
  const Rml::String& type = event.GetType();
  if (type == "mousescroll") {
    const float delta = event.GetParameter<float>("wheel_delta_y", 0.0f);
    if (delta == 0.0f) return;
    if (m.screen == Screen::Characters) {
      // One line per wheel event, whatever its size; only the sign counts.
      scroll_roster(delta > 0.0f ? +1 : -1);
    } else if (list_scrolls(m)) {
      scroll_list(delta > 0.0f ? +1 : -1);
    } else {
      // Not stopped, so the document can still scroll by itself.
      return;
    }
    render_screen();
    event.StopPropagation();
    return;
  }
  const bool click = type == "click";
  if (!click && type != "mousemove") return;
  // The row under the pointer, and whether a left arrow lay on the way.
  int32_t row = -1;
  bool on_prev = false;
  // Walks outwards from the element that was hit to the nearest one whose id is "row" and digits
  // only, such as "row12" for row 12. A "prev" class counts only if met before that element; a
  // number past the last row leaves row at -1.
  for (Rml::Element* e = event.GetTargetElement(); e != nullptr; e = e->GetParentNode()) {
    const Rml::String& id = e->GetId();
    if (id.size() > 3 && id.compare(0, 3, "row") == 0 &&
        id.find_first_not_of("0123456789", 3) == Rml::String::npos) {
      const long n = std::strtol(id.c_str() + 3, nullptr, 10);
      if (n >= 0 && n < row_count(m)) row = static_cast<int32_t>(n);
      break;
    }
    if (e->IsClassSet("prev")) on_prev = true;
  }
  if (!click) {
    const int x = event.GetParameter<int>("mouse_x", 0);
    const int y = event.GetParameter<int>("mouse_y", 0);
    // Taken before the new position is stored, since both tests compare with the old one.
    const bool first = listener_mouse_x == -1 && listener_mouse_y == -1;
    const bool moved = x != listener_mouse_x || y != listener_mouse_y;
    listener_mouse_x = x;
    listener_mouse_y = y;
    // A page rebuilt under a still pointer keeps its selection.
    if (first || !moved || row < 0 || row == m.row) return;
    m.row = row;
    render_screen();
    return;
  }
  if (row < 0) return;
  m.row = row;
  // Copied for the same reason as in sideways: the call may replace the rows.
  const auto on_change = m.rows[static_cast<size_t>(row)].on_change;
  if (on_prev && on_change) {
    // A click on the left arrow steps the value back; a click elsewhere on the row acts like
    // Accept.
    on_change(-1);
  } else {
    activate_selected_row();
  }
  build_screen();
}

KeyListener& menu_key_listener() {
  // Static because the document keeps only a pointer to its listener, which must outlive it.
  static KeyListener listener;
  return listener;
}

MenuListener& menu_listener() {
  static MenuListener listener;
  return listener;
}

void menu_document_loaded(Rml::ElementDocument* document) {
  menu_state().document = document;
  // Null just clears the stored document; there is nothing to attach to.
  if (document == nullptr) return;
  if (Rml::Context* context = document->GetContext())
    context->GetRootElement()->AddEventListener("keydown", &menu_key_listener());
  // Without a "book" element the page still takes keys and the gamepad, but no mouse.
  if (Rml::Element* book = document->GetElementById("book")) {
    for (const char* type : {"click", "mousemove", "mousescroll"})
      book->AddEventListener(type, &menu_listener());
  }
}
