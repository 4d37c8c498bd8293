// Host-emitted GX bytes: the array set-up command, growth and the flush,
// the display-list recording target, and a discarded frame.
#include "gx_runtime/emit/emit_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> emitted() {
  return std::vector<uint8_t>(gx_emit_data(), gx_emit_data() + gx_emit_length());
}

TEST(EmitBuffer, ArraySetUpIsTheHostCommandThenTheStrideLoad) {
  gx_emit_reset();
  gx_emit_set_array(25, 0x0102030405060708ull, 4096, 0x10C, 0);
  EXPECT_EQ(emitted(),
            (std::vector<uint8_t>{0x50, 0x00, 0x11, 1,    2,    3,    4,    5,    6,    7,    8,
                                  0x00, 0x00, 0x10, 0x00, 0x00, 0x08, 0xB1, 0x00, 0x00, 0x00, 0x0C}));
  gx_emit_reset();
  gx_emit_set_array(9, 0, 16, 12, 0);
  EXPECT_EQ(emitted()[2], 0x10);  // position: array 0
  EXPECT_EQ(emitted()[17], 0xB0);
}

TEST(EmitBuffer, GrowthAndFlush) {
  gx_emit_reset();
  gx_emit_u32(1);
  EXPECT_EQ(gx_emit_capacity(), 4u);
  const uint8_t ten[10] = {};
  gx_emit_grow_append(ten, 10);
  EXPECT_EQ(gx_emit_capacity(), 14u);
  EXPECT_EQ(gx_emit_length(), 14u);

  static std::vector<uint8_t> ran;
  static int calls = 0;
  const GxLayerHooks hooks{
      [](const uint8_t* bytes, uint32_t n, bool big_endian, const GxEmitSpan*, uint32_t) {
        ++calls;
        EXPECT_TRUE(big_endian);
        ran.assign(bytes, bytes + n);
      },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  gx_emit_set_layer_hooks(&hooks);
  gx_emit_flush();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ran.size(), 14u);
  EXPECT_EQ(gx_emit_length(), 0u);
  gx_emit_flush();  // empty: the command processor is not called
  EXPECT_EQ(calls, 1);

  gx_emit_reset();
  for (int k = 0; k < 8; ++k) gx_emit_u64(0);
  gx_emit_grow_append(ten, 0);
  const uint32_t before = gx_emit_capacity();
  gx_emit_u8(1);
  EXPECT_EQ(gx_emit_capacity(), before == 64 ? 128u : before);
  gx_emit_set_layer_hooks(nullptr);
}

// Guest bytes are marked: joined while nothing comes between, a display
// list apart; the flush hands the spans over and forgets them.
TEST(EmitBuffer, GuestSpansReachTheCommandProcessorOnce) {
  gx_emit_reset();
  const uint8_t guest[3] = {0x61, 0x22, 0x00};
  gx_emit_u8(0x00);
  gx_emit_guest_bytes(guest, 3);
  gx_emit_guest_bytes(guest, 2);
  gx_emit_guest_list(guest, 3);
  gx_emit_guest_bytes(guest, 1);
  gx_emit_u8(0x00);
  gx_emit_guest_bytes(guest, 1);
  EXPECT_EQ(gx_emit_guest_spans(), (std::vector<GxEmitSpan>{{1, 5}, {6, 3}, {9, 1}, {11, 1}}));

  static std::vector<GxEmitSpan> handed;
  static int calls = 0;
  calls = 0;
  const GxLayerHooks hooks{[](const uint8_t*, uint32_t, bool, const GxEmitSpan* spans, uint32_t count) {
                             ++calls;
                             handed.assign(spans, spans + count);
                           },
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};
  gx_emit_set_layer_hooks(&hooks);
  gx_emit_flush();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(handed.size(), 4u);
  EXPECT_TRUE(gx_emit_guest_spans().empty());
  gx_emit_guest_bytes(guest, 2);
  EXPECT_EQ(gx_emit_guest_spans(), (std::vector<GxEmitSpan>{{0, 2}}));
  gx_emit_set_layer_hooks(nullptr);
  gx_emit_reset();
}

// Between a display list's begin and end every append goes into the list's
// buffer, the guest's bytes and a list handed over too; one that does not fit
// whole in the room left is dropped (a smaller one after it still fits);
// the EmitBuffer is left as it was.
TEST(EmitBuffer, AnOpenDisplayListTakesTheAppendsUntilItIsFull) {
  gx_emit_reset();
  gx_emit_u8(0x00);
  uint8_t list[12] = {};
  gx_emit_begin_display_list(list, 10);
  EXPECT_TRUE(gx_emit_display_list_open());
  gx_emit_u32(0x61000001);
  gx_emit_u16(0x0203);
  const uint8_t guest[2] = {0x90, 0x00};
  gx_emit_guest_bytes(guest, 2);
  gx_emit_u32(0x11111111);  // 8 of 10 used: does not fit
  gx_emit_guest_list(guest, 2);
  gx_emit_u8(0x48);  // full: dropped
  EXPECT_EQ(gx_emit_end_display_list(), 10u);
  EXPECT_FALSE(gx_emit_display_list_open());
  EXPECT_EQ(std::vector<uint8_t>(list, list + 12),
            (std::vector<uint8_t>{0x61, 0, 0, 1, 2, 3, 0x90, 0, 0x90, 0, 0, 0}));
  EXPECT_EQ(emitted(), std::vector<uint8_t>{0x00});
  EXPECT_TRUE(gx_emit_guest_spans().empty());
  EXPECT_EQ(gx_emit_end_display_list(), 0u) << "none open";
  gx_emit_u8(0x01);
  EXPECT_EQ(emitted(), (std::vector<uint8_t>{0x00, 0x01}));

  // A frame that will not end is dropped without reaching the processor.
  static int runs = 0;
  const GxLayerHooks hooks{[](const uint8_t*, uint32_t, bool, const GxEmitSpan*, uint32_t) { ++runs; },
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};
  gx_emit_set_layer_hooks(&hooks);
  gx_emit_guest_bytes(guest, 2);
  gx_emit_discard();
  EXPECT_EQ(gx_emit_length(), 0u);
  EXPECT_TRUE(gx_emit_guest_spans().empty());
  gx_emit_flush();
  EXPECT_EQ(runs, 0);
  gx_emit_set_layer_hooks(nullptr);
  gx_emit_reset();
}

TEST(EmitBuffer, TexGenCountIsOneXfWord) {
  gx_emit_reset();
  gx_set_num_tex_gens(3);
  EXPECT_EQ(emitted(), (std::vector<uint8_t>{0x10, 0x00, 0x00, 0x10, 0x3F, 0, 0, 0, 3}));
}

}  // namespace
