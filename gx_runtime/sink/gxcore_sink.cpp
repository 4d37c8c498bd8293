// The default path's render sink: register state, per-draw snapshots, the
// join permission and copy records.
#include "gx_runtime/sink/gxcore_sink.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gx_runtime/frontend/block_pool.h"
#include "gx_runtime/timing/gx_timing.h"

namespace gxruntime::gxcore {

namespace {

// Flipping bit 10 and subtracting 1024 carries the sign upward: 0x3FF gives 1023, 0x400 gives
// -1024 and 0x7FF gives -1.
int32_t sign_extend_11(uint32_t v) { return static_cast<int32_t>((v & 0x7FF) ^ 0x400) - 0x400; }

// Written by the thread that decodes (one at a time) as a load and a store
// rather than a locked add, which every draw under new TEV colours would pay;
// read by the statistics.
std::atomic<uint64_t> state_changes{0};
std::atomic<uint64_t> configuration_ids{0};

// Ids start at 1, apart from the 0 of a cleared state. Relaxed order is enough, as only uniqueness
// matters.
uint64_t next_configuration_id() { return configuration_ids.fetch_add(1, std::memory_order_relaxed) + 1; }

bool skip_plans() {
  static const bool skip = std::getenv("DOL_GXCORE_SKIP_PLANS") != nullptr;
  return skip;
}

constexpr uint32_t ZFREEZE_BIT = 1u << 19;

}  // namespace

void gxcore_state_clear(GxCoreState& state) { std::memset(&state, 0, sizeof state); }

bool gxcore_texture_image_register(uint32_t reg) {
  // Maps 0-3, then 4-7 0x20 higher: image 0 (size and format), image 3
  // (address) and the TLUT (palette address and format).
  const uint32_t r = reg >= 0xA0 ? reg - 0x20 : reg;
  // 0xA9 folds to 0x89 and matches; 0x8C-0x93 do not, so writes there count as configuration
  // changes.
  return (r >= 0x88 && r <= 0x8B) || (r >= 0x94 && r <= 0x9B);
}

// Any of the three counters moving since the last draw stops a join, but only change_counter makes
// consume take a new snapshot. After a texture image write alone, the snapshot keeps the older
// values of those registers.
void gxcore_state_apply(GxCoreState& s, const PacketState& p) {
  switch (p.kind) {
    case STATE_VERTEX_DESCRIPTOR:
      // Always a change, even with the same value.
      ++s.change_counter;
      if (p.p != 0) {
        s.vcd_high = p.q;
        s.vcd_high_written = 1;
      } else {
        s.vcd_low = p.q;
        s.vcd_low_written = 1;
      }
      return;
    case STATE_ATTRIBUTE_FORMAT:
      if (p.p > 7 || p.r > 2) return;
      if (s.vat[p.p][p.r] != p.q) ++s.change_counter;
      s.vat[p.p][p.r] = p.q;
      s.vat_written[p.p] |= static_cast<uint8_t>(1u << p.r);
      return;
    case STATE_BP_REGISTER: {
      if (p.p > 255) return;
      const bool tev_colour = p.p >= 0xE0 && p.p <= 0xE7;
      // A first write counts even when its value is the cleared 0, since the written flag has a
      // meaning of its own: gxcore_copy_record takes an unwritten 0x41 as colour write on, a
      // written 0 as off.
      if (s.bp[p.p] != p.q || !s.bp_written[p.p])
        ++(tev_colour                           ? s.constants_counter
           : gxcore_texture_image_register(p.p) ? s.texture_counter
                                                : s.change_counter);
      s.bp[p.p] = p.q;
      s.bp_written[p.p] = 1;
      if (tev_colour) {
        const uint32_t pair = (p.p - 0xE0) >> 1;
        // Bit 23 picks the constant or the colour behind the same register number, so bp holds
        // just the later write while these arrays keep both.
        int32_t* colour = (p.q >> 23) & 1 ? s.tev_konst[pair] : s.tev_colour[pair];
        if ((p.p & 1) == 0) {
          colour[0] = sign_extend_11(p.q);
          colour[3] = sign_extend_11(p.q >> 12);
        } else {
          colour[2] = sign_extend_11(p.q);
          colour[1] = sign_extend_11(p.q >> 12);
        }
      }
      return;
    }
    default:
      return;
  }
}

// Position, size and format come from the packet, the rest from the registers as they stand now,
// so the state packets ahead of the copy must already be applied.
EfbCopyRecord gxcore_copy_record(const GxCoreState& s, const PacketResource& c) {
  EfbCopyRecord r = efb_copy_record_default();
  r.destination = c.address;
  r.xfb_bytes = c.bytes;
  r.format = c.format;
  r.source_x = c.source_x;
  r.source_y = c.source_y;
  r.width = c.width;
  r.height = c.height;
  r.clear = static_cast<uint8_t>(c.clear);
  r.clear_red = s.bp[0x4F] & 0xFF;
  r.clear_alpha = (s.bp[0x4F] >> 8) & 0xFF;
  r.clear_green = (s.bp[0x50] >> 8) & 0xFF;
  r.clear_blue = s.bp[0x50] & 0xFF;
  r.clear_depth = s.bp[0x51] & 0xFFFFFF;
  r.colour_write = !s.bp_written[0x41] || (s.bp[0x41] >> 3 & 1);
  r.alpha_write = !s.bp_written[0x41] || (s.bp[0x41] >> 4 & 1);
  r.depth_write = !s.bp_written[0x40] || (s.bp[0x40] >> 4 & 1);
  if (s.bp_written[0x52]) {
    const uint32_t control = s.bp[0x52];
    r.clamp_top = control & 1;
    r.clamp_bottom = control >> 1 & 1;
    r.half_scale = control >> 9 & 1;
    r.to_xfb = control >> 14 & 1;
    r.intensity = (control >> 15 & 1) && (control >> 16 & 1);
    r.gamma_code = control >> 7 & 3;
    r.gamma = r.gamma_code == 0 ? 1.0f : r.gamma_code == 1 ? 1.0f / 1.7f : 1.0f / 2.2f;
    r.gamma_on = r.gamma != 1.0f;
  }
  // Either register replaces all seven taps, the unwritten one counting as 0: after 0x53 alone,
  // taps 4-6 are 0 and the default 64 in tap 3 is gone.
  if (s.bp_written[0x53] || s.bp_written[0x54]) {
    const uint32_t f0 = s.bp_written[0x53] ? s.bp[0x53] : 0;
    const uint32_t f1 = s.bp_written[0x54] ? s.bp[0x54] : 0;
    for (int k = 0; k < 4; ++k) r.filter[k] = f0 >> (6 * k) & 0x3F;
    for (int k = 0; k < 3; ++k) r.filter[4 + k] = f1 >> (6 * k) & 0x3F;
  }
  // The default filter sums to 0, 64, 0, neither outer nor bright; bright starts at twice that
  // total.
  r.filter_sums[0] = r.filter[0] + r.filter[1];
  r.filter_sums[1] = r.filter[2] + r.filter[3] + r.filter[4];
  r.filter_sums[2] = r.filter[5] + r.filter[6];
  r.filter_outer = r.filter_sums[0] != 0 || r.filter_sums[2] != 0;
  r.filter_bright = r.filter_sums[0] + r.filter_sums[1] + r.filter_sums[2] >= 128;
  r.xfb_stride = s.bp_written[0x4D] ? s.bp[0x4D] * 32 : 0;
  return r;
}

// The embedded sink keeps this address for draw_done, so the object must stay where it was built.
GxCoreSink::GxCoreSink() {
  embedded.keep_one = 1;
  embedded.record_callback = &GxCoreSink::draw_done;
  embedded.record_user = this;
}

// Clearing the state also restarts its counters at 0, where a saved counter could match by chance.
// Dropping the snapshot and both flags makes the next draw count as changed and take a new
// snapshot.
void GxCoreSink::reset() {
  shared_snapshot_.reset();
  inline_valid_ = 0;
  draw_seen_ = 0;
  embedded.reset();
  gxcore_state_clear(state);
  gxcore_state_clear(inline_snapshot);
  // A loaded GX state starts without the vectors and plane of the draws
  // before it.
  nbt = NbtState{};
  zfreeze = ZFreezePlane{};
}

bool GxCoreSink::consume(const StreamPacket& packet) {
  if (packet.type == PACKET_STATE) {
    gxcore_state_apply(state, packet.state);
    if (packet.state.kind == STATE_BP_REGISTER && packet.state.p == 0x52 && copy_callback == nullptr)
      ++gaps.efb_copy_ignored;
  }
  if (packet.type == PACKET_RESOURCE && packet.resource.kind == RESOURCE_COPY_DESTINATION &&
      copy_callback != nullptr) {
    // Closes the draws that precede the copy, so that their record reaches draw_done before the
    // copy callback runs.
    embedded.flush();
    const EfbCopyRecord record = gxcore_copy_record(state, packet.resource);
    copy_callback(&record, copy_user);
    if (record.format == COPY_FORMAT_XFB) {
      ++gaps.xfb_copies;
    } else {
      ++gaps.efb_copies;
      if (record.format & 0x10) ++gaps.depth_copies;
    }
  }
  const bool draw = packet.type == PACKET_DRAW;
  // Set before embedded.consume, which uses it for this packet. Counters are compared, not values:
  // a register changed and set back between two draws still prevents the join.
  if (draw)
    embedded.join_allowed = draw_seen_ && state.change_counter == counter_at_last_draw_ &&
                                    state.constants_counter == constants_at_last_draw_ &&
                                    state.texture_counter == textures_at_last_draw_ &&
                                    !(state.bp[0] & ZFREEZE_BIT)
                                ? 1
                                : 0;
  // A record closed inside this call goes to draw_done, which uses inline_snapshot. The snapshot
  // must still describe that earlier draw, so it is renewed only afterwards.
  const bool ok = embedded.consume(packet);
  if (draw) {
    if (!draw_seen_ || state.change_counter != counter_at_last_draw_ ||
        state.constants_counter != constants_at_last_draw_ || state.texture_counter != textures_at_last_draw_)
      state_changes.store(state_changes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    counter_at_last_draw_ = state.change_counter;
    constants_at_last_draw_ = state.constants_counter;
    textures_at_last_draw_ = state.texture_counter;
    draw_seen_ = 1;
    // For a joined draw this rewrites equal values, since a join needs an unchanged
    // constants_counter.
    if (DrawRecord* record = embedded.open_draw()) {
      record->tev.carried = 1;
      std::memcpy(record->tev.colour, state.tev_colour, sizeof record->tev.colour);
      std::memcpy(record->tev.konst, state.tev_konst, sizeof record->tev.konst);
    }
    // The snapshot is copied again only when the configuration changed: the
    // TEV colours go with the record.
    if (snapshot_slot != nullptr) {
      // A changed configuration gets a new copy instead of overwriting the old one, which earlier
      // records' slots may still share. The id is set first so that the copy carries it.
      if (!shared_snapshot_ || shared_counter_ != state.change_counter) {
        state.configuration_id = next_configuration_id();
        shared_snapshot_ = vantor_recomp::make_pooled_copy(state);
        shared_counter_ = state.change_counter;
      }
      if (std::shared_ptr<const GxCoreState>* slot = snapshot_slot(snapshot_user)) *slot = shared_snapshot_;
    } else if (!inline_valid_ || inline_counter_ != state.change_counter) {
      state.configuration_id = next_configuration_id();
      inline_snapshot = state;
      inline_counter_ = state.change_counter;
      inline_valid_ = 1;
    } else {
      // Same configuration, so the id stays and only what TEV colour writes can alter is
      // refreshed.
      std::memcpy(inline_snapshot.tev_colour, state.tev_colour, sizeof state.tev_colour);
      std::memcpy(inline_snapshot.tev_konst, state.tev_konst, sizeof state.tev_konst);
      std::memcpy(&inline_snapshot.bp[0xE0], &state.bp[0xE0], 8 * sizeof state.bp[0]);
      std::memcpy(&inline_snapshot.bp_written[0xE0], &state.bp_written[0xE0], 8);
      inline_snapshot.constants_counter = state.constants_counter;
    }
  }
  return ok;
}

// The observer sees the record first; a hand-off then replaces planning here. With snapshot_slot
// set, consume does not refresh inline_snapshot, and the draw's state is in the slot. Otherwise
// the plan is made at once in sync_plan_, which the next record reuses.
void GxCoreSink::draw_done(DrawRecord* record, uint64_t draws, void* user) {
  auto* sink = static_cast<GxCoreSink*>(user);
  if (sink->record_observer != nullptr) sink->record_observer(*record, draws);
  if (sink->record_hand_off != nullptr) {
    sink->record_hand_off(&sink->inline_snapshot, record, sink->hand_off_user);
    return;
  }
  if (sink->plan_callback == nullptr || sink->planner == nullptr || skip_plans()) return;
  DrawPlan& plan = sink->sync_plan_;
  // A start of 0 marks timing as off, so turning it on during planning adds no bogus duration.
  const uint64_t start = gx_timing_on() ? gx_timing_now_ns() : 0;
  sink->planner(sink->inline_snapshot, *record, &sink->gaps, &sink->nbt, &sink->zfreeze, &plan);
  if (start != 0) gx_time_add(TIME_PLAN, gx_timing_now_ns() - start);
  sink->plan_callback(record, &plan, sink->plan_user);
}

}  // namespace gxruntime::gxcore

gxruntime::gxcore::GxCoreSink& gxcore_sink() {
  static gxruntime::gxcore::GxCoreSink sink;
  return sink;
}

void gxcore_sink_flush() { gxcore_sink().flush(); }

uint64_t gxcore_state_changes() { return gxruntime::gxcore::state_changes.load(); }

EfbCopyRecord efb_copy_record_default() {
  EfbCopyRecord r{};
  r.colour_write = r.alpha_write = r.depth_write = 1;
  r.gamma = 1.0f;
  // The whole weight sits on the middle tap, and the matching sum is set by hand to agree with it.
  r.filter[3] = 64;
  r.filter_sums[1] = 64;
  return r;
}
