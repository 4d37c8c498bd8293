// The SMAA lookup textures the build works out: area entries of a few
// crossing patterns against areas worked out by hand (the redrawn edge's
// trapezoid or triangles over the pixel), the shape rules both ways round,
// where the entries lie in the texture, the search texture's entries for a
// few fetched edge sets, the figures of the run-length form, the generator
// run twice (identical bytes, the hash committed here), the bytes the post
// effects' library compiles in, and the expansion's refusals.
#include "post/pass/smaa_lookups.h"
#include "tools/smaa_lookups/smaa_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace smaa_lookups;

struct AreaCase {
  const char* shape;
  Crossing left_end, right_end;
  double left, right;
  double below, above;
};

// By hand: the line is left + right + 1 pixels long; a bend starts the
// redrawn edge half a pixel across the line at its end, and it reaches the
// line in the middle (an L, a U) or runs to the other side at the far end
// (a Z). The pixel's share is the area between that edge and the line over
// the pixel.
constexpr AreaCase kAreaCases[] = {
    {"no bend", kNone, kNone, 0, 5, 0, 0},
    {"crossing through at both ends", kBoth, kBoth, 1, 4, 0, 0},
    // (0, -0.5) to (1, 0) over [0, 1]: a trapezoid of heights 0.5 and 0.
    {"L down, first pixel", kBelow, kNone, 0, 1, 0.25, 0},
    {"L up, first pixel", kAbove, kNone, 0, 1, 0, 0.25},
    // (0, -0.5) to (2, 0) over [0, 1]: heights 0.5 and 0.25.
    {"L down of four", kBelow, kNone, 0, 3, 0.375, 0},
    // The far half of an L is not redrawn.
    {"L down, far half", kBelow, kNone, 1, 0, 0, 0},
    // (1, 0) to (2, 0.5) over [1, 2].
    {"L up at the right end", kNone, kAbove, 1, 0, 0, 0.25},
    // (0, -0.5) to (3, 0.5) over [0, 1]: heights 0.5 and 1/6.
    {"Z, first pixel", kBelow, kAbove, 0, 2, 1.0 / 3.0, 0},
    // Over [1, 2] the edge crosses the line at 1.5: two triangles of
    // 0.5 x 1/6 / 2.
    {"Z, middle pixel", kBelow, kAbove, 1, 1, 1.0 / 24.0, 1.0 / 24.0},
    // A crossing edge through the line at one end takes the sense opposite
    // to the other end's: a Z.
    {"through and up", kBoth, kAbove, 0, 2, 1.0 / 3.0, 0},
    // 37 long: (0, -0.5) to (18.5, 0) over [0, 1], heights 0.5 and
    // 0.5 - 0.5 / 18.5; from 32 pixels on a U is not eased.
    {"long U", kBelow, kBelow, 0, 36, (0.5 + 0.5 - 0.5 / 18.5) / 2.0, 0},
    // 2 long: its half's 0.25, eased at 2 / 32 towards sqrt(2 x 0.25) / 2.
    {"short U", kAbove, kAbove, 0, 1, 0, std::sqrt(0.5) * 0.5 * (1.0 - 1.0 / 16.0) + 0.25 / 16.0},
};

TEST(SmaaLookups, AreasOfCrossingPatternsAreTheHandWorkedOnes) {
  for (const AreaCase& c : kAreaCases) {
    const Area a = ortho_area(c.left_end, c.right_end, c.left, c.right, 0.0);
    EXPECT_NEAR(a.below, c.below, 1e-9) << c.shape;
    EXPECT_NEAR(a.above, c.above, 1e-9) << c.shape;
  }
}

Crossing flipped(Crossing c) { return c == kAbove ? kBelow : c == kBelow ? kAbove : c; }

// The line seen from its other end gives the pixel the same shares; seen
// upside down, the two shares change places.
TEST(SmaaLookups, AreasAreTheSameMirroredAndSwapSidesUpsideDown) {
  static constexpr Crossing kCrossings[] = {kNone, kAbove, kBelow, kBoth};
  for (const Crossing l : kCrossings) {
    for (const Crossing r : kCrossings) {
      for (int i = 0; i < kOrthoCell; ++i) {
        for (int j = 0; j < kOrthoCell; ++j) {
          const double left = double(i) * i, right = double(j) * j;
          const Area a = ortho_area(l, r, left, right, 0.0);
          const Area mirrored = ortho_area(r, l, right, left, 0.0);
          const Area upside_down = ortho_area(flipped(l), flipped(r), left, right, 0.0);
          ASSERT_NEAR(a.below, mirrored.below, 1e-9) << l << " " << r << " " << i << " " << j;
          ASSERT_NEAR(a.above, mirrored.above, 1e-9) << l << " " << r << " " << i << " " << j;
          ASSERT_NEAR(a.below, upside_down.above, 1e-9) << l << " " << r << " " << i << " " << j;
          ASSERT_NEAR(a.above, upside_down.below, 1e-9) << l << " " << r << " " << i << " " << j;
        }
      }
    }
  }
}

// An entry's cell is the two ends' crossings (left end across, right end
// down), its texel the square roots of the distances; 255 is a whole pixel.
TEST(SmaaLookups, AreaEntriesLieWhereTheShaderLooksThemUp) {
  const std::vector<uint8_t> area = area_texture();
  ASSERT_EQ(area.size(), size_t(kAreaWidth) * kAreaHeight * 2);
  const auto texel = [&](int x, int y, int channel) {
    return area[(size_t(y) * kAreaWidth + x) * 2 + channel];
  };
  EXPECT_EQ(texel(16 * kBelow + 0, 16 * kNone + 1, 0), 64);  // L down, first pixel: 0.25
  EXPECT_EQ(texel(16 * kBelow + 0, 16 * kNone + 1, 1), 0);
  EXPECT_EQ(texel(16 * kNone + 1, 16 * kAbove + 0, 1), 64);    // L up at the right end
  EXPECT_EQ(texel(16 * kBelow + 0, 16 * kBelow + 6, 0), 124);  // long U: 0.4865
  EXPECT_EQ(texel(16 * kBelow + 1, 16 * kAbove + 1, 0), 11);   // Z, middle pixel: 1/24
  EXPECT_EQ(texel(16 * kBelow + 1, 16 * kAbove + 1, 1), 11);
  // The unused crossing value (2) and the diagonal half read nothing.
  for (int y = 0; y < kAreaHeight; ++y) {
    for (int x = 0; x < kAreaWidth; ++x) {
      const bool unused = x >= 80 || x / 16 == 2 || (y % kSubtextureRows) / 16 == 2;
      if (!unused) continue;
      ASSERT_EQ(texel(x, y, 0), 0) << x << "," << y;
      ASSERT_EQ(texel(x, y, 1), 0) << x << "," << y;
    }
  }
}

// The fetch a quarter texel left and an eighth up reads, in 32nds, 21 x the
// pixel's edge, 7 x its left neighbour's, 3 x the pixel's above and 1 x the
// one above that neighbour. The left search's columns are the left edges'
// fetch (0..32), the right search's from 33; the row is 32 less the top
// edges' fetch.
TEST(SmaaLookups, SearchEntriesCountThePixelsTheLineStillCovers) {
  const std::vector<uint8_t> search = search_texture();
  ASSERT_EQ(search.size(), size_t(kSearchWidth) * kSearchHeight);
  const auto entry = [&](int column, int top_32nds) {
    return search[size_t(32 - top_32nds) * kSearchWidth + column];
  };
  const struct {
    const char* what;
    int column, top;
    uint8_t covered;
  } cases[] = {
      {"left: both pixels on the line, no crossing", 0, 21 + 7, 254},
      {"left: a crossing edge at the pixel stops after it", 21, 21 + 7, 127},
      {"left: only the pixel on the line", 0, 21, 127},
      {"right: both on the line, no crossing", 33 + 0, 21 + 7, 254},
      {"right: a crossing edge at the pixel stops before it", 33 + 21, 21 + 7, 0},
      {"right: a crossing at the pixel after it", 33 + 7, 21 + 7, 127},
  };
  for (const auto& c : cases) EXPECT_EQ(entry(c.column, c.top), c.covered) << c.what;
}

// The figures of the textures' (count, byte) pairs: 179,200 and 1,024
// bytes; the search texture in 153 pairs.
TEST(SmaaLookups, TheRunLengthFormExpandsToTheTextures) {
  const std::vector<uint8_t> area = area_texture(), search = search_texture();
  const std::vector<uint8_t> area_runs = run_length(area), search_runs = run_length(search);
  EXPECT_EQ(search_runs.size(), 2u * 153u);
  EXPECT_EQ(vantor::post::expand_runs(area_runs, 179200), area);
  EXPECT_EQ(vantor::post::expand_runs(search_runs, 1024), search);
  // What the post effects' library compiled in is the generator's.
  const std::span<const uint8_t> built_area = vantor::post::smaa_area_runs();
  const std::span<const uint8_t> built_search = vantor::post::smaa_search_runs();
  EXPECT_EQ(std::vector<uint8_t>(built_area.begin(), built_area.end()), area_runs);
  EXPECT_EQ(std::vector<uint8_t>(built_search.begin(), built_search.end()), search_runs);
}

TEST(SmaaLookups, AnExpansionOfTheWrongSizeIsRefused) {
  const struct {
    const char* what;
    std::vector<uint8_t> runs;
    size_t size;
  } cases[] = {
      {"short", {3, 7}, 4},
      {"long", {3, 7, 2, 1}, 4},
      {"an odd byte", {4, 7, 1}, 4},
      {"nothing", {}, 4},
  };
  for (const auto& c : cases) EXPECT_TRUE(vantor::post::expand_runs(c.runs, c.size).empty()) << c.what;
  EXPECT_EQ(vantor::post::expand_runs(std::vector<uint8_t>{3, 7, 0, 9, 1, 2}, 4),
            (std::vector<uint8_t>{7, 7, 7, 2}));
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any change of the textures' bytes changes these: a change of the
// generator that means to change them updates them.
constexpr uint64_t kAreaHash = 0x5e8b14c52c444c29ull;
constexpr uint64_t kSearchHash = 0x21c1fcf0aa631065ull;

TEST(SmaaLookups, TheGeneratorWritesTheSameBytesEveryRun) {
  EXPECT_EQ(fnv1a(area_texture()), kAreaHash);
  EXPECT_EQ(fnv1a(search_texture()), kSearchHash);
  const fs::path folder = fs::path(::testing::TempDir()) / ("smaa_lookups_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* name : {"a.cpp", "b.cpp"}) {
    const std::string command =
        std::string("'") + KV_SMAA_LOOKUPS_TOOL + "' '" + (folder / name).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::vector<uint8_t> a = read_file(folder / "a.cpp");
  EXPECT_GT(a.size(), 100000u);
  EXPECT_EQ(a, read_file(folder / "b.cpp"));
  EXPECT_FALSE(fs::exists(folder / "a.cpp.tmp"));
  fs::remove_all(folder);
}

}  // namespace
