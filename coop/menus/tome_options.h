// The Tome's Options page as the program draws it: the game's rows 0 to 3
// and the program's rows 4 to 8 (the character page, Save States, the
// Options pages, Mods and the quit question), drawn as plaques made from
// marker pictures that this code puts into guest memory and has the game
// draw, or with the game's text routines when the page's picture is not the
// one the plaques are made for (the words). Player 2's page shows only the
// Characters row. The two hooks run on the game thread in the dispatcher;
// the cursor's stops read the row table.
#pragma once

#include <cstdint>
#include <span>

struct Machine;

// One of the program's rows: its rectangle in the page's coordinates, the
// page it asks for (request_page's codes) and the rows up, down, left and
// right of it (255 none).
struct TomeOptionRow {
  const char* name;
  int16_t x, y, w, h;
  int32_t request;
  uint8_t up, down, left, right;
};
inline constexpr uint8_t TOME_ROW_NONE = 255;
inline constexpr int32_t TOME_FIRST_ROW = 4;

// The full page's five rows (4 to 8) and player 2's one.
std::span<const TomeOptionRow> tome_option_rows();
std::span<const TomeOptionRow> tome_option_rows_p2();

// Guest memory the page writes: the words' texts and colours, the marker
// bank (a TPL of five 280x64 CMPR pictures) and its signature word.
inline constexpr uint32_t TOME_TEXTS = 0x822F0000;
inline constexpr uint32_t TOME_COLOURS = 0x822F0400;
inline constexpr uint32_t TOME_MARKER_ARGUMENT = 0x822F0408;
inline constexpr uint32_t TOME_MARKER_BANK = 0x822F1000;
inline constexpr uint32_t TOME_MARKER_SIGNATURE = 0x822F10F0;
inline constexpr uint32_t TOME_MARKER_PICTURES = 0x822F1100;
inline constexpr uint32_t TOME_MARKER_BYTES = 8960;
// The signature: the plaques' version shifted left by 8, XOR this.
inline constexpr uint32_t TOME_SIGNATURE_KEY = 0x5A3C96E1;

void tome_options_draw_hook(Machine* m);   // R 0x80101980
void tome_options_leave_hook(Machine* m);  // N 0x801016D8

// Forgets the page picture's state and the text objects. Tests.
void tome_options_reset();
