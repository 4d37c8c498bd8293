// Split screen drawn from one frame: each half's copy of the frame's uniform
// bytes re-aimed at that half's camera, for the live frame (outputs of type
// 4) and for its in-between pictures (type 5). Each half's camera is given
// relative to the camera that drew the frame, so a perspective draw is
// re-aimed by replacing its projection with the projection times the half's
// relative view matrix. Main thread, inside the frame's view planning, each
// holding the split settings' lock for its whole run.
#pragma once

#include "gfx/frame/frame.h"
#include "gfx/frame/packet.h"
#include "views/capture/capture_types.h"
#include "views/capture/draw_capture.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantor::gfx {

// The views of the live frame: none unless split screen is on outside a
// Tome turn; when a view cannot be made from the capture, none at all (the
// frame is shown whole, with the reason counted and logged).
std::vector<FrameOutput> split_views(const FramePacket& packet);
// The views of the in-between pictures for `count` blend factors; `held`
// pairs the frame against held capture 2 and makes only the held view.
// Advances the previous view params in every case.
std::vector<FrameOutput> split_between_views(const FramePacket& packet, const float* factors, uint32_t count,
                                             bool held);

// The projection of a perspective draw in a view: the projection's scale
// fitted to the view's zoom and aspect (its aspect slot holds the aspect as
// a float's bits; 0 keeps the projection's own), times the view's camera
// relative to the frame's.
Matrix4 split_view_matrix(const Matrix4& projection, const SplitViewParams& view);
// Where a screen-anchored effect at (x, y) in device coordinates goes in a
// view: false when it is behind the view's camera or lands outside (beyond
// 1.4), else the 2 by 2 turn (by rows) that carries it there.
bool split_corner_turn(float x, float y, const Matrix4& projection, const SplitViewParams& view,
                       std::array<float, 4>* turn);

// The view aspect of one half of a width x height window: 0 when either is 0.
float split_view_aspect(uint32_t layout, uint32_t width, uint32_t height);
// Whether any of the frame's five staging areas has spilled from its mapped
// staging buffer to ordinary memory.
bool frame_spilled(const FramePacket& packet);
// Frames shown whole since start-up (not kept, past the staging buffer, no
// draws kept).
uint32_t split_shown_whole_count();

// Tests: the window's size in pixels the views read (0 x 0: the renderer's
// window), and the replay of the current frame's views (null: the capture's).
void split_views_set_window_size(uint32_t width, uint32_t height);
using SplitReplay = UniformCopy (*)(int32_t view, uint32_t uniform_bytes, const ReplayCamera& camera,
                                    const SplitCornerContext* context);
void split_views_set_replay(SplitReplay replay);

}  // namespace vantor::gfx
