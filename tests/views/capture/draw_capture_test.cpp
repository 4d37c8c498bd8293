// The draw capture through the renderer's real uniform push and the gxcore
// draw submission: what it copies and records while a frame is captured,
// the records' keys and flat bounds, the held captures, the photo lists,
// the uniform pool, the section tags, and the GX layer's path where nothing
// is captured.
#include "tests/views/capture/capture_fixture.h"

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace capture_test;

// The block is pushed under three conditions: before capture, as the first push of a captured
// frame, and as the second. The copy must mirror the staging area byte for byte, because the
// offsets stored in draw records are later used to index straight into it.
TEST_F(CaptureTest, TheUniformPushCopiesItsBytesToTheSameOffsetsWhileCaptured) {
  begin();
  const uint8_t skipped[16] = {1, 2, 3};
  push_uniform(skipped, sizeof skipped);  // before any capture: nothing kept
  EXPECT_TRUE(draw_capture_current_slot().payload.empty());
  set_interp_capture(1);
  // Capture is decided at the frame begin, so the setting made above needs a new frame before a
  // push is kept.
  begin();
  ASSERT_TRUE(draw_capture_active());
  const float block[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  push_uniform(block, sizeof block);
  const BufferRange second = push_uniform(block, sizeof block);
  // The fixture sets a push alignment of 256, so the first 16-byte block takes bytes 0 to 15 and
  // the second starts at 256.
  ASSERT_EQ(second.offset, 256u);
  const std::vector<uint8_t>& payload = draw_capture_current_slot().payload;
  // The copy ends with the last pushed byte: 256 + 16 = 272, with no padding after the final
  // block.
  ASSERT_EQ(payload.size(), 256u + sizeof block);
  EXPECT_EQ(std::memcmp(payload.data() + 256, block, sizeof block), 0);
  // This compares the alignment gap between the two blocks as well, so stale bytes there would
  // also fail.
  EXPECT_EQ(std::memcmp(payload.data(), packet_.slice(Slice::Uniforms).data(), payload.size()), 0);
}

TEST_F(CaptureTest, SameUniformBlocksDrawnAgainMakeOneRecordUnlessSplitScreenWantsEach) {
  struct Case {
    bool split;
    size_t records;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
    // The modes are exclusive here: without the reset, in-between capture from the first case
    // would still be on in the split case.
    draw_capture_reset();
    if (c.split) {
      split_store_mode(1, 0);
    } else {
      set_interp_capture(1);
    }
    begin();
    Plan a;
    ASSERT_TRUE(a.submit());
    // Nothing in the plan changes between the two submissions, so the second draw reuses the
    // uniform blocks of the first.
    ASSERT_TRUE(a.submit());
    const std::vector<CapturedDraw>& draws = draw_capture_current_slot().draws;
    ASSERT_EQ(draws.size(), c.records) << "split " << c.split;
    // A record holds the same offsets that the pass binds, which is how a replay finds the draw's
    // matrices inside the copied bytes.
    EXPECT_EQ(draws[0].vertex_offset, recorded_draws()[0].vertex_constants.offset);
    EXPECT_EQ(draws[0].transform_offset, recorded_draws()[0].shared_constants.offset);
  }
}

TEST_F(CaptureTest, AFlatDrawIsWholeScreenOnlyWhenItSpansAlmostAllOfBothAxes) {
  struct Case {
    float x1, y1;
    uint8_t whole;
  };
  // Starting from -1, a far corner at 1.0 spans the full 2 units of an axis, while one at 0.7
  // spans 1.7, or 85 percent, which is too little.
  for (const Case& c : {Case{1.0f, 1.0f, 1}, Case{0.7f, 0.7f, 0}}) {
    draw_capture_reset();
    split_store_mode(1, 0);
    begin();
    Plan two(2);
    two.plan.vertices[0].position[0] = -1.0f;
    two.plan.vertices[0].position[1] = -1.0f;
    two.plan.vertices[1].position[0] = c.x1;
    two.plan.vertices[1].position[1] = c.y1;
    // An enabled blend with destination factor 1 keeps what is already in the target, and the
    // record reports it as adds_light.
    two.plan.shader.blend_enable = 1;
    two.plan.shader.blend_dst = 1;
    ASSERT_TRUE(two.submit());
    ASSERT_EQ(draw_capture_current_slot().draws.size(), 1u);
    const CapturedDraw& d = draw_capture_current_slot().draws[0];
    EXPECT_EQ(d.whole_screen, c.whole);
    EXPECT_FLOAT_EQ(d.bounds[0], -1.0f);
    EXPECT_FLOAT_EQ(d.bounds[3], c.y1);
    EXPECT_EQ(d.adds_light, 1);
    EXPECT_EQ(d.blend, 1);
    EXPECT_EQ(d.vertex_count, 2u);
  }
  // In-between frames alone want no bounds.
  draw_capture_reset();
  set_interp_capture(1);
  begin();
  ASSERT_TRUE(Plan(2).submit());
  EXPECT_EQ(draw_capture_current_slot().draws[0].bounds[2], 0.0f);
}

// The expected key is rebuilt by hand from the first 16 bytes of each vertex: 4 vertices hash 64
// bytes, and 100 vertices hash 96 because the count stops at six.
TEST_F(CaptureTest, TheGeometryKeyHashesAtMostTheFirstSixPositions) {
  set_interp_capture(1);
  for (uint32_t count : {4u, 100u}) {
    begin();
    Plan p(count);
    ASSERT_TRUE(p.submit());
    const CapturedDraw d = draw_capture_current_slot().draws.back();
    const uint32_t hashed = count < 6 ? count : 6;
    std::vector<uint8_t> positions(hashed * 16);
    for (uint32_t i = 0; i < hashed; ++i) std::memcpy(positions.data() + i * 16, &p.plan.vertices[i], 16);
    // The state key is the seed, so the same positions drawn with another state give another
    // geometry key.
    EXPECT_EQ(d.geometry_key, XXH3_64bits_withSeed(positions.data(), positions.size(), d.state_key))
        << count << " vertices";
  }
  // A later vertex does not change the key, an early one does.
  begin();
  // Index 50 lies beyond the hashed range and index 5 is the last vertex inside it, so the two
  // edits test both sides of the limit.
  Plan p(100);
  ASSERT_TRUE(p.submit());
  p.plan.vertices[50].position[0] = 9.0f;
  p.at(0.01f, 0.0f);  // new blocks, so the draw is recorded again
  ASSERT_TRUE(p.submit());
  p.plan.vertices[5].position[0] = 9.0f;
  p.at(0.02f, 0.0f);
  ASSERT_TRUE(p.submit());
  const std::vector<CapturedDraw>& draws = draw_capture_current_slot().draws;
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].geometry_key, draws[1].geometry_key);
  EXPECT_NE(draws[1].geometry_key, draws[2].geometry_key);
  // Moving vertices leaves the state key alone, which lets a draw with changed geometry still be
  // paired by state.
  EXPECT_EQ(draws[0].state_key, draws[2].state_key);
}

TEST_F(CaptureTest, ThePoolKeepsEightCopiesAndHandsOneOutAgainOnlyWhenItIsFree) {
  std::vector<UniformCopy> held;
  for (int i = 0; i < 8; ++i) held.push_back(draw_capture_buffer(64));
  UniformCopy ninth = draw_capture_buffer(64);
  EXPECT_EQ(draw_capture_pool().kept(), 8u);
  EXPECT_EQ(ninth->size(), 64u);
  // The address is noted before the copy is released, so the storage can be recognised when the
  // pool hands it out again.
  const uint8_t* reused = held[3]->data();
  held[3].reset();
  ninth.reset();  // made, not kept: it goes without the pool
  UniformCopy again = draw_capture_buffer(32);
  // Asking for 32 bytes where 64 were held shrinks the buffer in place, so the address stays the
  // same.
  EXPECT_EQ(again->data(), reused);
  EXPECT_EQ(again->size(), 32u);
  EXPECT_EQ(draw_capture_pool().kept(), 8u);
  // Let go of while handed out: the copy stays good and frees itself.
  draw_capture_pool().release_all();
  EXPECT_EQ(draw_capture_pool().kept(), 0u);
  (*again)[0] = 7;
  EXPECT_EQ((*again)[0], 7);
}

// The first half checks which view changes post the request, and the second half checks that the
// next pairing carries it out.
TEST_F(CaptureTest, LeavingAHeldViewDropsTheHeldCapturesAtTheNextPairing) {
  struct Case {
    int32_t from, to;
    uint8_t posted;
  };
  // Going from view 1 to -1 posts a request; staying at -1, or switching from view 0 to 2, does
  // not.
  for (const Case& c : {Case{1, -1, 1}, Case{-1, -1, 0}, Case{0, 2, 0}}) {
    split_settings_reset();
    draw_capture_reset();
    split_store_held_view(c.from);
    // Cleared here so that the value read below comes from the second store alone.
    draw_capture().drop_held_request.store(0);
    split_store_held_view(c.to);
    EXPECT_EQ(draw_capture().drop_held_request.load(), c.posted) << c.from << " to " << c.to;
  }

  draw_capture_reset();
  set_interp_capture(1);
  const float half[1] = {0.5f};
  begin();
  ASSERT_TRUE(Plan().at(1.0f, 0.0f).submit());
  // Nothing has been stored as held yet, so there is no earlier frame to pair with.
  EXPECT_EQ(draw_capture_pair_held(0, half, 1, uniform_bytes(), nullptr), kInBetweenNotPossible);
  draw_capture_store_held(0);
  begin();
  ASSERT_TRUE(Plan().at(1.05f, 0.0f).submit());
  std::vector<UniformCopy> copies;
  EXPECT_EQ(draw_capture_pair_held(0, half, 1, uniform_bytes(), &copies), kInBetweenMade);
  ASSERT_EQ(copies.size(), 1u);
  const uint32_t offset = draw_capture_current_slot().draws[0].vertex_offset;
  // Halfway between the held 1.0 and the current 1.05 is 1.025.
  EXPECT_FLOAT_EQ(translation_x(*copies[0], offset), 1.025f);
  // Turning the held view off empties the held captures until one is stored.
  split_store_held_view(0);
  split_store_held_view(-1);
  EXPECT_EQ(draw_capture_pair_held(0, half, 1, uniform_bytes(), &copies), kInBetweenNotPossible);
  // The vector still had the copy from the earlier pairing, so a pairing that is not possible also
  // empties its output.
  EXPECT_TRUE(copies.empty());
  // This stores the current frame, with its draw at 1.05, and pairing becomes possible again.
  draw_capture_store_held(0);
  begin();
  ASSERT_TRUE(Plan().at(1.1f, 0.0f).submit());
  EXPECT_EQ(draw_capture_pair_held(0, half, 1, uniform_bytes(), &copies), kInBetweenMade);
}

TEST_F(CaptureTest, PhotoOffEmptiesThePhotoListsAtOnceAndInterpOffReleasesTheSlotsAtTheNextBegin) {
  draw_capture_set_photo(true);
  begin();
  ASSERT_TRUE(Plan().submit());
  // Photo mode is the one setting this test has turned on so far, and it is enough to get draws
  // recorded.
  EXPECT_TRUE(draw_capture_keep_photo());
  EXPECT_EQ(draw_capture_photo_lists().draws.size(), 1u);
  EXPECT_NE(draw_capture_replay_photo(uniform_bytes(), ReplayCamera{}), nullptr);
  draw_capture_set_photo(false);
  EXPECT_TRUE(draw_capture_photo_lists().draws.empty());
  // Zero capacity shows that the memory itself is given back, where a plain clear would keep it.
  EXPECT_EQ(draw_capture_photo_lists().draws.capacity(), 0u);
  EXPECT_EQ(draw_capture_replay_photo(uniform_bytes(), ReplayCamera{}), nullptr);

  draw_capture_reset();
  set_interp_capture(1);
  begin();
  ASSERT_TRUE(Plan().submit());
  // The second frame moves the first into the previous slot, so both slots own memory before
  // capture is turned off.
  begin();
  ASSERT_TRUE(Plan().submit());
  EXPECT_GT(draw_capture_previous_slot().payload.capacity(), 0u);
  set_interp_capture(0);
  EXPECT_TRUE(draw_capture_active());  // the frame being recorded stays captured
  begin();
  EXPECT_FALSE(draw_capture_active());
  EXPECT_EQ(draw_capture().slots[0].payload.capacity(), 0u);
  EXPECT_EQ(draw_capture().slots[1].payload.capacity(), 0u);
  // With this flag cleared, a later captured frame cannot be paired with a frame from before the
  // switch.
  EXPECT_EQ(draw_capture().previous_captured, 0);
}

TEST_F(CaptureTest, SplitReplaysNeedSplitScreenACapturedFrameAndDraws) {
  begin();
  EXPECT_EQ(draw_capture_replay_current(0, uniform_bytes(), ReplayCamera{}, nullptr), nullptr);
  split_store_mode(1, 1);
  // The split setting reads as on at once, but recording still waits for the next frame begin.
  EXPECT_TRUE(draw_capture_split_on());
  begin();
  EXPECT_EQ(draw_capture_replay_current(0, uniform_bytes(), ReplayCamera{}, nullptr), nullptr);  // no draws
  ASSERT_TRUE(Plan().at(0.3f, 0.0f).submit());
  const UniformCopy current = draw_capture_replay_current(1, uniform_bytes(), ReplayCamera{}, nullptr);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->size(), uniform_bytes());
  const uint32_t offset = draw_capture_current_slot().draws[0].vertex_offset;
  // A default camera leaves the position matrix as it was drawn, so the translation comes back
  // unchanged.
  EXPECT_FLOAT_EQ(translation_x(*current, offset), 0.3f);
  // An in-between copy stands in for the frame's own bytes.
  UniformCopy between = draw_capture_buffer(uniform_bytes());
  std::memcpy(between->data(), draw_capture_current_slot().payload.data(), uniform_bytes());
  const float moved = 0.1f;
  // Byte 12 of the block is the fourth float of the first matrix row, the x translation.
  std::memcpy(between->data() + offset + 12, &moved, 4);
  const UniformCopy view = draw_capture_replay_between(0, between, uniform_bytes(), ReplayCamera{}, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_FLOAT_EQ(translation_x(*view, offset), 0.1f);
  split_store_mode(0, 0);
  // Turning split screen off stops replays immediately, without waiting for a new frame.
  EXPECT_EQ(draw_capture_replay_between(0, between, uniform_bytes(), ReplayCamera{}, nullptr), nullptr);
}

// The tag sits in the bytes at 12, 28 and 44, where the three translation floats of a 3 by 4
// matrix begin. On a little-endian machine these are their lowest bytes, so the tag hardly changes
// the position.
TEST_F(CaptureTest, ASectionTagNamesTheViewsOfADraw) {
  struct Case {
    uint8_t b12, b28, b44;
    int32_t view;
    bool matches;
  };
  // The outer two bytes must be D2 and E5. The middle one selects the view: A0 matches view 0, A1
  // matches view 1, and A2 matches both.
  const Case cases[] = {
      {0xD2, 0xA0, 0xE5, 0, true},  {0xD2, 0xA0, 0xE5, 1, false}, {0xD2, 0xA1, 0xE5, 1, true},
      {0xD2, 0xA2, 0xE5, 0, true},  {0xD2, 0xA2, 0xE5, 1, true},  {0xD3, 0xA0, 0xE5, 0, false},
      {0xD2, 0xA0, 0xE4, 0, false},
  };
  for (const Case& c : cases) {
    float m[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    auto* bytes = reinterpret_cast<uint8_t*>(m);
    bytes[12] = c.b12;
    bytes[28] = c.b28;
    bytes[44] = c.b44;
    EXPECT_EQ(captured_draw_matches_pattern(c.view, m), c.matches)
        << std::hex << int(c.b12) << " " << int(c.b28) << " " << int(c.b44) << " view " << c.view;
  }
  EXPECT_FALSE(captured_draw_matches_pattern(0, nullptr));
}

// Interpolation is requested, yet with gxcore off neither the pushes nor the draws of two frames
// leave anything in the slot.
TEST_F(CaptureTest, OnTheGxLayersPathNothingIsCapturedAndTheLiveFrameStandsAlone) {
  draw_capture_set_gxcore(false);
  set_interp_capture(1);
  begin();
  EXPECT_FALSE(draw_capture_active());
  const float block[4] = {1, 2, 3, 4};
  push_uniform(block, sizeof block);
  ASSERT_TRUE(Plan().submit());
  begin();
  ASSERT_TRUE(Plan().at(0.1f, 0.0f).submit());
  EXPECT_TRUE(draw_capture_current_slot().payload.empty());
  EXPECT_TRUE(draw_capture_current_slot().draws.empty());
  const float live[1] = {1.0f};
  const std::vector<FrameOutput> one = plan_views(live);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].type, kOutputLive);
  const float two[2] = {0.5f, 1.0f};
  const std::vector<FrameOutput> shown = plan_views(two);
  // Without an in-between picture for factor 0.5, the live frame takes the first output and the
  // second repeats it, so the number of outputs still equals the number of factors.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].type, kOutputLive);
  EXPECT_EQ(shown[1].type, kOutputRepeat);
  EXPECT_EQ(replay_stats().kind, int32_t(kInBetweenNotPossible));
}

}  // namespace
