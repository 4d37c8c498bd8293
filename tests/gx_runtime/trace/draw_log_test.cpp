// The draw logs: the switches' numbers, the filters by limit, draw index,
// frame and sequence, the lit-only filter, and the runtime's start-up that
// hands the default sink's records to the log when it is asked for.
#include "gx_runtime/trace/draw_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/timing/frame_end.h"
#include "platform/env.h"

namespace {

// Steps on by one character after a hit, so overlapping matches count too.
size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Fills in just enough state for the lines the tests look for. Viewport and matrix values are
// stored as the bit patterns of floats, so 320.0f has to go through bit_cast to print as 320. The
// projection is left unset on purpose, as one test expects it to be logged as invalid.
DrawRecord record_with_sequence(uint32_t sequence) {
  DrawRecord record{};
  record.sequence = sequence;
  record.primitive = 0x90;
  record.vertex_count = 3;
  record.state.position_matrix = 0;
  record.state.complete_matrix_mask = 1;
  record.state.flags = DRAW_VIEWPORT_CAPTURED;
  record.state.viewport[0] = std::bit_cast<uint32_t>(320.0f);
  record.xf->position[0][0] = std::bit_cast<uint32_t>(1.0f);
  return record;
}

// Settings go in after the capture starts, because configuring prints a line of its own that the
// tests read. The frame reset makes the draws land in frame 1. The second argument of gx_draw_log
// is a running count from 1, while the logged draw index starts at 0: i = 5 passes sequence 105
// and count 6, and is logged as draw=5.
std::string log_draws(const DrawLogSettings& settings, uint32_t draws) {
  gx_frame_end_reset();
  testing::internal::CaptureStderr();
  draw_log_configure(settings);
  for (uint32_t i = 0; i < draws; ++i) gx_draw_log(record_with_sequence(100 + i), i + 1);
  return testing::internal::GetCapturedStderr();
}

// Text without a leading digit, empty text and null all give the fallback passed as the second
// argument.
TEST(DrawLog, NumbersTakeTheirLeadingDigits) {
  EXPECT_EQ(draw_log_number("12x", 0), 12u);
  EXPECT_EQ(draw_log_number("", 5), 5u);
  EXPECT_EQ(draw_log_number(nullptr, 1), 1u);
  EXPECT_EQ(draw_log_number("x1", 1), 1u);
  env_put("DOL_VANTOR_RECOMP_DRAW_TRANSFORM_LOG", "1");
  env_put("DOL_VANTOR_RECOMP_DRAW_TRANSFORM_LIMIT", "0");
  DrawLogSettings s = draw_log_settings_from_environment();
  EXPECT_TRUE(s.on());
  EXPECT_EQ(s.limit, 1u);  // 0 becomes 1
  EXPECT_EQ(s.draw, -1);
  EXPECT_FALSE(s.sequence_on);
  env_put("DOL_VANTOR_RECOMP_DRAW_TRANSFORM_DRAW", "5");
  env_put("DOL_VANTOR_RECOMP_DRAW_TRANSFORM_SEQUENCE", "77");
  s = draw_log_settings_from_environment();
  EXPECT_EQ(s.draw, 5);
  EXPECT_TRUE(s.sequence_on);
  EXPECT_EQ(s.sequence, 77u);
  // The environment is shared by the whole process. A log switch left set would break the start-up
  // test, which expects no observer at first and then the default draw and limit.
  for (const char* name :
       {"DOL_VANTOR_RECOMP_DRAW_TRANSFORM_LOG", "DOL_VANTOR_RECOMP_DRAW_TRANSFORM_LIMIT",
        "DOL_VANTOR_RECOMP_DRAW_TRANSFORM_DRAW", "DOL_VANTOR_RECOMP_DRAW_TRANSFORM_SEQUENCE"})
    env_put(name, nullptr);
}

TEST(DrawLog, FiltersPickTheDrawsAsked) {
  DrawLogSettings only{};
  only.transform_log = true;
  only.draw = -1;
  only.limit = 1;
  std::string said = log_draws(only, 3);
  // The needle has "frame=" right after "draw-transform", so the "log enabled" line is not
  // counted.
  EXPECT_EQ(count(said, "[gfx] draw-transform frame="), 1u) << said;  // the limit of one in the whole run
  EXPECT_NE(said.find("sequence=any limit=1"), std::string::npos);
  EXPECT_NE(said.find("[gfx] draw-transform viewport 320 0 0 0 0 0"), std::string::npos) << said;
  EXPECT_NE(said.find("[gfx] draw-transform projection invalid"), std::string::npos);
  EXPECT_NE(said.find("[gfx] draw-transform pnmtx[0] 1 0 0 0 |"), std::string::npos) << said;

  DrawLogSettings sixth = only;
  sixth.draw = 5;
  // Raised above one so that the single line found is due to the draw filter and not to the limit.
  sixth.limit = 10;
  said = log_draws(sixth, 8);
  EXPECT_EQ(count(said, "[gfx] draw-transform frame="), 1u) << said;
  EXPECT_NE(said.find("frame=1 draw=5 seq=105 "), std::string::npos) << said;

  DrawLogSettings by_sequence = only;
  by_sequence.sequence_on = true;
  by_sequence.sequence = 102;
  // The limit is still one, yet the third draw is logged: draws turned away by a filter do not use
  // up the limit.
  said = log_draws(by_sequence, 4);
  EXPECT_NE(said.find("draw=2 seq=102 "), std::string::npos) << said;

  DrawLogSettings later_frame = only;
  // No frame is ended while the helper logs, so every draw belongs to frame 1 and none matches.
  later_frame.frame = 2;
  said = log_draws(later_frame, 4);
  EXPECT_EQ(count(said, "[gfx] draw-transform frame="), 0u) << said;
  draw_log_configure(DrawLogSettings{});
}

TEST(DrawLog, LitOnlyKeepsDrawsWithALitChannel) {
  DrawLogSettings lit{};
  lit.light_log = true;
  lit.lit_only = true;
  lit.draw = -1;
  lit.limit = 10;
  gx_frame_end_reset();
  draw_log_configure(lit);
  testing::internal::CaptureStderr();
  DrawRecord unlit = record_with_sequence(1);
  unlit.xf->registers_1009_mask = 1u << 5;
  unlit.xf->registers_1009[5] = 0x2;  // lighting on, no light selected
  gx_draw_log(unlit, 1);
  DrawRecord one_light = record_with_sequence(2);
  // The shift binds first, giving 1 | 0x20 = 0x21, the chan_mask expected below: registers 0 and 5
  // are present.
  one_light.xf->registers_1009_mask = 1u | 1u << 5;
  // Register 0 supplies numchans.
  one_light.xf->registers_1009[0] = 1;
  one_light.xf->registers_1009[5] = 0x2 | 0x4;  // light 0
  one_light.xf->light_mask[0] = 0xFFFF;
  // Word 3 of the light is what the log prints as its colour.
  one_light.xf->light[0][3] = 0xFF8040FF;
  gx_draw_log(one_light, 2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(said, "[gfx] draw-transform frame="), 1u) << said;
  EXPECT_NE(said.find("seq=2 "), std::string::npos);
  EXPECT_NE(said.find("[gfx] draw-light frame=1 draw=1 chan_mask=0x021 numchans=1"), std::string::npos)
      << said;
  EXPECT_NE(
      said.find(
          "[gfx] draw-light cctrl0=0x00000006 lit=1 matsrc=0 ambsrc=0 diffunc=0 attnfunc=0 lights=0x01"),
      std::string::npos)
      << said;
  EXPECT_NE(said.find("[gfx] draw-light light[0] mask=0xFFFF col=0xFF8040FF"), std::string::npos) << said;
  draw_log_configure(DrawLogSettings{});
}

// One capture spans both start-ups, so the count of one at the end also shows that the first,
// without the switch, announced nothing. The variable must be set before gx_runtime_init, which
// decides whether to attach the observer; shutdown detaches it again.
TEST(DrawLog, StartUpHandsTheSinksRecordsToTheLogOnlyWhenAsked) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_EQ(gxcore_sink().record_observer, nullptr);
  gx_runtime_shutdown();
  env_put("DOL_VANTOR_RECOMP_DRAW_LIGHT_LOG", "1");
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_NE(gxcore_sink().record_observer, nullptr);
  gx_runtime_shutdown();
  EXPECT_EQ(gxcore_sink().record_observer, nullptr);
  env_put("DOL_VANTOR_RECOMP_DRAW_LIGHT_LOG", nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(said, "[gfx] draw-transform log enabled frame=0 draw=-1 min_frame=0 sequence=any limit=1"),
            1u)
      << said;
  // The log settings outlive a test, so defaults are put back for whatever runs next.
  draw_log_configure(DrawLogSettings{});
}

}  // namespace
