// The default path's sink: snapshots shared while the state holds, the join
// permission, TEV colour decoding and copy records.
#include "gx_runtime/sink/gxcore_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using gxruntime::gxcore::GxCoreSink;
using gxruntime::gxcore::GxCoreState;

namespace {

// Every draw brings the same bytes and the same XF record, so whether one joins the draw before
// rests on the state packets sent in between; the sink works out the join permission itself.
class GxCoreSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_.embedded.join_limit = 2048;
    sink_.snapshot_slot = [](void* user) {
      auto* self = static_cast<GxCoreSinkTest*>(user);
      // Called once for each draw, joined or not, so slots_[n] is the snapshot of draw n. The
      // address returned lasts until the next emplace_back, which may move the elements, so the
      // sink has to fill the slot before it asks for another.
      self->slots_.emplace_back();
      return &self->slots_.back();
    };
    sink_.snapshot_user = this;
    xf_ = std::make_shared<gxruntime::vantor_recomp::DrawXf>();
    state_.xf = xf_;
  }

  bool draw() {
    StreamPacket p{};
    p.type = PACKET_DRAW;
    p.sequence = ++sequence_;
    p.draw = PacketDraw{0x90, 0, 3, 3, payload_, 9, &state_};
    return sink_.consume(p);
  }
  bool state(uint32_t kind, uint32_t p, uint32_t q, uint32_t r = 0) {
    StreamPacket packet{};
    packet.type = PACKET_STATE;
    packet.sequence = ++sequence_;
    packet.state = PacketState{kind, p, q, r, 0};
    return sink_.consume(packet);
  }

  GxCoreSink sink_;
  std::vector<std::shared_ptr<const GxCoreState>> slots_;
  std::shared_ptr<gxruntime::vantor_recomp::DrawXf> xf_;
  DrawState state_{};
  uint8_t payload_[9] = {};
  int32_t sequence_ = 0;
};

TEST_F(GxCoreSinkTest, DrawsUnderUnchangedStateShareASnapshotAndJoin) {
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x28, 5));
  ASSERT_TRUE(draw());
  ASSERT_TRUE(draw());
  // Compares pointers: the two draws hold the same snapshot object, not equal copies.
  EXPECT_EQ(slots_[0], slots_[1]);
  EXPECT_EQ(sink_.embedded.draws_joined(), 1u);

  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x28, 5));  // the same value: no change
  ASSERT_TRUE(draw());
  EXPECT_EQ(slots_[2], slots_[1]);
  EXPECT_EQ(sink_.embedded.draws_joined(), 2u);

  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x28, 6));
  ASSERT_TRUE(draw());
  EXPECT_NE(slots_[3], slots_[2]);
  EXPECT_EQ(sink_.embedded.draws_joined(), 2u);
  EXPECT_EQ(slots_[3]->bp[0x28], 6u);
}

TEST_F(GxCoreSinkTest, DescriptorWritesAlwaysChangeAndZfreezeForbidsJoins) {
  ASSERT_TRUE(state(STATE_VERTEX_DESCRIPTOR, 0, 0x200));
  ASSERT_TRUE(draw());
  const int32_t before = sink_.state.change_counter;
  ASSERT_TRUE(state(STATE_VERTEX_DESCRIPTOR, 0, 0x200));
  // Unlike a BP write, the same descriptor value again still counts as a change.
  EXPECT_EQ(sink_.state.change_counter, before + 1);

  // Bit 19 of this register is zfreeze. The two draws after it have identical state and would join
  // without it.
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x00, 1u << 19));
  ASSERT_TRUE(draw());
  ASSERT_TRUE(draw());
  EXPECT_EQ(sink_.embedded.draws_joined(), 0u);
}

TEST_F(GxCoreSinkTest, TevColourWritesKeepTheSnapshotAndRideInTheirRecords) {
  std::vector<int32_t> reds;
  // Runs when a record closes, so the four draws below give three calls: the two under red 20
  // share a record. The colour has to travel in the record because all four draws share one
  // snapshot.
  sink_.record_hand_off = [](const GxCoreState*, DrawRecord* record, void* user) {
    ASSERT_TRUE(record->tev.carried);
    static_cast<std::vector<int32_t>*>(user)->push_back(record->tev.colour[0][0]);
  };
  sink_.hand_off_user = &reds;
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x28, 5));
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0xE0, 10));
  ASSERT_TRUE(draw());
  const int32_t configuration = sink_.state.change_counter;
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0xE0, 20));
  EXPECT_EQ(sink_.state.change_counter, configuration);
  ASSERT_TRUE(draw());
  ASSERT_TRUE(draw());  // the same colours: joins
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0xE0, 30));
  ASSERT_TRUE(draw());
  sink_.flush();
  EXPECT_EQ(slots_[0], slots_[1]);
  EXPECT_EQ(slots_[1], slots_[3]);
  EXPECT_EQ(sink_.embedded.draws_joined(), 1u);
  EXPECT_EQ(reds, (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(GxCoreSinkTest, TextureImageWritesKeepTheConfigurationButNotTheJoin) {
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x28, 5));
  ASSERT_TRUE(draw());
  const int32_t configuration = sink_.state.change_counter;
  const uint64_t id = slots_[0]->configuration_id;
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x94, 0x1000));  // a new texture address
  ASSERT_TRUE(draw());
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0xB8, 0x2000));  // map 7's palette
  ASSERT_TRUE(draw());
  ASSERT_TRUE(state(STATE_BP_REGISTER, 0x8C, 0x10));  // map 0's TMEM: configuration
  ASSERT_TRUE(draw());
  sink_.flush();
  EXPECT_EQ(slots_[1], slots_[0]);
  EXPECT_EQ(slots_[2], slots_[0]);
  EXPECT_EQ(slots_[1]->configuration_id, id);
  EXPECT_NE(slots_[3]->configuration_id, id);
  EXPECT_EQ(sink_.state.change_counter, configuration + 1);
  // The live state takes the address though the shared snapshot was made before it, so the
  // snapshot does not show the current texture.
  EXPECT_EQ(sink_.state.bp[0x94], 0x1000u);
  // Each draw under a texture of its own: none joins the one before.
  EXPECT_EQ(sink_.embedded.draws_joined(), 0u);
}

TEST(GxCoreState, TextureImageRegistersOfEveryMap) {
  // The samples lie around the ranges 0x88 to 0x8B and 0x94 to 0x9B, and the same 0x20 higher. The
  // registers between them, sampled at 0x8C and 0x93, are not image registers.
  const std::pair<uint32_t, bool> cases[] = {
      {0x80, false}, {0x87, false}, {0x88, true},  {0x8B, true},  {0x8C, false}, {0x93, false},
      {0x94, true},  {0x97, true},  {0x98, true},  {0x9B, true},  {0x9C, false}, {0xA0, false},
      {0xA8, true},  {0xAB, true},  {0xAC, false}, {0xB3, false}, {0xB4, true},  {0xBB, true},
      {0xBC, false}, {0xC0, false}, {0xE0, false}, {0x00, false}};
  for (auto [reg, image] : cases)
    EXPECT_EQ(gxruntime::gxcore::gxcore_texture_image_register(reg), image) << std::hex << reg;
}

TEST(GxCoreState, TevColourRegistersDecodeIntoTheirPair) {
  GxCoreState s{};
  // Two signed 11-bit fields: bits 0 to 10 hold 1, and bits 12 to 22 hold 0x7FF, which is -1. Bit
  // 11 is set here and belongs to neither. The odd register of a pair carries blue and green, the
  // even one red.
  gxruntime::gxcore::gxcore_state_apply(s, PacketState{STATE_BP_REGISTER, 0xE1, 0x7FF801, 0, 0});
  EXPECT_EQ(s.tev_colour[0][2], 1);   // B
  EXPECT_EQ(s.tev_colour[0][1], -1);  // G
  // Bit 23 picks the konst colour over the TEV colour, and 0xE2 is the first register of pair 1.
  gxruntime::gxcore::gxcore_state_apply(s, PacketState{STATE_BP_REGISTER, 0xE2, 0x800000 | 0x3FF, 0, 0});
  EXPECT_EQ(s.tev_konst[1][0], 1023);
}

TEST(GxCoreCopyRecord, FilterAndClearFromTheRegisters) {
  GxCoreState s{};
  PacketResource copy{};
  copy.address = 0x1000;
  copy.format = 6;
  // With no register written the filter is a weight of 64 on the centre sample alone, and all
  // writes are enabled.
  EfbCopyRecord r = gxruntime::gxcore::gxcore_copy_record(s, copy);
  EXPECT_EQ(std::vector<uint8_t>(r.filter, r.filter + 7), (std::vector<uint8_t>{0, 0, 0, 64, 0, 0, 0}));
  EXPECT_EQ(r.filter_sums[1], 64u);
  EXPECT_FALSE(r.filter_outer);
  EXPECT_FALSE(r.filter_bright);
  EXPECT_TRUE(r.colour_write && r.alpha_write && r.depth_write);
  EXPECT_EQ(r.gamma, 1.0f);

  auto set = [&s](uint32_t reg, uint32_t value) {
    gxruntime::gxcore::gxcore_state_apply(s, PacketState{STATE_BP_REGISTER, reg, value, 0, 0});
  };
  set(0x4F, 0x80FF);  // alpha 0x80, red 0xFF
  set(0x50, 0x1122);  // green 0x11, blue 0x22
  set(0x41, 0x08);    // colour update only
  set(0x52, 1u << 7 | 1u << 9 | 3u << 15);
  set(0x53, 30 | 30u << 6 | 40u << 12 | 40u << 18);
  set(0x4D, 40);
  r = gxruntime::gxcore::gxcore_copy_record(s, copy);
  EXPECT_EQ(r.clear_red, 0xFFu);
  EXPECT_EQ(r.clear_alpha, 0x80u);
  EXPECT_EQ(r.clear_green, 0x11u);
  EXPECT_EQ(r.clear_blue, 0x22u);
  EXPECT_TRUE(r.colour_write);
  EXPECT_FALSE(r.alpha_write);
  // Register 0x52 holds several fields: bit 9 for the half scale, the gamma code from bit 7, where
  // 1 stands for 1.7, and the intensity flag above them.
  EXPECT_TRUE(r.half_scale);
  EXPECT_TRUE(r.intensity);
  EXPECT_FLOAT_EQ(r.gamma, 1.0f / 1.7f);
  EXPECT_TRUE(r.gamma_on);
  // Register 0x53 packs four 6-bit weights, 30, 30, 40 and 40. The first two form one sum, 60, and
  // the next two add to the fifth, still 0, for 80.
  EXPECT_EQ(r.filter_sums[0], 60u);
  EXPECT_EQ(r.filter_sums[1], 80u);
  EXPECT_TRUE(r.filter_outer);
  EXPECT_TRUE(r.filter_bright);
  // The stride register counts units of 32 bytes: 40 x 32.
  EXPECT_EQ(r.xfb_stride, 1280u);
}

TEST_F(GxCoreSinkTest, AnOpenRecordIsClosedBeforeTheCopyCallbackRuns) {
  std::vector<const char*> order;
  struct Log {
    std::vector<const char*>* order;
  } log{&order};
  sink_.record_hand_off = [](const GxCoreState*, DrawRecord*, void* user) {
    static_cast<Log*>(user)->order->push_back("record");
  };
  sink_.hand_off_user = &log;
  sink_.copy_callback = [](const EfbCopyRecord*, void* user) {
    static_cast<Log*>(user)->order->push_back("copy");
  };
  sink_.copy_user = &log;
  ASSERT_TRUE(draw());
  StreamPacket copy{};
  copy.type = PACKET_RESOURCE;
  copy.sequence = ++sequence_;
  copy.resource.kind = RESOURCE_COPY_DESTINATION;
  copy.resource.format = 15;
  // No flush is called here, so the copy packet itself must close the record left open by the
  // draw; otherwise the copy would run ahead of a draw that came first.
  ASSERT_TRUE(sink_.consume(copy));
  EXPECT_EQ(order, (std::vector<const char*>{"record", "copy"}));
  EXPECT_EQ(sink_.gaps.xfb_copies, 1u);
}

}  // namespace
