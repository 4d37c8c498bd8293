// The first-run step on a scripted clock, gamepad and frame loop, with a fake
// pipeline builder and picture art: what it decides from the stamps, what
// its page shows, and the stamps it leaves.
#include "frontend/launcher/preparing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/launcher/launcher_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::build_tpl;
using launcher_test::LauncherTest;
using launcher_test::menu_images;
using launcher_test::write_disc;
using menu_test::script;
using testing::HasSubstr;
using testing::Not;

// Runs run_preparing against two globals, world and kept, that the captureless service lambdas
// read and write. A test first lays down portraits and stamp files in its own cache directory,
// then sets world and script, calls prepare() and compares the log, the recorded pages and the
// stamps left on disk. Time moves only through the services: each pumped frame adds 16 ms and each
// sleep its own length, so minutes of waiting pass at once. SetUp must reset the globals before
// each test, because the installed service tables are static and outlive it.
constexpr const char* kHeader =
    "# The first-run step's stamps (frontend run_preparing). Delete this file to see it again.\n";

// The fake builder and picture art, and what the page showed.
struct World {
  // The return value of the progress service below; false stands for a builder with nothing to
  // report.
  bool builder = true;
  // queued is what still waits, not the total: the page's total is queued plus built.
  uint32_t queued = 0, built = 0;
  std::string art_stamp;  // empty: the art's slot stays empty ("off")
  int art_busy_until_pump = 0;
  // The -1 matches no read, so B stays up unless a test sets this.
  int b_on_read = -1;  // the gamepad read (counted from 0) that sees B
  int reads = 0;
  std::vector<std::string> pages;  // each new markup of "menu0"
};
World world;
menu_test::KeptElements kept;

class PreparingTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    world = World{};
    kept = menu_test::KeptElements{};
    // A value left in the environment would force the step or skip it, whatever the stamps say.
    for (const char* name : {"KV_PREPARE", "KV_MENU_OPEN"}) ::unsetenv(name);
    fs::create_directories(dir() / "cache");
    ::setenv("VANTOR_CACHE_DIR", (dir() / "cache").c_str(), 1);
    // Static because its address is handed over and must stay good after SetUp returns; the
    // lambdas capture nothing and so can only use globals.
    static const PrepareServices services = {
        [] { return script.now_ms; },
        [] {
          ++script.pumps;
          script.now_ms += 16;
          const std::string& page = kept.inner["menu0"];
          // Only a change of markup is recorded, so a page that stays the same for thousands of
          // frames counts once and the emptied element is not counted.
          if (!page.empty() && (world.pages.empty() || world.pages.back() != page))
            world.pages.push_back(page);
          // False on exactly one frame, counted from 1. If pumps is already past quit_at_pump, the
          // quit does not come.
          return script.pumps != script.quit_at_pump;
        },
        [](uint32_t ms) { script.now_ms += ms; },
        [] { script.calls.push_back("show"); },
        []() -> MenuElements* { return &kept; },
        [](uint32_t* queued, uint32_t* built) {
          *queued = world.queued;
          *built = world.built;
          return world.builder;
        },
    };
    prepare_services_install(&services);
    static MenuInputServices input = menu_test::scripted_services();
    input.read_gamepad = [](MenuButtons* out) {
      *out = MenuButtons{};
      // The count goes up after the comparison, so B is down for a single read: with b_on_read 1,
      // the second read sees it and the third does not.
      out->back = world.reads++ == world.b_on_read;
    };
    menu_input_services_install(&input);
  }
  void TearDown() override {
    prepare_services_install(nullptr);
    ::unsetenv("VANTOR_CACHE_DIR");
    for (const char* name : {"KV_PREPARE", "KV_MENU_OPEN"}) ::unsetenv(name);
    LauncherTest::TearDown();
  }
  // Without this the art's slots stay empty: its pictures count as off.
  void use_art() {
    static const PictureArtHooks art = {
        [] { return world.art_stamp; },
        [] { return script.pumps < world.art_busy_until_pump; },
    };
    picture_art_hooks_add(&art);
  }
  // Two files hold the stamps: this one the portraits and hd lines, prepared.txt the pipelines
  // line. Both are read from disk at each call, so a check sees what the step really wrote.
  std::string firstrun() const { return read_text(dir() / "cache/firstrun.txt"); }
  std::string prepared() const { return read_text(dir() / "cache/prepared.txt"); }
  // The disc with its portraits, made once so that they exist.
  void portraits_ready() {
    write_disc("disc.iso", build_tpl(62, menu_images()));
    chosen_disc_path() = "disc.iso";
    testing::internal::CaptureStderr();
    make_disc_portraits();
    testing::internal::GetCapturedStderr();
    // The disc is tried once per process, so without this reset the step under test could not
    // paint the portraits again.
    portrait_state() = PortraitState{};
  }
  // Returns the log and gives the step's answer through `result`; false means that the window was
  // closed, while a skip or a timeout still gives true.
  std::string prepare(bool* result) {
    testing::internal::CaptureStderr();
    *result = run_preparing();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(PreparingTest, StampLinesAndThousands) {
  // The second hd line shows that the first match wins, and the \r that a line's end is trimmed.
  const std::string text = "# head\nhd 1 2 3\r\nportraits 2 X\nportraitsX 3\nhd again\n";
  EXPECT_EQ(stamp_line(text, "hd"), "hd 1 2 3");
  EXPECT_EQ(stamp_line(text, "portraits"), "portraits 2 X");
  EXPECT_EQ(stamp_line(text, "pipelines"), "");
  EXPECT_EQ(stamp_line("", "hd"), "");
  // A key with no value after it counts as no stamp.
  EXPECT_EQ(stamp_line("hd", "hd"), "");
  struct Case {
    uint32_t n;
    const char* text;
  };
  // 999 and 1000 lie on either side of the first comma, and the last case is the largest 32-bit
  // value.
  for (const Case& c : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{1500, "1,500"},
                        Case{1234567, "1,234,567"}, Case{4294967295u, "4,294,967,295"}})
    EXPECT_EQ(with_thousands(c.n), c.text);
}

TEST_F(PreparingTest, WithEveryStampCurrentNothingShowsAndNothingIsWritten) {
  portraits_ready();
  // There is no hd line here, yet nothing is due: with the art's slot empty there are no pictures
  // to make.
  write_text(dir() / "cache/firstrun.txt", std::string(kHeader) + "portraits 2 GKVP01\n");
  write_text(dir() / "cache/prepared.txt", "pipelines none msaa 1\n");
  const auto before = fs::last_write_time(dir() / "cache/firstrun.txt");
  bool result = false;
  EXPECT_EQ(prepare(&result), "[prepare] everything prepared already (" + (dir() / "cache").string() +
                                  "/firstrun.txt, " + (dir() / "cache").string() + "/prepared.txt)\n");
  EXPECT_TRUE(result);
  // No frame was pumped, so the step ended before its loop.
  EXPECT_EQ(script.pumps, 0);
  EXPECT_EQ(fs::last_write_time(dir() / "cache/firstrun.txt"), before);

  // "0" returns at once even with nothing prepared; so does a page opened directly.
  fs::remove(dir() / "cache/prepared.txt");
  for (const char* name : {"KV_PREPARE", "KV_MENU_OPEN"}) {
    ::setenv(name, "0", 1);
    // Even the "everything prepared already" line is absent, which tells this early return from
    // the one above.
    EXPECT_EQ(prepare(&result), "");
    EXPECT_TRUE(result);
    ::unsetenv(name);
  }
}

TEST_F(PreparingTest, AForcedOrOutdatedStepPaintsThePortraitsAgainAndWaitsForThePipelines) {
  portraits_ready();
  const auto painted = fs::last_write_time(made_file(portrait_path(1)));
  write_text(dir() / "cache/prepared.txt", "pipelines none msaa 1\n");
  struct Case {
    const char* prepare;
    const char* old_line;
  };
  // The first case has current stamps and is forced, so both parts are due; the second has an old
  // portraits number, 1 where 2 is expected, so only the portraits are.
  for (const Case& c : {Case{"1", "portraits 2 GKVP01"}, Case{nullptr, "portraits 1 GKVP01"}}) {
    SCOPED_TRACE(c.old_line);
    if (c.prepare != nullptr) ::setenv("KV_PREPARE", c.prepare, 1);
    write_text(dir() / "cache/firstrun.txt", std::string(kHeader) + c.old_line + "\n");
    // Set back an hour so that a repainted file is clearly newer, however coarse the file times
    // are.
    fs::last_write_time(made_file(portrait_path(1)), painted - std::chrono::hours(1));
    portrait_state() = PortraitState{};
    bool result = false;
    const std::string log = prepare(&result);
    EXPECT_TRUE(result);
    EXPECT_THAT(log,
                HasSubstr("portraits to make, pipelines " + std::string(c.prepare ? "to build" : "built")));
    EXPECT_THAT(log, HasSubstr("[prepare] the character portraits made ("));
    EXPECT_GT(fs::last_write_time(made_file(portrait_path(1))), painted - std::chrono::hours(1));
    EXPECT_EQ(firstrun(), std::string(kHeader) + "portraits 2 GKVP01\nhd off\n");
    ::unsetenv("KV_PREPARE");
  }
}

TEST_F(PreparingTest, BOnTheFirstFrameSkipsBeforeThePortraits) {
  write_disc("disc.iso", build_tpl(62, menu_images()));
  chosen_disc_path() = "disc.iso";
  // Work left waiting, so that the step ends through B and not because the pipelines are done.
  world.queued = 10;
  world.b_on_read = 1;  // the set-up's read drops presses; the loop's first sees B
  bool result = false;
  const std::string log = prepare(&result);
  EXPECT_TRUE(result);
  EXPECT_THAT(log, HasSubstr("skipped with B"));
  EXPECT_THAT(log, Not(HasSubstr("character portraits")));
  EXPECT_THAT(log, HasSubstr("(portraits 0 ms, pipelines 0 ms, HD 0 ms), skipped\n"));
  EXPECT_FALSE(all_portraits_exist());
  // The portraits line is missing because they were not made, which leaves them due at the next
  // start.
  EXPECT_EQ(firstrun(), std::string(kHeader) + "hd off\n");
  EXPECT_FALSE(fs::exists(dir() / "cache/prepared.txt"));
}

TEST_F(PreparingTest, ThePageCountsThePipelinesAndStopsAfterFiveMinutes) {
  portraits_ready();
  write_text(dir() / "cache/firstrun.txt", std::string(kHeader) + "portraits 2 GKVP01\n");
  // 1,125 waiting and 375 built make 1,500, and 375 of 1,500 is 25%. The numbers stand still, so
  // only the five-minute limit ends the loop.
  world.queued = 1125;
  world.built = 375;
  bool result = false;
  const std::string log = prepare(&result);
  EXPECT_TRUE(result);
  EXPECT_THAT(log, HasSubstr("[prepare] the page is up (the work takes longer than 700 ms)\n"));
  EXPECT_THAT(log, HasSubstr("[prepare] stopped after 5 minutes: the rest is offered again next start\n"));
  EXPECT_EQ(script.calls, std::vector<std::string>{"show"});
  ASSERT_EQ(world.pages.size(), 1u);
  EXPECT_THAT(world.pages[0],
              HasSubstr("<div class=\"prep-doing\">Building the shaders for your graphics card"));
  EXPECT_THAT(world.pages[0], HasSubstr("<div class=\"prep-fill\" style=\"width: 25%;\"></div>"));
  EXPECT_THAT(world.pages[0], HasSubstr("<div class=\"prep-count\">375 of 1,500</div>"));
  // The document is handed back as the launcher needs it: its class on, the step's class off and
  // the menu element emptied.
  EXPECT_TRUE(kept.classes.count("launcher"));
  EXPECT_FALSE(kept.classes.count("preparing"));
  EXPECT_EQ(kept.inner["menu0"], "");
  // Without a stamp the unfinished pipelines are due again, although the step answered true.
  EXPECT_FALSE(fs::exists(dir() / "cache/prepared.txt"));
}

TEST_F(PreparingTest, AnIdleBuilderIsDoneOnTheThirdPassAndItsStampWritten) {
  portraits_ready();
  write_text(dir() / "cache/firstrun.txt", std::string(kHeader) + "portraits 2 GKVP01\n");
  world.builder = false;
  bool result = false;
  const std::string log = prepare(&result);
  EXPECT_TRUE(result);
  EXPECT_THAT(log, HasSubstr("[prepare] the pipelines built (0, "));
  // Two frames are 32 ms of pumping; the third pass finds the work done and leaves before its own
  // pump.
  EXPECT_EQ(script.pumps, 2);
  EXPECT_TRUE(script.calls.empty());  // under 700 ms: no page
  EXPECT_EQ(prepared(), "pipelines none msaa 1\n");
  EXPECT_EQ(firstrun(), std::string(kHeader) + "portraits 2 GKVP01\nhd off\n");

  // The seed cache beside the program changes the key.
  const std::string seed = "seed bytes";
  write_text(dir() / "res/initial_pipeline_cache.db", seed);
  char expected[64];
  // The size in decimal, then the XXH64 hash with seed 0 as 16 hex digits, zeros in front; these
  // ten bytes give "10 " and the hash.
  std::snprintf(expected, sizeof expected, "%zu %016llx", seed.size(),
                static_cast<unsigned long long>(XXH64(seed.data(), seed.size(), 0)));
  EXPECT_EQ(seed_fingerprint(), expected);
}

// The seed cache is the user's file: a link to a device is passed over with
// its reason, not read for ever; one still being hashed when the window
// closes ends the step at once, the stamps as they were.
TEST_F(PreparingTest, ASeedThatIsNoFileIsPassedOverAndAQuitIsHeardWhileOneIsHashed) {
  fs::create_directories(dir() / "res");
  fs::create_symlink("/dev/zero", dir() / "res/initial_pipeline_cache.db");
  testing::internal::CaptureStderr();
  EXPECT_EQ(seed_fingerprint(), "none");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[prepare] res/initial_pipeline_cache.db: not a regular file; not a seed\n"));
  // The link has to go first, or opening the file for writing below would follow it to the device.
  fs::remove(dir() / "res/initial_pipeline_cache.db");

  // Just within a seed's limit, so hashing it takes a while.
  std::ofstream(dir() / "res/initial_pipeline_cache.db").close();
  fs::resize_file(dir() / "res/initial_pipeline_cache.db", uint64_t{1} << 30);
  write_text(dir() / "cache/firstrun.txt", std::string(kHeader) + "portraits 2 GKVP01\n");
  script.quit_at_pump = 1;
  bool result = true;
  const std::string log = prepare(&result);
  EXPECT_FALSE(result);
  EXPECT_EQ(script.pumps, 1);
  EXPECT_THAT(log, HasSubstr("[prepare] the window closed before the seed cache was looked at\n"));
  // No "hd off" line was added, unlike after a step that ran to its end.
  EXPECT_EQ(firstrun(), std::string(kHeader) + "portraits 2 GKVP01\n");
  EXPECT_FALSE(fs::exists(dir() / "cache/prepared.txt"));
}

TEST_F(PreparingTest, TheHdTitlePicturesAreWaitedForAndAQuitKeepsWhatWasFinished) {
  portraits_ready();
  write_text(dir() / "cache/firstrun.txt", std::string(kHeader) + "portraits 2 GKVP01\n");
  write_text(dir() / "cache/prepared.txt", "pipelines none msaa 1\n");
  use_art();
  world.art_stamp = "1 10 20 pack/options.png";
  // 60 frames of 16 ms are 960 ms, past the 700 ms after which the page is shown.
  world.art_busy_until_pump = 60;
  bool result = false;
  std::string log = prepare(&result);
  EXPECT_TRUE(result);
  EXPECT_THAT(log, HasSubstr("HD backdrop to make"));
  EXPECT_THAT(log, HasSubstr("[prepare] the HD title pictures NOT made ("));
  ASSERT_FALSE(world.pages.empty());
  EXPECT_THAT(world.pages.back(), HasSubstr("Making the title pictures in high definition"));
  // The hd stamp is written even though the log says the pictures were not made.
  EXPECT_EQ(firstrun(), std::string(kHeader) + "portraits 2 GKVP01\nhd 1 10 20 pack/options.png\n");

  // Closed during the step: false, and only finished parts are stamped.
  world.art_stamp = "1 11 20 pack/options.png";
  world.art_busy_until_pump = 1000;
  // The first run left pumps at 60 or more; without a fresh script the quit at pump 5 would not
  // come.
  script = menu_test::Script{};
  script.quit_at_pump = 5;
  fs::remove(dir() / "cache/prepared.txt");
  // The idle builder is done within the first few passes, before the quit at pump 5, while the art
  // stays busy until pump 1000. So the pipelines get their stamp and the hd line keeps its old
  // value.
  world.builder = false;
  log = prepare(&result);
  EXPECT_FALSE(result);
  EXPECT_EQ(prepared(), "pipelines none msaa 1\n");
  EXPECT_THAT(firstrun(), HasSubstr("hd 1 10 20 pack/options.png\n"));
}

}  // namespace
