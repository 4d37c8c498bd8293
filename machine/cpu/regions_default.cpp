// Weak defaults of the translated-code globals for a program that carries no
// translated code: the low region returns at once (as a region does for a PC
// that is not one of its words), every region_table entry is null, the entry
// map lets nothing be entered, every region's floor is closed and there is no
// DOL the code came from. A program's
// generated units replace all of them with strong definitions.
#include "translated/regions.h"

__attribute__((weak)) void low_region(Machine*) {}
__attribute__((weak)) RecompiledRegion* region_table[REGION_COUNT] = {};
extern const uint32_t translated_dol_entry __attribute__((weak)) = 0;
extern const uint64_t translated_text_fingerprint __attribute__((weak)) = 0;
__attribute__((weak)) uint32_t chain_budget = 0;
__attribute__((weak)) uint32_t region_depth = 0;
__attribute__((weak)) uint8_t entry_map[ENTRY_MAP_SIZE] = {};
__attribute__((weak)) RegionFloors region_floor = closed_region_floors();
