// The pages over the running demo in the program a user runs, under a
// virtual X server: with the debug menu on, Escape opens Paused over the
// held game, which shows under it in every frame, after a resize too; the
// arrow keys and Return walk to Save States and down its slots, Return on an
// empty slot saves the game into it and closes the page, and the game goes
// on; the Mods page's Sanity Effects page lists the tester's effects and its
// Play closes it. The pages drawn on the software GPU are compared with
// the reference pictures beside this file (the build root's DejaVu faces
// standing in for the menus' own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/demo/demo_live.h"
#include "tests/frontend/picture_window.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_live;

TEST(DemoPages, EscapeOpensPausedAndTheKeysWalkToSaveStatesWhereASaveIsMade) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
  const fs::path folder = fresh_folder();
  ASSERT_TRUE(picture_window::copy_menu_resources(folder / "res", KV_RES_SOURCE));
  write_file(folder / "settings.ini", settings_text(""));
  fs::create_directories(folder / "dump");
  const LiveRun run =
      live_run(folder,
               "KV_DEBUG_MENU=1 KV_FRONTEND_LOG=1 KV_RES_DIR='" + (folder / "res").string() +
                   "' VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_STEP=10 "
                   "VANTOR_FRAME_DUMP_COUNT=1000000 "
                   "LIVE_DUMP=dump LIVE_STEPS='Escape|Down Return|Down Down Down|Return'",
               KV_DEMO_PROGRAM_PATH);
  const std::string& log = run.log;
  ASSERT_EQ(run.exit_code, 0) << log;

  // Paused, Save States as it opens (slot 1) and three rows down.
  const char* pictures[] = {"pages-paused", "pages-save-states", "pages-save-states-slot4"};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    const fs::path snap = folder / ("log.txt.snap-" + std::to_string(i) + ".ppm");
    ASSERT_TRUE(picture_compare::read_ppm(snap, &rgb, &width, &height)) << snap << "\n" << log;
    EXPECT_EQ(
        picture_compare::compare(pictures[i], rgb, width, height, KV_DEMO_REFERENCE_DIR, folder, 8, 200), "")
        << log;
  }
  // Return on the empty slot 4: queued, the page closed, the game saved
  // between its blocks and went on.
  EXPECT_NE(log.find("-> screen=2 row=3"), std::string::npos) << log;
  EXPECT_NE(log.find("[frontend] save to slot 4 queued"), std::string::npos) << log;
  EXPECT_NE(log.find("[quick] saved saves/slot4.state"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(folder / "saves/slot4.state"));
  clean_up(folder);
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using namespace demo_live;

struct Frame {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  const uint8_t* at(double fx, double fy) const {
    const int x = std::clamp(int(fx * width), 0, width - 1), y = std::clamp(int(fy * height), 0, height - 1);
    return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
  }
  // Some pixel of the box (fractions of the frame) within 40 of the colour.
  bool holds(double x0, double y0, double x1, double y1, int r, int g, int b) const {
    for (double y = y0; y < y1; y += 1.0 / height)
      for (double x = x0; x < x1; x += 1.0 / width) {
        const uint8_t* p = at(x, y);
        if (std::abs(p[0] - r) <= 40 && std::abs(p[1] - g) <= 40 && std::abs(p[2] - b) <= 40) return true;
      }
    return false;
  }
};

// The demo's picture (16:9) as the window shows it: a box of it, in
// fractions of the picture, in fractions of the frame.
struct Letterbox {
  double left, top, width, height;
  explicit Letterbox(const Frame& f) {
    const double scale = std::min(f.width / 1707.0, f.height / 960.0);
    width = 1707.0 * scale / f.width;
    height = 960.0 * scale / f.height;
    left = (1.0 - width) / 2;
    top = (1.0 - height) / 2;
  }
  double x(double fx) const { return left + fx * width; }
  double y(double fy) const { return top + fy * height; }
};

// With every frame dumped: each frame that shows the Paused page (its
// heading's colour at the top of the book) shows the held game around it,
// the magenta square at the right and the small checker at the left, before
// and after the window is resized; closed, the game shows again. The page's
// last picture before the resize and its last after it are compared with
// references.
TEST(DemoPages, PausedShowsTheHeldGameUnderItInEveryFrameAndAfterAResize) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
  const fs::path folder = fresh_folder();
  ASSERT_TRUE(picture_window::copy_menu_resources(folder / "res", KV_RES_SOURCE));
  write_file(folder / "settings.ini", settings_text(""));
  fs::create_directories(folder / "dump");
  const LiveRun run =
      live_run(folder,
               "KV_DEBUG_MENU=1 KV_RES_DIR='" + (folder / "res").string() +
                   "' VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=427 VANTOR_FRAME_DUMP_STEP=1 "
                   "VANTOR_FRAME_DUMP_COUNT=1000000 LIVE_DUMP=dump LIVE_FRAMES=10 "
                   "LIVE_STEPS='Escape frames=10|size=1000x1000 frames=10|Escape frames=10'",
               KV_DEMO_PROGRAM_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;

  std::vector<fs::path> dumped;
  for (const auto& entry : fs::directory_iterator(folder / "dump")) dumped.push_back(entry.path());
  std::sort(dumped.begin(), dumped.end());
  std::set<std::pair<int, int>> page_sizes;
  int pages = 0, game_after_page = 0;
  fs::path held, resized;  // the last frame of the page at each size
  for (const fs::path& path : dumped) {
    Frame f;
    ASSERT_TRUE(picture_compare::read_ppm(path, &f.rgb, &f.width, &f.height)) << path;
    const Letterbox box(f);
    const bool page = f.holds(0.42, 0.05, 0.58, 0.2, 0xf2, 0xd5, 0x8c);
    if (!page) {
      // The big checker's white, no longer under the book.
      if (pages > 0 && f.holds(box.x(0.15), box.y(0.15), box.x(0.4), box.y(0.5), 255, 255, 255))
        ++game_after_page;
      continue;
    }
    ++pages;
    page_sizes.insert({f.width, f.height});
    (page_sizes.size() == 1 ? held : resized) = path;
    SCOPED_TRACE(path.string());
    const uint8_t* magenta = f.at(box.x(800.0 / 853), box.y(324.0 / 480));
    EXPECT_TRUE(magenta[0] > 140 && magenta[1] < 110 && magenta[2] > 110)
        << int(magenta[0]) << " " << int(magenta[1]) << " " << int(magenta[2]);
    EXPECT_TRUE(f.holds(box.x(0.03), box.y(0.56), box.x(0.11), box.y(0.67), 255, 255, 255));
  }
  EXPECT_GE(pages, 6);
  EXPECT_EQ(page_sizes.size(), 2u);  // before and after the resize
  EXPECT_GE(game_after_page, 1);

  const char* pictures[] = {"pages-paused-held", "pages-paused-resized"};
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    const fs::path snap = i == 0 ? held : resized;
    ASSERT_TRUE(picture_compare::read_ppm(snap, &rgb, &width, &height)) << snap << "\n" << run.log;
    EXPECT_EQ(
        picture_compare::compare(pictures[i], rgb, width, height, KV_DEMO_REFERENCE_DIR, folder, 8, 200), "");
  }
  clean_up(folder);
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using namespace demo_live;

// The sanity-effect tester's page over the running demo: Escape, Paused's
// Mods, the Mods page's Sanity Effects. The demo is not the game, so the
// installer says its effects are not found; the page still lists the
// tester's effects, the first one shown and Play enabled (a game without
// co-op). Return on Play closes the page (the request is refused without a
// call of the game's routines) and the demo goes on with the picture it
// showed before the page.
TEST(DemoPages, TheSanityEffectsPageListsTheTestersEffectsAndPlayClosesIt) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
  const fs::path folder = fresh_folder();
  ASSERT_TRUE(picture_window::copy_menu_resources(folder / "res", KV_RES_SOURCE));
  write_file(folder / "settings.ini", settings_text(""));
  fs::create_directories(folder / "dump");
  const LiveRun run =
      live_run(folder,
               "KV_DEBUG_MENU=1 KV_DEBUG_LOG=1 KV_FRONTEND_LOG=1 KV_RES_DIR='" + (folder / "res").string() +
                   "' VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_STEP=10 "
                   "VANTOR_FRAME_DUMP_COUNT=1000000 LIVE_DUMP=dump "
                   "LIVE_STEPS='frames=3|Escape|Down Down Down Return|Down Down Down Return|Down "
                   "Down Return|frames=3'",
               KV_DEMO_PROGRAM_PATH);
  const std::string& log = run.log;
  ASSERT_EQ(run.exit_code, 0) << log;
  EXPECT_NE(log.find("[sanity] the game's effects not found: Sanity Effects stays off\n"), std::string::npos)
      << log;
  auto snap = [&](int i, Frame* f) {
    const fs::path path = folder / ("log.txt.snap-" + std::to_string(i) + ".ppm");
    return picture_compare::read_ppm(path, &f->rgb, &f->width, &f->height);
  };
  Frame before, page;
  ASSERT_TRUE(snap(0, &before)) << log;
  ASSERT_TRUE(snap(3, &page)) << log;
  EXPECT_EQ(picture_compare::compare("pages-sanity-effects", page.rgb, page.width, page.height,
                                     KV_DEMO_REFERENCE_DIR, folder, 8, 200),
            "")
      << log;
  // Closed: the demo's picture as before the page, and it goes on.
  for (int i : {4, 5}) {
    SCOPED_TRACE(i);
    Frame after;
    ASSERT_TRUE(snap(i, &after)) << log;
    ASSERT_EQ(after.rgb.size(), before.rgb.size());
    size_t off = 0;
    for (size_t k = 0; k < after.rgb.size(); k += 3) {
      for (size_t c = 0; c < 3; ++c) {
        if (std::abs(int(after.rgb[k + c]) - int(before.rgb[k + c])) > 8) {
          ++off;
          break;
        }
      }
    }
    EXPECT_LE(off * 200, after.rgb.size() / 3) << off;
  }
  clean_up(folder);
}

}  // namespace
