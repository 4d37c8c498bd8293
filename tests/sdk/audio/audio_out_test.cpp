// The host output's push logic on a fake stream: the prebuffer start, the
// throttle and its drops, the dry-out reserve, the speed nudge, the rate
// slot and the queue limits; and the SDL stream on SDL's dummy driver.
#include "sdk/audio/audio_out.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sdk/audio/audio_capture.h"
#include "sdk/audio/audio_out_sdl.h"
#include "tests/support/hle_fixture.h"

namespace {

// A stream whose queue drains only when the test says so (or by a set
// amount per millisecond of sleep), on a clock the test moves.
class FakeStream : public AudioStreamPort {
 public:
  int32_t queued = 0;
  int32_t drain_per_ms = 0;
  uint64_t now = 1'000'000;
  bool playing = false;
  int resumes = 0, pauses = 0, sleeps = 0;
  float ratio = 1.0f;
  std::vector<uint32_t> rates;

  int32_t queued_bytes() override { return queued; }
  bool put(const int16_t*, uint32_t bytes) override {
    queued += static_cast<int32_t>(bytes);
    return true;
  }
  bool set_input_rate(uint32_t rate) override {
    rates.push_back(rate);
    return true;
  }
  bool pause() override {
    ++pauses;
    playing = false;
    return true;
  }
  bool resume() override {
    ++resumes;
    playing = true;
    return true;
  }
  void set_frequency_ratio(float r) override { ratio = r; }
  const char* error() override { return "fake"; }
  uint64_t now_ns() override { return now; }
  void sleep_ms(uint32_t ms) override {
    ++sleeps;
    queued = std::max(0, queued - drain_per_ms * static_cast<int32_t>(ms));
    now += ms * 1'000'000ull;
  }
};

const int16_t chunk[16] = {};

// The present's statistics, taken the way the presenting thread takes them.
struct Taken {
  uint32_t lowest_level_us, longest_gap_us;
  int32_t dropped;
  uint32_t dry;
};
Taken take_present_stats() {
  AudioPresentStats& s = audio_present_stats();
  return {s.lowest_level_us.exchange(UINT32_MAX), s.longest_gap_us.exchange(0), s.dropped.exchange(0),
          s.dry.exchange(0)};
}

class AudioOutTest : public testing::Test {
 protected:
  void SetUp() override {
    audio_out_configure(40, 250, false);
    audio_out_attach(&stream_);
    audio_capture_reset();
    take_present_stats();
  }
  void TearDown() override { audio_out_attach(nullptr); }
  // One 32-byte chunk, 0.25 ms after the last.
  void push() {
    stream_.now += 250'000;
    audio_out_push(chunk, 8);
  }
  FakeStream stream_;
};

TEST_F(AudioOutTest, TheDeviceStartsWithThePushThatReachesThePrebuffer) {
  for (int i = 1; i < 160; ++i) push();
  EXPECT_EQ(stream_.resumes, 0);
  EXPECT_EQ(stream_.queued, 159 * 32);
  push();  // 5120 bytes: 40 ms at 32 kHz
  EXPECT_EQ(stream_.resumes, 1);
  EXPECT_TRUE(audio_out_state().playing);
  EXPECT_EQ(audio_capture_written(), 160u * 8);
  EXPECT_EQ(audio_capture_rate(), 32000u);
}

TEST_F(AudioOutTest, DryOutPausesAndRaisesTheReserve) {
  for (int i = 0; i < 160; ++i) push();
  stream_.queued = 100;  // under 1 ms left
  stream_.now += 50'000'000;
  audio_out_push(chunk, 8);
  EXPECT_EQ(audio_out_state().reserve_ms, 20);
  EXPECT_EQ(stream_.pauses, 1);
  EXPECT_FALSE(audio_out_state().playing);
  stream_.queued = 0;  // the device played out what was left
  // It plays again only at 60 ms: 7680 bytes.
  while (stream_.queued + 32 < 7680) push();
  EXPECT_EQ(stream_.resumes, 1);
  push();
  EXPECT_EQ(stream_.queued, 7680);
  EXPECT_EQ(stream_.resumes, 2);
  const Taken stats = take_present_stats();
  EXPECT_EQ(stats.dry, 1u);
  EXPECT_EQ(stats.longest_gap_us, 50'000u);
  EXPECT_EQ(stats.lowest_level_us, 100u * 1'000'000 / 128'000);
  EXPECT_EQ(take_present_stats().dry, 0u);

  // The reserve stops growing at 120 ms.
  for (int i = 0; i < 8; ++i) {
    while (!stream_.playing) push();
    stream_.queued = 0;
    stream_.now += 50'000'000;
    audio_out_push(chunk, 8);
  }
  EXPECT_EQ(audio_out_state().reserve_ms, 120);
}

TEST_F(AudioOutTest, ThrottleDropsWhenTheDeviceDoesNotDrain) {
  stream_.queued = 40000;  // above the 32000-byte maximum
  push();
  EXPECT_EQ(stream_.sleeps, 1);
  EXPECT_EQ(stream_.queued, 40000);
  // Draining, but not enough: still above twice the maximum after 20 waits.
  stream_.queued = 70000;
  stream_.drain_per_ms = 100;
  push();
  EXPECT_EQ(stream_.sleeps, 21);
  EXPECT_EQ(stream_.queued, 68000);
  // Draining to below the maximum: queued after the waits.
  stream_.queued = 33000;
  stream_.drain_per_ms = 600;
  push();
  EXPECT_EQ(stream_.queued, 33000 - 1200 + 32);
  EXPECT_EQ(take_present_stats().dropped, 2);
  EXPECT_EQ(audio_out_state().throttle_waits, 23u);
}

TEST_F(AudioOutTest, SpeedFollowsTheQueueByAtMostHalfAPercent) {
  for (int i = 0; i < 160; ++i) push();
  ASSERT_TRUE(stream_.playing);
  stream_.queued = 20000;  // far above the 5120-byte target
  while (audio_out_state().pushes % 64 != 63) push(), stream_.queued = 20000;
  push();
  EXPECT_FLOAT_EQ(stream_.ratio, 1.0f + 0.1f * 0.005f);
  // Below it: 3000 bytes want 1 + 0.01 x (3000 - 5120) / 5120.
  for (int i = 0; i < 64; ++i) push(), stream_.queued = 3000;
  const float e = 0.01f * (3000.0f - 5120.0f) / 5120.0f;
  const float slower = 1.0005f + 0.1f * ((1.0f + e) - 1.0005f);
  EXPECT_FLOAT_EQ(stream_.ratio, slower);
  // Far below: never slower than 0.995.
  for (int i = 0; i < 64; ++i) push(), stream_.queued = 0;
  EXPECT_FLOAT_EQ(stream_.ratio, slower + 0.1f * (0.995f - slower));
}

TEST_F(AudioOutTest, RateSlotKnowsTwoRates) {
  audio_out_rate(44100);  // 32000, as already set
  EXPECT_TRUE(stream_.rates.empty());
  audio_out_rate(48000);
  audio_out_rate(48000);
  audio_out_rate(7);
  EXPECT_EQ(stream_.rates, (std::vector<uint32_t>{48000, 32000}));
}

TEST_F(AudioOutTest, QueueLimitsAreClampedAndTheMaximumNeverBelowThePrebuffer) {
  const struct {
    int32_t prebuffer, max_queue, want_prebuffer, want_max;
  } rows[] = {{40, 250, 40, 250}, {5, 5, 20, 20}, {600, 100, 500, 500}, {300, 2000, 300, 1000}};
  for (const auto& row : rows) {
    audio_out_configure(row.prebuffer, row.max_queue, false);
    EXPECT_EQ(audio_out_state().prebuffer_ms, row.want_prebuffer) << row.prebuffer;
    EXPECT_EQ(audio_out_state().max_queue_ms, row.want_max) << row.prebuffer;
  }
  audio_out_configure(40, 250, false);
  audio_out_set_prebuffer_ms(400);
  EXPECT_EQ(audio_out_state().max_queue_ms, 400);
  // A 400 ms prebuffer still starts the device: the queue may grow to it.
  for (int i = 0; i < 1600; ++i) push();
  EXPECT_EQ(stream_.resumes, 1);
  EXPECT_EQ(take_present_stats().dropped, 0);
}

TEST(AudioOutSdl, DummyDriverStreamTakesThePushes) {
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
  {
    auto stream = SdlAudioStreamPort::open_default();
    ASSERT_NE(stream, nullptr);
    audio_out_configure(40, 250, false);
    audio_out_attach(stream.get());
    audio_out_rate(48000);
    std::vector<int16_t> tone(16, 1000);
    for (int i = 0; i < 300; ++i) audio_out_push(tone.data(), 8);
    EXPECT_TRUE(audio_out_state().playing);
    EXPECT_EQ(audio_out_state().input_rate, 48000u);
    EXPECT_GT(stream->queued_bytes(), 0);
    stream->clear();
    EXPECT_EQ(stream->queued_bytes(), 0);
    audio_out_attach(nullptr);
  }
  // The start-up's path, with the queue sizes from the environment.
  test_support::ScopedEnv env;
  env.set("DOL_AUDIO_PREBUFFER_MS", "600").unset("DOL_AUDIO_MAX_QUEUE_MS");
  ASSERT_TRUE(audio_out_open_default());
  EXPECT_EQ(audio_out_state().prebuffer_ms, 500);
  EXPECT_EQ(audio_out_state().max_queue_ms, 500);
  audio_out_close();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
