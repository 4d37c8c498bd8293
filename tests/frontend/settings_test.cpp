// The settings store against real files: how each kind of value reads, the
// line handling, the Random roll and its write-back, the co-op override, the
// stored texts and a write that fails halfway.
#include "frontend/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "platform/files.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/support/kill_points.h"

namespace {

using frontend_test::FrontendTest;
using testing::HasSubstr;
using testing::Not;

class SettingsTest : public FrontendTest {
 protected:
  // Loads the file as it is and returns what was logged.
  std::string load_from_disk() {
    testing::internal::CaptureStderr();
    load_settings();
    return testing::internal::GetCapturedStderr();
  }
  // Writes the text as the file, loads it and returns what was logged.
  std::string load(const std::string& text) {
    write_text(ini(), text);
    testing::internal::CaptureStderr();
    load_settings();
    return testing::internal::GetCapturedStderr();
  }
};

struct ReadCase {
  const char* line;
  std::function<int64_t()> field;
  int64_t expected;
};

TEST_F(SettingsTest, ValuesReadAsTheirKindSays) {
  const ReadCase cases[] = {
      {"aspect = 3", [] { return settings.aspect; }, 2},
      {"aspect = 4", [] { return settings.aspect; }, 4},
      {"frame_rate = 0", [] { return settings.frame_rate; }, 60},
      {"frame_rate = 1000", [] { return settings.frame_rate; }, 360},
      {"camera = 1", [] { return settings.camera; }, 0},
      {"camera = 7", [] { return settings.camera; }, 3},
      {"camera = 2", [] { return settings.camera; }, 2},
      {"hdr_black = -50", [] { return settings.hdr_black; }, -10},
      {"hdr_peak = 50", [] { return settings.hdr_peak; }, 100},
      {"hdr_paper = 1000", [] { return settings.hdr_paper; }, 400},
      {"stick_deadzone_modern = 0", [] { return settings.stick_deadzone[1]; }, 5},
      {"stick_deadzone_custom = 30", [] { return settings.stick_deadzone[2]; }, 25},
      {"anti_aliasing = 8", [] { return settings.anti_aliasing; }, 1},
      {"smaa = 0", [] { return settings.smaa; }, 0},
      {"shadow_hard = -3", [] { return settings.shadow_hard; }, 1},
      {"mod_p2_character = 14", [] { return settings.character[1]; }, 13},
      {"pad_type_p2 = 3", [] { return settings.pad_type[1]; }, 3},
      {"sprint_toggle_original = 1", [] { return settings.sprint_toggle[0]; }, 1},
      {"target_toggle_custom = 1", [] { return settings.target_toggle[2]; }, 1},
      {"sprint_toggle_other = 0", [] { return settings.sprint_toggle[1]; }, 1},
      {"mod_p1_costume = 81985529216486895", [] { return settings.costume[0]; }, 81985529216486895},
      {"mod_p2_costume = -7", [] { return settings.costume[1]; }, -7},
      // A non-number reads as 0; a number past 32 bits saturates, no wrap.
      {"music_volume = loud", [] { return settings.music_volume; }, 0},
      {"frame_rate = 4294967356", [] { return settings.frame_rate; }, 360},
      {"hdr_black = -99999999999999999999", [] { return settings.hdr_black; }, -10},
      {"volumetric = 1", [] { return settings.haze; }, 50},
      {"volumetric = 9", [] { return settings.haze; }, 100},
      {"Glow = 2", [] { return settings.glow; }, 0},
  };
  for (const ReadCase& c : cases) {
    settings = Settings{};
    load(std::string(c.line) + "\n");
    EXPECT_EQ(c.field(), c.expected) << c.line;
  }
}

TEST_F(SettingsTest, LinesAreTrimmedAndCommentsAndBareLinesIgnored) {
  load(" \tglow = 2 \r\n#shafts=2\nssao\n  = 2\nsharpen=\t3\t\r\nhaze=70");  // no final line feed
  EXPECT_EQ(settings.glow, 2);
  EXPECT_EQ(settings.shafts, 0);
  EXPECT_EQ(settings.ssao, 1);
  EXPECT_EQ(settings.sharpen, 3);
  EXPECT_EQ(settings.haze, 70);
}

TEST_F(SettingsTest, LaterLineWinsAndAMissingFileChangesNothing) {
  load("glow = 1\nglow = 2\n");
  EXPECT_EQ(settings.glow, 2);
  std::filesystem::remove(ini());
  settings.glow = 1;
  testing::internal::CaptureStderr();
  load_settings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(settings.glow, 1);
}

TEST_F(SettingsTest, LongLinesAreReadInPiecesAndTextsCutToTheirBuffer) {
  // A 1500-character disc line is read as a piece of 1199 characters, whose
  // value is cut to the buffer, and a rest without '=', which is ignored.
  const std::string disc(1500, 'd');
  load("disc = " + disc + "\nglow=2\n");
  EXPECT_EQ(std::string(settings.disc), disc.substr(0, 1023));
  EXPECT_EQ(settings.glow, 2);
  settings = Settings{};
  ASSERT_TRUE(set_settings_text(settings.disc, disc));
  EXPECT_EQ(std::string(settings.disc), disc.substr(0, 1023));

  // A piece boundary inside a line makes its tail a line of its own.
  load(std::string(1199, '#') + "glow = 1\n");
  EXPECT_EQ(settings.glow, 1);
}

TEST_F(SettingsTest, NulBytesEndTheLine) {
  load(std::string("glow = 2\0\nshafts = 2\n", 21) + std::string("ssao = 2\0 junk\n", 15));
  EXPECT_EQ(settings.glow, 2);
  EXPECT_EQ(settings.shafts, 2);
  EXPECT_EQ(settings.ssao, 2);
}

TEST_F(SettingsTest, WriteGivesTheHeaderAndSeventyFiveKeysInOrder) {
  settings.haze = 50;
  settings.costume[0] = -2;
  set_settings_text(settings.controls_custom, "a=b c");
  ASSERT_TRUE(save_settings());
  const std::string text = read_text(ini());
  EXPECT_TRUE(
      text.starts_with("# Kaelvane settings (written by the launcher)\naspect = 2\nrender_scale = 0\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 76);
  EXPECT_THAT(text, HasSubstr("\ntarget_toggle_original = 0\nsprint_toggle_modern = 1\n"));
  EXPECT_THAT(
      text,
      HasSubstr("\npad_slot_p1 = 0\npad_type_p1 = 0\npad_slot_p2 = 0\npad_type_p2 = 0\nmod_coop = 0\n"));
  EXPECT_THAT(text, HasSubstr("\nmod_p1_costume = -2\n"));
  EXPECT_THAT(text, HasSubstr("\ncontrols_custom = a=b c\ndisc = \n"));
  EXPECT_TRUE(text.ends_with("disc = \n"));

  // What is written reads back to the same record.
  Settings round_trip;
  round_trip.glow = 2;
  round_trip.vibration = false;
  parse_settings_text(text, &round_trip);
  EXPECT_EQ(format_settings_text(round_trip), text);
}

TEST_F(SettingsTest, VolumetricIsReadButNeverWritten) {
  load("volumetric = 1\n");
  EXPECT_EQ(settings.haze, 50);
  ASSERT_TRUE(save_settings());
  const std::string text = read_text(ini());
  EXPECT_THAT(text, HasSubstr("\nhaze = 50\n"));
  EXPECT_THAT(text, Not(HasSubstr("volumetric")));
}

TEST_F(SettingsTest, RandomIsRolledOnceAndWrittenBack) {
  const std::string log = load("mod_p1_character = 13\nmod_p1_random = 0\n");
  const int32_t roll = settings.random_roll[0];
  ASSERT_GE(roll, 1);
  ASSERT_LE(roll, 12);
  EXPECT_THAT(log, HasSubstr(std::string("[settings] Random for player 1: rolled ") + character_name(roll) +
                             " (" + std::to_string(roll) + "), the first roll\n"));
  EXPECT_THAT(log, HasSubstr("[settings] player 1 is Random: plays " + std::string(character_name(roll)) +
                             " (" + std::to_string(roll) + "), kept from settings.ini\n"));
  EXPECT_THAT(read_text(ini()), HasSubstr("\nmod_p1_random = " + std::to_string(roll) + "\n"));
  EXPECT_EQ(player_character(0), roll);

  settings = Settings{};
  testing::internal::CaptureStderr();
  load_settings();
  const std::string second = testing::internal::GetCapturedStderr();
  EXPECT_THAT(second, Not(HasSubstr("rolled")));
  EXPECT_EQ(settings.random_roll[0], roll);

  // A file that cannot take the roll (the disc refuses the write): the roll
  // is this run's only, and the line says so rather than that it was kept.
  settings = Settings{};
  write_text(ini(), "mod_p1_character = 13\n");
  files_fail_next_rename(true);
  const std::string unwritten = load_from_disk();
  EXPECT_THAT(unwritten, HasSubstr("[settings] Random for player 1: rolled "));
  EXPECT_THAT(unwritten, HasSubstr("), for this run only (" + ini() + " could not be written)\n"));
  EXPECT_THAT(unwritten, Not(HasSubstr("kept from settings.ini")));
  EXPECT_EQ(read_text(ini()), "mod_p1_character = 13\n");
}

TEST_F(SettingsTest, ARollNeverRepeatsThePreviousOne) {
  settings.character[1] = CHARACTER_RANDOM;
  std::set<int32_t> seen;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 600; ++i) {
    const int32_t prev = settings.random_roll[1];
    const int32_t roll = roll_random_character(1);
    ASSERT_NE(roll, prev);
    ASSERT_GE(roll, 1);
    ASSERT_LE(roll, 12);
    EXPECT_EQ(settings.random_roll[1], roll);
    seen.insert(roll);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(settings.random_roll[0], 0);
}

TEST_F(SettingsTest, CharactersNamesAndCostumes) {
  EXPECT_STREQ(character_name(0), "Default");
  EXPECT_STREQ(character_name(13), "Random");
  EXPECT_STREQ(character_name(14), "?");
  EXPECT_STREQ(character_name(-1), "?");

  settings.character[0] = CHARACTER_RANDOM;
  EXPECT_EQ(player_character(0), CHARACTER_DEFAULT);  // never rolled
  settings.random_roll[0] = 5;
  settings.costume[0] = 0x123456789ABCll;
  EXPECT_EQ(player_character(-4), 5);
  EXPECT_EQ(player_costume(0), 0x123456709ABCll);  // bits 16 to 19 cleared
  settings.character[0] = 7;
  EXPECT_EQ(player_character(0), 7);
  EXPECT_EQ(player_costume(0), 0x123456789ABCll);
  settings.character[1] = 3;
  EXPECT_EQ(player_character(1), 3);
}

TEST_F(SettingsTest, CoopOverrideKeepsTheFilesValue) {
  load("mod_coop = 0\n");
  override_coop_for_run(true);
  override_coop_for_run(true);  // the first override's saved value stays
  EXPECT_TRUE(settings.mod_coop);
  // The file's own line, now the first of the file, keeps its value.
  ASSERT_TRUE(save_settings());
  EXPECT_TRUE(read_text(ini()).starts_with("mod_coop = 0\n"));
  drop_coop_override();
  ASSERT_TRUE(save_settings());
  EXPECT_TRUE(read_text(ini()).starts_with("mod_coop = 1\n"));
}

TEST_F(SettingsTest, TextsWithControlCharactersAreRefused) {
  ASSERT_TRUE(set_settings_text(settings.disc, "games/one.iso"));
  EXPECT_FALSE(set_settings_text(settings.disc, "x.iso\nmod_coop = 1"));
  EXPECT_FALSE(set_settings_text(settings.mod_p2_custom, std::string("a\x7f", 2)));
  EXPECT_STREQ(settings.disc, "games/one.iso");
  ASSERT_TRUE(save_settings());
  EXPECT_THAT(read_text(ini()), Not(HasSubstr("mod_coop = 1")));

  // A text that reached the record another way is written empty.
  std::strcpy(settings.controls_custom, "a\nmod_coop = 1");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_settings());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[settings] controls_custom holds a control character: written empty\n");
  const std::string text = read_text(ini());
  EXPECT_THAT(text, HasSubstr("\ncontrols_custom = \n"));
  EXPECT_THAT(text, Not(HasSubstr("mod_coop = 1")));

  // The reader refuses a tab inside a text the same way.
  settings = Settings{};
  const std::string log = load("disc = a\tb\n");
  EXPECT_STREQ(settings.disc, "");
  EXPECT_THAT(log, HasSubstr("[settings] disc holds a control character: ignored\n"));
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFileWhole) {
  write_text(ini(), "# old\nglow = 1\n");
  settings.glow = 2;
  const std::string tmp = ini() + ".tmp";
  for (int fault = 0; fault < 2; ++fault) {
    if (fault == 0) files_fail_writes_after(100);
    if (fault == 1) files_fail_next_rename(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_settings());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[settings] cannot write " + ini() + "\n[settings] " +
                  (fault == 0 ? "writing " + tmp + ": No space left on device\n"
                              : "replacing " + ini() + ": Input/output error\n"));
    EXPECT_EQ(read_text(ini()), "# old\nglow = 1\n");
    EXPECT_FALSE(std::filesystem::exists(tmp));
  }
  files_fail_writes_after(-1);
  EXPECT_TRUE(save_settings());
  EXPECT_THAT(read_text(ini()), HasSubstr("\nglow = 2\n"));
  EXPECT_FALSE(std::filesystem::exists(tmp));
}

// The file is the user's: a save changes the values the store owns and
// nothing else, in place, and adds the keys the file lacks at the end.
TEST_F(SettingsTest, ASaveKeepsTheUsersLinesInTheirPlaces) {
  const std::string before =
      "# my own notes: keep this line\n"
      "aspect = 4\n"
      "\n"
      "future_option_from_newer_build = 5\n"
      "  glow=1\r\n"
      "volumetric = 2\n"
      "glow = 2\n"
      "sprint_toggle_sideways = 1\n"
      "no equals sign here";
  load(before);
  settings.aspect = 1;
  settings.glow = 0;
  ASSERT_TRUE(save_settings());
  const std::string text = read_text(ini());
  // Both lines of glow take its value; volumetric has become haze, at the end.
  EXPECT_TRUE(
      text.starts_with("# my own notes: keep this line\n"
                       "aspect = 1\n"
                       "\n"
                       "future_option_from_newer_build = 5\n"
                       "glow = 0\n"
                       "glow = 0\n"
                       "sprint_toggle_sideways = 1\n"
                       "no equals sign here\n"
                       "render_scale = 0\n"))
      << text;
  EXPECT_THAT(text, HasSubstr("\nhaze = 100\n"));
  EXPECT_THAT(text, Not(HasSubstr("volumetric")));
  EXPECT_THAT(text, Not(HasSubstr("# Kaelvane settings")));
  EXPECT_TRUE(text.ends_with("\ndisc = \n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8 + 73);

  // What was written reads back to the record, and a second save changes nothing.
  const Settings saved = settings;
  settings = Settings{};
  load(text);
  EXPECT_EQ(format_settings_text(settings), format_settings_text(saved));
  ASSERT_TRUE(save_settings());
  EXPECT_EQ(read_text(ini()), text);

  // A line longer than the reader's pieces: its cut-off rest was always a
  // line of its own and stays one.
  const std::string long_line = "zzz = " + std::string(1193, 'x') + "glow = 1\n";
  EXPECT_EQ(merge_settings_text(long_line, saved).substr(0, 1199 + 9),
            long_line.substr(0, 1199) + "glow = 0\n");
}

// A file of another editor's making: carriage returns alone, or both, for
// line breaks, and a byte order mark before the first line. Every key
// reads, and a save keeps the comment, the unknown key, the breaks and the
// mark, writing its own lines with the file's breaks.
TEST_F(SettingsTest, AnyLineBreakAndAByteOrderMarkAreReadAndKept) {
  struct Case {
    const char* name;
    std::string mark;
    std::string line_break;
  };
  const Case cases[] = {
      {"CR", "", "\r"},
      {"CRLF", "", "\r\n"},
      {"LF with a mark", "\xEF\xBB\xBF", "\n"},
      {"CR with a mark", "\xEF\xBB\xBF", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = Settings{};
    const std::string& br = c.line_break;
    const std::string before = c.mark + "aspect = 4" + br + "# my note" + br + "future_key = 7" + br +
                               "glow = 2" + br + "haze = 35" + br;
    load(before);
    EXPECT_EQ(settings.aspect, 4);  // the first key, after the mark
    EXPECT_EQ(settings.glow, 2);
    EXPECT_EQ(settings.haze, 35);
    settings.glow = 1;
    ASSERT_TRUE(save_settings());
    const std::string text = read_text(ini());
    EXPECT_TRUE(text.starts_with(c.mark + "aspect = 4" + br + "# my note" + br + "future_key = 7" + br +
                                 "glow = 1" + br + "haze = 35" + br + "render_scale = 0" + br))
        << text;
    EXPECT_TRUE(text.ends_with("disc = " + br)) << text;
    // No key twice, the mark once, no other break.
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 75 + 1);
    EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);
    if (br == "\r") EXPECT_EQ(text.find('\n'), std::string::npos);
    if (br == "\n") EXPECT_EQ(text.find('\r'), std::string::npos);
    // A second save changes nothing.
    load(text);
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(read_text(ini()), text);
  }
}

// A file of carriage returns that also holds a line feed of its own (a
// blank line another tool wrote): the carriage return written after a key
// takes the feed with it, so the blank line is not joined into the key's
// break and lost at the next save.
TEST(SettingsMerge, ALineFeedAfterAKeyInACarriageReturnFileKeepsItsLine) {
  Settings saved;
  saved.glow = 0;
  saved.haze = 35;
  const std::string before = "# note\rglow = 1\n\nhaze = 35\r";
  const std::string once = merge_settings_text(before, saved);
  EXPECT_TRUE(once.starts_with("# note\rglow = 0\r\n\nhaze = 35\r")) << once;
  EXPECT_EQ(merge_settings_text(once, saved), once);
}

// A file no settings file could be (a device, a huge file) or one that
// cannot be read is refused with its name and sizes, and moved aside before
// the defaults are written in its place.
TEST_F(SettingsTest, ARefusedFileIsSaidAndKeptAside) {
  {
    std::ofstream(ini(), std::ios::binary) << "glow = 2\n";
    std::filesystem::resize_file(ini(), uint64_t(6) << 30);
  }
  EXPECT_EQ(load_from_disk(),
            "[settings] " + ini() +
                ": 6442450944 bytes; a settings file is at most 1048576; the defaults are used "
                "and the file is kept as " +
                ini() + ".damaged\n");
  EXPECT_EQ(settings.glow, 0);
  EXPECT_FALSE(std::filesystem::exists(ini()));
  EXPECT_EQ(std::filesystem::file_size(ini() + ".damaged"), uint64_t(6) << 30);
  ASSERT_TRUE(save_settings());
  EXPECT_TRUE(read_text(ini()).starts_with("# Kaelvane settings (written by the launcher)\n"));

  // A link to a device: the link is moved aside, the device never read.
  std::filesystem::remove(ini());
  std::filesystem::create_symlink("/dev/zero", ini());
  EXPECT_THAT(load_from_disk(),
              HasSubstr(": more than 1048576 bytes (not a regular file); a settings file is at "
                        "most 1048576; the defaults are used and the file is kept as " +
                        ini() + ".damaged.2\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(ini() + ".damaged.2"));
  EXPECT_EQ(std::filesystem::file_size(ini() + ".damaged"), uint64_t(6) << 30);
}

// A save killed at any point leaves the previous file whole: every key is
// there, with the values of one save, and the user's own line stays.
TEST_F(SettingsTest, ASaveKilledAtAnyPointLeavesThePreviousFileWhole) {
  const std::string folder = test_support::kill_test_folder("settings");
  const std::string path = folder + "/settings.ini";
  ::setenv("KV_SETTINGS", path.c_str(), 1);
  write_text(path, "# my own notes\n");
  const std::string failures = test_support::kill_writer_at_random_points(
      200,
      [](uint64_t n) {
        settings.haze = static_cast<int32_t>(n % 101);
        settings.music_volume = static_cast<int32_t>(n % 101);
        set_settings_text(settings.disc, "disc-" + std::to_string(n % 101));
        save_settings();
      },
      [&]() -> std::string {
        const std::string text = read_text(path);
        Settings read;
        read.haze = read.music_volume = -1;
        parse_settings_text(text, &read);
        if (!text.starts_with("# my own notes\n")) return "the user's line is gone: " + text;
        if (std::count(text.begin(), text.end(), '\n') != 76) return "not every key: " + text;
        if (read.haze != read.music_volume || std::string(read.disc) != "disc-" + std::to_string(read.haze))
          return "values of two saves: " + text;
        return "";
      });
  std::filesystem::remove_all(folder);
  EXPECT_EQ(failures, "");
}

TEST_F(SettingsTest, ParseToggleKeyMatchesOnlyTheThreeLayouts) {
  bool toggles[3] = {false, false, false};
  EXPECT_TRUE(parse_toggle_key("creep_toggle_custom", "creep_toggle_", toggles, 4));
  EXPECT_TRUE(toggles[2]);
  EXPECT_FALSE(parse_toggle_key("creep_toggle_modern2", "creep_toggle_", toggles, 1));
  EXPECT_FALSE(parse_toggle_key("sprint_toggle_modern", "creep_toggle_", toggles, 1));
  EXPECT_FALSE(toggles[1]);
}

}  // namespace

namespace {

TEST(SettingsFuzzEntry, SeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "settings";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(settings_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 3);
  const std::string written = format_settings_text(Settings{});
  EXPECT_EQ(settings_fuzz_one(reinterpret_cast<const uint8_t*>(written.data()), written.size()), 0);
  EXPECT_EQ(settings_fuzz_one(nullptr, 0), 0);
}

}  // namespace
