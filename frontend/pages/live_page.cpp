// The page over the running game: the request the game's menus leave, the
// per-frame step that opens and runs pages, and the question page.
#include "frontend/pages/live_page.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "frontend/document/paint.h"
#include "frontend/handoff.h"
#include "frontend/live_page.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_model.h"
#include "frontend/message_page.h"
#include "frontend/overlay/hdr_calibration.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/overlays.h"
#include "frontend/pages/intro_skip.h"
#include "frontend/pages/page_services.h"
#include "frontend/pages/slot_pages.h"
#include "frontend/pages/small_pages.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/roster.h"
#include "gx_runtime/gx_runtime.h"
#include "machine/diag/watchdog.h"
#include "machine/state/quick_state.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "sdk/audio/audio.h"
#include "sdk/pad/controls/controls.h"

namespace {

// Runs the menu pages over the game, one call of run_live_page per frame. request_page leaves a
// page code in atomics from any thread; the step takes it, sets up the shared menu state and opens
// the page in one of two ways. A modal page blocks the step until it closes, with the watchdog
// paused; a live page returns at once and is advanced by later steps while the title runs under
// it. The step also drives the title-state cover, the overlays, photo mode, the title look's
// preparation and the test switches. Each closed page moves a counter that the asker can watch.
constexpr int kScancodeP = 19;
constexpr int kScancodeEscape = 41;
// From this long on, a held view button counts for photo mode and no longer as a press that opens
// the menu.
constexpr uint64_t kLongViewPressMs = 500;
// The log line in step_live_page spells out 60 in its text, so the two have to change together.
constexpr int32_t kMeasuredSteps = 60;
constexpr uint64_t kCalibrationTestMs = 4000;
// A title-look or Tome-look page shows this many rows at a time.
constexpr int32_t kSkinnedListLines = 9;
// A page's scripted keys begin a second after it opens.
constexpr uint64_t kTestKeysFirstMs = 1000;

// The request: written by request_page on any thread, taken by the step.
struct PageRequest {
  // -1 means no request; the step puts it back to -1 as it takes the code.
  std::atomic<int32_t> page{-1};
  // For page 12 this is no player: 1 there says that the question is asked for a load.
  std::atomic<int32_t> player{0};
  std::atomic<int32_t> skin{0};
  std::atomic<int32_t> half{-1};
};
PageRequest request;

std::atomic<bool> live_open{false};    // written by the step, read anywhere
std::atomic<uint32_t> close_count{0};  // written by the step, read anywhere

// The step's own state; main thread.
struct LiveState {
  int32_t live_state = 0;  // 0 none, 1 a live page runs, 2 it is closing
  // The next stage of title_look_stage: -1 lays the menu out, 0 writes the picture, 1 loads it, 2
  // loads the HD one, 3 is done.
  int32_t title_look_step = -1;
  int32_t measured = 0;
  uint64_t slowest_step_ns = 0;
  uint64_t longest_frame_ns = 0;
  uint64_t last_step_start_ns = 0;
  // 0 while the button is up.
  uint64_t view_press_ms = 0;
  bool view_fired = false;
  bool last_p = false;
  bool last_escape = false;
  // The cover state last passed to the audio, so that it is told about changes and not on every
  // frame.
  bool cover = false;
  bool calibration_read = false;
  uint64_t calibration_due_ms = 0;
  int32_t calibration_step = 0;
  bool menu_test_read = false;
  uint64_t menu_test_next_ms = 0;
  uint64_t menu_test_open_ms = 0;
  uint64_t menu_test_period_ms = 0;
  int32_t openings = 0;
  // -1 until the environment switch has been read, then 0 or 1.
  int32_t debug_menu = -1;
  bool title_look_written = false;
  bool title_look_failure_logged = false;
  bool backdrop_seen = false;
};
LiveState live;

uint64_t program_ticks() { return SDL_GetTicks(); }

bool document_shown() {
  const MenuState& m = menu_state();
  return m.document != nullptr && m.document->IsShown();
}

void cover_whole_window() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  if (viewport == nullptr) return;
  // The foreground list is drawn in the order it is filled, so this black hides what was added
  // before it and not what comes after.
  ImGui::GetForegroundDrawList()->AddRectFilled(
      viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y),
      0xff000000);
}

void preload_menu_texture(const char* name) {
  Rml::SystemInterface* system = Rml::GetSystemInterface();
  if (system == nullptr || Rml::GetRenderInterface() == nullptr) return;
  // Resolved as the style sheet's own references are.
  Rml::String path;
  // The picture has to be asked for under the same path the style sheet resolves to; under another
  // spelling the cache would not recognise it when the page needs it.
  system->JoinPath(path, resource_dir() + "/ui/menu.rcss", std::string("../video/") + name);
  Rml::Vector2i dimensions;
  Rml::cached_texture(path, &dimensions);
}

LivePageServices program_services() {
  return {
      .ticks_ms = program_ticks,
      .now_ns = monotonic_ns,
      .load_document = load_menu_document,
      .show_document = show_menu_document,
      .hide_document = hide_menu_document,
      .document_visible = document_shown,
      .key_down = keyboard_key_down,
      .read_gamepad = read_menu_gamepad,
      .watchdog_pause = watchdog_pause,
      .set_silent = audio_set_silent,
      .draw_overlays =
          [] {
            draw_fps_overlay();
            draw_skip_prompt();
          },
      .cover_screen = cover_whole_window,
      .preload_texture = preload_menu_texture,
  };
}

LivePageServices services = program_services();  // main thread

// A switch read once: its number, or `unset` when it is not set.
long switch_number(const char* name, long unset) {
  const char* text = env_get(name);
  // A text that does not begin with a number gives 0, not `unset`.
  return text != nullptr ? std::strtol(text, nullptr, 10) : unset;
}

bool debug_menu_on() {
  if (live.debug_menu < 0) {
    const char* text = env_get("KV_DEBUG_MENU");
    live.debug_menu = text != nullptr && std::strcmp(text, "0") != 0 ? 1 : 0;
  }
  // The switch is read once, but the setting is looked at each time, so changing it takes effect
  // at once.
  return live.debug_menu != 0 || settings.debug_menu;
}

double ms_of(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

void drop_pending_presses() {
  MenuButtons dropped;
  take_pending_presses(&dropped);
}

// The release half of this pairs with the acquire in page_close_count: a thread that sees the
// count move also sees what was written before it.
void count_close() { close_count.fetch_add(1, std::memory_order_acq_rel); }

// Undoes what open_page set for one page, test hooks included, so that a later page opened without
// a request does not inherit a skin, a half or scripted keys. Presses gathered meanwhile are
// dropped too.
void reset_page() {
  MenuState& m = menu_state();
  menu_set_page_test_close(0);
  menu_set_test_keys("");
  m.game_requested = m.from_title_options = false;
  m.skin = PageSkin::Plain;
  m.half = -1;
  m.list_lines = m.list_top = 0;
  m.page_player = 0;
  live.last_escape = false;
  drop_pending_presses();
  clear_slot_message();
}

// The title-state cover: while the game makes its title state the screen is
// black and silent.
void title_state_cover() {
  const bool pending = title_state_pending();
  if (pending != live.cover) {
    live.cover = pending;
    services.set_silent(pending);
  }
  if (pending) services.cover_screen();
}

void hdr_calibration_test(uint64_t now) {
  if (!live.calibration_read) {
    live.calibration_read = true;
    if (const char* text = env_get("KV_HDR_CALIBRATION_TEST")) {
      unsigned long seconds = 0;
      int step = 0;
      // "3,1" opens calibration step 1 three seconds after this first read. The step number may be
      // left out and is then 0; others are brought into 0 to 2.
      if (std::sscanf(text, "%lu,%d", &seconds, &step) >= 1) {
        live.calibration_due_ms = now + seconds * 1000;
        live.calibration_step = std::clamp(step, 0, 2);
      }
    }
  }
  // When the document cannot be loaded the due time stays set, so the test tries again on the next
  // frame.
  if (live.calibration_due_ms == 0 || now < live.calibration_due_ms || !services.load_document()) return;
  // Cleared before the page runs, so the test happens once.
  live.calibration_due_ms = 0;
  vantor::imgui::calibration_auto_close = now + kCalibrationTestMs;
  log_topic("frontend", "the calibration test opens step %d", live.calibration_step);
  run_hdr_calibration(live.calibration_step);
  log_topic("frontend", "the calibration test closed");
}

// A live page's step; true when it ran (the frame's work ends).
bool step_live_page(uint64_t start_ns) {
  if (live.live_state == 1) {
    const bool closed = pump_menu_input();
    if (live.measured < kMeasuredSteps) {
      live.slowest_step_ns = std::max(live.slowest_step_ns, services.now_ns() - start_ns);
      // Measured from start to start, so it includes the game's own work between two steps;
      // open_live supplies the first start.
      live.longest_frame_ns = std::max(live.longest_frame_ns, start_ns - live.last_step_start_ns);
      live.last_step_start_ns = start_ns;
      if (++live.measured == kMeasuredSteps)
        log_topic("frontend", "the live page's first 60 frames: slowest step %.1f ms, longest frame %.1f ms",
                  ms_of(live.slowest_step_ns), ms_of(live.longest_frame_ns));
    }
    if (!closed) return true;
    services.hide_document();
    // Falls through to the check below in the same frame, so a page closed with nothing held is
    // finished at once.
    live.live_state = 2;
  }
  // The closing press must not reach the game.
  if (menu_input_held()) {
    MenuButtons dropped;
    // Read and thrown away on each waiting frame, so the held press is used up here.
    read_menu_buttons(&dropped);
    return true;
  }
  menu_coop_tome_page_in_half(false, -1);
  reset_page();
  count_close();
  live.live_state = 0;
  live_open.exchange(false);
  log_topic("frontend", "the live page closed (%llu ms)", static_cast<unsigned long long>(SDL_GetTicks()));
  return true;
}

// Prepares the title look in small stages, at most one per frame and with no live page open, so
// that the first title page does not pay for all of it at once.
void title_look_stage(uint64_t start_ns) {
  if (live.title_look_step > 2 || menu_state().document == nullptr) return;
  // The stages after the layout work from the Options picture, so they wait until it has loaded.
  if (live.title_look_step >= 0 && !menu_options_picture_loaded()) return;
  const char* stage = nullptr;
  switch (live.title_look_step) {
    case -1:
      if (!services.document_visible()) {
        // Shown and hidden at once, so that the menu is laid out before its
        // first page.
        services.show_document();
        services.hide_document();
        stage = "the menu laid out";
      }
      live.title_look_step = 0;
      break;
    case 0:
      ensure_title_look_written();
      stage = "the clean picture written";
      live.title_look_step = 1;
      break;
    case 1:
      // Without the file this stage is passed over; open_page tries the writing again when a title
      // page is asked for.
      if (title_look_backdrop_exists()) {
        services.preload_texture("options-clean.png");
        stage = "the clean picture loaded";
      }
      live.title_look_step = 2;
      break;
    default:
      if (!settings.hd_textures) {
        live.title_look_step = 3;
      } else if (menu_title_look_picture_ready()) {
        services.preload_texture("options-clean-hd.png");
        stage = "the HD backdrop loaded";
        live.title_look_step = 3;
      }
      break;
  }
  if (stage != nullptr)
    log_topic("frontend", "the title look ahead of its first page: %s (%.1f ms)", stage,
              ms_of(services.now_ns() - start_ns));
}

// The view button: true on a short press (released before it fired).
bool view_button(uint64_t now, bool* long_press) {
  MenuButtons pad;
  services.read_gamepad(&pad);
  *long_press = false;
  if (pad.view) {
    if (live.view_press_ms == 0) {
      live.view_press_ms = now;
      live.view_fired = false;
    } else if (!live.view_fired && now - live.view_press_ms >= kLongViewPressMs) {
      live.view_fired = true;
      *long_press = true;
    }
    return false;
  }
  // Let go before the long press fired: down at 1000 and up at 1200 is a short press.
  const bool short_press = live.view_press_ms != 0 && !live.view_fired;
  live.view_press_ms = 0;
  live.view_fired = false;
  return short_press;
}

// Photo mode's turn; true while it is on (the frame's work ends).
bool photo_mode(uint64_t now, bool long_view) {
  const bool p_down = services.key_down(kScancodeP);
  // Entering needs a new press; a key that stays down counts on its first frame.
  const bool p_press = p_down && !live.last_p;
  live.last_p = p_down;
  const bool was_on = menu_photo_mode_active();
  // Called on every frame, on or off; the argument says whether to enter. While photo mode is on
  // it is false, so the same press cannot ask to enter again.
  menu_photo_mode_update(!was_on && (p_press || long_view));
  const bool on = menu_photo_mode_active();
  if (was_on && !on) {
    // The press that ended photo mode opens nothing when it is let go, and
    // a P still down from leaving it does not enter it again.
    live.view_press_ms = now;
    // A hold marked as fired makes view_button return false on release.
    live.view_fired = true;
    live.last_p = services.key_down(kScancodeP);
  }
  if (!on) return false;
  // Treats Escape as already down, so an Escape still held when photo mode ends is not taken for a
  // new press that opens the menu.
  live.last_escape = true;
  drop_pending_presses();
  return true;
}

bool menu_test_due(uint64_t now) {
  if (!live.menu_test_read) {
    live.menu_test_read = true;
    if (const char* text = env_get("KV_MENU_TEST")) {
      unsigned long a = 0, b = 0, c = 0;
      // "5,800,10" means first after 5 s, open for 800 ms, then 10 s between a close and the next
      // opening. Read at 2000 ms, it opens at 7000, closes at 7800 and opens again at 17800.
      // Without the third number it opens once.
      if (std::sscanf(text, "%lu,%lu,%lu", &a, &b, &c) >= 2) {
        live.menu_test_next_ms = now + a * 1000;
        live.menu_test_open_ms = b;
        live.menu_test_period_ms = c * 1000;
      }
    }
  }
  if (live.menu_test_next_ms == 0 || now < live.menu_test_next_ms) return false;
  live.menu_test_next_ms =
      live.menu_test_period_ms != 0 ? now + live.menu_test_open_ms + live.menu_test_period_ms : 0;
  menu_set_page_test_close(now + live.menu_test_open_ms);
  log_topic("frontend", "test menu open for %llu ms",
            static_cast<unsigned long long>(live.menu_test_open_ms));
  return true;
}

void show(Screen screen, int32_t row) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
}

void pick_set_up(bool controls, int32_t row) {
  MenuState& m = menu_state();
  m.pick_for_controls = controls;
  m.pick_return_page = Screen::InGame;
  m.pick_return_row = 0;
  // Cleared so that a restart noted by an earlier pick is not carried into this one.
  pick_restart() = PickRestart{};
  show(Screen::Pick, row);
}

// The page of a request code; false for a code with no page.
bool open_requested(int32_t code, int32_t player, bool opens_live) {
  MenuState& m = menu_state();
  // Measures the display again for pages that stop the game; a live page skips it.
  auto measure = [opens_live] {
    if (!opens_live) page_services().remeasure_display();
  };
  // Some pages have two codes, such as 1 and 4, 2 and 10, or 11 and 13. They open the same screen
  // and differ in `from_title_options`, which open_page sets from the code's range.
  switch (code) {
    case 0: {
      m.character_page_player = player;
      m.character_page_return_row = 0;
      const int32_t character = settings.character[player == 1 ? 1 : 0];
      // Opens on the row of the character and form the player has now.
      show(Screen::Characters, roster_index_of(character, player_character_form(player, character)));
      return true;
    }
    case 1:
    case 4:
      measure();
      show(Screen::Options, 0);
      return true;
    case 2:
    case 10:
      show(Screen::Mods, 0);
      return true;
    case 3:
      // Rows count from 0 and slots from 1: latest slot 7 opens on row 6, and no slot at all (0)
      // on row 0.
      show(Screen::SaveStates, std::max(latest_slot(), 1) - 1);
      return true;
    case 5:
      m.mods_subpage = 3;
      m.subpage_return_page = Screen::InGame;
      m.subpage_return_row = 0;
      show(Screen::ModsPage, 0);
      return true;
    case 6:
    case 7:
      measure();
      m.options_subpage = code == 6 ? 1 : 2;
      m.options_saved_row = 0;
      show(Screen::OptionsPage, 0);
      return true;
    case 8:
      measure();
      m.options_saved_row = m.graphics_saved_row = 0;
      show(Screen::Graphics, 0);
      return true;
    case 9:
      controls_set_edited_player(0);
      pick_set_up(true, player == 1 ? 1 : 0);
      return true;
    case 11:
    case 13:
      show(Screen::QuitAsk, 0);
      return true;
    case 12:
      // Here the request's player field says which question is asked, so `page_player` is set back
      // to 0 on the next line.
      m.pick_for_load = player == 1;
      m.page_player = 0;
      // The row starts on the present mode: 1 for co-op, 0 for solo.
      pick_set_up(false, settings.mod_coop ? 1 : 0);
      return true;
    default:
      return false;
  }
}

void open_modal() {
  MenuState& m = menu_state();
  // run_menu_modal does not return until the page has closed, and the game makes no frames
  // meanwhile; the watchdog would take that for a hang.
  services.watchdog_pause(true);
  m.split_at_open = settings.mod_split;
  // When the half is refused, or the page is not a Tome page, `half` goes back to -1 and the page
  // is not tied to one player's half.
  if (!menu_coop_tome_page_in_half(true, m.skin == PageSkin::Tome ? m.half : -1)) m.half = -1;
  // A false result is taken as a wish to quit. The lines below still run, so the watchdog resumes
  // and the asker sees the page close.
  if (!run_menu_modal()) page_services().request_quit();
  services.watchdog_pause(false);
  menu_coop_tome_page_in_half(false, -1);
  reset_page();
  count_close();
}

void open_live(int32_t code, uint64_t start_ns) {
  MenuState& m = menu_state();
  m.split_at_open = settings.mod_split;
  menu_coop_tome_page_in_half(true, -1);
  open_live_document();
  // From here on run_live_page goes to step_live_page and looks at no new request until the page
  // has closed. The watchdog is left running, as frames keep coming.
  live.live_state = 1;
  live_open.exchange(true);
  live.measured = 0;
  live.slowest_step_ns = live.longest_frame_ns = 0;
  live.last_step_start_ns = start_ns;
  log_topic("frontend", "page %d live: the title runs under it (%llu ms; set up in %.1f ms)", code,
            static_cast<unsigned long long>(SDL_GetTicks()), ms_of(services.now_ns() - start_ns));
}

// The part of KV_PAGE_TEST_KEYS for the n-th page opened by a request.
std::string test_keys_for(int32_t n) {
  const char* text = env_get("KV_PAGE_TEST_KEYS");
  if (text == nullptr) return {};
  const std::string all(text);
  size_t from = 0;
  // Steps over n bars: with "a|bc|d" and n = 1, `from` ends at 2 and the part is "bc". Too few
  // bars give an empty text.
  for (int32_t i = 0; i < n; ++i) {
    from = all.find('|', from);
    if (from == std::string::npos) return {};
    ++from;
  }
  // For the last part find returns npos; the huge length that results is cut by substr to the end
  // of the text.
  return all.substr(from, all.find('|', from) - from);
}

// Sets every per-page field to its default first, then applies the request. Code -1 is a page
// opened by a key, a button or the menu test: it takes none of the request's fields and runs as a
// plain modal page.
void open_page(int32_t code, uint64_t now, uint64_t start_ns) {
  MenuState& m = menu_state();
  const bool requested = code != -1;
  m.in_game = true;
  menus_over_game = true;
  show(Screen::InGame, 0);
  m.options_return_page = m.mods_return_page = Screen::InGame;
  m.game_requested = requested;
  m.from_title_options = code >= 4 && code <= 12;
  m.page_player = 0;
  m.skin = PageSkin::Plain;
  m.half = -1;
  m.list_top = 0;
  m.list_lines = static_cast<int32_t>(std::max(switch_number("KV_LIST_LINES", 0), 0L));
  if (!requested) return open_modal();

  const int32_t player = request.player.load();
  const int32_t skin = request.skin.load();
  const int32_t half = request.half.load();
  // Other skin numbers stay Plain, so no value outside the known skins reaches the enum.
  if (skin == 1 || skin == 2) m.skin = static_cast<PageSkin>(skin);
  m.half = m.skin == PageSkin::Tome ? half : -1;
  if (m.skin == PageSkin::Title) ensure_title_look_written();
  // KV_LIST_LINES wins over the usual length of a skinned list.
  if (m.skin != PageSkin::Plain && m.list_lines == 0) m.list_lines = kSkinnedListLines;
  log_topic("frontend", "page %d opened from the game's menu for player %d (skin %d, half %d)", code,
            player + 1, skin, m.half);
  // Counts requested pages alone, so the first part of the test keys belongs to the first request
  // whatever was opened by hand before it.
  menu_set_test_keys(test_keys_for(live.openings++), kTestKeysFirstMs);
  if (const long close_ms = switch_number("KV_PAGE_TEST_MS", 0); close_ms > 0)
    menu_set_page_test_close(now + static_cast<uint64_t>(close_ms));
  m.page_player = player;
  const bool opens_live = m.skin == PageSkin::Title && !title_page_pause();
  if (!open_requested(code, player, opens_live)) {
    log_topic("frontend", "page %d: no such page", code);
    reset_page();
    // Counted although nothing opened: the asker waits for the count to move and would otherwise
    // wait on.
    count_close();
    return;
  }
  // Taken after open_requested has chosen the screen; before that it would be the in-game menu set
  // above.
  m.root_screen = m.screen;
  if (opens_live) return open_live(code, start_ns);
  open_modal();
}

}  // namespace

void live_page_services_install(const LivePageServices* table) {
  // Null puts the program's own services back.
  services = table != nullptr ? *table : program_services();
}

int32_t request_page(int32_t page, int32_t player, int32_t skin, int32_t half) {
  request.player.exchange(player == 1 ? 1 : 0);
  request.skin.exchange(skin);
  const int32_t before = request.half.exchange(half == 0 || half == 1 ? half : -1);
  // Stored last, because the step looks for this code: once it sees the code, the player, skin and
  // half written above are there too. A second request made before the step runs replaces the
  // first.
  request.page.exchange(page);
  return before;
}

uint32_t page_close_count() { return close_count.load(std::memory_order_acquire); }

bool live_page_open() { return live_open.load(); }

void ensure_title_look_written() {
  // Success is remembered; a failure is tried again at the next call but logged once.
  if (live.title_look_written) return;
  live.title_look_written = menu_write_title_look((resource_dir() + "/video").c_str());
  if (live.title_look_written) {
    log_topic("frontend", "the title look's picture written (res/video/options-clean.png)");
  } else if (!live.title_look_failure_logged) {
    live.title_look_failure_logged = true;
    log_topic("frontend", "the title look's picture NOT written (no Options picture kept yet): black behind");
  }
}

bool title_page_pause() {
  static std::once_flag read;
  static bool pause = false;
  // call_once lets any thread ask; the switch is read a single time and later changes are not
  // seen.
  std::call_once(read, [] { pause = switch_number("KV_TITLE_PAGE_PAUSE", 0) != 0; });
  return pause;
}

bool title_look_backdrop_exists() {
  // A found file is remembered; while it is missing each call looks again, since it may be written
  // later.
  if (!live.backdrop_seen)
    live.backdrop_seen = regular_file_at((resource_dir() + "/video/options-clean.png").c_str());
  return live.backdrop_seen;
}

void open_live_document() {
  MenuState& m = menu_state();
  // Cleared before the page is built, or the flag left by the page before would close this one at
  // once.
  m.page_done = false;
  build_screen();
  services.show_document();
  MenuButtons dropped;
  // Uses up the press that opened the page, so it does not act on the first row.
  read_menu_buttons(&dropped);
}

// One frame's step, in a fixed order: cover, calibration test, overlays, then either the open live
// page or the search for a reason to open one. Photo mode comes before the request is taken, so a
// request made during it waits until it ends.
bool run_live_page() {
  const uint64_t start_ns = services.now_ns();
  const uint64_t now = services.ticks_ms();
  // Comes before the overlays, so notices and the frame counter stay visible on top of the black.
  title_state_cover();
  hdr_calibration_test(now);
  services.draw_overlays();
  if (live.live_state != 0) return step_live_page(start_ns);
  title_look_stage(start_ns);

  bool long_view = false;
  const bool short_view = view_button(now, &long_view);
  if (photo_mode(now, long_view)) return true;

  const bool escape = services.key_down(kScancodeEscape);
  MenuButtons pending;
  take_pending_presses(&pending);
  // A key edge, a short view press or a press caught between two steps; it opens the menu when the
  // debug menu is on.
  const bool signal = (escape && !live.last_escape) || short_view || pending.view;
  live.last_escape = escape;

  const bool test_due = menu_test_due(now);
  const int32_t code = request.page.exchange(-1);
  if (!test_due && code == -1 && !(signal && debug_menu_on())) return true;
  if (!services.load_document()) {
    // No page can show: a Solo / Co-op question gets the mode it has, and
    // the asker sees the count move.
    if (code == 12) post_pick_answer((request.player.load() == 1 ? 2 : 0) | (settings.mod_coop ? 1 : 0));
    if (code != -1) count_close();
    return true;
  }
  open_page(code, now, start_ns);
  return true;
}

bool show_message_page(const char* title, const char* text, bool offer_wait) {
  if (!services.load_document()) return false;
  MenuState& m = menu_state();
  // This page may come up over another one, so the screen and row are kept and put back
  // afterwards.
  const Screen screen = m.screen;
  const int32_t row = m.row;
  QuestionPage& question = question_page();
  m.problem_title = title != nullptr ? title : "";
  question.text = text != nullptr ? text : "";
  question.offer_keep_waiting = offer_wait;
  // Cleared first, so closing the page without choosing counts as no.
  question.answer = false;
  show(Screen::Problem, 0);
  // While the question is up no frame comes, and that is no new hang.
  services.watchdog_pause(true);
  const bool ok = run_menu_modal();
  services.watchdog_pause(false);
  show(screen, row);
  // The question used the same document as the live page under it, and its closing set
  // `page_done`. The live page is built and shown again here, or its next step would find it
  // closed.
  if (ok && live.live_state == 1) {
    m.page_done = false;
    build_screen();
    services.show_document();
  }
  return ok && question.answer;
}

void live_page_reset() {
  request.page = -1;
  request.player = 0;
  request.skin = 0;
  request.half = -1;
  // Also forgets that the test and debug switches were read, so the next step reads them again.
  // The close count and the installed services are kept.
  live = LiveState{};
  live_open = false;
}
