// What the texture features receive: the settings, the resource folder and
// the renderer's BC support, each to the feature that reads it.
#include "textures/texture_settings.h"

#include <gtest/gtest.h>

#include "textures/fonts/game_fonts.h"
#include "textures/prompts/button_prompts.h"
#include "textures/texture_packs.h"

namespace {

TEST(TextureSettings, SettingsReachThePackAndTheFonts) {
  push_texture_settings({.hd_textures = false, .spell_fx = true, .game_font = 2});
  EXPECT_FALSE(texpack_hd_textures());
  EXPECT_TRUE(texpack_spell_fx());
  EXPECT_EQ(game_fonts_choice(), 2);
  EXPECT_FALSE(game_font_size_match(14, 512, 512));  // the game's own pages

  push_texture_settings({.hd_textures = true, .spell_fx = false, .game_font = 0});
  EXPECT_TRUE(texpack_hd_textures());
  EXPECT_FALSE(texpack_spell_fx());
  EXPECT_EQ(game_fonts_choice(), 0);
  EXPECT_TRUE(game_font_size_match(14, 512, 512));
  // The picture art reads them back as they were pushed.
  push_texture_settings({.hd_textures = false, .title_video = false});
  EXPECT_FALSE(texture_settings().hd_textures);
  EXPECT_FALSE(texture_settings().title_video);
  push_texture_settings({});
  EXPECT_TRUE(texture_settings().title_video);
}

TEST(TextureSettings, ResourceFolderAndBcSupport) {
  push_texture_resource_dir("/opt/kv/res");
  EXPECT_EQ(game_fonts_resource_dir(), "/opt/kv/res");
  EXPECT_EQ(button_prompts_resource_dir(), "/opt/kv/res");
  EXPECT_EQ(texture_resource_dir(), "/opt/kv/res");
  push_texture_resource_dir("res");

  push_texture_bc_support(true);
  EXPECT_TRUE(texpack_bc_supported());
  push_texture_bc_support(false);
  EXPECT_FALSE(texpack_bc_supported());
}

}  // namespace
