// The present path's pure rules: presented frames per second, the refresh
// measurement's acceptance, the frame period, the surface-status table, the
// picture choice, the cache path, and the frame dump's selection, scaling,
// pixel conversion and file.
#include "gfx/frame/present.h"
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/frame_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantor::gfx {
namespace {

TEST(PresentedFps, SixtyOnePresentsOverOneSecondAreSixtyFrames) {
  // The list of present times outlives a test, so it is emptied at the start and again at the end.
  clear_present_times();
  const uint64_t base = 5'000'000'000ull;
  record_present_time_at(base);
  EXPECT_EQ(presented_fps_at(base), 0.0f);  // one present
  // Multiplying before dividing keeps the rounding from adding up: the 60th step lands exactly one
  // second after base. Sixty-one presents enclose 60 intervals, hence 60 frames and not 61.
  for (int i = 1; i <= 60; ++i) record_present_time_at(base + uint64_t(i) * 1'000'000'000ull / 60);
  EXPECT_NEAR(presented_fps_at(base + 1'000'000'000ull), 60.0f, 1e-3);
  // Two seconds later all of them are too old.
  EXPECT_EQ(presented_fps_at(base + 3'000'000'000ull), 0.0f);
  clear_present_times();
}

// Makes 24 present times. The first 16 gaps last first_ms and the remaining 7 second_ms. Jitter
// delays every odd entry, so gaps alternate between longer and shorter: 16.7 ms with 3 ms of
// jitter gives 19.7, 13.7, 19.7 and so on.
std::vector<uint64_t> burst(double first_ms, double second_ms, double jitter_ms = 0) {
  std::vector<uint64_t> times(24);
  uint64_t t = 1'000'000'000;
  for (size_t i = 0; i < 24; ++i) {
    // The jitter goes into the stored time but not into t, so it does not accumulate.
    times[i] = t + uint64_t((i % 2 ? jitter_ms : 0) * 1e6);
    t += uint64_t((i < 16 ? first_ms : second_ms) * 1e6);
  }
  return times;
}

TEST(RefreshMeasurement, OnlyADisplaysSteadyHeldBackRateIsTaken) {
  struct Case {
    double first_ms, second_ms, jitter_ms, wait_ms;
    bool accepted;
  };
  // A burst must pass all conditions at once: halves that agree, a plausible rate, a small spread
  // and a presenter that was really held back. The 1000 Hz row waits for its whole interval, so
  // its rate alone rejects it, while the last row has a good rate and fails on its wait of 1 ms.
  const Case cases[] = {
      {16.70, 16.60, 0, 10, true},   // 60 Hz, the presents held back by the display
      {16.7, 17.5, 0, 10, false},    // halves 5 percent apart
      {1.0, 1.0, 0, 1, false},       // 1000 Hz: no display's rate
      {50.0, 50.0, 0, 40, false},    // 20 Hz
      {39.0, 39.0, 0, 30, true},     // 25.6 Hz, a display's rate
      {3.6, 3.6, 0, 3, true},        // 277.8 Hz, a fast display
      {16.7, 16.7, 3.0, 10, false},  // gaps of 13.7 and 19.7 ms: spread 18 percent
      {16.7, 16.7, 0, 1, false},     // the presenter never waited: the game's rate
  };
  for (const Case& c : cases) {
    uint64_t l = 0, m = 0;
    // Starts below any real spread, so the check further down shows that it is written for
    // rejected bursts as well.
    double spread = -1;
    const std::vector<uint64_t> times = burst(c.first_ms, c.second_ms, c.jitter_ms);
    const std::vector<uint64_t> waits(24, uint64_t(c.wait_ms * 1e6));
    const std::optional<uint64_t> measured = accept_refresh_burst(times, waits, &l, &m, &spread);
    EXPECT_EQ(measured.has_value(), c.accepted) << c.first_ms << " / " << c.second_ms << " ~" << c.jitter_ms;
    EXPECT_GE(spread, 0.0);
    // With jitter no gap equals first_ms, so the first output has no simple expected value.
    if (c.jitter_ms == 0) {
      EXPECT_NEAR(double(l) / 1e6, c.first_ms, 1e-3);
    }
    if (measured) {
      // The result is the mean of the last 15 gaps. In the first row these are 8 gaps of 16.70 ms
      // and 7 of 16.60 ms, about 16.653 ms.
      EXPECT_EQ(*measured, (times[23] - times[8]) / 15);
    }
  }
  uint64_t l = 1, m = 1;
  // One time short of the 24 needed: nothing is measured, and the output that started at 1 is set
  // to 0.
  EXPECT_FALSE(accept_refresh_burst(std::vector<uint64_t>(23, 0), std::vector<uint64_t>(23, 0), &l, &m));
  EXPECT_EQ(l, 0u);
}

TEST(FramePeriod, AMeasuredIntervalSnapsToAKnownRateWithinFourPercent) {
  // The period of 59.94 Hz is about 16.683 ms and that of 60 Hz about 16.667 ms, so 16.69 ms is
  // nearer to the former.
  EXPECT_DOUBLE_EQ(frame_period_for(16.69e6, 0), 1e9 / 59.94);
  // 15 ms is about 66.7 Hz, too far from a known rate, and is kept as measured.
  EXPECT_DOUBLE_EQ(frame_period_for(15.0e6, 0), 15.0e6);
  EXPECT_DOUBLE_EQ(frame_period_for(6.95e6, 0), 1e9 / 143.86);  // nearer than 144
  // A measured interval of 0 means there is none. The second argument is then used, and if that is
  // 0 too, the period of 60 Hz.
  EXPECT_DOUBLE_EQ(frame_period_for(0, 0), 16666666.666666666);
  EXPECT_DOUBLE_EQ(frame_period_for(0, 1e9 / 75), 1e9 / 75);
}

TEST(RefreshRates, FullscreenRatesAbove74HzAreListedOnce) {
  const float rates[] = {60.0f, 144.0f, 143.9f, 165.0f, 75.0f, 74.4f};
  // 143.9 rounds to 144 and is dropped as a duplicate; 74.4 would round to 74 and is left out like
  // 60. The rest keep their order and are not sorted.
  EXPECT_EQ(vantor::high_refresh_rates(rates), (std::vector<int32_t>{144, 165, 75}));
  EXPECT_TRUE(vantor::fullscreen_refresh_rates().empty());  // no window
}

TEST(SurfaceStatus, EachFailedAcquisitionHasItsAction) {
  struct Case {
    uint32_t status;
    bool presentable;
    SurfaceAction action;
    LogLevel level;
  };
  // Status 9 appears twice because its verdict depends on whether the surface can be presented to.
  // If it can, the failure is an error; if not, the surface is released with just a debug level
  // and no message.
  const Case cases[] = {
      {2, true, SurfaceAction::Reconfigure, LogLevel::Info},
      {4, true, SurfaceAction::Reconfigure, LogLevel::Info},
      {3, true, SurfaceAction::None, LogLevel::Warning},
      {5, true, SurfaceAction::Release, LogLevel::Warning},
      {6, true, SurfaceAction::DropHandle, LogLevel::Warning},
      {9, true, SurfaceAction::None, LogLevel::Error},
      {9, false, SurfaceAction::Release, LogLevel::Debug},
  };
  for (const Case& c : cases) {
    const SurfaceVerdict verdict = surface_status_verdict(c.status, c.presentable);
    EXPECT_EQ(verdict.action, c.action) << c.status;
    EXPECT_EQ(verdict.level, c.level) << c.status;
  }
  EXPECT_TRUE(surface_status_verdict(9, false).message.empty());
  EXPECT_EQ(surface_status_name(4), "Outdated");
  // An unknown status gives an empty name.
  EXPECT_EQ(surface_status_name(40), "");
}

TEST(SplitGeometry, HalvesAndLetterboxesWithinThem) {
  // The first argument picks the half and the second the direction of the split: 1 with 0 is the
  // right half, 1 with 1 the lower one.
  EXPECT_EQ(vantor::surface_half(1, 0, 640, 480), (Viewport{320, 0, 320, 480, 0, 1}));
  EXPECT_EQ(vantor::surface_half(1, 1, 640, 480), (Viewport{0, 240, 640, 240, 0, 1}));
  // A 4:3 picture in a 320 x 480 half: full width, centred vertically.
  EXPECT_EQ(vantor::letterbox_in({320, 0, 320, 480, 0, 1}, 640, 480), (Viewport{320, 120, 320, 240, 0, 1}));
  // A picture without a width has no aspect ratio, so the whole half is used.
  EXPECT_EQ(vantor::letterbox_in({0, 0, 320, 480, 0, 1}, 0, 480), (Viewport{0, 0, 320, 480, 0, 1}));
}

TEST(PictureChoice, TheFirstMatchingRowDecides) {
  struct Case {
    bool photo_held;
    uint32_t xfb;
    bool present_xfb, live_efb;
    PictureSource want;
  };
  // The rows run from the strongest condition to the weakest. A held photo wins over everything,
  // then the XFB in RAM, then the live EFB, then a copy found by address. Without an address the
  // first and last of these three drop out, while the live EFB can still be chosen.
  const Case cases[] = {
      {true, 0x1000, true, true, PictureSource::DisplayCopy},
      {false, 0x1000, true, true, PictureSource::XfbRam},
      {false, 0x1000, false, true, PictureSource::LiveEfb},
      {false, 0x1000, false, false, PictureSource::CopyForAddress},
      {false, 0, false, true, PictureSource::LiveEfb},
      {false, 0, true, false, PictureSource::DisplayCopy},  // the XFB switch needs an address
      {false, 0, false, false, PictureSource::DisplayCopy},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_picture(c.photo_held, c.xfb, c.present_xfb, c.live_efb), c.want)
        << c.xfb << c.present_xfb;
}

TEST(CachePath, TheEnvironmentWinsWhenSetAndGetsATrailingSlash) {
  // A variable that is set but empty counts as unset, and the second argument is next in line
  // before the third.
  EXPECT_EQ(resolve_cache_path("", "conf/", "pref/"), "conf/");
  EXPECT_EQ(resolve_cache_path("/tmp/c", "conf/", "pref/"), "/tmp/c/");
  EXPECT_EQ(resolve_cache_path("/tmp/c/", nullptr, "pref/"), "/tmp/c/");
  // A trailing backslash counts as a separator, so no slash is added.
  EXPECT_EQ(resolve_cache_path("C:\\c\\", nullptr, "pref/"), "C:\\c\\");
  EXPECT_EQ(resolve_cache_path(nullptr, nullptr, "pref/"), "pref/");
}

TEST(FrameDump, SelectionFollowsFirstCountAndStep) {
  const frame_dump::Settings defaults =
      frame_dump::settings_from("out", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(frame_dump::should_dump(defaults, 0));
  // Without further settings the dump covers 600 frames, 0 to 599.
  EXPECT_TRUE(frame_dump::should_dump(defaults, 599));
  EXPECT_FALSE(frame_dump::should_dump(defaults, 600));
  // An empty directory turns dumping off.
  const frame_dump::Settings off =
      frame_dump::settings_from("", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(frame_dump::should_dump(off, 0));
  // First 10, count 5, step 2. The count is a span of frames, 10 to 14, and not a number of files,
  // so the step leaves 10, 12 and 14. The width of 0 and the paper white of -1 are not usable and
  // fall back to the defaults of 320 and 140.
  const frame_dump::Settings some = frame_dump::settings_from("out", "10", "5", "2", "0", "-1", nullptr);
  std::vector<uint32_t> dumped;
  for (uint32_t n = 0; n < 30; ++n)
    if (frame_dump::should_dump(some, n)) dumped.push_back(n);
  EXPECT_EQ(dumped, (std::vector<uint32_t>{10, 12, 14}));
  EXPECT_EQ(some.width, 320);
  EXPECT_EQ(some.paper_nits, 140.0f);
}

TEST(FrameDump, PicturesArePointSampledDownToTheTargetWidth) {
  const frame_dump::Settings s =
      frame_dump::settings_from("out", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    uint32_t width, height, out_width, out_height;
  };
  // 1920 and 2560 shrink by 6 and 8 to a width of 320, and the height follows. The picture 300
  // wide is already below the target and is not enlarged.
  for (const Case& c : {Case{1920, 1080, 320, 180}, Case{300, 20, 300, 20}, Case{2560, 1440, 320, 180}}) {
    // Rounds the row size up to a multiple of 256, as in a GPU readback: 300 pixels are 1200
    // bytes, in a row of 1280. The converter must step by this pitch and not by the width.
    const uint32_t bpr = (c.width * 4 + 255) & ~255u;
    std::vector<uint8_t> rows(size_t(bpr) * c.height, 0);
    uint32_t w = 0, h = 0;
    frame_dump::convert(rows.data(), c.width, c.height, bpr, frame_dump::PixelKind::Rgba8, s, &w, &h);
    EXPECT_EQ(w, c.out_width) << c.width;
    EXPECT_EQ(h, c.out_height) << c.width;
  }
  // BGRA swaps to RGB; a PQ code of 1023 is far above paper white.
  const uint8_t bgra[4] = {10, 20, 30, 255};
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb = frame_dump::convert(bgra, 1, 1, 256, frame_dump::PixelKind::Bgra8, s, &w, &h);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{30, 20, 10}));
  // Three 10-bit channels, red in the lowest bits, all at their maximum; the two alpha bits stay
  // 0.
  const uint32_t pq_white = 1023u | 1023u << 10 | 1023u << 20;
  rgb = frame_dump::convert(reinterpret_cast<const uint8_t*>(&pq_white), 1, 1, 256,
                            frame_dump::PixelKind::Rgb10a2Pq, s, &w, &h);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 255, 255}));
  const uint16_t half[4] = {0x3C00, 0x3800, 0x8000, 0x3C00};  // 1.0, 0.5, -0
  rgb = frame_dump::convert(reinterpret_cast<const uint8_t*>(half), 1, 1, 256,
                            frame_dump::PixelKind::Rgba16Float, s, &w, &h);
  EXPECT_EQ(rgb[0], 255);
  // The sRGB curve gives about 0.7354, and times 255 that is 187.5, so the result depends on
  // rounding to nearest; truncating would give 187.
  EXPECT_EQ(rgb[1], 188);  // sRGB of 0.5
  EXPECT_EQ(rgb[2], 0);
}

TEST(FrameDump, TheFileIsAP6HeaderAndPackedRows) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantor_frame_dump_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "frame-00007.ppm").string();
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(frame_dump::write_ppm(path, rgb, 2, 1));
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // The length is 11 bytes of header plus 6 bytes of pixels, two RGB triples with no padding after
  // the row.
  EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 17));
  // No temporary file may be left beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // A missing directory is reported as failure and is not created.
  EXPECT_FALSE(frame_dump::write_ppm((dir / "missing" / "f.ppm").string(), rgb, 2, 1));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantor::gfx
