// The value texts of the graphics options, shared by the menus' graphics
// rows and the photo mode's panel. The front end reaches it through its
// table of upper services. Any thread: it only formats.
#pragma once

#include <cstdint>
#include <string>

// The text of graphics option 0..16 (the menus' order: glow, ambient
// occlusion, HDR, baked shadows, HD textures, occlusion quality, per-pixel
// lighting, SMAA, sharpening, light shafts, character shadows, shadow edges,
// contact shadows, haze, skin scattering, spell glow, remastered spells)
// holding `value`. `available` false: HDR on a display without it, HD
// textures without a pack. Empty for an option out of range.
std::string graphics_option_text(int32_t option, int32_t value, bool available);
