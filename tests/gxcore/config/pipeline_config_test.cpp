// The GXCore record: its template, its glow variant, the true-colour validity
// rule and the values the generators derive from the shader part.
#include "gxcore/config/pipeline_config.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantor::gfx::gxcore {
namespace {

// Checks the pipeline record both as raw bytes and through the functions that derive values from
// its shader part. Bytes matter because a pipeline's id is computed over the whole 880-byte
// record, so a moved field or a stray non-zero byte would change ids. The later tests start from
// the template and switch on one field at a time, so the order of the assignments is part of what
// they check.
const uint8_t* bytes_of(const PipelineConfig& config) { return reinterpret_cast<const uint8_t*>(&config); }

TEST(GxCoreConfig, TemplateAndRecordBytes) {
  const ShaderConfig shader = shader_config_template();
  const PipelineConfig config = make_pipeline_config(shader, 4);
  const uint8_t* b = bytes_of(config);
  EXPECT_EQ(b[0], 13);
  // The OR is zero only if the three bytes are all zero.
  EXPECT_EQ(b[1] | b[2] | b[3], 0);
  // The shader part runs from byte 4 to byte 871. Bytes 13 and 14 hold 7 and the rest must be
  // zero, so a new field with a non-zero default shows up here by its offset.
  for (size_t i = 4; i < 872; ++i) {
    EXPECT_EQ(b[i], (i == 13 || i == 14) ? 7 : 0) << "byte " << i;
  }
  // The second argument of make_pipeline_config lands right behind the shader part, and the glow
  // flag follows at 876.
  EXPECT_EQ(b[872], 4);
  EXPECT_EQ(b[876], 0);
  // The untouched alpha compares pass with AND: the test keeps every fragment.
  EXPECT_EQ(config.shader.alpha_logic, 0);
}

TEST(GxCoreConfig, GlowVariantDiffersOnlyInItsFlag) {
  ShaderConfig shader = shader_config_template();
  shader.num_tev_stages = 3;
  // Index 2 is the last of the three stages in use; a value that is not the default shows that the
  // variant carries the shader part over.
  shader.stages[2].color_d = 9;
  const PipelineConfig config = make_pipeline_config(shader, 1);
  const PipelineConfig glow = glow_variant_of(config);
  for (size_t i = 0; i < sizeof(PipelineConfig); ++i) {
    if (i == 876) {
      EXPECT_EQ(bytes_of(glow)[i], 1);
    } else {
      EXPECT_EQ(bytes_of(glow)[i], bytes_of(config)[i]) << "byte " << i;
    }
  }
  // The span covers byte 876, so the flag alone is enough to give the glow variant its own id.
  EXPECT_NE(pipeline_id(ShaderType::GxCore, std::span(bytes_of(config), 880)),
            pipeline_id(ShaderType::GxCore, std::span(bytes_of(glow), 880)));
}

TEST(GxCoreConfig, TrueColourRejectsSixBitForms) {
  EXPECT_TRUE(gxcore_true_color_setting(nullptr));
  EXPECT_TRUE(gxcore_true_color_setting(""));
  EXPECT_TRUE(gxcore_true_color_setting("1"));
  EXPECT_FALSE(gxcore_true_color_setting("0"));
  // A leading 0 is enough to switch the setting off, whatever follows it.
  EXPECT_FALSE(gxcore_true_color_setting("0ff"));
  // With true colour on, either the 6-bit output or dithering makes a record invalid. With it off,
  // the listed combinations pass, also the one with neither flag set.
  const struct {
    uint8_t out_6bit, dither;
    bool true_color, valid;
  } rows[] = {
      {0, 0, true, true},  {1, 0, true, false}, {0, 1, true, false},
      {1, 1, false, true}, {1, 0, false, true}, {0, 0, false, true},
  };
  for (const auto& row : rows) {
    PipelineConfig config = make_pipeline_config(shader_config_template(), 1);
    config.shader.out_6bit = row.out_6bit;
    config.shader.dither = row.dither;
    EXPECT_EQ(gxcore_config_valid(config, row.true_color), row.valid)
        << int(row.out_6bit) << int(row.dither) << row.true_color;
  }
}

TEST(GxCoreConfig, TextureMapMask) {
  ShaderConfig c = shader_config_template();
  EXPECT_EQ(gxcore_texture_map_mask(c), 0);
  c.textured = 1;
  EXPECT_EQ(gxcore_texture_map_mask(c), 1);  // simple form: map 0
  c.full_tev = 1;
  c.num_tev_stages = 2;
  EXPECT_EQ(gxcore_texture_map_mask(c), 1);  // no stage samples: map 0 still bound
  c.stages[0].tex_enabled = 1;
  c.stages[0].texmap = 3;
  c.stages[1].tex_enabled = 1;
  // 8 + 5 is 13, and its low three bits are 5, so bit 5 is set in the mask.
  c.stages[1].texmap = 8 + 5;   // masked to map 5
  c.stages[2].tex_enabled = 1;  // beyond the stage count
  c.stages[2].texmap = 7;
  EXPECT_EQ(gxcore_texture_map_mask(c), (1 << 3) | (1 << 5));
  // Bit 2 puts indirect stage 2 in use, which adds its map 6 to maps 3 and 5: 8 + 32 + 64 = 104.
  // Stage 1 has a map too, but its bit is clear.
  c.ind_used_mask = 0b0100;
  c.ind_texmap[2] = 6;
  c.ind_texmap[1] = 1;  // not in use
  EXPECT_EQ(gxcore_texture_map_mask(c), (1 << 3) | (1 << 5) | (1 << 6));
}

TEST(GxCoreConfig, PerPixelLightingMask) {
  ShaderConfig lit = shader_config_template();
  lit.light_fx = 4;  // rim glow alone
  lit.lighting_on = 1;
  lit.full_tev = 1;
  lit.num_color_chans = 2;
  // Bits 0 and 1 mark the controls of both colour channels as written; a channel without its bit
  // stays out of the result, as the last case shows.
  lit.chan_ctrl_mask = 0b0011;
  lit.channels[0].enabled = 1;
  // The alpha control of colour channel n sits at index n + 2.
  lit.channels[3].enabled = 1;  // alpha 1 lights channel 1
  EXPECT_EQ(gxcore_ppl_mask(lit), 0b11);

  ShaderConfig one = lit;
  one.num_color_chans = 1;
  EXPECT_EQ(gxcore_ppl_mask(one), 0b01);
  ShaderConfig flat = lit;
  flat.flat_shading = 1;
  EXPECT_EQ(gxcore_ppl_mask(flat), 0);
  ShaderConfig colour_gen = lit;
  colour_gen.num_texgens = 2;
  // A texgen of type 3 within the count turns per-pixel lighting off for both channels, not just
  // for one.
  colour_gen.texgens[1].type = 3;
  EXPECT_EQ(gxcore_ppl_mask(colour_gen), 0);
  colour_gen.num_texgens = 1;  // the colour generator is beyond the count
  EXPECT_EQ(gxcore_ppl_mask(colour_gen), 0b11);
  ShaderConfig off = lit;
  off.light_fx = 0;
  EXPECT_EQ(gxcore_ppl_mask(off), 0);
  ShaderConfig unwritten = lit;
  unwritten.chan_ctrl_mask = 0b0010;
  EXPECT_EQ(gxcore_ppl_mask(unwritten), 0b10);
}

TEST(GxCoreConfig, ChannelLitIndirectAndSnap) {
  ShaderConfig c = shader_config_template();
  EXPECT_FALSE(gxcore_channel_lit(c, 0));  // control never written
  c.chan_ctrl_mask = 0b01;
  EXPECT_TRUE(gxcore_channel_lit(c, 0));  // material from the register
  // Channel 0 is judged together with its alpha partner at index 2. With both materials taken from
  // the vertex and neither enabled, nothing is left to light; enabling the alpha side alone brings
  // it back.
  c.channels[0].mat_src = 1;
  c.channels[2].mat_src = 1;
  EXPECT_FALSE(gxcore_channel_lit(c, 0));
  c.channels[2].enabled = 1;
  EXPECT_TRUE(gxcore_channel_lit(c, 0));
  // Index 2 is no colour channel, so it reports false although its control is enabled.
  EXPECT_FALSE(gxcore_channel_lit(c, 2));

  EXPECT_FALSE(gxcore_indirect_active(c));
  c.num_tev_stages = 1;
  c.stages[1].ind_wrap_s = 3;  // beyond the stage count
  EXPECT_FALSE(gxcore_indirect_active(c));
  c.stages[0].ind_add_prev = 1;
  EXPECT_TRUE(gxcore_indirect_active(c));
  c.stages[0].ind_add_prev = 0;
  // An indirect stage in use is enough by itself, with no TEV stage asking for it.
  c.ind_used_mask = 1;
  EXPECT_TRUE(gxcore_indirect_active(c));

  c.stages[0].efb_snap = 1;
  EXPECT_FALSE(gxcore_efb_snap_used(c));  // simple form
  c.full_tev = 1;
  EXPECT_TRUE(gxcore_efb_snap_used(c));
  // The snap flag sits on stage 0, so a stage count of 0 puts it out of range.
  c.num_tev_stages = 0;
  EXPECT_FALSE(gxcore_efb_snap_used(c));
}

}  // namespace
}  // namespace vantor::gfx::gxcore
