// The AX command lists against hand-computed values: the buffer set-up, mix
// and output commands, the sends and returns, the ADPCM and PCM decoders, the
// mixer-control conversion, voices with parameter updates, envelopes and
// resampling, and the mail that hands a list over.
#include "sdk/audio/ax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/memory/aram.h"
#include "sdk/audio/audio.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::SdkTestMachine;

// The addresses leave room for the largest use. A block of 160 32-bit samples takes 640 bytes, so
// nine blocks from SEND end at SEND + 0x1680, well short of SURROUND. Commands carry an address as
// two halfwords, high half first.
constexpr uint32_t LIST = 0x80400000, RECORDS = 0x80401000, SOURCE = 0x80410000, SEND = 0x80420000;
constexpr uint32_t SURROUND = 0x80430000, STEREO = 0x80431000, PB = 0x80440000, UPDATES = 0x80441000;
// The tests here don't write to this area. Commands 4 and 5 need a return address as well as a
// send address, and pointing the return here keeps it from changing the main mix, as long as the
// guest memory reads as zero.
constexpr uint32_t ZEROS = 0x80500000;  // returns of silence

class AxTest : public testing::Test {
 protected:
  void SetUp() override {
    aram_alloc();
    // ax_mixer() hands out state that outlives a test. Absolute expectations such as frames == 1
    // hold because the counters start again here.
    ax_reset(false);
  }
  void TearDown() override { aram_free(); }

  // Halfwords from LIST.
  void list(std::initializer_list<uint16_t> halfwords) {
    // Writing a short list leaves the tail of a longer earlier one in memory. A list therefore has
    // to end with 15, jump, or stop on an unknown command, or the run goes on into stale
    // halfwords.
    uint32_t at = LIST;
    for (uint16_t h : halfwords) {
      m_.memory().u16(at, h);
      at += 2;
    }
  }
  static uint16_t hi(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
  static uint16_t lo(uint32_t v) { return static_cast<uint16_t>(v); }
  // Runs the list directly, without the mailbox. Tests that check the done word or the arming go
  // through ax_mail instead.
  void run() { ax_run_command_list(ax_mixer(), m_.get(), LIST); }
  // A stereo frame is four bytes with the right sample first, so left(1) reads STEREO + 6 and
  // right(1) reads STEREO + 4.
  int16_t left(uint32_t i) { return static_cast<int16_t>(m_.memory().get16(STEREO + 4 * i + 2)); }
  int16_t right(uint32_t i) { return static_cast<int16_t>(m_.memory().get16(STEREO + 4 * i)); }
  int32_t word(uint32_t address) { return static_cast<int32_t>(m_.memory().get32(address)); }

  SdkTestMachine m_;
};

// Each record is six bytes, a 32-bit start and a signed 16-bit step per sample. Buffer 1 climbs
// from -65536 only to -65377 by sample 159, so the right channel stays clamped over the whole
// frame. The surround is written as 32-bit words and ends at 5 - 159 = -154.
TEST_F(AxTest, BufferSetUpAndOutputClampAndSwapTheChannels) {
  // Buffer 0 from 40000 by 0, buffer 1 from -65536 by +1, buffer 2 from 5 by -1.
  m_.memory().u32(RECORDS, 40000).u16(RECORDS + 4, 0);
  m_.memory().u32(RECORDS + 6, 0xFFFF0000).u16(RECORDS + 10, 1);
  m_.memory().u32(RECORDS + 12, 5).u16(RECORDS + 16, 0xFFFF);
  list({0, hi(RECORDS), lo(RECORDS), 14, hi(SURROUND), lo(SURROUND), hi(STEREO), lo(STEREO), 15});
  run();
  EXPECT_EQ(left(0), 32767);
  EXPECT_EQ(right(0), -32768);
  EXPECT_EQ(right(159), -32768);
  EXPECT_EQ(word(SURROUND), 5);
  EXPECT_EQ(word(SURROUND + 4 * 159), 5 - 159);
  EXPECT_EQ(ax_mixer().frames, 1u);
  // The peak is the magnitude of the clamped output: 32768 from the right channel, not the 65536
  // held in the buffer. It needs more than 16 signed bits.
  EXPECT_EQ(ax_mixer().peak_mix, 32768u);
  EXPECT_EQ(ax_mixer().nonzero_frames, 1u);

  // Starts of 0 leave every buffer zero.
  m_.memory().fill(RECORDS, 54, 0);
  // The same list runs without a reset, so the counters go on: frames reaches 2, while
  // nonzero_frames stays at 1 because this frame is silent. The 54 bytes cleared are nine records
  // of six.
  run();
  EXPECT_EQ(left(0), 0);
  EXPECT_EQ(right(0), 0);
  EXPECT_EQ(word(SURROUND + 4 * 7), 0);
  EXPECT_EQ(ax_mixer().frames, 2u);
  EXPECT_EQ(ax_mixer().nonzero_frames, 1u);
}

// The nine buffers form three groups of left, right and surround: main, aux A, aux B. Command 1
// takes one volume per group, where 0x8000 is 1.0, so here main is halved, aux A unchanged and aux
// B quartered. The value -3 shows the rounding: a division would give -1 for -1.5, the arithmetic
// shift gives -2.
TEST_F(AxTest, MixScalesEachGroupWithItsVolumeAndShiftsArithmetically) {
  // Buffer b, sample i holds -3 for b = 0, 3 (aux A), 6 (aux B); 1000 elsewhere.
  for (uint32_t b = 0; b < 9; ++b)
    for (uint32_t i = 0; i < AX_SAMPLES; ++i)
      m_.memory().u32(SOURCE + 4 * (b * AX_SAMPLES + i), b % 3 == 0 ? 0xFFFFFFFD : 1000);
  m_.memory().fill(RECORDS, 54, 0);
  // The three groups go to consecutive places from SEND: aux A at block 0, aux B at block 3, main
  // at block 6. Command 6 comes last, after the returns of 4 and 5 have been added.
  list({0,
        hi(RECORDS),
        lo(RECORDS),
        1,
        hi(SOURCE),
        lo(SOURCE),
        0x4000,
        0x8000,
        0x2000,
        4,
        hi(SEND),
        lo(SEND),
        hi(ZEROS),
        lo(ZEROS),
        5,
        hi(SEND + 3 * 640),
        lo(SEND + 3 * 640),
        hi(ZEROS),
        lo(ZEROS),
        6,
        hi(SEND + 6 * 640),
        lo(SEND + 6 * 640),
        15});
  run();
  struct Row {
    uint32_t buffer_at;
    int32_t expected;
  };
  const Row rows[] = {
      {SEND + 6 * 640, -2},             // main L: (-3 x 0x4000) >> 15 = -1.5, floored
      {SEND + 7 * 640, 500},            // main R
      {SEND + 0 * 640, -3},             // aux A L at full volume
      {SEND + 1 * 640, 1000},           // aux A R
      {SEND + 3 * 640 + 4 * 9, -1},     // aux B L: -0.75 floored
      {SEND + 5 * 640 + 4 * 159, 250},  // aux B surround
  };
  for (const Row& row : rows) EXPECT_EQ(word(row.buffer_at), row.expected) << std::hex << row.buffer_at;
}

TEST_F(AxTest, ReturnsAndReplacementsOfTheMainBuffers) {
  // Each word holds its own index, so a result tells which block it came from: at sample 10 the
  // three blocks hold 10, 170 and 330.
  for (uint32_t i = 0; i < 3 * AX_SAMPLES; ++i) m_.memory().u32(SOURCE + 4 * i, i);
  m_.memory().fill(RECORDS, 54, 0);
  // 17: L = -v, R = v; 9 adds a return; 6 writes the main buffers out.
  list({0, hi(RECORDS), lo(RECORDS), 17, hi(SOURCE), lo(SOURCE), 9, hi(SOURCE), lo(SOURCE), 6, hi(SEND),
        lo(SEND), 7, hi(SOURCE), lo(SOURCE), 6, hi(SEND + 0x1000), lo(SEND + 0x1000), 15});
  run();
  EXPECT_EQ(word(SEND + 4 * 10), 0);            // -10 + 10
  EXPECT_EQ(word(SEND + 640 + 4 * 10), 180);    // 10 + 170
  EXPECT_EQ(word(SEND + 1280 + 4 * 10), 330);   // 0 + 330
  // Command 7 puts the first source block into both left and right and clears the surround. The
  // 330 left there by command 9 must not show up in the second write-out.
  EXPECT_EQ(word(SEND + 0x1000 + 4 * 10), 10);  // 7 replaces
  EXPECT_EQ(word(SEND + 0x1000 + 640 + 4 * 10), 10);
  EXPECT_EQ(word(SEND + 0x1000 + 1280 + 4 * 10), 0);
}

// The table holds a factor per sample, 0x4000 being 0.5. With a peak of 2000, a threshold of 1999
// is exceeded and 2000 x 0.5 = 1000 comes out. A threshold of 2000 is only reached, so the samples
// pass unchanged.
TEST_F(AxTest, LimiterScalesOnlyAboveItsThreshold) {
  for (uint32_t i = 0; i < AX_SAMPLES; ++i) {
    m_.memory().u32(SOURCE + 4 * i, 2000);
    m_.memory().u16(SOURCE + 0x1000 + 2 * i, 0x4000);
  }
  const uint32_t table = SOURCE + 0x1000;
  for (const auto& [threshold, expected] : {std::pair{1999, 1000}, std::pair{2000, 2000}}) {
    // Command 7 refills left and right at the start of each list, so the second case doesn't
    // inherit the halved samples of the first.
    list({7, hi(SOURCE), lo(SOURCE), 18, static_cast<uint16_t>(threshold), 0, hi(table), lo(table), 6,
          hi(SEND), lo(SEND), 15});
    run();
    EXPECT_EQ(word(SEND + 4 * 3), expected) << threshold;
    EXPECT_EQ(word(SEND + 640 + 4 * 3), expected) << threshold;
  }
}

// Command 10 is accepted without being counted, 19 is not known and ends the list. The 14 behind
// it doesn't run, hence frames == 0. The done word is set all the same, so a guest that waits for
// it can go on.
TEST_F(AxTest, UnknownCommandsAndEndlessListsStopButTheListIsDone) {
  m_.memory().fill(RECORDS, 54, 0);
  list({10, 19, 14, hi(SURROUND), lo(SURROUND), hi(STEREO), lo(STEREO), 15});
  ax_mail(m_.get(), 0xBABE0000);
  ax_mail(m_.get(), LIST);
  EXPECT_EQ(ax_mixer().unknown_commands, 1u);
  EXPECT_EQ(ax_mixer().last_unknown_command, 19u);
  EXPECT_EQ(ax_mixer().frames, 0u);
  EXPECT_EQ(m_.memory().get32(AX_DSP_DONE_WORD), 1u);

  // A list that jumps to itself ends after the command limit.
  m_.memory().u32(AX_DSP_DONE_WORD, 0);
  // Command 13 continues at the given address, here its own. Without a limit on the number of
  // commands this mail would not return. The done word was cleared first, so the 1 below belongs
  // to this list.
  list({13, hi(LIST), lo(LIST)});
  ax_mail(m_.get(), 0xBABE1234);
  ax_mail(m_.get(), LIST);
  EXPECT_EQ(m_.memory().get32(AX_DSP_DONE_WORD), 1u);
}

// The marker is recognised by its upper half 0xBABE; the tests use several lower halves. It arms
// the mailbox for one mail. The first LIST is ignored because nothing armed it, the last because
// the run before it used the arming up.
TEST_F(AxTest, OnlyTheMailAfterTheMarkerIsRunAsAList) {
  m_.memory().u32(RECORDS, 100).u16(RECORDS + 4, 0);
  list({0, hi(RECORDS), lo(RECORDS), 14, hi(SURROUND), lo(SURROUND), hi(STEREO), lo(STEREO), 15});
  ax_mail(m_.get(), LIST);
  EXPECT_EQ(ax_mixer().frames, 0u);
  ax_mail(m_.get(), 0xBABE0001);
  EXPECT_TRUE(ax_mailbox_armed());
  ax_mail(m_.get(), LIST);
  EXPECT_EQ(ax_mixer().frames, 1u);
  EXPECT_EQ(left(0), 100);
  ax_mail(m_.get(), LIST);
  EXPECT_EQ(ax_mixer().frames, 1u);
}

TEST_F(AxTest, TheGuestsMailCallRunsTheListAndTheDspStartUpSetsBothWords) {
  m_.memory().u32(RECORDS, 100).u16(RECORDS + 4, 0);
  list({0, hi(RECORDS), lo(RECORDS), 14, hi(SURROUND), lo(SURROUND), hi(STEREO), lo(STEREO), 15});
  // Goes through the guest function's name, so the hook on it is tested and not just ax_mail. The
  // hook must leave r3 alone, since the guest function runs afterwards with it as its argument.
  m_.call("DSPSendMailToDSP", {0xBABE0000});
  const auto outcome = m_.call("DSPSendMailToDSP", {LIST});
  EXPECT_FALSE(outcome.consumed);  // the guest function still writes the mailbox
  EXPECT_EQ(outcome.r3, LIST);
  EXPECT_EQ(left(0), 100);
  EXPECT_EQ(m_.memory().get32(AX_DSP_DONE_WORD), 1u);

  // The list above left this word at 1. It is cleared so that the check below sees what salInitDsp
  // wrote.
  m_.memory().u32(AX_DSP_DONE_WORD, 0);
  audio_init();
  EXPECT_EQ(m_.call("salInitDsp").r3, 1u);
  EXPECT_EQ(m_.memory().get32(AX_DSP_DONE_WORD), 1u);
  EXPECT_EQ(m_.memory().get32(AX_DSP_READY_WORD), 1u);
}

TEST(AxFuzz, SeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto seeds = std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "ax_command_list";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(ax_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << entry.path();
    ++count;
  }
  // An empty folder would pass the loop without testing a single list, so a minimum count is
  // required.
  EXPECT_GE(count, 5);
  EXPECT_EQ(ax_fuzz_one(nullptr, 0), 0);
  // This test has no fixture whose TearDown would release the ARAM.
  aram_free();
}

// The conversion is not a plain OR over the control bits. Both 0x0002 and 0x0010 give 0x0603, yet
// 0x0012 gives just 0x0003. Bit 0x0004 adds 0x0084 next to 0x0001 but 0x1004 next to 0x0002. Bit
// 0x0008 does combine by OR here: 0x0019 gives 0x06B3 | 0x294B = 0x2FFB. Main left and right, the
// low two bits, are on in each row.
TEST(AxBusBits, MixerControlTable) {
  const std::pair<uint16_t, uint16_t> rows[] = {
      {0x0000, 0x0003}, {0x0001, 0x0033}, {0x0005, 0x00B7}, {0x0002, 0x0603}, {0x0006, 0x1607},
      {0x0010, 0x0603}, {0x0011, 0x06B3}, {0x0012, 0x0003}, {0x0008, 0x294B}, {0x0019, 0x2FFB},
  };
  for (const auto& [mc, bits] : rows) EXPECT_EQ(ax_bus_bits(mc), bits) << std::hex << mc;
}

class AxDecodeTest : public testing::Test {
 protected:
  void SetUp() override { aram_alloc(); }
  void TearDown() override { aram_free(); }
};

// ADPCM addresses count nibbles, so address 0x10 is byte 8. The first byte of a frame is its
// header, pair number in the high nibble and shift in the low one. The decoder steps over it
// before reading, which is why one sample moves the address from 0x10 to 0x13.
TEST_F(AxDecodeTest, AdpcmReadsTheFrameHeaderThenNibblesFromTwo) {
  aram_write(8, 0x12, 1);  // coefficient pair 1, scale 2
  aram_write(9, 0x3F, 1);  // nibbles 3, -1
  AxDecoder d{};
  d.running = 1;
  d.current = 0x10;
  d.end_address = 0x1F;
  // Pair 1 occupies entries 2 and 3. Entry 3 stays zero, so history2 has no part in the sums
  // below.
  d.coefficients[2] = 0x0800;  // 1.0
  d.history1 = 10;
  // ((3 << 2) x 2048 + 2048 x 10 + 1024) >> 11 = 22; then (-4 x 2048 + 2048 x 22 + 1024) >> 11 = 18.
  EXPECT_EQ(ax_decode_sample(d), 22);
  EXPECT_EQ(d.predictor_scale, 0x12);
  EXPECT_EQ(d.current, 0x13u);
  EXPECT_EQ(ax_decode_sample(d), 18);
  EXPECT_EQ(d.history1, 18);
  EXPECT_EQ(d.history2, 22);
  EXPECT_EQ(d.current, 0x14u);
}

// A running voice of `format` from `current` to `end_address`, the rest of
// its state zero.
AxDecoder running_voice(uint16_t format, uint32_t current, uint32_t end_address) {
  AxDecoder d{};
  d.running = 1;
  d.format = format;
  d.current = current;
  d.end_address = end_address;
  return d;
}

// The unit of an address depends on the format: 0x0A counts 16-bit samples, so sample 0x80 lies at
// byte 0x100, while 0x19 counts bytes. The end address is inclusive, and a voice with current
// equal to its end still plays one sample. The PCM8 byte 0x80 is -128, scaled by 256 to -32768.
TEST_F(AxDecodeTest, PcmFormatsEndsAndLoops) {
  aram_write(0x100, 0x8000, 2);  // PCM16 sample 0x80
  aram_write(0x102, 0x1234, 2);
  aram_write(0x80, 0x80, 1);  // PCM8 byte 0x80
  {
    AxDecoder d = running_voice(0x0A, 0x80, 0x80);
    EXPECT_EQ(ax_decode_sample(d), -32768);  // the last sample, then the voice stops
    EXPECT_EQ(d.running, 0);
    EXPECT_EQ(ax_decode_sample(d), 0);
  }
  {
    AxDecoder d = running_voice(0x19, 0x80, 0x80);
    EXPECT_EQ(ax_decode_sample(d), -32768);
    EXPECT_EQ(d.running, 0);
  }
  {
    // Looping, not streamed: back to the loop start with the loop history.
    AxDecoder d = running_voice(0x0A, 0x80, 0x80);
    // The loop address lies past the end on purpose. After the last sample the address becomes
    // 0x81, and the next call finds it beyond 0x80 and wraps once more before it reads.
    d.loop = 1;
    d.loop_address = 0x81;
    d.loop_predictor_scale = 0x33;
    d.loop_history1 = 7;
    d.loop_history2 = 8;
    EXPECT_EQ(ax_decode_sample(d), -32768);
    EXPECT_EQ(d.current, 0x81u);
    EXPECT_EQ(d.predictor_scale, 0x33);
    EXPECT_EQ(d.history1, 7);
    EXPECT_EQ(d.history2, 8);
    // Past the end on entry (cur 0x81 > end 0x80): wraps first, then reads.
    EXPECT_EQ(ax_decode_sample(d), 0x1234);
    EXPECT_EQ(d.running, 1);
  }
  {
    // Streamed: the loop counts and the history stays.
    AxDecoder d = running_voice(0x0A, 0x80, 0x80);
    // For a streamed voice the loop keeps the running history, 5 here, and doesn't load the stored
    // 7. The counter goes up by one per loop.
    d.streamed = 1;
    d.loop = 1;
    d.loop_address = 0x80;
    d.history1 = 5;
    d.loop_history1 = 7;
    ax_decode_sample(d);
    EXPECT_EQ(d.loop_counter, 1);
    EXPECT_EQ(d.history1, 5);
  }
  {
    // An unknown format yields silence and stops the voice.
    AxDecoder d = running_voice(3, 0, 0x80);
    EXPECT_EQ(ax_decode_sample(d), 0);
    EXPECT_EQ(d.running, 0);
  }
}

class AxVoiceTest : public AxTest {
 protected:
  void voice_list() {
    // With the buffers starting from zero, whatever appears in the outputs comes from the voice.
    m_.memory().fill(RECORDS, 54, 0);
    list({0, hi(RECORDS), lo(RECORDS), 2, hi(PB), lo(PB), 3, 4, hi(SEND), lo(SEND), hi(ZEROS), lo(ZEROS), 14,
          hi(SURROUND), lo(SURROUND), hi(STEREO), lo(STEREO), 15});
  }
};

// A frame is five sub-frames of 32 samples. The voice starts stopped, and an update switches it on
// at sub-frame 2, so sample 64 is the first that sounds.
TEST_F(AxVoiceTest, UpdateStartsAVoiceThatMixesToItsBusesWithTheEnvelope) {
  for (uint32_t i = 0; i < 200; ++i) aram_write(2 * i, 0x1000, 2);  // PCM16 4096
  auto& g = m_.memory();
  g.fill(PB, 192, 0);
  g.u16(PB + 8, 2).u16(PB + 12, 0x0001).u16(PB + 112, 0x0A).u32(PB + 118, 1000);
  g.u16(PB + 18, 0x8000).u16(PB + 20, 5);  // main L, with a delta the mixer control does not ramp
  g.u16(PB + 22, 0x4000).u16(PB + 26, 0x2000);
  g.u16(PB + 100, 0x4000).u16(PB + 102, 0x0100);
  // The update counts are halfwords from PB + 68, one per sub-frame, so sub-frame 2 is at + 4. An
  // update is a halfword index into the PB and a value: index 7 is byte 14, the running flag.
  g.u16(PB + 68 + 4, 1)
      .u32(PB + 78, UPDATES)
      .u16(UPDATES, 7)
      .u16(UPDATES + 2, 1);  // running = 1 at sub-frame 2
  voice_list();
  run();
  EXPECT_EQ(ax_mixer().voices_this_frame, 0u);  // counted before the updates
  EXPECT_EQ(left(63), 0);
  // Envelope 0x4000 then 0x4100: 4096 x 0.5 = 2048, 4096 x 0x4100 / 0x8000 = 2080.
  EXPECT_EQ(left(64), 2048);
  EXPECT_EQ(left(65), 2080);
  EXPECT_EQ(right(64), 1024);
  EXPECT_EQ(word(SEND + 4 * 64), 512);  // aux A left
  EXPECT_EQ(word(SEND + 640 + 4 * 64), 0);
  // The envelope is written back after 96 samples: 0x4000 + 96 x 0x100 = 0xA000. It passes 0x8000
  // on the way, so it has to be read as unsigned.
  EXPECT_EQ(g.get16(PB + 100), 0xA000);  // three sub-frames of 32 x 0x100
  // The delta of 5 at PB + 20 is left unapplied because mixer control 0x0001 sets no ramp for the
  // main bus.
  EXPECT_EQ(g.get16(PB + 18), 0x8000);
  EXPECT_EQ(g.get32(PB + 122), 96u);
  EXPECT_EQ(g.get16(PB + 14), 1);
  // Last samples: main L at the last sub-frame's end envelope (0x8000 + 31 x 0x100) x 4096 >> 15.
  EXPECT_EQ(g.get16(PB + 82), 5088);
  EXPECT_EQ(g.get16(PB + 90), 0);  // aux A right is on at volume 0
  EXPECT_EQ(g.get16(PB + 94), 0);  // main surround is off
  run();
  EXPECT_EQ(ax_mixer().voices_this_frame, 1u);
}

// The ratio 0x8000 is half a source sample per output. The step is added before each output, so
// output 30 stands at 31 x 0.5 = 15.5: fifteen samples read, the fraction at one half. The result
// lies between the two oldest of the four history samples, 1200 and 1300. As the source is a
// straight line, the values can be worked out by hand.
TEST_F(AxVoiceTest, HalfRateResamplingInterpolatesTheHistory) {
  for (uint32_t i = 0; i < 200; ++i) aram_write(2 * i, 100 * (i + 1), 2);
  auto& g = m_.memory();
  g.fill(PB, 192, 0);
  g.u16(PB + 8, 1).u16(PB + 14, 1).u16(PB + 112, 0x0A).u32(PB + 118, 1000).u32(PB + 166, 0x8000);
  g.u16(PB + 18, 0x8000).u16(PB + 100, 0x8000);
  voice_list();
  run();
  // Sample 30: history 1200..1500 at half a step: 1250; sample 31 lands on 1300.
  EXPECT_EQ(left(30), 1250);
  EXPECT_EQ(left(31), 1300);
  // 160 outputs at half a step use up 80 source samples, the last of them 80 x 100 = 8000, and
  // leave the fraction at zero.
  EXPECT_EQ(g.get32(PB + 122), 80u);
  EXPECT_EQ(g.get16(PB + 170), 0);
  EXPECT_EQ(g.get16(PB + 172), 7700);  // the last four decoded, oldest first
  EXPECT_EQ(g.get16(PB + 178), 8000);
}

}  // namespace

namespace {

using test_support::ScopedEnv;

class AxDiagnosticsTest : public AxVoiceTest {
 protected:
  // The settings are taken from the environment in ax_reset, so the variables must be unset before
  // the reset. Otherwise the logging would carry over into later tests.
  void TearDown() override {
    env_.unset("KV_AX_VOICES").unset("KV_AX_DUMP").unset("KV_AX_DUMP_AFTER");
    ax_reset(false);
    AxVoiceTest::TearDown();
  }
  // Captures the output of one list alone, so a test can tell exactly which list printed.
  std::string mail_list() {
    testing::internal::CaptureStdout();
    ax_mail(m_.get(), 0xBABE0000);
    ax_mail(m_.get(), LIST);
    return testing::internal::GetCapturedStdout();
  }
  ScopedEnv env_;
};

TEST_F(AxDiagnosticsTest, VoiceLogEveryHundredthFrame) {
  env_.set("KV_AX_VOICES", "1");
  ax_reset(false);
  auto& g = m_.memory();
  g.fill(PB, 192, 0);
  // The end address of 100000 keeps the voice running through all 101 lists, which use 101 x 160 =
  // 16160 samples. Its envelope is zero, so the log covers silent voices too.
  g.u16(PB + 8, 2).u16(PB + 14, 1).u16(PB + 112, 0x0A).u32(PB + 118, 100000).u16(PB + 18, 0x1234);
  voice_list();
  EXPECT_EQ(
      mail_list(),
      "[axv] frame 1\n[axv]  v00 pb=80440000 fmt=10 loop=0 strm=0 cur=00000000 loopa=00000000 end=000186A0 "
      "ps=00 lps=00 yn=0,0 lyn=0,0 volL=1234 volR=0000 env=0000/0000 mc=0000 src=2 ratio=00000000\n");
  for (int i = 2; i <= 100; ++i) EXPECT_EQ(mail_list(), "") << i;
  EXPECT_NE(mail_list().find("[axv] frame 101\n[axv]  v00 pb=80440000 fmt=10"), std::string::npos);
}

TEST_F(AxDiagnosticsTest, DumpOfTheFirstListWithVoicesOnly) {
  // The number is far beyond the lists this test sends, so the dump seen below is triggered by the
  // voice in the list and not by its number.
  env_.set("KV_AX_DUMP", "999999");
  ax_reset(false);
  m_.memory().fill(PB, 384, 0);
  m_.memory().u16(PB + 2 * 16, 0xABCD);
  list({10, 15});
  EXPECT_EQ(mail_list(), "");
  voice_list();
  const std::string dump = mail_list();
  // rfind with position 0 is a test for the start of the string: nothing may be printed before the
  // list.
  EXPECT_EQ(dump.rfind("[ax] command list 0x80400000: 0000 8040 1000 0002 8044 0000 0003", 0), 0u);
  EXPECT_NE(dump.find("\n[ax] first PB 0x80440000:\n  0000 0000"), std::string::npos);
  EXPECT_NE(dump.find("\n  ABCD 0000"), std::string::npos);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2 + 12);
  EXPECT_EQ(mail_list(), "");  // one list only
}

TEST_F(AxDiagnosticsTest, DumpByNumberAndAfterVoiceLists) {
  // Lists are counted from zero after the reset, so 2 means the third one. A dump chosen by number
  // needs no voice in the list.
  env_.set("KV_AX_DUMP", "2");
  ax_reset(false);
  list({10, 15});
  EXPECT_EQ(mail_list(), "");
  EXPECT_EQ(mail_list(), "");
  EXPECT_EQ(mail_list().rfind("[ax] command list 0x80400000: 000A 000F", 0), 0u);
  // One list with a voice is let through in silence and the next one is dumped.
  env_.unset("KV_AX_DUMP").set("KV_AX_DUMP_AFTER", "1");
  ax_reset(false);
  m_.memory().fill(PB, 384, 0);
  voice_list();
  EXPECT_EQ(mail_list(), "");
  EXPECT_NE(mail_list().find("[ax] first PB"), std::string::npos);
}

}  // namespace
