// What quick states ask of the GX runtime: whether the GX stream is between
// commands, the GX decoder's state as opaque bytes, the notice that a state
// was loaded, and the renderer-side "VANT" state block.
//
// Called on the game thread; with the GX threads running, the runtime does
// the work on the thread that owns the decoder and waits for it.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the decoder holds no partly received command, or when the GX
// runtime is not running.
bool dol_vantor_gx_idle();
// The size of the decoder's state, copied into `destination` when
// `capacity` suffices; 0 when the runtime is not running or its decoder
// stopped after a rejected stream.
uint64_t dol_vantor_gx_state_save(uint8_t* destination, uint64_t capacity);
// Restores the decoder's state; false when the runtime is not running, the
// bytes are empty or the decoder rejects them.
bool dol_vantor_gx_state_load(const uint8_t* bytes, uint64_t size);
// After a state was loaded, on the render side: the renderer's caches are
// emptied (the hook the renderer's layers set), the host audio stream's
// queue dropped, the pad back end set up again and every rumble stopped.
void dol_vantor_state_loaded();
void gx_quick_state_set_loaded_hook(void (*hook)());
class HookCensus;
// The loaded hook by name, for the census of program entry.
void gx_quick_state_census(HookCensus& census);

// The "VANT" block: 28 bytes (the size operation it shares with "HLGX").
inline constexpr size_t VANTOR_STATE_SIZE = 28;
void dol_vantor_state_save(uint8_t* destination);
// Null when the state had no "VANT" section: the renderer-side state resets.
void dol_vantor_state_load(const uint8_t* source);
