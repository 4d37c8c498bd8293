// The room's light grid read from guest memory and handed to the renderer
// once per new grid (see room_lights.h).
#include "views/view_hooks/room_lights.h"

#include <cmath>
#include <cstring>

#include "coop/coop_stay.h"
#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"
#include "views/camera/camera_internal.h"

namespace {

// Watches one guest word for a light grid and passes each new one to the renderer as compact lamp
// and cell arrays. Every frame room_lights_frame checks the grid's shape and key, drops one it has
// already sent or should skip, and only then does the full read, in which lamp_index merges the
// cells' lamps into one table. The last grid sent, with its key and room, is the state carried
// between frames.
constexpr uint32_t GRID_WORD = 0x804F0784;
constexpr uint32_t SLOT_IN_PLAY = 0x8058AFC0;
constexpr int32_t SDATA_SLOT_BASES = -23304;
constexpr int32_t SDATA_ROOM_IN_PLAY = -23276;
constexpr uint32_t SLOT_AREA = 2916384;
constexpr uint32_t CELL_SIZE = 20;
constexpr uint32_t LAMP_SIZE = 20;
constexpr uint32_t CELLS_AT = 36;

struct LastGrid {
  uint32_t grid = 0;
  uint32_t check = 0;
  int32_t room = -1;
};
LastGrid last;

bool r13_ok(const Machine* m) {
  const uint32_t r13 = m->cpu.gpr[13];
  return r13 >= 0x80008000u && camera_pointer_ok(m, r13 - 0x8000u, 0x10000);
}
uint32_t sdata(const Machine* m, int32_t offset) {
  return camera_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(offset));
}

// The grid's key: its cell 0's lamp-array pair of words and its word +8.
bool grid_counts(const Machine* m, uint32_t n, uint32_t* check) {
  // A record counts as a grid only if its cell pointer names the address right behind its own
  // 36-byte header, with at least one cell inside RAM.
  if (!camera_pointer_ok(m, n, CELLS_AT + CELL_SIZE) || camera_read32(m, n + 32) != n + CELLS_AT)
    return false;
  // 48 is cell 0 at +36 plus the lamp array pointer at +12 within the cell.
  const uint32_t list = camera_read32(m, n + 48);
  if (!camera_pointer_ok(m, list, 8)) return false;
  *check = camera_read32(m, list) ^ camera_read32(m, list + 4) ^ camera_read32(m, n + 8);
  return true;
}

uint16_t read16(const Machine* m, uint32_t p) {
  // Guest memory is big-endian and starts at 0x80000000 in m->ram; an address outside RAM reads as
  // 0.
  return camera_pointer_ok(m, p, 2) ? be_load16(m->ram + (p - 0x80000000u)) : 0;
}
uint8_t read8(const Machine* m, uint32_t p) {
  return camera_pointer_ok(m, p, 1) ? m->ram[p - 0x80000000u] : 0;
}

// The index of the lamp at `lamp`, added when it is new; 255 when the lamps
// are full or the lamp lies outside RAM.
uint8_t lamp_index(const Machine* m, uint32_t lamp, RoomLightGrid* out, uint32_t addresses[]) {
  if (!camera_pointer_ok(m, lamp, LAMP_SIZE)) return ROOM_LIGHTS_NO_LAMP;
  const CameraVec3 at = camera_read_vec(m, lamp);
  for (int i = 0; i < out->lamp_count; ++i) {
    const VantorRoomLamp& l = out->lamps[i];
    // Lamps at an equal position share the first one's index, and with it the first one's colour
    // and power.
    if (addresses[i] == lamp || (l.x == at.x && l.y == at.y && l.z == at.z)) return static_cast<uint8_t>(i);
  }
  // With at most 96 lamps an index stays below 255, so it cannot be mistaken for
  // ROOM_LIGHTS_NO_LAMP.
  if (out->lamp_count >= ROOM_LIGHTS_MAX_LAMPS) return ROOM_LIGHTS_NO_LAMP;
  VantorRoomLamp& l = out->lamps[out->lamp_count];
  l.x = at.x;
  l.y = at.y;
  l.z = at.z;
  l.r = static_cast<float>(read8(m, lamp + 12)) / 255.0f;
  l.g = static_cast<float>(read8(m, lamp + 13)) / 255.0f;
  l.b = static_cast<float>(read8(m, lamp + 14)) / 255.0f;
  l.power = camera_read_float(m, lamp + 16);
  addresses[out->lamp_count] = lamp;
  return static_cast<uint8_t>(out->lamp_count++);
}

// With two room slots the grid must lie in the slot in play's area; with
// one, an older grid below this one is kept while the room and its key hold.
bool grid_skipped(const Machine* m, uint32_t n) {
  if (coop_room_slots() == 2) {
    if (!r13_ok(m)) return true;
    const uint32_t slot = camera_read32(m, SLOT_IN_PLAY);
    if (slot > 1) return false;
    const uint32_t base = sdata(m, SDATA_SLOT_BASES + 4 * static_cast<int32_t>(slot));
    // The first test must precede the subtraction, which would wrap for a grid below the base. The
    // area's end is exclusive.
    return n < base || n - base >= SLOT_AREA;
  }
  // Only a new grid at a higher address can be skipped here; one at a lower address goes through
  // at once.
  if (last.grid == 0 || last.grid >= n || !r13_ok(m)) return false;
  uint32_t check = 0;
  return grid_counts(m, last.grid, &check) && check == last.check &&
         static_cast<int32_t>(sdata(m, SDATA_ROOM_IN_PLAY)) == last.room;
}

}  // namespace

bool room_lights_grid_read(const Machine* m, uint32_t grid, RoomLightGrid* out) {
  if (!camera_pointer_ok(m, grid, CELLS_AT)) return false;
  const uint32_t cells = camera_read32(m, grid + 4);
  const int32_t x = read8(m, grid + 28), y = read8(m, grid + 29), z = read8(m, grid + 27);
  // The cap on cells also keeps the byte count in the next check small: 20000 * 20 = 400000. Three
  // counts of at most 255 cannot overflow the product.
  if (cells < 1 || cells > ROOM_LIGHTS_MAX_CELLS || cells != static_cast<uint32_t>(x * y * z)) return false;
  if (!camera_pointer_ok(m, grid + CELLS_AT, cells * CELL_SIZE)) return false;
  out->lamp_count = 0;
  for (int i = 0; i < 3; ++i) out->origin[i] = camera_read_float(m, grid + 8 + 4 * i);
  for (int i = 0; i < 3; ++i) out->cell_size[i] = static_cast<float>(read16(m, grid + 20 + 2 * i));
  out->dimensions[0] = x;
  out->dimensions[1] = y;
  out->dimensions[2] = z;
  // Filling with 255 first leaves the unused places of a cell marked as empty. A 2 x 3 x 4 grid
  // has 24 cells and so 72 bytes, and cell 5 starts at 15.
  out->cells.assign(3 * cells, ROOM_LIGHTS_NO_LAMP);
  // Runs parallel to out->lamps; only the first lamp_count entries mean anything.
  uint32_t addresses[ROOM_LIGHTS_MAX_LAMPS] = {};
  for (uint32_t i = 0; i < cells; ++i) {
    const uint32_t cell = grid + CELLS_AT + CELL_SIZE * i;
    const uint32_t count = camera_read32(m, cell + 8);
    const uint32_t array = camera_read32(m, cell + 12);
    for (uint32_t k = 0; k < count && k < 3; ++k)
      out->cells[3 * i + k] = lamp_index(m, array + LAMP_SIZE * k, out, addresses);
  }
  return true;
}

void room_lights_frame(Machine* m) {
  const uint32_t n = camera_read32(m, GRID_WORD);
  uint32_t check = 0;
  if (!grid_counts(m, n, &check)) return;
  if (n == last.grid && check == last.check) return;
  if (grid_skipped(m, n)) return;
  // Static, so the arrays outlive the call and the cell vector reuses its memory from grid to
  // grid.
  static RoomLightGrid grid;
  if (!room_lights_grid_read(m, n, &grid)) return;
  // Set only after a successful read, so a grid that cannot be read yet is tried again next frame.
  last = {n, check, r13_ok(m) ? static_cast<int32_t>(sdata(m, SDATA_ROOM_IN_PLAY)) : -1};
  log_topic("room-lights", "grid 0x%08X: %d lamps, %d x %d x %d cells", n, grid.lamp_count,
            grid.dimensions[0], grid.dimensions[1], grid.dimensions[2]);
  dol_vantor_set_room_lights(grid.lamps, grid.lamp_count, grid.origin, grid.cell_size, grid.dimensions,
                             grid.cells.data());
}

// With no last grid, the next valid one is sent even if it is the same as before.
void room_lights_reset() { last = LastGrid{}; }
