// Weak defaults of the translated-code globals for a program that carries no
// translated code: the low region returns at once (as a region does for a PC
// that is not one of its words), every region_table entry is null, the entry
// map lets nothing be entered and every region's floor is closed. A program's
// generated units replace all of them with strong definitions.
#include "translated/regions.h"

__attribute__((weak)) void low_region(Machine*) {}
__attribute__((weak)) RecompiledRegion* region_table[REGION_COUNT] = {};
__attribute__((weak)) uint32_t chain_budget = 0;
__attribute__((weak)) uint32_t region_depth = 0;
__attribute__((weak)) uint8_t entry_map[ENTRY_MAP_SIZE] = {};
__attribute__((weak)) RegionFloors region_floor = closed_region_floors();
