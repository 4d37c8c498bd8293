// The co-op continuations of the dispatcher, one state machine per sentinel:
// the character file (0x7FFF0040), the body-load chain (0x7FFF0050), the test
// actor (0x7FFF0060), the form moves (0x7FFF0064) and the end of player 2's
// script (0x7FFF0070). hle_coop_continuation picks one by the PC; program
// entry hands it to the hook layer's dispatcher (machine/hle/hle_services.h).
// Game thread.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"
#include "machine/hle/hle_coop_continuations.h"

struct CoopSavedCpu;

// Runs the continuation armed at `pc`, a co-op sentinel.
CoopContinuation hle_coop_continuation(Machine* m, uint32_t pc);

// Each returns true when it consumed the PC; false when it was not armed (or,
// for the form moves, declined).
bool char_file_resume(Machine* m);
bool body_load_resume(Machine* m);
bool actor_test_resume(Machine* m);
bool form_moves_resume(Machine* m);
bool p2_script_resume(Machine* m);

// Registers back from a saved CPU state, PC at its resume PC; MSR, the time
// base and the other registers are left alone.
void coop_restore_cpu(Machine* m, const CoopSavedCpu& saved);
void coop_save_cpu(const Machine* m, CoopSavedCpu& saved, uint32_t resume_pc);

// The four guest areas a player's body may be copied to, each with its limit;
// 0 for any other address (nothing is copied there).
uint32_t body_area_limit(uint32_t area);

// The guest function that fixes up a loaded pack in place.
inline constexpr uint32_t PACK_FIXUP_FUNCTION = 0x801DCDD8;
// The body index whose pack is its own body list.
inline constexpr uint32_t BODY_INDEX_WHOLE_PACK = 85;
