// A captured frame turned into a uniform copy that shows it from another
// camera (a split-screen half or the photo camera): the draws are kept, only
// their uniform blocks change. Perspective draws get the view's projection;
// flat screen overlays are hidden, moved to their half or, for chains of
// lens-flare sprites, turned with the view; the game's mist rows (texture
// rows that carry the depth along the game camera) are re-aimed at the
// view's camera; and draws the co-op room sections tagged as another view's
// are collapsed. Main thread: the split views and photo mode's frame step.
#pragma once

#include "views/capture/capture_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantor::gfx {

struct ViewRewrite {
  // The payload to copy and rewrite (the captured one, or an in-between
  // copy standing in for it) and the captured draws.
  const std::vector<uint8_t>* payload = nullptr;
  const std::vector<CapturedDraw>* draws = nullptr;
  uint32_t uniform_bytes = 0;  // the frame's uniform byte count
  ViewMatrixStep view_matrix = nullptr;
  SplitViewParams view;  // the working view, its aspect in the reserved word
  uint8_t hide = 0;      // plain screen overlays are hidden in this view
  CornerTurnStep corner_turn = nullptr;
  uint8_t view1 = 0;
  int32_t view_index = -1;  // 0, 1, or -1 for none (photo)
  // Where the section tags and mist rows are read when `payload` is an
  // in-between copy: the captured payload. Null: `payload` itself.
  const std::vector<uint8_t>* source = nullptr;
  const SplitCornerContext* context = nullptr;
};

// A shared copy of the frame's uniform bytes (rounded up to a multiple of
// four) from the capture's pool, rewritten for the view; null without a
// payload. With KV_FOG_LOG (anything but "0") or else KV_COOP_LOG, at most
// every 600 game frames a "[fog-view]" line sums up the mist rows of the runs
// since the one before.
std::shared_ptr<std::vector<uint8_t>> capture_replay_for_view(const ViewRewrite& rewrite);

// The mist rows' counters since the last "[fog-view]" line.
struct MistCounters {
  std::array<uint32_t, 2> rewritten{};  // per view
  std::array<uint32_t, 2> left{};       // left as the game camera's, per view
  uint32_t not_matched = 0;
  uint32_t room_in_play = 0;
  uint32_t player2_room = 0;
  uint32_t both_bands = 0;
  uint32_t by_view_mark = 0;
  uint32_t tested = 0;
  float residual = 0.0f;
  float back_off = 0.0f;
  float match = 0.0f;
  uint32_t band_shaped = 0;
  uint32_t builds = 0;
};
MistCounters mist_counters();
// Counters and the last log line forgotten, the log switches read again
// (tests).
void view_rewrite_reset();

}  // namespace vantor::gfx
