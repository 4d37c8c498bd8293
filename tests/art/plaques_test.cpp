// The Tome Options page's plaques: the markers and their recognition by the
// texture hooks, make waiting for the page picture and starting one worker
// per plaque, the kept page picture, a worker that cannot start, the word's
// placement, the unlettered plaque without the hand font (its words wiped),
// and the five plaques of a synthetic page against their references.
#include "art/tome/plaques.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "art/art_start.h"
#include "art/hand_font.h"
#include "tests/art/art_fixture.h"
#include "tests/art/tome_fixture.h"
#include "tests/support/cmpr_builder.h"
#include "tests/support/picture_compare.h"
#include "textures/gx_texture.h"
#include "textures/hooks/hook_table.h"
#include "textures/texture_settings.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kCmpr = 14;
constexpr uint8_t kPaper[3] = {204, 188, 150};
constexpr uint8_t kPrint[3] = {60, 45, 30};

std::vector<uint8_t> marker(uint32_t i) {
  std::vector<uint8_t> m(kPlaqueMarkerBytes);
  make_plaque_marker(i, m.data());
  return m;
}
uint64_t marker_hash(uint32_t i) {
  const std::vector<uint8_t> m = marker(i);
  return XXH64(m.data(), m.size(), 0);
}

// The page as the plaques keep it (row 0 the texture's last row): paper
// with a slight gradient, the game's words as dark strokes in the band the
// wipe reads (rows 92-111, columns 157-261), a mark lighter than the paper
// among them, and a dark rule on row 86 above the band that stays.
std::vector<uint8_t> kept_page(int32_t shade = 0) {
  std::vector<uint8_t> page(size_t(kOptionsPageWidth) * kOptionsPageHeight * 4);
  for (int32_t y = 0; y < int32_t(kOptionsPageHeight); ++y)
    for (int32_t x = 0; x < int32_t(kOptionsPageWidth); ++x) {
      uint8_t* p = &page[(size_t(y) * kOptionsPageWidth + x) * 4];
      const int lift = x / 48 + shade;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(kPaper[c] + lift);
      p[3] = 255;
      const bool words = y >= 96 && y < 108 && x >= 170 && x < 250 && (x / 6) % 2 == 0;
      const bool rule = y >= 85 && y < 87 && x >= 150 && x < 270;
      if (words || rule) std::copy_n(kPrint, 3, p);
      if (y >= 100 && y < 104 && x >= 252 && x < 256) p[0] = p[1] = p[2] = 250;
    }
  return page;
}

// The texture the game holds for a kept page: rows reversed, CMPR.
std::vector<uint8_t> page_texture(const std::vector<uint8_t>& kept) {
  std::vector<uint8_t> rows(kept.size());
  const size_t row = size_t(kOptionsPageWidth) * 4;
  for (uint32_t k = 0; k < kOptionsPageHeight; ++k)
    std::copy_n(&kept[(kOptionsPageHeight - 1 - k) * row], row, &rows[k * row]);
  return test_support::encode_cmpr(rows, kOptionsPageWidth, kOptionsPageHeight);
}

uint32_t g_started = 0;
std::vector<uint32_t> g_started_indices;
bool counting_start(uint32_t index, std::vector<uint8_t>* page) {
  ++g_started;
  g_started_indices.push_back(index);
  delete page;
  return true;
}
bool failing_start(uint32_t, std::vector<uint8_t>*) { return false; }

int make(uint32_t i, uint8_t** out, uint32_t* w, uint32_t* h) {
  return make_plaque(nullptr, kPlaqueMarkerWidth, kPlaqueMarkerHeight, marker_hash(i), out, w, h);
}

class Plaques : public ::testing::Test {
 protected:
  void SetUp() override {
    plaques_reset();
    g_started = 0;
    g_started_indices.clear();
  }
  void TearDown() override {
    plaques_set_worker_start(nullptr);
    reset_texture_features();
  }
};

TEST_F(Plaques, MarkersDifferOnlyInTheirWordAndDecodeFullyTransparent) {
  const std::vector<uint8_t> m0 = marker(0), m3 = marker(3);
  std::vector<size_t> differ;
  for (size_t i = 0; i < m0.size(); ++i)
    if (m0[i] != m3[i]) differ.push_back(i);
  // Byte 2 too when the base's low byte carries into it.
  EXPECT_TRUE(differ == std::vector<size_t>{3} || differ == (std::vector<size_t>{2, 3}));
  std::vector<uint64_t> hashes;
  for (uint32_t i = 0; i < kPlaqueCount; ++i) {
    const std::vector<uint8_t> m = marker(i);
    const std::vector<uint8_t> rgba = gx_decode_texture_rgba8(kCmpr, 280, 64, m.data(), m.size());
    ASSERT_EQ(rgba.size(), 280u * 64 * 4);
    for (size_t k = 3; k < rgba.size(); k += 4) ASSERT_EQ(rgba[k], 0) << i;
    hashes.push_back(marker_hash(i));
    EXPECT_EQ(plaque_marker_index(hashes.back()), int32_t(i));
  }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

// Through the dispatcher as start-up fills it: 280x64 CMPR belongs to the
// plaques, and only a marker's hash is claimed.
TEST_F(Plaques, OnlyTheMarkersAreClaimedAndMade) {
  picture_art_start();
  const uint64_t other = 0x1234567887654321ull;
  EXPECT_TRUE(texture_hook_size_test(kCmpr, 280, 64, nullptr));
  EXPECT_EQ(texture_hook_generation(kCmpr, 280, 64, nullptr), 2u);
  EXPECT_EQ(texture_features().plaques_version, &plaques_version);
  struct Case {
    uint32_t format, width, height;
    uint64_t hash;
    bool claimed;
  } cases[] = {
      {kCmpr, 280, 64, marker_hash(0), true}, {kCmpr, 280, 64, marker_hash(4), true},
      {kCmpr, 280, 64, other, false},         {kCmpr, 280, 65, marker_hash(0), false},
      {9, 280, 64, marker_hash(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(plaque_size_match(c.format, c.width, c.height) && plaque_hash_match(c.hash), c.claimed);
  }
  EXPECT_FALSE(texture_hook_hash_test(kCmpr, 280, 64, other, nullptr));
  // Make asked anyway: not ours, and nothing started.
  plaques_set_worker_start(counting_start);
  keep_options_page_picture(page_texture(kept_page()).data(), 432, 480);
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make_plaque(nullptr, 280, 64, other, &out, &w, &h), 0);
  EXPECT_EQ(make_plaque(nullptr, 280, 32, marker_hash(1), &out, &w, &h), 0);
  EXPECT_EQ(g_started, 0u);
}

TEST_F(Plaques, MakeWaitsForThePagePictureThenStartsOneWorkerAndGivesThePlaque) {
  plaques_set_worker_start(counting_start);
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make(2, &out, &w, &h), 2);
  EXPECT_EQ(g_started, 0u);
  art_test::StderrFile err;
  keep_options_page_picture(page_texture(kept_page()).data(), 432, 480);
  EXPECT_EQ(make(2, &out, &w, &h), 2);
  EXPECT_EQ(make(2, &out, &w, &h), 2);
  EXPECT_EQ(g_started_indices, std::vector<uint32_t>{2});
  EXPECT_EQ(plaque_slot(2).started, 1);
  // The real worker for another plaque: given once drawn.
  plaques_set_worker_start(nullptr);
  EXPECT_EQ(make(4, &out, &w, &h), 2);
  ASSERT_TRUE(art_test::wait_until([] { return plaque_slot(4).ready == 1; }));
  EXPECT_EQ(plaque_slot(4).started, 0);
  ASSERT_EQ(make(4, &out, &w, &h), 1);
  EXPECT_EQ(w, 560u);
  EXPECT_EQ(h, 160u);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(std::equal(out, out + kPlaqueBytes, plaque_slot(4).pixels.begin()));
  std::free(out);
  const std::string text = err.text();
  EXPECT_NE(text.find("[plaques] the Options page picture kept (432x480)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[plaques] \"Exit Game\" drawn (560x160)\n"), std::string::npos) << text;
}

TEST_F(Plaques, OnlyTheFirstPagePictureOfItsSizeIsKeptAndLaterOnesAreIgnoredSilently) {
  keep_options_page_picture(page_texture(kept_page()).data(), 432, 240);
  EXPECT_TRUE(options_page_picture().empty());
  const std::vector<uint8_t> first = page_texture(kept_page());
  keep_options_page_picture(first.data(), 432, 480);
  const std::vector<uint8_t> kept = options_page_picture();
  ASSERT_EQ(kept.size(), size_t(432) * 480 * 4);
  // Rows reversed: kept row 0 is the texture's last.
  const std::vector<uint8_t> decoded = decode_plaque_page(first.data());
  EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + 432 * 4, decoded.end() - 432 * 4));
  art_test::StderrFile err;
  keep_options_page_picture(page_texture(kept_page(30)).data(), 432, 480);
  EXPECT_EQ(options_page_picture(), kept);
  EXPECT_EQ(err.text(), "");
}

// A worker that cannot start would leave its slot started for good and the
// renderer asking for ever: the marker is given up instead.
TEST_F(Plaques, AWorkerThatCannotStartGivesTheMarkerUp) {
  plaques_set_worker_start(failing_start);
  keep_options_page_picture(page_texture(kept_page()).data(), 432, 480);
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  art_test::StderrFile err;
  EXPECT_EQ(make(0, &out, &w, &h), 0);
  EXPECT_EQ(plaque_slot(0).started, 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(err.text().find("[plaques] the worker for \"Characters\" could not start"), std::string::npos);
}

// The ink's columns on a white plaque: where coverage above 24 fell.
std::pair<int32_t, int32_t> inked_columns(const std::vector<uint8_t>& plaque) {
  int32_t left = 560, right = -1;
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < 560; ++x)
      if (plaque[(size_t(y) * 560 + x) * 4] <= 236) left = std::min(left, x), right = std::max(right, x);
  return {left, right};
}

TEST_F(Plaques, TheWordIsCentredOnItsInkedColumnsWithAnOddMarginsExtraColumnOnTheRight) {
  if (!fs::exists(tome_test::kHandFontSource)) GTEST_SKIP() << "no DejaVu face for the hand font";
  tome_test::use_resources();
  ASSERT_TRUE(hand_font_loaded());
  const std::vector<uint8_t> white(kPlaqueBytes, 255);
  bool odd_seen = false;
  for (const char* text : {"Mods", "Characters", "Save States", "Settings", "Exit Game", "Mod", "  Mods  "}) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> plaque = white;
    letter_plaque(plaque, text);
    const auto [left, right] = inked_columns(plaque);
    ASSERT_GE(right, left);
    const int32_t margin = 559 - (right - left);
    odd_seen |= margin % 2 != 0;
    EXPECT_EQ(left, margin / 2);
    EXPECT_EQ(559 - right, margin - margin / 2);
  }
  EXPECT_TRUE(odd_seen);
  // Spaces around a word do not move its ink.
  std::vector<uint8_t> plain = white, spaced = white;
  letter_plaque(plain, "Mods");
  letter_plaque(spaced, "  Mods  ");
  EXPECT_EQ(inked_columns(plain), inked_columns(spaced));
  // Wider than the plaque: it starts left of column 0 and is cut at both sides.
  std::vector<uint8_t> wide = white;
  letter_plaque(wide, "Characters and Save States and Settings");
  const auto [left, right] = inked_columns(wide);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 559);
}

// Without the hand font the plaque is still given: the cut of the page,
// its words wiped with the row's paper, four times larger.
TEST_F(Plaques, WithoutTheHandFontThePlaqueIsGivenUnletteredWithItsWordsWiped) {
  const fs::path empty = fs::temp_directory_path() / ("art_plaques_nofont_" + std::to_string(getpid()));
  fs::create_directories(empty);
  push_texture_resource_dir(empty.string());
  if (hand_font_loaded()) GTEST_SKIP() << "the hand font was loaded earlier in this process";
  const std::vector<uint8_t> kept = kept_page();
  keep_options_page_picture(page_texture(kept).data(), 432, 480);
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make(1, &out, &w, &h), 2);
  ASSERT_TRUE(art_test::wait_until([] { return plaque_slot(1).ready == 1; }));
  ASSERT_EQ(make(1, &out, &w, &h), 1);
  std::vector<uint8_t> plaque(out, out + kPlaqueBytes);
  std::free(out);
  fs::remove_all(empty);
  const std::vector<uint8_t> page = options_page_picture();
  // Page point (x, y) of the cut covers plaque pixels 4 (x - 140) .. +3 as
  // drawn, which the output holds from its bottom (rows reversed); the third
  // of them mixes in an eighth of the point to its right (below).
  const auto at = [&](int32_t x, int32_t y) {
    const int32_t u = (x - 140) * 4 + 2, v = (y - 84) * 4 + 2;
    return &plaque[(size_t(159 - v) * 560 + u) * 4];
  };
  const auto page_at = [&](int32_t x, int32_t y) { return &page[(size_t(y) * 432 + x) * 4]; };
  struct Spot {
    int32_t x, y;
    const char* what;
    bool paper;  // wiped to the row's paper, else as on the page
  } spots[] = {
      {170, 100, "a stroke of the words", true},
      {244, 97, "a stroke of the words", true},
      {253, 101, "the mark lighter than the paper", false},
      {200, 85, "the rule above the band", false},
      {150, 120, "paper below the band", false},
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.what);
    for (int c = 0; c < 3; ++c) {
      if (s.paper)
        EXPECT_NEAR(at(s.x, s.y)[c], kPaper[c] + s.x / 48, 6) << c;
      else
        EXPECT_NEAR(at(s.x, s.y)[c], page_at(s.x, s.y)[c], 3) << c;
    }
  }
  EXPECT_EQ(at(150, 120)[3], 255);
}

// The five plaques of the synthetic page, written as PNGs and compared with
// the references beside this file.
TEST_F(Plaques, TheFivePlaquesOfASyntheticPageMatchTheirReferences) {
  if (!fs::exists(tome_test::kHandFontSource)) GTEST_SKIP() << "no DejaVu face for the hand font";
  tome_test::use_resources();
  ASSERT_TRUE(hand_font_loaded());
  keep_options_page_picture(page_texture(kept_page()).data(), 432, 480);
  const std::vector<uint8_t> page = options_page_picture();
  const fs::path out = fs::temp_directory_path() / ("art_plaques_" + std::to_string(getpid()));
  fs::create_directories(out);
  const fs::path reference = fs::path(std::getenv("KV_TEST_SOURCE_DIR")) / "reference";
  for (uint32_t i = 0; i < kPlaqueCount; ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> plaque = paint_plaque(i, page);
    ASSERT_EQ(plaque.size(), kPlaqueBytes);
    // As shown: the rows back from the marker's order.
    std::vector<uint8_t> rgb(560 * 160 * 3);
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 560; ++x)
        std::copy_n(&plaque[(size_t(159 - y) * 560 + x) * 4], 3, &rgb[(size_t(y) * 560 + x) * 3]);
    const std::string name = "plaque-" + std::to_string(i);
    ASSERT_TRUE(png_write_rgb(out / (name + ".png"), rgb, 560, 160));
    EXPECT_EQ(picture_compare::compare(name, rgb, 560, 160, reference, out, 2, 500), "");
    // Lettered: ink near the baseline in the middle.
    int dark = 0;
    for (int32_t y = 60; y < 88; ++y)
      for (int32_t x = 180; x < 380; ++x) dark += rgb[(size_t(y) * 560 + x) * 3] < 120;
    EXPECT_GT(dark, 200);
  }
}

}  // namespace
