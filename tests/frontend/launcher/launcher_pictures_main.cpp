// The launcher in the program a user runs, under a virtual X server, on the
// software GPU with SDL's dummy audio driver: its page drawn in the three
// states of the disc (none found; found, with its row; named by the disc
// setting, without it) and compared with the reference pictures beside this
// file (the build root's DejaVu faces standing in for the menus' own); and
// a start from the page, which boots the demo from the disc it lists.
// Then the program as the build ships it, with the resource folder beside
// it: the launcher in the menus' own faces and with its own music, which
// loops (SDL's disk driver writes it); its pictures on the character page;
// and with the faces taken away, the system's stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/overlay/menu_document.h"
#include "tests/support/menu_faces.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LauncherPictures : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(testing::TempDir()) /
              ("launcher_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "dump");
    fs::create_directories(folder_ / "frames");
    menu_faces::copy_menu_document(folder_ / "res", KV_RES_SOURCE);
  }
  void TearDown() override {
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_);
  }

  // Runs the program with its launcher (the first-run step off) and returns
  // the log; the exit code must be 0.
  // `resources` names the resource folder (KV_RES_DIR); empty: the one
  // beside the program.
  std::string run(const std::string& settings_lines, const std::string& environment = "",
                  std::string resources = "-") {
    if (resources == "-") resources = (folder_ / "res").string();
    write_text(folder_ / "settings.ini", "fullscreen = 0\n" + settings_lines);
    const std::string command =
        "cd '" + folder_.string() +
        "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 KV_PREPARE=0 "
        "VANTOR_SYNC_PIPELINES=1 SDL_AUDIO_DRIVER=dummy " +
        (resources.empty() ? std::string() : "KV_RES_DIR='" + resources + "' ") + "KV_SETTINGS='" +
        (folder_ / "settings.ini").string() + "' VANTOR_CACHE_DIR='" + (folder_ / "cache").string() +
        "/' XDG_DATA_HOME='" + (folder_ / "data").string() +
        "' VANTOR_FRAME_DUMP=frames VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_STEP=10 " + environment +
        " '" +
        KV_WITH_XVFB_PATH "' '" KV_LAUNCHER_SNAP_PATH "' log.txt frames '" KV_DEMO_PROGRAM_PATH "' --no-card";
    std::system(command.c_str());
    const std::string log = read_text(folder_ / "log.txt");
    EXPECT_EQ(read_text(folder_ / "log.txt.code"), "0\n") << log;
    return log;
  }
  void expect_picture(const char* name, const std::string& log) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(picture_compare::read_ppm(folder_ / "snap.ppm", &rgb, &width, &height)) << log;
    EXPECT_EQ(picture_compare::compare(name, rgb, width, height, KV_LAUNCHER_REFERENCE_DIR, folder_, 8, 200),
              "")
        << log;
  }
  void disc_in_dump() { fs::copy_file(KV_DEMO_DISC_PATH, folder_ / "dump/GKVP01.iso"); }

  fs::path folder_;
};

TEST_F(LauncherPictures, NoDiscFound) {
  const std::string log = run("");
  EXPECT_EQ(log.find("demo: started"), std::string::npos) << log;
  expect_picture("launcher-no-disc", log);
}

TEST_F(LauncherPictures, AFoundDiscWithItsRow) {
  disc_in_dump();
  const std::string log = run("");
  expect_picture("launcher-disc-row", log);
}

TEST_F(LauncherPictures, TheDiscTheSettingNamesWithoutARow) {
  disc_in_dump();
  const std::string log = run("disc = dump/GKVP01.iso\n");
  expect_picture("launcher-disc-setting", log);
}

// A on the selected row (past the disc row, Main menu) starts the game from
// the listed disc: the launcher hands it over and the demo boots from it.
TEST_F(LauncherPictures, AStartBootsTheListedDisc) {
  disc_in_dump();
  const std::string log = run("", "KV_LAUNCHER_TEST_KEYS=a SNAP_UNTIL='demo: started'");
  EXPECT_NE(log.find("[dvd] disc image: dump/GKVP01.iso"), std::string::npos) << log;
  EXPECT_NE(log.find("demo: started"), std::string::npos) << log;
}

// The faces in the resource folder beside the program: all six when
// tools/setup could fetch them.
bool shipped_faces() {
  for (const MenuFontFace& face : kMenuFontFaces)
    if (!fs::is_regular_file(fs::path(KV_BUILT_RES_DIR) / "fonts" / face.file)) return false;
  return true;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The samples of a 16-bit WAV file (its data chunk).
std::vector<int16_t> wav_samples(const fs::path& path) {
  const std::string bytes = read_text(path);
  const size_t data = bytes.find("data");
  if (data == std::string::npos || data + 8 > bytes.size()) return {};
  uint32_t size = 0;
  std::memcpy(&size, bytes.data() + data + 4, 4);
  std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - data - 8) / 2);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
  return samples;
}

// As a fresh clone's tools/run starts it, with the demo's disc in dump/: the
// launcher reads in the menus' own faces (in the system's stand-ins, each
// said, when tools/setup could not fetch them), loads every picture it
// names, and plays its music, which loops: a stretch of the clip comes back
// in the sound SDL's disk driver wrote, one clip's length later.
TEST_F(LauncherPictures, AsShippedItReadsInItsOwnFacesAndItsMusicLoops) {
  disc_in_dump();
  fs::remove_all(folder_ / "res");  // the resource folder is the one beside the program
  const std::vector<int16_t> clip = wav_samples(fs::path(KV_BUILT_RES_DIR) / "music/launcher.wav");
  ASSERT_GT(clip.size(), 44100u) << "no music in " KV_BUILT_RES_DIR;
  // Stereo 16-bit at 44,100 a second: the clip once, and two seconds more.
  const size_t bytes = (clip.size() + 2 * 44100) * 4;
  const std::string log =
      run("music_volume = 100\n",
          "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE=sound.raw SNAP_FILE=sound.raw "
          "SNAP_FILE_BYTES=" +
              std::to_string(bytes),
          "");
  EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
  if (shipped_faces()) {
    EXPECT_EQ(log.find("font missing"), std::string::npos) << log;
    expect_picture("launcher-shipped", log);
  } else {
    std::fprintf(stderr,
                 "the menus' faces are not beside the program (tools/setup did not fetch them): "
                 "compared with the stand-ins' picture\n");
    EXPECT_EQ(count(log, "[frontend] font stand-in for "), 6u) << log;
    expect_picture("launcher-stand-ins", log);
  }
  const std::string sound = read_text(folder_ / "sound.raw");
  std::vector<int16_t> left(sound.size() / 4);
  for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], sound.data() + i * 4, 2);
  const size_t at = 22050, length = 64;  // half a second into the clip
  std::vector<size_t> found;
  for (size_t i = 0; i + length <= left.size(); ++i) {
    bool same = true;
    for (size_t j = 0; j < length && same; ++j) same = std::abs(left[i + j] - clip[at + j]) <= 2;
    if (same) found.push_back(i);
  }
  ASSERT_GE(found.size(), 2u) << sound.size() << " bytes of sound\n" << log;
  // Exactly a clip later, unless the stream ran dry once on a busy machine.
  EXPECT_GE(found[1] - found[0], clip.size());
}

// The character page in the shipped resource folder: the roster's Default
// tile shows the emblem, Random its picture, and the scroll bar's caps the
// Tome mark; each loads.
TEST_F(LauncherPictures, TheCharacterPageShowsTheProgramsOwnPictures) {
  disc_in_dump();
  fs::remove_all(folder_ / "res");
  const std::string log = run("", "KV_MENU_OPEN=characters", "");
  EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
  expect_picture(shipped_faces() ? "characters-shipped" : "characters-stand-ins", log);
}

// The faces taken away from the resource folder: each has its stand-in from
// the system's faces, said in a line, and the page still reads.
TEST_F(LauncherPictures, WithoutItsFacesTheSystemsStandInsReadAsWell) {
  disc_in_dump();
  fs::remove_all(folder_ / "res");
  fs::copy(KV_BUILT_RES_DIR, folder_ / "res", fs::copy_options::recursive);
  fs::remove_all(folder_ / "res/fonts");
  const std::string log = run("");
  for (const MenuFontFace& face : kMenuFontFaces) {
    EXPECT_NE(log.find(std::string("[frontend] font missing: ") + (folder_ / "res/fonts").string() + "/" +
                       face.file),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(std::string("[frontend] font stand-in for ") + face.file + ": /usr/share/fonts/"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
  expect_picture("launcher-stand-ins", log);
}

// The menus' style sheet with a rule of a selector the layer does not know
// and the page's box laid out as a flex box: one warning each, naming the
// sheet, its line and what it skipped or laid out otherwise, and the page as
// it always was.
TEST_F(LauncherPictures, AStyleSheetLosesOnlyTheRuleItCannotReadAndTellsOfWhatItLaysOutAsABlock) {
  disc_in_dump();
  fs::remove_all(folder_ / "res");
  fs::copy(KV_BUILT_RES_DIR, folder_ / "res", fs::copy_options::recursive);
  const fs::path sheet = folder_ / "res/ui/menu.rcss";
  std::string text = read_text(sheet);
  const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
  text += "#heading + #columns { color: #ff0000; }\n#book { display: flex; }\n";
  write_text(sheet, text);
  const std::string log = run("");
  const std::string source = sheet.string();
  EXPECT_EQ(count(log, "Style sheet "), 2u) << log;
  EXPECT_NE(log.find("Style sheet " + source + ":" + std::to_string(lines + 1) +
                     ": the selector '#heading + #columns' is not supported; its rule is skipped"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Style sheet " + source + ":" + std::to_string(lines + 2) +
                     ": display: flex is not supported by the layout; laid out as a block"),
            std::string::npos)
      << log;
  expect_picture(shipped_faces() ? "launcher-shipped" : "launcher-stand-ins", log);
}

}  // namespace
