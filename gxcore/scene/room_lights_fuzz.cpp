// The room-light store driven from raw bytes, for the fuzzing setup: the
// grid the game hands over is checked before its cells are copied, and the
// lookups stay inside what was stored.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gxcore/scene/lighting_block.h"
#include "gxcore/scene/room_lights.h"

namespace vantor::gfx::gxcore {

int gxcore_room_lights_fuzz_one(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto take = [&](void* out, size_t n) {
    std::memset(out, 0, n);
    const size_t got = std::min(n, size - at);
    if (got != 0) std::memcpy(out, data + at, got);
    at += got;
  };
  uint8_t view = 0, count = 0;
  take(&view, 1);
  take(&count, 1);
  std::vector<RoomLamp> lamps(count);
  if (count != 0) take(lamps.data(), sizeof(RoomLamp) * count);
  float origin[3], cell[3];
  int32_t dims[3];
  take(origin, sizeof(origin));
  take(cell, sizeof(cell));
  take(dims, sizeof(dims));
  // The caller's promise: the cells hold x * y * z * 3 bytes. Keep it for
  // grids the store accepts; for others hand over only the rest of the input,
  // which the store must not read.
  std::vector<uint8_t> cells(data + at, data + size);
  int64_t product = 1;
  bool valid = true;
  for (int32_t d : dims) {
    if (d <= 0) valid = false;
    if (valid) product *= d;
    if (product > kMaxLightGridCells) valid = false;
  }
  if (valid && cells.size() < static_cast<size_t>(product) * 3)
    cells.resize(static_cast<size_t>(product) * 3, 255);
  if (cells.empty()) cells.push_back(0);
  const int32_t target = view & 1;
  if (target == 0) {
    gxcore_set_room_lights(lamps.data(), count, origin, cell, dims, cells.data());
  } else {
    gxcore_set_room_lights_other(view >> 1, lamps.data(), count, origin, cell, dims, cells.data());
  }
  const RoomLights& lights = gxcore_room_lights(target);
  const float probes[4][3] = {
      {0, 0, 0}, {origin[0], origin[1], origin[2]}, {1e30f, -1e30f, 0}, {-5, 5, 1e6f}};
  int sum = 0;
  for (const auto& p : probes) {
    uint8_t out[3];
    gxcore_light_grid_lookup(lights.grid, p, out);
    sum += out[0] + out[1] + out[2];
  }
  return sum < 0 ? 1 : 0;  // keeps the lookups from being optimised away; never 1
}

}  // namespace vantor::gfx::gxcore
