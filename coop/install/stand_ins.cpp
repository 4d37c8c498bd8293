// The stand-ins' registry (see stand_ins.h).
#include "coop/install/stand_ins.h"

#include <array>
#include <utility>

namespace {

// The first index is the kind, 0 for replace and 1 for notify, and the second is the id.
uint32_t calls[2][COOP_STAND_IN_COUNT];  // game thread

// Expanding the pack takes the address of each instantiation in id order, so the array index is
// the id itself.
template <int... Ids>
constexpr std::array<HookFn, sizeof...(Ids)> replace_stand_ins(std::integer_sequence<int, Ids...>) {
  return {coop_replace_stand_in<Ids>...};
}
template <int... Ids>
constexpr std::array<HookFn, sizeof...(Ids)> notify_stand_ins(std::integer_sequence<int, Ids...>) {
  return {coop_notify_stand_in<Ids>...};
}

constexpr auto REPLACE = replace_stand_ins(std::make_integer_sequence<int, COOP_STAND_IN_COUNT>());
constexpr auto NOTIFY = notify_stand_ins(std::make_integer_sequence<int, COOP_STAND_IN_COUNT>());

// The stand-in's kind (0 replace, 1 notify) and id, or false.
bool find(HookFn fn, int* kind, int* id) {
  for (int i = 0; i < COOP_STAND_IN_COUNT; ++i) {
    // The index that matches is the id, and the table that matches gives the kind.
    if (fn == REPLACE[i] || fn == NOTIFY[i]) {
      *kind = fn == REPLACE[i] ? 0 : 1;
      *id = i;
      return true;
    }
  }
  return false;
}

}  // namespace

void coop_note_stand_in_call(int kind, int id) { ++calls[kind][id]; }

bool coop_is_stand_in(HookFn fn) {
  int kind, id;
  return fn != nullptr && find(fn, &kind, &id);
}

uint32_t coop_stand_in_calls(HookFn fn) {
  int kind, id;
  return fn != nullptr && find(fn, &kind, &id) ? calls[kind][id] : 0;
}

void coop_stand_in_calls_reset() {
  for (auto& row : calls)
    for (uint32_t& n : row) n = 0;
}
