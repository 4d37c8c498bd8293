// The title screen's hooks (see title_hooks.h). The game's own title keeps
// working whenever a hook's conditions do not hold: each either leaves the
// game's routine to run or watches it as a notify hook.
#include "coop/menus/title_hooks.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "machine/cpu/guest_call.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_title.h"
#include "sdk/upper_hooks.h"

namespace {

constexpr uint32_t TITLE_BUSY = 0x800AF00C;          // non-zero while the title is busy
constexpr uint32_t TITLE_A_CALL = 0x8013E154;        // the call the game's own A handler makes
constexpr uint32_t SOUND_PLAY = 0x8019DB90;          // (sound, volume) -> handle
constexpr uint32_t SOUND_STOP = 0x8019DC00;          // (handle)
// The hooks compare the link register with these return addresses, each four bytes past its call,
// to act on one call site and leave the routine's other callers alone.
constexpr uint32_t QUADS_CALL_RETURN = 0x8001D598;   // the Options list's draw from 0x8001D594
constexpr uint32_t ROW_ROUTINE_RETURN = 0x8001E430;  // the main menu's row routine from 0x8001E42C
constexpr uint32_t AREA_CALL_RETURN = 0x80110A30;
constexpr uint32_t CO_OP_AREA = 0x82000000;
// The area starts 0x2000000 bytes into RAM, so RAM must reach 0x2D8020 bytes beyond its start
// before the address may be given out.
constexpr uint32_t CO_OP_AREA_RAM = 0x22D8020;
constexpr uint32_t SOUND_CHOOSE = 633;
constexpr uint32_t SOUND_CHOOSE_LOOP = 632;
constexpr uint32_t SOUND_VOLUME = 100;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFF;
constexpr uint8_t PAGE_MAIN_MENU = 7;
constexpr uint8_t PAGE_OPTIONS = 14;
constexpr int32_t CHOOSE_CHARACTER_ROW = 5;
constexpr int32_t LIST_ROWS = 14;
constexpr int32_t GAME_OPTIONS_ROWS = 8;
// 14 rows less the 9 slots of LIST_SLOT_Y: at scroll 5 the last row stands in the last slot.
constexpr int32_t MAX_SCROLL = 5;
constexpr int32_t BANK_TRIES = 120;
constexpr uint64_t LOOP_RETRY_FRAMES = 60;
// The picture the title's bank holds for the Options page.
constexpr uint32_t OPTIONS_WIDTH = 850;
constexpr uint32_t OPTIONS_HEIGHT = 480;
constexpr uint32_t FORMAT_CMPR = 14;
// CMPR stores 8x8 blocks of 32 bytes. A width of 850 rounds up to 107 blocks and 480 makes 60, so
// 107 * 60 * 32 = 205440.
constexpr uint32_t OPTIONS_BYTES = 205440;
constexpr uint32_t PICTURE_HEADER_BYTES = 36;

// The host state of the title's hooks. Game thread.
struct TitleHooks {
  bool list_active = false;
  int32_t scroll = 0;
  int32_t announced_scroll = -1;  // the quads' copy last announced (log only)
  TitlePageRequest pick{};        // the Solo / Co-op question asked, not answered yet
  bool idle_held = false;
  // The page close count when the hold began; a different count later means that the page has
  // closed.
  uint32_t idle_count = 0;
  int32_t bank_tries = 0;   // -1 when done
  int64_t test_frame = -2;  // -2 unread, -1 none
  int32_t test_page = 0;
  int32_t test_argument = 0;
  uint64_t loop_retry_frame = 0;
  // 0 until an A pressed for a pick has gone through.
  uint64_t pick_press_frame = 0;
  int32_t pick_env = -2;  // -2 unread
};
TitleHooks title;

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// An address outside RAM reads as page 0, which is neither of the pages the hooks act on.
uint8_t page_byte(Machine* m) {
  return coop_pointer_ok(m, TITLE_PAGE_BYTE, 1) ? *coop_host(m, TITLE_PAGE_BYTE) : 0;
}
int32_t selected_row(Machine* m) { return static_cast<int32_t>(coop_read32(m, TITLE_SELECTED_ROW)); }

// The program's additions apply while the game's small-data word is 0.
bool additions_on(Machine* m) { return coop_sdata_read(m, TITLE_ADDITIONS_WORD) == 0; }

// A call that fails gives 0 as well, so title_busy takes a failed call for "not busy". Where 0
// would mislead, guest_call is used directly.
uint32_t call(Machine* m, uint32_t address, std::initializer_list<uint32_t> args) {
  uint32_t result = 0;
  if (!guest_call(m, address, args.begin(), static_cast<int>(args.size()), 0.0, &result)) return 0;
  return result;
}

bool title_busy(Machine* m) { return call(m, TITLE_BUSY, {}) != 0; }
uint32_t play_sound(Machine* m, uint32_t sound) { return call(m, SOUND_PLAY, {sound, SOUND_VOLUME}); }

// Taken before the page is requested, so that the stored count is the one from before that page
// can close.
void hold_idle_clock() {
  title.idle_held = true;
  title.idle_count = coop_page_close_count();
}

const char* row_name(int32_t row) { return row == 1 ? "Load Game" : "Start Game"; }

// --- the Options page's list ---------------------------------------------------

// The game's rows 0 to 7 of the Options page: their quads, the game's y and
// the list slots' y.
struct OptionsRow {
  // Only the first `count` entries hold quad numbers. The rest are 0, which would name quad 0 if
  // they were read.
  uint8_t quads[4];
  uint8_t count;
  int16_t game_y;
};
constexpr OptionsRow OPTIONS_ROWS[GAME_OPTIONS_ROWS] = {
    {{23}, 1, 111}, {{14, 16, 17}, 3, 150}, {{15, 18, 19}, 3, 188},    {{5, 12, 13}, 3, 236},
    {{6}, 1, 276},  {{7}, 1, 323},          {{8, 20, 21, 22}, 4, 370}, {{9}, 1, 406},
};
// These have one entry per visible slot, nine in all, while LIST_ROW_NAMES starts at row 8, the
// first row past the game's own.
constexpr int16_t LIST_SLOT_Y[] = {111, 153, 195, 237, 280, 322, 364, 406, 448};
constexpr const char* LIST_ROW_NAMES[] = {"Display", "Sound", "Graphics", "Controls", "Mods", "Quit game"};

constexpr uint32_t QUAD_BYTES = 24;
constexpr uint32_t VERTEX_BYTES = 6;

// A quad is four vertices of three big-endian 16-bit values, x, y and z: 6 bytes a vertex and 24 a
// quad.
int16_t quad_value(const uint8_t* quad, int vertex, int field) {
  return static_cast<int16_t>(be_load16(quad + vertex * VERTEX_BYTES + field * 2));
}
void set_quad_value(uint8_t* quad, int vertex, int field, int16_t value) {
  be_store16(quad + vertex * VERTEX_BYTES + field * 2, static_cast<uint16_t>(value));
}

// The copy of the quads for scroll `s`: the rows above the list emptied,
// the others moved to their slots.
void lay_out_copy(uint8_t* copy, int32_t s) {
  // Expects a fresh copy of the game's quads: the moves are relative to the game's y, so a second
  // pass over the same copy would shift the rows twice.
  for (int32_t i = 0; i < GAME_OPTIONS_ROWS; ++i) {
    const OptionsRow& row = OPTIONS_ROWS[i];
    for (uint8_t q = 0; q < row.count; ++q) {
      uint8_t* quad = copy + QUAD_BYTES * row.quads[q];
      if (i < s) {
        // Putting the other three corners on the first leaves a quad without area, so the row
        // stays in the list of quads but shows nothing.
        for (int v = 1; v < 4; ++v) {
          for (int f = 0; f < 3; ++f) set_quad_value(quad, v, f, quad_value(quad, 0, f));
        }
      } else {
        // The quads of a row move by one amount and keep their places relative to each other. At
        // scroll 2, row 3 (y 236) goes to slot 1 (y 153), a shift of -83.
        const int16_t shift = static_cast<int16_t>(LIST_SLOT_Y[i - s] - row.game_y);
        for (int v = 0; v < 4; ++v)
          set_quad_value(quad, v, 1, static_cast<int16_t>(quad_value(quad, v, 1) + shift));
      }
    }
  }
}

// The values the Options picture shows: bit 0 the word at 0x80307180, bit 1
// and bit 2 two small-data words, bits 3-4 a third below 3.
uint32_t options_values(Machine* m) {
  uint32_t values = coop_read32(m, 0x80307180) & 1;
  if (coop_sdata_read(m, -24660) != 0) values |= 2;
  values |= (coop_sdata_read(m, -23608) & 1) << 2;
  const uint32_t third = coop_sdata_read(m, -23012);
  // A third value of 3 or more leaves bits 3-4 at 0, the same as a value of 0. With the first two
  // bits set, the third clear and a value of 2, the result is 1 + 2 + 16 = 19.
  if (third < 3) values |= third << 3;
  return values;
}

// --- the main menu's quads -------------------------------------------------------

struct MenuQuad {
  uint32_t number;
  uint32_t address;
  TitleRect game;
  TitleRect repainted;
};
// The addresses lie 24 bytes apart, one quad each. In the repainted layout the last two numbers of
// each rectangle are 34 larger, and quad 3 also moves by 10 in its first two.
constexpr MenuQuad MENU_QUADS[] = {
    {2, 0x8023C7B0, {452, 556, 323, 378}, {452, 556, 357, 412}},
    {3, 0x8023C7C8, {367, 614, 348, 428}, {377, 624, 382, 462}},
    {4, 0x8023C7E0, {442, 564, 382, 441}, {442, 564, 416, 475}},
};

void write_quad(Machine* m, uint32_t address, const TitleRect& r) {
  if (!coop_pointer_ok(m, address, QUAD_BYTES)) return;
  uint8_t* quad = coop_host(m, address);
  // The corners go round the rectangle from (x0, y0). title_quad_matches builds the same order, so
  // a quad written here is recognised there on the next frame.
  const int16_t points[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
  for (int v = 0; v < 4; ++v) {
    set_quad_value(quad, v, 0, points[v][0]);
    set_quad_value(quad, v, 1, points[v][1]);
    set_quad_value(quad, v, 2, -1);
  }
}

// --- the title's frame ------------------------------------------------------------

void page_test(Machine* m, uint32_t menu_row, uint64_t frame) {
  // The variable is read once, as frame:page with an optional :argument. "600:12:1" asks for page
  // 12 with argument 1; the frame is the earliest one allowed.
  if (title.test_frame == -2) {
    title.test_frame = -1;
    if (const char* text = std::getenv("KV_TITLE_PAGE_TEST")) {
      long long at = 0;
      int page = 0, argument = 0;
      if (std::sscanf(text, "%lld:%d:%d", &at, &page, &argument) >= 2 && at >= 0) {
        title.test_frame = at;
        title.test_page = page;
        title.test_argument = argument;
      }
    }
  }
  // Returning here keeps the request, so a test whose frame passes on another page still opens
  // once the main menu is up.
  if (title.test_frame < 0 || frame < static_cast<uint64_t>(title.test_frame) || menu_row > 7 ||
      page_byte(m) != PAGE_MAIN_MENU) {
    return;
  }
  title.test_frame = -1;  // once
  log_topic("title", "test: page %d opened (frame %llu)", title.test_page, ull(frame));
  hold_idle_clock();
  hold_pad_for_page(m);
  coop_request_page(title.test_page, title.test_argument, 1, -1);
}

void menu_quads(Machine* m, bool repainted) {
  for (const MenuQuad& q : MENU_QUADS) {
    const TitleRect& wanted = repainted ? q.repainted : q.game;
    // A quad that already has the wanted layout is not written again, so the steady state costs
    // only the comparison.
    if (title_quad_matches(m, q.address, wanted)) continue;
    // Only a quad in one of the two known layouts is overwritten, which keeps this from damaging
    // data that is something else. It also puts the game's layout back when the repainted menu
    // goes away.
    if (title_quad_matches(m, q.address, q.game) || title_quad_matches(m, q.address, q.repainted)) {
      write_quad(m, q.address, wanted);
    } else {
      log_topic("title", "the main menu's quad %u is not as expected: left alone", q.number);
    }
  }
}

void choose_character_loop(Machine* m, uint64_t frame) {
  // The handle word doubles as the "already playing" mark: while it holds a handle no second loop
  // is started over the first.
  if (page_byte(m) != PAGE_MAIN_MENU || !additions_on(m) || !coop_main_menu_repainted() ||
      selected_row(m) != CHOOSE_CHARACTER_ROW || coop_read32(m, TITLE_LOOP_HANDLE) != NO_HANDLE ||
      frame < title.loop_retry_frame) {
    return;
  }
  // Calls the guest directly because call() turns a failure into 0, which would then be stored as
  // if it were a handle.
  uint32_t handle = NO_HANDLE;
  const uint32_t args[] = {SOUND_CHOOSE_LOOP, SOUND_VOLUME};
  const bool played = guest_call(m, SOUND_PLAY, args, 2, 0.0, &handle);
  if (played && handle != NO_HANDLE) {
    coop_write32(m, TITLE_LOOP_HANDLE, handle);
    log_topic("title", "Choose Character's loop: sound %u, handle 0x%08X (frame %llu)", SOUND_CHOOSE_LOOP,
              handle, ull(frame));
  } else {
    // Without the wait a sound that cannot start would be tried on each frame. A failure at frame
    // 1000 is next tried at 1060.
    title.loop_retry_frame = frame + LOOP_RETRY_FRAMES;
    log_topic("title",
              "Choose Character's loop did not start (sound %u): tried again in a second (frame %llu)",
              SOUND_CHOOSE_LOOP, ull(frame));
  }
}

void idle_clock(Machine* m, uint64_t frame) {
  if (!title.idle_held) return;
  // The flag is cleared anew on each frame of the hold, and once more on the frame that notices
  // the close, before the hold is dropped.
  coop_write32(m, TITLE_FLAGS, coop_read32(m, TITLE_FLAGS) & ~uint32_t{2});
  if (coop_page_close_count() != title.idle_count) {
    title.idle_held = false;
    log_topic("title", "the page closed: the idle clock starts again (frame %llu)", ull(frame));
  }
}

void title_choose_character(Machine* m) {
  // Both accept hooks come here for any row, so the page and row are checked again. The r13 check
  // stands before additions_on, which reads small data.
  if (page_byte(m) != PAGE_MAIN_MENU || !coop_r13_valid(m) || !additions_on(m) ||
      !coop_main_menu_repainted() || selected_row(m) != CHOOSE_CHARACTER_ROW) {
    return;
  }
  log_topic("title", "Choose Character (frame %llu)", ull(coop_frame(m)));
  hold_idle_clock();
  hold_pad_for_page(m);
  coop_request_page(5, 0, 1, -1);
}

// What the A on Start Game or Load Game does: true when the game's handler
// runs.
bool start_or_load(Machine* m, int32_t row) {
  const uint64_t frame = coop_frame(m);
  const char* name = row_name(row);
  // This is the A that PADRead presses once a row has been picked. It is tested before the pending
  // question and the busy check, and cleared so that the next A on the row asks again.
  if (pad_title_pressed_row() == row) {
    pad_title_clear_pressed_row();
    // At least 1, so that a press on frame 0 still differs from the initial 0.
    title.pick_press_frame = std::max<uint64_t>(frame, 1);
    log_topic("title", "%s goes on: the A pressed for the pick (frame %llu)", name, ull(frame));
    return true;
  }
  if (title.pick.pending) return false;  // the page is open: the press is swallowed
  // A busy title gets no page; the game's own handler deals with the press.
  if (title_busy(m)) return true;
  title_resume_action(frame);
  // An A started again for the row it was pressed on goes straight through. If the cursor is now
  // on the other row, the press falls through to the question like a new one.
  if (const int32_t restart = pad_title_restart_row(); restart >= 0) {
    pad_title_clear_restart_row();
    const bool same = restart == row;
    log_topic("title", "%s: the player's own A, started again for %s: %s (frame %llu)", name,
              same ? "it" : "the other row", same ? "it goes on, no page" : "the page asks", ull(frame));
    if (same) return true;
  }
  if (const int32_t mode = title_pick_env(); mode >= 0) {
    const bool coop = mode == 1;
    // The handler runs in either case. When the rooms would need a restart, the setting and the
    // running mode both stay as they are, and only the log tells that the choice was not taken.
    if (coop_rooms_need_restart(coop)) {
      log_topic("title", "%s: KV_TITLE_PICK=%s needs the game started again: this run's %s kept (frame %llu)",
                name, coop ? "coop" : "solo", coop_state.mod_coop != 0 ? "co-op" : "solo", ull(frame));
    } else {
      coop_set_mod_coop_setting(coop);
      coop_state.mod_coop = coop ? 1 : 0;
      log_topic("title", "%s: %s (KV_TITLE_PICK, no page, frame %llu)", name, coop ? "co-op" : "solo",
                ull(frame));
    }
    return true;
  }
  // Ask: the page opens over the title; PADRead presses A for the row picked.
  call(m, TITLE_A_CALL, {});
  // Each word is set to NO_HANDLE after its sound is stopped. A stale handle left in the loop's
  // word would keep choose_character_loop from starting the loop again.
  for (uint32_t at : {TITLE_LOOP_HANDLE, TITLE_SOUND_HANDLE}) {
    const uint32_t handle = coop_read32(m, at);
    if (handle != NO_HANDLE) call(m, SOUND_STOP, {handle});
    coop_write32(m, at, NO_HANDLE);
  }
  play_sound(m, SOUND_CHOOSE);
  log_topic("title", "%s: Solo or Co-op? (frame %llu)", name, ull(frame));
  hold_idle_clock();
  hold_pad_for_page(m);
  // Recorded before the page is requested, with the close count from before it opens. From here
  // until title_page_request_end, further presses on these rows are swallowed.
  title.pick = {true, row, coop_page_close_count()};
  coop_request_page(12, row, 1, -1);
  return false;
}

// The header at `header` of a TPL picture with its data in RAM.
struct PictureHeader {
  uint32_t height, width, format, data;
};
bool picture_header(Machine* m, uint32_t header, PictureHeader* out) {
  // The whole header must lie in RAM, as a wrong size would be refused.
  if (!coop_pointer_ok(m, header, PICTURE_HEADER_BYTES)) return false;
  // A TPL image header gives the height before the width. The data address is only read here; the
  // caller checks that the picture's bytes lie in RAM.
  const uint8_t* h = coop_host(m, header);
  out->height = be_load16(h);
  out->width = be_load16(h + 2);
  out->format = be_load32(h + 4);
  out->data = be_load32(h + 8);
  return true;
}

}  // namespace

// Call it before coop_request_page, as the callers here do, so that the stored close count is
// older than the page.
void hold_pad_for_page(Machine* m) {
  coop_state.game_menu_request = 1;
  coop_state.game_menu_close_count = coop_page_close_count();
  log_topic("title", "the pad is the page's (frame %llu)", ull(coop_frame(m)));
}

int32_t title_pick_env() {
  if (title.pick_env == -2) {
    // Set before the text is looked at, so an unknown value is logged once and afterwards counts
    // as no choice. 0 stands for solo and 1 for co-op.
    title.pick_env = -1;
    const char* text = std::getenv("KV_TITLE_PICK");
    if (text != nullptr && *text != '\0') {
      if (std::strcmp(text, "solo") == 0) {
        title.pick_env = 0;
      } else if (std::strcmp(text, "coop") == 0 || std::strcmp(text, "co-op") == 0) {
        title.pick_env = 1;
      } else {
        log_topic("title", "KV_TITLE_PICK=%s: not solo or coop, the page asks", text);
      }
    }
  }
  return title.pick_env;
}

// An exact comparison, z of -1 included. A quad outside RAM does not match any rectangle, so
// menu_quads leaves it alone.
bool title_quad_matches(Machine* m, uint32_t address, const TitleRect& r) {
  if (!coop_pointer_ok(m, address, QUAD_BYTES)) return false;
  const uint8_t* quad = coop_host(m, address);
  const int16_t points[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
  for (int v = 0; v < 4; ++v) {
    if (quad_value(quad, v, 0) != points[v][0] || quad_value(quad, v, 1) != points[v][1] ||
        quad_value(quad, v, 2) != -1) {
      return false;
    }
  }
  return true;
}

void title_cursor_step_hook(Machine* m) {
  if (!coop_r13_valid(m)) return;
  const uint8_t page = page_byte(m);
  if (page == PAGE_OPTIONS) {
    if (additions_on(m) && coop_options_list_painted()) {
      // The longer count is written only while the title is not busy, but the return is taken
      // either way, so the clean-up below cannot cut the list back to 8 rows.
      if (!title_busy(m)) coop_write32(m, TITLE_ROW_COUNT, LIST_ROWS);
      return;
    }
    if (static_cast<int32_t>(coop_read32(m, TITLE_ROW_COUNT)) > GAME_OPTIONS_ROWS) {
      log_topic("title", "Options without the list: 8 rows again (frame %llu)", ull(coop_frame(m)));
      coop_write32(m, TITLE_ROW_COUNT, GAME_OPTIONS_ROWS);
    }
    // With the list gone, a cursor on one of the added rows would point at nothing the game knows:
    // row 10 becomes row 7.
    if (selected_row(m) >= GAME_OPTIONS_ROWS) coop_write32(m, TITLE_SELECTED_ROW, GAME_OPTIONS_ROWS - 1);
    return;
  }
  if (page != PAGE_MAIN_MENU || !additions_on(m) || !coop_main_menu_repainted()) return;
  // Choose Character comes after Load Game; rows 3 and 4 follow as many bits
  // of the menu's bit set say.
  int32_t order[6] = {0, 1, CHOOSE_CHARACTER_ROW, 2};
  // The rows in use: 0, 1, 5, 2 with no bit set, 0, 1, 5, 2, 4 with one, and 0, 1, 5, 2, 3, 4 with
  // two or more.
  int n = 4;
  const int bits = std::popcount(
      static_cast<uint8_t>(coop_pointer_ok(m, TITLE_MENU_BITS, 1) ? *coop_host(m, TITLE_MENU_BITS) : 0));
  if (bits == 1) order[n++] = 4;
  if (bits >= 2) {
    order[n++] = 3;
    order[n++] = 4;
  }
  const int32_t row = selected_row(m);
  const int* at = std::find(order, order + n, row);
  // A cursor on a row outside this order is left to the game's own step.
  if (at == order + n) return;
  const int d = static_cast<int32_t>(m->cpu.gpr[3]) < 0 ? -1 : 1;
  // Adding n before the remainder keeps a step back from the first row positive: with n = 4, (0 +
  // 4 - 1) % 4 = 3, which is row 2.
  const int q = (static_cast<int>(at - order) + n + d) % n;
  // Six rows, so that row 5 counts as a row. The row stored next is one step short of the goal:
  // going down from Load Game, the goal is 5 and 4 is stored. For a goal of 0 going down it is -1.
  coop_write32(m, TITLE_ROW_COUNT, 6);
  // The game's own step of d lands on order[q].
  coop_write32(m, TITLE_SELECTED_ROW, static_cast<uint32_t>(order[q] - d));
}

void title_accept_notify_hook(Machine* m) {
  const int32_t row = selected_row(m);
  if (page_byte(m) == PAGE_OPTIONS && coop_r13_valid(m) && additions_on(m) && coop_options_list_painted() &&
      !title_busy(m) && row >= GAME_OPTIONS_ROWS && row < LIST_ROWS) {
    log_topic("title", "Options row %u, %s (frame %llu)", static_cast<uint32_t>(row),
              LIST_ROW_NAMES[row - GAME_OPTIONS_ROWS], ull(coop_frame(m)));
    hold_pad_for_page(m);
    // Rows 8 to 13 open pages 6 to 11.
    coop_request_page(row - 2, 0, 1, -1);
    return;
  }
  // Any other accept ends up here, and title_choose_character itself returns unless the main
  // menu's row 5 is chosen.
  title_choose_character(m);
}

void title_options_scroll_hook(Machine* m) {
  const int32_t row = static_cast<int32_t>(m->cpu.gpr[3]);
  if (!coop_r13_valid(m) || !additions_on(m) || !coop_options_list_painted()) {
    // With the list inactive, title_options_quads_hook leaves the game's own quads in place, and
    // the next time the list shows it starts at scroll 0.
    title.list_active = false;
    title.scroll = 0;
    coop_set_title_options_view(-1, 0, 0);
    return;
  }
  title.list_active = true;
  // The scroll moves only as far as needed to keep the row among the nine slots. From scroll 0,
  // row 9 gives 1 and row 13 gives 5; from scroll 5, row 4 gives 4, while row 6 keeps 5.
  const int32_t s = std::max(0, std::min({MAX_SCROLL, row, std::max(row - 8, title.scroll)}));
  if (s != title.scroll) {
    log_topic("title", "Options scroll %d (row %d, frame %llu)", s, row, ull(coop_frame(m)));
    title.scroll = s;
  }
  // Each scroll from 0 to 5 has a copy of its own, so guest memory must hold six of them from
  // TITLE_QUAD_COPIES on.
  const uint32_t copy = TITLE_QUAD_COPIES + TITLE_QUADS_BYTES * static_cast<uint32_t>(s);
  if (coop_pointer_ok(m, TITLE_OPTIONS_QUADS, TITLE_QUADS_BYTES) &&
      coop_pointer_ok(m, copy, TITLE_QUADS_BYTES)) {
    // Copied afresh on each call, because lay_out_copy shifts what it finds. The game's own quads
    // are never changed.
    std::memmove(coop_host(m, copy), coop_host(m, TITLE_OPTIONS_QUADS), TITLE_QUADS_BYTES);
    lay_out_copy(coop_host(m, copy), s);
  }
  coop_set_title_options_view(row, s, options_values(m));
}

void title_options_quads_hook(Machine* m) {
  // Only the Options list's own draw is redirected, and only when it passes the expected quads.
  // The scroll hook has to run first, since it fills the copy used here.
  if (m->cpu.lr != QUADS_CALL_RETURN || !title.list_active || m->cpu.gpr[4] != TITLE_OPTIONS_QUADS) return;
  const uint32_t copy = TITLE_QUAD_COPIES + TITLE_QUADS_BYTES * static_cast<uint32_t>(title.scroll);
  m->cpu.gpr[4] = copy;
  if (title.scroll != title.announced_scroll) {
    title.announced_scroll = title.scroll;
    log_topic("title", "Options quads from the copy for scroll %u (0x%08X)",
              static_cast<uint32_t>(title.scroll), copy);
  }
}

void title_accept_pick_hook(Machine* m) {
  bool handler_runs = true;
  if (page_byte(m) == PAGE_MAIN_MENU && coop_r13_valid(m)) {
    const int32_t row = selected_row(m);
    if (row == CHOOSE_CHARACTER_ROW) {
      // Without the repainted menu, row 5 is left to the game's handler.
      if (additions_on(m) && coop_main_menu_repainted()) {
        // The game's handler will not run for this row, so the call and the sound that go with an
        // accept are made here.
        call(m, TITLE_A_CALL, {});
        play_sound(m, SOUND_CHOOSE);
        title_choose_character(m);
        handler_runs = false;
      }
    } else if (row == 0 || row == 1) {
      handler_runs = start_or_load(m, row);
    }
  }
  // After the guest calls, which clear the flags.
  hook_set_pc = 0;
  // 0 when the press was used up here, by a page opened or already open; otherwise the game's
  // handler gets it.
  hook_run_guest_after = handler_runs ? 1 : 0;
}

void title_main_menu_frame_hook(Machine* m) {
  if (m->cpu.gpr[3] != 7 || !coop_r13_valid(m)) return;
  const uint64_t frame = coop_frame(m);
  const uint32_t menu_row = m->cpu.gpr[4];
  if (title.bank_tries != -1) {
    // The search ends as soon as the picture is there, whichever way it was loaded.
    if (coop_options_picture_loaded()) {
      // The next 120 frames of the main menu may look for the bank; the one after gives up. -1
      // stops the search for good, until title_hooks_reset.
      title.bank_tries = -1;
    } else if (++title.bank_tries > BANK_TRIES) {
      log_topic("title", "no title bank at 0x%08X: the Options picture is kept when Options is drawn",
                TITLE_BANK_WORD);
      title.bank_tries = -1;
    } else {
      const uint32_t bank = coop_read32(m, TITLE_BANK_WORD);
      if (coop_pointer_ok(m, bank, 4) && coop_read32(m, bank) == TPL_MAGIC) {
        // Marked done before the look, so a bank that is found gets one look, whether or not it
        // yields a picture.
        title.bank_tries = -1;
        title_bank_look(m, bank, frame);
      }
    }
  }
  page_test(m, menu_row, frame);
  const bool additions = additions_on(m);
  coop_set_title_menu_row(additions ? static_cast<int32_t>(menu_row) : -1);
  const bool repainted = additions && coop_main_menu_repainted();
  // Also called when the additions are off, as that is when the game's own layout has to be put
  // back.
  menu_quads(m, repainted);
  choose_character_loop(m, frame);
  idle_clock(m, frame);
}

void title_row_routine_hook(Machine* m) {
  // The row the game does not know is the program's.
  const bool ours = m->cpu.lr == ROW_ROUTINE_RETURN && m->cpu.gpr[3] == CHOOSE_CHARACTER_ROW;
  // Row 5 from that one call skips the routine; other rows and other callers still get it.
  hook_run_guest_after = ours ? 0 : 1;
}

void coop_area_answer_hook(Machine* m) {
  // The area is given out only in co-op with a second player's object present and enough RAM.
  // Otherwise the game's routine answers.
  if (m->cpu.lr == AREA_CALL_RETURN && coop_r13_valid(m) && m->ram_size >= CO_OP_AREA_RAM &&
      coop_state.mod_coop != 0 && coop_state.p2_object != 0) {
    m->cpu.gpr[3] = CO_OP_AREA;
    hook_run_guest_after = 0;
    hook_set_pc = 0;
    return;
  }
  hook_run_guest_after = 1;
}

// The request is copied out even when none is pending; the return value tells whether its row and
// count mean anything.
bool title_page_request_get(TitlePageRequest* request) {
  *request = title.pick;
  return title.pick.pending;
}

// Clearing `pending` lets start_or_load take presses on the two rows again.
void title_page_request_end() { title.pick = {}; }

uint64_t title_pick_press_frame() { return title.pick_press_frame; }

bool title_bank_look(Machine* m, uint32_t bank, uint64_t frame) {
  const uint32_t count = coop_read32(m, bank + 4);
  const uint32_t table = coop_read32(m, bank + 8);
  // At least 3 pictures, since picture 2 is tried first, and at most 512, which bounds the table
  // at 4096 bytes and keeps count * 8 from overflowing.
  if (count < 3 || count > 512 || !coop_pointer_ok(m, table, count * 8)) {
    log_topic("title", "the title bank has %u pictures at 0x%08X: no Options picture taken", count, bank);
    return true;
  }
  std::vector<uint8_t> data;
  for (uint32_t k = 0; k < count; ++k) {
    // Picture 2 first, then 0, 1, 3, 4, ...
    const uint32_t i = k == 0 ? 2 : k <= 2 ? k - 1 : k;
    PictureHeader h;
    // Each table entry is 8 bytes and starts with the address of the picture's header. The header
    // is read before its fields are compared, and the data must lie in RAM in full before it is
    // copied.
    if (!picture_header(m, coop_read32(m, table + 8 * i), &h) || h.height != OPTIONS_HEIGHT ||
        h.width != OPTIONS_WIDTH || h.format != FORMAT_CMPR || !coop_pointer_ok(m, h.data, OPTIONS_BYTES)) {
      continue;
    }
    const uint8_t* bytes = coop_host(m, h.data);
    data.assign(bytes, bytes + OPTIONS_BYTES);
    // The right size and format are not enough: a picture that is turned down here sends the
    // search on to the next.
    if (coop_keep_options_picture(data.data(), OPTIONS_WIDTH, OPTIONS_HEIGHT, OPTIONS_BYTES)) {
      log_topic("title", "the Options picture handed over from the title bank (picture %u of %u, frame %llu)",
                i, count, ull(frame));
      return true;
    }
  }
  log_topic(
      "title",
      "the title bank's %u pictures have no Options picture of this language: kept when Options is drawn",
      count);
  return true;
}

int title_bank_fuzz_one(const uint8_t* data, size_t size) {
  // A 4 MB machine: the bank's bytes at 0x80310000, its word pointing there;
  // everything else zero.
  constexpr uint32_t RAM = 0x400000;
  constexpr uint32_t BANK = 0x80310000;
  // One machine for every input; only the last input's bytes are cleared.
  static std::vector<uint8_t> ram(RAM, 0);
  static size_t last = 0;
  // Clears the bytes the previous input left, so that a shorter input does not see the tail of a
  // longer one.
  std::memset(ram.data() + (BANK & 0x7FFFFFFF), 0, last);
  Machine m{};
  m.ram = ram.data();
  m.ram_size = RAM;
  // The bank starts at offset 0x310000, which leaves 0xF0000 bytes to the end of RAM; a longer
  // input is cut there.
  const size_t n = std::min<size_t>(size, RAM - (BANK & 0x7FFFFFFF));
  std::memcpy(ram.data() + (BANK & 0x7FFFFFFF), data, n);
  last = n;
  // Stored after the input is copied, so the word holds the bank's address even where the input
  // would reach it.
  be_store32(ram.data() + (TITLE_BANK_WORD & 0x7FFFFFFF), BANK);
  title_bank_look(&m, BANK, 1);
  return 0;
}

// The environment markers go back to "unread" too, so both variables are read again after a reset.
void title_hooks_reset() { title = TitleHooks{}; }
