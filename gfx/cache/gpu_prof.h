// The GPU time profiler: timestamp queries around named zones of a frame,
// averaged over 60 frames, the 16 most expensive printed on the standard
// error stream. Off unless VANTOR_GPU_TIME_LOG is set and the device has
// timestamp queries. Every call runs on the render worker.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor::webgpu::gpu_prof {

inline constexpr uint32_t kMaxZones = 127;
inline constexpr uint32_t kQueryCount = 256;
inline constexpr uint32_t kFrameBeginQuery = 254;
inline constexpr uint32_t kFrameEndQuery = 255;
inline constexpr uint32_t kReportFrames = 60;

// From the device start-up, after the device exists.
void initialize();
// The same on a given device; collect() processes the instance's events.
void initialize_on(const wgpu::Instance& instance, const wgpu::Device& device);
// From the GPU shutdown.
void shutdown();
void begin_frame(const wgpu::CommandEncoder& encoder);
void end_frame(const wgpu::CommandEncoder& encoder);
// After the frame has been submitted.
void collect();
// The timestamp writes to put into a render pass descriptor, or null when the
// pass is not timed.
const wgpu::PassTimestampWrites* pass_timestamp_writes(const char* zone_name);

// A zone opened outside a render pass; a null encoder means none was opened.
struct GpuZoneScope {
  WGPUCommandEncoder encoder = nullptr;
  uint32_t end_query = 0;
};
GpuZoneScope begin_zone(const wgpu::CommandEncoder& encoder, const char* zone_name);
void end_zone(const GpuZoneScope& scope);

enum class ZoneKind : uint8_t {
  ZoneBegin = 0,
  PassBegin = 1,
  End = 2,
};
struct ZoneEntry {
  const char* name = nullptr;  // interned; null for an end entry
  uint32_t query = 0;
  ZoneKind kind = ZoneKind::End;
};

// The interned copy of a zone name, kept for the whole run.
const char* intern_zone_name(const char* name);

// Turns mapped frames into per-zone averages. Separate from the GPU objects
// so the arithmetic can be fed recorded timestamps.
class GpuTimeReport {
 public:
  // One mapped frame: the zone entries in recording order and the 256
  // resolved timestamps in nanoseconds. Returns the printed line when this
  // frame completed a report, else an empty string.
  std::string add_frame(std::span<const ZoneEntry> zones, std::span<const uint64_t, kQueryCount> timestamps);
  void reset();

 private:
  void accumulate(const char* name, uint64_t begin, uint64_t end);

  struct Total {
    const char* name;
    double ms;
  };
  std::vector<Total> totals_;
  uint32_t frames_ = 0;
  bool have_previous_ = false;
  bool seen_frame_ = false;
  uint64_t previous_last_ = 0;
  uint64_t previous_end_ = 0;
};

}  // namespace vantor::webgpu::gpu_prof
