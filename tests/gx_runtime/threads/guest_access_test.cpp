// The resolver in front of the guest-memory accessor: reads inside the RAM
// view take the fast path for their base, everything else (and every read
// while a trace is armed) goes to the accessor; no address ever resolves
// outside the view. The render sink reads texels through the same resolver;
// the GX layer's resolver, registered and cleared with the accessor, maps
// its access kinds and purposes on the way; and a host pointer is measured
// to the end of the guest memory it points into.
#include "gx_runtime/threads/guest_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gx_runtime/emit/emit_buffer.h"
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

// The layer's reads reach the accessor with access 1 and 2 as they are and
// any other as 0, purposes 1-6 as they are and any other as 0 (outside the
// view, where no fast path answers).
uint32_t seen_kind = 99, seen_tag = 99;
uint8_t far_bytes[64];
bool noting_accessor(Machine*, uint32_t, uint32_t, uint32_t kind, uint32_t tag, uint8_t** host,
                     uint32_t* available) {
  seen_kind = kind;
  seen_tag = tag;
  *host = far_bytes;
  *available = sizeof far_bytes;
  return true;
}

TEST_F(GuestAccessTest, TheLayersResolverMapsItsAccessAndPurpose) {
  gx_set_memory_accessor(noting_accessor, nullptr);
  struct Row {
    uint32_t access;
    int32_t purpose;
    uint32_t kind, tag;
  };
  const Row rows[] = {{0, 2, 0, 2}, {1, 3, 1, 3}, {2, 6, 2, 6},  {3, 1, 0, 1},
                      {7, 0, 0, 0}, {2, 7, 2, 0}, {1, -1, 1, 0}, {0xFFFFFFFF, 4, 0, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.access << " " << row.purpose);
    const uint8_t* host = nullptr;
    uint32_t available = 0;
    ASSERT_TRUE(gx_layer_guest_resolver(nullptr, 0x90000000, 16, row.access, row.purpose, &host, &available));
    EXPECT_EQ(seen_kind, row.kind);
    EXPECT_EQ(seen_tag, row.tag);
    EXPECT_EQ(host, far_bytes);
    EXPECT_EQ(available, sizeof far_bytes);
  }
  gx_set_memory_accessor(nullptr, nullptr);
  const uint8_t* host = far_bytes;
  uint32_t available = 1;
  EXPECT_FALSE(gx_layer_guest_resolver(nullptr, 0x90000000, 16, 2, 4, &host, &available));
}

// The layer gets the resolver while an accessor is installed, whichever of
// the two comes first, and loses it with the accessor or its hooks.
std::vector<std::string> registrations;
void note_set(GxGuestResolverFn resolver, void*) {
  registrations.push_back(resolver == gx_layer_guest_resolver ? "set" : "set other");
}
void note_clear() { registrations.push_back("clear"); }

TEST_F(GuestAccessTest, TheLayerHasTheResolverWhileAnAccessorIsInstalled) {
  registrations.clear();
  GxLayerHooks hooks{};
  hooks.set_guest_resolver = note_set;
  hooks.clear_guest_resolver = note_clear;
  gx_emit_set_layer_hooks(&hooks);  // the accessor of SetUp is in
  gx_set_memory_accessor(nullptr, nullptr);
  gx_set_memory_accessor(count_accessor, nullptr);
  gx_emit_set_layer_hooks(nullptr);
  EXPECT_EQ(registrations, (std::vector<std::string>{"set", "clear", "set", "clear"}));
  registrations.clear();
  gx_set_memory_accessor(nullptr, nullptr);
  gx_emit_set_layer_hooks(&hooks);
  gx_emit_set_layer_hooks(nullptr);
  EXPECT_EQ(registrations, (std::vector<std::string>{"clear"})) << "no accessor: nothing registered";
}

TEST_F(GuestAccessTest, AHostPointerIsMeasuredToTheEndOfItsGuestMemory) {
  EXPECT_EQ(gx_guest_bytes_behind(ram_.data()), ram_.size());
  EXPECT_EQ(gx_guest_bytes_behind(ram_.data() + ram_.size() - 64), 64u);
  EXPECT_EQ(gx_guest_bytes_behind(ram_.data() + ram_.size()), 0u);
  EXPECT_EQ(gx_guest_bytes_behind(far_bytes), 0u);
  gx_set_guest_ram_view(nullptr, 0);
  EXPECT_EQ(gx_guest_bytes_behind(ram_.data()), 0u);
}

}  // namespace
