// The gfx-level frame: start-up and shutdown of the frame pipeline's GPU
// objects (shared buffers, staging buffers, bind groups), the frame lifecycle
// (begin, finish, end), the hand-off of encode ops to the worker and the
// present-time bookkeeping. Main thread unless stated.
#pragma once

#include "gfx/frame/packet.h"

#include <webgpu/webgpu_cpp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantor::gfx {

struct PresentInfo {
  uint8_t present = 1;
  uint8_t between = 0;
  uint8_t live = 0;
  uint8_t view = 0xFF;
  uint8_t layout = 0xFF;
};
static_assert(sizeof(PresentInfo) == 5);

struct FrameOutput {
  uint8_t type = 1;
  std::shared_ptr<std::vector<uint8_t>> uniforms;
  uint8_t view = 0xFF;
  uint8_t layout = 0xFF;
  uint8_t second_present = 0;
  float projection_scale = 1.0f;
  float aspect = 0.0f;
};

using PresentCallback = std::function<void(wgpu::CommandEncoder&, const PresentInfo&)>;

void initialize();
void shutdown();
bool begin_frame();
void finish();
void end_frame(PresentCallback present, std::vector<FrameOutput> outputs);

uint32_t current_frame();
// Hands the packet's op at `op_index` to the worker (nothing past the end).
void enqueue_op(FramePacket& packet, size_t slot, uint32_t op_index);
void enqueue_process_events();
// After the live frame's submit: the depth peek's map, then the other
// readbacks of the frame, then the plane-colour readback's maps.
void start_readback_maps();
void process_events_and_sleep(uint32_t microseconds);

// The worker's view of a frame slot: the packet and what its staging copies
// have moved so far.
struct SlotState {
  FramePacket packet;
  std::array<uint32_t, 4> copied{};
  uint64_t copied_uploads = 0;
};
SlotState& frame_slot(size_t slot);

struct SharedBuffers {
  wgpu::Buffer buffers[4];  // verts, uniforms, indices, storage (slice order)
  uint64_t capacity[4] = {};
  wgpu::BindGroupLayout static_layout;
  wgpu::BindGroup static_group;
  wgpu::BindGroupLayout uniform_layout;
  wgpu::BindGroup uniform_group;
  wgpu::Buffer staging[5];
  std::atomic<uint32_t> map_state[5] = {};  // 0 unmapped, 1 requested, 2 mapped
};
SharedBuffers& shared_buffers();
void rebuild_static_bind_group();
void rebuild_uniform_bind_group();
// Requests the write map of staging buffer `index`; with `release` the
// staging slot is freed when the map completes.
void request_staging_map(size_t index, bool release);
// The map callback's rule, by status.
void staging_map_done(size_t index, wgpu::MapAsyncStatus status, std::string_view message, bool release);

// The counters of the last frame the worker finished.
struct FrameStats {
  uint32_t draw_attempts = 0;
  uint32_t submitted_draws = 0;
  std::array<uint32_t, kSliceCount> staged_sizes{};
  uint32_t merged_draws = 0;
};
FrameStats last_frame_stats();
void set_last_frame_stats(const FrameStats& stats);

// Present times of the last second (worker records, any thread reads).
void record_present_time();
void record_present_time_at(uint64_t now_ns);
float presented_fps();
float presented_fps_at(uint64_t now_ns);
void clear_present_times();
// The serial of the last frame end_frame accepted.
uint64_t last_ended_serial();

}  // namespace vantor::gfx
