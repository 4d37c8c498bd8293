// The split-screen settings the renderer keeps for the whole process: split
// on and its layout, the view state of co-op's Tome turns, the held view, the
// two halves' cameras and player 2's view. The game thread stores them
// through the renderer's entry points, the main thread through the stream's
// in-band records, and the frame's view planning and the split views read
// them, all under one mutex.
#pragma once

#include "gfx/frame/hooks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vantor::gfx {

// Player 2's view as the game side hands it each frame: where player 2
// stands, the two rooms' mist band heights, their scale (positive) and the
// game frame it belongs to.
struct Player2View {
  uint8_t enabled = 0;
  uint8_t fresh = 0;  // set by each store, cleared by the next plan
  std::array<float, 3> position{};
  float band_a = 0.0f;
  float band_b = 0.0f;
  float scale = 0.0f;
  uint32_t frame = 0;
};
static_assert(sizeof(Player2View) == 32);
static_assert(offsetof(Player2View, position) == 4);
static_assert(offsetof(Player2View, band_a) == 16);
static_assert(offsetof(Player2View, scale) == 24);
static_assert(offsetof(Player2View, frame) == 28);

// A half's camera before the game side sets one: the frame camera itself,
// with the plain screen overlays hidden.
SplitViewParams default_split_view_params();

struct SplitViewSettings {
  uint8_t split_on = 0;
  // 0 an ordinary or world frame; 1 or 2 a Tome frame whose held capture is
  // (view state - 1).
  int32_t view_state = 0;
  uint32_t layout = 0;  // 1 above and below, 0 side by side
  // -1 none; 0 or 1 only that view is drawn from the frame; 2 neither.
  int32_t held_view = -1;
  std::array<SplitViewParams, 2> view_params{default_split_view_params(), default_split_view_params()};
  std::array<SplitViewParams, 2> previous_params{};
  uint8_t previous_valid = 0;
  Player2View player2;
  // The copy the frame's plan takes; the split views read only this one.
  Player2View player2_this_frame;
};

// The one record. Every field is read and written with the lock held; a
// lock that cannot be taken ends the process (the mutex throws).
std::unique_lock<std::mutex> split_settings_lock();
SplitViewSettings& split_settings();
// Back to the start-up values (tests).
void split_settings_reset();

// Stores, any thread; each holds the lock for its whole body.
void split_store_mode(int32_t on, int32_t layout);
void split_store_view_state(int32_t state);
void split_store_held_view(int32_t view);
void split_store_view_params(uint32_t view, const SplitViewParams& params);
// `position` may be null; the view is enabled only with a position, the low
// bit of `enabled` and a positive scale.
void split_store_player2_view(int32_t enabled, const float* position, float band_a, float band_b, float scale,
                              int32_t frame);

// Queries, any thread.
bool split_has_view_state();
int32_t split_view_state_index();  // 0 or 1, -1 for none
bool split_held_view_is_both();
bool split_has_held_view();
int32_t split_held_view();

}  // namespace vantor::gfx
