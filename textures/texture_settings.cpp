// Settings, resource folder and device support handed to the texture
// features.
#include "textures/texture_settings.h"

#include "textures/fonts/game_fonts.h"
#include "textures/lightmaps/lightmap_smoothing.h"
#include "textures/prompts/button_prompts.h"
#include "textures/texture_packs.h"

void push_texture_settings(const TextureSettings& settings) {
  texpack_set_options(settings.hd_textures, settings.spell_fx);
  game_fonts_set_choice(settings.game_font);
  lightmap_set_sharp_shadows(settings.sharp_shadows);
}

void push_texture_resource_dir(const std::string& dir) {
  game_fonts_set_resource_dir(dir);
  button_prompts_set_resource_dir(dir);
  texpack_set_resource_dir(dir);
}

void push_texture_bc_support(bool supported) { texpack_set_bc_supported(supported); }
