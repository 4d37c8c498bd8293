// The split views of a frame and the view camera's steps. Main thread.
#include "views/capture/split_views.h"

#include "gfx/gpu.h"
#include "platform/log_line.h"
#include "views/capture/in_between.h"
#include "views/capture/split_settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vantor::gfx {

namespace {

// A view whose eye moved this far (squared, world units) or turned this
// much since the last plan has cut: no in-between views for it.
constexpr float kCutDistanceSquared = 150.0f * 150.0f;
// Compared with the summed absolute change of the nine basis elements. From an axis-aligned basis,
// a turn of 30 degrees about one axis sums to about 1.27 and continues; 45 degrees gives 2.0 and
// cuts.
constexpr float kCutRotation = 1.5f;
// The aspect a corner turn assumes without one: 16:9.
constexpr float kDefaultAspect = 1.7777778f;

// Main thread.
uint32_t g_shown_whole = 0;
uint32_t g_split_log_calls = 0;
// Either one being nonzero replaces the surface size with both.
uint32_t g_test_width = 0, g_test_height = 0;
// Null means draw_capture_replay_current.
SplitReplay g_replay = nullptr;

void shown_whole(const char* reason) {
  // Tests the count before the increment, so the first frame is logged, then the 61st, the 121st
  // and so on.
  const uint32_t before = g_shown_whole++;
  if (before % 60 == 0) log_topic("split", "frame shown whole: %s (%u so far)", reason, g_shown_whole);
}

// The window in pixels: the surface the halves are composed into.
std::pair<uint32_t, uint32_t> window_pixels() {
  if (g_test_width != 0 || g_test_height != 0) return {g_test_width, g_test_height};
  const wgpu::SurfaceConfiguration& surface = gpu::graphics_config().surface_config;
  return {surface.width, surface.height};
}

uint32_t uniform_bytes(const FramePacket& packet) { return uint32_t(packet.slice(Slice::Uniforms).size()); }

// The aspect travels as float bits in `reserved`, where split_view_matrix and split_corner_turn
// read it back. A view passed to them without this step has no set aspect.
SplitViewParams working_view(const SplitViewParams& params, float aspect) {
  SplitViewParams view = params;
  view.reserved = std::bit_cast<uint32_t>(aspect);
  return view;
}

SplitCornerContext corner_context(const Player2View& player2, const SplitViewParams& view) {
  SplitCornerContext c;
  c.enabled = player2.enabled;
  c.scale = player2.scale;
  c.position = player2.position;
  c.band_a = player2.band_a;
  c.band_b = player2.band_b;
  // The third column of the row-major basis.
  c.back = {view.basis[2], view.basis[5], view.basis[8]};
  c.eye = view.position;
  c.frame = player2.frame;
  return c;
}

ReplayCamera camera_of(const SplitViewParams& view) {
  return ReplayCamera{split_view_matrix, view, view.flag, split_corner_turn};
}

bool split_log_on() {
  static const bool on = std::getenv("KV_SPLIT_LOG") != nullptr;
  return on;
}

// Whether the view's camera moved little enough since the last plan for
// in-between views of it.
bool camera_continues(const SplitViewParams& previous, const SplitViewParams& current) {
  float distance = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = current.position[i] - previous.position[i];
    distance += d * d;
  }
  float rotation = 0.0f;
  for (int i = 0; i < 9; ++i) rotation += std::fabs(current.basis[i] - previous.basis[i]);
  return distance < kCutDistanceSquared && rotation < kCutRotation;
}

// Blends basis, eye and zoom in a straight line; the other fields come from the current view. The
// basis isn't made orthonormal again, so camera_continues must have ruled out large turns first.
SplitViewParams between(const SplitViewParams& previous, const SplitViewParams& current, float t,
                        float aspect) {
  SplitViewParams view = current;
  for (int i = 0; i < 9; ++i) view.basis[i] = previous.basis[i] + (current.basis[i] - previous.basis[i]) * t;
  for (int i = 0; i < 3; ++i)
    view.position[i] = previous.position[i] + (current.position[i] - previous.position[i]) * t;
  view.zoom = previous.zoom + (current.zoom - previous.zoom) * t;
  view.reserved = std::bit_cast<uint32_t>(aspect);
  return view;
}

FrameOutput split_output(uint8_t type, UniformCopy copy, uint32_t view, uint32_t layout, bool last,
                         float zoom, float aspect) {
  FrameOutput out;
  out.type = type;
  out.uniforms = std::move(copy);
  out.view = uint8_t(view);
  out.layout = uint8_t(layout);
  out.second_present = last ? 1 : 0;
  out.projection_scale = zoom;
  out.aspect = aspect;
  return out;
}

}  // namespace

float split_view_aspect(uint32_t layout, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0.0f;
  if (layout == 1) return float(width) / (float(height) * 0.5f);
  return float(width) * 0.5f / float(height);
}

bool frame_spilled(const FramePacket& packet) {
  for (const ByteBuffer& slice : packet.slices)
    if (slice.owns()) return true;
  return false;
}

uint32_t split_shown_whole_count() { return g_shown_whole; }

void split_views_set_window_size(uint32_t width, uint32_t height) {
  g_test_width = width;
  g_test_height = height;
}

void split_views_set_replay(SplitReplay replay) { g_replay = replay; }

Matrix4 split_view_matrix(const Matrix4& p, const SplitViewParams& view) {
  const float aspect = std::bit_cast<float>(view.reserved);
  const float z = view.zoom;
  // Makes the horizontal scale `zoom * p[5] / aspect` whatever aspect `p` was built for. With p[0]
  // = 1, p[5] = 1.78, aspect 0.89 and zoom 1, `s` is 2.
  const float s = aspect > 0.0f && p[0] != 0.0f ? z * p[5] / (aspect * p[0]) : z;
  Matrix4 scaled = p;
  for (int c = 0; c < 4; ++c) {
    scaled[c] *= s;
    scaled[4 + c] *= z;
  }
  // The view matrix: the rotation's columns as its rows, and the eye moved
  // back through them.
  const auto& r = view.basis;
  const auto& e = view.position;
  Matrix4 v{};
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) v[row * 4 + c] = r[c * 3 + row];
    // The eye's dot product with each basis column, negated, so that the eye itself lands on the
    // origin.
    v[row * 4 + 3] = -(r[row] * e[0] + r[3 + row] * e[1] + r[6 + row] * e[2]);
  }
  v[15] = 1.0f;
  Matrix4 out{};
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += scaled[row * 4 + k] * v[k * 4 + c];
      out[row * 4 + c] = sum;
    }
  return out;
}

// Finds where the anchor (x, y) of the frame camera appears in the view, and gives the 2 by 2
// matrix, by rows, that takes the one to the other. On false `turn` is left untouched.
bool split_corner_turn(float x, float y, const Matrix4& p, const SplitViewParams& view,
                       std::array<float, 4>* turn) {
  if (p[0] == 0.0f || p[5] == 0.0f) return false;
  // The anchor's direction in the frame camera's space.
  const float d[4] = {(p[2] + x - p[3]) / p[0], (p[6] + y - p[7]) / p[5], -1.0f, 0.0f};
  const Matrix4 m = split_view_matrix(p, view);
  auto row = [&](int r) { return m[r * 4] * d[0] + m[r * 4 + 1] * d[1] + m[r * 4 + 2] * d[2]; };
  const float w = row(3);
  // At or behind the view's eye there is no usable position, and the divisions below need a
  // positive `w`.
  if (w <= 0.0001f) return false;
  const float x2 = row(0) / w, y2 = row(1) / w;
  if (std::fabs(x2) > 1.4f || std::fabs(y2) > 1.4f) return false;
  const float aspect = std::bit_cast<float>(view.reserved);
  const float u = aspect > 0.0f ? aspect : kDefaultAspect;
  // Multiplying x by the aspect gives both axes the same unit, without which lengths and angles
  // would be skewed.
  const float length = std::hypot(x * u, y);
  // An anchor at the centre has no angle, and its length would be a divisor near zero.
  if (length < 0.001f) {
    *turn = {1.0f, 0.0f, 0.0f, 1.0f};
    return true;
  }
  const float angle = std::atan2(y2, x2 * u) - std::atan2(y, x * u);
  const float scale = std::hypot(x2 * u, y2) / length;
  const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  *turn = {c, -s / u, s * u, c};
  return true;
}

std::vector<FrameOutput> split_views(const FramePacket& packet) {
  // Held to the end, replays included. The mutex isn't recursive, so nothing called from here may
  // use the split_store functions or the locking queries such as split_held_view.
  const auto lock = split_settings_lock();
  const SplitViewSettings& settings = split_settings();
  if (settings.split_on != 1 || settings.view_state != 0) return {};
  if (!draw_capture_active()) {
    shown_whole("not kept");
    return {};
  }
  if (frame_spilled(packet)) {
    shown_whole("past its staging buffer");
    return {};
  }
  const auto [width, height] = window_pixels();
  if (width == 0 || height == 0) return {};
  const float aspect = split_view_aspect(settings.layout, width, height);
  const uint32_t bytes = uniform_bytes(packet);
  if (split_log_on() && ++g_split_log_calls % 30 == 0) {
    const auto& eye = settings.view_params[1].position;
    log_topic("split", "renderer: player 2 at %.0f %.0f %.0f, aspect %.2f, %zu bytes of uniforms",
              double(eye[0]), double(eye[1]), double(eye[2]), double(aspect), size_t(bytes));
  }
  const SplitReplay replay = g_replay != nullptr ? g_replay : draw_capture_replay_current;
  std::vector<FrameOutput> outputs;
  for (uint32_t i = 0; i < 2; ++i) {
    // With one view held only that one is drawn; with 2 both are skipped and the list comes back
    // empty.
    if (settings.held_view >= 0 && settings.held_view != int32_t(i)) continue;
    const SplitViewParams view = working_view(settings.view_params[i], aspect);
    const SplitCornerContext context = corner_context(settings.player2_this_frame, view);
    UniformCopy copy = replay(int32_t(i), bytes, camera_of(view), &context);
    if (!copy) {
      // Never a view from stale bytes: the whole frame instead.
      shown_whole("no draws kept");
      // Also drops a first half that was already made, so the halves come together or not at all.
      return {};
    }
    outputs.push_back(split_output(4, std::move(copy), i, settings.layout, false, view.zoom, aspect));
  }
  return outputs;
}

std::vector<FrameOutput> split_between_views(const FramePacket& packet, const float* factors, uint32_t count,
                                             bool held) {
  const auto lock = split_settings_lock();
  SplitViewSettings& settings = split_settings();
  const uint32_t bytes = uniform_bytes(packet);
  std::vector<UniformCopy> copies;
  uint32_t result = kInBetweenNotPossible;
  // A held view pairs even when no pictures are asked for; without a hold the pairing needs at
  // least one factor.
  if (held)
    result = draw_capture_pair_held(2, factors, count, bytes, &copies);
  else if (count > 0)
    result = capture_in_between(factors, count, bytes, &copies);
  std::vector<FrameOutput> outputs;
  const auto [width, height] = window_pixels();
  const float aspect = split_view_aspect(settings.layout, width, height);
  const int32_t first = held ? settings.held_view : 0;
  const int32_t last = held ? settings.held_view : 1;
  // The caller read the hold under an earlier lock, so it may have changed since. The bounds keep
  // -1 and 2 from being used as an index.
  if (settings.previous_valid != 0 && first >= 0 && last <= 1) {
    bool passed = true;
    // A still scene can still need pictures: a camera that moved is enough. One view that cuts, or
    // a refused pairing, stops the pictures for all views.
    bool changed = result == kInBetweenMade;
    for (int32_t v = first; v <= last; ++v) {
      const SplitViewParams& previous = settings.previous_params[size_t(v)];
      const SplitViewParams& current = settings.view_params[size_t(v)];
      passed = passed && result < kInBetweenRefused && camera_continues(previous, current);
      if (std::memcmp(&previous, &current, sizeof(SplitViewParams)) != 0) changed = true;
    }
    if (passed && changed) {
      for (uint32_t i = 0; i < count; ++i) {
        const float t = std::clamp(factors[i], 0.0f, 1.0f);
        const UniformCopy none;
        // When only the camera moved there are no copies, and the replay gets a null one.
        const UniformCopy& copy = i < copies.size() ? copies[i] : none;
        // The views run inside the factors, so the halves of one picture stay next to each other
        // and the last of them carries the second-present mark.
        for (int32_t v = first; v <= last; ++v) {
          const SplitViewParams view =
              between(settings.previous_params[size_t(v)], settings.view_params[size_t(v)], t, aspect);
          const SplitCornerContext context = corner_context(settings.player2_this_frame, view);
          UniformCopy out = draw_capture_replay_between(v, copy, bytes, camera_of(view), &context);
          if (out)
            outputs.push_back(
                split_output(5, std::move(out), uint32_t(v), settings.layout, v == last, view.zoom, aspect));
        }
      }
    }
  }
  // Stored even when no picture was made, so that after a cut the next call compares with the new
  // camera and can continue from there.
  settings.previous_params = settings.view_params;
  settings.previous_valid = 1;
  return outputs;
}

}  // namespace vantor::gfx
