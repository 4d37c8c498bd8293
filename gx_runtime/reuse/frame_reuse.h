// Frame reuse: a frame whose FIFO records repeat the recorded frame's byte
// for byte, decoded from the same carried state and over the same guest
// memory, would decode and plan to the same draws. Its records are then not
// decoded at all: the recorded frame's plans are handed on again, in the
// recorded order, beside the records' other work (VI calls, copies of
// textures, frame ends), which runs as usual.
//
// What a frame's decode and plans depend on, and how each is checked:
// - the FIFO records (GX bytes, display lists, array set-ups and the rest):
//   compared byte for byte as they come, each with its type;
// - the state carried in from the frame before (the front end's CP, XF and
//   BP registers, its layouts, texture units and TLUTs, the render sink's
//   registers, arrays and texture slots, the planner's switches and the join
//   limit): one digest at the frame's start, equal to the recorded frame's;
// - guest memory the decode or the planner read (vertex arrays, display
//   lists called from the stream, indexed XF loads): each range hashed at the
//   end of the recorded frame and again before a replay.
// Texture and TLUT bytes are not among them: a plan keeps their addresses,
// and the renderer's texture cache looks at the bytes when it draws.
//
// A frame is kept for replay only when it ended in the state it started from
// (its digest at the end equals the one at its start). A frame matching it
// from that digest ends there too, so the state a replay leaves (the one the
// frame started from) is the one a decode would have left, and nothing needs
// restoring.
//
// A frame is recorded only after a frame that repeated the one before it,
// from an unchanged digest: frames of a moving scene are only hashed.
// Closures and a new guest RAM end every match and drop the recording; a
// frame whose decode failed is never recorded.
//
// Everything here runs on the decode thread, but for the plan capture (the
// plan workers, once per recorded draw) and the replayed plan (the main
// thread, in ring order).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/efb_copy_record.h"

namespace gxruntime::gxcore {

// One draw of a recorded frame: its plan as the planner made it, before the
// in-order completion, which each replay runs again on the main thread.
struct ReusedDraw {
  uint8_t captured = 0;
  // The fields the in-order completion rewrites, as the planner left them;
  // put back before every completion, so that each replay completes the
  // plan the planner made.
  uint8_t nbt_pending = 0;
  uint8_t zfreeze_request = 0;
  uint64_t vertex_constants_key = 0;
  uint8_t zfreeze = 0;
  uint8_t writes_depth = 0;
  uint8_t zfreeze_applied = 0;
  float applied_plane[3] = {};
  float zslope[4] = {};
  float efbscale[4] = {};
  DrawPlan plan;
  SharedDrawXf xf;  // holds the block plan.shared_constants points into
};

enum class ReusedItemKind : uint8_t { draw, copy };

// A draw slot or a copy the recorded frame's decode emitted, in ring order,
// with the record during whose handling it came.
struct ReusedItem {
  ReusedItemKind kind;
  uint32_t record;
  ReusedDraw* draw;  // kind draw
  EfbCopyRecord copy;
};

struct ReusedRecord {
  uint8_t type;
  uint32_t offset;  // into the frame's bytes
  uint32_t length;
};

struct ReusedRead {
  const uint8_t* host;
  uint32_t size;
  uint64_t hash;
};

struct ReusedFrame {
  uint64_t start_digest = 0;
  std::vector<uint8_t> bytes;
  std::vector<ReusedRecord> records;
  std::vector<std::unique_ptr<ReusedDraw>> draws;
  std::vector<ReusedItem> items;
  std::vector<ReusedRead> reads;  // merged ranges, hashed at the frame's end
  std::vector<uint64_t> hashes;   // of the records, as FrameReuse hashes a frame's
  bool replayable = true;
};

// How the reuse reaches the decode around it.
struct FrameReuseOutput {
  // A record the reuse held back and then gave up on, handled now as if it
  // came now (records are handed back in their order).
  void (*handle)(uint8_t type, const uint8_t* payload, uint32_t length, void* user);
  // A replayed frame's record: the work beside its decode (the ring slot of
  // a VI call, an array set-up's slot); its decode happened in the recorded
  // frame.
  void (*replay_record)(uint8_t type, const uint8_t* payload, uint32_t length, void* user);
  // A replayed draw, and a replayed copy, in the recorded order.
  void (*replay_draw)(const std::shared_ptr<ReusedFrame>& frame, ReusedDraw* draw, void* user);
  void (*replay_copy)(const EfbCopyRecord* copy, void* user);
  // The digest of the carried state (0: none, the frame is not reused), and
  // whether the frame's decode went without a failure.
  uint64_t (*digest)(void* user);
  bool (*clean)(void* user);
  void* user;
};

struct FrameReuseCounts {
  uint64_t frames_replayed = 0;
  uint64_t frames_recorded = 0;
  uint64_t matches_lost = 0;  // frames that matched for a while, then differed
  uint64_t draws_replayed = 0;
};

class FrameReuse {
 public:
  void set_output(const FrameReuseOutput& output) { output_ = output; }
  void set_enabled(bool on);
  bool enabled() const { return enabled_; }
  // Forgets the recordings and the frame under way (a reset of the decode).
  void reset();

  // Every FIFO record, before its handling: true when the reuse took it (held
  // back while the frame matches the recording, or replayed), and it must
  // not be handled now.
  bool take(uint8_t type, const uint8_t* payload, uint32_t length);

  // The recording's notes, while records are handled. A draw slot was
  // acquired: the storage its plan is captured into, or null when the frame
  // is not recorded; `holder` then keeps the recording alive until the slot
  // is done with (a recording may be dropped at its frame's end, before its
  // plans are all made).
  ReusedDraw* note_draw(std::shared_ptr<ReusedFrame>* holder);
  void note_copy(const EfbCopyRecord& copy);
  // A draw's record was closed: the guest memory its plan will read.
  void note_closed_draw(const DrawRecord& record);
  // Guest memory the decode itself read (a display list, an XF load).
  void note_guest_read(const uint8_t* host, uint32_t size);

  const FrameReuseCounts& counts() const { return counts_; }

 private:
  enum class Mode : uint8_t { between, normal, recording, matching };
  void start_frame();
  void end_frame();
  void give_up_match();
  void hash_record(uint8_t type, const uint8_t* payload, uint32_t length);
  bool reads_unchanged(const ReusedFrame& frame) const;
  void replay(const std::shared_ptr<ReusedFrame>& frame);

  FrameReuseOutput output_{};
  bool enabled_ = false;
  Mode mode_ = Mode::between;
  std::shared_ptr<ReusedFrame> replayable_;  // the last complete recording
  std::shared_ptr<ReusedFrame> recording_;   // the frame being recorded
  std::shared_ptr<ReusedFrame> closing_;     // recorded, its frame end being handled
  size_t cursor_ = 0;                        // records matched so far
  uint32_t record_index_ = 0;                // of the record being handled
  // The frame under way and the one before it: their records' hash, count
  // and start digest, and whether they can repeat at all.
  // The records' hashes, as far as they were hashed.
  std::vector<uint64_t> frame_hashes_, last_hashes_;
  bool frame_differs_ = false;
  uint64_t frame_records_ = 0, last_records_ = 0;
  uint64_t frame_digest_ = 0, last_digest_ = 0;
  bool frame_repeatable_ = false, last_repeated_ = false;
  bool last_repeatable_ = false;
  bool match_lost_ = false;  // the frame under way matched the recording for a while
  FrameReuseCounts counts_{};
};

// The decode thread's reuse.
FrameReuse& frame_reuse();

class GxCoreSink;
// The carried state of the process's front end and of the render sink it
// feeds, the planner's switches included; 0 while the front end holds part
// of a command.
uint64_t frame_reuse_state_digest(const GxCoreSink& sink);

// Plan workers: a recorded draw's plan, as planned, with the XF block it
// points into.
void frame_reuse_capture(ReusedDraw* into, const DrawPlan& plan, const DrawRecord& record);

// Main thread: the plan of a replayed draw, put back as the planner made it
// and ready for the in-order completion.
DrawPlan* frame_reuse_replay_plan(ReusedDraw* draw);

// DOL_GX_FRAME_REUSE: on unless it starts with "0".
bool frame_reuse_on_for(const char* text);

}  // namespace gxruntime::gxcore
