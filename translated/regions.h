// The globals of translated guest code, shared by the generated units, the
// run loop (which enters regions), host-to-guest calls and the hook installer
// (which fills the entry map).
//
// Each translated program defines all of them in its generated units. A
// program without translated code links the weak, empty defaults of
// machine/cpu/regions_default.cpp instead: no region, every table entry null.
// Generated units must reach the link as object files (not as members of a
// static archive), so that their strong definitions always take over from the
// defaults.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "machine/hle/hooks.h"

struct Machine;

// One region function: entered with `pc` already set to the guest address to
// start at; everything it produces is in the Machine and the globals below.
using RecompiledRegion = void(Machine* m);

// The translated guest ranges, each [begin, end).
inline constexpr uint32_t LOW_REGION_BEGIN = 0x80003100;
inline constexpr uint32_t LOW_REGION_END = 0x80005600;
inline constexpr uint32_t REGION_BASE = 0x800068E0;
inline constexpr uint32_t REGION_END = 0x80237FC0;
inline constexpr uint32_t REGION_SHIFT = 14;  // 16 KB of guest code per region
inline constexpr uint32_t REGION_SIZE = 1u << REGION_SHIFT;
inline constexpr uint32_t REGION_COUNT = 141;
static_assert(REGION_BASE + (REGION_COUNT - 1) * REGION_SIZE < REGION_END);
static_assert(REGION_BASE + REGION_COUNT * REGION_SIZE >= REGION_END);

// Budgeted transfers a dispatch from depth 0 may make before generated code
// returns to the run loop.
inline constexpr uint32_t CHAIN_BUDGET_RESET = 0x400;
// Generated code makes a region call only while region_depth is at most this.
inline constexpr uint32_t REGION_CALL_DEPTH_LIMIT = 15;

// One byte per guest word of 0x80000000..0x817FFFFC.
inline constexpr uint32_t ENTRY_MAP_SIZE = 0x600000;
inline constexpr uint32_t entry_map_index(uint32_t address) { return (address >> 2) ^ 0x20000000u; }

// The region of the low range 0x80003100..0x800055FC.
RecompiledRegion low_region;
// Region k covers REGION_BASE + k * REGION_SIZE; a null entry has no code.
extern RecompiledRegion* region_table[REGION_COUNT];

// The DOL the code was translated from: its entry and dol_text_fingerprint
// (machine/boot/dol_fingerprint.h). Both 0 in a program without translated
// code, which then has no DOL to insist on.
extern const uint32_t translated_dol_entry;
extern const uint64_t translated_text_fingerprint;

// Game thread only; plain globals by design (generated code tests them inline).
extern uint32_t chain_budget;
extern uint32_t region_depth;
// 1: generated code may enter the word by a budgeted transfer; 0: it returns
// to the run loop with `pc` at the word. Written only by the hook installer,
// while no generated code runs.
extern uint8_t entry_map[ENTRY_MAP_SIZE];

// Per region, and the low region last: 0 while the entry map lets every word
// of the region be entered, else ~0. Generated code takes it as a floor under
// the budget of its steps inside the region, which then test no entry-map
// byte while it is 0. Whatever writes the entry map calls
// refresh_region_floors once done; until then every floor is ~0, and each
// step tests its byte.
using RegionFloors = std::array<uint32_t, REGION_COUNT + 1>;
inline constexpr uint32_t LOW_REGION_FLOOR = REGION_COUNT;
extern RegionFloors region_floor;
inline constexpr RegionFloors closed_region_floors() {
  RegionFloors floors{};
  floors.fill(~0u);
  return floors;
}
// The entry of region_floor for `a`, a word of the low range or the region
// range.
inline constexpr uint32_t floor_index(uint32_t a) {
  return a < REGION_BASE ? LOW_REGION_FLOOR : (a - REGION_BASE) >> REGION_SHIFT;
}
inline void refresh_region_floors() {
  auto floor_of = [](uint32_t begin, uint32_t end) {
    const uint8_t* first = &entry_map[entry_map_index(begin)];
    return std::all_of(first, first + (end - begin) / 4, [](uint8_t b) { return b != 0; }) ? 0u : ~0u;
  };
  for (uint32_t k = 0; k < REGION_COUNT; ++k) {
    const uint32_t begin = REGION_BASE + k * REGION_SIZE;
    region_floor[k] = floor_of(begin, begin + REGION_SIZE);
  }
  region_floor[LOW_REGION_FLOOR] = floor_of(LOW_REGION_BEGIN, LOW_REGION_END);
}

// The map the hook installer leaves when no word is hooked: each word of its
// range may be entered and no other; the floors follow. For the harnesses
// that run translated code without the installer.
inline void open_entry_map() {
  std::fill_n(entry_map, ENTRY_MAP_SIZE, uint8_t{0});
  std::fill(&entry_map[entry_map_index(HOOK_RANGE_BEGIN)], &entry_map[entry_map_index(HOOK_RANGE_END)],
            uint8_t{1});
  refresh_region_floors();
}

// The region that holds `pc`, or null: `pc` word-aligned in the region range
// and its table entry filled. The low range is not covered here.
inline RecompiledRegion* region_for(uint32_t pc) {
  if ((pc & 3) != 0 || pc < REGION_BASE || pc >= REGION_END) return nullptr;
  return region_table[(pc - REGION_BASE) >> REGION_SHIFT];
}
