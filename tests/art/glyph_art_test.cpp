// Glyph art's hooks and jobs: the table's sizes and hashes, make against
// the row's size, one job per texture while it runs, the pictures made again
// when the controller or the HD setting changes (at the pack's size or at
// four times), a pack picture out of proportion refused, and a job that
// cannot start giving the texture up. Jobs are held by the tests and run
// when they say.
#include "art/glyph_art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "art/art_start.h"
#include "art/tome/tome_page.h"
#include "tests/art/art_fixture.h"
#include "tests/art/glyph_fixture.h"
#include "textures/hooks/hook_table.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace {

constexpr uint32_t kCmpr = 14;
constexpr uint64_t kFaceButton = 0x643354E7D16F12F6ull;  // 32 x 64, picture 8
constexpr uint64_t kHdMark = 0x9E3779B97F4A7C15ull;

std::vector<std::unique_ptr<GlyphArtJob>> g_jobs;
bool hold_job(GlyphArtJob* job) {
  g_jobs.emplace_back(job);
  return true;
}
bool refuse_job(GlyphArtJob*) { return false; }
void run_jobs() {
  for (auto& job : g_jobs) glyph_art_worker(*job);
  g_jobs.clear();
}

std::vector<uint8_t> grey_texture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 160);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

struct Made {
  int answer = 0;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
};
Made make(uint64_t hash, uint32_t width, uint32_t height) {
  const std::vector<uint8_t> texture = grey_texture(width, height);
  Made m;
  uint8_t* out = nullptr;
  m.answer = make_glyph_art(texture.data(), width, height, hash, &out, &m.width, &m.height);
  if (out != nullptr) {
    m.pixels.assign(out, out + size_t(m.width) * m.height * 4);
    std::free(out);
  }
  return m;
}

class GlyphArtHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    glyph_art_reset();
    g_jobs.clear();
    glyph_test::use_resources();
    glyph_test::bind_player();
    glyph_art_set_worker_start(hold_job);
  }
  void TearDown() override {
    g_jobs.clear();
    glyph_art_reset();
    reset_texture_features();
    unsetenv("KV_GLYPHS");
    controls_glyphs_reset();
    push_texture_settings({});
  }
};

TEST_F(GlyphArtHooks, TheTablesSizesAndHashesAreClaimedAndMakeHoldsToTheRowsSize) {
  struct Size {
    uint32_t format, width, height;
    bool claimed;
  } sizes[] = {
      {kCmpr, 32, 64, true},   {kCmpr, 72, 76, true},   {kCmpr, 75, 46, true},   {kCmpr, 143, 128, true},
      {kCmpr, 192, 96, true},  {kCmpr, 266, 48, true},  {kCmpr, 349, 160, true}, {kCmpr, 388, 51, true},
      {kCmpr, 432, 480, true}, {kCmpr, 640, 480, true}, {kCmpr, 850, 480, true}, {kCmpr, 64, 32, false},
      {kCmpr, 280, 64, false}, {9, 32, 64, false},
  };
  for (const Size& s : sizes)
    EXPECT_EQ(glyph_art_size_match(s.format, s.width, s.height), s.claimed) << s.width << "x" << s.height;
  for (const GlyphArtPicture& p : kGlyphArtPictures) EXPECT_TRUE(glyph_art_hash_match(p.hash));
  // The Tome page's hashes at its size are the page's, not glyph art.
  for (const uint64_t page : kTomePageHashes) EXPECT_FALSE(glyph_art_hash_match(page));
  EXPECT_FALSE(glyph_art_hash_match(0x1234));

  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  ASSERT_EQ(g_jobs.size(), 1u);
  EXPECT_EQ(g_jobs[0]->picture.picture, 8u);
  EXPECT_EQ(g_jobs[0]->pixels.size(), 32u * 64 * 4);
  EXPECT_EQ(make(kFaceButton, 64, 64).answer, 0);
  EXPECT_EQ(make(kFaceButton, 32, 32).answer, 0);
  EXPECT_EQ(make(0x1234, 32, 64).answer, 0);
  EXPECT_EQ(g_jobs.size(), 1u);

  // Through the dispatcher as start-up fills it: a page hash never starts a job.
  picture_art_start();
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> page = grey_texture(432, 480);
  texture_hook_make(page.data(), 432, 480, kTomePageHashes[0], &out, &w, &h, nullptr);
  std::free(out);
  EXPECT_EQ(g_jobs.size(), 1u);
  EXPECT_EQ(texture_hook_generation(kCmpr, 32, 64, nullptr), glyph_art_generation());
}

TEST_F(GlyphArtHooks, TwoMakesWhileItsJobRunsBothAnswerPendingAndOneJobRuns) {
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  EXPECT_EQ(g_jobs.size(), 1u);
  EXPECT_EQ(glyph_art_jobs_started(), 1u);
  EXPECT_EQ(glyph_art_record(kFaceButton).pending, 1);
  run_jobs();
  const Made made = make(kFaceButton, 32, 64);
  EXPECT_EQ(made.answer, 1);
  EXPECT_EQ(made.width, 128u);
  EXPECT_EQ(made.height, 256u);
  EXPECT_EQ(glyph_art_jobs_started(), 1u);
}

TEST_F(GlyphArtHooks, SwitchingTheControllerMakesThePictureAgainAndTheGamesShowsMeanwhile) {
  make(kFaceButton, 32, 64);
  run_jobs();
  const Made xbox = make(kFaceButton, 32, 64);
  ASSERT_EQ(xbox.answer, 1);
  const uint64_t before = glyph_art_generation();
  setenv("KV_GLYPHS", "ps", 1);
  controls_glyphs_reset();
  EXPECT_NE(glyph_art_generation(), before);
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  ASSERT_EQ(g_jobs.size(), 1u);
  EXPECT_EQ(g_jobs[0]->glyphs.style, "ps");
  EXPECT_EQ(g_jobs[0]->glyphs.face[0], "ps/south.png");
  run_jobs();
  const Made ps = make(kFaceButton, 32, 64);
  ASSERT_EQ(ps.answer, 1);
  EXPECT_EQ(glyph_art_record(kFaceButton).generation, glyph_art_generation());
}

// The pack's picture at three times the size with HD textures on, four
// times the game's with them off; the generation tells the two apart.
TEST_F(GlyphArtHooks, TurningHdTexturesMakesThePictureAgainAtThePacksSizeOrAtFourTimes) {
  art_test::ArtFolder folder;
  glyph_test::use_resources();
  char name[64];
  std::snprintf(name, sizeof name, "tex1_32x64_%016llx_14.png", static_cast<unsigned long long>(kFaceButton));
  ASSERT_TRUE(png_write_rgba(folder.pack() / name, grey_texture(96, 192), 96, 192));
  folder.reopen_pack();
  make(kFaceButton, 32, 64);
  run_jobs();
  const uint64_t on = glyph_art_generation();
  Made made = make(kFaceButton, 32, 64);
  ASSERT_EQ(made.answer, 1);
  EXPECT_EQ(made.width, 96u);
  EXPECT_EQ(made.height, 192u);
  TextureSettings settings = texture_settings();
  settings.hd_textures = false;
  push_texture_settings(settings);
  texpack_set_options(false, false);
  EXPECT_EQ(glyph_art_generation(), on ^ kHdMark);
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  run_jobs();
  made = make(kFaceButton, 32, 64);
  ASSERT_EQ(made.answer, 1);
  EXPECT_EQ(made.width, 128u);
  EXPECT_EQ(made.height, 256u);
  texpack_set_options(true, false);
}

// A pack picture whose height does not follow its width's scale would put
// every button off its place: refused, and the game's picture enlarged.
TEST_F(GlyphArtHooks, APackPictureOutOfProportionIsRefusedForTheFourTimesPath) {
  art_test::ArtFolder folder;
  glyph_test::use_resources();
  char name[64];
  std::snprintf(name, sizeof name, "tex1_32x64_%016llx_14.png", static_cast<unsigned long long>(kFaceButton));
  ASSERT_TRUE(png_write_rgba(folder.pack() / name, grey_texture(64, 192), 64, 192));
  folder.reopen_pack();
  make(kFaceButton, 32, 64);
  art_test::StderrFile err;
  run_jobs();
  const Made made = make(kFaceButton, 32, 64);
  ASSERT_EQ(made.answer, 1);
  EXPECT_EQ(made.width, 128u);
  EXPECT_EQ(made.height, 256u);
  EXPECT_EQ(err.text(),
            "[glyph-art] the pack's picture for 643354e7d16f12f6 is 64x192, not in proportion to 32x64: the "
            "game's instead\n");
}

// A job that cannot start would leave the record pending for good, and the
// renderer asking for ever: the texture is given up instead.
TEST_F(GlyphArtHooks, AJobThatCannotStartGivesTheTextureUp) {
  glyph_art_set_worker_start(refuse_job);
  art_test::StderrFile err;
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 0);
  EXPECT_EQ(glyph_art_record(kFaceButton).pending, 0);
  EXPECT_EQ(glyph_art_jobs_started(), 0u);
  EXPECT_NE(err.text().find("[glyph-art] the job for 643354e7d16f12f6 could not start"), std::string::npos);
}

// The detached thread of the program: the job runs and the picture comes.
TEST_F(GlyphArtHooks, TheDetachedJobStoresItsPicture) {
  glyph_art_set_worker_start(nullptr);
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 2);
  ASSERT_TRUE(art_test::wait_until([] { return glyph_art_record(kFaceButton).ready == 1; }));
  EXPECT_EQ(make(kFaceButton, 32, 64).answer, 1);
}

}  // namespace
