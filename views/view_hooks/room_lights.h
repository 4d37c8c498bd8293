// The room's light grid as the game lays it out in guest memory, read into
// the lamps and per-cell lamp indices the renderer lights with. The grid
// record: +4 the cell count, +8/+12/+16 the origin (floats), +20/+22/+24
// the cell sizes (u16), +27/+28/+29 the cell counts along z, x and y, +32
// the cells' pointer (the record's +36), then one 20-byte cell per cell:
// +8 its lamp count, +12 its lamp array (20-byte lamps: position, RGBA8
// colour, power). Game thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gx_runtime/entry/scene_entry_hooks.h"

struct Machine;

inline constexpr int ROOM_LIGHTS_MAX_LAMPS = 96;
inline constexpr uint32_t ROOM_LIGHTS_MAX_CELLS = 20000;
inline constexpr uint8_t ROOM_LIGHTS_NO_LAMP = 255;

struct RoomLightGrid {
  VantorRoomLamp lamps[ROOM_LIGHTS_MAX_LAMPS];
  int32_t lamp_count = 0;
  float origin[3] = {};
  float cell_size[3] = {};
  int32_t dimensions[3] = {};  // x, y, z
  std::vector<uint8_t> cells;  // three lamp indices a cell
};

// False (and `out` untouched but for its cells) when the record is not a
// grid: a pointer outside RAM, a cell count of 0, past 20000 or other than
// the product of the three counts, or cells that leave RAM. Lamps are the
// distinct ones of the cells (by address or equal position), at most 96;
// a cell's lamps beyond three or past the 96th are left out.
bool room_lights_grid_read(const Machine* m, uint32_t grid, RoomLightGrid* out);

// The frame sync's step: the grid the game's light table names (the word
// at 0x804F0784), handed to the renderer when it is new.
void room_lights_frame(Machine* m);
// Forgets the last grid (tests, a new game).
void room_lights_reset();
