// The render sink that checks the front end's packet stream (sequence order,
// empty packets), keeps the vertex-array and texture state the packets carry
// and turns draw packets into DrawRecords: self-contained draws, or runs of
// draws joined into one, that the planner can plan without the front end.
// Used on one thread at a time (the decode thread, or the game thread when
// the GX threads are off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/frontend/stream_packet.h"
#include "machine/memory/guest_resolver.h"

// Copied into every draw's record: the flags first and the pointers beside
// their sizes, so that it packs into one cache line.
struct TextureSlot {
  uint8_t valid;
  uint8_t resolved;
  uint8_t tlut_resolved;
  uint32_t unit;
  uint32_t address;
  uint32_t bytes;
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t available;
  const uint8_t* host;
  uint32_t tlut_address;
  uint32_t tlut_format;
  uint32_t tlut_entries;
  uint32_t tlut_available;
  const uint8_t* tlut_host;

  bool operator==(const TextureSlot&) const = default;
};
static_assert(sizeof(TextureSlot) == 64);

struct ArraySpan {
  uint32_t array;
  uint32_t base;
  uint32_t stride;
  uint32_t span;
  uint8_t in_use;
  uint8_t resolved;
  const uint8_t* host;
  uint32_t available;
  uint32_t offset;  // of the index in the vertex
  uint32_t index_size;
  uint32_t element_size;
};

struct SubDraw {
  uint32_t primitive;
  uint32_t count;
};

inline constexpr int RECORD_TEXTURE_SLOTS = 9;  // the latest texture, then units 0-7
inline constexpr int RECORD_MAX_SPANS = 16;

// The TEV colour and constant registers of a draw, carried in its record so
// that draws under one configuration can share a register snapshot while
// these change from draw to draw (the planner reads them from here when
// carried, else from the snapshot).
struct DrawTevConstants {
  uint8_t carried = 0;
  int32_t colour[4][4];  // pair, then R, G, B, A as signed 11-bit values
  int32_t konst[4][4];
};

// The raw XF block of a record whose draw state came by value, out of line:
// most records name an XF record instead, and 3.4 KB inside every record
// (and every ring slot) only stretched what the threads walk over. The
// block is made at its first use and kept with the record for the next;
// one never made reads as all zero. Copies copy the block.
class RecordXf {
 public:
  RecordXf() = default;
  RecordXf(const RecordXf& other)
      : block_(other.block_ != nullptr ? std::make_unique<XfRawBlock>(*other.block_) : nullptr) {}
  RecordXf(RecordXf&&) noexcept = default;
  RecordXf& operator=(const RecordXf& other) {
    if (this != &other) *this = static_cast<const XfRawBlock&>(other);
    return *this;
  }
  RecordXf& operator=(RecordXf&&) noexcept = default;
  RecordXf& operator=(const XfRawBlock& raw) {
    if (block_ == nullptr)
      block_ = std::make_unique<XfRawBlock>(raw);
    else if (block_.get() != &raw)
      *block_ = raw;
    return *this;
  }

  operator const XfRawBlock&() const { return block_ != nullptr ? *block_ : zero(); }
  const XfRawBlock& operator*() const { return *this; }
  const XfRawBlock* operator->() const { return &static_cast<const XfRawBlock&>(*this); }
  // Written in place: made (all zero) if it was not yet.
  XfRawBlock& operator*() { return *operator->(); }
  XfRawBlock* operator->() {
    if (block_ == nullptr) block_ = std::make_unique<XfRawBlock>();
    return block_.get();
  }

 private:
  static const XfRawBlock& zero() {
    static const XfRawBlock block{};
    return block;
  }
  std::unique_ptr<XfRawBlock> block_;
};

// What the decode thread writes for every draw comes first and together: the
// counts, the vertex bytes (their vector, or where they lie lent), the state
// words, the XF record's reference and the TEV colours, then the texture
// slots and the spans (only those in use are written). The raw XF block,
// used only when the state came by value, is a pointer at the end.
struct DrawRecord {
  uint32_t sequence;
  uint32_t primitive;
  uint32_t vertex_format;
  uint32_t vertex_count;  // of all joined draws
  uint32_t vertex_size;
  uint8_t cull_all;
  // Bit k: textures[k] holds a texture; the other slots are all zero.
  uint16_t texture_slots;
  uint32_t array_mask;  // arrays with base and stride set at the first draw
  uint32_t span_count;
  std::vector<uint8_t> payload;  // the vertex bytes, when the record owns them
  // Set: the vertex bytes are these, in a stream buffer whose owner keeps it
  // unchanged while the record is in use (a ring slot's draw walked from a
  // FIFO buffer), and `payload` is unused. Copying them was a fifth of the
  // decode thread's time. A copy of the record points at the same bytes:
  // only ring slots, which are never copied, are lent bytes.
  const uint8_t* lent_payload = nullptr;
  uint32_t lent_bytes = 0;
  std::vector<SubDraw> sub_draws;  // empty for one draw
  SharedDrawXf draw_xf;
  DrawStateWords state;
  DrawTevConstants tev;
  TextureSlot textures[RECORD_TEXTURE_SLOTS];
  ArraySpan spans[RECORD_MAX_SPANS];
  RecordXf xf;  // used only when the state came by value

  // The vertex bytes, lent or owned: every reader takes them here, so that
  // the two forms cannot read differently.
  std::span<const uint8_t> vertex_bytes() const {
    return lent_payload != nullptr ? std::span<const uint8_t>(lent_payload, lent_bytes)
                                   : std::span<const uint8_t>(payload);
  }
};
static_assert(offsetof(DrawRecord, texture_slots) == 22 && offsetof(DrawRecord, payload) == 32);
static_assert(offsetof(DrawRecord, textures) < 512, "the per-draw fields lead the record");
static_assert(offsetof(DrawRecord, xf) + sizeof(RecordXf) == sizeof(DrawRecord),
              "the raw XF block comes last");
static_assert(sizeof(DrawRecord) <= 1792, "the raw XF block is out of line");

struct DrawRecordValidation {
  uint8_t ok;
  uint32_t vertex_count;
  uint32_t spans_examined;
  uint32_t fetches;
  uint8_t failed_at_vertex;
  uint32_t index_bytes;
  uint32_t element_bytes;
  uint32_t failed_array;
  const char* reason;  // null when ok
};

DrawRecordValidation draw_record_validate(const DrawRecord& record);
// The u16 triangle indices of a primitive run; appended to `out` when given.
uint32_t gx_primitive_indices(uint32_t primitive, uint16_t base, uint16_t count, std::vector<uint16_t>* out);

struct ConsumingSinkCounters {
  uint64_t draws, vertices, payload_bytes, packets, stream_packets, state_packets, resource_packets;
  uint64_t textures, tluts, copy_destinations, spans, span_resolves_ok, span_resolves_failed, records_closed;
  uint64_t fetches, records_invalid, index_bytes, element_bytes, index_list_bytes, span_bytes;
};

namespace gxruntime::vantor_recomp {

class ConsumingVantorRenderSink : public VantorRenderSink {
 public:
  using RecordCallback = void (*)(DrawRecord* record, uint64_t draws, void* user);
  using RecordProvider = DrawRecord* (*)(void* user);

  ConsumingVantorRenderSink() = default;
  ~ConsumingVantorRenderSink() override = default;

  bool consume(const StreamPacket& packet) override;
  bool wants_state_reference() override { return true; }
  uint32_t counted_event_kinds() override { return ONLY_COUNTED_EVENT_KINDS; }
  void count_packets(uint32_t kind, uint64_t n) override;

  // Clears the state, counters and failure; keeps the join limit, callbacks,
  // provider, resolver, XF keeper and keep-one flag.
  void reset();
  // Closes the open record, if any.
  void flush();

  uint32_t join_limit = 0;   // most vertices of a joined record; 0 disables joining
  uint8_t join_allowed = 0;  // granted by the owner for the next draw packet
  const GuestResolver* resolver = nullptr;
  uint8_t keep_one = 0;
  uint8_t validate = 1;
  RecordCallback record_callback = nullptr;
  void* record_user = nullptr;
  RecordProvider provider = nullptr;
  void* provider_user = nullptr;
  // Where the records' XF references are counted instead of in each record
  // (the frame ring's): set, the sink keeps there the reference of the
  // newest record's XF state and gives the record an alias that counts
  // none; the keeper's owner holds each until no record names it. Counted
  // in the record, every draw took the count's line from the thread that
  // dropped the draw before.
  SharedDrawXf* xf_keeper = nullptr;
  // Bytes the records may point at instead of copying them (a draw's whole
  // payload inside [lent_begin, lent_end)): the FIFO buffer the decode
  // thread walks, which its owner keeps unchanged until no record that
  // points into it is in use. Draws whose bytes lie elsewhere are copied: a
  // command split across buffers (completed in the front end's own bytes),
  // a display list called from guest memory (which the guest may rewrite
  // before the plan reads it), draws the front end kept undispatched and a
  // frame reuse's handed-back records (in their own copies).
  const uint8_t* lent_begin = nullptr;
  const uint8_t* lent_end = nullptr;
  uint64_t lent_records = 0;  // records made pointing into lent bytes, ever

  const ConsumingSinkCounters& counters() const { return counters_; }
  uint64_t draws_joined() const { return draws_joined_; }
  const char* failure() const { return failure_; }
  // Forgets the first failure, so that the next one is kept.
  void clear_failure() { failure_ = nullptr; }
  const StreamPacket& failed_packet() const { return failed_packet_; }
  const std::vector<DrawRecord>& records() const { return records_; }
  // The record the last draw packet opened or joined; null once closed.
  DrawRecord* open_draw() { return open_record(); }
  // The state a next record starts from (the arrays, the texture slots, the
  // cull flag) folded into `seed`, for the frame reuse's digest.
  uint64_t carried_state_hash(uint64_t seed) const;

 private:
  struct ArrayEntry {
    uint8_t base_set;
    uint8_t stride_set;
    uint32_t base;
    uint32_t stride;
    bool operator==(const ArrayEntry&) const = default;
  };

  bool fail(const char* message, const StreamPacket& packet);
  bool consume_resource(const StreamPacket& packet);
  bool consume_draw(const StreamPacket& packet);
  bool try_join(const StreamPacket& packet, uint32_t array_mask);
  void attach_span(const StreamPacket& packet);
  void resolve_span(ArraySpan& span);
  void finish_record();
  // Here, for the calls of every draw.
  DrawRecord* open_record() {
    if (record_closed_) return nullptr;
    if (provider != nullptr) return provided_;
    return records_.empty() ? nullptr : &records_.back();
  }

  uint8_t texture_seen_ = 0;
  uint8_t arrays_changed_ = 0;
  uint8_t tlut_seen_ = 0;
  uint64_t draws_joined_ = 0;
  DrawRecord* provided_ = nullptr;
  ArrayEntry arrays_[16]{};
  uint32_t array_mask_ = 0;  // bit k: arrays_[k] has its base and its stride
  ArrayEntry array_snapshot_[16]{};
  TextureSlot textures_[RECORD_TEXTURE_SLOTS]{};
  uint32_t texture_mask_ = 0;  // bit k: textures_[k] holds a texture; the others are all zero
  uint8_t cull_all_ = 0;
  std::vector<DrawRecord> records_;
  ConsumingSinkCounters counters_{};
  uint8_t record_closed_ = 1;
  int32_t last_sequence_ = 0;
  uint8_t sequence_seen_ = 0;
  const char* failure_ = nullptr;
  StreamPacket failed_packet_{};
};

}  // namespace gxruntime::vantor_recomp
