// Glyph art: the game's pictures with controller buttons painted in,
// repainted with player 1's own. What stands so far is the generation the
// texture hooks mix into the keys of the glyph-art sizes and of the Tome
// controls page, so that a rebinding, another glyph style or the HD setting
// makes the renderer ask for those pictures again.
#pragma once

#include <cstdint>

// The controls' signature, XOR 0x9E3779B97F4A7C15 while HD textures are on.
// The renderer's submitting thread; reads the controls and the settings.
uint64_t glyph_art_generation();
