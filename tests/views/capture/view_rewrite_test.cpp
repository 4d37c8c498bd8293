// The per-view rewrite on synthetic capture slots with hand-built uniform
// payloads: perspective projections, flat overlays hidden, moved to their
// half or turned as a flare chain, room sections' tags, and the mist rows
// re-aimed at player 2's view with their log.
#include "views/capture/view_rewrite.h"
#include "views/capture/draw_capture.h"
#include "views/capture/split_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vantor::gfx;

// Stored row by row. The last row makes clip w equal to -z, so a point ahead of the camera at
// negative z is divided by its distance. kScreen's last row keeps w at 1, which is what makes a
// draw flat.
constexpr Matrix4 kPerspective = {1.3f, 0, 0, 0, 0, 1.73f, 0, 0, 0, 0, -1.0f, -0.2f, 0, 0, -1.0f, 0};
// A 640 x 480 screen of 2D coordinates, y down.
constexpr Matrix4 kScreen = {1.0f / 320, 0, 0, -1, 0, -1.0f / 240, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
// Sends every vertex to the one point (2, 0, 0, 1). That lies outside the -1 to 1 clip range, so
// nothing of the draw reaches the picture.
constexpr Matrix4 kHidden = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<float, 12> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A captured frame built by hand: 688-byte vertex blocks 256 bytes apart
// from 256 bytes in, and the draws that use them.
struct Frame {
  CaptureSlot slot;

  // Appends a zero-filled block and returns its offset rather than a pointer, since a later resize
  // may move the payload. The 688 bytes are padded to 768, the next multiple of 256. An empty
  // payload gives offset 256 and grows to 1024 bytes; the next call computes 256 + 1024 / 768 *
  // 768 = 1024, directly behind the first.
  uint32_t block(const Matrix4& projection, const std::array<float, 12>& position = kIdentity) {
    const auto offset = uint32_t(256 + slot.payload.size() / 768 * 768);
    slot.payload.resize(offset + 768, 0);
    std::memcpy(slot.payload.data() + offset, position.data(), 48);
    std::memcpy(slot.payload.data() + offset + 96, projection.data(), 64);
    return offset;
  }
  // A flat draw whose corners span `bounds` in device coordinates.
  CapturedDraw& draw(uint32_t offset, std::array<float, 4> bounds = {}, uint32_t vertices = 4) {
    CapturedDraw d;
    d.vertex_offset = offset;
    d.transform_offset = 0xFFFFFF00u;  // none
    d.bounds = bounds;
    d.vertex_count = vertices;
    slot.draws.push_back(d);
    // The reference is good until the next draw is added, as the vector may then reallocate. Tests
    // use it at once to set one more field.
    return slot.draws.back();
  }
  // A sprite of one screen unit square centred at (x, y) in device
  // coordinates, in its own block.
  void sprite_at(uint32_t offset, float x, float y) {
    // The caller passes the block offset, so several sprites can share one block and its
    // projection, as the flare chains below do.
    draw(offset, {x - 0.01f, y - 0.01f, x + 0.01f, y + 0.01f});
  }
  // Marks the matrix at `at` in one byte of each row's fourth float, the translation. On a
  // little-endian host these are the lowest bytes, so on a zero translation the mark adds less
  // than 1e-42 and the matrix still places things as before.
  void tag(uint32_t at, uint8_t section) {
    slot.payload[at + 12] = 0xD2;
    slot.payload[at + 28] = section;
    slot.payload[at + 44] = 0xE5;
  }
  float f(const std::vector<uint8_t>& bytes, uint32_t at) const {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  void put(uint32_t at, float v) { std::memcpy(slot.payload.data() + at, &v, 4); }
};

Matrix4 projection_of(const std::vector<uint8_t>& bytes, uint32_t block) {
  Matrix4 p;
  std::memcpy(p.data(), bytes.data() + block + 96, 64);
  return p;
}

SplitViewParams view_params(float yaw = 0.0f, std::array<float, 3> eye = {}, float aspect = 1.3333334f,
                            uint8_t hide = 1) {
  SplitViewParams v;
  const float c = std::cos(yaw), s = std::sin(yaw);
  // A turn about y, stored row by row; yaw 0 gives the identity. The third column, (sin, 0, cos),
  // is the view's back axis, which the mist tests read as elements 2, 5 and 8.
  v.basis = {c, 0, s, 0, 1, 0, -s, 0, c};
  v.position = eye;
  v.zoom = 1.0f;
  // The aspect ratio travels as the bits of a float in an integer field, so it must be bit-cast
  // and not converted.
  v.reserved = std::bit_cast<uint32_t>(aspect);
  v.flag = hide;
  return v;
}

UniformCopy rewrite(const Frame& frame, int32_t view, const SplitViewParams& params,
                    const SplitCornerContext* context = nullptr) {
  ViewRewrite r;
  // The request holds pointers into the frame, so the frame must outlive the call. The result is a
  // separate copy, which lets tests compare it with the untouched payload.
  r.payload = &frame.slot.payload;
  r.draws = &frame.slot.draws;
  r.uniform_bytes = uint32_t(frame.slot.payload.size());
  r.view_matrix = split_view_matrix;
  r.view = params;
  r.hide = params.flag;
  r.corner_turn = split_corner_turn;
  // Views 0 and -1 both give 0 here; view_index is what tells them apart.
  r.view1 = view == 1 ? 1 : 0;
  r.view_index = view;
  r.context = context;
  return capture_replay_for_view(r);
}

class ViewRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mist counters live outside the fixture and tests expect exact counts, so state left by
    // an earlier test would break them.
    draw_capture_reset();
    view_rewrite_reset();
  }
  void TearDown() override {
    draw_capture_reset();
    view_rewrite_reset();
  }
};

TEST_F(ViewRewriteTest, PerspectiveDrawsGetTheViewsProjection) {
  Frame frame;
  const uint32_t scene = frame.block(kPerspective);
  frame.draw(scene);
  frame.draw(scene);  // one block drawn twice is rewritten once
  const SplitViewParams view = view_params(0.3f, {1, 0, 0});
  const UniformCopy copy = rewrite(frame, 1, view);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->size(), frame.slot.payload.size());
  // The expected matrix has the view applied to the captured projection once. Applying it again
  // for the second draw would turn and move the scene twice and fail here.
  EXPECT_EQ(projection_of(*copy, scene), split_view_matrix(kPerspective, view));
  // The rest of the block stays as captured.
  EXPECT_EQ(std::memcmp(copy->data(), frame.slot.payload.data(), 96), 0);
}

TEST_F(ViewRewriteTest, AChainOfThreeFlareSpritesIsTurnedAsOneAndTwoAreLeft) {
  for (const bool three : {true, false}) {
    for (const uint8_t hide : {uint8_t(0), uint8_t(1)}) {
      Frame frame;
      // The expected turn below is worked out from this same projection.
      frame.draw(frame.block(kPerspective));  // the main projection
      const uint32_t flare = frame.block(kScreen);
      frame.sprite_at(flare, 0.2f, 0.2f);
      frame.sprite_at(flare, 0.35f, 0.35f);
      if (three) frame.sprite_at(flare, 0.5f, 0.5f);
      const SplitViewParams view = view_params(0.2f, {}, 1.3333334f, hide);
      const UniformCopy copy = rewrite(frame, 0, view);
      const Matrix4 got = projection_of(*copy, flare);
      SCOPED_TRACE(std::string(three ? "three" : "two") + " sprites, hide " + std::to_string(hide));
      if (three) {
        std::array<float, 4> turn{};
        // The chain's first sprite, at (0.2, 0.2), is the anchor: its turn is expected for the
        // whole block, whether or not overlays are hidden.
        ASSERT_TRUE(split_corner_turn(0.2f, 0.2f, kPerspective, view, &turn));
        // With an identity turn, a projection left unchanged would pass the checks below.
        ASSERT_NE(turn, (std::array<float, 4>{1, 0, 0, 1}));
        for (int c = 0; c < 4; ++c) {
          // The 2 x 2 turn is applied after the projection, so it mixes the rows that produce x
          // and y, including their offsets.
          EXPECT_FLOAT_EQ(got[c], turn[0] * kScreen[c] + turn[1] * kScreen[4 + c]);
          EXPECT_FLOAT_EQ(got[4 + c], turn[2] * kScreen[c] + turn[3] * kScreen[4 + c]);
        }
      } else {
        // Two sprites make no chain, so the block is treated as a plain overlay and follows the
        // hide flag.
        EXPECT_EQ(got, hide != 0 ? kHidden : kScreen);
      }
    }
  }
}

TEST_F(ViewRewriteTest, AChainWhoseAnchorIsOutOfTheViewIsHidden) {
  Frame frame;
  frame.draw(frame.block(kPerspective));
  const uint32_t flare = frame.block(kScreen);
  // The hide flag is 0 in this test, so a hidden projection can come only from the chain's own
  // handling.
  for (float t : {0.3f, 0.6f, 0.9f}) frame.sprite_at(flare, t, 0.0f);
  // Turned half a circle: the anchor is behind the view's camera.
  const UniformCopy copy = rewrite(frame, 0, view_params(3.14159f, {}, 1.3333334f, 0));
  EXPECT_EQ(projection_of(*copy, flare), kHidden);
}

TEST_F(ViewRewriteTest, PlainOverlaysAreHiddenOnlyWithTheHideFlag) {
  Frame frame;
  const uint32_t hud = frame.block(kScreen);
  frame.draw(hud, {-0.9f, 0.8f, -0.6f, 0.9f});
  // A second block with the same matrix, so that one overlay can be hidden while the other keeps
  // its projection.
  const uint32_t whole = frame.block(kScreen);
  frame.draw(whole, {-1, -1, 1, 1}).whole_screen = 1;  // a whole-screen fade stays
  for (const int32_t view : {0, 1, -1}) {
    const UniformCopy shown = rewrite(frame, view, view_params(0.1f, {}, 1.3333334f, 0));
    EXPECT_EQ(projection_of(*shown, hud), kScreen) << "view " << view;
    const UniformCopy hidden = rewrite(frame, view, view_params(0.1f, {}, 1.3333334f, 1));
    EXPECT_EQ(projection_of(*hidden, hud), kHidden) << "view " << view;
    EXPECT_EQ(projection_of(*hidden, whole), kScreen) << "view " << view;
  }
}

TEST_F(ViewRewriteTest, OverlaysDrawnIntoAHalfShowOnlyInThatView) {
  // Player 2's half is drawn 4096 units to the right, player 1's 8192 while
  // player 2 has the screen: x 4196 is between 1 and 6000 in device units,
  // x 8292 beyond.
  auto ndc = [](float x) { return kScreen[0] * x + kScreen[3]; };
  struct Case {
    float x;
    int32_t shown_in;
  };
  // For x 4196 the captured device position is 4196 / 320 - 1 = 12.11. Taking off the 4096 units
  // leaves x 100, or -0.69, which is on screen. The hide flag is on by default here, so an overlay
  // placed in a half must survive it in its own view.
  for (const Case c : {Case{4196.0f, 1}, Case{8292.0f, 0}}) {
    Frame frame;
    const uint32_t hud = frame.block(kScreen);
    frame.draw(hud, {ndc(c.x), 0.5f, ndc(c.x + 40), 0.6f});
    for (const int32_t view : {0, 1}) {
      const Matrix4 p = projection_of(*rewrite(frame, view, view_params()), hud);
      // Follows the overlay's left edge through the rewritten matrix. The check asks that it lands
      // on the screen, not at which exact place.
      const float x = p[0] * c.x + p[3];
      const bool shown = p != kHidden && x >= -1.0f && x <= 1.0f;
      EXPECT_EQ(shown, view == c.shown_in) << "x " << c.x << " view " << view << " at " << x;
    }
  }
}

TEST_F(ViewRewriteTest, ARoomSectionsTagRemovesItsDrawsFromTheOtherViews) {
  Frame frame;
  const uint32_t other_room = frame.block(kPerspective);
  frame.tag(other_room, 0xA2);
  const uint32_t player2 = frame.block(kPerspective);
  frame.tag(player2, 0xA0);
  const uint32_t in_play = frame.block(kPerspective);
  frame.tag(in_play, 0xA1);
  // A draw with indexed matrices: its transform block's fourth position
  // matrix is player 2's.
  frame.slot.payload.resize(frame.slot.payload.size() + 2816, 0);
  const auto transform = uint32_t(frame.slot.payload.size() - 2816);
  // Identity matrices make the untagged neighbours non-zero; otherwise the check that they are
  // left alone could not hold.
  for (uint32_t k = 0; k < 10; ++k)
    std::memcpy(frame.slot.payload.data() + transform + k * 48, kIdentity.data(), 48);
  frame.tag(transform + 3 * 48, 0xA0);
  for (uint32_t b : {other_room, player2, in_play}) frame.draw(b);
  // The block in play is drawn again with indexed matrices, so view 0 must keep the block's own
  // matrix and still remove the tagged one in the transform block.
  frame.draw(in_play).transform_offset = transform;
  // A removed draw has all 48 bytes of its position matrix zeroed. Vertices that use it then fall
  // on one point and their triangles cover no area.
  auto zeroed = [](const UniformCopy& copy, uint32_t at) {
    return std::all_of(copy->begin() + at, copy->begin() + at + 48, [](uint8_t b) { return b == 0; });
  };
  struct Case {
    int32_t view;
    bool other_room, player2, in_play, indexed;
  };
  // View 0 drops 0xA2 and 0xA0, view 1 drops 0xA2 and 0xA1, and view -1 drops nothing.
  for (const Case c : {Case{0, true, true, false, true}, Case{1, true, false, true, false},
                       Case{-1, false, false, false, false}}) {
    const UniformCopy copy = rewrite(frame, c.view, view_params());
    EXPECT_EQ(zeroed(copy, other_room), c.other_room) << "view " << c.view;
    EXPECT_EQ(zeroed(copy, player2), c.player2) << "view " << c.view;
    EXPECT_EQ(zeroed(copy, in_play), c.in_play) << "view " << c.view;
    EXPECT_EQ(zeroed(copy, transform + 3 * 48), c.indexed) << "view " << c.view;
    EXPECT_FALSE(zeroed(copy, transform + 2 * 48)) << "an untagged matrix beside it";
  }
}

// A mist draw: its position matrix turns the scene a little and carries it
// before the game camera; texture row 0 of its first texture matrix is the
// depth along the game camera over the scale, offset by room band `band`.
struct MistFrame : Frame {
  static constexpr float kScale = 2.0f;
  static constexpr std::array<float, 12> kPosition = {0.8f, -0.6f, 0.0f, 1.5f, 0.6f, 0.8f,
                                                      0.0f, 0.5f,  0.0f, 0.0f, 1.0f, -6.0f};
  uint32_t mist = 0;

  explicit MistFrame(float band, float pz) {
    mist = block(kPerspective, kPosition);
    // The row is the position matrix's third row negated and divided by the scale, with the band
    // term in its last element. With pz 4, band 10 gives -(-6 + 40) / 2 = -17 and band 25 gives
    // -(-6 + 100) / 2 = -47.
    const float row[4] = {-kPosition[8] / kScale, -kPosition[9] / kScale, -kPosition[10] / kScale,
                          -(kPosition[11] + pz * band) / kScale};
    for (int j = 0; j < 4; ++j) put(mist + 160 + uint32_t(j) * 4, row[j]);
    // Texture matrix 1 is no mist row.
    put(mist + 160 + 48, 0.25f);
    draw(mist);
  }
};

SplitCornerContext mist_context(const SplitViewParams& view, uint8_t enabled = 1) {
  SplitCornerContext c;
  c.enabled = enabled;
  // Scale, bands and position z must agree with those the MistFrame was built from, since the
  // captured row has to match one of the two bands.
  c.scale = MistFrame::kScale;
  c.position = {3.0f, -2.0f, 4.0f};
  c.band_a = 10.0f;
  c.band_b = 25.0f;
  // Back axis and eye are taken from the same view that is passed to the rewrite, so both describe
  // one camera.
  c.back = {view.basis[2], view.basis[5], view.basis[8]};
  c.eye = view.position;
  c.frame = 100;
  return c;
}

TEST_F(ViewRewriteTest, AMistRowInPlayerTwosViewIsTheHandComputedRow) {
  const SplitViewParams view = view_params(0.4f, {1.0f, 0.5f, -2.0f});
  for (const bool room_b : {false, true}) {
    const SplitCornerContext context = mist_context(view);
    const float band = room_b ? context.band_b : context.band_a;
    const MistFrame frame(band, context.position[2]);
    const UniformCopy copy = rewrite(frame, 1, view, &context);
    // By hand: B the view's back axis, c0-c2 the position matrix's columns,
    // T its translation, p player 2's position, s the scale.
    const float* m = MistFrame::kPosition.data();
    const float B[3] = {view.basis[2], view.basis[5], view.basis[8]};
    const float* e = view.position.data();
    const float* p = context.position.data();
    const float s = MistFrame::kScale;
    const float Bc0 = B[0] * m[0] + B[1] * m[4] + B[2] * m[8];
    const float Bc1 = B[0] * m[1] + B[1] * m[5] + B[2] * m[9];
    const float Bc2 = B[0] * m[2] + B[1] * m[6] + B[2] * m[10];
    const float BT = B[0] * m[3] + B[1] * m[7] + B[2] * m[11];
    const float Be = B[0] * e[0] + B[1] * e[1] + B[2] * e[2];
    const float pB = p[0] * B[0] + p[1] * B[1] + p[2] * B[2];
    // For an unturned view at the origin this gives back the captured row, -17 for band 10. With
    // this view B is about (0.389, 0, 0.921), and the last element becomes about -22.52 for band
    // 10 and -58.91 for band 25.
    const float expected[4] = {-Bc0 / s, -Bc1 / s, -Bc2 / s, (Be - BT - band * pB) / s};
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(frame.f(*copy, frame.mist + 160 + uint32_t(j) * 4), expected[j], 1e-5f) << "element " << j;
    EXPECT_EQ(frame.f(*copy, frame.mist + 160 + 48), 0.25f) << "a row that is no mist row stays";
    const MistCounters n = mist_counters();
    // The band that the row matched decides which room's counter goes up.
    EXPECT_EQ(room_b ? n.player2_room : n.room_in_play, 1u);
    EXPECT_EQ(n.tested, 1u);
    EXPECT_LT(n.residual, 1e-4f);
    // Without this reset the second pass would find the first pass's counts added to its own.
    view_rewrite_reset();
  }
}

TEST_F(ViewRewriteTest, MistRowsAreLeftWithoutPlayerTwosViewOrInTheGameCamerasOwn) {
  const SplitViewParams turned = view_params(0.4f, {1.0f, 0.5f, -2.0f});
  const SplitViewParams game = view_params(0.0f, {}, 1.3333334f);
  struct Case {
    const char* name;
    SplitViewParams view;
    uint8_t enabled;
    int32_t index;
  };
  for (const Case& c : {Case{"not set this frame", turned, 0, 1}, Case{"the game camera", game, 1, 1},
                        Case{"a photo", turned, 1, -1}}) {
    const SplitCornerContext context = mist_context(c.view, c.enabled);
    const MistFrame frame(context.band_a, context.position[2]);
    const UniformCopy copy = rewrite(frame, c.index, c.view, &context);
    // 384 bytes from the first texture matrix on, the room of eight 48-byte matrices, must be
    // unchanged.
    EXPECT_EQ(std::memcmp(copy->data() + frame.mist + 160, frame.slot.payload.data() + frame.mist + 160, 384),
              0)
        << c.name;
  }
  // Nothing is reset between the cases, so these are totals over all three runs.
  EXPECT_EQ(mist_counters().left[1], 1u);
  EXPECT_EQ(mist_counters().rewritten[1], 0u);
}

TEST_F(ViewRewriteTest, TheFogViewLineIsPrintedAtMostEvery600Frames) {
  setenv("KV_FOG_LOG", "1", 1);
  // The variable is set before the reset and, at the end, cleared before another, so each reset is
  // followed by the setting the test wants.
  view_rewrite_reset();
  const SplitViewParams view = view_params(0.4f, {1.0f, 0.5f, -2.0f});
  SplitCornerContext context = mist_context(view);
  const MistFrame frame(context.band_a, context.position[2]);
  // Rewrites the same frame in view 0 at a chosen game frame, then counts the log lines printed by
  // that one call.
  auto lines_at = [&](uint32_t game_frame) {
    context.frame = game_frame;
    testing::internal::CaptureStderr();
    rewrite(frame, 0, view, &context);
    const std::string text = testing::internal::GetCapturedStderr();
    int lines = 0;
    for (size_t at = text.find("[fog-view] frame "); at != std::string::npos;
         at = text.find("[fog-view] frame ", at + 1))
      ++lines;
    return std::make_pair(lines, text);
  };
  const auto [first, first_text] = lines_at(1000);
  EXPECT_EQ(first, 1);
  EXPECT_NE(first_text.find("frame 1000: 1 mist rows rewritten (view 0 1, view 1 0), 0 left"),
            std::string::npos)
      << first_text;
  EXPECT_NE(first_text.find("rows of the room in play 1, of player 2's room 0"), std::string::npos)
      << first_text;
  // 599 frames after the first line, one short of the interval; the run still counts its mist row.
  EXPECT_EQ(lines_at(1599).first, 0);
  const auto [later, later_text] = lines_at(1600);
  EXPECT_EQ(later, 1);
  // The counters began again after the first line: two runs since.
  EXPECT_NE(later_text.find("frame 1600: 2 mist rows rewritten"), std::string::npos) << later_text;
  unsetenv("KV_FOG_LOG");
  view_rewrite_reset();
  // Frame 5000 is far beyond the interval, so silence here comes from the cleared variable and not
  // from the 600-frame limit.
  EXPECT_EQ(lines_at(5000).first, 0);
}

}  // namespace
