// The program's additions to the game's title screen, as hooks on the
// game's code that the co-op installer places: the Options page's six more
// rows as a scrolling list, the main menu's Choose Character row, the Solo /
// Co-op question before Start Game and Load Game, the pad and the idle
// clock held while a page of the program is open over the title, the
// Options picture handed over from the title's picture bank, and a test
// page at a given frame (KV_TITLE_PAGE_TEST). Also the co-op memory area's
// answer. Every hook runs on the game thread inside the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;
struct TitlePageRequest;

// Guest memory of the title.
inline constexpr uint32_t TITLE_PAGE_BYTE = 0x80309162;  // 7 main menu, 14 Options
inline constexpr uint32_t TITLE_SELECTED_ROW = 0x80309140;
inline constexpr uint32_t TITLE_ROW_COUNT = 0x8030914C;
inline constexpr uint32_t TITLE_BANK_WORD = 0x80309134;
inline constexpr uint32_t TITLE_FLAGS = 0x80309154;  // bit 1 lets the idle clock run
inline constexpr uint32_t TITLE_LOOP_HANDLE = 0x8030915C;
inline constexpr uint32_t TITLE_SOUND_HANDLE = 0x80309158;
inline constexpr uint32_t TITLE_MENU_BITS = 0x80308A88;
inline constexpr uint32_t TITLE_OPTIONS_QUADS = 0x8023C780;
inline constexpr uint32_t TITLE_QUAD_COPIES = 0x822FC000;  // + 576 per scroll
inline constexpr uint32_t TITLE_QUADS_BYTES = 576;
inline constexpr int32_t TITLE_ADDITIONS_WORD = -26284;  // small data: additions only while 0
inline constexpr uint32_t TPL_MAGIC = 0x0020AF30;

// The hooks (R replace, N notify) and their guest addresses.
void title_cursor_step_hook(Machine* m);      // N 0x8001B588
void title_accept_notify_hook(Machine* m);    // N 0x80019F30
void title_options_scroll_hook(Machine* m);   // N 0x8001D52C
void title_options_quads_hook(Machine* m);    // N 0x8019D358
void title_accept_pick_hook(Machine* m);      // R 0x80019F30
void title_main_menu_frame_hook(Machine* m);  // N 0x8001DF90
void title_row_routine_hook(Machine* m);      // R 0x8019D3B4
void coop_area_answer_hook(Machine* m);       // R 0x801538A4

// The pad belongs to the page until the page count moves.
void hold_pad_for_page(Machine* m);
// KV_TITLE_PICK, read once: -1 none (the page asks), 0 solo, 1 co-op.
int32_t title_pick_env();
// A quad (four vertices of three i16, {x, y, -1}) in guest memory is the
// rectangle {x0, x1, y0, y1}: (x0, y0), (x1, y0), (x1, y1), (x0, y1).
struct TitleRect {
  int16_t x0, x1, y0, y1;
};
bool title_quad_matches(Machine* m, uint32_t address, const TitleRect& rect);

// The Solo / Co-op question the pick hook asked, for the pad read's
// answer side (SdkUpperHooks' title_page_request_get and _end).
bool title_page_request_get(TitlePageRequest* request);
void title_page_request_end();
// The frame of the A press that a pick let through (0 none), for the hook
// on the game's sound routine, which leaves the press's choose sound out.
uint64_t title_pick_press_frame();

// The look into the title's picture bank for the game's Options picture
// (850x480 CMPR), once the bank is there: true when the look is over
// (picture handed over or none there).
bool title_bank_look(Machine* m, uint32_t bank, uint64_t frame);
// The fuzz entry: a bank of random bytes in a small machine.
int title_bank_fuzz_one(const uint8_t* data, size_t size);

// Forgets the hooks' state and KV_TITLE_PICK / KV_TITLE_PAGE_TEST. Tests.
void title_hooks_reset();
