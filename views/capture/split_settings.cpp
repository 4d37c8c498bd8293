// The split-screen settings under their mutex: the stores of the game thread
// and the main thread, and the queries of the frame end, the gxcore copy
// step and the view planning.
#include "views/capture/split_settings.h"

#include "views/capture/draw_capture.h"

#include <cstring>

namespace vantor::gfx {

namespace {

// Written and read by any thread, under `mutex` only.
std::mutex mutex;
SplitViewSettings settings;

}  // namespace

SplitViewParams default_split_view_params() {
  SplitViewParams params;
  params.basis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  params.zoom = 1.0f;
  params.flag = 1;
  return params;
}

std::unique_lock<std::mutex> split_settings_lock() { return std::unique_lock<std::mutex>(mutex); }

SplitViewSettings& split_settings() { return settings; }

void split_settings_reset() {
  const auto lock = split_settings_lock();
  settings = SplitViewSettings{};
}

void split_store_mode(int32_t on, int32_t layout) {
  const auto lock = split_settings_lock();
  settings.split_on = uint8_t(on & 0xFF);
  settings.layout = layout == 1 ? 1 : 0;
  // The capture records while split screen is on.
  draw_capture_set_split(settings.split_on != 0);
}

void split_store_view_state(int32_t state) {
  const auto lock = split_settings_lock();
  settings.view_state = state;
}

void split_store_held_view(int32_t view) {
  const auto lock = split_settings_lock();
  // Leaving a hold lets go of the held captures, at the next pairing.
  if (view < 0 && settings.held_view >= 0) draw_capture_request_drop_held();
  settings.held_view = view;
}

void split_store_view_params(uint32_t view, const SplitViewParams& params) {
  if (view >= 2) return;
  const auto lock = split_settings_lock();
  std::memcpy(&settings.view_params[view], &params, sizeof(SplitViewParams));
}

void split_store_player2_view(int32_t enabled, const float* position, float band_a, float band_b, float scale,
                              int32_t frame) {
  const auto lock = split_settings_lock();
  Player2View& v = settings.player2;
  v.enabled = position != nullptr && (enabled & 1) != 0 && scale > 0.0f ? 1 : 0;
  v.fresh = 1;
  if (position != nullptr) {
    v.position = {position[0], position[1], position[2]};
  } else {
    v.position = {};
  }
  v.band_a = band_a;
  v.band_b = band_b;
  v.scale = scale;
  v.frame = uint32_t(frame);
}

bool split_has_view_state() {
  const auto lock = split_settings_lock();
  return settings.view_state != 0;
}

int32_t split_view_state_index() {
  const auto lock = split_settings_lock();
  return settings.view_state - 1;
}

bool split_held_view_is_both() {
  const auto lock = split_settings_lock();
  return settings.held_view == 2;
}

bool split_has_held_view() {
  const auto lock = split_settings_lock();
  return settings.held_view >= 0;
}

int32_t split_held_view() {
  const auto lock = split_settings_lock();
  return settings.held_view;
}

}  // namespace vantor::gfx
