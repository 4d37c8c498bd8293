// The frame pipeline's GPU objects and the frame lifecycle on the main
// thread; the worker side of a frame is in encode.cpp and present.cpp.
#include "gfx/frame/frame.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/cache/pipeline_db.h"
#include "gfx/cache/readback.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/present.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/log.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace vantor::gfx {

namespace {

constexpr LogModule kLog{"vantor::gfx"};
// In slice order: vertices 32 MiB, uniforms 48 MiB, indices 16 MiB, storage 16 MiB. The labels and
// usages are indexed the same way.
constexpr uint64_t kSharedSizes[4] = {0x2000000, 0x3000000, 0x1000000, 0x1000000};
constexpr const char* kSharedLabels[4] = {"Shared Vertex Buffer", "Shared Uniform Buffer",
                                          "Shared Index Buffer", "Shared Storage Buffer"};

// Main thread writes; the worker and the caches read.
std::atomic<uint32_t> g_frame{0xFFFFFFFFu};
// Starts at 1 so that a last-ended serial of 0 means no frame has ended yet. Neither initialize
// nor shutdown resets it, so serials do not repeat across a restart.
uint64_t g_serial = 1;  // main thread
std::atomic<uint64_t> g_last_ended{0};
// True while an event-pump closure is waiting on the worker; see enqueue_process_events.
std::atomic<bool> g_process_events{false};
SlotState g_slots[2];
SharedBuffers g_shared;
std::mutex g_present_mutex;
std::deque<uint64_t> g_present_times;  // under g_present_mutex
std::mutex g_stats_mutex;
FrameStats g_stats;  // under g_stats_mutex; the worker writes, any thread reads

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Each buffer needs CopyDst to receive the staged bytes. The vertex buffer is also Storage because
// the static bind group exposes it to vertex shaders at binding 0.
wgpu::BufferUsage shared_usage(size_t i) {
  constexpr wgpu::BufferUsage usages[4] = {
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Vertex | wgpu::BufferUsage::Storage,
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Uniform,
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Index,
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Storage};
  return usages[i];
}

}  // namespace

uint32_t current_frame() { return g_frame.load(); }
SlotState& frame_slot(size_t slot) { return g_slots[slot % 2]; }
SharedBuffers& shared_buffers() { return g_shared; }
uint64_t last_ended_serial() { return g_last_ended.load(); }

wgpu::BufferUsage shared_buffer_usage(size_t i) { return shared_usage(i); }

// A bind group keeps referring to the buffers it was made with, so this must run again whenever
// buffer 0 or 3 or its capacity is replaced. The two bindings have to match the layout built in
// initialize.
void rebuild_static_bind_group() {
  wgpu::BindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].buffer = g_shared.buffers[0];
  entries[0].size = g_shared.capacity[0];
  entries[1].binding = 1;
  entries[1].buffer = g_shared.buffers[3];
  entries[1].size = g_shared.capacity[3];
  wgpu::BindGroupDescriptor desc{};
  desc.label = "Static bind group";
  desc.layout = g_shared.static_layout;
  desc.entryCount = 2;
  desc.entries = entries;
  g_shared.static_group = gpu::device().CreateBindGroup(&desc);
}

// Binds only a window of kUniformWindow bytes, not the whole buffer. The layout has a dynamic
// offset, so a draw moves the window by its offset without needing a new group.
void rebuild_uniform_bind_group() {
  wgpu::BindGroupEntry entry{};
  entry.binding = 0;
  entry.buffer = g_shared.buffers[1];
  entry.size = kUniformWindow;
  wgpu::BindGroupDescriptor desc{};
  desc.label = "Uniform bind group";
  desc.layout = g_shared.uniform_layout;
  desc.entryCount = 1;
  desc.entries = &entry;
  g_shared.uniform_group = gpu::device().CreateBindGroup(&desc);
}

// Success moves the buffer to 2, which begin_frame waits for. A cancelled or aborted map goes back
// to 0, which makes a waiting begin_frame give up and lets a later one request again. Any other
// status is fatal.
void staging_map_done(size_t index, wgpu::MapAsyncStatus status, std::string_view message, bool release) {
  switch (status) {
    case wgpu::MapAsyncStatus::Success:
      g_shared.map_state[index].store(2);
      break;
    case wgpu::MapAsyncStatus::CallbackCancelled:
    case wgpu::MapAsyncStatus::Aborted:
      log_report(kLog, LogLevel::Warning, "Buffer mapping {}: {}",
                 status == wgpu::MapAsyncStatus::Aborted ? "Aborted" : "CallbackCancelled", message);
      g_shared.map_state[index].store(0);
      break;
    default:
      log_fatal(kLog, "Buffer mapping failed: {} {}", status == wgpu::MapAsyncStatus::Error ? "Error" : "",
                message);
  }
  // Released after the state is stored, so whoever takes the slot next finds the outcome of this
  // map.
  if (release) staging_slots().release(index);
}

// The state must already be 1 when this is called. The callback may run spontaneously on another
// thread, and setting 1 afterwards could overwrite its result. It captures only plain values, so
// it does not depend on the caller's stack.
void request_staging_map(size_t index, bool release) {
  g_shared.staging[index].MapAsync(wgpu::MapMode::Write, 0, kStagingBufferSize,
                                   wgpu::CallbackMode::AllowSpontaneous,
                                   [index, release](wgpu::MapAsyncStatus status, wgpu::StringView message) {
                                     staging_map_done(index, status, to_string_view(message), release);
                                   });
}

void initialize() {
  g_frame.store(0);
  g_process_events.store(false);
  clear_present_times();
  render_worker::start();
  wgpu::Limits limits{};
  gpu::device().GetLimits(&limits);
  // Pushed uniform and storage data is bound by offset, and WebGPU rejects offsets that are not
  // multiples of these device limits, so they are set before any frame can push.
  set_push_alignments(limits.minUniformBufferOffsetAlignment, limits.minStorageBufferOffsetAlignment);
  const wgpu::Device& device = gpu::device();
  for (size_t i : {size_t(1), size_t(0), size_t(2), size_t(3)}) {
    wgpu::BufferDescriptor desc{};
    desc.label = kSharedLabels[i];
    desc.usage = shared_usage(i);
    desc.size = kSharedSizes[i];
    g_shared.buffers[i] = device.CreateBuffer(&desc);
    g_shared.capacity[i] = kSharedSizes[i];
  }
  for (size_t i = 0; i < 5; ++i) {
    const std::string label = fmt::format("Staging Buffer {}", i);
    wgpu::BufferDescriptor desc{};
    desc.label = label.c_str();
    desc.usage = wgpu::BufferUsage::MapWrite | wgpu::BufferUsage::CopySrc;
    desc.size = kStagingBufferSize;
    g_shared.staging[i] = device.CreateBuffer(&desc);
    g_shared.map_state[i].store(0);
  }
  for (size_t i = 0; i < 5; ++i) {
    uint32_t expected = 0;
    // The exchange from 0 to 1 claims the buffer, so only one caller requests its map. The slot is
    // not held here, hence no release on completion.
    if (g_shared.map_state[i].compare_exchange_strong(expected, 1)) request_staging_map(i, false);
  }
  wgpu::BindGroupLayoutEntry storage[2]{};
  for (uint32_t b = 0; b < 2; ++b) {
    storage[b].binding = b;
    storage[b].visibility = wgpu::ShaderStage::Vertex;
    storage[b].buffer.type = wgpu::BufferBindingType::ReadOnlyStorage;
  }
  wgpu::BindGroupLayoutDescriptor static_desc{};
  static_desc.label = "Static bind group layout";
  static_desc.entryCount = 2;
  static_desc.entries = storage;
  g_shared.static_layout = device.CreateBindGroupLayout(&static_desc);
  rebuild_static_bind_group();
  wgpu::BindGroupLayoutEntry uniform{};
  uniform.binding = 0;
  uniform.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  uniform.buffer.type = wgpu::BufferBindingType::Uniform;
  // Lets each draw supply its own offset into the shared uniform buffer.
  uniform.buffer.hasDynamicOffset = true;
  wgpu::BindGroupLayoutDescriptor uniform_desc{};
  uniform_desc.label = "Uniform bind group layout";
  uniform_desc.entryCount = 1;
  uniform_desc.entries = &uniform;
  g_shared.uniform_layout = device.CreateBindGroupLayout(&uniform_desc);
  rebuild_uniform_bind_group();
  if (frame_hooks().gfx_initialize_layers) frame_hooks().gfx_initialize_layers();
  PipelineCacheHooks pipeline_hooks = pipeline_cache_hooks();
  // Fills in the frame counter only if no other one was installed, and does so before the cache is
  // loaded. The rest of the hooks are kept as they were.
  if (pipeline_hooks.current_frame == nullptr) {
    pipeline_hooks.current_frame = current_frame;
    set_pipeline_cache_hooks(pipeline_hooks);
  }
  load_pipeline_cache();
}

// The worker is drained and stopped before anything is released, because its queued jobs use the
// slots, staging buffers and bind groups by index.
void shutdown() {
  render_worker::wait_idle();
  render_worker::stop();
  g_process_events.store(false);
  clear_present_times();
  shutdown_pipeline_cache();
  if (frame_hooks().gfx_shutdown_layers) frame_hooks().gfx_shutdown_layers();
  {
    std::lock_guard lock(bind_group_mutex());
    clear_bind_group_cache();
  }
  clear_sampler_cache();
  release_presenter();
  for (auto& buffer : g_shared.buffers) buffer = nullptr;
  for (auto& buffer : g_shared.staging) buffer = nullptr;
  for (SlotState& slot : g_slots) slot = SlotState{};
  reset_recorder();
  g_shared.static_group = nullptr;
  g_shared.static_layout = nullptr;
  g_shared.uniform_group = nullptr;
  g_shared.uniform_layout = nullptr;
  // Back to the value held before initialize. The slot pools and map states are also emptied, so
  // that a later initialize starts with every slot free and every buffer unmapped.
  g_frame.store(0xFFFFFFFFu);
  frame_slots().release_all();
  staging_slots().release_all();
  for (auto& state : g_shared.map_state) state.store(0);
}

// Blocks until a frame slot and a staging buffer are free and the buffer is mapped, so the main
// thread cannot run further ahead than the slots allow. The waits keep pumping WebGPU events,
// since map callbacks may depend on them. Returns false, with no packet open, if the map was
// cancelled or aborted.
bool begin_frame() {
  std::optional<size_t> slot;
  while (!(slot = frame_slots().try_acquire())) {
    enqueue_process_events();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  std::optional<size_t> staging;
  while (!(staging = staging_slots().try_acquire())) {
    enqueue_process_events();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  uint32_t expected = 0;
  // Covers a buffer left unmapped by an earlier aborted request. This frame already owns the
  // staging slot, so the callback must not release it.
  if (g_shared.map_state[*staging].compare_exchange_strong(expected, 1)) request_staging_map(*staging, false);
  for (;;) {
    const uint32_t state = g_shared.map_state[*staging].load();
    if (state == 2) break;
    // The callback reported an abort. Both slots go back here, as no packet will exist to return
    // them later.
    if (state == 0) {
      staging_slots().release(*staging);
      frame_slots().release(*slot);
      return false;
    }
    enqueue_process_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SlotState& state = g_slots[*slot];
  // Clears the previous frame's packet and its copy counters, so staging copies for this frame
  // start from zero. It has to come before any packet field is filled in.
  state = SlotState{};
  FramePacket& packet = state.packet;
  packet.serial = g_serial++;
  packet.frame_number = g_frame.load();
  packet.staging_index = *staging;
  // Each slice writes straight into its own range of the mapped staging buffer, up to its limit.
  // This is why the map has to be complete first.
  for (size_t i = 0; i < kSliceCount; ++i) {
    auto* base = static_cast<uint8_t*>(
        g_shared.staging[*staging].GetMappedRange(size_t(kSlices[i].offset), size_t(kSlices[i].limit)));
    packet.slices[i].borrow(base, kSlices[i].limit);
  }
  const FrameHooks& hooks = frame_hooks();
  float colour[4] = {0, 0, 0, 1};
  uint32_t z = 0xFFFFFF;
  if (hooks.efb_clear_values) hooks.efb_clear_values(colour, &z);
  const gpu::RenderTexture& target = gpu::colour_target();
  Viewport viewport{0, 0, float(target.width), float(target.height), 0.0f, 1.0f};
  ScissorRect scissor{0, 0, target.width, target.height};
  if (hooks.frame_view) hooks.frame_view(target.width, target.height, &viewport, &scissor);
  // The 24-bit clear depth is turned into a reversed float: 0xFFFFFF, the default, gives 0.0, and
  // 0 gives 1.0.
  open_packet(&packet, *slot, {colour[0], colour[1], colour[2], colour[3]}, 1.0f - float(z) / 16777215.0f,
              viewport, scissor);
  reset_frame_build_count();
  if (hooks.draw_capture_frame_start) hooks.draw_capture_frame_start();
  const size_t slot_index = *slot;
  // The encoder is made on the worker, which does the recording. The closure takes the slot index
  // and looks the packet up in g_slots, which outlives it.
  render_worker::enqueue_begin_frame([slot_index] {
    wgpu::CommandEncoderDescriptor desc{};
    desc.label = "Redraw encoder";
    g_slots[slot_index].packet.encoder = gpu::device().CreateCommandEncoder(&desc);
  });
  return true;
}

// Seals the open pass so that end_frame can accept the packet. With no packet or no open pass it
// does nothing, so a second call is harmless.
void finish() {
  FramePacket* packet = current_packet();
  if (packet == nullptr) return;
  if (offscreen_active()) log_fatal(kLog, "finish called while offscreen rendering is active");
  if (open_pass_index() < 0) return;
  // The uniform bind group's window, bound at the last pushed offset, must
  // lie inside the staged bytes.
  ByteBuffer& uniforms = packet->slice(Slice::Uniforms);
  uniforms.reserve(uniforms.size() + kUniformWindow);
  seal_last_pass();
}

// Expects finish to have run: an open pass or active offscreen rendering is fatal. Without a
// packet it returns and the present callback is dropped uncalled. Otherwise it hands the frame to
// the worker and returns without waiting for it.
void end_frame(PresentCallback present, std::vector<FrameOutput> outputs) {
  FramePacket* packet = current_packet();
  if (offscreen_active()) log_fatal(kLog, "end_frame called while offscreen rendering is active");
  if (packet != nullptr && open_pass_index() >= 0)
    log_fatal(kLog, "end_frame called before finish finalized the current render pass");
  if (packet == nullptr) return;
  packet->draw_attempts = draw_attempts();
  // Records how many bytes each slice holds now that nothing more will be pushed to this frame.
  for (size_t i = 0; i < kSliceCount; ++i) packet->staged_sizes[i] = uint32_t(packet->slices[i].size());
  auto photo = std::make_shared<PhotoFrame>();
  if (frame_hooks().photo_prepare_frame) frame_hooks().photo_prepare_frame(photo.get(), *packet);
  if (frame_hooks().forget_staged_arrays) frame_hooks().forget_staged_arrays();
  drain_pipeline_queue();
  // The packet keeps the number it was given in begin_frame; from here current_frame reports the
  // next one.
  g_frame.fetch_add(1);
  // The slot, staging index and serial are copied out before close_packet ends the packet's time
  // as the current one. The closures below work from these values.
  const size_t slot = current_slot();
  const uint64_t staging = packet->staging_index;
  const uint64_t serial = packet->serial;
  close_packet();
  g_last_ended.exchange(serial);
  // Shared ownership keeps the callback, outputs and photo alive until the worker is done with
  // them, and lets the closure be copied without copying their contents.
  auto shared_present = std::make_shared<PresentCallback>(std::move(present));
  auto shared_outputs = std::make_shared<std::vector<FrameOutput>>(std::move(outputs));
  render_worker::enqueue_end_frame(
      [slot, staging, serial, shared_present, shared_outputs, photo] {
        run_end_frame(slot, staging, serial, *shared_present, *shared_outputs, *photo);
      },
      [slot, staging] {
        // Never run: the slots go back so the next begin_frame cannot wait for ever.
        g_slots[slot].packet = FramePacket{};
        frame_slots().release(slot);
        staging_slots().release(staging);
      });
}

// The op is copied into the closure, so the main thread can go on adding to packet.ops, which may
// move its elements, while the worker encodes.
void enqueue_op(FramePacket& packet, size_t slot, uint32_t op_index) {
  if (op_index >= packet.ops.size()) return;
  EncodeOp op = packet.ops[op_index];
  render_worker::enqueue_encode([slot, op = std::move(op)] { run_encode_op(slot, op); });
}

void start_readback_maps() {
  if (frame_hooks().start_readback_maps) frame_hooks().start_readback_maps();
  plane_color_readback_start_maps();
}

// Pumps only while the worker is idle. On the worker itself the events are processed directly;
// from other threads a closure is queued. The flag allows one such closure at a time, so the
// 100-microsecond polling in begin_frame does not pile up work.
void enqueue_process_events() {
  if (!render_worker::is_idle()) return;
  if (render_worker::on_worker_thread()) {
    if (gpu::instance()) gpu::instance().ProcessEvents();
    return;
  }
  bool expected = false;
  if (!g_process_events.compare_exchange_strong(expected, true)) return;
  render_worker::enqueue_closure([] {
    if (gpu::instance()) gpu::instance().ProcessEvents();
    // Cleared after the pump, so a new request is refused until this one has finished.
    g_process_events.store(false);
  });
}

void process_events_and_sleep(uint32_t microseconds) {
  enqueue_process_events();
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

FrameStats last_frame_stats() {
  std::lock_guard lock(g_stats_mutex);
  return g_stats;
}

// The whole struct is replaced under the lock, so a reader never gets counters from two different
// frames.
void set_last_frame_stats(const FrameStats& stats) {
  std::lock_guard lock(g_stats_mutex);
  g_stats = stats;
}

void record_present_time() { record_present_time_at(now_ns()); }

// Only the front is checked for age, so times must arrive in rising order. An entry exactly one
// second old is kept; anything older is dropped.
void record_present_time_at(uint64_t now) {
  std::lock_guard lock(g_present_mutex);
  g_present_times.push_back(now);
  while (!g_present_times.empty() && g_present_times.front() + 1'000'000'000ull < now)
    g_present_times.pop_front();
}

float presented_fps() { return presented_fps_at(now_ns()); }

float presented_fps_at(uint64_t now) {
  std::lock_guard lock(g_present_mutex);
  // Pruned on reading as well, so that the rate falls to 0 about a second after presents stop
  // instead of staying at its last value.
  while (!g_present_times.empty() && g_present_times.front() + 1'000'000'000ull < now)
    g_present_times.pop_front();
  if (g_present_times.size() < 2) return 0.0f;
  const uint64_t span = g_present_times.back() - g_present_times.front();
  if (span == 0) return 0.0f;
  // Counts the intervals, not the stamps: presents at 0, 10 and 20 ms are two intervals over 0.02
  // s, which is 100 fps. The checks above rule out a single stamp and a zero span, which would
  // divide by zero.
  return float(double(g_present_times.size() - 1) / (double(span) / 1e9));
}

void clear_present_times() {
  std::lock_guard lock(g_present_mutex);
  g_present_times.clear();
}

}  // namespace vantor::gfx
