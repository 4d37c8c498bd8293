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
    case EVENT_INDEXED_SPAN:
      packet.type = PACKET_RESOURCE;
      packet.resource = PacketResource{};
      packet.resource.kind = RESOURCE_INDEXED_SPAN;
      packet.resource.index = e.a;
      packet.resource.bytes = e.b;
      packet.resource.vertex_count = e.c;
      packet.resource.vertex_format = e.d;
      packet.resource.offset_in_vertex = e.e;
      packet.resource.index_size = e.f;
      packet.resource.element_size = e.g;
      return;
    case EVENT_TEXTURE:
      packet.type = PACKET_RESOURCE;
      packet.resource = PacketResource{};
      packet.resource.kind = RESOURCE_TEXTURE;
      packet.resource.index = e.a;
      packet.resource.address = e.b;
      packet.resource.bytes = e.c;
      packet.resource.format = e.d;
      packet.resource.width = e.e;
      packet.resource.height = e.f;
      packet.resource.tlut_address = static_cast<uint32_t>(e.h);
      packet.resource.tlut_format = static_cast<uint32_t>(e.h >> 32);
      packet.resource.tlut_entries = e.i;
      return;
    case EVENT_TLUT:
      packet.type = PACKET_RESOURCE;
      packet.resource = PacketResource{};
      packet.resource.kind = RESOURCE_TLUT;
      packet.resource.index = e.a;
      packet.resource.address = e.b;
      packet.resource.bytes = e.c;
      packet.resource.format = e.d;
      return;
    case EVENT_COPY_DESTINATION:
      packet.type = PACKET_RESOURCE;
      packet.resource = PacketResource{};
      packet.resource.kind = RESOURCE_COPY_DESTINATION;
      packet.resource.address = e.a;
      packet.resource.bytes = e.b;
      packet.resource.format = e.c;
      packet.resource.clear = e.d;
      packet.resource.source_x = e.e;
      packet.resource.source_y = e.f;
      packet.resource.width = e.g >> 16;
      packet.resource.height = e.g & 0xFFFF;
      return;
    case EVENT_DRAW:
      packet.type = PACKET_DRAW;
      packet.draw = PacketDraw{e.a, e.b, e.c, e.d, nullptr, 0, nullptr};
      return;
    default:
      // Unknown kinds: every group but the draw group zeroed, with kind 1.
      packet.stream = PacketStream{1, 0, 0, 0, 0};
      packet.state = PacketState{1, 0, 0, 0, 0};
      packet.resource = PacketResource{};
      packet.resource.kind = 1;
      return;
  }
}
