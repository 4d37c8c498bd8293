// Renderer entry points: the settings' ranges, the frame-rate list, and the
// stream-ordered changes, in the stream on the threaded game thread and at
// once elsewhere.
#include "gx_runtime/entry/renderer_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/timing/retrace_clock.h"

namespace {

// The settings and hook tables under test are process-wide, so a test that installs a table or
// callback takes it out again with a null one before it ends. The list and packing functions work
// only on what they are passed and are checked value by value or at fixed byte offsets. The
// remaining tests go through the public entries and look at what reached the hook, the FIFO buffer
// or the countdown.
TEST(RendererEntry, PhotoAspectOutsideItsRangeIsNone) {
  for (const auto& [given, stored] :
       std::vector<std::pair<float, float>>{{0.1f, 0}, {10.0f, 0}, {0.5f, 0.5f}}) {
    // The setter returns 0 for refused and accepted values alike; only the getter tells them
    // apart.
    EXPECT_EQ(dol_vantor_set_photo_aspect(given), 0);
    EXPECT_EQ(dol_vantor_photo_aspect(), stored) << given;
  }
}

TEST(RendererEntry, TheFrameRateList) {
  int32_t out[8] = {};
  // The period is in nanoseconds: 1,000,000,000 / 16,683,350 is about 59.94, which rounds to 60.
  EXPECT_EQ(refresh_rate_list(nullptr, 0, 16'683'350, out, 8), 1u);  // 59.94 Hz, no fast modes
  EXPECT_EQ(out[0], 60);
  EXPECT_EQ(refresh_rate_list(nullptr, 0, 16'683'350, out, 0), 0u);
  const int32_t modes[] = {144, 60, 75, 120, 144};
  ASSERT_EQ(refresh_rate_list(modes, 5, 6'944'444, out, 8), 4u);  // measured 144
  // The list comes out sorted, with the repeated 144 and the measured 144 merged into one entry.
  EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{60, 75, 120, 144}));
  // The result is the number of entries written, cut to the capacity, not the number available.
  EXPECT_EQ(refresh_rate_list(modes, 5, 6'944'444, out, 2), 2u);
}

// The display's rate and the frame-rate list come from the frame-timing
// table the renderer fills: its measured period and its fullscreen modes.
TEST(RendererEntry, TheDisplayRateAndTheListAskTheTimingTable) {
  FrameTimingHooks hooks{};
  hooks.display_frame_period = [] { return uint64_t{6'944'444}; };
  hooks.fullscreen_refresh_rates = [](int32_t* out, uint32_t capacity) {
    const int32_t rates[] = {120, 165};
    uint32_t n = 0;
    for (; n < 2 && n < capacity; ++n) out[n] = rates[n];
    return n;
  };
  frame_timing_install(&hooks);
  EXPECT_EQ(dol_vantor_display_hz(), 144);
  int32_t out[8] = {};
  ASSERT_EQ(dol_vantor_refresh_rates(out, 8), 4u);
  // Neither hook reports 60, so the list adds it itself; 144 comes from the measured period and
  // the other two from the modes.
  EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{60, 120, 144, 165}));
  frame_timing_install(nullptr);
  EXPECT_EQ(dol_vantor_display_hz(), 60);
  EXPECT_EQ(dol_vantor_refresh_rates(out, 8), 1u);
}

TEST(RendererEntry, SplitViewRecordsArePackedAsTheyTravel) {
  uint8_t block[36];
  for (int k = 0; k < 36; ++k) block[k] = static_cast<uint8_t>(k);
  uint8_t record[60];
  pack_split_view(record, 1, block, 1.0f, 2.0f, 3.0f, 4.0f, 7);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(std::memcmp(record + 4, block, 36), 0);
  float d = 0;
  // The block ends at 4 + 36 = 40 and four floats follow, so the last one sits at 40 + 3 * 4 = 52
  // and the final byte at 56.
  std::memcpy(&d, record + 52, 4);
  EXPECT_EQ(d, 4.0f);
  EXPECT_EQ(record[56], 7);
  EXPECT_EQ(record[57] | record[58] | record[59], 0);

  uint8_t p2[32];
  pack_player2_view(p2, 1, nullptr, 5.0f, 6.0f, 1.5f, -1);
  // Starting from 1 makes sure that the 0 checked below was read from the record.
  float x = 1;
  std::memcpy(&x, p2 + 4, 4);
  EXPECT_EQ(x, 0.0f);  // no position given
  float aspect = 0;
  std::memcpy(&aspect, p2 + 24, 4);
  EXPECT_EQ(aspect, 1.5f);
}

// At namespace scope, so that the hook's lambda can write it without a capture.
uint32_t applied_state = 0;

TEST(RendererEntry, OffTheGameThreadChangesApplyAtOnce) {
  const SplitViewHooks hooks{[](uint32_t state) { applied_state = state; }, nullptr, nullptr, nullptr};
  split_view_hooks_install(&hooks);
  // Emptied first, so that any byte found later would have come from the setter.
  fifo_stream_reset();
  dol_vantor_set_split_view_state(2);
  EXPECT_EQ(applied_state, 2u);
  EXPECT_TRUE(fifo_current_buffer().empty());
  split_view_hooks_install(nullptr);
}

TEST(RendererEntry, EfbPeeksKeepReadBackOnFor120Presents) {
  dol_vantor_note_efb_peek();  // no consumer: nothing
  EXPECT_FALSE(efb_peek_countdown_step());
  dol_vantor_set_efb_readback_callback([](const uint8_t*, uint32_t, uint32_t, void*) { return true; },
                                       nullptr);
  // One peek is worth 120 true steps; the step after them returns false and ends the loop.
  dol_vantor_note_efb_peek();
  int presents = 0;
  while (efb_peek_countdown_step()) ++presents;
  EXPECT_EQ(presents, 120);
  dol_vantor_set_efb_readback_callback(nullptr, nullptr);
}

}  // namespace
