// Mounting the memory card containers behind slots A and B. program_main
// mounts them at start-up and unmounts them at shutdown, on the main thread
// while no game thread runs.
#pragma once

// Unmounts both slots, clears the completion-callback queue and the card
// state, then opens (or creates) the container for slot A; false when it
// cannot be opened.
bool card_mount_slot_a(const char* container_path);
// Unmounts slot B and opens the container for it; false when it cannot be
// opened.
bool card_mount_slot_b(const char* container_path);
// Closes both slots and clears the completion-callback queue and the card
// state.
void card_unmount_slots();
