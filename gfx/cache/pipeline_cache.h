// The process-wide pipeline cache: every render pipeline is named by a 64-bit
// id computed from its configuration record, requested with pipeline_ref and
// bound later by id on the render worker. Pipelines are built inline (at most
// five new ones a frame) or on a builder thread; every new configuration is
// also handed to the pipeline cache database so the next run can build it at
// start. Requests and waits run on the main thread, lookups on the render
// worker, builds on the builder thread or in the frame end.
#pragma once

#include "gfx/cache/pipeline_types.h"

#include <webgpu/webgpu_cpp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace vantor::gfx {

inline constexpr uint32_t kShaderTypeCount = 4;

enum class PipelineRequestMode : uint8_t {
  Cached = 0,    // from the database loader: no row, no reordering, no wake-up
  Normal = 1,    // returns at once
  Blocking = 2,  // returns when the pipeline is built (or the cache stops)
};

// Holds its own copy of the record; the caller owns the returned pipeline.
using PipelineBuilder = std::function<wgpu::RenderPipeline()>;

// Read without the cache mutex by the start-up page and the frame statistics.
struct PipelineBuildProgress {
  std::atomic<uint32_t> pending{0};  // queued and not yet built
  std::atomic<uint32_t> built{0};    // built since start
};

// One configuration on its way to the database writer.
struct PipelineCacheRow {
  uint8_t type = 0;
  uint64_t id = 0;
  uint32_t config_version = 0;
  std::vector<uint8_t> config;
  uint32_t first_frame = 0;
};

// What the cache needs of the rest of the renderer and of the layers above;
// each null entry has the default named beside it. Set before the first
// request (tests set their fakes here).
struct PipelineCacheHooks {
  uint32_t (*current_frame)() = nullptr;   // null: frame 0
  bool (*use_builder_thread)() = nullptr;  // null: every backend but WebGPU
  uint32_t (*msaa_samples)() = nullptr;    // null: the graphics config's
  void (*start_batch_built)() = nullptr;   // null: the GPU blob cache's prune
  const char* cache_path = nullptr;        // null: the renderer config's
  const char* base_path = nullptr;         // null: the renderer config's
};
void set_pipeline_cache_hooks(const PipelineCacheHooks& hooks);
const PipelineCacheHooks& pipeline_cache_hooks();
uint32_t pipeline_current_frame();

// The creation function and validity test of one shader type, filled by the
// layer that owns its record at start-up, before load_pipeline_cache: stored
// rows of a type without one stay unbuilt. `valid` may be null (accepts all).
using PipelineCreateFn = wgpu::RenderPipeline (*)(const void* record);
using PipelineValidFn = bool (*)(const void* record);
void set_pipeline_creator(ShaderType type, PipelineCreateFn create, PipelineValidFn valid);
PipelineCreateFn pipeline_creator(ShaderType type);
PipelineValidFn pipeline_validator(ShaderType type);

// The XXH3 64-bit hash of the record's bytes seeded with the shader type.
uint64_t pipeline_id(ShaderType type, std::span<const uint8_t> record);

uint64_t request_pipeline(ShaderType type, std::span<const uint8_t> record, PipelineBuilder builder,
                          PipelineRequestMode mode, std::optional<uint32_t> first_frame = std::nullopt);
template <typename T>
uint64_t request_pipeline(ShaderType type, const T& record, PipelineBuilder builder, PipelineRequestMode mode,
                          std::optional<uint32_t> first_frame = std::nullopt) {
  static_assert(std::has_unique_object_representations_v<T>, "a record has no padding bytes");
  return request_pipeline(type, std::span(reinterpret_cast<const uint8_t*>(&record), sizeof(T)),
                          std::move(builder), mode, first_frame);
}

// Render worker: a new reference to the built pipeline, or false.
bool lookup_pipeline(uint64_t id, wgpu::RenderPipeline& out);
void count_draw_without_pipeline();
void pipeline_wait_stats(uint64_t& total_wait_us, uint64_t& skipped_draws);
PipelineBuildProgress* pipeline_build_progress();
// How many entries wait in the queue the builder thread takes first (drawn
// requests, a blocking one at its front); the loader's queue comes after.
size_t pipeline_main_queue_size();

// After a Normal request: waits, within the frame's budget, for a queued
// pipeline to be built on the builder thread; the renderer's first frame
// (frame 0) waits up to 10 s, so that the first picture is whole.
uint64_t wait_for_queued_pipeline(uint64_t id);

void reset_frame_build_count();  // frame begin
void drain_pipeline_queue();     // frame end
void build_queued_pipelines();   // builder loop
void start_pipeline_builder();
void shutdown_pipeline_cache();

// The database loader's hand-over of the start batch.
void begin_pipeline_start_batch();
void set_pipeline_start_batch(uint64_t count, bool database_usable);

// Settings read from the environment once; tests re-read them.
bool sync_pipelines_setting(const char* value);      // VANTOR_SYNC_PIPELINES
double draw_wait_budget_setting(const char* value);  // VANTOR_DRAW_WAIT_MS, ms
void reload_pipeline_settings();

// Per-record description for pipeline_ref; each owning layer specialises it
// next to its record with: kType, kMode, kFirstFrameZero, kDrawWait.
template <typename T>
struct PipelineRecordTraits;

template <typename T>
uint64_t pipeline_ref(const T& config) {
  using Traits = PipelineRecordTraits<T>;
  PipelineBuilder builder = [config]() -> wgpu::RenderPipeline {
    const PipelineCreateFn create = pipeline_creator(Traits::kType);
    return create != nullptr ? create(&config) : wgpu::RenderPipeline{};
  };
  std::optional<uint32_t> first_frame;
  if constexpr (Traits::kFirstFrameZero) first_frame = 0;
  const uint64_t id = request_pipeline(Traits::kType, config, std::move(builder), Traits::kMode, first_frame);
  if constexpr (Traits::kDrawWait) return wait_for_queued_pipeline(id);
  return id;
}

template <>
struct PipelineRecordTraits<clear::PipelineConfig> {
  static constexpr ShaderType kType = ShaderType::Clear;
  static constexpr PipelineRequestMode kMode = PipelineRequestMode::Normal;
  static constexpr bool kFirstFrameZero = false;
  static constexpr bool kDrawWait = false;
};

}  // namespace vantor::gfx
