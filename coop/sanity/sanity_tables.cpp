// The sanity effects' tables (see sanity_tables.h).
#include "coop/sanity/sanity_tables.h"

namespace sanity {

// Effects are looked up here by number and rooms by effect. The list's rows ascend by effect
// number but skip some, so test_row_of goes through ROW_OF, and a row added or removed here shifts
// the entries there. The door rules are read through rules_in_use, which can be pointed at another
// table; the room lists are fixed.
const TestEffect TEST_EFFECTS[TEST_EFFECT_COUNT] = {
    {1, 0, "Bleeding walls", "Blood runs down the walls."},
    {4, 0, "TV shut off", "The screen goes black, as if the TV went off."},
    {5, 0, "Blood pool, ceiling drip", "Blood drips from the ceiling."},
    {6, 0, "Target marker", "Not confirmed: may attack or fire at nothing."},
    {7, 0, "Attack camera", "Shoots the screen, leaving a bullet hole. Needs a certain weapon in hand."},
    {8, 0, "Horror camera shake", "The camera shakes, maybe with a Horror's steps and growl."},
    {9, 0, "Ammo pickup",
     "Ammo lying about, gone when it ends. The game keeps it out of chapters 1, 3 and 4."},
    {10, 0, "Locked in room", "All the doors lock for a while."},
    {11, 0, "Blood bath", "Not confirmed. Not the bathtub scene of the story."},
    {12, 0, "A ghost's visit",
     "A story scene of two of the game's characters, between other chapters. Don't keep a save made after "
     "it."},
    {13, 0, "Timeline visitation", "Another era of a room. Five chapters only, or Ignore."},
    {14, 0, "Bug crawl", "Bugs crawl over the screen."},
    {15, 0, "To be continued", "A fake ending and sequel screen."},
    {16, 0, "Enemy one hit kill", "Not confirmed: being seen or hit fake kills you at once."},
    {17, 0, "Head in hand", "Your head falls off, you carry it, and a voice recites an old play."},
    {18, 0, "Helpless battle", "Not confirmed: related to Enemy one hit kill."},
    {19, 0, "Illusions of grandeur", "Not confirmed: enemies look too big or too small."},
    {20, 0, "Empty inventory", "The Tome shows nothing carried. Waits for you to open the Tome."},
    {21, 0, "Phantom creatures", "Fake zombies, gone after one hit."},
    {22, 0, "Walk on ceiling",
     "The room flips and you walk on the ceiling. Only 10 rooms have it, or Ignore."},
    {23, 0, "Zombie", "You turn into a zombie, then fake die."},
    {24, 0, "TV mute", "The sound cuts out, with a TV's mute sign."},
    {25, 0, "TV video", "A black VIDEO screen while you hear yourself eaten. Waits for you to press Start."},
    {26, 0, "Game reset", "A fake console restart while a poem is read. Waits for you to press Start."},
    {27, 0, "Save erased", "A fake delete of all saves. The game keeps it out until chapter 5."},
    {28, 0, "Blue screen", "A fake system crash. Waits for you to press Start."},
    {29, 0, "Controller not found", "A fake pad message while zombies attack."},
    {30, 0, "The phone call",
     "A story scene: the phone rings for one of the characters in room 69. Don't keep a save made after it."},
    {31, 0, "TV volume", "A fake volume bar slides down."},
    {32, 0, "Shrink player", "You shrink as you walk."},
    {33, 0, "Expand player", "You grow as you walk."},
    {34, 0, "Shoots self", "Reloading, the gun goes off into you. Have a gun, and reload."},
    {35, 0, "Sinking feeling", "You sink through the floor."},
    {36, 0, "Spell goes wrong", "Casting makes your body explode. Cast a spell."},
    {38, 0, "Footstep trail", "Not confirmed: footsteps that echo or follow."},
};

namespace {

// Effect n's row, n from 1; 2, 3 and 37 name row 0.
constexpr int8_t ROW_OF[38] = {0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 0,  34};

// The few doors the program knows of its own: one from any room of
// chapter 0 and three doors of chapters 0 and 1.
constexpr DoorRule KNOWN_DOORS[] = {
    {0, -1, 1, 69, 1920, 0},
    {0, 5, 1, 64, 1413, 2},
    {0, 89, 1, 74, 1396, 3},
    {1, 341, 0, 342, 103, 2},
};

// A span views its rows without copying them, so a table given to door_rules_set must stay alive
// and in place for as long as it is in use.
std::span<const DoorRule> rules_in_use = KNOWN_DOORS;

constexpr int16_t EFFECT_13_ROOMS[5] = {27, 69, 123, 245, 255};
// The list also holds every room of effects 13 and 22. The size is written out: with fewer values
// the rest would be filled with zeros and room 0 would count as listed, while more values would
// not compile.
constexpr int16_t OWN_EFFECT_ROOMS[145] = {
    1,   4,   6,   8,   11,  12,  13,  14,  15,  16,  18,  19,  21,  22,  23,  27,  30,  32,  33,  34,  41,
    42,  44,  47,  49,  54,  55,  57,  60,  62,  65,  67,  68,  69,  70,  71,  72,  73,  75,  76,  77,  80,
    81,  82,  85,  86,  87,  89,  100, 104, 105, 107, 109, 110, 112, 113, 114, 116, 117, 118, 123, 129, 132,
    133, 134, 139, 140, 143, 150, 151, 152, 153, 154, 159, 160, 161, 162, 163, 164, 165, 166, 167, 170, 186,
    187, 188, 189, 190, 191, 192, 193, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 206, 208, 209, 210,
    211, 212, 215, 216, 220, 221, 222, 223, 225, 228, 233, 237, 241, 243, 244, 245, 246, 247, 248, 249, 250,
    252, 253, 254, 255, 256, 257, 279, 294, 296, 297, 301, 302, 303, 305, 306, 307, 308, 313, 340};

}  // namespace

// Effect 4 reads ROW_OF[3], which is 1, and effect 38 reads ROW_OF[37], which is 34, the last row.
// Numbers outside 1 to 38 give row 0, the same as effect 1, so a caller that must tell them apart
// has to compare the row's effect field with the number it asked for.
int32_t test_row_of(int32_t effect) { return effect >= 1 && effect <= 38 ? ROW_OF[effect - 1] : 0; }

// A span fetched earlier keeps viewing the old table after door_rules_set, so it has to be fetched
// again after a change.
std::span<const DoorRule> door_rules() { return rules_in_use; }

// The order of the rows is not checked here. sanity_door_known scans the whole table and works
// with any order.
void door_rules_set(std::span<const DoorRule> rules) {
  rules_in_use = rules.empty() ? std::span<const DoorRule>(KNOWN_DOORS) : rules;
}

std::span<const int16_t> preferred_rooms(int32_t effect) {
  if (effect == 22) return EFFECT_22_ROOMS;
  if (effect == 13) return EFFECT_13_ROOMS;
  // Any other number ends here, even one that is not an effect, so the result is never empty.
  return OWN_EFFECT_ROOMS;
}

// Each entry is widened to 32 bits for the comparison, so a value beyond 16 bits cannot match by
// being cut short: 65537 does not match room 1. Plain arrays go to the template in the header;
// this overload serves lists that are already spans, such as the one from preferred_rooms. An
// empty list gives false.
bool listed(std::span<const int16_t> list, int32_t value) {
  for (int16_t v : list) {
    if (v == value) return true;
  }
  return false;
}

}  // namespace sanity
