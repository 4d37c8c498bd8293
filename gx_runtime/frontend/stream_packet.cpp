// Events into packets, and the names of the event kinds.
#include "gx_runtime/frontend/stream_packet.h"

namespace {

constexpr const char* EVENT_NAMES[] = {
    "unknown",
    "fifo-bytes",
    "display-list",
    "cp-array-base",
    "cp-array-stride",
    "indexed-span",
    "texture",
    "tlut",
    "copy-destination",
    "bp-reg",
    "xf-load",
    "cull-all",
    "draw",
    "indexed-xf-load",
    "cp-vcd",
    "cp-vat",
    "vertex-layout",
    "invalidate-vtx-cache",
};

// A resource packet of the kind, its group cleared.
PacketResource& set_resource(StreamPacket& packet, uint32_t kind) {
  packet.type = PACKET_RESOURCE;
  packet.resource = PacketResource{};
  packet.resource.kind = kind;
  return packet.resource;
}

void set_state(StreamPacket& packet, uint32_t kind, uint32_t p, uint32_t q, uint32_t r, uint32_t s = 0) {
  packet.type = PACKET_STATE;
  packet.state = PacketState{kind, p, q, r, s};
}

}  // namespace

const char* stream_event_name(uint32_t kind) {
  return kind < sizeof EVENT_NAMES / sizeof EVENT_NAMES[0] ? EVENT_NAMES[kind] : "unknown";
}

void stream_packet_from_event(StreamPacket& packet, int32_t sequence, const StreamEvent& e) {
  packet.type = PACKET_UNMAPPED;
  packet.sequence = sequence;
  packet.event = e;
  switch (e.kind) {
    case EVENT_FIFO_BYTES:
      packet.type = PACKET_STREAM;
      packet.stream = PacketStream{STREAM_FIFO_BYTES, 0, e.a, 0, e.b};
      return;
    case EVENT_DISPLAY_LIST:
      packet.type = PACKET_STREAM;
      packet.stream = PacketStream{STREAM_DISPLAY_LIST, e.a, e.b, e.c, 0};
      return;
    case EVENT_CP_ARRAY_BASE:
      return set_state(packet, STATE_ARRAY_BASE, e.a, e.b, 0);
    case EVENT_CP_ARRAY_STRIDE:
      return set_state(packet, STATE_ARRAY_STRIDE, e.a, e.b, 0);
    case EVENT_CP_VCD:
      return set_state(packet, STATE_VERTEX_DESCRIPTOR, e.a, e.b, 0);
    case EVENT_CP_VAT:
      return set_state(packet, STATE_ATTRIBUTE_FORMAT, e.a, e.c, e.b);
    case EVENT_VERTEX_LAYOUT:
      return set_state(packet, STATE_VERTEX_LAYOUT, e.a, e.b, e.c);
    case EVENT_BP_REG:
      return set_state(packet, STATE_BP_REGISTER, e.a, e.b, 0);
    case EVENT_XF_LOAD:
      return set_state(packet, STATE_XF_LOAD, e.a, e.b, 0);
    case EVENT_INDEXED_XF_LOAD:
      return set_state(packet, STATE_INDEXED_XF_LOAD, e.a, e.b, e.c, e.d);
    case EVENT_CULL_ALL:
      return set_state(packet, STATE_CULL_ALL, 0, e.a, 0);
    case EVENT_INVALIDATE_VTX_CACHE:
      return set_state(packet, STATE_INVALIDATE_VERTEX_CACHE, 0, 0, 0);
    case EVENT_INDEXED_SPAN: {
      PacketResource& r = set_resource(packet, RESOURCE_INDEXED_SPAN);
      r.index = e.a;
      r.bytes = e.b;
      r.vertex_count = e.c;
      r.vertex_format = e.d;
      r.offset_in_vertex = e.e;
      r.index_size = e.f;
      r.element_size = e.g;
      return;
    }
    case EVENT_TEXTURE: {
      PacketResource& r = set_resource(packet, RESOURCE_TEXTURE);
      r.index = e.a;
      r.address = e.b;
      r.bytes = e.c;
      r.format = e.d;
      r.width = e.e;
      r.height = e.f;
      r.tlut_address = static_cast<uint32_t>(e.h);
      r.tlut_format = static_cast<uint32_t>(e.h >> 32);
      r.tlut_entries = e.i;
      return;
    }
    case EVENT_TLUT: {
      PacketResource& r = set_resource(packet, RESOURCE_TLUT);
      r.index = e.a;
      r.address = e.b;
      r.bytes = e.c;
      r.format = e.d;
      return;
    }
    case EVENT_COPY_DESTINATION: {
      PacketResource& r = set_resource(packet, RESOURCE_COPY_DESTINATION);
      r.address = e.a;
      r.bytes = e.b;
      r.format = e.c;
      r.clear = e.d;
      r.source_x = e.e;
      r.source_y = e.f;
      r.width = e.g >> 16;
      r.height = e.g & 0xFFFF;
      return;
    }
    case EVENT_DRAW:
      packet.type = PACKET_DRAW;
      packet.draw = PacketDraw{e.a, e.b, e.c, e.d, nullptr, 0, nullptr};
      return;
    default:
      // Unknown kinds: every group but the draw group zeroed, with kind 1.
      packet.stream = PacketStream{1, 0, 0, 0, 0};
      packet.state = PacketState{1, 0, 0, 0, 0};
      set_resource(packet, 1);
      packet.type = PACKET_UNMAPPED;
      return;
  }
}
