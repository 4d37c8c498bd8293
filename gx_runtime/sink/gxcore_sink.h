// The render sink of the default renderer path: an embedded consuming sink
// builds the draw records, and beside it the register state the planner needs
// (BP registers, vertex descriptor and formats, TEV colours), published per
// draw as an immutable snapshot; copy destinations become EfbCopyRecords.
// Decode thread (or the game thread when the GX threads are off).
#pragma once

#include <cstdint>
#include <memory>

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/efb_copy_record.h"

namespace gxruntime::gxcore {

struct GxCoreState {
  uint32_t bp[256];
  uint8_t bp_written[256];
  int32_t tev_colour[4][4];  // pair, then R, G, B, A as signed 11-bit values
  int32_t tev_konst[4][4];
  uint32_t vcd_low, vcd_high;
  uint8_t vcd_low_written, vcd_high_written;
  uint32_t vat[8][3];
  uint8_t vat_written[8];  // bit g: group g written
  // Bumped by every change of the configuration: the registers above but the
  // TEV colours, which bump constants_counter alone (they change from draw
  // to draw under one configuration and ride in each draw's record), and
  // the texture image and TLUT registers, which bump texture_counter alone
  // (games move them between draws of one configuration; the planner reads
  // the textures from each record's texture slots, never from these
  // registers, so a snapshot may hold older values of them).
  int32_t change_counter;
  int32_t constants_counter;
  int32_t texture_counter;
  // Names the configuration this state held when the sink last copied it, one
  // number per configuration for the whole process; 0: not named (a state
  // made elsewhere), which the planner's caches never match. It covers every
  // register the planner reads but the TEV colours.
  uint64_t configuration_id;
};

void gxcore_state_clear(GxCoreState& state);
// The texture image and TLUT registers of the eight texture maps: what a
// texture's address, size, format and palette come from.
bool gxcore_texture_image_register(uint32_t reg);
// One state packet's group into the state.
void gxcore_state_apply(GxCoreState& state, const PacketState& packet);
// The copy record of a copy-destination packet under the state's registers.
EfbCopyRecord gxcore_copy_record(const GxCoreState& state, const PacketResource& copy);

class GxCoreSink : public gxruntime::vantor_recomp::VantorRenderSink {
 public:
  // The closed record rides along: the renderer's submit slot takes both.
  using PlanCallback = void (*)(const DrawRecord* record, DrawPlan* plan, void* user);
  using CopyCallback = void (*)(const EfbCopyRecord* record, void* user);
  using RecordHandOff = void (*)(const GxCoreState* snapshot, DrawRecord* record, void* user);
  using SnapshotSlot = std::shared_ptr<const GxCoreState>* (*)(void* user);
  // Sees every closed record before it is handed on (the draw logs).
  using RecordObserver = void (*)(const DrawRecord& record, uint64_t draws);
  // Plans one closed record at once in the synchronous set-up, with the
  // sink's counters and its running normal/binormal/tangent and z-freeze
  // state (the draws come in order there, so nothing is deferred).
  using Planner = void (*)(const GxCoreState& state, const DrawRecord& record, GapCounter* gaps,
                           NbtState* nbt, ZFreezePlane* zfreeze, DrawPlan* plan);

  GxCoreSink();
  bool consume(const StreamPacket& packet) override;
  bool wants_state_reference() override { return true; }
  uint32_t counted_event_kinds() override { return embedded.counted_event_kinds(); }
  void count_packets(uint32_t kind, uint64_t n) override { embedded.count_packets(kind, n); }
  void flush() { embedded.flush(); }
  void reset();

  gxruntime::vantor_recomp::ConsumingVantorRenderSink embedded;
  GxCoreState state{};
  GxCoreState inline_snapshot{};
  PlanCallback plan_callback = nullptr;
  void* plan_user = nullptr;
  Planner planner = nullptr;
  CopyCallback copy_callback = nullptr;
  void* copy_user = nullptr;
  RecordHandOff record_hand_off = nullptr;
  void* hand_off_user = nullptr;
  SnapshotSlot snapshot_slot = nullptr;
  void* snapshot_user = nullptr;
  RecordObserver record_observer = nullptr;
  // The synchronous planner's counters and running state (written on the
  // thread that decodes; the exit report and the diagnostics read the
  // counters).
  GapCounter gaps{};
  NbtState nbt{};
  ZFreezePlane zfreeze{};

 private:
  static void draw_done(DrawRecord* record, uint64_t draws, void* user);

  // The synchronous planner's plan, reset for every draw: its vectors keep
  // their storage from draw to draw.
  DrawPlan sync_plan_;
  std::shared_ptr<const GxCoreState> shared_snapshot_;
  int32_t shared_counter_ = 0;
  int32_t inline_counter_ = 0;
  uint8_t inline_valid_ = 0;
  int32_t counter_at_last_draw_ = 0;
  int32_t constants_at_last_draw_ = 0;
  int32_t textures_at_last_draw_ = 0;
  uint8_t draw_seen_ = 0;
};

}  // namespace gxruntime::gxcore

// The one sink of the process.
gxruntime::gxcore::GxCoreSink& gxcore_sink();
void gxcore_sink_flush();
// State changes seen across all draws, for the runtime's statistics.
uint64_t gxcore_state_changes();
