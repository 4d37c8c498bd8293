// Settings, resource folder and device support handed to the texture
// features.
#include "textures/texture_settings.h"

#include <mutex>

#include "textures/fonts/game_fonts.h"
#include "textures/lightmaps/lightmap_smoothing.h"
#include "textures/prompts/button_prompts.h"
#include "textures/texture_packs.h"

namespace {

// Written by the settings apply and start-up on the main thread; read by the
// picture art's workers and the texture hooks' thread. Never destroyed: a
// detached picture worker may still ask while the process exits.
struct Pushed {
  std::mutex mutex;
  TextureSettings settings;
  std::string resource_dir = "res";
};

Pushed& pushed() {
  static Pushed* record = new Pushed;
  return *record;
}

}  // namespace

void push_texture_settings(const TextureSettings& settings) {
  {
    std::lock_guard lock(pushed().mutex);
    pushed().settings = settings;
  }
  texpack_set_options(settings.hd_textures, settings.spell_fx);
  game_fonts_set_choice(settings.game_font);
  lightmap_set_sharp_shadows(settings.sharp_shadows);
}

TextureSettings texture_settings() {
  std::lock_guard lock(pushed().mutex);
  return pushed().settings;
}

void push_texture_resource_dir(const std::string& dir) {
  {
    std::lock_guard lock(pushed().mutex);
    pushed().resource_dir = dir;
  }
  game_fonts_set_resource_dir(dir);
  button_prompts_set_resource_dir(dir);
  texpack_set_resource_dir(dir);
}

std::string texture_resource_dir() {
  std::lock_guard lock(pushed().mutex);
  return pushed().resource_dir;
}

void push_texture_bc_support(bool supported) { texpack_set_bc_supported(supported); }
