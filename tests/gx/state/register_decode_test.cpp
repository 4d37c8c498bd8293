// GX register decoding into GxState: the BP write mask and the skip of
// unchanged writes, XF matrix loads and their region ends, the viewport and
// projection decoded only from whole loads, copy execute with resolvable and
// unresolvable destinations, TLUT loads, and the CP vertex formats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "gx/state/gx_state.h"
#include "gx/state/register_decode.h"
#include "gx/state/vertex_size.h"
#include "tests/gx/gx_layer_fixture.h"

namespace {

using gx_test::GxLayerTest;
using gx_test::logged;
using gx_test::recorded;
using vantor::gx::gx_state;

// XF registers take floats as raw words, so tests pass the bit pattern and not a converted
// integer.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

class RegisterDecodeTest : public GxLayerTest {};

TEST_F(RegisterDecodeTest, TheWriteMaskChangesOnlyItsBitsOnceThenResets) {
  // The top byte picks the register and the low 24 bits are its value; bp_regs keeps the whole
  // word, register number included.
  vantor::gx::gx_decode_bp_write(0x41ABCDEF);
  vantor::gx::gx_decode_bp_write(0xFE00000F);
  EXPECT_EQ(gx_state.bp_regs[0x41], 0x41ABCDEFu) << "the mask write changes nothing else";
  // Old bits outside the mask stay and new ones come in under it: 0xABCDEF with mask 0x00000F and
  // value 0 gives 0xABCDE0. This write uses the mask up, so the next one replaces all 24 bits.
  vantor::gx::gx_decode_bp_write(0x41000000);
  EXPECT_EQ(gx_state.bp_regs[0x41], 0x41ABCDE0u) << "bits 0-3 only";
  EXPECT_EQ(gx_state.bp_regs[0xFE], 0xFFFFFFu);
  vantor::gx::gx_decode_bp_write(0x41000000);
  EXPECT_EQ(gx_state.bp_regs[0x41], 0x41000000u) << "the full mask again";
}

TEST_F(RegisterDecodeTest, UnchangedWritesAreSkippedButCopyExecuteAlwaysActs) {
  // 0x411 sets bits 0, 4 and 10. The stage field holds the count less one, so 1 there means two
  // stages.
  vantor::gx::gx_decode_bp_write(0x00000411);  // genMode: 1 texgen, 1 channel, 2 stages
  EXPECT_EQ(gx_state.num_tev_stages, 2);
  EXPECT_EQ(gx_state.num_tex_gens, 1);
  // Cleared by hand so that the check after the repeated write can tell a skip from a second
  // decode.
  gx_state.state_dirty = 0;
  vantor::gx::gx_decode_bp_write(0x00000411);
  EXPECT_EQ(gx_state.state_dirty, 0) << "the same genMode again is skipped";

  memory_.fill(0x80001000, 0x100, 0);
  // Both sizes are stored less one: 0x3F in the low ten bits is 63, and the next field holds 60.
  vantor::gx::gx_decode_bp_write(0x4A00F03F);  // source 64 x 61
  // The destination is given in units of 32 bytes, hence the shift by 5.
  vantor::gx::gx_decode_bp_write(0x4B000000 | (0x1000 >> 5));
  vantor::gx::gx_decode_bp_write(0x52000000);
  // A write to 0x52 is a command and not just state, so skipping it as unchanged would lose a copy
  // the game asked for.
  vantor::gx::gx_decode_bp_write(0x52000000);
  EXPECT_EQ(recorded().copies.size(), 2u) << "the second copy with the same value still copies";
}

TEST_F(RegisterDecodeTest, GenModeSwapsTheCullFaces) {
  const struct {
    uint32_t bits;
    uint32_t cull;
  } cases[] = {{1, 2}, {2, 1}, {3, 3}, {0, 0}};
  // Values 1 and 2 trade places on the way into cull_mode; 0 and 3 stay. Each value differs from
  // the one before, so no write is dropped as a repeat.
  for (const auto& c : cases) {
    vantor::gx::gx_decode_bp_write(c.bits << 14);
    EXPECT_EQ(gx_state.cull_mode, c.cull) << c.bits;
  }
}

TEST_F(RegisterDecodeTest, MatrixLoadsStartAtTheirMatrixAndStopAtTheirRegion) {
  std::vector<uint8_t> words;
  const auto put = [&](uint32_t count, float first) {
    words.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t w = bits_of(first + static_cast<float>(i));
      // Guest words are big-endian, so the high byte goes first: 1.0f is 0x3F800000 and becomes 3F
      // 80 00 00.
      for (int s = 24; s >= 0; s -= 8) words.push_back(static_cast<uint8_t>(w >> s));
    }
  };
  put(12, 1.0f);
  // A matrix is 12 words, so 13 / 12 picks matrix 1, and the load starts at its first element even
  // though 13 is one word in.
  vantor::gx::gx_decode_xf_load(13, 12, words.data(), true);  // address 13: matrix 1
  EXPECT_EQ(gx_state.pos_mtx[1].pos[0][0], 1.0f);
  EXPECT_EQ(gx_state.pos_mtx[1].pos[2][3], 12.0f);
  EXPECT_EQ(gx_state.pos_mtx[0].pos[0][0], 0.0f);

  // A copy, not a reference, so that it still holds the old lights after the load.
  const auto before = gx_state.lights;
  put(24, 100.0f);
  // Only the first 12 words fit: they run from 100 to 111, and the other 12 lie past the region's
  // end and must be dropped.
  vantor::gx::gx_decode_xf_load(0x500 + 19 * 12, 24, words.data(), true);  // post matrix 19, twice its size
  EXPECT_EQ(gx_state.post_mtx[19][0][0], 100.0f);
  EXPECT_EQ(gx_state.post_mtx[19][2][3], 111.0f);
  EXPECT_EQ(gx_state.lights, before) << "words past matrix 19 reach no other field";

  put(30, 1.0f);
  // Again 12 of the 30 words are kept; the rest must not spill into the post matrices.
  vantor::gx::gx_decode_xf_load(0x78 + 9 * 12, 30, words.data(), true);  // the last texture matrix
  EXPECT_EQ(gx_state.tex_mtx[9][2][3], 12.0f);
  EXPECT_EQ(gx_state.post_mtx[0][0][0], 0.0f);
}

// The six viewport words as a load: sx, sy, sz, ox, oy, oz.
std::vector<uint8_t> viewport_words(uint32_t count) {
  const float v[6] = {320.0f, -240.0f, 16777215.0f, 342.0f + 320.0f, 342.0f + 240.0f, 16777215.0f};
  std::vector<uint8_t> words;
  for (uint32_t i = 0; i < count; ++i) {
    // The modulo keeps the index inside v for a count above six.
    const uint32_t w = bits_of(v[i % 6]);
    for (int s = 24; s >= 0; s -= 8) words.push_back(static_cast<uint8_t>(w >> s));
  }
  return words;
}

TEST_F(RegisterDecodeTest, TheViewportNeedsAllSixWords) {
  // Five words lack oz, so nothing may be decoded from a partial set. The temporary vector lives
  // until the call returns.
  vantor::gx::gx_decode_xf_load(0x101A, 5, viewport_words(5).data(), true);
  EXPECT_TRUE(recorded().viewports.empty());
  gx_state.state_dirty = 0;
  vantor::gx::gx_decode_xf_load(0x101A, 6, viewport_words(6).data(), true);
  ASSERT_EQ(recorded().viewports.size(), 1u);
  // Refers into the recorder's own list, so it must not be used after the later load adds to that
  // list.
  const vantor::gfx::Viewport& v = recorded().viewports[0];
  // 662 - 320 - 340 = 2, and for the top 582 - 240 - 340 = 2. Width and height are twice the
  // scales, 2 * 320 and 2 * 240, with the sign of sy dropped. The depth range is (oz - sz) /
  // 16777215 = 0 to oz / 16777215 = 1.
  EXPECT_EQ(v.left, 2.0f) << "ox - sx - 340";
  EXPECT_EQ(v.top, 2.0f) << "oy + sy - 340";
  EXPECT_EQ(v.width, 640.0f);
  EXPECT_EQ(v.height, 480.0f);
  EXPECT_EQ(v.znear, 0.0f);
  EXPECT_EQ(v.zfar, 1.0f);
  EXPECT_EQ(gx_state.state_dirty, 0) << "the viewport is not shader state";

  // Inside a longer load that starts before it.
  std::vector<uint8_t> longer(4, 0);
  // Kept in a variable because begin and end must come from the same vector.
  const std::vector<uint8_t> six = viewport_words(6);
  longer.insert(longer.end(), six.begin(), six.end());
  // Starting one register early, the load still covers 0x101A to 0x101F in full. The values match
  // the first viewport, yet it is recorded again.
  vantor::gx::gx_decode_xf_load(0x1019, 7, longer.data(), true);
  EXPECT_EQ(recorded().viewports.size(), 2u);
}

TEST_F(RegisterDecodeTest, AProjectionOfSevenWordsSetsTheMatrixByItsType) {
  const auto load = [](uint32_t type) {
    std::vector<uint8_t> words;
    for (uint32_t i = 0; i < 7; ++i) {
      // The seventh word is the type as a plain integer; the six before it are float bits.
      const uint32_t w = i < 6 ? bits_of(static_cast<float>(i + 1)) : type;
      for (int s = 24; s >= 0; s -= 8) words.push_back(static_cast<uint8_t>(w >> s));
    }
    vantor::gx::gx_decode_xf_load(0x1020, 7, words.data(), true);
  };
  load(0);
  EXPECT_EQ(gx_state.proj[0][2], 2.0f);
  EXPECT_EQ(gx_state.proj[3][2], -1.0f);
  EXPECT_EQ(gx_state.proj[2][3], 6.0f);
  // The second word moves from [0][2] to [0][3], so the perspective cell has to be zeroed again
  // and [3][3] set to 1.
  load(1);
  EXPECT_EQ(gx_state.proj[0][3], 2.0f);
  EXPECT_EQ(gx_state.proj[0][2], 0.0f);
  EXPECT_EQ(gx_state.proj[3][3], 1.0f);
  EXPECT_EQ(gx_state.proj_type, 1u);
}

TEST_F(RegisterDecodeTest, ACopyToAnUnresolvableDestinationClearsThePointerAndSkips) {
  vantor::gx::gx_decode_bp_write(0x4A00F03F);
  vantor::gx::gx_decode_bp_write(0x4B000000 | (0x2000 >> 5));
  vantor::gx::gx_decode_bp_write(0x52000800);  // clear after the copy
  ASSERT_EQ(recorded().copies.size(), 1u);
  // Each recorded copy pairs the destination's host address with the clear flag, which comes from
  // bit 11 of the command.
  EXPECT_EQ(recorded().copies[0].first, reinterpret_cast<uint64_t>(memory_.host(0x80002000, 1)));
  EXPECT_TRUE(recorded().copies[0].second);
  EXPECT_EQ(gx_state.efb_copy.dst_width, 64u);
  EXPECT_EQ(gx_state.efb_copy.params_set, 1);

  vantor::gx::gx_decode_bp_write(0x4B000000 | (0x3FFFFE0 >> 5));  // past guest memory
  vantor::gx::gx_decode_bp_write(0x52000000);
  EXPECT_EQ(recorded().copies.size(), 1u) << "the first copy's texture is not written again";
  // If the old pointer stayed, this copy would land in the first copy's texture.
  EXPECT_EQ(gx_state.efb_copy.dst_host, 0u);
  EXPECT_EQ(logged("Skipping GXCopyTex with unresolved destination"), 1);
}

TEST_F(RegisterDecodeTest, CopyFormatsAndSizes) {
  const struct {
    // Bits 4 to 6 are the format's low three bits and bit 3 its top one: 0x38 gives 3 + 8 = 11,
    // and 0x78 gives 15. Bit 15 asks for intensity, without which 0 becomes 0x20 and 11 becomes
    // 0x2B. Bit 9 halves the size, (61 + 1) / 2 = 31.
    uint32_t value;
    uint32_t pixel_format;
    uint32_t format, width, height;
  } cases[] = {
      {0x0000, 0, 0x20, 64, 61},      // R4 without intensity
      {0x8000, 0, 0, 64, 61},         // I4
      {0x0060, 0, 6, 64, 61},         // RGBA8
      {0x0038, 0, 0x2B, 64, 61},      // f 11 on a colour target
      {0x0038, 3, 0x13, 64, 61},      // and on a depth one
      {0x0078, 0, 6, 64, 61},         // f above 12
      {0x0200 | 0x60, 0, 6, 32, 31},  // halved, rounding up
  };
  for (const auto& c : cases) {
    const vantor::gx::CopyTarget t = vantor::gx::gx_prepare_copy(c.value, 64, 61, c.pixel_format);
    EXPECT_EQ(t.format, c.format) << std::hex << c.value;
    EXPECT_EQ(t.width, c.width) << std::hex << c.value;
    EXPECT_EQ(t.height, c.height) << std::hex << c.value;
  }
}

// A TLUT load of count blocks: the TMEM record holds count x 16 entries
// (the bytes it resolved), the host palette slot of the same number the
// count field's low ten bits plus one.
TEST_F(RegisterDecodeTest, ATlutLoadCountsItsEntriesForEachRecord) {
  memory_.fill(0x80004000, 64, 0x5A);
  vantor::gx::gx_decode_bp_write(0x64000000 | (0x4000 >> 5));
  // The count sits above bit 10 and the entry below it. Two blocks make 2 * 16 = 32 entries of two
  // bytes, the 64 bytes filled above, while the palette slot gets 2 + 1 = 3.
  vantor::gx::gx_decode_bp_write(0x65000000 | 2u << 10 | 5u);  // 2 blocks into entry 5
  const vantor::gx::TlutRecord& loaded = gx_state.loaded_tluts[5];
  EXPECT_EQ(loaded.entries, 32u);
  EXPECT_EQ(gx_state.tluts[5].entries, 3u);
  EXPECT_EQ(loaded.host, reinterpret_cast<uint64_t>(memory_.host(0x80004000, 64)));
  EXPECT_EQ(loaded.key, 0x80000005u);
  EXPECT_EQ(loaded.version, 1u);

  // 64 bytes resolved: the load at the last 32 bytes of memory fails whole.
  vantor::gx::gx_decode_bp_write(0x64000000 | ((gx_test::kRamSize - 32) >> 5));
  vantor::gx::gx_decode_bp_write(0x65000000 | 2u << 10 | 3u);
  // The failed load leaves a null host pointer and not a shortened one; the palette slot still
  // takes its count from the register.
  EXPECT_EQ(gx_state.loaded_tluts[3].host, 0u);
  EXPECT_EQ(gx_state.tluts[3].entries, 3u);
  // Entries past the twentieth slot have no host slot; bit 20 of the count
  // is not one of its ten.
  vantor::gx::gx_decode_bp_write(0x65000000 | 0x400u << 10 | 19u);
  // 0x400 has none of its low ten bits set, so the slot gets 0 + 1.
  EXPECT_EQ(gx_state.tluts[19].entries, 1u);
}

TEST_F(RegisterDecodeTest, TevStagesFromTheirRegisters) {
  // One register describes two stages, 12 bits each. In 0x48 bit 6 enables the map and bits 3 to 5
  // give coordinate 1; the channel field of 0 decodes to 4. Stage 1's 0x3F has map 7 and
  // coordinate 7 without the enable bit, so the map becomes 255 while the coordinate is kept.
  vantor::gx::gx_decode_bp_write(0x28000000 | 0x3F << 12 |
                                 0x48);  // stage 0 map 0 enabled on coord 1, stage 1 off
  EXPECT_EQ(gx_state.tev_stages[0].texMap, 0u);
  EXPECT_EQ(gx_state.tev_stages[0].texCoord, 1u);
  EXPECT_EQ(gx_state.tev_stages[0].channelId, 4u);
  EXPECT_EQ(gx_state.tev_stages[1].texMap, 255u) << "enable bit clear";
  EXPECT_EQ(gx_state.tev_stages[1].texCoord, 7u);

  // Bias 3 marks a comparison, so the scale field joins the op: 8 + (2 << 1) + 1 = 13, and the
  // stored bias is 0. The low digits are inputs a to d: 8, F, 1, A.
  vantor::gx::gx_decode_bp_write(0xC0000000 | 3u << 16 | 1u << 18 | 2u << 20 | 0x8F1A);  // a comparison
  EXPECT_EQ(gx_state.tev_stages[0].colorOp, 8u + 4 + 1);
  EXPECT_EQ(gx_state.tev_stages[0].colorBias, 0u);
  EXPECT_EQ(gx_state.tev_stages[0].colorA, 8u);
  EXPECT_EQ(gx_state.tev_stages[0].colorD, 0xAu);
  // Here the low four bits are swap tables: 0x6 is 2 for the rasterised colour and 1 for the
  // texture. Bias 2 is an ordinary bias.
  vantor::gx::gx_decode_bp_write(0xC1000000 | 2u << 16 | 1u << 20 | 2u << 22 | 0x6);
  EXPECT_EQ(gx_state.tev_stages[0].alphaBias, 2u);
  EXPECT_EQ(gx_state.tev_stages[0].alphaScale, 1u);
  EXPECT_EQ(gx_state.tev_stages[0].alphaOutReg, 2);
  EXPECT_EQ(gx_state.tev_stages[0].tevSwapTex, 1);
  EXPECT_EQ(gx_state.tev_stages[0].tevSwapRas, 2);

  // Colour registers are 11-bit signed, so 0x7FF is -1. Bit 23, set in the blue write below, sends
  // the value to the constant colours instead.
  vantor::gx::gx_decode_bp_write(0xE0000000 | 0x7FF);  // red -1 / 255
  EXPECT_FLOAT_EQ(gx_state.tev_colors[0][0], -1.0f / 255.0f);
  vantor::gx::gx_decode_bp_write(0xE1800000 | 0xFF);  // konst blue
  EXPECT_FLOAT_EQ(gx_state.tev_konst_colors[0][2], 1.0f);
}

TEST_F(RegisterDecodeTest, FogFromItsRawRegisters) {
  vantor::gx::gx_decode_bp_write(0xEF000000 | 8388638);  // magnitude
  vantor::gx::gx_decode_bp_write(0xF0000000 | 2);        // shift
  EXPECT_FLOAT_EQ(gx_state.fog_b, 2.0f) << "magnitude / 8388638, times 2^(shift - 1)";
  // The register takes the float's top 20 bits, and 1.5 loses nothing by it. The shift written
  // before scales it: 1.5 * 2^2 = 6.
  vantor::gx::gx_decode_bp_write(0xEE000000 | (bits_of(1.5f) >> 12));
  EXPECT_FLOAT_EQ(gx_state.fog_a, 6.0f);
  vantor::gx::gx_decode_bp_write(0xF1000000 | 4u << 21);
  EXPECT_EQ(gx_state.fog_type, 4u);
}

TEST_F(RegisterDecodeTest, ScissorFromBothRegistersLessTheEfbOffset) {
  // Left and top, then right and bottom, which are inclusive: 109 - 10 + 1 = 100 wide.
  vantor::gx::gx_decode_bp_write(0x20000000 | (342u + 10) << 12 | (342u + 20));
  vantor::gx::gx_decode_bp_write(0x21000000 | (342u + 109) << 12 | (342u + 19));
  // Each of the two writes sends a scissor, and only the second is worked out from both corners,
  // so the check reads index 1.
  ASSERT_EQ(recorded().scissors.size(), 2u);
  EXPECT_EQ(recorded().scissors[1], (vantor::gx::GxScissor{10, 20, 100, 0})) << "a negative height is 0";
}

TEST_F(RegisterDecodeTest, PixelFormats) {
  EXPECT_EQ(vantor::gx::gx_pixel_format(2, 0), 2u);
  EXPECT_EQ(vantor::gx::gx_pixel_format(5, 0), 7u);
  EXPECT_EQ(vantor::gx::gx_pixel_format(4, 2u << 9), 6u);
  // An unknown subtype is logged and falls back to 4, an unknown format to 0.
  EXPECT_EQ(vantor::gx::gx_pixel_format(4, 3u << 9), 4u);
  EXPECT_EQ(logged("unsupported cmode1 pixel subtype 3"), 1);
  EXPECT_EQ(vantor::gx::gx_pixel_format(6, 0), 0u);
  EXPECT_EQ(logged("unsupported PE pixel format 6"), 1);
}

TEST_F(RegisterDecodeTest, VertexFormatsAndTheCachedSize) {
  vantor::gx::gx_decode_cp_write(0x50, 1u << 9 | 1u << 13);  // position and colour 0 direct
  // Three 4-byte floats and a 4-byte colour make 16; the 16-bit index added below makes 18.
  vantor::gx::gx_decode_cp_write(0x70, 1u << 0 | 4u << 1 | 1u << 13 | 5u << 14);  // xyz f32, rgba8
  EXPECT_EQ(vantor::gx::gx_vertex_size(0), 16u);
  EXPECT_EQ(gx_state.vtx_size_fmt, 0u);
  // The size depends on the descriptors as well as the format, so keeping the cached 16 would
  // misstep through every later vertex.
  vantor::gx::gx_decode_cp_write(0x60, 3u);  // texture 0 as a 16-bit index
  EXPECT_EQ(gx_state.vtx_size_fmt, vantor::gx::kNoVertexFormat) << "a descriptor write forgets the size";
  EXPECT_EQ(vantor::gx::gx_vertex_size(0), 18u);

  vantor::gx::gx_decode_cp_write(0x70, 1u << 31 | 3u << 10);  // normal with three indices
  EXPECT_EQ(gx_state.vtx_fmts[0][10].count, 2u);
  EXPECT_EQ(gx_state.vtx_fmts[0][10].fraction, 14);

  gx_state.arrays[13].stride = 8;
  uint8_t vertices[2 * 18] = {};
  vertices[17] = 4;     // vertex 0: index 4
  vertices[34] = 0x01;  // vertex 1: index 0x102
  vertices[35] = 0x02;
  uint32_t extents[vantor::gx::kAttrCount];
  // Puts the position and colour layout back, which the normal test above overwrote; the 18-byte
  // stride of the vertices depends on it.
  vantor::gx::gx_decode_cp_write(0x70, 1u << 0 | 4u << 1 | 1u << 13 | 5u << 14);
  vantor::gx::gx_array_extents(0, 2, vertices, true, extents);
  // The extent reaches the end of the highest element used: index 0x102 is 258, so 259 elements of
  // 8 bytes make 2072.
  EXPECT_EQ(extents[13], (0x102u + 1) * 8);
}

TEST_F(RegisterDecodeTest, AnArrayBaseResolvesIntoGuestDataAndAHostArrayLosesItsFlag) {
  vantor::gx::gx_decode_cp_write(0xA0, 0x8000);
  // A reference, so the checks after the second write see the record as it then stands.
  const vantor::gx::ArrayRecord& position = gx_state.arrays[9];
  EXPECT_EQ(position.host, memory_.host(0x80008000, 1));
  EXPECT_EQ(position.size, gx_test::kRamSize - 0x8000);
  EXPECT_EQ(position.host_order, 0);

  gx_state.arrays[9].host_order = 1;  // as a host set-up of the same pointer leaves it
  gx_state.state_dirty = 0;
  // The same address again, but the cleared flag is a change of its own: skipping the write would
  // leave guest data marked as host order.
  vantor::gx::gx_decode_cp_write(0xA0, 0x8000);
  EXPECT_EQ(position.host_order, 0) << "stored again, flag cleared";
  EXPECT_EQ(gx_state.state_dirty, 1);

  vantor::gx::gx_decode_cp_write(0xA1, 0x03FFFFF0);
  EXPECT_EQ(logged("Unable to resolve CP_REG_ARRAYBASE_ID attr=10 physical=0x03FFFFF0"), 1);
}

}  // namespace
