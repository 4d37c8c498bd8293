// The front end over a guest RAM buffer of its own, with a sink that keeps a
// copy of every packet.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gx_runtime/frontend/retail_frontend.h"
#include "tests/support/gx_stream_builder.h"

struct RecordingSink : gxruntime::vantor_recomp::VantorRenderSink {
  struct DrawSeen {
    const void* xf;
    uint64_t hash;
    DrawState state;
  };
  std::vector<StreamPacket> packets;
  std::vector<DrawSeen> draws;
  bool by_reference = true;
  bool consume(const StreamPacket& packet) override {
    packets.push_back(packet);
    if (packet.type == PACKET_DRAW && packet.draw.state != nullptr)
      draws.push_back({packet.draw.state->xf.get(), packet.draw.state->xf ? packet.draw.state->xf->hash : 0,
                       *packet.draw.state});
    return true;
  }
  bool wants_state_reference() override { return by_reference; }

  std::vector<StreamEvent> events(uint32_t kind) const {
    std::vector<StreamEvent> out;
    for (const StreamPacket& p : packets)
      if (p.event.kind == kind) out.push_back(p.event);
    return out;
  }
};

class FrontendTest : public ::testing::Test {
 protected:
  static constexpr uint32_t RAM_SIZE = 1 << 21;

  void SetUp() override {
    ram_.assign(RAM_SIZE, 0);
    frontend_reset();
    resolver_ = GuestResolver{};
    resolver_.ram_override = ram_.data();
    resolver_.ram_override_size = RAM_SIZE;
    frontend_attach_resolver(&resolver_);
    frontend_set_streaming(1);
    sink_.packets.clear();
    sink_.draws.clear();
  }

  // As the decode thread does, a failed walk drops what it had queued.
  bool run(const GxStreamBuilder& stream) {
    const bool ok = frontend_run_bytes(stream.data().data(), stream.size(), &sink_);
    last_error_ = frontend_context().error;
    if (!ok) frontend_drop_pending();
    return ok;
  }
  void put(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::memcpy(ram_.data() + address, bytes.data(), bytes.size());
  }
  // The error of the last run (a drop clears the front end's own).
  const char* error() const { return last_error_.message; }
  const FrontendError& last_error() const { return last_error_; }

  std::vector<uint8_t> ram_;
  GuestResolver resolver_{};
  RecordingSink sink_;
  FrontendError last_error_{};
};

// Position direct, XYZ of unsigned bytes: three bytes a vertex.
inline GxStreamBuilder& byte_positions(GxStreamBuilder& s, uint8_t format = 0) {
  return s.cp(0x50, 0x200).cp(static_cast<uint8_t>(0x70 + format), 0x1);
}
