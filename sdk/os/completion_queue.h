// The queue of SDK completion callbacks (memory card and disc functions finish
// on the host at once; the game expects their callbacks later, from an
// interrupt) and their delivery into the guest between blocks. Game thread
// only.
#pragma once

struct Machine;

// Called by the run loop before every block's dispatch. True when it started
// delivering a queued callback (it changed the PC and LR).
bool hle_deliver_callback(Machine* m);
