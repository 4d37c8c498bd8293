// libFuzzer target: room_lights_grid_read over any grid record laid in
// guest memory, as the frame sync reads the level's grid. The input's bytes
// are copied to the start of a small guest RAM and the grid is read at the
// address its first word names (or at its start): every lamp index must name
// a lamp read, and the counts must match the record's.
// Seeds: fuzz/corpus/room_lights_grid (a grid of 2 x 1 x 1 cells with three
// lamps, its cells and lamp arrays pointing inside the input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "views/view_hooks/room_lights.h"

namespace {

constexpr uint32_t RAM_SIZE = 0x100000;

Machine* machine() {
  static Machine* m = [] {
    auto* made = static_cast<Machine*>(std::calloc(1, sizeof(Machine)));
    made->ram = static_cast<uint8_t*>(std::calloc(RAM_SIZE, 1));
    made->ram_size = RAM_SIZE;
    return made;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine* m = machine();
  std::memset(m->ram, 0, RAM_SIZE);
  const size_t n = size < RAM_SIZE ? size : RAM_SIZE;
  std::memcpy(m->ram, data, n);
  uint32_t grid = n >= 4 ? mem_read32(m, 0x80000000u) : 0;
  if (grid < 0x80000000u || grid >= 0x80000000u + RAM_SIZE) grid = 0x80000004u;
  static RoomLightGrid out;
  if (!room_lights_grid_read(m, grid, &out)) return 0;
  const int64_t cells = int64_t{out.dimensions[0]} * out.dimensions[1] * out.dimensions[2];
  if (cells < 1 || cells > ROOM_LIGHTS_MAX_CELLS || out.cells.size() != static_cast<size_t>(3 * cells) ||
      out.lamp_count < 0 || out.lamp_count > ROOM_LIGHTS_MAX_LAMPS)
    std::abort();
  for (uint8_t index : out.cells) {
    if (index != ROOM_LIGHTS_NO_LAMP && index >= out.lamp_count) std::abort();
  }
  return 0;
}
