// Photo mode's state, its frame step and the held frame on the worker.
#include "views/photo/photo_mode.h"

#include "gfx/frame/bind_groups.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/frame.h"
#include "gfx/gpu.h"
#include "platform/log_line.h"
#include "views/capture/draw_capture.h"
#include "views/capture/split_views.h"
#include "views/photo/photo_readback.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <string>

namespace vantor::gfx::photo {

namespace {

SplitViewParams initial_camera() {
  SplitViewParams camera;
  camera.basis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  camera.zoom = 1.0f;
  camera.flag = 1;
  return camera;
}

}  // namespace

// Every field under `mutex` but the atomics, which are read without it.
struct PhotoState {
  std::mutex mutex;
  uint8_t on = 0;
  uint8_t hold_requested = 0;
  uint8_t release_requested = 0;
  std::atomic<uint8_t> hold_pending{0};
  int32_t frames_to_wait = 0;
  std::atomic<uint8_t> frame_held{0};  // set by the worker
  uint64_t held_uniform_bytes = 0;
  SplitViewParams camera = initial_camera();
  std::string save_path;
  // The held frame's display copy, taken on the main thread when it is
  // held: what its re-draw writes into, and what a save reads back.
  SharedTexture held_display;
};

namespace {

PhotoState& state() {
  static PhotoState s;
  return s;
}

// The held frame: worker only (and the shutdown, once the worker stopped).
struct HeldFrame {
  FramePacket packet;
  bool ready = false;
};

HeldFrame& held() {
  static HeldFrame h;
  return h;
}

SharedTexture held_display() {
  PhotoState& s = state();
  const std::lock_guard lock(s.mutex);
  return s.held_display;
}

void drop_held_frame() {
  HeldFrame& h = held();
  // Its passes, targets and buffers go with it.
  FramePacket old = std::move(h.packet);
  h.packet = FramePacket{};
  h.ready = false;
  release_held_bind_groups();
}

}  // namespace

void enter() {
  PhotoState& s = state();
  {
    const std::lock_guard lock(s.mutex);
    s.on = 1;
    s.hold_requested = 1;
    s.frames_to_wait = 0;
    s.frame_held.store(0);
    s.camera = initial_camera();
  }
  draw_capture_set_photo(true);
}

void hold_after(int32_t frames) {
  PhotoState& s = state();
  const std::lock_guard lock(s.mutex);
  if (s.on == 0) return;
  s.hold_requested = 1;
  s.frames_to_wait = frames;
  s.hold_pending.store(1);
  s.frame_held.store(0);
}

bool frame_held() { return state().frame_held.load() != 0; }

void leave() {
  PhotoState& s = state();
  {
    const std::lock_guard lock(s.mutex);
    s.on = 0;
    s.hold_requested = 0;
    s.frame_held.store(0);
    s.hold_pending.store(0);
    s.release_requested = 1;
  }
  draw_capture_set_photo(false);
}

void set_camera(const SplitViewParams& camera) {
  PhotoState& s = state();
  const std::lock_guard lock(s.mutex);
  s.camera = camera;
}

void set_save_path(const char* path) {
  std::string dropped;
  {
    PhotoState& s = state();
    const std::lock_guard lock(s.mutex);
    const std::string next = path != nullptr ? path : "";
    if (!next.empty() && !s.save_path.empty()) dropped = s.save_path;
    s.save_path = next;
  }
  if (!dropped.empty()) save_failed(dropped, "another picture asked before it was drawn");
}

uint32_t saved_count() { return saved_pictures(); }

uint32_t failed_count() { return failed_saves(); }

SplitViewParams camera_params(const PhotoCamera& camera) {
  SplitViewParams params;
  for (size_t i = 0; i < params.basis.size(); ++i) params.basis[i] = std::bit_cast<float>(camera.block[i]);
  params.position = {camera.values[0], camera.values[1], camera.values[2]};
  params.zoom = camera.values[3];
  params.reserved = std::bit_cast<uint32_t>(camera.values[4]);
  params.flag = camera.flag;
  return params;
}

PhotoFrame prepare_frame(FramePacket& packet) {
  PhotoFrame frame;
  PhotoState& s = state();
  const std::lock_guard lock(s.mutex);
  if (s.release_requested != 0) {
    frame.drop_held = true;
    s.release_requested = 0;
    s.held_display.reset();
  }
  if (s.on == 0) return frame;
  if (s.hold_requested != 0) {
    // A frame without 2D lists is never held: the hold waits for one.
    const bool kept = draw_capture_keep_photo();
    if (s.frames_to_wait < 1) {
      if (kept) {
        const size_t bytes = packet.slice(Slice::Uniforms).size();
        log_topic("photo", "held a frame (%zu bytes of uniforms)", bytes);
        frame.keep_now = true;
        s.hold_requested = 0;
        s.held_uniform_bytes = bytes;
        s.held_display = frame_hooks().display_copy ? frame_hooks().display_copy() : nullptr;
      }
    } else if (kept) {
      --s.frames_to_wait;
    }
  } else if (s.frame_held.load() != 0 && s.held_uniform_bytes != 0) {
    const ReplayCamera camera{split_view_matrix, s.camera, s.camera.flag, split_corner_turn};
    frame.uniforms = draw_capture_replay_photo(uint32_t(s.held_uniform_bytes), camera);
    frame.save_path = std::move(s.save_path);
    s.save_path.clear();
  }
  return frame;
}

void submit_held_frame(const PhotoFrame& frame) {
  if (frame.drop_held) drop_held_frame();
  HeldFrame& h = held();
  if (!frame.uniforms || !h.ready) {
    if (!frame.save_path.empty()) save_failed(frame.save_path, "nothing held to save");
    return;
  }
  wgpu::CommandEncoderDescriptor desc{};
  desc.label = "Photo replay encoder";
  const wgpu::CommandEncoder encoder = gpu::device().CreateCommandEncoder(&desc);
  // Only the uniforms are the held frame's own again; the vertex, index and
  // storage buffers are drawn as they stand.
  SharedBuffers& shared = shared_buffers();
  const std::vector<uint8_t>& uniforms = *frame.uniforms;
  const uint64_t length = std::min<uint64_t>((uniforms.size() + 3) & ~uint64_t(3), shared.capacity[1]);
  if (shared.buffers[1] && length != 0 && uniforms.size() >= length)
    gpu::queue().WriteBuffer(shared.buffers[1], 0, uniforms.data(), length);
  encode_frame_packet(encoder, h.packet, false);
  std::unique_ptr<PhotoReadback> readback;
  if (!frame.save_path.empty()) readback = save(encoder, held_display(), frame.save_path);
  wgpu::CommandBufferDescriptor done{};
  done.label = "Photo replay";
  const wgpu::CommandBuffer commands = encoder.Finish(&done);
  gpu::queue().Submit(1, &commands);
  start_readback(std::move(readback));
}

void keep_frame(const PhotoFrame& frame, FramePacket& packet) {
  if (!frame.keep_now) return;
  HeldFrame& h = held();
  h.packet = std::move(packet);
  packet = FramePacket{};
  // The held frame's bind groups outlive the cache's sweeps.
  hold_bind_groups();
  h.ready = true;
  PhotoState& s = state();
  s.frame_held.store(1);
  s.hold_pending.store(0);
}

void shutdown(std::chrono::milliseconds bound) {
  drop_held_frame();
  {
    // The held display copy keeps the device alive past the renderer.
    PhotoState& s = state();
    const std::lock_guard lock(s.mutex);
    s.held_display.reset();
  }
  if (!wait_for_saves(bound)) log_topic("photo", "a picture was still being saved at exit");
}

void reset() {
  drop_held_frame();
  PhotoState& s = state();
  {
    const std::lock_guard lock(s.mutex);
    s.on = s.hold_requested = s.release_requested = 0;
    s.hold_pending.store(0);
    s.frames_to_wait = 0;
    s.frame_held.store(0);
    s.held_uniform_bytes = 0;
    s.camera = initial_camera();
    s.save_path.clear();
    s.held_display.reset();
  }
  reset_counts();
}

}  // namespace vantor::gfx::photo

namespace vantor::gfx {

bool photo_hold_pending() { return photo::state().hold_pending.load() != 0; }

}  // namespace vantor::gfx
