// The GX stream front end's walker: command dispatch, the CP and XF shadows,
// vertex layouts and draw decoding, the event queue and its dispatch to a
// render sink. Textures, TLUTs and copies are in frontend_textures.cpp.
#include "gx_runtime/frontend/retail_frontend.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "gx_runtime/frontend/block_pool.h"
#include "gx_runtime/frontend/frontend_internal.h"
#include "gx_runtime/reuse/frame_reuse.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

using gxruntime::vantor_recomp::DrawXf;
using gxruntime::vantor_recomp::VantorRenderSink;

namespace {

RetailFrontendContext context;

// A draw's vertex bytes: in the walked buffer while the walk that dispatches
// them runs, else a copy of its own.
struct PooledPayload {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  std::vector<uint8_t> own;

  void keep(const uint8_t* bytes, size_t length) {
    own.assign(bytes, bytes + length);
    data = own.data();
    size = static_cast<uint32_t>(length);
  }
};

// Outside the zeroed context: storage that is kept from batch to batch.
struct DrawPools {
  std::vector<PooledPayload> payloads;
  uint32_t payloads_used = 0;
  uint32_t payload_cursor = 0;
  std::vector<DrawState> states;
  uint32_t states_used = 0;
  uint32_t state_cursor = 0;
  SharedDrawXf current_xf;
  // What the XF shadow had written since current_xf was made: position
  // matrices (bit m), normal matrices (bit m), anything else. A draw that
  // carries its own matrix keeps current_xf while only that matrix changed.
  uint32_t xf_since_positions = 0;
  uint32_t xf_since_normals = 0;
  uint8_t xf_since_other = 0;
  uint64_t xf_made = 0;
  uint32_t xf_made_in_batch = 0;
  // Set once the batch may have reached one of the flush bounds (events,
  // XF records, draws), so that the walk checks the bounds only then.
  uint8_t flush_maybe_due = 0;
  std::vector<uint8_t> pending;
};
DrawPools pools;

// The XF shadow's stamp clock: one for the process, so that the stamps of a
// front end run on its own never match a record of the live one's by
// chance. Decode thread (the front end's).
uint64_t xf_stamp_clock = 0;

bool dl_log_enabled() {
  static const bool enabled = std::getenv("DOL_FRONTEND_DL_LOG") != nullptr;
  return enabled;
}

constexpr uint32_t COMPONENT_SIZE[8] = {1, 1, 2, 2, 4, 4, 4, 4};
constexpr uint32_t COLOUR_SIZE[6] = {2, 3, 4, 2, 3, 4};

void empty_batch() {
  context.window_fill = 0;
  // A pooled state keeps only the record the next draws are likely to take
  // again: others go back now, however large the batch was.
  for (uint32_t k = 0; k < pools.states_used; ++k)
    if (pools.states[k].xf != pools.current_xf) pools.states[k].xf.reset();
  pools.payloads_used = pools.payload_cursor = 0;
  pools.states_used = pools.state_cursor = 0;
  context.event_count = 0;
  context.dispatch_start = 0;
  context.queue_overflow = 0;
  context.folded_counts = 0;
  std::memset(context.folded_totals, 0, sizeof context.folded_totals);
  pools.xf_made_in_batch = 0;
  pools.flush_maybe_due = 0;
}

// The stream offset of the command at position i of a top-level walk, or the
// outermost display-list call's inside a list.
uint64_t stream_offset_at(size_t i) {
  return context.in_display_list ? context.display_list_offset : context.stream_position + i;
}

struct WalkResult {
  bool ok;
  size_t consumed;
};
WalkResult frontend_walk(const uint8_t* range, size_t length, bool record, uint32_t depth);

bool dispatch(VantorRenderSink* sink, uint32_t first);

}  // namespace

// --- Internal services shared with the texture and state files ------------

RetailFrontendContext& frontend_mutable_context() { return context; }

namespace {

// The kinds a count event can hold, each in a word of its own (a to e): the
// ones the render sinks only count, one at every command or XF load.
constexpr uint32_t FOLDABLE_KINDS[] = {EVENT_FIFO_BYTES, EVENT_XF_LOAD, EVENT_INDEXED_XF_LOAD,
                                       EVENT_VERTEX_LAYOUT, EVENT_INVALIDATE_VTX_CACHE};
constexpr uint32_t FOLDABLE_MASK = 1u << EVENT_FIFO_BYTES | 1u << EVENT_XF_LOAD |
                                   1u << EVENT_INDEXED_XF_LOAD | 1u << EVENT_VERTEX_LAYOUT |
                                   1u << EVENT_INVALIDATE_VTX_CACHE;
// Past the named kinds: the queue's own, which never becomes a packet.
constexpr uint32_t EVENT_COUNTS = 0x100;

constexpr uint32_t NO_SLOT = 0xFF;
constexpr auto FOLD_SLOTS = [] {
  std::array<uint8_t, 32> slots{};
  slots.fill(NO_SLOT);
  for (uint32_t slot = 0; slot < std::size(FOLDABLE_KINDS); ++slot)
    slots[FOLDABLE_KINDS[slot]] = static_cast<uint8_t>(slot);
  return slots;
}();

static_assert(std::size(FOLDABLE_KINDS) * FRONTEND_FOLD_BITS <= FRONTEND_FOLD_TOTAL_SHIFT);
static_assert(std::size(RetailFrontendContext{}.folded_totals) == std::size(FOLDABLE_KINDS));
constexpr uint32_t FOLD_FIELD = (1u << FRONTEND_FOLD_BITS) - 1;
// The top bit of each field: once one is set the counts go into the queue.
// It is checked before every command, and a command folds at most nine
// events (a vertex descriptor's eight layouts and its bytes), so no field
// overflows (16 + 9 < 32), nor their sum (5 x 15 + 9 < 128).
static_assert(32 - FRONTEND_FOLD_TOTAL_SHIFT >= 7);
constexpr uint32_t FOLD_HALF_FULL = [] {
  uint32_t mask = 0;
  for (uint32_t slot = 0; slot < std::size(FOLDABLE_KINDS); ++slot)
    mask |= 1u << (FRONTEND_FOLD_BITS * slot + FRONTEND_FOLD_BITS - 1);
  return mask;
}();

// What a folded event's fields are written to: nobody reads them.
StreamEvent folded_event;

// The counts folded since the last queued event, beside a count event.
void queue_folded_counts() {
  if (context.event_count >= FRONTEND_MAX_EVENTS) {
    context.queue_overflow = 1;
    return;
  }
  const uint32_t k = context.event_count++;
  if (context.event_count >= FRONTEND_FLUSH_EVENTS) pools.flush_maybe_due = 1;
  context.events[k] = StreamEvent{};
  context.events[k].kind = EVENT_COUNTS;
  context.folded_before[k] = context.folded_counts;
  context.folded_counts = 0;
}

// One more event of the kind in FOLDABLE_KINDS[slot], counted.
[[gnu::always_inline]] inline void fold_event(uint32_t slot) {
  context.folded_counts += (1u << (FRONTEND_FOLD_BITS * slot)) + (1u << FRONTEND_FOLD_TOTAL_SHIFT);
  ++context.folded_totals[slot];
}

// The events folded beside events first to last of the queue, kind by kind.
void folded_between(uint32_t first, uint32_t last, uint32_t* totals) {
  for (uint32_t k = first; k <= last && k < context.event_count; ++k)
    for (uint32_t slot = 0; slot < std::size(FOLDABLE_KINDS); ++slot)
      totals[slot] += context.folded_before[k] >> (FRONTEND_FOLD_BITS * slot) & FOLD_FIELD;
}

// The next event of the queue, as an event of its own (never folded into a
// count): inline in the walk for a draw.
[[gnu::always_inline]] inline StreamEvent* queue_unfolded_event(uint32_t kind) {
  if (context.event_count >= FRONTEND_MAX_EVENTS) {
    // Without a mid-walk flush (accumulating mode, or no sink) the queue can
    // fill; the walk then fails rather than lose what the sink must see.
    context.queue_overflow = 1;
    return nullptr;
  }
  const uint32_t k = context.event_count++;
  if (context.event_count >= FRONTEND_FLUSH_EVENTS) pools.flush_maybe_due = 1;
  context.folded_before[k] = context.folded_counts;
  context.folded_counts = 0;
  StreamEvent& e = context.events[k];
  e = StreamEvent{};
  e.kind = kind;
  return &e;
}

}  // namespace

StreamEvent* frontend_queue_event(uint32_t kind) {
  if (kind < 32 && (context.folded_kinds >> kind & 1)) {
    fold_event(FOLD_SLOTS[kind]);
    return &folded_event;
  }
  return queue_unfolded_event(kind);
}

void frontend_set_error(const char* message, uint8_t opcode, uint64_t offset, uint32_t d0, uint32_t d1,
                        uint32_t d2, uint32_t d3) {
  context.error = FrontendError{message, opcode, offset, {d0, d1, d2, d3}};
}

bool frontend_record_bytes(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return false;
  // The window's fill is what the event carries; the bytes themselves are in
  // the caller's buffer for as long as the walk runs, so none is copied.
  if (FRONTEND_WINDOW_BYTES - context.window_fill < length) context.window_fill = 0;
  if (length <= FRONTEND_WINDOW_BYTES) context.window_fill += static_cast<uint32_t>(length);
  if (StreamEvent* e = frontend_queue_event(EVENT_FIFO_BYTES)) {
    e->a = static_cast<uint32_t>(length);
    e->b = context.window_fill;
  }
  return true;
}

bool frontend_resolve_array(uint8_t array, uint32_t bytes, ArraySpanOut* out) {
  if (bytes == 0 || array > 15 || !context.arrays[array].base_written) return false;
  const CpArray& a = context.arrays[array];
  GuestSpan span{};
  if (!guest_resolve(&context.resolver, a.base, bytes, GUEST_KIND_PHYSICAL, GX_TAG_VERTEX_ARRAY, &span))
    return false;
  if (out != nullptr) *out = ArraySpanOut{span, array, a.stride_written ? a.stride : 0u, bytes};
  return true;
}

// --- CP ---------------------------------------------------------------------

namespace {

void set_matrix_index(uint32_t value) {
  context.matrix_index = value;
  context.matrix_index_written = 1;
  context.position_matrix = (value & 0x3F) == 0x3F ? 0 : (value & 0x3F) / 3;
  ++context.xf.change_counter;
}

}  // namespace

bool frontend_build_vertex_layout(uint8_t format) {
  if (format > 7 || (!context.vcd_low_written && !context.vcd_high_written)) return false;
  const uint32_t L = context.vcd_low, H = context.vcd_high;
  const uint32_t A = context.vat[format][0], B = context.vat[format][1], C = context.vat[format][2];
  VertexLayout layout{};
  layout.valid = 1;
  uint32_t offset = static_cast<uint32_t>(std::popcount(L & 0x1FF));  // one byte per direct matrix index

  auto add_entry = [&](uint8_t attribute, uint32_t at, uint8_t index_size, uint32_t element_size) {
    if (layout.entry_count >= LAYOUT_MAX_ENTRIES) return false;
    const LayoutAttribute entry{1, attribute, at, index_size, element_size, 0};
    layout.entries[layout.entry_count++] = entry;
    if (!layout.by_attribute[attribute].present) layout.by_attribute[attribute] = entry;
    return true;
  };
  auto add = [&](uint8_t attribute, uint32_t mode, uint32_t element_size) {
    if (mode == 1) {
      offset += element_size;
    } else if (mode >= 2) {
      const uint8_t index_size = mode == 2 ? 1 : 2;
      if (!add_entry(attribute, offset, index_size, element_size)) return false;
      offset += index_size;
    }
    return true;
  };
  auto tex_size = [](uint32_t word, int format_shift, int elements_bit) {
    return COMPONENT_SIZE[(word >> format_shift) & 7] * (((word >> elements_bit) & 1) ? 2 : 1);
  };

  if (!add(ATTR_POSITION, (L >> 9) & 3, (2 + (A & 1)) * COMPONENT_SIZE[(A >> 1) & 7])) return false;
  const uint32_t normal_mode = (L >> 11) & 3;
  const uint32_t normal_component = COMPONENT_SIZE[(A >> 10) & 7];
  if (normal_mode >= 2 && ((A >> 9) & 1) && ((A >> 31) & 1)) {
    // Normal, binormal and tangent, each through its own index.
    const uint8_t index_size = normal_mode == 2 ? 1 : 2;
    for (uint32_t k = 0; k < 3; ++k)
      if (!add_entry(ATTR_NORMAL, offset + k * index_size, index_size, 3 * normal_component)) return false;
    offset += 3 * index_size;
  } else if (!add(ATTR_NORMAL, normal_mode, (((A >> 9) & 1) ? 9 : 3) * normal_component)) {
    return false;
  }
  for (int c = 0; c < 2; ++c) {
    const uint32_t mode = (L >> (13 + 2 * c)) & 3;
    const uint32_t code = (A >> (14 + 4 * c)) & 7;
    if (mode == 0) continue;
    if (code > 5) return false;
    if (!add(static_cast<uint8_t>(ATTR_COLOUR0 + c), mode, COLOUR_SIZE[code])) return false;
  }
  const uint32_t tex_sizes[8] = {
      tex_size(A, 22, 21), tex_size(B, 1, 0), tex_size(B, 10, 9),  tex_size(B, 19, 18),
      tex_size(B, 28, 27), tex_size(C, 6, 5), tex_size(C, 15, 14), tex_size(C, 24, 23),
  };
  for (int t = 0; t < 8; ++t)
    if (!add(static_cast<uint8_t>(ATTR_TEXCOORD0 + t), (H >> (2 * t)) & 3, tex_sizes[t])) return false;
  if (offset == 0) return false;
  layout.vertex_size = offset;
  context.layouts[format] = layout;
  if (StreamEvent* e = frontend_queue_event(EVENT_VERTEX_LAYOUT)) {
    e->a = format;
    e->b = layout.vertex_size;
    e->c = layout.entry_count;
  }
  return true;
}

namespace {

void frontend_cp_write(uint8_t reg, uint32_t value) {
  if (reg == 0x30) {
    set_matrix_index(value);
  } else if (reg == 0x50 || reg == 0x60) {
    const bool high = reg == 0x60;
    (high ? context.vcd_high : context.vcd_low) = value;
    (high ? context.vcd_high_written : context.vcd_low_written) = 1;
    if (StreamEvent* e = frontend_queue_event(EVENT_CP_VCD)) {
      e->a = high ? 1 : 0;
      e->b = value;
    }
    for (uint8_t f = 0; f < 8; ++f) frontend_build_vertex_layout(f);
  } else if ((reg >= 0x70 && reg <= 0x77) || (reg >= 0x80 && reg <= 0x87) || (reg >= 0x90 && reg <= 0x97)) {
    const uint8_t format = reg & 7;
    const uint8_t group = static_cast<uint8_t>((reg >> 4) - 7);
    context.vat[format][group] = value;
    context.vat_written[format][group] = 1;
    if (StreamEvent* e = frontend_queue_event(EVENT_CP_VAT)) {
      e->a = format;
      e->b = group;
      e->c = value;
    }
    frontend_build_vertex_layout(format);
  } else if (reg >= 0xA0 && reg <= 0xAF) {
    context.arrays[reg & 15].base = value;
    context.arrays[reg & 15].base_written = 1;
    if (StreamEvent* e = frontend_queue_event(EVENT_CP_ARRAY_BASE)) {
      e->a = reg & 15;
      e->b = value;
    }
  } else if (reg >= 0xB0 && reg <= 0xBF) {
    context.arrays[reg & 15].stride = value;
    context.arrays[reg & 15].stride_written = 1;
    if (StreamEvent* e = frontend_queue_event(EVENT_CP_ARRAY_STRIDE)) {
      e->a = reg & 15;
      e->b = value;
    }
  }
}

// --- XF ---------------------------------------------------------------------

bool overlaps(uint32_t first, uint32_t last, uint32_t lo, uint32_t hi) { return first <= hi && last >= lo; }

// Big-endian words into host words, four at a time: the matrices every draw
// loads are 12 and 9 words.
using Words4 = uint32_t __attribute__((vector_size(16)));
using Halves8 = uint16_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline void load_be_words(uint32_t* to, const uint8_t* from, uint32_t n) {
  uint32_t w = 0;
  for (; w + 4 <= n; w += 4) {
    // The bytes of each half swapped, then the halves of each word.
    Halves8 h;
    std::memcpy(&h, from + 4 * w, sizeof h);
    h = h << 8 | h >> 8;
    Words4 v;
    std::memcpy(&v, &h, sizeof v);
    v = v << 16 | v >> 16;
    std::memcpy(to + w, &v, sizeof v);
  }
  for (; w < n; ++w) to[w] = be_load32(from + 4 * w);
}

// Any XF load; frontend_xf_write below takes the whole matrices itself.
[[gnu::noinline]] void xf_write_words(uint32_t address, uint32_t count, const uint8_t* words) {
  XfShadow& xf = context.xf;
  const uint32_t last = address + count - 1;
  if (address >= 0x78 && !overlaps(address, last, 0x078, 0x0FB) && !overlaps(address, last, 0x400, 0x45F) &&
      !overlaps(address, last, 0x500, 0x5FF) && !overlaps(address, last, 0x600, 0x67F) &&
      !overlaps(address, last, 0x1009, 0x1026) && !overlaps(address, last, 0x1018, 0x1057))
    return;
  xf.last_load_address = address;
  xf.last_load_count = count;
  ++xf.change_counter;
  const uint64_t stamp = ++xf_stamp_clock;
  // A load inside the position or normal matrices goes word by word
  // without the address decode below.
  if (last < 0x78) {
    for (uint32_t a = address; a <= last; ++a) {
      const uint32_t m = a / 12, w = a % 12;
      xf.position[m][w] = be_load32(words + 4 * (a - address));
      xf.position_mask[m] |= static_cast<uint16_t>(1u << w);
      if (xf.position_mask[m] == 0xFFF) {
        xf.position_complete[m] = 1;
        xf.complete_matrix_mask |= static_cast<uint16_t>(1u << m);
      }
      xf.position_stamps[m] = stamp;
      pools.xf_since_positions |= 1u << m;
    }
    xf.region_stamps[XF_REGION_POSITION] = stamp;
    return;
  }
  if (address >= 0x400 && last <= 0x45F) {
    for (uint32_t a = address; a <= last; ++a) {
      const uint32_t m = (a - 0x400) / 9, w = (a - 0x400) % 9;
      xf.normal[m][w] = be_load32(words + 4 * (a - address));
      xf.normal_mask[m] |= static_cast<uint16_t>(1u << w);
      xf.normal_stamps[m] = stamp;
      pools.xf_since_normals |= 1u << m;
    }
    xf.region_stamps[XF_REGION_NORMAL] = stamp;
    return;
  }
  // A load past the matrices changes what every draw's record holds.
  pools.xf_since_other = 1;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t a = address + k;
    const uint32_t v = be_load32(words + 4 * k);
    if (a < 0x78) {
      const uint32_t m = a / 12, w = a % 12;
      xf.position[m][w] = v;
      xf.position_mask[m] |= static_cast<uint16_t>(1u << w);
      if (xf.position_mask[m] == 0xFFF) {
        xf.position_complete[m] = 1;
        xf.complete_matrix_mask |= static_cast<uint16_t>(1u << m);
      }
      xf.position_stamps[m] = stamp;
      xf.region_stamps[XF_REGION_POSITION] = stamp;
    } else if (a <= 0x0FB) {
      const uint32_t m = (a - 0x78) / 12, w = (a - 0x78) % 12;
      xf.texture[m][w] = v;
      xf.texture_mask[m] |= static_cast<uint16_t>(1u << w);
      xf.region_stamps[XF_REGION_TEXTURE] = stamp;
    } else if (a >= 0x400 && a <= 0x45F) {
      const uint32_t m = (a - 0x400) / 9, w = (a - 0x400) % 9;
      xf.normal[m][w] = v;
      xf.normal_mask[m] |= static_cast<uint16_t>(1u << w);
      xf.normal_stamps[m] = stamp;
      xf.region_stamps[XF_REGION_NORMAL] = stamp;
    } else if (a >= 0x500 && a <= 0x5FF) {
      const uint32_t r = (a - 0x500) / 4, w = (a - 0x500) % 4;
      xf.post[r][w] = v;
      xf.post_mask[r] |= static_cast<uint8_t>(1u << w);
      xf.region_stamps[XF_REGION_POST] = stamp;
    } else if (a >= 0x600 && a <= 0x67F) {
      const uint32_t l = (a - 0x600) / 16, w = (a - 0x600) % 16;
      xf.light[l][w] = v;
      xf.light_mask[l] |= static_cast<uint16_t>(1u << w);
      xf.region_stamps[XF_REGION_LIGHT] = stamp;
    } else if (a >= 0x1009 && a <= 0x1011) {
      xf.registers_1009[a - 0x1009] = v;
      xf.registers_1009_mask |= 1u << (a - 0x1009);
      xf.region_stamps[XF_REGION_REGISTERS_1009] = stamp;
    } else if (a == 0x1012) {
      xf.dual_texture = v;
      xf.dual_texture_written = 1;
      xf.region_stamps[XF_REGION_DUAL_TEXTURE] = stamp;
    } else if (a >= 0x1018 && a <= 0x1057) {
      xf.registers_1018[a - 0x1018] = v;
      xf.registers_1018_mask |= uint64_t{1} << (a - 0x1018);
      xf.region_stamps[XF_REGION_REGISTERS_1018] = stamp;
      if (a == 0x1018) set_matrix_index(v);
      if (a >= 0x101A && a <= 0x101F) {
        xf.viewport[a - 0x101A] = v;
        xf.viewport_written = 1;
      } else if (a >= 0x1020 && a <= 0x1025) {
        xf.projection[a - 0x1020] = v;
        xf.projection_written = 1;
      } else if (a == 0x1026) {
        xf.projection_type = v;
      }
    }
  }
}

// A load of one whole position or normal matrix, which every draw makes, in
// the walk itself; any other load in xf_write_words.
[[gnu::always_inline]] inline void frontend_xf_write(uint32_t address, uint32_t count, const uint8_t* words) {
  const bool position = count == 12 && address < 0x78 && address % 12 == 0;
  const bool normal = count == 9 && address >= 0x400 && address + 8 <= 0x45F && (address - 0x400) % 9 == 0;
  if (!position && !normal) return xf_write_words(address, count, words);
  XfShadow& xf = context.xf;
  xf.last_load_address = address;
  xf.last_load_count = count;
  ++xf.change_counter;
  const uint64_t stamp = ++xf_stamp_clock;
  if (position) {
    const uint32_t m = address / 12;
    load_be_words(xf.position[m], words, 12);
    xf.position_mask[m] = 0xFFF;
    xf.position_complete[m] = 1;
    xf.complete_matrix_mask |= static_cast<uint16_t>(1u << m);
    xf.position_stamps[m] = stamp;
    xf.region_stamps[XF_REGION_POSITION] = stamp;
    pools.xf_since_positions |= 1u << m;
  } else {
    const uint32_t m = (address - 0x400) / 9;
    load_be_words(xf.normal[m], words, 9);
    xf.normal_mask[m] = 0x1FF;
    xf.normal_stamps[m] = stamp;
    xf.region_stamps[XF_REGION_NORMAL] = stamp;
    pools.xf_since_normals |= 1u << m;
  }
}

// XF records are filled again in place once every draw that held one has
// gone: a region whose stamp the record already holds is not copied again,
// nor the uniform part it makes, so a draw that loads one matrix costs that
// matrix rather than the whole block. The object is never destroyed between
// uses, so what it holds stays defined; the deleter of the last reference,
// dropped on any thread, gives it back to the recycler.
struct RecycledXf {
  DrawXf xf;
  uint64_t stamps[XF_REGION_COUNT];  // the shadow's stamps its regions hold
  uint64_t position_stamps[10];
  uint64_t normal_stamps[11];
  GxHashLanes lanes;  // of the uniform block, once lanes_made
  uint8_t lanes_made;
};

// The uniform block's parts as runs of the hash's 32-byte chunks (the
// texture rows' last chunk holds the zero row).
struct UniformChunks {
  uint32_t part, first, count;
};
constexpr UniformChunks UNIFORM_CHUNKS[] = {
    {XF_UNIFORM_POSITION_ROWS, 0, 15},
    {XF_UNIFORM_TEXTURE_ROWS, 15, 17},
    {XF_UNIFORM_LIGHTS, 32, 20},
    {XF_UNIFORM_POST, 52, 32},
};
constexpr size_t UNIFORM_CHUNK_COUNT = sizeof(gxruntime::vantor_recomp::XfUniform) / 32;
static_assert(sizeof(gxruntime::vantor_recomp::XfUniform) % 32 == 0);
static_assert(UNIFORM_CHUNKS[3].first + UNIFORM_CHUNKS[3].count == UNIFORM_CHUNK_COUNT);

// Fills the stale parts of the record's uniform block, and the rows of the
// position matrices in `matrices` (the rest of its position rows hold), and
// brings its hash up to date: only the chunks whose bytes changed are hashed
// again.
void refill_uniform(RecycledXf& r, uint32_t parts, uint32_t matrices) {
  auto* block = reinterpret_cast<uint8_t*>(&r.xf.uniform);
  auto* rows = reinterpret_cast<uint8_t*>(r.xf.uniform.rows);
  if (!r.lanes_made) {
    drawxf_fill_uniform_parts(r.xf.raw, r.xf.uniform, parts | XF_UNIFORM_POSITION_ROWS);
    r.lanes = GxHashLanes{};
    gx_hash64_add_chunks(block, 0, UNIFORM_CHUNK_COUNT, GX_HASH_SEED, r.lanes);
    r.lanes_made = 1;
  } else {
    // The chunks that may change, in rising order, each once: those the
    // matrices' rows (48 bytes each) fall in, then those of the stale parts.
    uint8_t touched[UNIFORM_CHUNK_COUNT];
    uint32_t count = 0;
    auto touch = [&](uint32_t k) {
      if (count == 0 || touched[count - 1] != k) touched[count++] = static_cast<uint8_t>(k);
    };
    for (uint32_t left = matrices; left != 0; left &= left - 1) {
      const auto m = static_cast<uint32_t>(std::countr_zero(left));
      touch(48 * m / 32);
      touch((48 * m + 47) / 32);
    }
    for (const UniformChunks& c : UNIFORM_CHUNKS)
      if (parts & c.part)
        for (uint32_t k = c.first; k < c.first + c.count; ++k) touch(k);
    alignas(32) uint8_t before[UNIFORM_CHUNK_COUNT][32];
    for (uint32_t i = 0; i < count; ++i) std::memcpy(before[i], block + 32 * touched[i], 32);
    for (uint32_t left = matrices; left != 0; left &= left - 1) {
      const auto m = static_cast<uint32_t>(std::countr_zero(left));
      std::memcpy(rows + 48 * m, r.xf.raw.position[m], 48);
    }
    if (const uint32_t other = parts & ~uint32_t{XF_UNIFORM_POSITION_ROWS}; other != 0)
      drawxf_fill_uniform_parts(r.xf.raw, r.xf.uniform, other);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* after = block + 32 * touched[i];
      if (std::memcmp(before[i], after, 32) != 0)
        gx_hash64_replace_chunk(before[i], after, touched[i], GX_HASH_SEED, r.lanes);
    }
  }
  r.xf.hash = gx_hash64_finish(r.lanes, nullptr, sizeof r.xf.uniform, GX_HASH_SEED);
}

// Kept records, taken and given back as FreeBlocks; records never leave
// the recycler destroyed, so a kept one holds the values of its last use.
struct KeptXf {
  static void destroy(void* record) { delete static_cast<RecycledXf*>(record); }
};
using XfRecycler = gxruntime::vantor_recomp::FreeBlocks<KeptXf>;

struct GiveBackXf {
  RecycledXf* record;
  void operator()(const DrawXf*) const { XfRecycler::give(record); }
};

SharedDrawXf build_draw_xf() {
  const XfShadow& xf = context.xf;
  RecycledXf* r = static_cast<RecycledXf*>(XfRecycler::take());
  // A new record is all zero: padding, uniform block and stamps, which is
  // what a shadow without writes makes.
  if (r == nullptr) r = new RecycledXf{};
  XfRawBlock& raw = r->xf.raw;
  auto stale = [&](XfRegion region) {
    if (r->stamps[region] == xf.region_stamps[region]) return false;
    r->stamps[region] = xf.region_stamps[region];
    return true;
  };
  uint32_t parts = 0;
  uint32_t matrices = 0;  // position matrices copied again
  if (stale(XF_REGION_POSITION)) {
    // A position matrix that was not written whole is all zero.
    for (uint32_t m = 0; m < 10; ++m) {
      if (r->position_stamps[m] == xf.position_stamps[m]) continue;
      r->position_stamps[m] = xf.position_stamps[m];
      if (xf.position_complete[m])
        std::memcpy(raw.position[m], xf.position[m], sizeof raw.position[m]);
      else
        std::memset(raw.position[m], 0, sizeof raw.position[m]);
      matrices |= 1u << m;
    }
  }
  // A changed region's values and the mask of what the guest wrote of them,
  // copied together; `part` names the uniform rows they feed (0: none).
  auto load = [&](XfRegion region, uint32_t part, auto& values, auto& mask, const auto& shadow_values,
                  const auto& shadow_mask) {
    static_assert(sizeof values == sizeof shadow_values && sizeof mask == sizeof shadow_mask);
    if (!stale(region)) return;
    std::memcpy(&values, &shadow_values, sizeof values);
    std::memcpy(&mask, &shadow_mask, sizeof mask);
    parts |= part;
  };
  if (stale(XF_REGION_NORMAL)) {
    // Only the normal matrices written since the record's last use.
    for (uint32_t m = 0; m < 11; ++m) {
      if (r->normal_stamps[m] == xf.normal_stamps[m]) continue;
      r->normal_stamps[m] = xf.normal_stamps[m];
      std::memcpy(raw.normal[m], xf.normal[m], sizeof raw.normal[m]);
      raw.normal_mask[m] = xf.normal_mask[m];
    }
  }
  load(XF_REGION_LIGHT, XF_UNIFORM_LIGHTS, raw.light, raw.light_mask, xf.light, xf.light_mask);
  load(XF_REGION_REGISTERS_1009, 0, raw.registers_1009, raw.registers_1009_mask, xf.registers_1009,
       xf.registers_1009_mask);
  load(XF_REGION_TEXTURE, XF_UNIFORM_TEXTURE_ROWS, raw.texture, raw.texture_mask, xf.texture,
       xf.texture_mask);
  load(XF_REGION_REGISTERS_1018, 0, raw.registers_1018, raw.registers_1018_mask, xf.registers_1018,
       xf.registers_1018_mask);
  load(XF_REGION_POST, XF_UNIFORM_POST, raw.post, raw.post_mask, xf.post, xf.post_mask);
  load(XF_REGION_DUAL_TEXTURE, 0, raw.dual_texture, raw.dual_texture_written, xf.dual_texture,
       xf.dual_texture_written);
  r->xf.register_stamps[0] = r->stamps[XF_REGION_REGISTERS_1009];
  r->xf.register_stamps[1] = r->stamps[XF_REGION_REGISTERS_1018];
  r->xf.register_stamps[2] = r->stamps[XF_REGION_DUAL_TEXTURE];
  r->xf.stamped = 1;
  // The hash is of the uniform block: kept while no part of it changed.
  if (parts != 0 || matrices != 0 || !r->lanes_made) refill_uniform(*r, parts, matrices);
  return SharedDrawXf(&r->xf, GiveBackXf{r}, gxruntime::vantor_recomp::PooledAllocator<DrawXf, RecycledXf>{});
}

// Inline in the walk, which decodes every draw through it.
[[gnu::always_inline]] inline bool decode_draw(uint8_t opcode, const uint8_t* payload, uint16_t count,
                                               uint64_t stream_offset) {
  if (count == 0 || payload == nullptr) {
    frontend_set_error("empty draw command", opcode, stream_offset);
    return false;
  }
  const uint8_t format = opcode & 7;
  const VertexLayout& layout = context.layouts[format];
  if (!layout.valid) {
    frontend_set_error("draw vertex layout missing", opcode, stream_offset);
    return false;
  }
  const uint32_t vertex_size = layout.vertex_size;
  const size_t bytes = size_t{count} * vertex_size;
  static_assert(!(FOLDABLE_MASK & 1u << EVENT_DRAW));
  if (StreamEvent* e = queue_unfolded_event(EVENT_DRAW)) {
    e->a = opcode & 0xF8;
    e->b = format;
    e->c = count;
    e->d = vertex_size;
  }
  if (pools.payloads_used == pools.payloads.size()) pools.payloads.emplace_back();
  PooledPayload& pooled = pools.payloads[pools.payloads_used++];
  if (pools.payloads_used >= FRONTEND_FLUSH_DRAWS) pools.flush_maybe_due = 1;
  if (context.flush_sink != nullptr) {
    // Streaming with a sink: the draw is dispatched before the walk returns
    // (or kept by keep_undispatched_payloads), so the sink copies the bytes
    // once, straight from the walked buffer.
    pooled.data = payload;
    pooled.size = static_cast<uint32_t>(bytes);
  } else {
    pooled.keep(payload, bytes);
  }

  if (pools.states_used == pools.states.size()) pools.states.emplace_back();
  DrawState& state = pools.states[pools.states_used++];
  // Every field is written below, each once, what the draw does not capture
  // as zero. The pooled state keeps its reference to the XF record of its
  // last use: most draws take the same record again, which then costs no
  // count.
  const XfShadow& xf = context.xf;
  state.flags = 0;
  if (xf.viewport_written) {
    state.flags |= DRAW_VIEWPORT_CAPTURED;
    std::memcpy(state.viewport, xf.viewport, sizeof state.viewport);
  } else {
    std::memset(state.viewport, 0, sizeof state.viewport);
  }
  if (xf.projection_written) {
    state.flags |= DRAW_PROJECTION_CAPTURED;
    std::memcpy(state.projection, xf.projection, sizeof state.projection);
    state.projection_type = xf.projection_type;
  } else {
    std::memset(state.projection, 0, sizeof state.projection);
    state.projection_type = 0;
  }
  state.position_matrix = context.position_matrix;
  state.matrix_use_mask = 0;
  if ((context.vcd_low & 1) && vertex_size != 0) {
    for (uint32_t v = 0; v < count; ++v) {
      const uint8_t b = payload[size_t{v} * vertex_size];
      if (b <= 29) state.matrix_use_mask |= 1u << (b / 3);
    }
    if (state.matrix_use_mask != 0) state.flags |= DRAW_PER_VERTEX_MATRIX;
  }
  state.complete_matrix_mask = xf.complete_matrix_mask;
  // A draw whose vertices name no matrix reads only its own position and
  // normal matrix (and, through its texture generators, rows that stay
  // current in the record): it carries that matrix, and keeps the XF record
  // of the draws before while nothing else changed. Matrix indices in the
  // vertices read any row of the record, which must then hold them all.
  const uint32_t m = context.position_matrix;
  const bool carries = (context.vcd_low & 0x1FF) == 0;
  const uint32_t own_position = carries && m < 10 ? 1u << m : 0;
  const uint32_t own_normal = carries && m <= 10 ? 1u << m : 0;
  if (!pools.current_xf || pools.xf_since_other || (pools.xf_since_positions & ~own_position) != 0 ||
      (pools.xf_since_normals & ~own_normal) != 0) {
    pools.current_xf = build_draw_xf();
    pools.xf_since_positions = pools.xf_since_normals = 0;
    pools.xf_since_other = 0;
    ++pools.xf_made;
    if (++pools.xf_made_in_batch >= FRONTEND_FLUSH_XF_RECORDS) pools.flush_maybe_due = 1;
  }
  // Most draws take the record their pooled state holds: no count changes.
  if (state.xf != pools.current_xf) state.xf = pools.current_xf;
  DrawMatrixRows& rows = state.matrix;
  if (carries) {
    rows.carried = 1;
    rows.unused = 0;
    if (m < 10) {
      // A position matrix that was not written whole is all zero, as in the
      // record.
      if (xf.position_complete[m])
        std::memcpy(rows.position, xf.position[m], sizeof rows.position);
      else
        std::memset(rows.position, 0, sizeof rows.position);
    } else {
      // Texture rows, which the record holds as written.
      std::memcpy(rows.position, state.xf->uniform.rows[3 * m], sizeof rows.position);
    }
    if (m <= 10) {
      std::memcpy(rows.normal, xf.normal[m], sizeof rows.normal);
      rows.normal_mask = xf.normal_mask[m];
    } else {
      std::memset(rows.normal, 0, sizeof rows.normal);
      rows.normal_mask = 0;
    }
  } else {
    rows = DrawMatrixRows{};
  }

  for (uint32_t k = 0; k < layout.entry_count; ++k) {
    const LayoutAttribute& entry = layout.entries[k];
    if (entry.attribute >= 16) {
      frontend_set_error("draw indexed attribute invalid", opcode, stream_offset, entry.attribute);
      return false;
    }
    const CpArray& array = context.arrays[entry.attribute];
    const uint32_t stride = array.stride_written ? array.stride : 0;
    uint32_t span = 0;
    if (!gx_max_index_span(pooled.data, vertex_size, count, entry.offset, entry.index_size, stride,
                           entry.element_size, entry.extra, &span)) {
      frontend_set_error("draw indexed span failed", opcode, stream_offset, entry.attribute, stride,
                         entry.offset, entry.index_size);
      return false;
    }
    if (!frontend_resolve_array(entry.attribute, span, nullptr)) {
      frontend_set_error("draw CP array resolve failed", opcode, stream_offset, entry.attribute, span);
      return false;
    }
    if (StreamEvent* e = frontend_queue_event(EVENT_INDEXED_SPAN)) {
      e->a = entry.attribute;
      e->b = span;
      e->c = count;
      e->d = format;
      e->e = entry.offset;
      e->f = entry.index_size;
      e->g = entry.element_size;
    }
  }
  return true;
}

}  // namespace

bool frontend_decode_draw(uint8_t opcode, const uint8_t* payload, uint16_t count, uint64_t stream_offset) {
  return decode_draw(opcode, payload, count, stream_offset);
}

namespace {

// --- The walker ---------------------------------------------------------------

// The command an opcode starts, looked up rather than compared opcode by
// opcode.
enum class Command : uint8_t { UNSUPPORTED, NOP, CP, XF, INDEXED_XF, CALL, INVALIDATE, BP, DRAW };
constexpr auto COMMANDS = [] {
  std::array<Command, 256> commands{};
  commands[0x00] = Command::NOP;
  commands[0x08] = Command::CP;
  commands[0x10] = Command::XF;
  for (uint32_t op : {0x20u, 0x28u, 0x30u, 0x38u}) commands[op] = Command::INDEXED_XF;
  commands[0x40] = Command::CALL;
  commands[0x48] = Command::INVALIDATE;
  commands[0x61] = Command::BP;
  for (uint32_t op = 0x80; op <= 0x87; ++op) commands[op] = Command::DRAW;
  for (uint32_t op = 0x90; op <= 0xBF; ++op) commands[op] = Command::DRAW;
  return commands;
}();

// A walked command's bytes: a fifo-bytes event, or, for a sink that only
// counts those, one more in the count (the window's fill is only what the
// events carry).
static_assert(FOLDABLE_KINDS[0] == EVENT_FIFO_BYTES);
[[gnu::always_inline]] inline void record_command(const uint8_t* command, size_t size) {
  if (!(context.folded_kinds & 1u << EVENT_FIFO_BYTES)) {
    frontend_record_bytes(command, size);
    return;
  }
  fold_event(0);
}

// Draw commands: the stream offset goes into the draw event, the last event
// that is not an indexed span.
void store_draw_offset(uint64_t offset) {
  for (uint32_t k = context.event_count; k > 0; --k) {
    StreamEvent& e = context.events[k - 1];
    if (e.kind == EVENT_INDEXED_SPAN) continue;
    if (e.kind == EVENT_DRAW) e.e = static_cast<uint32_t>(offset);
    return;
  }
}

// BP commands: the offset goes into the last bp-reg event when only copy and
// cull events follow it.
void store_bp_offset(uint64_t offset) {
  for (uint32_t k = context.event_count; k > 0; --k) {
    StreamEvent& e = context.events[k - 1];
    if (e.kind == EVENT_COPY_DESTINATION || e.kind == EVENT_CULL_ALL) continue;
    if (e.kind == EVENT_BP_REG) e.e = static_cast<uint32_t>(offset);
    return;
  }
}

bool walk_display_list_call(const uint8_t* command, size_t i, bool record, uint32_t depth) {
  if (record) frontend_record_bytes(command, 9);
  const uint32_t address = be_load32(command + 1);
  const uint32_t size = be_load32(command + 5);
  const uint64_t offset = stream_offset_at(i);
  if (size == 0) return true;
  GuestSpan span{};
  const bool resolved =
      address % 32 == 0 && size % 32 == 0 &&
      guest_resolve(&context.resolver, address, size, GUEST_KIND_ANY, GX_TAG_DISPLAY_LIST, &span);
  if (!resolved) {
    frontend_set_error("display list resolve rejected (addr/size 32B-align)", 0x40, i, size, address);
    return false;
  }
  if (StreamEvent* e = frontend_queue_event(EVENT_DISPLAY_LIST)) {
    e->a = address;
    e->b = size;
    e->c = span.kind;
  }
  frontend_record_bytes(span.host, size);
  gxruntime::gxcore::frame_reuse().note_guest_read(span.host, size);
  const uint8_t saved_in_list = context.in_display_list;
  const uint64_t saved_offset = context.display_list_offset;
  context.in_display_list = 1;
  context.display_list_offset = offset;
  const uint64_t draws_before = context.draws_decoded;
  const WalkResult inner = frontend_walk(span.host, size, false, depth + 1);
  context.in_display_list = saved_in_list;
  context.display_list_offset = saved_offset;
  if (dl_log_enabled())
    log_topic("fe-dl", "addr=0x%08X size=0x%X consumed=0x%zX ok=%d draws=%llu", address, size, inner.consumed,
              inner.ok ? 1 : 0, static_cast<unsigned long long>(context.draws_decoded - draws_before));
  if (!inner.ok) return false;
  if (inner.consumed != size) {
    frontend_set_error(nullptr, 0x40, i, size, address);
    return false;
  }
  return true;
}

bool walk_indexed_xf_load(const uint8_t* command) {
  const uint8_t array = static_cast<uint8_t>(12 + ((command[0] - 0x20) >> 3));
  const uint32_t index = be_load16(command + 1);
  const uint32_t n = (command[3] >> 4) + 1u;
  const uint32_t xf_address = (uint32_t{command[3]} << 8 | command[4]) & 0xFFF;
  const CpArray& a = context.arrays[array];
  if (!a.stride_written) return false;
  const uint64_t bytes = uint64_t{a.stride} * index + 4 * n;
  if (bytes == 0 || bytes > UINT32_MAX) return false;
  ArraySpanOut out{};
  if (!frontend_resolve_array(array, static_cast<uint32_t>(bytes), &out)) return false;
  frontend_xf_write(xf_address, n, out.span.host + uint64_t{a.stride} * index);
  gxruntime::gxcore::frame_reuse().note_guest_read(out.span.host + uint64_t{a.stride} * index, 4 * n);
  if (StreamEvent* e = frontend_queue_event(EVENT_XF_LOAD)) {
    e->a = xf_address;
    e->b = n;
  }
  if (StreamEvent* e = frontend_queue_event(EVENT_INDEXED_XF_LOAD)) {
    e->a = array;
    e->b = index;
    e->c = xf_address;
    e->d = n;
  }
  return true;
}

WalkResult frontend_walk(const uint8_t* range, size_t length, bool record, uint32_t depth) {
  if (depth > FRONTEND_MAX_DEPTH) return {false, 0};
  size_t i = 0;
  while (i < length) {
    if (pools.flush_maybe_due && context.flush_sink != nullptr &&
        (context.event_count >= FRONTEND_FLUSH_EVENTS ||
         pools.xf_made_in_batch >= FRONTEND_FLUSH_XF_RECORDS ||
         pools.payloads_used >= FRONTEND_FLUSH_DRAWS)) {
      if (!dispatch(context.flush_sink, context.first_dispatch)) return {false, i};
      if (context.event_count != 0) empty_batch();
      context.first_dispatch = 0;
    }
    if (context.folded_counts & FOLD_HALF_FULL) queue_folded_counts();
    const uint8_t* command = range + i;
    const size_t left = length - i;
    const uint8_t op = command[0];
    size_t size = 0;
    switch (COMMANDS[op]) {
      case Command::NOP:
        size = 1;
        if (record) record_command(command, size);
        break;
      case Command::CP:
        size = 6;
        if (left < size) break;
        if (record) record_command(command, size);
        frontend_cp_write(command[1], be_load32(command + 2));
        break;
      case Command::XF: {
        size = 5;
        if (left < size) break;
        const uint32_t n = (command[2] + 1u) & 0xFF;
        if (n == 0) {
          frontend_set_error(nullptr, op, i);
          return {false, i};
        }
        size = 5 + 4 * size_t{n};
        if (left < size) break;
        if (record) record_command(command, size);
        const uint32_t address = be_load16(command + 3);
        // Most sinks only count XF loads: one more in the count, no call.
        static_assert(FOLDABLE_KINDS[1] == EVENT_XF_LOAD);
        if (context.folded_kinds & 1u << EVENT_XF_LOAD) {
          fold_event(1);
        } else if (StreamEvent* e = frontend_queue_event(EVENT_XF_LOAD)) {
          e->a = address;
          e->b = n;
        }
        frontend_xf_write(address, n, command + 5);
        break;
      }
      case Command::INDEXED_XF:
        size = 5;
        if (left < size) break;
        if (record) record_command(command, size);
        if (!walk_indexed_xf_load(command)) {
          frontend_set_error(nullptr, op, i);
          return {false, i};
        }
        break;
      case Command::CALL:
        size = 9;
        if (left < size) break;
        if (!walk_display_list_call(command, i, record, depth)) return {false, i};
        break;
      case Command::INVALIDATE:
        size = 1;
        if (record) record_command(command, size);
        frontend_queue_event(EVENT_INVALIDATE_VTX_CACHE);
        break;
      case Command::BP: {
        size = 5;
        if (left < size) break;
        if (record) record_command(command, size);
        const uint64_t offset = stream_offset_at(i);
        context.command_offset = offset;
        const uint32_t word = be_load32(command + 1);
        if (!frontend_bp_write(word)) {
          frontend_set_error("BP register handler rejected", op, i, word >> 24, word);
          return {false, i};
        }
        store_bp_offset(offset);
        break;
      }
      case Command::DRAW: {
        size = 3;
        if (left < size) break;
        const uint16_t count = be_load16(command + 1);
        if (count == 0) {
          if (record) record_command(command, size);
          ++context.empty_draws;
        } else {
          const uint8_t format = op & 7;
          if (!context.layouts[format].valid && !frontend_build_vertex_layout(format)) {
            frontend_set_error("draw vertex layout unavailable", op, i, format);
            return {false, i};
          }
          const uint32_t vertex_size = context.layouts[format].vertex_size;
          size = 3 + size_t{count} * vertex_size;
          if (left < size) {
            if (context.in_display_list && dl_log_enabled())
              log_topic("fe-dl", "draw 0x%02X fmt=%u count=%u vsize=%u overruns list at 0x%zX (have 0x%zX)",
                        op, format, count, vertex_size, i, left);
            break;
          }
          if (record) record_command(command, size);
          // The walk reads only the draw's header; its vertex bytes are
          // next read when the batch is dispatched, by the sink's copy. Asked
          // for now, with the line after them (the next command's), they
          // arrive while the walk goes on.
          if (context.flush_sink != nullptr)
            for (const uint8_t *at = command + 64, *end = command + std::min(size + 64, left); at < end;
                 at += 128)
              __builtin_prefetch(at);
          const uint64_t offset = stream_offset_at(i);
          context.command_offset = offset;
          ++context.draws_decoded;
          if (!decode_draw(op, command + 3, count, offset)) return {false, i};
          store_draw_offset(offset);
        }
        break;
      }
      case Command::UNSUPPORTED:
        frontend_set_error("unsupported FIFO opcode", op, i);
        return {false, i};
    }
    // A command not whole in the range waits for more bytes.
    if (left < size) break;
    if (context.queue_overflow) {
      frontend_set_error("stream event queue full", op, i, context.event_count);
      return {false, i};
    }
    i += size;
  }
  if (depth == 0 && record && !context.in_display_list) context.stream_position += i;
  return {true, i};
}

bool dispatch(VantorRenderSink* sink, uint32_t first) {
  if (context.folded_counts != 0) queue_folded_counts();
  if (context.event_count < first) return false;
  StreamPacket& packet = context.packet;
  const uint32_t counted_kinds = sink->counted_event_kinds();
  const bool state_reference = sink->wants_state_reference();
  // The counted packets go to the sink once, when the dispatch ends, or
  // with the packet it refuses (those after it are not dispatched).
  uint32_t counted[32] = {};
  uint32_t counted_mask = 0;
  // The folded events: the batch's totals once every event went out from its
  // start, else those beside the events that went out (up to the refused
  // one).
  auto report_counted = [&](uint32_t last) {
    uint32_t folded[std::size(FOLDABLE_KINDS)] = {};
    if (first == 0 && last + 1 >= context.event_count)
      std::memcpy(folded, context.folded_totals, sizeof folded);
    else
      folded_between(first, last, folded);
    for (uint32_t slot = 0; slot < std::size(FOLDABLE_KINDS); ++slot)
      if (folded[slot] != 0) {
        counted[FOLDABLE_KINDS[slot]] += static_cast<uint32_t>(folded[slot]);
        counted_mask |= 1u << FOLDABLE_KINDS[slot];
      }
    for (uint32_t mask = counted_mask; mask != 0; mask &= mask - 1) {
      const auto kind = static_cast<uint32_t>(std::countr_zero(mask));
      sink->count_packets(kind, counted[kind]);
    }
  };
  for (uint32_t k = first; k < context.event_count; ++k) {
    // The events folded before this one each keep their sequence number.
    context.packet_counter += static_cast<int32_t>(context.folded_before[k] >> FRONTEND_FOLD_TOTAL_SHIFT);
    const uint32_t kind = context.events[k].kind;
    if (kind == EVENT_COUNTS) continue;
    const int32_t sequence = context.streaming ? context.packet_counter++ : static_cast<int32_t>(k);
    if (kind < 32 && (counted_kinds >> kind & 1)) {
      ++counted[kind];
      counted_mask |= 1u << kind;
      continue;
    }
    stream_packet_from_event(packet, sequence, context.events[k]);
    if (packet.type == PACKET_DRAW) {
      if (pools.payload_cursor < pools.payloads_used) {
        const PooledPayload& payload = pools.payloads[pools.payload_cursor++];
        packet.draw.payload = payload.data;
        packet.draw.payload_bytes = payload.size;
      }
      if (pools.state_cursor < pools.states_used) {
        DrawState& state = pools.states[pools.state_cursor++];
        if (state_reference) {
          packet.draw.state = &state;
        } else {
          packet.draw.state = nullptr;
          packet.state_words = DrawStateWords{
              state.flags, state.position_matrix, state.matrix_use_mask, state.complete_matrix_mask, {},
              {},          state.projection_type, state.matrix};
          std::memcpy(packet.state_words.viewport, state.viewport, sizeof state.viewport);
          std::memcpy(packet.state_words.projection, state.projection, sizeof state.projection);
          if (state.xf) {
            packet.xf = state.xf->raw;
            drawxf_apply_matrix(state.position_matrix, state.matrix, packet.xf);
          } else {
            std::memset(&packet.xf, 0, sizeof packet.xf);
          }
        }
      } else {
        packet.draw.state = nullptr;
        packet.state_words = DrawStateWords{};
        std::memset(&packet.xf, 0, sizeof packet.xf);
      }
    }
    if (!sink->consume(packet)) {
      report_counted(k);
      return false;
    }
  }
  report_counted(context.event_count - 1);
  if (!context.streaming) context.dispatch_start = context.event_count;
  return true;
}

// Draws the walk queued but did not dispatch (it failed, or the sink refused
// one) wait for a later dispatch: their bytes are copied before the walked
// buffer goes.
void keep_undispatched_payloads() {
  for (uint32_t k = 0; k < pools.payloads_used; ++k) {
    PooledPayload& p = pools.payloads[k];
    if (p.data != nullptr && p.data != p.own.data()) p.keep(p.data, p.size);
  }
}

void reset_packet() {
  context.packet = StreamPacket{};
  context.packet.type = PACKET_UNMAPPED;
  context.packet.stream.kind = 1;
  context.packet.state.kind = 1;
  context.packet.resource.kind = 1;
}

// Walks `bytes` at depth 0 or 1 and dispatches; the common part of the three
// entry points.
// A display list handed over whole is first recorded as one run of bytes.
bool run_walk(const uint8_t* bytes, size_t length, bool record, uint32_t depth, VantorRenderSink* sink,
              size_t* consumed, bool record_whole = false) {
  context.error.message = nullptr;
  context.first_dispatch = context.streaming ? context.dispatch_start : context.event_count;
  context.flush_sink = context.streaming ? sink : nullptr;
  // Only a streaming walk numbers its packets as it dispatches them, so
  // only there may events it would count stand in one count event.
  context.folded_kinds = context.flush_sink != nullptr ? sink->counted_event_kinds() & FOLDABLE_MASK : 0;
  if (record_whole && length != 0) frontend_record_bytes(bytes, length);
  const WalkResult walked = length == 0 ? WalkResult{true, 0} : frontend_walk(bytes, length, record, depth);
  *consumed = walked.consumed;
  bool ok = walked.ok;
  if (ok && sink != nullptr) {
    ok = dispatch(sink, context.first_dispatch);
    if (ok && context.streaming && context.event_count != 0) empty_batch();
  }
  if (context.flush_sink != nullptr) keep_undispatched_payloads();
  context.flush_sink = nullptr;
  context.folded_kinds = 0;
  return ok;
}

}  // namespace

const RetailFrontendContext& frontend_context() { return context; }

void frontend_reset() {
  std::memset(&context, 0, sizeof context);
  pools.pending.clear();
  pools.payloads_used = pools.payload_cursor = 0;
  pools.states_used = pools.state_cursor = 0;
  pools.current_xf.reset();
  reset_packet();
}

void frontend_attach_resolver(const GuestResolver* resolver) {
  // Shadows, window, queue, positions and error go; the batch mode and the
  // draw counters stay.
  const uint8_t streaming = context.streaming;
  const uint64_t draws = context.draws_decoded, empty = context.empty_draws;
  std::memset(&context, 0, sizeof context);
  context.streaming = streaming;
  context.draws_decoded = draws;
  context.empty_draws = empty;
  if (resolver != nullptr) context.resolver = *resolver;
  pools.pending.clear();
  pools.payloads_used = pools.payload_cursor = 0;
  pools.states_used = pools.state_cursor = 0;
  pools.current_xf.reset();
  reset_packet();
}

void frontend_set_streaming(uint8_t on) {
  context.streaming = on;
  context.dispatch_start = 0;
  if (on) context.event_count = 0;
}

bool frontend_append_bytes(const uint8_t* bytes, size_t length) {
  if (length == 0 || bytes == nullptr) return false;
  pools.pending.insert(pools.pending.end(), bytes, bytes + length);
  return true;
}

size_t frontend_pending_bytes() { return pools.pending.size(); }

bool frontend_parse_pending(VantorRenderSink* sink) {
  size_t consumed = 0;
  const bool ok = run_walk(pools.pending.data(), pools.pending.size(), true, 0, sink, &consumed);
  // An incomplete command stays for the next call; on a failure the caller
  // decides what to drop.
  if (ok)
    pools.pending.erase(pools.pending.begin(), pools.pending.begin() + static_cast<ptrdiff_t>(consumed));
  return ok;
}

bool frontend_parse_bytes(const uint8_t* bytes, size_t length, VantorRenderSink* sink) {
  if (length == 0 || bytes == nullptr) return false;
  // An incomplete command waits in front of the new bytes: it is completed
  // from their front, appended in runs that double (its size shows only once
  // its header is whole), and the bytes after it are walked in place.
  size_t cut = pools.pending.size();  // bytes waiting from earlier calls
  size_t taken = 0;                   // of `bytes`, appended behind them
  for (size_t run = 1024; cut != 0; run *= 2) {
    const size_t more = std::min(length - taken, run);
    pools.pending.insert(pools.pending.end(), bytes + taken, bytes + taken + more);
    taken += more;
    size_t consumed = 0;
    if (!run_walk(pools.pending.data(), pools.pending.size(), true, 0, sink, &consumed)) {
      // As frontend_parse_pending leaves it: every byte, for the caller to drop.
      pools.pending.insert(pools.pending.end(), bytes + taken, bytes + length);
      return false;
    }
    if (consumed >= cut) {
      // Walked past the waiting bytes: the rest is walked where it is.
      pools.pending.clear();
      bytes += consumed - cut;
      length -= consumed - cut;
      break;
    }
    pools.pending.erase(pools.pending.begin(), pools.pending.begin() + static_cast<ptrdiff_t>(consumed));
    cut -= consumed;
    if (taken == length) return true;  // still incomplete: all of it waits
  }
  if (length == 0) return true;
  size_t consumed = 0;
  const bool ok = run_walk(bytes, length, true, 0, sink, &consumed);
  // What stays pending is what frontend_parse_pending would leave: the
  // incomplete command, or on a failure every byte, for the caller to drop.
  pools.pending.assign(ok ? bytes + consumed : bytes, bytes + length);
  return ok;
}

bool frontend_run_display_list(const uint8_t* bytes, size_t length, VantorRenderSink* sink) {
  size_t consumed = 0;
  const bool ok = run_walk(bytes, length, false, 1, sink, &consumed, true);
  return ok && consumed == length;
}

bool frontend_run_bytes(const uint8_t* bytes, size_t length, VantorRenderSink* sink) {
  if (bytes == nullptr || length == 0) return false;
  size_t consumed = 0;
  const bool ok = run_walk(bytes, length, true, 0, sink, &consumed);
  return ok && consumed == length;
}

bool frontend_run_standalone(const uint8_t* bytes, size_t length, const GuestResolver* resolver,
                             VantorRenderSink* sink) {
  // The process has one front end: the live one steps aside meanwhile.
  auto saved = std::make_unique<RetailFrontendContext>(context);
  DrawPools saved_pools = std::move(pools);
  pools = DrawPools{};
  frontend_reset();
  frontend_attach_resolver(resolver);
  frontend_set_streaming(1);
  const bool ok = frontend_run_bytes(bytes, length, sink);
  context = *saved;
  pools = std::move(saved_pools);
  return ok;
}

void frontend_drop_pending() {
  pools.pending.clear();
  empty_batch();
  context.first_dispatch = 0;
  context.in_display_list = 0;
  context.display_list_offset = 0;
  context.error.message = nullptr;
}

bool frontend_set_array(uint8_t array, uint32_t base, uint32_t stride) {
  if (array > 15) return false;
  frontend_cp_write(static_cast<uint8_t>(0xA0 + array), base);
  frontend_cp_write(static_cast<uint8_t>(0xB0 + array), stride & 0xFF);
  return true;
}

void frontend_set_ram_override(uint8_t* ram, uint32_t size) {
  context.resolver.ram_override = ram;
  context.resolver.ram_override_size = ram != nullptr ? size : 0;
}

StreamEvent* frontend_events(uint32_t* count) {
  if (context.folded_counts != 0) queue_folded_counts();
  if (count != nullptr) *count = context.event_count;
  return context.events;
}

uint64_t frontend_draw_xf_made() { return pools.xf_made; }
