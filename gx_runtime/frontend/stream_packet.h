// What the GX stream front end hands a render sink: the fixed-size event it
// queues for every command that matters, the packet each event becomes, and
// the sink interface. Decode thread (or the game thread when the GX threads
// are off); one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gx_runtime/frontend/draw_xf.h"

// Event kinds; stream_event_name gives each its name.
enum StreamEventKind : uint32_t {
  EVENT_FIFO_BYTES = 1,
  EVENT_DISPLAY_LIST = 2,
  EVENT_CP_ARRAY_BASE = 3,
  EVENT_CP_ARRAY_STRIDE = 4,
  EVENT_INDEXED_SPAN = 5,
  EVENT_TEXTURE = 6,
  EVENT_TLUT = 7,
  EVENT_COPY_DESTINATION = 8,
  EVENT_BP_REG = 9,
  EVENT_XF_LOAD = 10,
  EVENT_CULL_ALL = 11,
  EVENT_DRAW = 12,
  EVENT_INDEXED_XF_LOAD = 13,
  EVENT_CP_VCD = 14,
  EVENT_CP_VAT = 15,
  EVENT_VERTEX_LAYOUT = 16,
  EVENT_INVALIDATE_VTX_CACHE = 17,
};

// Eleven 32-bit words; the ninth and tenth are read together as h.
#pragma pack(push, 4)
struct StreamEvent {
  uint32_t kind;
  uint32_t a, b, c, d;
  uint32_t e, f, g;
  uint64_t h;
  uint32_t i;
};
#pragma pack(pop)
static_assert(sizeof(StreamEvent) == 44);
static_assert(offsetof(StreamEvent, h) == 32);
static_assert(offsetof(StreamEvent, i) == 40);

enum StreamPacketType : uint32_t {
  PACKET_UNMAPPED = 1,
  PACKET_STREAM = 2,
  PACKET_STATE = 3,
  PACKET_RESOURCE = 4,
  PACKET_DRAW = 5,
};

enum StreamKind : uint32_t { STREAM_FIFO_BYTES = 1, STREAM_DISPLAY_LIST = 2 };

enum StateKind : uint32_t {
  STATE_ARRAY_BASE = 1,
  STATE_ARRAY_STRIDE = 2,
  STATE_VERTEX_DESCRIPTOR = 3,
  STATE_ATTRIBUTE_FORMAT = 4,
  STATE_VERTEX_LAYOUT = 5,
  STATE_BP_REGISTER = 6,
  STATE_XF_LOAD = 7,
  STATE_INDEXED_XF_LOAD = 8,
  STATE_CULL_ALL = 9,
  STATE_INVALIDATE_VERTEX_CACHE = 10,
};

enum ResourceKind : uint32_t {
  RESOURCE_INDEXED_SPAN = 1,
  RESOURCE_TEXTURE = 2,
  RESOURCE_TLUT = 3,
  RESOURCE_COPY_DESTINATION = 4,
};

struct PacketStream {
  uint32_t kind;
  uint32_t address;  // display list
  uint32_t length;   // FIFO byte count or display-list size
  uint32_t address_kind;
  uint32_t window_end;  // FIFO bytes
};

struct PacketState {
  uint32_t kind;
  uint32_t p, q, r, s;
};

struct PacketResource {
  uint32_t kind;
  uint32_t index;  // array, texture unit or TMEM offset; 0 for a copy
  uint32_t address;
  uint32_t bytes;
  uint32_t format;
  uint32_t vertex_count, vertex_format, offset_in_vertex, index_size, element_size;  // span
  uint32_t width, height;                                                            // texture, copy
  uint32_t tlut_address, tlut_format, tlut_entries;                                  // texture
  uint32_t source_x, source_y, clear;                                                // copy
};

// The draw state words of a DrawState, by value.
struct DrawStateWords {
  uint32_t flags;
  uint32_t position_matrix;
  uint32_t matrix_use_mask;
  uint32_t complete_matrix_mask;
  uint32_t viewport[6];
  uint32_t projection[6];
  uint32_t projection_type;
  DrawMatrixRows matrix;
};

struct PacketDraw {
  uint32_t primitive;  // opcode & 0xF8
  uint32_t vertex_format;
  uint32_t vertex_count;
  uint32_t vertex_size;
  const uint8_t* payload;
  uint32_t payload_bytes;
  const DrawState* state;  // null when the state travels by value or none was recorded
};

struct StreamPacket {
  uint32_t type;
  int32_t sequence;
  StreamEvent event;
  PacketStream stream;
  PacketState state;
  PacketResource resource;
  PacketDraw draw;
  // Filled only when the sink takes the draw state by value.
  DrawStateWords state_words;
  XfRawBlock xf;
};

namespace gxruntime::vantor_recomp {

// A consumer of the front end's packets.
class VantorRenderSink {
 public:
  virtual ~VantorRenderSink() = default;
  // False rejects the packet and stops the walk that produced it.
  virtual bool consume(const StreamPacket& packet) = 0;
  // True: a draw packet may point at the front end's DrawState, valid only
  // during consume (its DrawXf is shared and may be kept). False: every draw
  // packet carries its state by value.
  virtual bool wants_state_reference() = 0;
  // Event kinds (bit n: kind n) whose packets the sink would only count: the
  // front end gives it their number in place of a packet each (they keep
  // their sequence numbers, so the packets it does see stay in order).
  virtual uint32_t counted_event_kinds() { return 0; }
  // `n` packets of the event kind went by, uncounted so far.
  virtual void count_packets(uint32_t kind, uint64_t n) {
    (void)kind;
    (void)n;
  }
};

// The kinds whose packets neither sink acts on: command bytes, XF loads
// (the draws carry the XF state), vertex layouts and cache invalidations.
inline constexpr uint32_t ONLY_COUNTED_EVENT_KINDS = 1u << EVENT_FIFO_BYTES | 1u << EVENT_XF_LOAD |
                                                     1u << EVENT_INDEXED_XF_LOAD | 1u << EVENT_VERTEX_LAYOUT |
                                                     1u << EVENT_INVALIDATE_VTX_CACHE;

}  // namespace gxruntime::vantor_recomp

// The kind's name; "unknown" for any other number.
const char* stream_event_name(uint32_t kind);

// Sets type 1, the sequence and the event, then the group of its kind. Here,
// for the dispatch of every event.
// A resource packet of the kind, its group cleared.
inline PacketResource& stream_packet_set_resource(StreamPacket& packet, uint32_t kind) {
  packet.type = PACKET_RESOURCE;
  packet.resource = PacketResource{};
  packet.resource.kind = kind;
  return packet.resource;
}

inline void stream_packet_set_state(StreamPacket& packet, uint32_t kind, uint32_t p, uint32_t q, uint32_t r,
                                    uint32_t s = 0) {
  packet.type = PACKET_STATE;
  packet.state = PacketState{kind, p, q, r, s};
}

inline void stream_packet_from_event(StreamPacket& packet, int32_t sequence, const StreamEvent& e) {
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
      return stream_packet_set_state(packet, STATE_ARRAY_BASE, e.a, e.b, 0);
    case EVENT_CP_ARRAY_STRIDE:
      return stream_packet_set_state(packet, STATE_ARRAY_STRIDE, e.a, e.b, 0);
    case EVENT_CP_VCD:
      return stream_packet_set_state(packet, STATE_VERTEX_DESCRIPTOR, e.a, e.b, 0);
    case EVENT_CP_VAT:
      return stream_packet_set_state(packet, STATE_ATTRIBUTE_FORMAT, e.a, e.c, e.b);
    case EVENT_VERTEX_LAYOUT:
      return stream_packet_set_state(packet, STATE_VERTEX_LAYOUT, e.a, e.b, e.c);
    case EVENT_BP_REG:
      return stream_packet_set_state(packet, STATE_BP_REGISTER, e.a, e.b, 0);
    case EVENT_XF_LOAD:
      return stream_packet_set_state(packet, STATE_XF_LOAD, e.a, e.b, 0);
    case EVENT_INDEXED_XF_LOAD:
      return stream_packet_set_state(packet, STATE_INDEXED_XF_LOAD, e.a, e.b, e.c, e.d);
    case EVENT_CULL_ALL:
      return stream_packet_set_state(packet, STATE_CULL_ALL, 0, e.a, 0);
    case EVENT_INVALIDATE_VTX_CACHE:
      return stream_packet_set_state(packet, STATE_INVALIDATE_VERTEX_CACHE, 0, 0, 0);
    case EVENT_INDEXED_SPAN: {
      PacketResource& r = stream_packet_set_resource(packet, RESOURCE_INDEXED_SPAN);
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
      PacketResource& r = stream_packet_set_resource(packet, RESOURCE_TEXTURE);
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
      PacketResource& r = stream_packet_set_resource(packet, RESOURCE_TLUT);
      r.index = e.a;
      r.address = e.b;
      r.bytes = e.c;
      r.format = e.d;
      return;
    }
    case EVENT_COPY_DESTINATION: {
      PacketResource& r = stream_packet_set_resource(packet, RESOURCE_COPY_DESTINATION);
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
      stream_packet_set_resource(packet, 1);
      packet.type = PACKET_UNMAPPED;
      return;
  }
}
