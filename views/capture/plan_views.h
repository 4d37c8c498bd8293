// The frame's outputs, planned once a frame at its end on the main thread:
// the split settings, the draw capture and the frame's blend factors (the
// in-between pictures to show, 0 the previous frame and 1 this one) become
// an ordered list of outputs, which the render worker draws and shows in
// order before it shows the live frame.
#pragma once

#include "gfx/frame/frame.h"

#include <span>
#include <vector>

namespace vantor::gfx {

// Output types, as the render worker treats them.
inline constexpr uint8_t kOutputBetween = 0;        // an in-between picture
inline constexpr uint8_t kOutputLive = 1;           // the live frame
inline constexpr uint8_t kOutputLiveNoPresent = 2;  // the live frame after in-between pictures
inline constexpr uint8_t kOutputRepeat = 3;         // the live picture once more
inline constexpr uint8_t kOutputSplitView = 4;
inline constexpr uint8_t kOutputSplitBetween = 5;
inline constexpr uint8_t kOutputKept = 6;  // the previous picture again

// A last blend factor at least this large is the live frame itself.
inline constexpr float kLiveFactor = 0.98f;

// Empty without a frame being recorded; the live frame alone without
// factors and split screen.
std::vector<FrameOutput> plan_views(std::span<const float> factors);

}  // namespace vantor::gfx
