// Shorthands the installer's group tables are written in (groups_first.cpp,
// groups_second.cpp): a word, an upper half, a bl's target; a replace or
// notify placement with its rules.
#pragma once

#include "coop/install/install_table.h"
#include "coop/install/stand_ins.h"

namespace coop_groups {

constexpr WordCheck W(uint32_t address, uint32_t word) { return {address, word, WordTest::whole}; }
constexpr WordCheck HI(uint32_t address, uint32_t upper) { return {address, upper, WordTest::upper}; }
constexpr WordCheck BL(uint32_t address, uint32_t target) { return {address, target, WordTest::bl_to}; }

constexpr CoopPlacement R(uint32_t address, HookFn fn, uint8_t rules = 0) {
  return {.address = address, .entry = HookEntry::replace, .fn = fn, .rules = rules};
}
constexpr CoopPlacement N(uint32_t address, HookFn fn, uint8_t rules = 0) {
  return {.address = address, .entry = HookEntry::notify, .fn = fn, .rules = rules};
}
// "Entry": only the field it fills must be free.
constexpr uint8_t E = OWN_FIELD_ONLY;

template <int Id>
constexpr HookFn SR = coop_replace_stand_in<Id>;
template <int Id>
constexpr HookFn SN = coop_notify_stand_in<Id>;

}  // namespace coop_groups
