// The sanity effects' tables: the tester's list of the effects that can be
// asked for with their names and texts, the sanity levels the doors hold,
// the door rules (which of the game's door scripts walks the player from
// one room to another), the rooms each effect prefers, and the door
// effects' own lists. Constant data, except the door rules, which a test
// may replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sanity {

// One row of the tester's list.
struct TestEffect {
  int32_t effect;  // 1 to 38
  int32_t zero;
  const char* name;
  const char* text;
};
inline constexpr int32_t TEST_EFFECT_COUNT = 35;
extern const TestEffect TEST_EFFECTS[TEST_EFFECT_COUNT];

// The row of effect n (1 to 38) in the list; effects 2, 3 and 37 have
// none (they name row 0, as effect 1 does).
int32_t test_row_of(int32_t effect);

// The shares of the maximum sanity: entries 1 to 3 are the door levels,
// 4 to 7 the door sweep's steps; entry 0 is not used.
inline constexpr int32_t LEVEL_PERCENT[8] = {100, 74, 49, 24, 92, 70, 45, 20};

// A door of a room: the game's script that walks the player from `from`
// to `to` in `chapter`, run 1 + `extra_runs` times; a from room of -1 is
// any room (only for the door test); flag 1: taken only when nothing
// better is known.
struct DoorRule {
  int16_t chapter;
  int16_t from;
  int16_t flag;
  int16_t to;
  int16_t script;
  int16_t extra_runs;
};
static_assert(sizeof(DoorRule) == 12);
static_assert(offsetof(DoorRule, to) == 6 && offsetof(DoorRule, extra_runs) == 10);

// The door rules in use, sorted by chapter. The program's own rows are
// the few known doors; `door_rules_set` puts another table in (an empty
// span puts the program's back).
std::span<const DoorRule> door_rules();
void door_rules_set(std::span<const DoorRule> rules);

// The rooms an effect is best reached in: effect 22's ten, effect 13's
// five, and the 145 rooms with sanity effects of their own for the rest.
std::span<const int16_t> preferred_rooms(int32_t effect);

// What a door may pick: the 24 effects in order, the five allowed at any
// band, the rooms of effect 10 (from the game's room-effect table) and of
// effect 22, and the effects that wait for the player (a door does not end
// them).
inline constexpr int32_t DOOR_EFFECTS[24] = {1,  4,  5,  6,  7,  8,  9,  10, 11, 14, 16, 17,
                                             18, 19, 21, 22, 23, 24, 29, 31, 32, 33, 35, 38};
inline constexpr int32_t ANY_BAND_EFFECTS[5] = {1, 5, 8, 14, 38};
inline constexpr int16_t EFFECT_10_ROOMS[20] = {4,   18,  65,  70,  72,  86,  89,  104, 116, 195,
                                                202, 220, 222, 223, 246, 247, 248, 249, 250, 254};
inline constexpr int16_t EFFECT_22_ROOMS[10] = {30, 105, 151, 161, 167, 243, 248, 253, 255, 257};
inline constexpr int32_t WAITING_EFFECTS[8] = {15, 20, 25, 26, 27, 28, 34, 36};

template <typename T, size_t N>
constexpr bool listed(const T (&list)[N], int32_t value) {
  for (T v : list) {
    if (v == value) return true;
  }
  return false;
}
bool listed(std::span<const int16_t> list, int32_t value);

}  // namespace sanity
