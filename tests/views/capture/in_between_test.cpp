// In-between frames from two captured frames of real submissions: pairing by
// geometry, then by state, in order of occurrence; the matrix, row and point
// tests; the refusals; the interpolated copies and the statistics.
#include "tests/views/capture/capture_fixture.h"

#include <cmath>
#include <vector>

namespace {

using namespace capture_test;

// Tests draw two frames and then call run, which compares the current slot with the previous one.
class InBetweenTest : public CaptureTest {
 protected:
  void SetUp() override {
    // The base set-up resets the capture, so interpolation has to be turned on after it.
    CaptureTest::SetUp();
    set_interp_capture(1);
  }
  // Call this after the frame's last submission, since the size of the copies is taken from the
  // uniform bytes pushed so far.
  uint32_t run(std::vector<float> factors, std::vector<UniformCopy>* copies) {
    return capture_in_between(factors.data(), uint32_t(factors.size()), uniform_bytes(), copies);
  }
  // Copies keep the current frame's layout, so an offset from the current slot is also valid in a
  // copy.
  uint32_t offset(size_t draw) const { return draw_capture_current_slot().draws[draw].vertex_offset; }
};

// Both draws find their partner, but with no matrix changed there is nothing to interpolate and no
// copy is made.
TEST_F(InBetweenTest, TwoIdenticalFramesAreStill) {
  for (int frame = 0; frame < 2; ++frame) {
    begin();
    ASSERT_TRUE(Plan().at(1.0f, 2.0f).submit());
    ASSERT_TRUE(Plan(6).at(-1.0f, 2.0f).submit());
  }
  std::vector<UniformCopy> copies;
  EXPECT_EQ(run({0.5f}, &copies), kInBetweenStill);
  EXPECT_TRUE(copies.empty());
  const ReplayStats s = replay_stats();
  EXPECT_EQ(s.draws, 2u);
  EXPECT_EQ(s.matched, 2u);
  EXPECT_EQ(s.loose, 0u);
  EXPECT_EQ(s.kind, int32_t(kInBetweenStill));
}

TEST_F(InBetweenTest, NothingBeforeTheFirstCapturedFrameOrWithoutFactors) {
  begin();
  ASSERT_TRUE(Plan().submit());
  EXPECT_EQ(run({0.5f}, nullptr), kInBetweenNotPossible);
  begin();
  // A previous frame exists this time, so the empty factor list is what prevents the result.
  ASSERT_TRUE(Plan().submit());
  EXPECT_EQ(run({}, nullptr), kInBetweenNotPossible);
  EXPECT_EQ(replay_stats().draws, 0u);
}

TEST_F(InBetweenTest, AFrameWhoseEveryDrawHasANewStateIsACut) {
  begin();
  ASSERT_TRUE(Plan(4).at(1.0f, 0.0f).submit());
  ASSERT_TRUE(Plan(6).at(2.0f, 0.0f).submit());
  begin();
  // Plan b differs from the earlier draws only in its vertex count, and that alone keeps it from
  // being paired by state.
  Plan a(5), b(7);
  a.plan.config_key = 0x51;
  ASSERT_TRUE(a.at(1.0f, 0.0f).submit());
  ASSERT_TRUE(b.at(2.0f, 0.0f).submit());
  std::vector<UniformCopy> copies;
  EXPECT_EQ(run({0.5f}, &copies), kInBetweenRefused);
  EXPECT_TRUE(copies.empty());
  EXPECT_EQ(replay_stats().matched + replay_stats().loose, 0u);
  EXPECT_EQ(replay_stats().kind, int32_t(kInBetweenRefused));
}

// Four draws whose matrices turn a quarter in one frame: implausible moves.
TEST_F(InBetweenTest, FourJumpsOfFourChangedMatricesRefuseTheRunAndThreeDoNot) {
  struct Case {
    int jumps;
    uint32_t result;
  };
  // Four failed matrices out of four changed refuse the whole frame; with three out of four the
  // remaining move is still interpolated.
  for (const Case& c : {Case{4, kInBetweenRefused}, Case{3, kInBetweenMade}}) {
    draw_capture_reset();
    set_interp_capture(1);
    for (int frame = 0; frame < 2; ++frame) {
      begin();
      for (int i = 0; i < 4; ++i) {
        Plan p(4);
        p.at(1.0f + float(i), 1.0f);
        if (frame == 1 && i < c.jumps) {
          auto& m = p.plan.vertex_constants.posnormalmatrix;
          // These four entries turn the matrix by 90 degrees about z and leave the translation
          // alone, so it is the rotation that fails the test.
          m[0][0] = 0.0f, m[0][1] = -1.0f, m[1][0] = 1.0f, m[1][1] = 0.0f;
        } else if (frame == 1) {
          p.at(1.0f + float(i) + 0.1f, 1.0f);  // a plausible move
        }
        ASSERT_TRUE(p.submit());
      }
    }
    EXPECT_EQ(run({0.5f}, nullptr), c.result) << c.jumps << " jumps";
    // A matrix that fails its test still counts as moved, so both cases report four.
    EXPECT_EQ(replay_stats().moved, 4u);
    EXPECT_EQ(replay_stats().jumped, uint32_t(c.jumps));
  }
}

TEST_F(InBetweenTest, DrawsOfOneGeometryPairFirstWithFirst) {
  const float before[3] = {1.0f, 2.0f, 3.0f}, after[3] = {1.2f, 2.2f, 3.2f};
  for (const float* xs : {before, after}) {
    begin();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Plan(4).at(xs[i], 1.0f).submit());
  }
  std::vector<UniformCopy> copies;
  ASSERT_EQ(run({0.5f}, &copies), kInBetweenMade);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(replay_stats().matched, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(translation_x(*copies[0], offset(i)), before[i] + 0.1f, 1e-5) << i;
}

// A translation that moves by half its length is plausible for a draw whose
// geometry is the same, not for one matched only by its state.
TEST_F(InBetweenTest, AHalfLengthMoveFailsPairedByStateAndPassesPairedByGeometry) {
  struct Case {
    bool same_geometry;
    uint32_t result;
    uint32_t jumped;
  };
  // The move from 2.0 to 3.0 is half the starting length. Paired by state it counts as a jump, and
  // since no other draw moved the result is still, not refused.
  for (const Case& c : {Case{true, kInBetweenMade, 0}, Case{false, kInBetweenStill, 1}}) {
    draw_capture_reset();
    set_interp_capture(1);
    begin();
    ASSERT_TRUE(Plan(4).at(2.0f, 0.0f).submit());
    begin();
    Plan moved(4);
    // A small nudge to the first vertex changes the geometry key but not the state key, which
    // forces the looser pairing.
    if (!c.same_geometry) moved.plan.vertices[0].position[0] += 0.01f;
    ASSERT_TRUE(moved.at(3.0f, 0.0f).submit());
    EXPECT_EQ(run({0.5f}, nullptr), c.result);
    EXPECT_EQ(replay_stats().matched, c.same_geometry ? 1u : 0u);
    EXPECT_EQ(replay_stats().loose, c.same_geometry ? 0u : 1u);
    EXPECT_EQ(replay_stats().moved, 1u);
    EXPECT_EQ(replay_stats().jumped, c.jumped);
  }
  const float a[12] = {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0};
  const float b[12] = {1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0};
  EXPECT_TRUE(in_between_matrix_test(a, b, false));
  // The last argument selects the stricter limit used for draws paired by state.
  EXPECT_FALSE(in_between_matrix_test(a, b, true));
}

TEST_F(InBetweenTest, AProjectionThatTurnsFlatIsNotInterpolatedButOneThatZoomsIs) {
  struct Case {
    float p33;
    float p00;
    bool interpolated;
  };
  // In the first case the bottom right entry becomes 0, and in the second only the horizontal
  // scale changes, from 1.0 to 1.1.
  for (const Case& c : {Case{0.0f, 1.0f, false}, Case{1.0f, 1.1f, true}}) {
    draw_capture_reset();
    set_interp_capture(1);
    begin();
    ASSERT_TRUE(Plan(4).at(1.0f, 0.0f).submit());
    begin();
    Plan p(4);
    p.plan.vertex_constants.projection[3][3] = c.p33;
    p.plan.vertex_constants.projection[0][0] = c.p00;
    ASSERT_TRUE(p.at(1.1f, 0.0f).submit());
    std::vector<UniformCopy> copies;
    // The position matrix moves from 1.0 to 1.1 in both cases, so a copy is made even when the
    // projection is left out.
    ASSERT_EQ(run({0.5f}, &copies), kInBetweenMade);
    ASSERT_EQ(in_between_vertex_changes().size(), 1u);
    // Bit 1 of the change mask stands for the projection matrix.
    EXPECT_EQ((in_between_vertex_changes()[0].bits & 2u) != 0, c.interpolated);
    float p33 = 0.0f;
    // The projection starts at byte 96, and its last entry is 15 floats further on: 96 + 60 = 156.
    std::memcpy(&p33, copies[0]->data() + offset(0) + 156, 4);
    EXPECT_EQ(p33, c.p33);  // never between flat and perspective
  }
}

TEST_F(InBetweenTest, FactorsAreClampedToTheTwoFrames) {
  begin();
  ASSERT_TRUE(Plan(4).at(1.0f, 0.0f).submit());
  begin();
  ASSERT_TRUE(Plan(4).at(1.2f, 0.0f).submit());
  std::vector<UniformCopy> copies;
  // Factor 1.5 becomes 1 and -0.5 becomes 0, so no copy goes beyond either frame; 0.25 gives 1.0 +
  // 0.25 * 0.2 = 1.05. The copies come back in the order of the factors.
  ASSERT_EQ(run({1.5f, -0.5f, 0.25f}, &copies), kInBetweenMade);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_FLOAT_EQ(translation_x(*copies[0], offset(0)), 1.2f);
  EXPECT_FLOAT_EQ(translation_x(*copies[1], offset(0)), 1.0f);
  EXPECT_FLOAT_EQ(translation_x(*copies[2], offset(0)), 1.05f);
  // Everything else of the copy is the current frame's.
  EXPECT_EQ(copies[2]->size(), uniform_bytes());
  // The first 96 bytes hold the position and normal matrices; the rest of the 688-byte vertex
  // block must match the captured frame.
  EXPECT_EQ(std::memcmp(copies[2]->data() + offset(0) + 96,
                        draw_capture_current_slot().payload.data() + offset(0) + 96, 688 - 96),
            0);
}

// One shared block carries four changes: a matrix that moves, a matrix that jumps, a light and a
// post-transform row. Each is judged separately, so the jump does not hold back the others.
TEST_F(InBetweenTest, TransformBlocksInterpolateTheirPlausibleMatricesAndLights) {
  for (int frame = 0; frame < 2; ++frame) {
    begin();
    Plan p(4);
    p.plan.shader.vtx_posmtx = 1;
    // A position matrix takes three rows of four floats, so matrix 0 is rows 0 to 2 and matrix 1
    // is rows 3 to 5.
    auto& rows = p.shared.transformmatrices;
    rows[0][0] = rows[1][1] = rows[2][2] = 1.0f;
    rows[0][3] = frame == 0 ? 4.0f : 5.0f;  // position matrix 0 moves
    rows[3][0] = rows[4][1] = rows[5][2] = 1.0f;
    rows[3][3] = frame == 0 ? 1.0f : 50.0f;  // position matrix 1 jumps
    p.shared.lights[2].pos[0] = frame == 0 ? 10.0f : 12.0f;
    p.shared.lights[2].dir[2] = 1.0f;
    p.shared.posttransformmatrices[63][1] = frame == 0 ? 0.5f : 0.6f;  // the last group, of one row
    ASSERT_TRUE(p.submit());
  }
  std::vector<UniformCopy> copies;
  ASSERT_EQ(run({0.5f}, &copies), kInBetweenMade);
  ASSERT_EQ(in_between_transform_changes().size(), 1u);
  const TransformChange& t = in_between_transform_changes()[0];
  EXPECT_EQ(t.position_bits, 1u);
  EXPECT_EQ(t.light_bits, 1u << 2);
  // Post-transform rows are grouped in threes, so row 63 belongs to group 63 / 3 = 21.
  EXPECT_EQ(t.post_bits, 1u << 21);
  // The counters cover the two position matrices; the light and the post-transform row also
  // changed but are not counted.
  EXPECT_EQ(replay_stats().moved, 2u);
  EXPECT_EQ(replay_stats().jumped, 1u);
  const uint8_t* block = copies[0]->data() + draw_capture_current_slot().draws[0].transform_offset;
  float x = 0, jump = 0, light = 0, post = 0;
  std::memcpy(&x, block + 12, 4);
  std::memcpy(&jump, block + 48 + 12, 4);
  // Lights start at byte 1024, after 64 rows of 16 bytes. Each takes 80 bytes with its position at
  // byte 48, so eight of them end at 1664, where the post-transform rows begin.
  std::memcpy(&light, block + 1024 + 2 * 80 + 48, 4);
  std::memcpy(&post, block + 1664 + 63 * 16 + 4, 4);
  EXPECT_FLOAT_EQ(x, 4.5f);
  EXPECT_FLOAT_EQ(jump, 50.0f);  // it failed its test: it jumps at the live frame
  EXPECT_FLOAT_EQ(light, 11.0f);
  EXPECT_FLOAT_EQ(post, 0.55f);
}

TEST(InBetweenTests, RowsAndPointsMoveByAtMostAQuarterOfTheirScale) {
  const float a[4] = {0.0f, 0.0f, 0.0f, 4.0f};
  const float near_row[4] = {1.0f, 0.0f, 0.0f, 4.0f};
  const float far_row[4] = {1.1f, 0.0f, 0.0f, 4.0f};
  // The largest entry is 4.0, so the limit is 1.0. A change of exactly 1.0 passes and 1.1 fails,
  // which makes the limit inclusive.
  EXPECT_TRUE(in_between_row_test(a, near_row, 1));
  EXPECT_FALSE(in_between_row_test(a, far_row, 1));
  const float small[4] = {0.0f, 0.0f, 0.0f, 0.0f}, quarter[4] = {0.25f, 0.0f, 0.0f, 0.0f};
  // An all-zero row would otherwise have a limit of zero and reject every change; with the scale
  // raised to 1, a step of 0.25 still passes.
  EXPECT_TRUE(in_between_row_test(small, quarter, 1));  // scale at least 1
  const float p[3] = {2.0f, 0.0f, 0.0f}, q[3] = {4.0f, 0.0f, 0.0f}, r[3] = {4.2f, 0.0f, 0.0f};
  // Starting from 2.0, a point may move by 2.0 but not by 2.2, so its limit lies between those two
  // distances.
  EXPECT_TRUE(in_between_point_test(p, q));
  EXPECT_FALSE(in_between_point_test(p, r));
}

}  // namespace
