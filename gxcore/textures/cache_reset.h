// The reset of gxcore's caches, run when the GX runtime starts on the gxcore
// path and after a quick state was loaded, on the thread that submits draws;
// and the renderer's spell-rim switch with its environment pin.
#pragma once

namespace vantor::gfx::gxcore {

// Texture cache, copy count, then the copy registry's tables (the room
// lights, shadow entries, glow list and the installed hooks and pack stay).
void gxcore_reset_caches();
// The registry's part of the reset (default: gxcore_copy_registry_reset;
// tests count it).
void gxcore_set_copy_registry_reset(void (*reset)());

// VANTOR_SPELL_RIM, read once: a value not starting with '0' (an empty one
// too) turns the switch on, one starting with '0' off; either pins it.
bool gxcore_renderer_spell_rim();
void gxcore_renderer_set_spell_rim(bool on);
// Tests: read the variable again.
void gxcore_reload_spell_rim();

}  // namespace vantor::gfx::gxcore
