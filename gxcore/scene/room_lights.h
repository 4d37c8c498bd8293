// The room's lamps and light grid, one set for the main view and one for the
// second player's view, as the game side hands them over. The lighting-block
// builder reads them. Only the thread that submits draws touches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::gfx::gxcore {

inline constexpr uint32_t kMaxRoomLamps = 96;
// A grid larger than this many cells is refused (3 bytes a cell).
inline constexpr int64_t kMaxLightGridCells = int64_t{1} << 20;

struct RoomLamp {
  float x, y, z;
  float r, g, b;
  float power;
};
static_assert(sizeof(RoomLamp) == 28);

struct StoredLamp {
  float position[3];
  float colour[3];
  float reach;
  float air_radius;
  float air_weight;  // moved between 0 and 1 by the lighting-block builder
};
static_assert(sizeof(StoredLamp) == 36);

struct LightGrid {
  float origin[3] = {};
  float cell_size[3] = {1.0f, 1.0f, 1.0f};
  int32_t dimensions[3] = {};
  std::vector<uint8_t> cells;  // 3 lamp indices a cell, x fastest
};

struct RoomLights {
  StoredLamp lamps[kMaxRoomLamps] = {};
  uint32_t lamp_count = 0;
  LightGrid grid;
  bool just_stored = false;
};

void gxcore_set_room_lights(const RoomLamp* lamps, int32_t count, const float* origin, const float* cell_size,
                            const int32_t* dimensions, const uint8_t* cells);
void gxcore_set_room_lights_other(uint32_t enabled, const RoomLamp* lamps, int32_t count, const float* origin,
                                  const float* cell_size, const int32_t* dimensions, const uint8_t* cells);
void gxcore_set_lights_per_view(bool on);
// Shared by both setters. A grid whose dimensions are not all positive or
// whose cell count is above kMaxLightGridCells is refused: the lamps are
// stored and the grid is left empty.
void gxcore_store_room_lights(int32_t view, const RoomLamp* lamps, int32_t count, const float* origin,
                              const float* cell_size, const int32_t* dimensions, const uint8_t* cells);

RoomLights& gxcore_room_lights(int32_t view);  // view 0 or 1
bool gxcore_view1_lights_on();
bool gxcore_lights_per_view();
// The three lamp indices of the cell holding world position p; 255 each
// outside the stored bytes or with an empty grid.
void gxcore_light_grid_lookup(const LightGrid& grid, const float* p, uint8_t out[3]);

void gxcore_reset_room_lights();  // tests

// The fuzzing entry: one store and a few lookups from raw bytes (a view
// byte, a lamp count byte, the lamps, origin, cell size and dimensions as
// little-endian values, then the cells).
int gxcore_room_lights_fuzz_one(const uint8_t* data, size_t size);

}  // namespace vantor::gfx::gxcore
