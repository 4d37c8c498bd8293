// The resolver in front of the guest-memory accessor: reads inside the RAM
// view take the fast path for their base, everything else (and every read
// while a trace is armed) goes to the accessor; no address ever resolves
// outside the view. The render sink reads texels through the same resolver.
#include "gx_runtime/threads/guest_access.h"

#include <gtest/gtest.h>

#include <vector>

#include "gx_runtime/sink/gxcore_sink.h"

namespace {

int accessor_calls = 0;
bool count_accessor(Machine*, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t**, uint32_t*) {
  ++accessor_calls;
  return false;
}

class GuestAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ram_.assign(24u << 20, 0);
    accessor_calls = 0;
    gx_set_guest_ram_view(ram_.data(), static_cast<uint32_t>(ram_.size()));
    gx_set_trace_armed(false);
    gx_set_memory_accessor(count_accessor, nullptr);
  }
  void TearDown() override {
    gx_set_memory_accessor(nullptr, nullptr);
    gx_set_guest_ram_view(nullptr, 0);
    gx_set_trace_armed(false);
  }
  std::vector<uint8_t> ram_;
};

TEST_F(GuestAccessTest, ReadsResolveInsideTheViewOrGoToTheAccessor) {
  const uint32_t size = 24u << 20;
  struct Row {
    uint32_t address;
    uint32_t length;
    uint32_t kind;
    bool fast;
    uint32_t offset;
    uint32_t answer_kind;
  };
  const Row rows[] = {
      {0xC0001000, 16, 1, true, 0x1000, 1},              // uncached mirror
      {0x80000020, 32, 0, true, 0x20, 1},                // cached mirror asked without a kind
      {0x00000400, 8, 0, true, 0x400, 2},                // physical
      {0x00000400, 8, 1, false, 0, 0},                   // virtual asked for a physical address
      {0x80000400, 8, 2, false, 0, 0},                   // physical only
      {size - 4, 8, 0, false, 0, 0},                     // passes the end of the view
      {0x80000000 + size - 4, 8, 1, false, 0, 0},        // the same through the mirror
      {0x90000000, 4, 1, false, 0, 0},                   // between the mirrors
      {0x40000000, 4, 0, false, 0, 0},                   // garbage below the mirrors
      {0xFFFFFFF0, 0x20, 1, false, 0, 0},                // wraps past the top
      {0xC0000000 + size - 8, 8, 1, true, size - 8, 1},  // the last bytes
  };
  for (const Row& row : rows) {
    accessor_calls = 0;
    GuestSpan span{};
    const bool resolved = gx_resolve_guest_read(nullptr, row.address, row.length, row.kind, 7, &span);
    EXPECT_EQ(resolved, row.fast) << std::hex << row.address;
    EXPECT_EQ(accessor_calls, row.fast ? 0 : 1) << std::hex << row.address;
    if (!row.fast) continue;
    EXPECT_EQ(span.host, ram_.data() + row.offset);
    EXPECT_EQ(span.available, size - row.offset);
    EXPECT_EQ(span.kind, row.answer_kind);
    EXPECT_EQ(span.tag, 7u);
  }
}

TEST_F(GuestAccessTest, AnArmedTraceSendsEveryReadToTheAccessor) {
  gx_set_trace_armed(true);
  GuestSpan span{};
  EXPECT_FALSE(gx_resolve_guest_read(nullptr, 0x80000020, 4, 1, 0, &span));
  EXPECT_EQ(accessor_calls, 1);
}

TEST_F(GuestAccessTest, NoAccessorNoRead) {
  gx_set_memory_accessor(nullptr, nullptr);
  GuestSpan span{};
  EXPECT_FALSE(gx_resolve_guest_read(nullptr, 0x80000020, 4, 1, 0, &span));
}

// The process's sink reads a texture packet's texels where the front end
// does: into the view once an accessor is in, nowhere once it is taken away.
TEST_F(GuestAccessTest, TheRenderSinkResolvesTexturesThroughTheAccessor) {
  gxruntime::vantor_recomp::ConsumingVantorRenderSink& sink = gxcore_sink().embedded;
  ASSERT_NE(sink.resolver, nullptr);
  GuestSpan span{};
  ASSERT_TRUE(guest_resolve(sink.resolver, 0x00001000, 128, GUEST_KIND_ANY, 0, &span));
  EXPECT_EQ(span.host, ram_.data() + 0x1000);

  StreamPacket packet{};
  packet.type = PACKET_RESOURCE;
  packet.resource.kind = RESOURCE_TEXTURE;
  packet.resource.format = 4;
  packet.resource.width = packet.resource.height = 8;
  packet.resource.bytes = 128;
  struct Row {
    uint32_t address;
    bool resolves;
  };
  const Row rows[] = {{0x00001000, true}, {0x01800000, false}};  // inside the view, past its end
  for (const Row& row : rows) {
    sink.reset();
    packet.resource.address = row.address;
    EXPECT_EQ(sink.consume(packet), row.resolves) << std::hex << row.address;
  }

  gx_set_trace_armed(true);
  gx_set_memory_accessor(count_accessor, nullptr);
  accessor_calls = 0;
  EXPECT_FALSE(guest_resolve(sink.resolver, 0x00001000, 128, GUEST_KIND_ANY, 0, &span));
  EXPECT_EQ(accessor_calls, 1);  // an armed trace records the sink's reads too

  gx_set_memory_accessor(nullptr, nullptr);
  EXPECT_EQ(sink.resolver, nullptr);
  sink.reset();
}

}  // namespace
