// Room lamps and light grids per view; storing a view's lights makes its
// cached shadow entries stale.
#include "gxcore/scene/room_lights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gxcore/scene/lighting_block.h"
#include "platform/log_line.h"

namespace vantor::gfx::gxcore {
namespace {

// The thread that submits draws only.
struct RoomLightState {
  // Index 0 is the main view and 1 the second player's view.
  RoomLights views[2];
  bool view1_on = false;
  // Only kept and handed back here; neither storing nor lookup depends on it.
  bool per_view = false;
};

RoomLightState& state() {
  static RoomLightState s;
  return s;
}

}  // namespace

// Any view other than 1 reads the main set, the same mapping the lighting-block builder uses for
// its entries.
RoomLights& gxcore_room_lights(int32_t view) { return state().views[view == 1 ? 1 : 0]; }
bool gxcore_view1_lights_on() { return state().view1_on; }
bool gxcore_lights_per_view() { return state().per_view; }
void gxcore_set_lights_per_view(bool on) { state().per_view = on; }
// Leaves the cached casters alone; gxcore_reset_cached_casters clears those.
void gxcore_reset_room_lights() { state() = RoomLightState{}; }

// Copies everything it keeps, so the caller's arrays need to live only for the call. A refused
// grid does not stop the lamps from being stored.
void gxcore_store_room_lights(int32_t view, const RoomLamp* lamps, int32_t count, const float* origin,
                              const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
  // The dimensions come from the game's room data: check them before the
  // cell count they give is trusted as a length.
  int64_t cell_count = 1;
  bool grid_ok = dimensions != nullptr && cells != nullptr;
  for (int a = 0; grid_ok && a < 3; ++a) {
    if (dimensions[a] <= 0) {
      grid_ok = false;
      break;
    }
    cell_count *= dimensions[a];
    // Checked after each axis, so the product cannot overflow: at most 2^20 cells times a 31-bit
    // dimension still fits in 64 bits.
    if (cell_count > kMaxLightGridCells) grid_ok = false;
  }
  RoomLights& lights = gxcore_room_lights(view);
  // The sign test comes before the unsigned conversion, which would turn -1 into a huge count.
  // Lamps past the 96th are dropped.
  const uint32_t n = count <= 0 || lamps == nullptr ? 0u : std::min<uint32_t>(count, kMaxRoomLamps);
  lights.lamp_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    const RoomLamp& in = lamps[i];
    StoredLamp& out = lights.lamps[i];
    // A negative power lights nothing rather than giving a NaN reach.
    const float power = in.power > 0.0f ? in.power : 0.0f;
    // Reach is 25 times the root of the power: power 256 gives a reach of 400 and an air radius of
    // about 38. The air weight starts at 0 and is set by the next build with casters.
    out = StoredLamp{{in.x, in.y, in.z},
                     {in.r, in.g, in.b},
                     std::sqrt(power * 625.0f),
                     std::sqrt(power * 1.875f) * 1.75f,
                     0.0f};
    if (std::getenv("VANTOR_SHADOW_LOG") != nullptr) {
      if (view == 0) {
        log_topic("shadow-lamp", "%d at %.0f %.0f %.0f colour %.0f %.0f %.0f power %.0f reach %.0f",
                  static_cast<int>(i), in.x, in.y, in.z, in.r * 255.0f, in.g * 255.0f, in.b * 255.0f,
                  in.power, out.reach);
      } else {
        log_topic("shadow-lamp", "set %d %d at %.0f %.0f %.0f colour %.0f %.0f %.0f power %.0f reach %.0f",
                  static_cast<int>(view), static_cast<int>(i), in.x, in.y, in.z, in.r * 255.0f, in.g * 255.0f,
                  in.b * 255.0f, in.power, out.reach);
      }
    }
  }
  LightGrid& grid = lights.grid;
  for (int a = 0; a < 3; ++a) {
    grid.origin[a] = origin != nullptr ? origin[a] : 0.0f;
    const float size = cell_size != nullptr ? cell_size[a] : 1.0f;
    // The lookup divides by this size, so it must never be 0.
    grid.cell_size[a] = size >= 1.0f ? size : 1.0f;  // NaN too
  }
  grid.cells.clear();
  if (grid_ok) {
    for (int a = 0; a < 3; ++a) grid.dimensions[a] = dimensions[a];
    // Reads three bytes per cell, so the caller must supply that many: a 4 x 3 x 2 grid needs 72.
    grid.cells.assign(cells, cells + cell_count * 3);
  } else {
    for (int a = 0; a < 3; ++a) grid.dimensions[a] = 0;
    // Null dimensions leave the grid empty without a log line.
    if (dimensions != nullptr) {
      log_topic("shadow", "light grid %d x %d x %d of view %d refused: the grid is left empty",
                static_cast<int>(dimensions[0]), static_cast<int>(dimensions[1]),
                static_cast<int>(dimensions[2]), static_cast<int>(view));
    }
  }
  // Cached weights are indexed by lamp number, so kept entries would apply an old lamp's weight to
  // whichever new lamp has its number.
  gxcore_invalidate_cached_casters(view);
  // Makes the builder set the air weights at once instead of fading the new lamps in.
  lights.just_stored = true;
}

void gxcore_set_room_lights(const RoomLamp* lamps, int32_t count, const float* origin, const float* cell_size,
                            const int32_t* dimensions, const uint8_t* cells) {
  gxcore_store_room_lights(0, lamps, count, origin, cell_size, dimensions, cells);
}

// Only bit 0 of enabled counts. If it is clear or any pointer is null, the second view is switched
// off and emptied, so its lookups return 255.
void gxcore_set_room_lights_other(uint32_t enabled, const RoomLamp* lamps, int32_t count, const float* origin,
                                  const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
  if ((enabled & 1u) != 0 && lamps != nullptr && origin != nullptr && cell_size != nullptr &&
      dimensions != nullptr && cells != nullptr) {
    gxcore_store_room_lights(1, lamps, count, origin, cell_size, dimensions, cells);
    state().view1_on = true;
    return;
  }
  state().view1_on = false;
  RoomLights& lights = state().views[1];
  lights.lamp_count = 0;
  lights.grid.cells.clear();
  // Drops the remembered casters too, or they could go on as candidates for this view.
  gxcore_invalidate_cached_casters(1);
}

void gxcore_light_grid_lookup(const LightGrid& grid, const float* p, uint8_t out[3]) {
  out[0] = out[1] = out[2] = 255;
  if (grid.cells.empty()) return;
  int64_t index[3];
  for (int a = 0; a < 3; ++a) {
    const int32_t dim = grid.dimensions[a];
    if (dim <= 0) return;
    // With origin 0 and cell size 100, position 250 falls in cell 2.
    const float f = std::floor((p[a] - grid.origin[a]) / grid.cell_size[a]);
    // NaN and far-away positions clamp to the grid's edge cells.
    int64_t i = f >= 0.0f ? (f < static_cast<float>(dim) ? static_cast<int64_t>(f) : dim - 1) : 0;
    index[a] = i;
  }
  // In a 4 x 3 x 2 grid, cell (1, 2, 1) is number (1 * 3 + 2) * 4 + 1 = 21, so its bytes start at
  // 63.
  const int64_t at = 3 * ((index[2] * grid.dimensions[1] + index[1]) * grid.dimensions[0] + index[0]);
  if (at + 3 > static_cast<int64_t>(grid.cells.size())) return;
  for (int k = 0; k < 3; ++k) out[k] = grid.cells[at + k];
}

}  // namespace vantor::gfx::gxcore
