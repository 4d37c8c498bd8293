// A captured frame turned into a uniform copy that shows it from another
// camera (a split-screen half or the photo camera): the draws are kept, only
// their uniform blocks change. Main thread.
#pragma once

#include "views/capture/capture_types.h"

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
// four) from the capture's pool. Today the copy is the captured frame as it
// stands: the per-view changes of its blocks are not made yet.
std::shared_ptr<std::vector<uint8_t>> capture_replay_for_view(const ViewRewrite& rewrite);

}  // namespace vantor::gfx
