// KV_BOTH: a tab-separated table of both players, one row per frame, in the
// file the variable names: positions, states, health, pads, the game camera,
// the co-op mode's kept cameras and flags, and the game words the co-op mode
// steers by. Run by the normal pad read (not the monitor's). Game thread.
#pragma once

#include <cstdint>

struct Machine;
struct PadCoopView;

inline constexpr uint32_t GAME_CAMERA_EYE = 0x803012E0;
inline constexpr uint32_t GAME_CAMERA_FOV = 0x80301310;
inline constexpr uint32_t ROOM_ENTRY_WORD = 0x8058B018;

// `buttons`, `stick_x`, `stick_y`: port 0 after the four-port read.
void pad_both_table(Machine* m, uint64_t frame, const PadCoopView& v, bool menu, bool cutscene,
                    uint16_t buttons, int8_t stick_x, int8_t stick_y);
// Closes the table (tests).
void pad_both_table_reset();
