// Shader records for the GXCore module tests: a named table that reaches
// each branch of the generators (its rows are also the golden modules), and
// random records whose fields stay inside the ranges the planner writes.
#pragma once

#include "gxcore/config/pipeline_config.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gxcore_test {

using vantor::gfx::gxcore::ShaderConfig;
using vantor::gfx::gxcore::TevStageConfig;

// Produces shader records in two ways: config_table returns a fixed list of named rows,
// random_config one record drawn from a random generator. Both start from shader_config_template,
// so top-level fields not set here hold the template's values. Many fixed rows come from blocks
// that keep changing one record and add a copy at each step, so an edit to one line can also reach
// the later rows of its block. The table also holds inputs that random_config never draws, such as
// a textured record without generators.
struct NamedConfig {
  std::string name;
  ShaderConfig config;
};

// One stage into prev: colour d = raster colour, alpha d = raster alpha.
inline TevStageConfig pass_raster_stage() {
  TevStageConfig s{};
  s.color_a = s.color_b = s.color_c = 15;
  s.color_d = 10;
  s.alpha_a = s.alpha_b = s.alpha_c = 7;
  s.alpha_d = 5;
  s.color_clamp = s.alpha_clamp = 1;
  // The identity order has to be written out: zeros would make all four components read component
  // 0.
  s.ras_swap[0] = 0, s.ras_swap[1] = 1, s.ras_swap[2] = 2, s.ras_swap[3] = 3;
  s.tex_swap[0] = 0, s.tex_swap[1] = 1, s.tex_swap[2] = 2, s.tex_swap[3] = 3;
  return s;
}

// Full TEV, one stage passing colour 0 through, vertex colour 0.
inline ShaderConfig base_config() {
  ShaderConfig c = vantor::gfx::gxcore::shader_config_template();
  c.full_tev = 1;
  c.num_tev_stages = 1;
  c.num_color_chans = 1;
  c.vtx_color0 = 1;
  c.stages[0] = pass_raster_stage();
  return c;
}

// Turns on one lighting channel (0 or 1) with the same lights and functions in both of its
// entries, channel and channel + 2. The control mask gathers channels over several calls, while
// the entries are overwritten, so a second call for a channel replaces its settings.
inline void lit_channel(ShaderConfig& c, uint32_t channel, uint8_t lights, uint8_t diffuse, uint8_t attn) {
  c.lighting_on = 1;
  c.chan_ctrl_mask |= static_cast<uint8_t>(1u << channel);
  for (uint32_t half : {channel, channel + 2}) {
    c.channels[half].enabled = 1;
    c.channels[half].light_mask = lights;
    c.channels[half].diffuse_fn = diffuse;
    c.channels[half].attn_fn = attn;
    // half is 0 and 2 for channel 0, 1 and 3 for channel 1. mat_src thus becomes the channel
    // number, and amb_src is 0 in the first entry and 1 in the second.
    c.channels[half].mat_src = static_cast<uint8_t>(half & 1);
    c.channels[half].amb_src = static_cast<uint8_t>(half >> 1);
  }
}

inline std::vector<NamedConfig> config_table() {
  std::vector<NamedConfig> rows;
  // push_back stores a copy, so a later change to c leaves the rows already added alone.
  auto add = [&](const char* name, const ShaderConfig& c) { rows.push_back({name, c}); };
  {
    ShaderConfig c = vantor::gfx::gxcore::shader_config_template();
    c.vtx_color0 = 1;
    c.num_color_chans = 1;
    add("simple_colour", c);
    c.textured = 1;
    c.num_texgens = 1;
    c.vtx_texcoord_mask = 1;
    c.texgens[0].present = 1;
    c.texgens[0].source = 5;
    c.texgens[0].projected = 1;
    add("simple_textured_projected", c);
    // textured stays on, so this row is a textured record with no generator to read.
    c.num_texgens = 0;
    add("simple_textured_without_generator", c);
    c = vantor::gfx::gxcore::shader_config_template();
    c.num_texgens = 2;
    c.num_color_chans = 2;
    c.vtx_color1 = 1;
    c.texgens[1].type = 3;
    c.texgens[0].type = 2;
    add("simple_colour_generators", c);
  }
  add("full_tev_pass", base_config());
  {
    ShaderConfig c = base_config();
    c.num_tev_stages = 16;
    c.num_texgens = 1;
    for (uint32_t k = 0; k < 16; ++k) {
      TevStageConfig& s = c.stages[k];
      s = pass_raster_stage();
      // The steps differ between fields so that the sixteen stages mix the selectors in changing
      // combinations. Multiplying by 5 or 3, both odd, still visits all sixteen values: stage 7
      // gets color_c = 35 & 15 = 3 and color_d = 21 & 15 = 5.
      s.color_a = static_cast<uint8_t>(k);
      s.color_b = static_cast<uint8_t>(15 - k);
      s.color_c = static_cast<uint8_t>((k * 5) & 15);
      s.color_d = static_cast<uint8_t>((k * 3) & 15);
      s.alpha_a = static_cast<uint8_t>(k & 7);
      s.alpha_b = static_cast<uint8_t>((k + 3) & 7);
      s.alpha_c = static_cast<uint8_t>((k + 5) & 7);
      s.alpha_d = static_cast<uint8_t>((k + 1) & 7);
      s.color_bias = static_cast<uint8_t>(k & 3);
      s.alpha_bias = static_cast<uint8_t>((k >> 2) & 3);
      s.color_op = s.alpha_op = static_cast<uint8_t>(k & 1);
      s.color_scale = static_cast<uint8_t>((k >> 1) & 3);
      s.alpha_scale = static_cast<uint8_t>((k >> 2) & 3);
      s.color_clamp = static_cast<uint8_t>(k & 1);
      s.alpha_clamp = static_cast<uint8_t>((k >> 1) & 1);
      s.color_dest = static_cast<uint8_t>(k & 3);
      s.alpha_dest = static_cast<uint8_t>((k + 1) & 3);
      s.konst_color_sel = static_cast<uint8_t>(k * 2);
      s.konst_alpha_sel = static_cast<uint8_t>(31 - k);
      s.color_chan = static_cast<uint8_t>(k % 7);
      s.ras_swap[0] = s.tex_swap[3] = static_cast<uint8_t>(k & 3);
    }
    add("sixteen_stages", c);
  }
  {
    ShaderConfig c = base_config();
    c.textured = 1;
    c.num_texgens = 2;
    c.num_tev_stages = 3;
    c.vtx_texcoord_mask = 3;
    c.texgens[0].source = 5;
    c.texgens[1].source = 6;
    c.texgens[1].projected = 1;
    for (uint32_t k = 0; k < 3; ++k) {
      c.stages[k] = pass_raster_stage();
      c.stages[k].color_a = 8;
      c.stages[k].tex_enabled = 1;
      c.stages[k].texmap = static_cast<uint8_t>(k * 3);
      c.stages[k].texcoord = static_cast<uint8_t>(k);  // stage 2 reads a missing generator
    }
    add("three_maps", c);
    // Stage 2 stays without the snap, so one record has both kinds of stage.
    c.stages[0].efb_snap = 1;
    c.stages[1].efb_snap = 1;
    add("efb_snap", c);
  }
  {
    ShaderConfig c = base_config();
    lit_channel(c, 0, 0xFF, 2, 1);
    c.vtx_normal = 1;
    add("lit_specular_eight_lights", c);
    // Replaces the eight lights of channel 0 with the low four; channel 1 then gets the high four,
    // so no light serves both.
    lit_channel(c, 0, 0x0F, 1, 3);
    c.num_color_chans = 2;
    lit_channel(c, 1, 0xF0, 0, 0);
    c.vtx_color1 = 1;
    add("lit_spot_and_plain", c);
    c.light_fx = 7;
    add("per_pixel_skin_rim", c);
    c.flat_shading = 1;
    add("flat_shading", c);
  }
  {
    ShaderConfig c = base_config();
    c.num_color_chans = 0;
    c.chan_ctrl_mask = 3;  // register materials: the lighting functions exist
    add("no_colour_channels", c);
  }
  {
    ShaderConfig c = base_config();
    c.num_texgens = 8;
    c.vtx_texcoord_mask = 0xFF;
    c.vtx_normal = c.vtx_binormal = c.vtx_tangent = 1;
    c.vtx_texmtx = 1;
    // 0xA5 has bits 0, 2, 5 and 7 set, so the row mixes generators with and without a matrix from
    // the vertex.
    c.texmtx_from_vertex = 0xA5;
    c.dual_tex = 1;
    const uint8_t sources[8] = {0, 1, 2, 3, 4, 5, 12, 13};
    for (uint32_t i = 0; i < 8; ++i) {
      c.texgens[i].present = 1;
      c.texgens[i].source = sources[i];
      // projected, input_abc1 and normalize are bits 0, 1 and 2 of i, so the eight generators go
      // through all eight combinations; generator 5 (101) is projected and normalized.
      c.texgens[i].projected = static_cast<uint8_t>(i & 1);
      c.texgens[i].input_abc1 = static_cast<uint8_t>((i >> 1) & 1);
      c.texgens[i].normalize = static_cast<uint8_t>((i >> 2) & 1);
      // Runs from 40 to 103; from generator 3 (67) on it is above the 63 where random_config
      // stops.
      c.texgens[i].post_mtx = static_cast<uint8_t>(i * 9 + 40);
    }
    c.texgens[5].type = 1;
    c.texgens[5].emboss_source = 2;
    c.texgens[5].emboss_light = 6;
    c.texgens[6].type = 1;
    c.texgens[6].emboss_source = 7;  // at or after itself: reads zero
    c.texgens[7].type = 2;
    add("eight_generators", c);
    c.texgens[6].emboss_source = 9;
    c.vtx_posmtx = 1;
    add("emboss_past_generators", c);
  }
  {
    ShaderConfig c = base_config();
    c.textured = 1;
    c.num_texgens = 3;
    c.num_tev_stages = 4;
    c.num_ind_stages = 3;
    // One bit for each of the three indirect stages; the loop below still fills a fourth entry,
    // which is not in use.
    c.ind_used_mask = 0x7;
    c.texgens[1].projected = 1;
    for (uint32_t i = 0; i < 4; ++i) {
      c.ind_texmap[i] = static_cast<uint8_t>(4 + i);
      c.ind_texcoord[i] = static_cast<uint8_t>(i * 2);  // 4 is past the generators
    }
    for (uint32_t k = 0; k < 4; ++k) {
      TevStageConfig& s = c.stages[k];
      s = pass_raster_stage();
      s.color_a = 8;
      s.tex_enabled = 1;
      s.texmap = static_cast<uint8_t>(k);
      s.texcoord = static_cast<uint8_t>(k);
      s.ind_stage = static_cast<uint8_t>(k);  // stage 3's indirect stage is not in use
      s.ind_format = static_cast<uint8_t>(k);
      s.ind_bias = static_cast<uint8_t>(7 - k);
      s.ind_alpha_sel = static_cast<uint8_t>(k);
      s.ind_matrix = static_cast<uint8_t>(k == 0 ? 1 : k);
      s.ind_matrix_kind = static_cast<uint8_t>(k);
      s.ind_wrap_s = static_cast<uint8_t>(k * 2);
      s.ind_wrap_t = static_cast<uint8_t>(6 - k);
      s.ind_unmodified_lod = static_cast<uint8_t>(k == 2);
      s.ind_add_prev = static_cast<uint8_t>(k & 1);
      s.ind_active = 1;
      s.color_chan = static_cast<uint8_t>(k == 1 ? 5 : 6);
    }
    add("indirect", c);
    c.textured = 0;
    // ind_active stays set, so the indirect setup remains while no stage reads a texture of its
    // own.
    for (auto& s : c.stages) s.tex_enabled = 0;
    add("indirect_untextured", c);
  }
  {
    ShaderConfig c = base_config();
    c.alpha_func0 = 4;
    c.alpha_func1 = 1;
    c.alpha_logic = 2;
    add("alpha_test_xor", c);
  }
  {
    ShaderConfig c = base_config();
    c.writes_depth = 1;
    c.zfreeze = 1;
    add("depth_zfreeze", c);
    c.zfreeze = 0;
    c.dst_alpha = 1;
    add("depth_and_dst_alpha", c);
    c.dst_alpha = 0;
    c.writes_depth = 0;
    c.textured = 1;
    c.num_texgens = 1;
    c.stages[0].tex_enabled = 1;
    c.ztex_op = 1;
    c.fog_type = 2;
    add("ztex_add_with_fog", c);
    c.ztex_op = 2;
    c.writes_depth = 1;
    add("ztex_replace_writes_depth", c);
  }
  for (uint8_t type : {2, 4, 5, 6, 7}) {
    ShaderConfig c = base_config();
    c.fog_type = type;
    // Range goes with types 4 and 7 and ortho with 5, so types 2 and 6 are the plain cases and no
    // row has both flags.
    c.fog_range = type == 4 || type == 7;
    c.fog_ortho = type == 5;
    rows.push_back({"fog_" + std::to_string(type), c});
  }
  {
    ShaderConfig c = base_config();
    c.fog_type = 2;
    c.zfreeze = 1;
    add("fog_zfreeze", c);
  }
  {
    ShaderConfig c = base_config();
    c.dither = 1;
    c.out_6bit = 1;
    add("dither_6bit", c);
    c.dst_alpha = 1;
    add("dither_6bit_dst_alpha", c);
  }
  for (uint8_t op : {0, 10, 12, 15, 3}) {
    ShaderConfig c = base_config();
    c.logic_in_shader = 1;
    c.shader_logic_op = op;
    rows.push_back({"logic_op_" + std::to_string(op), c});
  }
  return rows;
}

// A random record with every field inside the range the planner writes.
inline ShaderConfig random_config(std::mt19937& rng) {
  // Gives 0 to below - 1. below must be 1 to 256: 0 would wrap to the largest uint32_t, and more
  // would not fit the returned byte. The distribution runs on uint32_t because the standard does
  // not allow 8-bit types there. Each call moves rng on, so adding or moving a pick changes what
  // follows for the same seed.
  auto pick = [&](uint32_t below) {
    return static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, below - 1)(rng));
  };
  ShaderConfig c = vantor::gfx::gxcore::shader_config_template();
  c.full_tev = pick(4) != 0;
  c.num_texgens = pick(9);
  c.vtx_posmtx = pick(2);
  c.vtx_texmtx = pick(2);
  c.vtx_color0 = pick(2);
  c.vtx_color1 = pick(2);
  c.vtx_texcoord_mask = pick(256);
  // A textured record needs a generator here; the && also skips the draw when there is none.
  c.textured = c.num_texgens != 0 && pick(3) != 0;
  c.num_tev_stages = c.full_tev ? static_cast<uint8_t>(1 + pick(16)) : 0;
  c.alpha_func0 = pick(8);
  c.alpha_func1 = pick(8);
  c.alpha_logic = pick(4);
  c.num_color_chans = pick(3);
  c.fog_type = pick(3) == 0 ? pick(8) : 0;
  c.fog_ortho = pick(2);
  c.fog_range = pick(2);
  c.texmtx_from_vertex = pick(256);
  c.chan_ctrl_mask = pick(4);
  c.vtx_normal = pick(2);
  c.vtx_binormal = pick(2);
  c.vtx_tangent = pick(2);
  c.dual_tex = pick(2);
  c.num_ind_stages = pick(3) == 0 ? pick(5) : 0;
  // Cuts off bits past the count: with 3 stages, a drawn 13 (1101) is masked by 7 (0111) to 5,
  // stages 0 and 2. The result can still be 0.
  c.ind_used_mask = c.num_ind_stages ? static_cast<uint8_t>(pick(16) & ((1u << c.num_ind_stages) - 1)) : 0;
  c.zfreeze = pick(5) == 0;
  c.out_6bit = pick(4) == 0;
  c.dither = pick(4) == 0;
  c.writes_depth = pick(4) == 0;
  c.ztex_op = pick(5) == 0 ? pick(3) : 0;
  c.flat_shading = pick(6) == 0;
  c.dst_alpha = pick(4) == 0;
  c.logic_in_shader = pick(5) == 0;
  c.shader_logic_op = pick(16);
  c.light_fx = pick(3) == 0 ? pick(8) : 0;
  for (uint32_t i = 0; i < 4; ++i) {
    c.ind_texmap[i] = pick(8);
    c.ind_texcoord[i] = pick(8);
  }
  for (auto& ch : c.channels) {
    ch.enabled = pick(2);
    ch.mat_src = pick(2);
    ch.amb_src = pick(2);
    ch.diffuse_fn = pick(3);
    ch.attn_fn = pick(4);
    ch.light_mask = pick(256);
  }
  // Derived after the channels are drawn, so that the flag agrees with the entries.
  c.lighting_on =
      c.channels[0].enabled || c.channels[1].enabled || c.channels[2].enabled || c.channels[3].enabled;
  for (auto& g : c.texgens) {
    // Generators past num_texgens are filled too, and an emboss source may be the generator itself
    // or a later one.
    g.present = 1;
    g.type = pick(4);
    g.source = pick(13);
    g.input_abc1 = pick(2);
    g.projected = pick(2);
    g.emboss_source = pick(8);
    g.emboss_light = pick(8);
    g.post_mtx = pick(64);
    g.normalize = pick(2);
  }
  // Stages past the count keep the template's values; without full TEV the count is 0 and none are
  // drawn.
  for (uint32_t k = 0; k < c.num_tev_stages; ++k) {
    TevStageConfig& s = c.stages[k];
    s.color_a = pick(16), s.color_b = pick(16), s.color_c = pick(16), s.color_d = pick(16);
    s.color_bias = pick(4), s.color_op = pick(2), s.color_clamp = pick(2), s.color_scale = pick(4);
    s.color_dest = pick(4);
    s.alpha_a = pick(8), s.alpha_b = pick(8), s.alpha_c = pick(8), s.alpha_d = pick(8);
    s.alpha_bias = pick(4), s.alpha_op = pick(2), s.alpha_clamp = pick(2), s.alpha_scale = pick(4);
    s.alpha_dest = pick(4);
    s.konst_color_sel = pick(32);
    s.konst_alpha_sel = pick(32);
    for (int i = 0; i < 4; ++i) s.ras_swap[i] = pick(4), s.tex_swap[i] = pick(4);
    s.texcoord = pick(8);
    s.texmap = pick(8);
    s.color_chan = pick(8);
    s.tex_enabled = pick(2);
    // Without indirect stages, about one TEV stage in four still gets these fields, so the records
    // also include an indirect setup that names a stage not in use.
    if (c.num_ind_stages != 0 || pick(4) == 0) {
      s.ind_stage = pick(4);
      s.ind_format = pick(4);
      s.ind_bias = pick(8);
      s.ind_alpha_sel = pick(4);
      s.ind_matrix = pick(4);
      s.ind_matrix_kind = pick(3);
      s.ind_wrap_s = pick(7);
      s.ind_wrap_t = pick(7);
      s.ind_unmodified_lod = pick(2);
      s.ind_add_prev = pick(2);
      s.ind_active = pick(2);
    }
    s.efb_snap = pick(6) == 0;
  }
  // These are drawn without regard to one another, so blend factors turn up with blending off and
  // depth functions with the test off.
  c.cull_mode = pick(4);
  c.depth_test = pick(2);
  c.depth_func = pick(8);
  c.depth_write = pick(2);
  c.blend_enable = pick(2);
  c.blend_subtract = pick(2);
  c.blend_src = pick(8);
  c.blend_dst = pick(8);
  c.color_write = pick(2);
  c.alpha_write = pick(2);
  return c;
}

}  // namespace gxcore_test
