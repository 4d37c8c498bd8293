// Frame reuse; see frame_reuse.h.
#include "gx_runtime/reuse/frame_reuse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <xxhash.h>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/plan/steps/plan_switches.h"
#include "gx_runtime/sink/gxcore_sink.h"

namespace gxruntime::gxcore {

namespace {

// Hashes of the records and of their sequence, and of guest memory: one seed
// per use, so that a record's hash never stands for a range's. Every frame's
// records are hashed, a moving scene's too: the fastest hash at hand.
constexpr uint64_t kRecordSeed = 0x5851f42d4c957f2dull;
constexpr uint64_t kReadSeed = 0x14057b7ef767814full;

uint64_t fast_hash(const void* bytes, size_t length, uint64_t seed) {
  return XXH3_64bits_withSeed(bytes, length, seed);
}

uint64_t mix(uint64_t hash, uint64_t value) { return gx_key64(&value, sizeof value, hash); }

// Records that end a match and cannot be part of a recording: a closure may
// change anything, and a new guest RAM moves every host pointer a plan holds.
bool breaks_reuse(uint8_t type) { return type == FIFO_CLOSURE || type == FIFO_GUEST_RAM; }

// Records whose handling is (or includes) the front end's decode: their
// draws and copies are the recorded items.
bool decoded(uint8_t type) { return type == FIFO_RAW || type == FIFO_DISPLAY_LIST; }

bool same_record(const ReusedFrame& frame, size_t index, uint8_t type, const uint8_t* payload,
                 uint32_t length) {
  const ReusedRecord& r = frame.records[index];
  return r.type == type && r.length == length &&
         (length == 0 || std::memcmp(frame.bytes.data() + r.offset, payload, length) == 0);
}

// The ranges merged where they touch or overlap, then hashed.
void finish_reads(std::vector<ReusedRead>& reads) {
  std::sort(reads.begin(), reads.end(),
            [](const ReusedRead& a, const ReusedRead& b) { return a.host < b.host; });
  std::vector<ReusedRead> merged;
  for (const ReusedRead& r : reads) {
    if (!merged.empty() && r.host <= merged.back().host + merged.back().size) {
      ReusedRead& last = merged.back();
      const uint8_t* end = std::max(last.host + last.size, r.host + r.size);
      last.size = static_cast<uint32_t>(end - last.host);
    } else {
      merged.push_back(r);
    }
  }
  for (ReusedRead& r : merged) r.hash = fast_hash(r.host, r.size, kReadSeed);
  reads = std::move(merged);
}

}  // namespace

void FrameReuse::set_enabled(bool on) {
  enabled_ = on;
  reset();
}

void FrameReuse::reset() {
  mode_ = Mode::between;
  replayable_.reset();
  recording_.reset();
  closing_.reset();
  cursor_ = 0;
  record_index_ = 0;
  frame_hashes_.clear();
  last_hashes_.clear();
  frame_differs_ = false;
  frame_records_ = last_records_ = 0;
  frame_digest_ = last_digest_ = 0;
  frame_repeatable_ = last_repeated_ = last_repeatable_ = false;
}

void FrameReuse::start_frame() {
  if (closing_) {
    // The recording's last draw is closed: what its plans read is known.
    finish_reads(closing_->reads);
    replayable_ = std::move(closing_);
    ++counts_.frames_recorded;
  }
  frame_hashes_.clear();
  frame_differs_ = false;
  frame_records_ = 0;
  frame_repeatable_ = true;
  match_lost_ = false;
  cursor_ = 0;
  const uint64_t digest = output_.digest != nullptr ? output_.digest(output_.user) : 0;
  frame_digest_ = digest;
  mode_ = Mode::normal;
  if (digest == 0) {
    frame_repeatable_ = false;
    return;
  }
  if (replayable_ && replayable_->start_digest == digest) {
    mode_ = Mode::matching;
    return;
  }
  // The frame before repeated its own predecessor from an unchanged digest:
  // a still scene, worth the plans' capture.
  if (last_repeated_ && digest == last_digest_) {
    recording_ = std::make_shared<ReusedFrame>();
    recording_->start_digest = digest;
    mode_ = Mode::recording;
  }
}

void FrameReuse::hash_record(uint8_t type, const uint8_t* payload, uint32_t length) {
  ++frame_records_;
  // Past a record that differs from the frame before's, the frame cannot
  // repeat it: a moving scene hashes its first records only.
  if (frame_differs_) return;
  const size_t k = frame_hashes_.size();
  const uint64_t hash = fast_hash(payload, length, kRecordSeed ^ type);
  frame_hashes_.push_back(hash);
  if (k < last_hashes_.size() && last_hashes_[k] != hash) frame_differs_ = true;
}

void FrameReuse::give_up_match() {
  // The records held back, handed on in their order: the recording has
  // their bytes, which were equal to what came.
  const std::shared_ptr<ReusedFrame> frame = replayable_;
  mode_ = Mode::normal;
  match_lost_ = true;
  ++counts_.matches_lost;
  for (size_t k = 0; k < cursor_; ++k) {
    const ReusedRecord& r = frame->records[k];
    const uint8_t* payload = frame->bytes.data() + r.offset;
    hash_record(r.type, payload, r.length);
    if (output_.handle != nullptr) output_.handle(r.type, payload, r.length, output_.user);
  }
  cursor_ = 0;
}

bool FrameReuse::reads_unchanged(const ReusedFrame& frame) const {
  for (const ReusedRead& r : frame.reads)
    if (fast_hash(r.host, r.size, kReadSeed) != r.hash) return false;
  return true;
}

void FrameReuse::replay(const std::shared_ptr<ReusedFrame>& frame) {
  size_t item = 0;
  for (uint32_t k = 0; k < frame->records.size(); ++k) {
    const ReusedRecord& r = frame->records[k];
    if (output_.replay_record != nullptr)
      output_.replay_record(r.type, frame->bytes.data() + r.offset, r.length, output_.user);
    for (; item < frame->items.size() && frame->items[item].record == k; ++item) {
      const ReusedItem& it = frame->items[item];
      if (it.kind == ReusedItemKind::draw) {
        if (output_.replay_draw != nullptr) output_.replay_draw(frame, it.draw, output_.user);
        ++counts_.draws_replayed;
      } else if (output_.replay_copy != nullptr) {
        output_.replay_copy(&it.copy, output_.user);
      }
    }
  }
  ++counts_.frames_replayed;
}

void FrameReuse::end_frame() {
  bool repeated = false;
  if (mode_ == Mode::matching) {
    const bool complete = cursor_ == replayable_->records.size();
    if (complete && reads_unchanged(*replayable_)) {
      const std::shared_ptr<ReusedFrame> frame = replayable_;
      replay(frame);
      frame_hashes_ = frame->hashes;
      frame_records_ = frame->hashes.size();
      frame_differs_ = false;
      repeated = true;
    } else {
      // Guest memory the recording read has changed: it is of no more use.
      const bool stale = complete;
      give_up_match();
      if (stale) replayable_.reset();
    }
  }
  const bool clean = output_.clean == nullptr || output_.clean(output_.user);
  if (!clean) frame_repeatable_ = false;
  if (!repeated)
    repeated = frame_repeatable_ && last_repeatable_ && !frame_differs_ && frame_records_ == last_records_ &&
               frame_hashes_.size() == frame_records_ && last_hashes_.size() == last_records_ &&
               frame_digest_ == last_digest_;
  // The scene settled on something other than the recording: it goes, so
  // that the next frame can be recorded.
  if (match_lost_ && repeated) replayable_.reset();
  if (mode_ == Mode::recording) {
    // Only a frame that ends in the state it started from can be replayed:
    // a replay leaves the state as it found it. The frame end's handling
    // (which closes the last draw, whose arrays are still to be noted) does
    // not change that state.
    std::shared_ptr<ReusedFrame> frame = std::move(recording_);
    const uint64_t end_digest = output_.digest != nullptr ? output_.digest(output_.user) : 0;
    if (frame_repeatable_ && frame->replayable && end_digest == frame->start_digest) {
      frame->hashes = frame_hashes_;
      closing_ = std::move(frame);
    }
  }
  last_hashes_.swap(frame_hashes_);
  last_records_ = frame_records_;
  last_digest_ = frame_digest_;
  last_repeatable_ = frame_repeatable_;
  last_repeated_ = repeated;
  mode_ = Mode::between;
}

bool FrameReuse::take(uint8_t type, const uint8_t* payload, uint32_t length) {
  if (!enabled_) return false;
  if (breaks_reuse(type)) {
    closing_.reset();
    if (mode_ == Mode::matching) give_up_match();
    if (mode_ == Mode::recording) recording_->replayable = false;
    if (type == FIFO_GUEST_RAM) replayable_.reset();
    // A closure may load a state or reset the decode: the next frame is
    // matched only against what it starts from.
    if (type == FIFO_CLOSURE) replayable_.reset();
    frame_repeatable_ = false;
    return false;
  }
  if (mode_ == Mode::between) start_frame();
  if (type == FIFO_FRAME_END) {
    end_frame();
    return false;
  }
  if (mode_ == Mode::matching) {
    if (cursor_ < replayable_->records.size() && same_record(*replayable_, cursor_, type, payload, length)) {
      ++cursor_;
      return true;
    }
    give_up_match();
  }
  // A frame that cannot repeat needs no hash.
  if (mode_ == Mode::normal && !frame_repeatable_) return false;
  hash_record(type, payload, length);
  if (mode_ == Mode::recording) {
    ReusedFrame& frame = *recording_;
    record_index_ = static_cast<uint32_t>(frame.records.size());
    frame.records.push_back({type, static_cast<uint32_t>(frame.bytes.size()), length});
    frame.bytes.insert(frame.bytes.end(), payload, payload + length);
    if (frame.bytes.size() > 0xFFFFFFFFu) frame.replayable = false;
  }
  return false;
}

ReusedDraw* FrameReuse::note_draw(std::shared_ptr<ReusedFrame>* holder) {
  if (mode_ != Mode::recording || !recording_->replayable) return nullptr;
  ReusedFrame& frame = *recording_;
  // Only the decode's draws and copies can be replayed in their place.
  if (frame.records.empty() || !decoded(frame.records[record_index_].type)) {
    frame.replayable = false;
    return nullptr;
  }
  frame.draws.push_back(std::make_unique<ReusedDraw>());
  ReusedDraw* draw = frame.draws.back().get();
  frame.items.push_back({ReusedItemKind::draw, record_index_, draw, {}});
  *holder = recording_;
  return draw;
}

void FrameReuse::note_copy(const EfbCopyRecord& copy) {
  if (mode_ != Mode::recording || !recording_->replayable) return;
  ReusedFrame& frame = *recording_;
  // Only the decode's draws and copies can be replayed in their place.
  if (frame.records.empty() || !decoded(frame.records[record_index_].type)) {
    frame.replayable = false;
    return;
  }
  frame.items.push_back({ReusedItemKind::copy, record_index_, nullptr, copy});
}

void FrameReuse::note_closed_draw(const DrawRecord& record) {
  if (mode_ != Mode::recording && !closing_) return;
  for (uint32_t i = 0; i < record.span_count && i < RECORD_MAX_SPANS; ++i) {
    const ArraySpan& span = record.spans[i];
    if (!span.in_use || !span.resolved || span.host == nullptr) continue;
    note_guest_read(span.host, std::min(span.span, span.available));
  }
}

void FrameReuse::note_guest_read(const uint8_t* host, uint32_t size) {
  if (host == nullptr || size == 0) return;
  if (mode_ == Mode::recording)
    recording_->reads.push_back({host, size, 0});
  else if (closing_)
    closing_->reads.push_back({host, size, 0});
}

FrameReuse& frame_reuse() {
  static FrameReuse reuse;
  return reuse;
}

uint64_t frame_reuse_state_digest(const GxCoreSink& sink) {
  // A command split across the frame's end would continue differently.
  if (frontend_pending_bytes() != 0) return 0;
  const RetailFrontendContext& c = frontend_context();
  const auto* context = reinterpret_cast<const uint8_t*>(&c);
  // The CP, texture, TLUT, copy and BP state, then the XF memory and
  // registers as written (not their change counter and stamps, which move
  // with every write of the same values).
  uint64_t h =
      fast_hash(context + offsetof(RetailFrontendContext, arrays),
                offsetof(RetailFrontendContext, xf) - offsetof(RetailFrontendContext, arrays), GX_HASH_SEED);
  const auto* xf = reinterpret_cast<const uint8_t*>(&c.xf);
  h = fast_hash(xf, offsetof(XfShadow, last_load_address), h);
  h = fast_hash(&sink.state, offsetof(GxCoreState, change_counter), h);
  h = sink.embedded.carried_state_hash(h);
  h = mix(h, sink.embedded.join_limit);
  const uint64_t switches = uint64_t{gxruntime::plan::plan_per_pixel_lighting()} |
                            uint64_t{gxruntime::plan::plan_skin_scatter()} << 1 |
                            uint64_t{gxruntime::plan::plan_spell_rim()} << 2;
  return mix(h, switches);
}

void frame_reuse_capture(ReusedDraw* into, const DrawPlan& plan, const DrawRecord& record) {
  into->plan = plan;
  into->xf = record.draw_xf;
  into->nbt_pending = plan.nbt.pending;
  into->zfreeze_request = plan.zfreeze_request;
  into->vertex_constants_key = plan.vertex_constants_key;
  into->zfreeze = plan.shader.zfreeze;
  into->writes_depth = plan.shader.writes_depth;
  into->zfreeze_applied = plan.zfreeze_applied;
  std::memcpy(into->applied_plane, plan.applied_plane, sizeof into->applied_plane);
  std::memcpy(into->zslope, plan.pixel_constants.zslope, sizeof into->zslope);
  std::memcpy(into->efbscale, plan.pixel_constants.efbscale, sizeof into->efbscale);
  into->captured = 1;
}

DrawPlan* frame_reuse_replay_plan(ReusedDraw* draw) {
  DrawPlan& plan = draw->plan;
  if (!draw->captured) {
    plan.ok = 0;
    return &plan;
  }
  // The completion chains the normal's hash onto the vertex key, and a
  // z-freeze draw's completion changes its depth constants or drops the
  // z-freeze: the rest it writes afresh.
  if (draw->nbt_pending) plan.vertex_constants_key = draw->vertex_constants_key;
  if (!draw->zfreeze_request) return &plan;
  plan.shader.zfreeze = draw->zfreeze;
  plan.shader.writes_depth = draw->writes_depth;
  plan.zfreeze_applied = draw->zfreeze_applied;
  std::memcpy(plan.applied_plane, draw->applied_plane, sizeof plan.applied_plane);
  std::memcpy(plan.pixel_constants.zslope, draw->zslope, sizeof draw->zslope);
  std::memcpy(plan.pixel_constants.efbscale, draw->efbscale, sizeof draw->efbscale);
  return &plan;
}

bool frame_reuse_on_for(const char* text) { return text == nullptr || text[0] != '0'; }

}  // namespace gxruntime::gxcore
