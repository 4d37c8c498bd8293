// The GPU time report on recorded timestamps, and the profiler's answers
// while it is off.
#include "gfx/cache/gpu_prof.h"

#include "gfx/cache/readback.h"

#include <gtest/gtest.h>

#include <array>

namespace vantor::webgpu::gpu_prof {
namespace {

// Feeds made-up timestamps to the report, so that each average in its text can be worked out by
// hand, and then calls the profiler and the plane colour readback while they are off. Timestamps
// are in nanoseconds, and this is one millisecond of them. A synthetic frame lays out its zones
// and times from a base; moving the base between frames plays the passing of time.
constexpr uint64_t kMs = 1'000'000;

// One frame: passes A (1 ms), B twice (0.5 ms each), a pass that never ran,
// and a zone Outer (2 ms) holding Inner (0.5 ms).
struct SyntheticFrame {
  std::vector<ZoneEntry> zones;
  // Zeroed, so a query that no zone writes reads as 0.
  std::array<uint64_t, kQueryCount> t{};

  explicit SyntheticFrame(uint64_t base) {
    const char* a = intern_zone_name("A");
    const char* b = intern_zone_name("B");
    pass(0, a, base, base + 1 * kMs);
    pass(1, b, base + 1 * kMs, base + 3 * kMs / 2);
    pass(2, b, base + 3 * kMs / 2, base + 2 * kMs);
    // Both times 0 stand for a pass that never ran; its name must not appear in the report.
    pass(3, intern_zone_name("Never"), 0, 0);
    // Passes 0 to 3 own queries 0 to 7, so the zones start at 8. Entries follow recording order:
    // Inner's end, 11, comes before Outer's end, 9, which nests one in the other.
    zones.push_back({intern_zone_name("Outer"), 8, ZoneKind::ZoneBegin});
    zones.push_back({intern_zone_name("Inner"), 10, ZoneKind::ZoneBegin});
    zones.push_back({nullptr, 11, ZoneKind::End});
    zones.push_back({nullptr, 9, ZoneKind::End});
    t[8] = base + 2 * kMs;
    t[10] = base + 5 * kMs / 2;
    t[11] = base + 3 * kMs;
    t[9] = base + 4 * kMs;
    t[kFrameBeginQuery] = base;
    t[kFrameEndQuery] = base + 4 * kMs;
  }
  // Pass n owns queries 2n and 2n + 1; pass 2 writes 4 and 5.
  void pass(uint32_t n, const char* name, uint64_t begin, uint64_t end) {
    zones.push_back({name, 2 * n, ZoneKind::PassBegin});
    zones.push_back({nullptr, 2 * n + 1, ZoneKind::End});
    t[2 * n] = begin;
    t[2 * n + 1] = end;
  }
  std::string add_to(GpuTimeReport& report) const { return report.add_frame(zones, t); }
};

TEST(GpuTimeReport, AveragesSixtyFramesAfterTheFirstPrimes) {
  GpuTimeReport report;
  uint64_t base = 1'000'000'000;
  EXPECT_EQ(SyntheticFrame(base).add_to(report), "");  // primes only
  for (int i = 1; i < 60; ++i) {
    base += 16 * kMs;
    EXPECT_EQ(SyntheticFrame(base).add_to(report), "") << i;
  }
  base += 16 * kMs;
  // Longest first. B is 0.5 + 0.5 ms summed over its two passes, and Inner's 0.5 ms is also part
  // of Outer's 2 ms.
  EXPECT_EQ(SyntheticFrame(base).add_to(report), " Frame=4.00 Outer=2.00 A=1.00 B=1.00 Inner=0.50");

  // A frame after a 6 s pause is left out: it takes 60 more to report.
  base += 6000 * kMs;
  // The late frame starts the count anew: 59 more stay silent and the 60th reports.
  EXPECT_EQ(SyntheticFrame(base).add_to(report), "");
  for (int i = 1; i < 60; ++i) {
    base += 16 * kMs;
    EXPECT_EQ(SyntheticFrame(base).add_to(report), "") << i;
  }
  base += 16 * kMs;
  EXPECT_NE(SyntheticFrame(base).add_to(report), "");
}

TEST(GpuTimeReport, FramesWithoutTimestampsAreSkipped) {
  GpuTimeReport report;
  const std::array<uint64_t, kQueryCount> zero{};
  const ZoneEntry entries[] = {{intern_zone_name("A"), 0, ZoneKind::PassBegin}, {nullptr, 1, ZoneKind::End}};
  // 200 frames would be enough for three reports if empty ones counted.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(report.add_frame(entries, zero), "");
}

TEST(GpuTimeReport, NamesAreInternedOnce) {
  std::string name = "Copy";
  const char* first = intern_zone_name(name.c_str());
  // Changing the caller's string must not reach the interned name, which is therefore a copy.
  name[0] = 'X';
  EXPECT_STREQ(first, "Copy");
  // Compares the pointers, not the text.
  EXPECT_EQ(intern_zone_name("Copy"), first);
}

TEST(GpuProfiler, OffUnlessInitialisedWithTimestamps) {
  EXPECT_EQ(pass_timestamp_writes("Pass"), nullptr);
  EXPECT_EQ(begin_zone(wgpu::CommandEncoder{}, "Zone").encoder, nullptr);
  // An empty scope is what begin_zone gives while off, so callers can end it without a check.
  end_zone({});
}

TEST(PlaneColorReadback, AlwaysOffAndNeverAnswers) {
  using namespace vantor::gfx;
  EXPECT_FALSE(plane_color_readback_enabled());
  plane_color_readback_request(wgpu::CommandEncoder{}, wgpu::Texture{}, 640, 480, PlaneKey{1, 2, 3, 4},
                               nullptr);
  plane_color_readback_start_maps();
  const uint8_t bytes[4] = {};
  plane_color_readback_store(PlaneKey{1, 2, 3, 4}, bytes, sizeof(bytes));
  // Starts as true, so that the false below proves it was written; the key of nines likewise shows
  // it was left alone.
  bool answered = true;
  PlaneKey key{9, 9, 9, 9};
  EXPECT_FALSE(plane_color_readback_take(&key, nullptr, &answered));
  EXPECT_FALSE(answered);
  // All three outputs may be null.
  EXPECT_FALSE(plane_color_readback_take(nullptr, nullptr, nullptr));
  EXPECT_FALSE(plane_color_readback_last_key(&key));
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(key, (PlaneKey{9, 9, 9, 9}));
  EXPECT_EQ(plane_color_readback_buffers(), 0u);
}

}  // namespace
}  // namespace vantor::webgpu::gpu_prof
