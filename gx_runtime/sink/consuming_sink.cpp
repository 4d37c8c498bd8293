// The consuming render sink: packet checks, the array and texture state, and
// DrawRecords with their joins, spans and validation.
#include "gx_runtime/sink/consuming_sink.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace gxruntime::vantor_recomp {

namespace {

// gx_primitive_indices at the end of the file switches on these same four values written as
// literals, so a change here has to be made there as well.
constexpr uint32_t PRIM_QUADS = 0x80;
constexpr uint32_t PRIM_TRIANGLES = 0x90;
constexpr uint32_t PRIM_STRIP = 0x98;
constexpr uint32_t PRIM_FAN = 0xA0;

constexpr uint32_t SPAN_TAG = 3;
constexpr uint32_t TEXTURE_TAG = 4;
constexpr uint32_t TLUT_TAG = 5;

// Primitives that may be joined, with their vertex counts.
bool joinable(uint32_t primitive, uint32_t count) {
  switch (primitive) {
    case PRIM_QUADS:
      // Any count passes, even one that is no multiple of 4. try_join extends a run of quads only
      // while its count is still a multiple of 4, so 6 quad vertices followed by 4 make two
      // entries, not one of 10.
      return true;
    case PRIM_TRIANGLES:
      return count % 3 == 0;
    case PRIM_STRIP:
    case PRIM_FAN:
      // Below 3 vertices primitive_index_count gives 1 or 2 indices, which is no whole triangle.
      return count >= 3;
    default:
      return false;
  }
}

// Neither the per-vertex-matrix flag nor matrix_use_mask is compared, because try_join merges both
// into the open record. The memcmp calls compare bytes, so two encodings of an equal value count
// as different, which costs a join and nothing else.
bool same_state(const DrawStateWords& a, const DrawStateWords& b) {
  return (a.flags & ~DRAW_PER_VERTEX_MATRIX) == (b.flags & ~DRAW_PER_VERTEX_MATRIX) &&
         a.position_matrix == b.position_matrix && a.complete_matrix_mask == b.complete_matrix_mask &&
         a.projection_type == b.projection_type &&
         std::memcmp(a.viewport, b.viewport, sizeof a.viewport) == 0 &&
         std::memcmp(a.projection, b.projection, sizeof a.projection) == 0 &&
         // Draws that share an XF record may each carry a matrix of their own.
         std::memcmp(&a.matrix, &b.matrix, sizeof a.matrix) == 0;
}

// The number of u16 triangle indices of a primitive run.
uint32_t primitive_index_count(uint32_t primitive, uint32_t count) {
  // Has to agree with what gx_primitive_indices puts. Dividing before multiplying drops an
  // incomplete quad: 7 vertices give 7 / 4 * 6 = 6 indices. A strip or fan of 5 gives 3 * (5 - 2)
  // = 9.
  switch (primitive) {
    case PRIM_QUADS:
      return count / 4u * 6u;
    case PRIM_TRIANGLES:
      return count;
    case PRIM_STRIP:
    case PRIM_FAN:
      return count < 3 ? count : 3u * (count - 2u);
    default:
      return 0;
  }
}

// The state words are the draw state's leading fields, in its order: one
// copy.
static_assert(offsetof(DrawState, viewport) == offsetof(DrawStateWords, viewport) &&
              offsetof(DrawState, projection_type) == offsetof(DrawStateWords, projection_type) &&
              offsetof(DrawState, matrix) == offsetof(DrawStateWords, matrix) &&
              offsetof(DrawState, matrix) + sizeof(DrawMatrixRows) == sizeof(DrawStateWords));
// Takes only the leading sizeof(DrawStateWords) bytes. What follows them in DrawState, such as the
// XF reference, is left behind, and try_join compares that reference separately.
DrawStateWords words_of(const DrawState& s) {
  DrawStateWords w;
  std::memcpy(&w, &s, sizeof w);
  return w;
}

}  // namespace

// Keeps the first failure and its packet until reset; later failures leave both alone. The message
// is kept as a pointer, so pass a string literal. The result is false in every case, so that
// callers can return the call itself.
bool ConsumingVantorRenderSink::fail(const char* message, const StreamPacket& packet) {
  if (failure_ == nullptr) {
    failure_ = message;
    failed_packet_ = packet;
  }
  return false;
}

// Covers the state that outlives a packet: arrays, texture slots and the cull switch. The two
// masks are left out because they follow from the set and valid flags, and the join bookkeeping is
// not part of the hash.
uint64_t ConsumingVantorRenderSink::carried_state_hash(uint64_t seed) const {
  // Field by field: the structs have padding.
  std::vector<uint64_t> words;
  words.reserve(16 * 2 + RECORD_TEXTURE_SLOTS * 10 + 1);
  for (const ArrayEntry& a : arrays_) {
    // With both flags set and a stride of 12 the word is 0xC00000101: one flag in bit 0, the other
    // in bit 8, the stride from bit 32.
    words.push_back(uint64_t{a.base_set} | uint64_t{a.stride_set} << 8 | uint64_t{a.stride} << 32);
    words.push_back(a.base);
  }
  for (const TextureSlot& t : textures_) {
    words.push_back(uint64_t{t.valid} | uint64_t{t.resolved} << 8 | uint64_t{t.tlut_resolved} << 16 |
                    uint64_t{t.unit} << 32);
    words.push_back(uint64_t{t.address} | uint64_t{t.bytes} << 32);
    words.push_back(uint64_t{t.format} | uint64_t{t.width} << 32);
    words.push_back(uint64_t{t.height} | uint64_t{t.available} << 32);
    // The address is hashed, not the bytes behind it: texels rewritten in place leave the hash as
    // it was, and the hash cannot be compared between runs.
    words.push_back(reinterpret_cast<uintptr_t>(t.host));
    words.push_back(uint64_t{t.tlut_address} | uint64_t{t.tlut_format} << 32);
    words.push_back(uint64_t{t.tlut_entries} | uint64_t{t.tlut_available} << 32);
    words.push_back(reinterpret_cast<uintptr_t>(t.tlut_host));
  }
  words.push_back(cull_all_);
  return gx_key64(words.data(), words.size() * sizeof(uint64_t), seed);
}

// Returns the stream state to its start but keeps what the caller configured, such as the
// resolver, the provider and the join limit. An open record is dropped without finish_record, so
// it is neither counted as closed nor given to the callback; call flush first if it is wanted.
void ConsumingVantorRenderSink::reset() {
  std::memset(arrays_, 0, sizeof arrays_);
  std::memset(array_snapshot_, 0, sizeof array_snapshot_);
  array_mask_ = 0;
  for (auto& t : textures_) t = TextureSlot{};
  texture_mask_ = 0;
  cull_all_ = 0;
  texture_seen_ = arrays_changed_ = tlut_seen_ = 0;
  join_allowed = 0;
  record_closed_ = 1;
  provided_ = nullptr;
  draws_joined_ = 0;
  counters_ = ConsumingSinkCounters{};
  last_sequence_ = 0;
  sequence_seen_ = 0;
  failure_ = nullptr;
  failed_packet_ = StreamPacket{};
  records_.clear();
}

// A draw stays open after its packet, since spans and further draws may still be added to it. It
// is closed by the next draw that does not join it or by this call, so the last draw of a stream
// needs a flush to reach the callback.
void ConsumingVantorRenderSink::flush() {
  if (open_record() != nullptr) finish_record();
}

// The first packet may have any number, and each later one must be larger than the last accepted:
// after 7, another 7 is refused as 6 is. A packet refused here is not counted and does not move
// last_sequence_.
bool ConsumingVantorRenderSink::consume(const StreamPacket& packet) {
  // Compared as signed numbers, without wrapping: 0x80000004 after 5 is a
  // step back.
  if (sequence_seen_ && int64_t{packet.sequence} - int64_t{last_sequence_} <= 0)
    return fail("non-monotonic packet sequence", packet);
  last_sequence_ = packet.sequence;
  sequence_seen_ = 1;
  ++counters_.packets;
  switch (packet.type) {
    case PACKET_STREAM:
      ++counters_.stream_packets;
      if (packet.stream.length == 0) return fail("empty stream packet", packet);
      return true;
    case PACKET_STATE: {
      ++counters_.state_packets;
      const PacketState& s = packet.state;
      if (s.kind == STATE_CULL_ALL) {
        // Stored as 0 or 1, so that values 1 and 2 compare equal in try_join and do not split a
        // join.
        cull_all_ = s.q != 0;
      } else if ((s.kind == STATE_ARRAY_BASE || s.kind == STATE_ARRAY_STRIDE) && s.p <= 15) {
        ArrayEntry& a = arrays_[s.p];
        if (s.kind == STATE_ARRAY_BASE) {
          a.base = s.q;
          a.base_set = 1;
        } else {
          a.stride = s.q;
          a.stride_set = 1;
        }
        // An array's bit needs both its base and its stride, in either order, and then stays set
        // until reset.
        if (a.base_set && a.stride_set) array_mask_ |= 1u << s.p;
        // Raised even when the same value is written again. try_join then compares with the
        // snapshot, so a redundant write costs a comparison, not the join.
        arrays_changed_ = 1;
      }
      return true;
    }
    case PACKET_RESOURCE:
      ++counters_.resource_packets;
      return consume_resource(packet);
    case PACKET_DRAW:
      return consume_draw(packet);
    default:
      return fail("unmapped trace event packet", packet);
  }
}

// Adds n packets to the totals without passing them through consume: the sequence check and the
// carried state do not see them. Any kind other than the two stream kinds counts as state.
void ConsumingVantorRenderSink::count_packets(uint32_t kind, uint64_t n) {
  counters_.packets += n;
  if (kind == EVENT_FIFO_BYTES || kind == EVENT_DISPLAY_LIST)
    counters_.stream_packets += n;
  else
    counters_.state_packets += n;
}

bool ConsumingVantorRenderSink::consume_resource(const StreamPacket& packet) {
  const PacketResource& r = packet.resource;
  switch (r.kind) {
    case RESOURCE_INDEXED_SPAN:
      ++counters_.spans;
      if (r.bytes == 0 || r.vertex_count == 0) return fail("empty indexed-array span packet", packet);
      attach_span(packet);
      return true;
    case RESOURCE_TEXTURE: {
      ++counters_.textures;
      texture_seen_ = 1;
      if (r.bytes == 0) return fail("empty texture packet", packet);
      // Built in a local and stored only at the end, so a texture that fails to resolve leaves the
      // earlier entries in place. Without a resolver the slot is still stored as valid, but with
      // no host pointer and no palette fields.
      TextureSlot slot{};
      slot.valid = 1;
      slot.unit = r.index;
      slot.address = r.address;
      slot.bytes = r.bytes;
      slot.format = r.format;
      slot.width = r.width;
      slot.height = r.height;
      if (resolver != nullptr) {
        GuestSpan span{};
        if (!guest_resolve(resolver, r.address, r.bytes, GUEST_KIND_ANY, TEXTURE_TAG, &span))
          return fail("texture guest address did not resolve", packet);
        slot.resolved = 1;
        slot.host = span.host;
        slot.available = span.available;
        // A palette entry is two bytes, so 256 entries resolve a span of 512.
        if (r.tlut_address != 0 && r.tlut_entries != 0) {
          GuestSpan tlut{};
          // A palette that does not resolve leaves the texture usable.
          if (guest_resolve(resolver, r.tlut_address, 2 * r.tlut_entries, GUEST_KIND_ANY, TLUT_TAG, &tlut)) {
            slot.tlut_resolved = 1;
            slot.tlut_address = r.tlut_address;
            slot.tlut_format = r.tlut_format;
            slot.tlut_entries = r.tlut_entries;
            slot.tlut_host = tlut.host;
            slot.tlut_available = tlut.available;
          }
        }
      }
      // Slot 0 holds the latest texture whatever its unit; units 0 to 7 also have slots 1 to 8.
      // Unit 3 goes to slot 4 and sets mask bit 2 << 3 = 0x10, which is bit 4.
      textures_[0] = slot;
      texture_mask_ |= 1;
      if (r.index <= 7) {
        textures_[1 + r.index] = slot;
        texture_mask_ |= 2u << r.index;
      }
      return true;
    }
    case RESOURCE_TLUT:
      ++counters_.tluts;
      // Nothing of this packet is stored, so try_join has nothing to compare and refuses to join
      // across it.
      tlut_seen_ = 1;
      if (r.bytes == 0) return fail("empty tlut packet", packet);
      return true;
    case RESOURCE_COPY_DESTINATION:
      ++counters_.copy_destinations;
      // An XFB copy may have no destination in guest memory.
      if (r.bytes == 0 && r.format != 15) return fail("empty copy-destination packet", packet);
      return true;
    default:
      return true;
  }
}

// Every check comes before the first write, so a false return leaves the open record as it was and
// consume_draw can close it and start another.
bool ConsumingVantorRenderSink::try_join(const StreamPacket& packet, uint32_t array_mask) {
  DrawRecord* record = open_record();
  const PacketDraw& d = packet.draw;
  if (join_limit == 0 || record == nullptr || tlut_seen_) return false;
  // Compares the pointers, not the XF contents: draws join only when they share one XF record.
  // This also works for the uncounted reference consume_draw may have stored.
  if (d.state == nullptr || d.payload == nullptr || !d.state->xf || d.state->xf != record->draw_xf)
    return false;
  // Both payloads must have exactly count * size bytes (the record's is checked below). With spare
  // bytes in between, the appended vertices would not begin at vertex_count * vertex_size.
  if (uint64_t{d.vertex_count} * d.vertex_size != d.payload_bytes) return false;
  if (!joinable(d.primitive, d.vertex_count)) return false;
  if (record->sub_draws.empty() && !joinable(record->primitive, record->vertex_count)) return false;
  if (d.vertex_format != record->vertex_format || d.vertex_size != record->vertex_size) return false;
  // Added in 64 bits so the sum cannot wrap. The limit itself is allowed: with a limit of 100, 60
  // + 40 joins and 60 + 41 does not.
  if (uint64_t{record->vertex_count} + d.vertex_count > join_limit) return false;
  if (record->vertex_bytes().size() != uint64_t{record->vertex_count} * record->vertex_size) return false;
  if (cull_all_ != record->cull_all || array_mask != record->array_mask) return false;
  const DrawStateWords words = words_of(*d.state);
  if (!same_state(words, record->state)) return false;
  // With no texture packet since the record was opened, its slots still equal the sink's and the
  // comparison can be skipped. The arrays below work the same way.
  if (texture_seen_)
    for (int k = 0; k < RECORD_TEXTURE_SLOTS; ++k)
      if (!(textures_[k] == record->textures[k])) return false;
  if (arrays_changed_)
    for (int k = 0; k < 16; ++k)
      if (!(arrays_[k] == array_snapshot_[k])) return false;

  // The first join turns the record into a list whose first entry is the draw it already held.
  // Triangles of 6 and then 3 vertices become one entry of 9; a strip of 4 after them becomes a
  // second entry.
  if (record->sub_draws.empty()) record->sub_draws.push_back({record->primitive, record->vertex_count});
  SubDraw& last = record->sub_draws.back();
  // Only lists can be run together. Two strips or fans under one count would gain triangles across
  // the seam, so each keeps an entry of its own.
  const bool extend =
      d.primitive == last.primitive && ((d.primitive == PRIM_TRIANGLES && last.count % 3 == 0) ||
                                        (d.primitive == PRIM_QUADS && last.count % 4 == 0));
  if (extend)
    last.count += d.vertex_count;
  else
    record->sub_draws.push_back({d.primitive, d.vertex_count});
  // A joined record owns its bytes: the draws' are not next to each other
  // in the stream. The first draw's lent bytes are still there to copy (the
  // buffer is kept while the open record's slot is in flight).
  if (record->lent_payload != nullptr) {
    record->payload.assign(record->lent_payload, record->lent_payload + record->lent_bytes);
    record->lent_payload = nullptr;
    record->lent_bytes = 0;
  }
  record->payload.insert(record->payload.end(), d.payload, d.payload + d.payload_bytes);
  record->vertex_count += d.vertex_count;
  // These are the parts same_state does not compare, so the record has to take the union of what
  // its draws use.
  record->state.matrix_use_mask |= words.matrix_use_mask;
  record->state.flags |= words.flags & DRAW_PER_VERTEX_MATRIX;
  counters_.payload_bytes += d.payload_bytes;
  ++counters_.draws;
  counters_.vertices += d.vertex_count;
  ++draws_joined_;
  return true;
}

bool ConsumingVantorRenderSink::consume_draw(const StreamPacket& packet) {
  const PacketDraw& d = packet.draw;
  // The permission lasts for one draw and is used up even by a draw that is refused as empty; the
  // caller sets it again before each draw that may join.
  const bool allowed = join_allowed != 0;
  join_allowed = 0;
  if (d.vertex_count == 0 || d.vertex_size == 0) return fail("empty draw packet", packet);
  const uint32_t array_mask = array_mask_;
  if (allowed && try_join(packet, array_mask)) return true;

  // Has to come after try_join, which needs the record still open, and before the provider is
  // asked, since finish_record clears provided_ and gives the old record to the callback.
  flush();
  DrawRecord* record = nullptr;
  if (provider != nullptr) {
    record = provider(provider_user);
    provided_ = record;
  } else if (keep_one && !records_.empty()) {
    // Refills the last record in place, so its vectors keep their capacity. A record pointer the
    // callback was given earlier does not keep its contents past this point.
    records_.erase(records_.begin(), records_.end() - 1);
    record = &records_.back();
  } else {
    records_.emplace_back();
    record = &records_.back();
  }
  if (record == nullptr) return fail("empty draw packet", packet);
  record->sequence = static_cast<uint32_t>(packet.sequence);
  record->primitive = d.primitive;
  record->vertex_format = d.vertex_format;
  record->vertex_count = d.vertex_count;
  record->vertex_size = d.vertex_size;
  record->cull_all = cull_all_;
  record->array_mask = array_mask;
  // Only the slots that hold a texture are copied, and only those the record
  // held and the sink does not are cleared: the record's other slots are
  // zero already, and stay untouched.
  for (uint32_t left = record->texture_slots & ~texture_mask_; left != 0; left &= left - 1)
    record->textures[std::countr_zero(left)] = TextureSlot{};
  // Each pass drops the lowest set bit: a mask of 0x11 visits slot 0, then slot 4.
  for (uint32_t left = texture_mask_; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    record->textures[k] = textures_[k];
  }
  record->texture_slots = static_cast<uint16_t>(texture_mask_);
  // Spans past the count are zero in every record the sink made, so only
  // those the record held are cleared.
  for (uint32_t k = 0; k < record->span_count && k < RECORD_MAX_SPANS; ++k) record->spans[k] = ArraySpan{};
  record->span_count = 0;
  record->payload.clear();
  // A refilled record may still point into an earlier stream buffer, and try_join takes a non-null
  // pointer as the record's bytes.
  record->lent_payload = nullptr;
  record->lent_bytes = 0;
  record->sub_draws.clear();
  record->tev.carried = 0;
  // Unchanged arrays are the snapshot already.
  if (arrays_changed_) std::memcpy(array_snapshot_, arrays_, sizeof arrays_);
  // Lowered only when a record is opened, so the flags mean "since the open record began". A
  // successful join leaves them raised, and the next attempt compares again.
  texture_seen_ = arrays_changed_ = tlut_seen_ = 0;
  if (d.state != nullptr) {
    std::memcpy(&record->state, d.state, sizeof record->state);  // as words_of
    if (xf_keeper == nullptr || !d.state->xf) {
      // A record filled again under the same XF record keeps its reference;
      // one that only names it (filled while a ring kept the reference)
      // takes a counted one.
      if (record->draw_xf != d.state->xf || record->draw_xf.use_count() == 0) record->draw_xf = d.state->xf;
    } else {
      // The keeper holds the one counted reference. The record gets an aliasing pointer with no
      // owner, which avoids a second count update per draw but is valid only while something else,
      // such as the keeper, holds the XF record.
      if (xf_keeper->get() != d.state->xf.get()) *xf_keeper = d.state->xf;
      record->draw_xf = SharedDrawXf(SharedDrawXf(), d.state->xf.get());
    }
  } else {
    record->state = packet.state_words;
    record->xf = packet.xf;
    // With no shared XF record to match, a later draw cannot join this one.
    record->draw_xf.reset();
  }
  record_closed_ = 0;
  if (d.payload != nullptr) {
    // Compared as integers, since the payload may lie in an unrelated buffer. The size is tested
    // against the room left, so no sum can overflow: with a lent range of 0x1000 to 0x1100, 16
    // bytes at 0x10F0 are lent and 17 are copied. With no range set, everything is copied.
    const auto at = reinterpret_cast<uintptr_t>(d.payload);
    if (at >= reinterpret_cast<uintptr_t>(lent_begin) && at < reinterpret_cast<uintptr_t>(lent_end) &&
        d.payload_bytes <= reinterpret_cast<uintptr_t>(lent_end) - at) {
      record->lent_payload = d.payload;
      record->lent_bytes = d.payload_bytes;
      ++lent_records;
    } else {
      record->payload.assign(d.payload, d.payload + d.payload_bytes);
    }
  }
  ++counters_.draws;
  counters_.vertices += d.vertex_count;
  counters_.payload_bytes += d.payload_bytes;
  return true;
}

// The result fields are cleared first, so a failed resolve cannot leave the host pointer of a
// smaller span. With no resolver or a zero length neither counter moves, and attach_span relies on
// that when it takes a count back.
void ConsumingVantorRenderSink::resolve_span(ArraySpan& span) {
  span.resolved = 0;
  span.host = nullptr;
  span.available = 0;
  if (resolver == nullptr || span.span == 0) return;
  GuestSpan out{};
  if (guest_resolve(resolver, span.base, span.span, GUEST_KIND_ANY, SPAN_TAG, &out)) {
    span.resolved = 1;
    span.host = out.host;
    span.available = out.available;
    ++counters_.span_resolves_ok;
  } else {
    ++counters_.span_resolves_failed;
  }
}

// Belongs to the open draw, so a span packet has to follow its draw and come before the next one
// that does not join. One span is kept for an array, the largest asked for: 120 bytes and then 300
// leave one span of 300, and a later 80 changes nothing.
void ConsumingVantorRenderSink::attach_span(const StreamPacket& packet) {
  DrawRecord* record = open_record();
  const PacketResource& r = packet.resource;
  if (record == nullptr || r.index > 15) return;
  for (uint32_t k = 0; k < record->span_count; ++k) {
    ArraySpan& span = record->spans[k];
    if (span.array != r.index) continue;
    if (span.span >= r.bytes) return;
    // The earlier resolve is taken back and made again over the larger span.
    if (span.resolved)
      --counters_.span_resolves_ok;
    else if (resolver != nullptr && span.span != 0)
      --counters_.span_resolves_failed;
    span.span = r.bytes;
    resolve_span(span);
    return;
  }
  if (record->span_count >= RECORD_MAX_SPANS) return;
  ArraySpan& span = record->spans[record->span_count++];
  const ArrayEntry& a = arrays_[r.index];
  span = ArraySpan{r.index,      a.base,        a.stride, r.bytes, 1, 0, nullptr, 0, r.offset_in_vertex,
                   r.index_size, r.element_size};
  resolve_span(span);
}

// The record is marked closed before the callback runs, so the callback already finds the sink
// without an open draw. A record that fails validation is counted as invalid but still handed on.
void ConsumingVantorRenderSink::finish_record() {
  DrawRecord* record = open_record();
  if (record == nullptr) return;
  ++counters_.records_closed;
  if (validate) {
    bool ok = true;
    if (record->span_count == 0) {
      // Nothing to fetch: only the payload is checked, as the full check
      // would.
      ok = record->vertex_count != 0 && record->vertex_size != 0 &&
           record->vertex_bytes().size() >= uint64_t{record->vertex_count} * record->vertex_size;
    } else {
      const DrawRecordValidation v = draw_record_validate(*record);
      counters_.fetches += v.fetches;
      counters_.index_bytes += v.index_bytes;
      counters_.element_bytes += v.element_bytes;
      // Adds the largest span of each array, so bytes covered twice are counted once.
      for (uint32_t array = 0; array < 16; ++array) {
        uint32_t largest = 0;
        for (uint32_t k = 0; k < record->span_count; ++k)
          if (record->spans[k].array == array && record->spans[k].span > largest)
            largest = record->spans[k].span;
        counters_.span_bytes += largest;
      }
      ok = v.ok;
    }
    counters_.index_list_bytes +=
        2ull * primitive_index_count(record->primitive, static_cast<uint16_t>(record->vertex_count));
    if (!ok) ++counters_.records_invalid;
  }
  record_closed_ = 1;
  if (provider != nullptr) provided_ = nullptr;
  if (record_callback != nullptr) record_callback(record, counters_.draws, record_user);
}

}  // namespace gxruntime::vantor_recomp

// Appends to out without clearing it and returns how many indices were added. Indices are cut to
// 16 bits, so base + count must not exceed 65536, or the last ones wrap round to 0.
uint32_t gx_primitive_indices(uint32_t primitive, uint16_t base, uint16_t count, std::vector<uint16_t>* out) {
  // Only the count: what the loops below would put.
  if (out == nullptr) return gxruntime::vantor_recomp::primitive_index_count(primitive, count);
  auto put = [out](uint32_t v) {
    if (out != nullptr) out->push_back(static_cast<uint16_t>(v));
  };
  uint32_t n = 0;
  switch (primitive) {
    case 0x80:
      // An incomplete quad at the end is dropped: base 10 with 7 vertices puts 10, 11, 12, 12, 13,
      // 10 and nothing for the other three.
      for (uint32_t v = 0; v + 4 <= count; v += 4) {
        for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) put(base + v + k);
        n += 6;
      }
      return n;
    case 0x90:
      for (uint32_t v = 0; v < count; ++v) put(base + v);
      return count;
    case 0x98:
    case 0xA0:
      for (uint32_t v = 0; v < count && v < 3; ++v) put(base + v);
      n = count < 3 ? count : 3;
      // Each further vertex adds one triangle. With base 0 and 5 vertices a fan adds 0, 2, 3 and
      // 0, 3, 4; a strip adds 2, 1, 3 and then 2, 3, 4. The swap on odd i keeps a strip's
      // triangles all wound the same way.
      for (uint32_t i = 3; i < count; ++i) {
        if (primitive == 0xA0) {
          put(base);
          put(base + i - 1);
        } else if (i % 2 == 0) {
          put(base + i - 2);
          put(base + i - 1);
        } else {
          put(base + i - 1);
          put(base + i - 2);
        }
        put(base + i);
        n += 3;
      }
      return n;
    default:
      return 0;
  }
}

// Reads every index the draw would fetch and checks it against the resolved spans, stopping at the
// first problem. The totals gathered up to then stay in the result, and finish_record adds them
// for a failed record too.
DrawRecordValidation draw_record_validate(const DrawRecord& record) {
  DrawRecordValidation v{};
  v.vertex_count = record.vertex_count;
  auto failed = [&v](const char* reason) {
    v.ok = 0;
    v.reason = reason;
    return v;
  };
  if (record.vertex_count == 0 || record.vertex_size == 0) return failed("empty draw");
  const uint64_t needed = uint64_t{record.vertex_count} * record.vertex_size;
  const std::span<const uint8_t> payload = record.vertex_bytes();
  if (payload.size() < needed) return failed("payload smaller than vertex_count*vertex_size");
  for (uint32_t k = 0; k < record.span_count; ++k) {
    const ArraySpan& span = record.spans[k];
    if (!span.in_use) continue;
    ++v.spans_examined;
    // Set before the checks so that a failure names its array. It goes back to 0 on success, so it
    // means something only when a span check failed.
    v.failed_array = span.array;
    if (span.index_size != 1 && span.index_size != 2) return failed("unsupported index size");
    if (!span.resolved || span.host == nullptr) return failed("array input unresolved");
    for (uint32_t vertex = 0; vertex < record.vertex_count; ++vertex) {
      // Computed in 64 bits, so a large vertex number or offset cannot wrap back into the payload.
      const uint64_t at = uint64_t{vertex} * record.vertex_size + span.offset;
      if (at + span.index_size > payload.size()) {
        // A flag that the failure came from a vertex's data, not the number of that vertex.
        v.failed_at_vertex = 1;
        return failed("index offset past payload");
      }
      const uint8_t* p = payload.data() + at;
      // Two-byte indices are big-endian in the stream: bytes 0x01, 0x2C are 300. With a stride and
      // element size of 12, that fetch ends at 300 * 12 + 12 = 3612, which must not exceed the
      // bytes available.
      const uint32_t index = span.index_size == 1 ? p[0] : (uint32_t{p[0]} << 8 | p[1]);
      if (span.stride == 0 || uint64_t{index} * span.stride + span.element_size > span.available) {
        v.failed_at_vertex = 1;
        return failed("element fetch out of resolved span");
      }
      ++v.fetches;
      v.index_bytes += span.index_size;
      v.element_bytes += span.element_size;
    }
  }
  v.ok = 1;
  v.failed_array = 0;
  return v;
}
