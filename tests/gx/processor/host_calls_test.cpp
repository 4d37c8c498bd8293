// Host GX calls: the words they emit, the shadow they keep, and the
// force-untextured state through the runtime's EmitBuffer into GxState.
#include <gtest/gtest.h>

#include <vector>

#include "gx/gx_layer.h"
#include "gx/processor/host_calls.h"
#include "gx/state/gx_state.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "tests/gx/gx_layer_fixture.h"

namespace {

using vantor::gx::gx_state;

// Copies the pending bytes out, so a result stays valid after a later reset or flush of the
// EmitBuffer.
std::vector<uint8_t> emitted() { return {gx_emit_data(), gx_emit_data() + gx_emit_length()}; }

// Packs each word as one five-byte command, the 0x61 opcode and then the word high byte first:
// 0x41000921 becomes 61 41 00 09 21.
std::vector<uint8_t> bp(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    out.push_back(0x61);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
  }
  return out;
}

// One nine-byte command: 0x10, the register word, then the value, both high byte first.
std::vector<uint8_t> xf(uint32_t reg, uint32_t value) {
  std::vector<uint8_t> out{0x10};
  for (uint32_t w : {reg, value})
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
  return out;
}

class HostCallsTest : public gx_test::GxLayerTest {
 protected:
  HostCallsTest() {
    // The shadow and the EmitBuffer are global. Without both resets a word would carry bits from
    // an earlier test, and the exact comparisons below would depend on test order.
    vantor::gx::host_register_shadow_reset();
    gx_emit_reset();
    gx_emit_set_layer_hooks(&vantor::gx::gx_layer_hooks());
  }
  ~HostCallsTest() override {
    gx_emit_set_layer_hooks(nullptr);
    gx_emit_reset();
  }
};

TEST_F(HostCallsTest, TheCallsEmitTheirRegisterWords) {
  vantor::gx::gx_set_tev_order(0, 255, 255, 4);
  EXPECT_EQ(emitted(), bp({0x28000000})) << "map 0, coordinate 0, enable clear, channel code 0";
  gx_emit_reset();
  // Stages 2 and 3 share register 0x29, with the odd stage in the upper half, hence the shift by
  // 12. Map 0x105 keeps 5, coordinate 2 gives 2 << 3 and the missing channel gives 7 << 7: 0x395,
  // so the word is 0x29395000.
  vantor::gx::gx_set_tev_order(3, 2, 0x105, 255);
  EXPECT_EQ(emitted(), bp({0x29000000 | (5u | 2u << 3 | 7u << 7) << 12}))
      << "map 5 with bit 8 ignored and the texture off; no channel";
  gx_emit_reset();
  vantor::gx::gx_set_blend_mode(3, 1, 1, 0);
  vantor::gx::gx_set_tev_color_op(2, 9, 0, 0, false, 1);  // R8 equal into REG0
  vantor::gx::gx_set_cull_mode(1);
  vantor::gx::gx_set_num_tev_stages(3);
  // Four calls but two words: the cull mode and stage count change the shadow alone. 0x921 is
  // subtract (0x800), the factors 1 and 1 (0x100 and 0x20) and enable (1).
  EXPECT_EQ(emitted(), bp({0x41000921, 0xC4000000 | 1u << 18 | 3u << 16 | 0u << 20 | 1u << 22}));
  const vantor::gx::HostRegisterShadow& shadow = vantor::gx::host_register_shadow();
  // The stage count is stored less one, so 3 stages put 2 at bit 10.
  EXPECT_EQ(shadow.gen_mode, 2u << 14 | 2u << 10)
      << "cull front is the register's 2; genMode stays in the shadow";
  EXPECT_EQ(shadow.dirty, vantor::gx::kShadowTevOrderDirty | vantor::gx::kShadowGenModeDirty);
  EXPECT_EQ(shadow.bp_written, 1);

  gx_emit_flush();
  EXPECT_EQ(gx_state.blend_mode, 3u) << "a subtract blend";
  EXPECT_EQ(gx_state.tev_stages[2].colorOp, 9u);
  EXPECT_EQ(gx_state.tev_stages[2].colorOutReg, 1);
}

TEST_F(HostCallsTest, TheUntexturedStateInItsOrderThenTheDecodedState) {
  gx_emit_untextured_state();
  // The shadow's blend word is sent again whole after each change: 0x100, then bit 3 for colour
  // update, then bit 4 for alpha update.
  std::vector<uint8_t> expected = bp({0x4000000E, 0x41000100, 0x41000108, 0x41000118});
  for (const auto& part : {xf(0x103F, 0), xf(0x1009, 1)})
    expected.insert(expected.end(), part.begin(), part.end());
  // The combiner words go out twice, inputs first and then with the clamp bit 0x080000 added. FFFA
  // is colour inputs 15, 15, 15, 10; FFD0 is alpha inputs 7, 7, 7, 5.
  for (const auto& part : {bp({0x28000000, 0xC000FFFA, 0xC100FFD0, 0xC008FFFA, 0xC108FFD0})})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(emitted(), expected);
  EXPECT_EQ(vantor::gx::host_register_shadow().gen_mode, 1u << 4) << "no texgens, one channel, one stage";

  gx_emit_flush();
  EXPECT_EQ(gx_emit_length(), 0u);
  EXPECT_EQ(gx_state.z_compare_enable, 0);
  EXPECT_EQ(gx_state.z_update_enable, 0);
  EXPECT_EQ(gx_state.blend_mode, 0u);
  EXPECT_EQ(gx_state.color_update, 1);
  EXPECT_EQ(gx_state.alpha_update, 1);
  EXPECT_EQ(gx_state.num_tex_gens, 0);
  EXPECT_EQ(gx_state.num_chans, 1);
  const vantor::gx::TevStage& stage = gx_state.tev_stages[0];
  EXPECT_EQ(stage.texMap, 255u);
  EXPECT_EQ(stage.channelId, 4u) << "colour 0 with its alpha";
  EXPECT_EQ(stage.colorD, 10u);
  EXPECT_EQ(stage.alphaD, 5u);
  EXPECT_EQ(stage.colorA, 15u);
}

// Between a display list's begin and end the calls write into the list's
// buffer, not the EmitBuffer; once it is full they still keep the shadow
// and write nothing, and a word that no longer fits whole is not cut.
TEST_F(HostCallsTest, CallsBetweenADisplayListsBeginAndEndLandInTheList) {
  // Room for one five-byte command and three bytes over. The zero fill lets the untouched tail be
  // checked.
  uint8_t list[8] = {};
  gx_emit_begin_display_list(list, sizeof list);
  vantor::gx::gx_set_color_update(false);
  vantor::gx::gx_set_alpha_update(false);  // 5 bytes into 3 left
  vantor::gx::gx_set_z_mode(true, 3, true);
  EXPECT_EQ(gx_emit_end_display_list(), 5u);
  const std::vector<uint8_t> first = bp({0x41000000});
  EXPECT_EQ(std::vector<uint8_t>(list, list + 5), first);
  EXPECT_EQ(std::vector<uint8_t>(list + 5, list + 8), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(gx_emit_length(), 0u) << "nothing reached the EmitBuffer";
  const vantor::gx::HostRegisterShadow& shadow = vantor::gx::host_register_shadow();
  EXPECT_EQ(shadow.blend, 0x41000000u);
  // Enable 1, compare 3 << 1 and update 1 << 4 make 0x17, kept although the list had no room for
  // the word.
  EXPECT_EQ(shadow.z_mode, 0x40000017u);

  vantor::gx::gx_set_z_mode(false, 7, false);
  EXPECT_EQ(emitted(), bp({0x4000000E})) << "the list closed, the EmitBuffer again";
}

}  // namespace
