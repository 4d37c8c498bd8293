// Card mounting while no container format is built: no container can be
// opened, so the program goes on without cards and says so.
#include "sdk/card/card_mount.h"

bool card_mount_slot_a(const char*) { return false; }

bool card_mount_slot_b(const char*) { return false; }

void card_unmount_slots() {}
