// Title automation (see pad_title.h).
#include "sdk/pad/read/pad_title.h"

#include <cstdio>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/read/pad_auto_input.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"

namespace {

// The title's menu needs a third of a second of quiet before the A lands, and
// a press that has not taken within a second is given up.
constexpr uint32_t TITLE_QUIET_READS = 20;
constexpr uint64_t PRESS_FRAMES = 60;

// A press has two sources, the restart request and the page's answer. Both end in pressed_row, and
// from there the press is handled alike.
struct TitleState {
  int32_t row_request = -2;  // -2 not read, -1 none, 0 Start Game, 1 Load Game
  bool seen = false;
  uint32_t wait_count = 0;
  int32_t pressed_row = -1;
  uint64_t press_stamp = 0;
  uint32_t press_count = 0;
};
TitleState g_title;

// Any row other than 1 is named Start Game.
const char* row_name(int32_t row) { return row == 1 ? "Load Game" : "Start Game"; }

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

bool main_menu_up(Machine* m) { return mem_read8(m, TITLE_MENU_STATE) == 7; }

void read_row_request(uint64_t frame) {
  if (g_title.row_request != -2) return;
  // Stored before the lookup, so an unset variable or any other text counts as no request and is
  // not read again.
  g_title.row_request = -1;
  const char* text = env_get("KV_TITLE_RESUME");
  if (text == nullptr) return;
  if (std::strcmp(text, "start") == 0) g_title.row_request = 0;
  if (std::strcmp(text, "load") == 0) g_title.row_request = 1;
  if (g_title.row_request >= 0)
    log_topic("title", "started again by the Solo / Co-op page: %s once the title is up (frame %llu)",
              row_name(g_title.row_request), ull(frame));
}

void start_press(int32_t row, uint64_t frame) {
  g_title.pressed_row = row;
  g_title.press_stamp = frame;
  g_title.press_count = 0;
}

// Waits for the main menu to stay undisturbed over consecutive reads, then places the cursor and
// starts the press. The request is used up whether it is pressed or given up.
void row_request(Machine* m, uint64_t frame, const PadCoopView& v, bool page_pending) {
  if (g_title.row_request < 0) return;
  const bool r13_valid = pad_small_data_valid(m);
  const bool up = main_menu_up(m);
  // Leaving the menu cancels the request only once the menu was seen undisturbed; before that, a
  // menu that is not up just means more waiting.
  if (g_title.seen && r13_valid && !up) {
    log_topic("title", "the title left its main menu before the A for %s: not pressed (frame %llu)",
              row_name(g_title.row_request), ull(frame));
    g_title.row_request = -1;
    return;
  }
  if (!r13_valid || !up || dvd_title_state_frame != 0 || pad_skip_intro_running() || page_pending ||
      v.page_hold || g_title.pressed_row >= 0) {
    // One disturbed read restarts the count, so the 20 reads must follow each other without a gap.
    g_title.wait_count = 0;
    return;
  }
  g_title.seen = true;
  if (++g_title.wait_count < TITLE_QUIET_READS) return;
  const int32_t row = g_title.row_request;
  // The cursor has to be on the row before the press starts, since pressed_row drops the press as
  // soon as the two differ.
  mem_write32(m, TITLE_MENU_CURSOR, static_cast<uint32_t>(row));
  start_press(row, frame);
  g_title.row_request = -1;
  log_topic("title", "%s, %s (started again for it): A pressed for it (frame %llu)", row_name(row),
            v.coop_on ? "co-op" : "solo", ull(frame));
}

void page_answer(uint64_t frame, bool hold_cleared, const TitlePageRequest& request) {
  // The page has closed once the close count differs from the one kept in the request. A read
  // whose ports were cleared by the hold leaves the answer for a later read.
  if (!request.pending || hold_cleared || sdk_page_close_count() == request.close_count) return;
  // Ended before the answer is looked at, so every outcome below uses the request up.
  sdk_title_page_request_end();
  // An answer is the row times two plus 1 for co-op: 3 is Load Game in co-op, 0 is Start Game
  // solo. Negative means no pick.
  const int32_t answer = sdk_take_pick_answer();
  if (answer < 0) {
    log_topic("title", "the Solo / Co-op page closed with no pick: the main menu, %s lit (frame %llu)",
              row_name(request.row), ull(frame));
  } else if (answer / 2 == request.row) {
    start_press(request.row, frame);
    log_topic("title", "%s, %s: A pressed for it (frame %llu)", row_name(request.row),
              (answer & 1) != 0 ? "co-op" : "solo", ull(frame));
  } else {
    log_topic("title", "the Solo / Co-op answer was for another row (%d): nothing pressed (frame %llu)",
              answer / 2, ull(frame));
  }
}

void pressed_row(Machine* m, uint64_t frame, PadState& p) {
  if (g_title.pressed_row < 0) return;
  const char* why = nullptr;
  // The subtraction is unsigned: a frame that moved back behind the stamp gives a huge difference
  // and drops the press as well.
  if (frame - g_title.press_stamp > PRESS_FRAMES) {
    why = "a second went by";
  } else if (!main_menu_up(m)) {
    why = "the title left its main menu";
  } else if (static_cast<int32_t>(mem_read32(m, TITLE_MENU_CURSOR)) != g_title.pressed_row) {
    why = "the cursor moved";
  } else {
    // Three reads down and three up, repeated, so a press the menu missed is followed by a fresh
    // one.
    if (g_title.press_count % 6 < 3) pad_auto_press(p, PAD_BUTTON_A);
    ++g_title.press_count;
    return;
  }
  log_topic("title", "the A for %s dropped: %s (frame %llu)", row_name(g_title.pressed_row), why, ull(frame));
  g_title.pressed_row = -1;
}

}  // namespace

// The press step runs last, so a press started by either step before it reaches port0 in the same
// read. The request is fetched once and both steps judge the same copy.
void pad_title_automation(Machine* m, uint64_t frame, const PadCoopView& v, bool hold_cleared,
                          PadState& port0) {
  read_row_request(frame);
  TitlePageRequest request;
  sdk_title_page_request_get(&request);
  row_request(m, frame, v, request.pending);
  page_answer(frame, hold_cleared, request);
  pressed_row(m, frame, port0);
}

void pad_title_reset() { g_title = TitleState{}; }

int32_t pad_title_pressed_row() { return g_title.pressed_row; }
void pad_title_clear_pressed_row() { g_title.pressed_row = -1; }
// The unread state -2 is reported as -1.
int32_t pad_title_restart_row() { return g_title.row_request >= 0 ? g_title.row_request : -1; }
void pad_title_clear_restart_row() {
  // An unread -2 is kept, so clearing early does not stop KV_TITLE_RESUME from being read later.
  if (g_title.row_request >= 0) g_title.row_request = -1;
}
void title_resume_action(uint64_t frame) { read_row_request(frame); }
