// The GPU time profiler: four readback slots cycle through recording, map
// requested and mapped; each mapped frame feeds the report.
#include "gfx/cache/gpu_prof.h"

#include "gfx/gpu.h"
#include "gfx/log.h"
#include "platform/log_line.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vantor::webgpu::gpu_prof {

namespace {

constexpr LogModule kLog{"vantor::webgpu::gpu_prof"};
// One 64-bit timestamp per query, so the offset of a query in the buffer is its index times eight.
constexpr uint64_t kBufferBytes = kQueryCount * sizeof(uint64_t);
constexpr uint32_t kSlotCount = 4;
// A gap this long between frames (a pause, a loading stall) says nothing
// about the frame's own cost.
constexpr uint64_t kMaxGapNs = 5'000'000'000ull;
constexpr uint32_t kPrintedZones = 16;

// begin_frame moves a free slot to recording, collect to map requested, the map callback to mapped
// or failed, and collect back to free.
enum SlotState : uint32_t { kFree = 0, kRecording = 1, kMapRequested = 2, kMapped = 3, kMapFailed = 4 };

// The zone list stays with the buffer, because the timestamps arrive frames later and mean nothing
// without the zones that were recorded with them.
struct Slot {
  wgpu::Buffer readback;
  std::vector<ZoneEntry> zones;
  std::atomic<uint32_t> state{kFree};  // the map callback may run on another thread
};

// Render worker only, apart from each slot's state.
struct Profiler {
  bool enabled = false;
  wgpu::Instance instance;
  wgpu::QuerySet queries;
  wgpu::Buffer resolve;
  std::array<Slot, kSlotCount> slots;
  uint32_t write_slot = 0;
  // Follows write_slot around the ring and stops at the oldest slot whose map is not finished.
  uint32_t read_slot = 0;
  bool frame_active = false;
  uint32_t zones_used = 0;
  // Set by end_frame and consumed by collect; the caller submits the encoder between the two.
  bool map_pending = false;
  // Backs the pointers returned by pass_timestamp_writes. The entries are reused in turn, so a
  // pointer is good until the fourth call after it.
  std::array<wgpu::PassTimestampWrites, 4> pass_writes;
  uint32_t next_pass_write = 0;
  GpuTimeReport report;
};

Profiler& profiler() {
  static Profiler instance;
  return instance;
}

}  // namespace

// Equal text always yields the same pointer, and the copy lives until the program ends, so zone
// entries may keep it after the caller's string is gone. Null counts as "".
const char* intern_zone_name(const char* name) {
  static std::mutex mutex;
  static std::unordered_map<std::string_view, std::unique_ptr<char[]>> names;
  if (name == nullptr) name = "";
  std::lock_guard lock(mutex);
  const auto it = names.find(name);
  if (it != names.end()) return it->second.get();
  const size_t length = std::strlen(name);
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), name, length + 1);
  const char* result = copy.get();
  // The key views the copied characters, not the caller's. Moving the owner or rehashing leaves
  // that heap block where it is.
  names.emplace(std::string_view(result, length), std::move(copy));
  return result;
}

void GpuTimeReport::reset() {
  totals_.clear();
  frames_ = 0;
  have_previous_ = false;
  seen_frame_ = false;
  previous_last_ = 0;
  previous_end_ = 0;
}

// Takes nanoseconds and adds milliseconds: 2,500,000 becomes 2.5. An end at or before the
// beginning adds 0 but still enters the name.
void GpuTimeReport::accumulate(const char* name, uint64_t begin, uint64_t end) {
  const double ms = end > begin ? static_cast<double>(end - begin) * 0.000001 : 0.0;
  for (Total& total : totals_) {
    if (total.name == name) {
      total.ms += ms;
      return;
    }
  }
  totals_.push_back({name, ms});
}

// Frames must come in the order they were recorded, since each is measured against the one before.
// Returns text only for the frame that completes a block of kReportFrames.
std::string GpuTimeReport::add_frame(std::span<const ZoneEntry> zones,
                                     std::span<const uint64_t, kQueryCount> t) {
  uint64_t start = 0;
  uint64_t end = 0;
  for (const ZoneEntry& zone : zones) {
    if (zone.query >= kQueryCount) continue;
    const uint64_t value = t[zone.query];
    // Zero means that no timestamp was written: values 0, 500 and 900 give a span of 500 to 900.
    if (value != 0 && (start == 0 || value < start)) start = value;
    end = std::max(end, value);
  }
  if (start == 0 || start >= end) {
    start = t[kFrameBeginQuery];
    end = t[kFrameEndQuery];
  }
  // Leaves before any member changes, so a readback of all zeros does not disturb the next
  // comparison.
  if (start == 0 || start >= end) return {};

  const bool had_previous = have_previous_;
  const uint64_t previous = previous_last_;
  have_previous_ = true;
  // Moves on even when this frame is then left out, so a pause of six seconds costs one frame and
  // the next is measured normally.
  previous_last_ = end;
  uint64_t frame_start = start;
  if (!had_previous) {
    if (!seen_frame_) {
      seen_frame_ = true;
      return {};
    }
  } else if (start >= previous) {
    if (start - previous >= kMaxGapNs) return {};
  } else {
    // The frame overlaps the one before, so only its new part counts: with a previous end of 100,
    // a frame from 90 to 150 is measured from 100.
    if (end <= previous || end - previous >= kMaxGapNs) return {};
    frame_start = previous;
  }
  seen_frame_ = true;

  frame_start = std::max(frame_start, previous_end_);
  const uint64_t cap = std::max(frame_start, end);
  struct Open {
    const char* name;
    uint64_t begin;
  };
  std::vector<Open> stack;
  // The bottom entry spans the whole frame, so its total includes the time of the zones within it.
  stack.push_back({intern_zone_name("Frame"), frame_start});
  uint64_t now = frame_start;
  std::array<bool, kQueryCount / 2> skipped{};
  for (const ZoneEntry& zone : zones) {
    if (zone.query >= kQueryCount) continue;
    if (zone.kind != ZoneKind::End) {
      const uint32_t i = zone.query;
      // A zone with neither timestamp written is not pushed. Its pair number is marked so that its
      // end entry does not pop some other zone; queries 6 and 7 share mark 3.
      if (t[i] == 0 && (i + 1 >= kQueryCount || t[i + 1] == 0)) {
        skipped[i / 2] = true;
        continue;
      }
      // Time never runs backwards or past the cap: with now at 130, a begin of 120 counts as 130.
      now = std::min(cap, std::max(now, t[i]));
      stack.push_back({zone.name, now});
    } else if (!skipped[zone.query / 2] && !stack.empty()) {
      now = std::min(cap, std::max(now, t[zone.query]));
      const Open open = stack.back();
      stack.pop_back();
      accumulate(open.name, open.begin, now);
    }
  }
  const uint64_t frame_end = std::min(cap, std::max(end, now));
  if (!stack.empty()) {
    accumulate(stack.back().name, stack.back().begin, frame_end);
    stack.pop_back();
  }
  previous_end_ = frame_end;

  if (++frames_ < kReportFrames) return {};
  std::stable_sort(totals_.begin(), totals_.end(),
                   [](const Total& a, const Total& b) { return a.ms > b.ms; });
  std::string text;
  for (size_t i = 0; i < totals_.size() && i < kPrintedZones; ++i) {
    // Divides by the full block, so a zone that ran in only some frames shows its mean over all of
    // them.
    text += fmt::format(" {}={:.2f}", totals_[i].name, totals_[i].ms / kReportFrames);
  }
  totals_.clear();
  frames_ = 0;
  return text;
}

void initialize() { initialize_on(gpu::instance(), gpu::device()); }

// Needs a device with timestamp queries and the environment variable. Otherwise the profiler stays
// disabled, and the frame calls return without recording.
void initialize_on(const wgpu::Instance& instance, const wgpu::Device& device) {
  Profiler& p = profiler();
  if (device && device.HasFeature(wgpu::FeatureName::TimestampQuery) &&
      std::getenv("VANTOR_GPU_TIME_LOG") != nullptr) {
    wgpu::QuerySetDescriptor query_desc;
    query_desc.label = "GPU profiler timestamps";
    query_desc.type = wgpu::QueryType::Timestamp;
    query_desc.count = kQueryCount;
    p.queries = device.CreateQuerySet(&query_desc);
    wgpu::BufferDescriptor resolve_desc;
    resolve_desc.label = "GPU profiler resolve";
    resolve_desc.size = kBufferBytes;
    // WebGPU does not allow a mappable buffer as the target of a query resolve, so the results go
    // through this buffer and are then copied to a slot.
    resolve_desc.usage = wgpu::BufferUsage::QueryResolve | wgpu::BufferUsage::CopySrc;
    p.resolve = device.CreateBuffer(&resolve_desc);
    for (Slot& slot : p.slots) {
      wgpu::BufferDescriptor readback_desc;
      readback_desc.label = "GPU profiler readback";
      readback_desc.size = kBufferBytes;
      readback_desc.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
      slot.readback = device.CreateBuffer(&readback_desc);
      slot.zones.clear();
      // Each zone adds a begin and an end entry, so the list never has to grow while a frame
      // records.
      slot.zones.reserve(2 * kMaxZones);
      slot.state.store(kFree);
    }
    p.write_slot = 0;
    p.read_slot = 0;
    p.zones_used = 0;
    p.frame_active = false;
    p.map_pending = false;
    p.report.reset();
    p.instance = instance;
    p.enabled = true;
    log_report(kLog, LogLevel::Info, "GPU profiling enabled ({} zones max)", kMaxZones);
    return;
  }
  p.enabled = false;
  log_report(kLog, LogLevel::Info, "Timestamp queries unsupported; GPU profiling disabled");
}

void shutdown() {
  Profiler& p = profiler();
  p.enabled = false;
  p.instance = nullptr;
  p.queries = nullptr;
  p.resolve = nullptr;
  for (Slot& slot : p.slots) {
    slot.readback = nullptr;
    slot.zones.clear();
    slot.state.store(kFree);
  }
  // Drops the references to the query set that the descriptors still hold.
  p.pass_writes = {};
  p.write_slot = 0;
  p.read_slot = 0;
  p.frame_active = false;
  p.zones_used = 0;
  p.map_pending = false;
}

void begin_frame(const wgpu::CommandEncoder& encoder) {
  Profiler& p = profiler();
  if (!p.enabled) return;
  Slot& slot = p.slots[p.write_slot];
  // All slots are waiting for their readback. This frame goes unmeasured instead of stalling, and
  // the zone calls do nothing until a later begin_frame finds the slot free.
  if (slot.state.load() != kFree) {
    p.frame_active = false;
    return;
  }
  slot.state.store(kRecording);
  slot.zones.clear();
  p.zones_used = 0;
  p.frame_active = true;
  encoder.WriteTimestamp(p.queries, kFrameBeginQuery);
}

// Null means "no timestamps" and can go straight into a pass descriptor. Both entries are added at
// once because the pass writes its end by itself; zone 3 uses queries 6 and 7.
const wgpu::PassTimestampWrites* pass_timestamp_writes(const char* zone_name) {
  Profiler& p = profiler();
  if (!p.enabled || !p.frame_active || p.zones_used >= kMaxZones) return nullptr;
  const uint32_t n = p.zones_used++;
  Slot& slot = p.slots[p.write_slot];
  slot.zones.push_back({intern_zone_name(zone_name), 2 * n, ZoneKind::PassBegin});
  slot.zones.push_back({nullptr, 2 * n + 1, ZoneKind::End});
  wgpu::PassTimestampWrites& writes = p.pass_writes[p.next_pass_write];
  p.next_pass_write = (p.next_pass_write + 1) % p.pass_writes.size();
  writes.querySet = p.queries;
  writes.beginningOfPassWriteIndex = 2 * n;
  writes.endOfPassWriteIndex = 2 * n + 1;
  return &writes;
}

// Adds only the begin entry; whatever is recorded before end_zone lies between the two in the
// list, which is how add_frame sees nesting. The scope keeps a raw handle, so the encoder must
// outlive it.
GpuZoneScope begin_zone(const wgpu::CommandEncoder& encoder, const char* zone_name) {
  Profiler& p = profiler();
  if (!p.enabled || !p.frame_active || p.zones_used >= kMaxZones) return {};
  const uint32_t n = p.zones_used++;
  p.slots[p.write_slot].zones.push_back({intern_zone_name(zone_name), 2 * n, ZoneKind::ZoneBegin});
  encoder.WriteTimestamp(p.queries, 2 * n);
  return {encoder.Get(), 2 * n + 1};
}

// Does nothing for the empty scope of an unmeasured zone. A real one must end before end_frame,
// which resolves the queries.
void end_zone(const GpuZoneScope& scope) {
  if (scope.encoder == nullptr) return;
  Profiler& p = profiler();
  p.slots[p.write_slot].zones.push_back({nullptr, scope.end_query, ZoneKind::End});
  wgpuCommandEncoderWriteTimestamp(scope.encoder, p.queries.Get(), scope.end_query);
}

void end_frame(const wgpu::CommandEncoder& encoder) {
  Profiler& p = profiler();
  if (!p.enabled || !p.frame_active) return;
  p.frame_active = false;
  encoder.WriteTimestamp(p.queries, kFrameEndQuery);
  encoder.ResolveQuerySet(p.queries, 0, kQueryCount, p.resolve, 0);
  encoder.CopyBufferToBuffer(p.resolve, 0, p.slots[p.write_slot].readback, 0, kBufferBytes);
  p.map_pending = true;
}

// Belongs after the submit of the encoder given to end_frame, because WebGPU rejects a submit that
// uses a buffer with a map pending or active.
void collect() {
  Profiler& p = profiler();
  if (!p.enabled) return;
  if (p.map_pending) {
    p.map_pending = false;
    Slot& slot = p.slots[p.write_slot];
    // Stored before the request, since the callback may run at once or on another thread and its
    // result must not be overwritten. The slot is part of a static object, so the pointer stays
    // valid.
    slot.state.store(kMapRequested);
    slot.readback.MapAsync(
        wgpu::MapMode::Read, 0, kBufferBytes, wgpu::CallbackMode::AllowSpontaneous,
        [](wgpu::MapAsyncStatus status, wgpu::StringView, Slot* target) {
          target->state.store(status == wgpu::MapAsyncStatus::Success ? kMapped : kMapFailed);
        },
        &slot);
    p.write_slot = (p.write_slot + 1) % kSlotCount;
  }
  p.instance.ProcessEvents();
  for (;;) {
    Slot& slot = p.slots[p.read_slot];
    const uint32_t state = slot.state.load();
    // Stops at the first unfinished slot even if later ones are ready, which keeps the frames in
    // order for the report. A failed map only frees its slot.
    if (state != kMapped && state != kMapFailed) break;
    if (state == kMapped) {
      std::array<uint64_t, kQueryCount> timestamps{};
      if (const void* mapped = slot.readback.GetConstMappedRange(0, kBufferBytes)) {
        std::memcpy(timestamps.data(), mapped, kBufferBytes);
      }
      const std::string line = p.report.add_frame(slot.zones, timestamps);
      if (!line.empty()) log_topic("gpu-pass", "ms/frame:%s", line.c_str());
      slot.readback.Unmap();
    }
    // Comes after the unmap, because begin_frame may then hand the buffer out as a copy target
    // again.
    slot.state.store(kFree);
    p.read_slot = (p.read_slot + 1) % kSlotCount;
  }
}

}  // namespace vantor::webgpu::gpu_prof
