// The GX runtime's start-up as the guest machine sees it: a quit request
// raised anywhere reaches the run loop through the host hook table.
#include "gx_runtime/gx_runtime.h"

#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/audio_settings.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/guest_access.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/trace/gx_trace.h"
#include "machine/diag/gap_registry.h"
#include "platform/env.h"
#include "sdk/audio/audio_out.h"

#include "gx_runtime/runtime_signals.h"
#include "machine/hle/host_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(GxRuntimeStartUp, AQuitRequestReachesTheRunLoopUntilShutdown) {
  // The quit flag is global to the process, so it is cleared on both sides of the test: a leftover
  // true would break the checks before the request, or carry a pending quit into a later test.
  gx_quit_requested.store(false);
  EXPECT_FALSE(host_quit_requested());  // nothing installed yet
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_FALSE(host_quit_requested());
  // The request answers false even though it is recorded; its effect shows only through
  // host_quit_requested on the next line.
  EXPECT_FALSE(dol_vantor_request_quit());
  EXPECT_TRUE(host_quit_requested());
  gx_runtime_shutdown();
  EXPECT_FALSE(host_quit_requested());  // the table is emptied at shutdown
  gx_quit_requested.store(false);
}

}  // namespace

namespace {

TEST(GxRuntimeAudioSettings, PrebufferAndQueueAreClamped) {
  struct Row {
    const char* prebuffer_text;
    const char* queue_text;
    int32_t prebuffer;
    int32_t queue;
  };
  // The rows pin these rules: prebuffer defaults to 40 and is held to 20..500; the queue defaults
  // to 250, is raised to at least prebuffer + 100 and stops at 1000. Unparsable text such as "abc"
  // counts as unset. The lower bound applies to the default queue too: with prebuffer "900"
  // clamped to 500, the unset queue becomes 600, not 250.
  const Row rows[] = {
      {nullptr, nullptr, 40, 250}, {"5", nullptr, 20, 250},  {"900", nullptr, 500, 600},
      {"abc", nullptr, 40, 250},   {"", "", 40, 250},        {nullptr, "10", 40, 140},
      {nullptr, "5000", 40, 1000}, {"300", "200", 300, 400}, {"120", "700", 120, 700},
  };
  for (const Row& row : rows) {
    // The prebuffer comes first because the queue's lower bound is computed from the clamped
    // value, not from the text.
    const int32_t prebuffer = gx_audio_prebuffer_ms_for(row.prebuffer_text);
    EXPECT_EQ(prebuffer, row.prebuffer) << (row.prebuffer_text ? row.prebuffer_text : "unset");
    EXPECT_EQ(gx_audio_max_queue_ms_for(row.queue_text, prebuffer), row.queue)
        << (row.queue_text ? row.queue_text : "unset");
  }
}

}  // namespace

namespace {

TEST(GxRuntimeHooks, GameThreadStoresBecomeRecordsOfTheStream) {
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  fifo_stream_reset();
  // While this flag is 1, host calls are appended to the stream as records. It is global, so it
  // has to drop back to 0 before the test ends.
  gx_on_game_thread = 1;
  host_fifo_write(0xAABBCC, 3);  // no store has three bytes: dropped
  host_fifo_write(0x11223344, 4);
  host_vi_flush();
  gx_on_game_thread = 0;
  // A record is an eight-byte header, then its payload. The header holds the type, three zero
  // bytes and the payload size as a little-endian 32-bit number. The stored value follows in
  // big-endian order, so 0x11223344 reads 11 22 33 44. The flush has size 0 and is header only.
  const std::vector<uint8_t> expected = {FIFO_RAW,      0, 0, 0, 4, 0, 0, 0, 0x11, 0x22, 0x33, 0x44,
                                         FIFO_VI_FLUSH, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(fifo_current_buffer(), expected);
  fifo_stream_reset();
  host_fifo_write(0x11223344, 4);  // the renderer is down: nothing acts
  EXPECT_TRUE(fifo_current_buffer().empty());
  gx_runtime_shutdown();
}

}  // namespace

namespace {

// Stands in for a renderer that comes up successfully. Without such a hook gx_runtime_init still
// returns true, but the renderer counts as down and direct stores have no effect.
bool renderer_starts(int, char**, const GxRuntimeConfig*) { return true; }

// These counts run for the life of the process and nothing resets them, so another test that
// installs the two audio hooks must compare against its own starting values.
int audio_opened = 0;
int audio_closed = 0;
bool open_audio() {
  ++audio_opened;
  return true;
}
void close_audio() { ++audio_closed; }

TEST(GxRuntimeAudioSettings, TheStreamOpensWithTheRendererWithTheQueueAbovePrebuffer) {
  RendererCoreHooks core{};
  core.init_renderer = renderer_starts;
  core.open_audio = open_audio;
  core.close_audio = close_audio;
  renderer_core_install(&core);
  // Both variables must be set before gx_runtime_init, because the stream opens during that call
  // and takes its settings then.
  env_put("DOL_AUDIO_PREBUFFER_MS", "300");
  env_put("DOL_AUDIO_MAX_QUEUE_MS", "200");
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_EQ(audio_opened, 1);
  EXPECT_EQ(audio_out_state().prebuffer_ms, 300);
  // The requested 200 lies below 300 + 100, so the queue is raised to 400.
  EXPECT_EQ(audio_out_state().max_queue_ms, 400);
  gx_runtime_shutdown();
  EXPECT_EQ(audio_closed, 1);
  env_put("DOL_AUDIO_PREBUFFER_MS", nullptr);
  env_put("DOL_AUDIO_MAX_QUEUE_MS", nullptr);
  // The hooks come out only after shutdown, which still needs close_audio from the table.
  renderer_core_install(nullptr);
}

TEST(GxRuntimeHooks, TextureSlotsFillOnlyInRangeAndEmptyAtShutdown) {
  RendererCoreHooks core{};
  core.init_renderer = renderer_starts;
  renderer_core_install(&core);
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  const uint8_t texels[4]{};
  host_texture_slot(8, 0x80001000, texels, 4, 4, 1, 0, 0, 1, 1);   // no slot 8
  host_texture_slot(2, 0x80001000, nullptr, 4, 4, 1, 0, 0, 1, 1);  // no data
  EXPECT_FALSE(gx_texture_slot_pending(2));
  host_texture_slot(2, 0x80001000, texels, 4, 4, 1, 0, 0, 1, 1);
  // TLUT slots run from 0 to 19, so this fills the last one and the next call, for slot 20, must
  // leave nothing pending.
  host_tlut_slot(19, 0x80002000, texels, 0, 16, 1, 1);
  host_tlut_slot(20, 0x80002000, texels, 0, 16, 1, 1);
  EXPECT_TRUE(gx_texture_slot_pending(2));
  EXPECT_TRUE(gx_tlut_slot_pending(19));
  EXPECT_FALSE(gx_tlut_slot_pending(20));
  // Slots 2 and 19 are still pending here, so the checks below show that shutdown itself empties
  // them.
  gx_runtime_shutdown();
  EXPECT_FALSE(gx_texture_slot_pending(2));
  EXPECT_FALSE(gx_tlut_slot_pending(19));
  renderer_core_install(nullptr);
}

TEST(GxRuntimeGaps, IgnoredCopiesAreReportedOnceAtExit) {
  gap_registry_reset();
  gxcore_sink().gaps = GapCounter{};
  gxcore_report_gaps_rearm();
  gx_report_gaps();
  EXPECT_EQ(gap_entry_count(), 0u);  // every counter stayed 0
  gxcore_sink().gaps.efb_copy_ignored = 3;
  // Reporting happens once per arming, so it is rearmed after the counter changes. The second
  // gx_report_gaps call below must add nothing: one entry with count 3, not 6.
  gxcore_report_gaps_rearm();
  gx_report_gaps();
  gx_report_gaps();
  ASSERT_EQ(gap_entry_count(), 1u);
  EXPECT_STREQ(gap_registry.entries[0].lane, "gxcore");
  EXPECT_STREQ(gap_registry.entries[0].kind, "efb_copy_ignored");
  EXPECT_EQ(gap_registry.entries[0].count, 3u);
  gxcore_sink().gaps = GapCounter{};
  gap_registry_reset();
}

}  // namespace

namespace {

std::vector<uint8_t> trace_ram;
// Maps a guest address to trace_ram. Dropping the top three address bits makes 0x80001000 and
// 0xC0001000 both land on offset 0x1000.
bool trace_ram_access(Machine*, uint32_t address, uint32_t size, uint32_t, uint32_t, uint8_t** host,
                      uint32_t* available) {
  const uint32_t offset = address & 0x1FFFFFFF;
  // The offset is tested first so that the subtraction cannot wrap below zero. A range ending
  // exactly at the end of RAM is accepted.
  if (offset >= trace_ram.size() || size > trace_ram.size() - offset) return false;
  *host = trace_ram.data() + offset;
  *available = static_cast<uint32_t>(trace_ram.size() - offset);
  return true;
}

// Armed from the environment at start-up, a trace records the single-
// threaded run's gather-pipe stores and each present's statistics, and the
// runtime's shutdown closes it.
TEST(GxRuntimeTrace, ArmedAtStartUpItRecordsTheDirectPipe) {
  const std::string path = ::testing::TempDir() + "gx_runtime_trace.dolt";
  // Removes a file left by an earlier run, so that the read below can only find what this run
  // wrote.
  std::remove(path.c_str());
  env_put("DOL_VANTOR_RECOMP_TRACE_OUT", path.c_str());
  // A first frame of 0 is taken as 1, which is why the armed message is expected to say
  // frames=1:2.
  env_put("DOL_VANTOR_RECOMP_TRACE_FRAMES", "0:2");
  RendererCoreHooks core{};
  core.init_renderer = renderer_starts;
  renderer_core_install(&core);
  trace_ram.assign(TRACE_GUEST_RAM, 0);
  // Capture starts before start-up because the armed message is printed there, and ends after
  // shutdown so that the closing message is included.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_TRUE(trace_armed());
  gx_set_memory_accessor(trace_ram_access, nullptr);
  // Three frames run against a window of two, so six stores are made and only four may be
  // recorded.
  for (int frame = 0; frame < 3; ++frame) {
    host_fifo_write(0x61, 1);
    host_fifo_write(0x45000002, 4);
    host_frame_end();
  }
  gx_set_memory_accessor(nullptr, nullptr);
  gx_runtime_shutdown();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[trace] recording armed path=" + path + " frames=1:2"), std::string::npos) << said;
  EXPECT_NE(said.find("[trace] wrote " + path), std::string::npos) << said;
  env_put("DOL_VANTOR_RECOMP_TRACE_OUT", nullptr);
  env_put("DOL_VANTOR_RECOMP_TRACE_FRAMES", nullptr);
  renderer_core_install(nullptr);

  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  TraceContents contents;
  std::string error;
  ASSERT_TRUE(trace_read(bytes.data(), bytes.size(), &contents, &error)) << error;
  int gathers = 0;
  int stats = 0;
  for (const TraceRecord& record : contents.records) {
    gathers += record.type == TRACE_GATHER_WRITE;
    stats += record.type == TRACE_FRAME_STATS;
  }
  EXPECT_EQ(gathers, 4);  // two stores in each of the window's two frames
  EXPECT_EQ(stats, 2);
  EXPECT_FALSE(trace_armed());
  trace_reset();
  std::remove(path.c_str());
}

}  // namespace

namespace {

// The single-threaded pipe of the GX layer path (DOL_GX_CORE=0), as the
// bytes the GX layer's command processor receives.
class GxLayerPipeTest : public ::testing::Test {
 protected:
  // The environment and hooks must be in place before gx_runtime_init. The emit buffer is emptied
  // afterwards, so the tests see only bytes from their own stores.
  void SetUp() override {
    env_put("DOL_GX_CORE", "0");
    core_.init_renderer = renderer_starts;
    renderer_core_install(&core_);
    ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
    gx_emit_reset();
  }
  void TearDown() override {
    gx_runtime_shutdown();
    gx_emit_reset();
    renderer_core_install(nullptr);
    env_put("DOL_GX_CORE", nullptr);
  }
  // Sends one register load as the guest would: the command byte 0x61, then a word with the
  // register number in its top byte and the value in the low 24 bits.
  static void bp(uint32_t value) {
    host_fifo_write(0x61, 1);
    host_fifo_write(value, 4);
  }
  static std::vector<uint8_t> emitted() { return {gx_emit_data(), gx_emit_data() + gx_emit_length()}; }
  // Builds the bytes that a run of such loads should emit, high byte first: 0x40000017 becomes 61
  // 40 00 00 17.
  static std::vector<uint8_t> bp_bytes(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
      out.push_back(0x61);
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }
    return out;
  }
  // Kept as a member because renderer_core_install receives its address and the hooks stay
  // installed from SetUp to TearDown.
  RendererCoreHooks core_{};
};

TEST_F(GxLayerPipeTest, CullAllBecomesCullNoneWithEveryWriteMasked) {
  bp(0x0000C000);  // gen mode: cull all
  bp(0x40000017);  // a z mode while it is emulated
  bp(0x00008000);  // gen mode: cull back
  // Cull all goes out with its cull bits cleared. The z mode loses its test and update bits (0x17
  // becomes 0x06), and register 0x41 loses its colour and alpha update bits (0x4BC becomes 0x4A4).
  // The z mode written meanwhile is masked as well but remembered: leaving cull all restores 0x17
  // and 0x4BC after the new gen mode.
  EXPECT_EQ(emitted(),
            bp_bytes({0x00000000, 0x40000006, 0x410004A4, 0x40000006, 0x00008000, 0x40000017, 0x410004BC}));
}

TEST_F(GxLayerPipeTest, PendingLoadsGoOutBeforeTheFirstDrawAfterGxBegin) {
  const uint8_t texels[4]{};
  host_tlut_slot(3, 0x80002000, texels, 1, 16, 7, 1);
  host_tlut_slot(3, 0x80002000, texels, 2, 256, 8, 2);  // the second load of the slot wins
  host_texture_slot(1, 0x80001000, texels, 64, 32, 14, 0x55, 1, 9, 3);
  host_fifo_write(0x90, 1);  // no GXBegin yet: the loads wait
  EXPECT_EQ(emitted(), std::vector<uint8_t>{0x90});
  EXPECT_TRUE(gx_texture_slot_pending(1));
  gx_emit_reset();
  host_gx_begin();
  host_fifo_write(0x90, 1);
  const std::vector<uint8_t> bytes = emitted();
  // The stream carries the address of the texels, not their content, so a four-byte array is
  // enough for a 64 by 32 texture here.
  const auto host = reinterpret_cast<uint64_t>(texels);
  std::vector<uint8_t> expected = {0x50, 0x00, 0x31, 3};
  for (int shift = 56; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(host >> shift));
  // The TLUT fields in order: 2 in four bytes, 256 entries in two (1, 0), then 8 and 2 in four
  // bytes each. These are the second call's arguments; the guest address is not sent.
  for (uint8_t b : {0, 0, 0, 2, 1, 0, 0, 0, 0, 8, 0, 0, 0, 2}) expected.push_back(b);
  expected.insert(expected.end(), {0x50, 0x00, 0x30, 1});
  for (int shift = 56; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(host >> shift));
  // Width 64, height 32, 14 and 0x55 take four bytes each, the flag 1 takes a single byte, then 9
  // and 3 take four each.
  for (uint8_t b : {0, 0, 0, 64, 0, 0, 0, 32, 0, 0, 0, 14, 0, 0, 0, 0x55, 1, 0, 0, 0, 9, 0, 0, 0, 3})
    expected.push_back(b);
  expected.push_back(0x90);
  EXPECT_EQ(bytes, expected);
  EXPECT_FALSE(gx_texture_slot_pending(1));
  EXPECT_FALSE(gx_tlut_slot_pending(3));
}

}  // namespace

namespace {

std::vector<std::string> layer_calls;

// With force untextured, the first draw after GXBegin puts the GX layer
// into its untextured state around the runtime's texgen count of 0.
TEST(GxLayerPipe, ForceUntexturedSetsTheStateBeforeTheDraw) {
  env_put("DOL_GX_CORE", "0");
  RendererCoreHooks core{};
  core.init_renderer = renderer_starts;
  renderer_core_install(&core);
  GxRuntimeConfig config{};
  config.force_untextured = true;
  ASSERT_TRUE(gx_runtime_init(0, nullptr, &config));
  // Cleared after start-up so that the list holds only calls caused by the draws below.
  layer_calls.clear();
  // The entries are positional: a change to the field order of GxLayerHooks would attach these
  // recorders to other hooks. The lambdas capture nothing and so write to the namespace-level
  // list.
  const GxLayerHooks layer{nullptr,
                           [](uint8_t n) { layer_calls.push_back("texgens " + std::to_string(n)); },
                           [] { layer_calls.push_back("before"); },
                           [] { layer_calls.push_back("after"); },
                           nullptr,
                           nullptr,
                           nullptr};
  gx_emit_set_layer_hooks(&layer);
  gx_emit_reset();
  host_fifo_write(0x90, 1);  // no GXBegin: drawn as it is
  EXPECT_TRUE(layer_calls.empty());
  host_gx_begin();
  host_fifo_write(0x90, 1);
  EXPECT_EQ(layer_calls, (std::vector<std::string>{"before", "texgens 0", "after"}));
  const std::vector<uint8_t> bytes(gx_emit_data(), gx_emit_data() + gx_emit_length());
  // The buffer is not reset between the draws, so the first 0x90 is the one sent before GXBegin.
  // The second draw is preceded by an XF load: 0x10, a length field of 0 for one word, register
  // 0x103F (the texgen count) and the value 0.
  const std::vector<uint8_t> expected = {0x90, 0x10, 0x00, 0x00, 0x10, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x90};
  EXPECT_EQ(bytes, expected);
  // The layer hooks are global and point at a local table, so they are withdrawn before the test
  // returns.
  gx_emit_set_layer_hooks(nullptr);
  gx_runtime_shutdown();
  gx_emit_reset();
  renderer_core_install(nullptr);
  env_put("DOL_GX_CORE", nullptr);
}

}  // namespace
