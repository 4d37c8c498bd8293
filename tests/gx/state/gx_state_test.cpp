// GxState as the program starts with it: the defaults the decoders and the
// renderer's first frame rely on.
#include <gtest/gtest.h>

#include "gx/state/gx_state.h"

namespace {

using namespace vantor::gx;

TEST(GxState, StartsWithTheConsolesDefaults) {
  gx_state_reset();
  const GxState& s = gx_state;
  EXPECT_EQ(s.num_tev_stages, 0);
  EXPECT_EQ(s.clear_color, (Colour{0, 0, 0, 1}));
  EXPECT_EQ(s.clear_depth, 0xFFFFFFu);
  EXPECT_EQ(s.cull_mode, 2u);
  EXPECT_EQ(s.fog_b, 0.5f);
  EXPECT_EQ(s.depth_func, 3u);
  EXPECT_EQ(s.blend_src, 4u);
  EXPECT_EQ(s.blend_dst, 5u);
  EXPECT_EQ(s.state_dirty, 1);
  EXPECT_EQ(s.bp_regs[0xFE], 0xFFFFFFu) << "the write mask";
  EXPECT_EQ(s.vtx_size_fmt, kNoVertexFormat);
  EXPECT_EQ(s.efb_copy.dst_address, kNoAddress);
  for (const TcgConfig& t : s.tex_gens) {
    EXPECT_EQ(t.type, 1u);
    EXPECT_EQ(t.src, 21u);
    EXPECT_EQ(t.mtx, 60u);
    EXPECT_EQ(t.postMtx, 125u);
  }
  for (const TevStage& t : s.tev_stages) {
    EXPECT_EQ(t.colorA, 15u);
    EXPECT_EQ(t.alphaD, 7u);
    EXPECT_EQ(t.texMap, 255u);
    EXPECT_EQ(t.colorClamp, 1);
  }
  EXPECT_EQ(s.tev_swap_tables[2].red, 1u);
  EXPECT_EQ(s.tev_swap_tables[2].alpha, 3u);
  EXPECT_EQ(s.chan_ctrl[3].attnFn, 2u);
  for (const ArrayRecord& a : s.arrays) EXPECT_EQ(a.host_order, 1);
  EXPECT_EQ(s.tex_objs[0].format_override, kNoFormat);
  EXPECT_EQ(gx_tex_bind(7).image0, kNoFormat);
  EXPECT_EQ(gx_tex_bind(7).format, kNoFormat);
  EXPECT_EQ(s.z_compare_enable + s.z_update_enable + s.color_update + s.alpha_update, 4);
}

// The constant destination alpha starts off (0xFFFFFFFF), not at 0: a
// constant alpha of 0 from the start would replace the alpha of every draw
// made before the game first writes BP 0x42, and the EFB's alpha is what
// later copies and peeks read. Deliberately so, against a start of 0.
TEST(GxState, TheConstantDestinationAlphaStartsOff) {
  gx_state_reset();
  EXPECT_EQ(gx_state.dst_alpha, kDstAlphaOff);
  EXPECT_EQ(kDstAlphaOff, 0xFFFFFFFFu);
}

}  // namespace
