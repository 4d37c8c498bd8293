// What the SDK emulation asks of the layers above it (the co-op world, the
// co-op interaction code, the split-screen views), as a table of host
// functions those layers fill at start-up. Each forwarder answers a fixed
// value while its slot is empty: no turn, no flash, no mark.
//
// Installed on the main thread before the game thread runs; the forwarders
// run on the game thread.
#pragma once

#include <cstdint>

struct Machine;

struct SdkUpperHooks {
  bool (*tome_copy_turn)();                      // the co-op world's Tome-copy turn runs
  void (*camera_restore_held_list)(Machine* m);  // the views put the game's held list back
  int32_t (*flash_half)();                       // the half a room's screen flash is drawn for; -1 none
  bool (*found_object_mark)(uint8_t* player);    // a found object is drawn for `player`
  bool (*own_room_change_in_stay)();             // player 2's own room change runs in stay mode
};

void sdk_upper_hooks_install(const SdkUpperHooks* table);

bool sdk_tome_copy_turn();
void sdk_camera_restore_held_list(Machine* m);
int32_t sdk_flash_half();
bool sdk_found_object_mark(uint8_t* player);
bool sdk_own_room_change_in_stay();
