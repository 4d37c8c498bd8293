// What the texture features take from the layers around them: the front
// end's settings (on every settings change), the resource folder and the
// renderer device's BC support (once, at start-up, before the font loader
// and the pack workers start). The picture art above reads the settings and
// the folder back here, at the moment it needs them.
#pragma once

#include <cstdint>
#include <string>

struct TextureSettings {
  bool hd_textures = true;    // pack pictures in place of the game's textures
  bool spell_fx = false;      // the pack's remastered spell effects
  int32_t game_font = 1;      // the game font choice (2: the game's own pages)
  bool sharp_shadows = true;  // light maps drawn as they are, without the smoothing
  bool title_video = true;    // the title video in place of the game's title picture
};

void push_texture_settings(const TextureSettings& settings);
// The settings last pushed (the defaults before the first push); any thread.
TextureSettings texture_settings();
// The folder the fonts and the button-prompt glyphs are read from; the
// default pack folder lies beside it.
void push_texture_resource_dir(const std::string& dir);
// The folder last pushed ("res" before the first push); any thread.
std::string texture_resource_dir();
// The adapter's BC support, as the renderer reports it, to the pack loader.
void push_texture_bc_support(bool supported);
