// What the texture features take from the layers around them: the front
// end's settings (on every settings change), the resource folder and the
// renderer device's BC support (once, at start-up, before the font loader
// and the pack workers start).
#pragma once

#include <cstdint>
#include <string>

struct TextureSettings {
  bool hd_textures = true;    // pack pictures in place of the game's textures
  bool spell_fx = false;      // the pack's remastered spell effects
  int32_t game_font = 1;      // the game font choice (2: the game's own pages)
  bool sharp_shadows = true;  // light maps drawn as they are, without the smoothing
};

void push_texture_settings(const TextureSettings& settings);
// The folder the fonts and the button-prompt glyphs are read from; the
// default pack folder lies beside it.
void push_texture_resource_dir(const std::string& dir);
// The adapter's BC support, as the renderer reports it, to the pack loader.
void push_texture_bc_support(bool supported);
