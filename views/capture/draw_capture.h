// The draw capture: for the frame being recorded and the one before it, a
// byte-exact copy of the frame's uniform bytes and one record per gxcore
// draw, plus three held captures of co-op's Tome turns, the photo 2D lists
// and a pool of shared uniform copies. In-between frames, split views and
// photo mode are made from it by copying those bytes, changing matrices in
// the copy and drawing the frame's recorded passes again; the capture itself
// never draws.
//
// Main thread: the uniform push and the gxcore draw submission write into it
// while a frame is recorded, the view planning and photo mode read it at the
// frame's end, and the next frame begin swaps it. The three "wanted" flags
// and the drop request may be set from any thread.
#pragma once

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "views/capture/capture_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vantor::gfx {

// Reusable uniform copies: at most 8 kept; one is handed out again only
// once nothing but the pool holds it. The render worker lets go of a copy
// under the pool's mutex, so the main thread's next use of its bytes comes
// after the worker's last read.
class UniformPool {
 public:
  static constexpr size_t kKept = 8;
  UniformCopy take(size_t length);
  void release_all();
  size_t kept();

 private:
  struct Entry {
    std::vector<uint8_t>* bytes;
    bool out;
  };
  void give_back(std::vector<uint8_t>* bytes);
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

struct DrawCapture {
  // 0 and 1 the frame slots (current and previous), 2-4 held captures 0-2.
  std::array<CaptureSlot, 5> slots;
  uint32_t current = 0;
  std::atomic<uint8_t> interp_wanted{0};
  std::atomic<uint8_t> photo_wanted{0};
  std::atomic<uint8_t> split_on{0};
  // The gxcore renderer draws this run; on the GX layer's draw path no draw
  // reaches the capture, so nothing is captured.
  std::atomic<uint8_t> gxcore_draws{1};
  uint8_t active = 0;
  uint8_t previous_captured = 0;
  // While set, the in-between frames take this held capture as the previous
  // frame.
  const CaptureSlot* previous_override = nullptr;
  std::array<uint8_t, 3> held_valid{};
  std::atomic<uint8_t> drop_held_request{0};
  // Photo mode off asks for the photo lists to go; the main thread lets
  // them go at its next look at them.
  std::atomic<uint8_t> drop_photo_request{0};
  CaptureSlot photo;
  // Of the last in-between run; "not possible" before the first.
  ReplayStats stats{0, 0, 0, 0, 0, 3};
};

DrawCapture& draw_capture();
UniformPool& draw_capture_pool();
// Empty and inactive, every flag off (tests).
void draw_capture_reset();
void draw_capture_set_gxcore(bool drawing);

// The frame slots as the in-between frames read them.
CaptureSlot& draw_capture_current_slot();
const CaptureSlot& draw_capture_previous_slot();

// At each frame begin, after the frame record is set up.
void draw_capture_begin_frame();
bool draw_capture_active();
// From the uniform push: the bytes at the same offset in the payload.
void draw_capture_copy_payload(uint32_t offset, const void* bytes, uint64_t length);
// From the gxcore draw submission, with the offsets of the draw's vertex and
// transform uniform blocks.
void draw_capture_record_draw(const DrawPlan& plan, uint32_t vertex_offset, uint32_t transform_offset);

void set_interp_capture(int32_t on);
void draw_capture_set_photo(bool on);
void draw_capture_set_split(bool on);
bool draw_capture_split_on();

// Held captures.
void draw_capture_request_drop_held();
// The in-between frames of the current frame against held capture `index`:
// the result code of the in-between frames (3 when there is nothing held).
uint32_t draw_capture_pair_held(uint32_t index, const float* factors, uint32_t count, uint32_t uniform_bytes,
                                std::vector<UniformCopy>* copies);
void draw_capture_store_held(uint32_t index);

// A uniform copy of `length` bytes from the pool (new bytes zero).
UniformCopy draw_capture_buffer(size_t length);

// What a view's camera does to a copy.
struct ReplayCamera {
  ViewMatrixStep view_matrix = nullptr;
  SplitViewParams view;
  uint8_t hide = 0;
  CornerTurnStep corner_turn = nullptr;
};
// The current frame for a split view (none unless split screen is on, the
// frame is captured and has draws), and an in-between copy of it (none:
// the current frame's own bytes) for a split in-between view.
UniformCopy draw_capture_replay_current(int32_t view, uint32_t uniform_bytes, const ReplayCamera& camera,
                                        const SplitCornerContext* context);
UniformCopy draw_capture_replay_between(int32_t view, const UniformCopy& between, uint32_t uniform_bytes,
                                        const ReplayCamera& camera, const SplitCornerContext* context);
// Photo mode: keeps the current frame as the photo 2D lists (true when they
// hold draws), and replays them through the photo camera (none without).
bool draw_capture_keep_photo();
const CaptureSlot& draw_capture_photo_lists();
UniformCopy draw_capture_replay_photo(uint32_t uniform_bytes, const ReplayCamera& camera);

// The result of the last in-between run.
ReplayStats replay_stats();

// Whether a draw's 3 by 4 position matrix carries a room section's tag for
// `view`: bytes 12 and 44 0xD2 and 0xE5, byte 28 0xA2 (both) or 0xA0 + view.
bool captured_draw_matches_pattern(int32_t view, const float* matrix);

}  // namespace vantor::gfx
