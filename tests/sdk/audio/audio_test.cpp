// The AI and DSP register windows and the audio DMA pump: the pass over the
// buffer with its rewind and interrupts, the channel order, the volumes, the
// disc-stream sample counter and its interrupt, fast-forward and silence,
// the quick-state block, and a tone played through the AX emulation into
// the KV_PCM_OUT capture file.
#include "sdk/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "machine/diag/gap_registry.h"
#include "machine/hle/host_hooks.h"
#include "machine/memory/aram.h"
#include "sdk/audio/audio_state.h"
#include "sdk/audio/ax.h"
#include "tests/support/hle_fixture.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SdkTestMachine;

constexpr uint32_t DSP = 0xCC005000, AI = 0xCC006C00;
constexpr uint32_t BUFFER = 0x00100000;  // physical; the guest sees 0x80100000

// What reached host hook slots 24 and 25.
std::vector<int16_t> pushed;
std::vector<uint32_t> rates;

class AudioTest : public testing::Test {
 protected:
  void SetUp() override {
    env_.unset("KV_PCM_OUT").unset("KV_MUTE").unset("KV_AUDIO_LOG");
    pushed.clear();
    rates.clear();
    HostHooks hooks{};
    hooks.audio_push = [](const int16_t* samples, uint32_t frames) {
      pushed.insert(pushed.end(), samples, samples + 2 * frames);
    };
    hooks.audio_rate = [](uint32_t rate) { rates.push_back(rate); };
    host_hooks_install(&hooks);
    audio_init();
    audio_set_volumes(100, 100);
    audio_set_fast_forward(false);
    audio_set_silent(false);
  }
  void TearDown() override {
    audio_shutdown();
    audio_init();
    host_hooks_clear();
  }

  void write16(uint32_t address, uint16_t value) { audio_mmio_write(address, 2, value); }
  uint16_t read16(uint32_t address) { return static_cast<uint16_t>(audio_mmio_read(address, 2)); }
  void start_dma(uint32_t address, uint16_t control) {
    write16(DSP + 0x30, static_cast<uint16_t>(address >> 16));
    write16(DSP + 0x32, static_cast<uint16_t>(address));
    write16(DSP + 0x36, control);
  }
  // Chunk c of the buffer holds 16 halfwords c * 16 + j.
  void fill_chunks(uint32_t count) {
    for (uint32_t c = 0; c < count; ++c)
      for (uint32_t j = 0; j < 16; ++j)
        m_.memory().u16(0x80000000 | (BUFFER + 32 * c + 2 * j), static_cast<uint16_t>(c * 16 + j));
  }
  // The chunk of the last push, by the right sample of its first frame.
  int chunk_of_last_push() { return pushed.size() < 16 ? -1 : pushed[pushed.size() - 16 + 1] / 16; }

  ScopedEnv env_;
  SdkTestMachine m_;
};

TEST_F(AudioTest, PassTakesFourChunksThenRewindsAndRaisesTheInterrupt) {
  fill_chunks(8);
  write16(DSP + 0x0A, 0x0010);  // the audio-DMA interrupt enabled
  start_dma(BUFFER, 0x8004);
  EXPECT_TRUE(dsp_interrupt_pending());
  EXPECT_EQ(read16(DSP + 0x3A), 3);
  write16(DSP + 0x0A, 0x0018);  // acknowledge
  EXPECT_FALSE(dsp_interrupt_pending());
  EXPECT_EQ(read16(DSP + 0x0A), 0x0010);  // bit 3 never reads back as written

  const int expected_chunks[] = {0, 1, 2, 3, 0};
  for (int i = 0; i < 5; ++i) {
    audio_pump_dma_chunk(m_.get());
    EXPECT_EQ(chunk_of_last_push(), expected_chunks[i]) << i;
    EXPECT_EQ(dsp_interrupt_pending(), i == 3) << i;
    if (i == 3) write16(DSP + 0x0A, 0x0018);
  }
  EXPECT_EQ(pushed.size(), 5u * 16);

  // Off: nothing more is taken.
  write16(DSP + 0x36, 0x0004);
  audio_pump_dma_chunk(m_.get());
  EXPECT_EQ(pushed.size(), 5u * 16);
}

TEST_F(AudioTest, MailboxWritesAreStoredAndNotedAsAKnownGap) {
  gap_registry_reset();
  audio_mmio_write(DSP, 2, 0xBABE);
  audio_mmio_write(DSP + 2, 2, 0x1234);
  EXPECT_EQ(audio_mmio_read(DSP, 4), 0xBABE1234u);
  ASSERT_EQ(gap_registry.entry_count, 2u);
  const char* keys[] = {"mbox+0x00", "mbox+0x02"};
  for (uint32_t i = 0; i < 2; ++i) {
    const GapEntry& e = gap_registry.entries[i];
    EXPECT_STREQ(e.lane, "dsp");
    EXPECT_STREQ(e.kind, "policy/dsp_host");
    EXPECT_STREQ(e.key, keys[i]);
    EXPECT_STREQ(e.notes, "CPU->DSP mailbox write; host-audio path, no DSP-LLE");
    EXPECT_STREQ(gap_entry_class(e), "policy");
  }
  EXPECT_TRUE(audio_mmio_claims(0xCC00503F));
  EXPECT_FALSE(audio_mmio_claims(0xCC005040));
  EXPECT_TRUE(audio_mmio_claims(0xCC006C1F));
  EXPECT_FALSE(audio_mmio_claims(0xCC006C20));
  gap_registry_reset();
}

TEST_F(AudioTest, NewLengthAndStartApplyAtTheNextPass) {
  fill_chunks(16);
  start_dma(BUFFER, 0x8002);
  write16(DSP + 0x36, 0x8003);  // still on: the pass runs on
  write16(DSP + 0x32, 0x0100);  // the buffer moves to chunk 8
  const int expected_chunks[] = {0, 1, 8, 9, 10, 8};
  for (int expected : expected_chunks) {
    audio_pump_dma_chunk(m_.get());
    EXPECT_EQ(chunk_of_last_push(), expected);
  }
}

TEST_F(AudioTest, LengthZeroTakesTheStartChunkEveryTime) {
  fill_chunks(2);
  write16(DSP + 0x0A, 0x0010);
  start_dma(BUFFER + 32, 0x8000);
  for (int i = 0; i < 3; ++i) {
    write16(DSP + 0x0A, 0x0018);
    audio_pump_dma_chunk(m_.get());
    EXPECT_EQ(chunk_of_last_push(), 1);
    EXPECT_TRUE(dsp_interrupt_pending());
  }
}

TEST_F(AudioTest, ChannelsSwapAndTheEffectsVolumeTruncatesTowardZero) {
  m_.memory().u16(0x80000000 | BUFFER, 0x1234).u16(0x80000000 | (BUFFER + 2), 0x5678);
  m_.memory().u16(0x80000000 | (BUFFER + 4), 0xFFFD).u16(0x80000000 | (BUFFER + 6), 3);
  start_dma(BUFFER, 0x8001);
  audio_pump_dma_chunk(m_.get());
  ASSERT_EQ(pushed.size(), 16u);
  EXPECT_EQ(pushed[0], 0x5678);
  EXPECT_EQ(pushed[1], 0x1234);
  audio_set_volumes(50, 100);
  audio_pump_dma_chunk(m_.get());
  EXPECT_EQ(pushed[16 + 2], 1);   // left 3
  EXPECT_EQ(pushed[16 + 3], -1);  // right -3
}

TEST_F(AudioTest, StreamSamplesCountTowardTheAiInterrupt) {
  start_dma(BUFFER, 0x8004);
  audio_mmio_write(AI + 0x0C, 4, 30);
  audio_mmio_write(AI, 4, 0x47);  // stream on at 48 kHz, AI interrupt on, DSP at 32 kHz
  EXPECT_EQ(audio_mmio_read(AI, 4), 0x47u);
  EXPECT_EQ(audio_dma_blocks_per_second(), 4000u);
  const struct {
    uint32_t counter;
    bool raised;
  } rows[] = {{12, false}, {24, false}, {36, true}};
  for (const auto& row : rows) {
    audio_pump_dma_chunk(m_.get());
    EXPECT_EQ(audio_mmio_read(AI + 8, 4), row.counter);
    EXPECT_EQ(ai_interrupt_pending(), row.raised) << row.counter;
  }
  audio_mmio_write(AI, 4, 0x4F | 0x20);  // clear the interrupt and the counter
  EXPECT_FALSE(ai_interrupt_pending());
  EXPECT_EQ(audio_mmio_read(AI + 8, 4), 0u);

  // Bit 6 clear selects 48 kHz for the DSP.
  audio_mmio_write(AI, 4, 0x00);
  EXPECT_EQ(audio_dma_blocks_per_second(), 6000u);
  EXPECT_EQ(rates.back(), 48000u);
}

TEST_F(AudioTest, BlockClockSpacesTheChunks) {
  audio_clock_by_blocks(100000, 60);  // 1500 pump calls per chunk at 32 kHz
  start_dma(BUFFER, 0x8004);
  for (int i = 0; i < 1499; ++i) audio_pump_dma_chunk(m_.get());
  EXPECT_TRUE(pushed.empty());
  audio_pump_dma_chunk(m_.get());
  EXPECT_EQ(pushed.size(), 16u);
  audio_clock_by_wall_time();
}

TEST_F(AudioTest, FastForwardAndSilenceStillCaptureTheChunks) {
  const auto path = std::filesystem::path(testing::TempDir()) / "kv_audio_ff.pcm";
  env_.set("KV_PCM_OUT", path.c_str());
  audio_init();
  fill_chunks(1);
  start_dma(BUFFER, 0x8001);
  audio_set_fast_forward(true);
  audio_pump_dma_chunk(m_.get());
  EXPECT_TRUE(pushed.empty());
  audio_set_fast_forward(false);
  audio_set_silent(true);
  audio_pump_dma_chunk(m_.get());
  ASSERT_EQ(pushed.size(), 16u);
  for (int16_t s : pushed) EXPECT_EQ(s, 0);
  audio_shutdown();
  EXPECT_EQ(std::filesystem::file_size(path), 64u);
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes[0], 1);  // frame 0 left is halfword 1, little-endian
  EXPECT_EQ(bytes[2], 0);
}

TEST_F(AudioTest, MuteSilencesTheOutputButNotTheCaptureAndShutdownSummarises) {
  const auto path = std::filesystem::path(testing::TempDir()) / "kv_audio_mute.pcm";
  env_.set("KV_PCM_OUT", path.c_str()).set("KV_MUTE", "1").set("KV_AUDIO_LOG", "1");
  audio_init();
  fill_chunks(1);
  start_dma(BUFFER, 0x8001);
  testing::internal::CaptureStdout();
  audio_pump_dma_chunk(m_.get());
  audio_shutdown();
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(pushed.size(), 16u);
  for (int16_t s : pushed) EXPECT_EQ(s, 0);
  EXPECT_EQ(std::filesystem::file_size(path), 32u);
  EXPECT_NE(log.find("[audio] AID chunk 1: source=00100000 peak=15\n"), std::string::npos);
  EXPECT_NE(
      log.find("[audio] mixer summary: frames=0 nonzero_frames=0 aid_chunks=1 peak_voices=0 last_voices=0 "
               "peak_mix=0 unknown_ax=0\n"),
      std::string::npos);
  // Shutdown turned the DMA off.
  audio_pump_dma_chunk(m_.get());
  EXPECT_EQ(pushed.size(), 16u);
}

TEST_F(AudioTest, QuickStateKeepsTheRunningClock) {
  audio_clock_by_blocks(100000, 60);
  start_dma(BUFFER, 0x8004);
  audio_mmio_write(AI + 4, 4, 0x1234);
  ax_set_mailbox_armed(true);
  uint8_t block[AUDIO_STATE_SIZE];
  ASSERT_EQ(audio_state_size(), sizeof block);
  audio_state_save(block);

  audio_init();
  audio_clock_by_wall_time();
  audio_state_load(block);
  EXPECT_EQ(audio_mmio_read(AI + 4, 4), 0x1234u);
  EXPECT_TRUE(ax_mailbox_armed());
  EXPECT_EQ(read16(DSP + 0x3A), 3);
  // The wall clock of the running program stays: one call per chunk.
  audio_pump_dma_chunk(m_.get());
  EXPECT_EQ(pushed.size(), 16u);
}

// Goertzel power of `frequency` in the left channel.
double tone_power(const std::vector<int16_t>& stereo, double frequency, double rate) {
  const double k = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < stereo.size(); i += 2) {
    const double s = stereo[i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST_F(AudioTest, ToneThroughTheEmulationLandsInTheCaptureFile) {
  aram_alloc();
  const auto path = std::filesystem::path(testing::TempDir()) / "kv_audio_tone.pcm";
  env_.set("KV_PCM_OUT", path.c_str());
  audio_init();
  // A 1 kHz sine at 32 kHz: a looping PCM16 voice of 32 samples.
  for (uint32_t i = 0; i < 32; ++i)
    aram_write(2 * i,
               static_cast<uint16_t>(
                   static_cast<int16_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * i / 32)))),
               2);
  // The list: buffers from zero records at 0x80420000, the voice at PB, output
  // with the surround at 0x80430000 and the stereo frame at OUT.
  constexpr uint32_t LIST = 0x80400000, PB = 0x80410000, OUT = 0x80440000;
  auto& g = m_.memory();
  g.fill(PB, 192, 0);
  g.u16(PB + 8, 2).u16(PB + 14, 1).u16(PB + 110, 1).u16(PB + 112, 0x0A).u32(PB + 118, 31);
  g.u16(PB + 18, 0x8000).u16(PB + 22, 0x8000).u16(PB + 100, 0x8000);
  const uint16_t list[] = {0, 0x8042, 0, 2, 0x8041, 0, 3, 14, 0x8043, 0, 0x8044, 0, 15};
  for (uint32_t i = 0; i < std::size(list); ++i) g.u16(LIST + 2 * i, list[i]);

  // One list per 160 frames; the DMA plays the 640-byte frame in 20 chunks.
  start_dma(OUT & 0x3FFFFFF, 0x8000 | 20);
  constexpr int LISTS = 100;
  for (int n = 0; n < LISTS; ++n) {
    ax_mail(m_.get(), 0xBABE0000);
    ax_mail(m_.get(), LIST);
    for (int c = 0; c < 20; ++c) audio_pump_dma_chunk(m_.get());
  }
  audio_shutdown();
  aram_free();

  ASSERT_EQ(std::filesystem::file_size(path), uint64_t{LISTS} * 160 * 4);
  std::ifstream file(path, std::ios::binary);
  std::vector<int16_t> samples(LISTS * 160 * 2);
  file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  EXPECT_EQ(samples, pushed);
  // At the DSP rate of 32 kHz the tone is at 1 kHz, and nowhere near 1.5 kHz.
  EXPECT_EQ(audio_dma_blocks_per_second() * 8, 32000u);
  const double at_tone = tone_power(samples, 1000, 32000), beside = tone_power(samples, 1500, 32000);
  EXPECT_GT(at_tone, 1000 * beside);
  EXPECT_GT(at_tone, 0);
}

}  // namespace
