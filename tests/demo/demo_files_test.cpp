// The user's files in the program a user runs, on the demo's disc under a
// virtual X server: texture-pack pictures within the pack's memory budgets,
// the front end's files (stamps, the menu document and its style sheet, a
// face, the seed cache) bounded however large or endless they are, a
// problem report on a full disc, settings.ini with other editors' line
// breaks, refused pad files named at the default log level, an empty menu
// document, a run folder the DOL cannot be written to, and the HD title
// pictures the first-run step makes from the pack. The peak memory
// of a run is the program's own (VmHWM), read just before its stop.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "frontend/launcher/portraits.h"
#include "platform/files.h"
#include "tests/demo/demo_live.h"
#include "textures/image_io.h"
#include "textures/texture_packs.h"

namespace {

namespace fs = std::filesystem;
using demo_live::count;
using demo_live::fresh_folder;
using demo_live::read_text;
using demo_live::write_file;

// A run's memory may differ from another's by what the driver and the
// allocator happen to do; a picture or a file taken whole would be hundreds
// of megabytes more. Under AddressSanitizer freed blocks wait in its
// quarantine (256 MB by default) before they are used again, so two runs'
// peaks differ by up to that much more; a file taken whole would still be
// gigabytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kSameMemoryKb = (100 + 256) * 1024;
#else
constexpr int64_t kSameMemoryKb = 100 * 1024;
#endif

struct ProgramRun {
  int code = -1;
  std::string log;
  int64_t peak_kb = 0;  // VmHWM just before the stop
  int stop_ms = -1;     // from the termination request to the end
};

// The program in `folder` on the demo's disc (cards off, no boot state),
// with `environment` before the runner's variables and `arguments` after
// the disc. The log goes to `log` (in the folder unless given).
ProgramRun run_program(const fs::path& folder, const std::string& environment, const std::string& arguments,
                       fs::path log = {}) {
  if (log.empty()) log = folder / "log.txt";
  fs::create_directories(folder / "cache");
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_MUTE=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 "
      "XDG_DATA_HOME='" +
      (folder / "data").string() + "' VANTOR_CACHE_DIR='" + (folder / "cache").string() + "/' " +
      environment + " '" KV_WITH_XVFB_PATH "' '" KV_FILES_RUN_PATH "' '" + log.string() +
      "' '" KV_DEMO_PROGRAM_PATH "' --no-card --iso '" KV_DEMO_DISC_PATH "' " + arguments;
  std::system(command.c_str());
  ProgramRun run;
  run.log = read_text(log);
  const std::string code = read_text(log.string() + ".code");
  if (!code.empty()) run.code = std::atoi(code.c_str());
  const std::string peak = read_text(log.string() + ".hwm");
  if (!peak.empty()) run.peak_kb = std::atoll(peak.c_str());
  const std::string stop = read_text(log.string() + ".stop_ms");
  if (!stop.empty()) run.stop_ms = std::atoi(stop.c_str());
  return run;
}

std::string peak_text(const ProgramRun& run) { return std::to_string(run.peak_kb / 1024) + " MB"; }

void expect_same_memory(const ProgramRun& run, const ProgramRun& plain, const std::string& what) {
  ASSERT_GT(run.peak_kb, 0) << what << "\n" << run.log;
  ASSERT_GT(plain.peak_kb, 0) << plain.log;
  EXPECT_LT(std::llabs(run.peak_kb - plain.peak_kb), kSameMemoryKb)
      << what << ": " << peak_text(run) << " against " << peak_text(plain) << " for a plain run\n"
      << run.log;
  std::printf("[ figures  ] %s: peak %s (a plain run %s)\n", what.c_str(), peak_text(run).c_str(),
              peak_text(plain).c_str());
}

// --- texture packs ---

struct PackKey {
  unsigned format = 0, width = 0, height = 0;
  std::string hash;
  std::string name() const {
    return "tex1_" + std::to_string(width) + "x" + std::to_string(height) + "_" + hash + "_" +
           std::to_string(format) + ".png";
  }
};

// The textures the demo draws that a pack may replace, as the renderer's
// texture dump names them once a pack is in use (the hash the pack's file
// names carry follows "_d").
const std::vector<PackKey>& demo_pack_keys() {
  static const std::vector<PackKey> keys = [] {
    const fs::path folder = fs::path(::testing::TempDir()) / ("demo_pack_keys_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "pack");
    fs::create_directories(folder / "textures");
    write_file(folder / "settings.ini", demo_live::settings_text(""));
    write_file(folder / "pack" / "tex1_8x8_0123456789abcdef_4.png", "a pack in use");
    run_program(folder,
                "DOL_GXCORE_TEXTURE_DUMP='" + (folder / "textures").string() + "' KV_TEXTURE_PACK='" +
                    (folder / "pack").string() +
                    "' VANTOR_FRAME_DUMP=dump RUN_DUMP=dump RUN_UNTIL='demo: started' RUN_FRAMES=4",
                "--no-launcher");
    std::vector<PackKey> found;
    const std::regex name("f([0-9A-F]{2})_([0-9]+)x([0-9]+)_[0-9A-F]{8}_[0-9A-F]{16}_d([0-9a-f]{16})\\.rgba");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "textures")) {
      std::smatch m;
      const std::string file = entry.path().filename().string();
      if (!std::regex_match(file, m, name) || m[4] == "0000000000000000") continue;
      found.push_back({unsigned(std::stoul(m[1], nullptr, 16)), unsigned(std::stoul(m[2])),
                       unsigned(std::stoul(m[3])), m[4]});
    }
    fs::remove_all(folder);
    return found;
  }();
  return keys;
}

// A valid one-bit grey PNG of side x side, all black: some 32 KB for
// 16384 x 16384, which decoded as RGBA8 with its levels is 1.4 GB.
bool write_one_bit_png(const fs::path& path, uint32_t side) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<uint8_t> row((side + 7) / 8, 0);
  for (uint32_t y = 0; y < side; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

ProgramRun run_with_pack(const fs::path& folder, const std::string& until) {
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  return run_program(
      folder,
      "KV_TEXPACK_LOG=1 KV_TEXTURE_PACK='" + (folder / "pack").string() + "' RUN_UNTIL='" + until + "'",
      "--no-launcher");
}

// The 16384 x 16384 picture the software GPU would take (its side is within
// the device's limit) for a texture the demo draws: refused from its header
// with its name, size and the budget, and the run takes no more memory than
// one without it.
TEST(DemoFiles, APackPictureOverItsBudgetIsRefusedFromItsHeader) {
  const std::vector<PackKey>& keys = demo_pack_keys();
  ASSERT_GE(keys.size(), 2u) << "the demo's textures were not found in the renderer's dump";
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "plain/pack");
  fs::create_directories(folder / "huge/pack");
  // Both packs replace one texture with a small picture; the second replaces
  // another with the huge one.
  const std::vector<uint8_t> small(16 * 16 * 3, 0x80);
  for (const char* run : {"plain", "huge"})
    ASSERT_TRUE(png_write_rgb(folder / run / "pack" / keys[0].name(), small, 16, 16));
  const fs::path huge = folder / "huge" / "pack" / keys[1].name();
  ASSERT_TRUE(write_one_bit_png(huge, 16384));
  EXPECT_LT(fs::file_size(huge), 64u * 1024);

  const ProgramRun plain = run_with_pack(folder / "plain", "[texpack] loaded");
  ASSERT_EQ(plain.code, 0) << plain.log;
  const ProgramRun run = run_with_pack(folder / "huge", "[texpack] loaded|[texpack] FAILED");
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("[texpack] FAILED " + huge.string() +
                         ": 16384x16384 takes 1366 MB decoded, above the budget of 256 MB a picture\n"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(count(run.log, "[texpack] FAILED"), 1u) << run.log;
  expect_same_memory(run, plain, "a pack with a 16384x16384 one-bit picture");
  demo_live::clean_up(folder);
}

// A pack of twenty 4096 x 4096 pictures: every texture of the demo the pack
// replaces loads, and what the pack's pictures take stays under its budget.
TEST(DemoFiles, APackOfTwentyLargePicturesLoadsWithinItsBudget) {
  const std::vector<PackKey>& keys = demo_pack_keys();
  ASSERT_GE(keys.size(), 2u);
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "pack");
  const std::vector<uint8_t> grey(size_t{4096} * 4096 * 3, 0x40);
  const fs::path first = folder / "pack" / keys[0].name();
  ASSERT_TRUE(png_write_rgb(first, grey, 4096, 4096));
  std::vector<std::string> names;
  for (const PackKey& key : keys) names.push_back(key.name());
  for (int i = 0; names.size() < 20; ++i) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016x", 0x5eed0000 + i);
    names.push_back(PackKey{14, 64, 64, hash}.name());
  }
  for (size_t i = 1; i < names.size(); ++i) fs::copy_file(first, folder / "pack" / names[i]);
  std::string until;
  for (const PackKey& key : keys)
    until += "[texpack] loaded " + (folder / "pack" / key.name()).string() + " |";
  const ProgramRun run = run_with_pack(folder, until);
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("[texpack] 20 textures in " + (folder / "pack").string()), std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("FAILED"), std::string::npos) << run.log;
  // Each picture 4096 x 4096 with its levels; the pack's total after the
  // last, under the budget of 2048 MB.
  constexpr uint64_t kMb = uint64_t{1} << 20;
  const uint64_t picture = rgba8_chain_bytes(4096, 4096);
  const std::regex loaded(
      "\\[texpack\\] loaded [^\\n]* \\(([0-9]+) MB decoded; the pack ([0-9]+) MB of 2048 MB\\)");
  uint64_t last_total = 0;
  size_t seen = 0;
  for (std::sregex_iterator it(run.log.begin(), run.log.end(), loaded), end; it != end; ++it, ++seen) {
    EXPECT_EQ(std::stoull((*it)[1]), (picture + kMb - 1) / kMb);
    last_total = std::stoull((*it)[2]);
  }
  EXPECT_EQ(seen, keys.size()) << run.log;
  EXPECT_EQ(last_total, (keys.size() * picture + kMb - 1) / kMb) << run.log;
  EXPECT_LT(20 * picture, kTexpackPackBudget);
  std::printf("[ figures  ] %zu of the 20 pictures drawn by the demo, the pack %llu MB of 2048 MB; peak %s\n",
              keys.size(), static_cast<unsigned long long>(last_total), peak_text(run).c_str());
  demo_live::clean_up(folder);
}

// --- the front end's files ---

const fs::path kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The resource folder a user has: the menu document and its style sheet,
// and the six faces (the build root's DejaVu under their names).
void lay_out_resources(const fs::path& folder) {
  fs::create_directories(folder / "res/ui");
  fs::create_directories(folder / "res/fonts");
  for (const char* name : {"menu.rml", "menu.rcss"})
    fs::copy_file(fs::path(KV_RES_SOURCE) / "ui" / name, folder / "res/ui" / name);
  for (const char* name : {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf", "IMFellEnglish-Regular.ttf",
                           "IMFellEnglish-Italic.ttf", "IMFellEnglishSC-Regular.ttf", "LaBelleAurore.ttf"})
    fs::copy_file(kFace, folder / "res/fonts" / name);
  write_file(folder / "settings.ini", demo_live::settings_text(""));
}

// The launcher's run: until the first-run step is done and the launcher has
// presented frames of its own.
const char* kLauncherShown =
    "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=64 RUN_DUMP=dump "
    "RUN_UNTIL='[prepare] done in' RUN_FRAMES=10";
// The demo's run, the launcher passed over.
const char* kDemoStarted = "RUN_UNTIL='demo: started'";

// Each file the front end reads made a link to /dev/zero, then a sparse
// file of 6 GB: refused with its name and reason before its bytes are
// taken, the run's peak memory that of a plain run; the step goes on (or,
// for the menu document, the menus are off and the demo plays).
TEST(DemoFiles, TheFrontEndsFilesAreReadWithinTheirLimits) {
  if (!fs::exists(kFace)) GTEST_SKIP() << "no " << kFace << " to stand in for the menus' faces";
  struct Case {
    const char* file;  // under the run's folder
    const char* kind;  // the limit's words
    uint64_t limit;
    std::string refusal;  // the line naming the file, before the reason
    const char* after;    // a line that must follow, or empty
    bool demo;            // the menus are off: the demo plays
  };
  const Case cases[] = {
      {"cache/firstrun.txt", "a stamp file", 65536, "[frontend] {}: ", "[prepare] done in", false},
      {"cache/prepared.txt", "a stamp file", 65536, "[frontend] {}: ", "[prepare] done in", false},
      {"res/ui/menu.rml", "a document", 8388608,
       "Failed to load file '{}': ", "ui/menu.rml did not load; menus disabled", true},
      {"res/ui/menu.rcss", "a document", 8388608, "Failed to load file '{}': ", "Failed to load style sheet",
       false},
      {"res/fonts/FiraSans-Bold.ttf", "a face", 67108864,
       "Failed to load file '{}': ", "[frontend] font refused: ", false},
  };
  const fs::path folder = fresh_folder();
  lay_out_resources(folder / "plain");
  const ProgramRun plain = run_program(folder / "plain", kLauncherShown, "");
  ASSERT_EQ(plain.code, 0) << plain.log;
  lay_out_resources(folder / "plain-demo");
  const ProgramRun plain_demo = run_program(folder / "plain-demo", kDemoStarted, "--no-launcher");
  ASSERT_EQ(plain_demo.code, 0) << plain_demo.log;
  for (const Case& c : cases) {
    for (const bool device : {true, false}) {
      const std::string what =
          std::string(c.file) + (device ? " as a link to /dev/zero" : " as a 6 GB sparse file");
      SCOPED_TRACE(what);
      const fs::path run_folder = folder / (device ? "zero" : "sparse");
      fs::remove_all(run_folder);
      lay_out_resources(run_folder);
      const fs::path path = run_folder / c.file;
      fs::create_directories(path.parent_path());
      fs::remove(path);
      if (device) {
        fs::create_symlink("/dev/zero", path);
      } else {
        std::ofstream(path).close();
        fs::resize_file(path, uint64_t(6) << 30);
      }
      const ProgramRun run = run_program(run_folder, c.demo ? kDemoStarted : kLauncherShown, "");
      ASSERT_EQ(run.code, 0) << run.log;
      const std::string reason =
          device ? "not a regular file (a character device)"
                 : "6442450944 bytes; " + std::string(c.kind) + " is at most " + std::to_string(c.limit);
      std::string refusal = c.refusal;
      refusal.replace(refusal.find("{}"), 2, path.string());
      EXPECT_NE(run.log.find(refusal + reason), std::string::npos) << run.log;
      EXPECT_NE(run.log.find(c.after), std::string::npos) << run.log;
      if (c.demo) EXPECT_NE(run.log.find("demo: started"), std::string::npos) << run.log;
      expect_same_memory(run, c.demo ? plain_demo : plain, what);
      if (!device) fs::remove(path);
    }
  }
  demo_live::clean_up(folder);
}

// The seed cache beside the program a link to /dev/zero: it is passed over
// with its reason, the launcher shows, and a termination request five
// seconds in ends the program, with code 0. A stop held up by a read that
// never ends would never come; an orderly one takes about a second under the
// sanitizers on a loaded machine (1,017 ms seen at a load of 68), so ten
// seconds is the limit.
TEST(DemoFiles, ASeedCacheThatNeverEndsHoldsNothingUp) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  fs::create_directories(folder / "res/ui");
  for (const char* name : {"menu.rml", "menu.rcss"})
    fs::copy_file(fs::path(KV_RES_SOURCE) / "ui" / name, folder / "res/ui" / name);
  fs::create_symlink("/dev/zero", folder / "res/initial_pipeline_cache.db");
  const ProgramRun run = run_program(folder, std::string(kLauncherShown) + " RUN_HOLD=5", "");
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("[prepare] res/initial_pipeline_cache.db: not a regular file; not a seed\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("[prepare] done in"), std::string::npos) << run.log;
  EXPECT_GE(run.stop_ms, 0) << run.log;
  EXPECT_LT(run.stop_ms, 10'000) << run.log;
  std::printf("[ figures  ] a seed cache linked to /dev/zero: ended %d ms after the request\n", run.stop_ms);
  demo_live::clean_up(folder);
}

// --- a full disc and a read-only folder (they need a mount of their own) ---

// A small file system of its own at `where`, or why there is none.
std::string mount_tmpfs(const fs::path& where, const char* options) {
  fs::create_directories(where);
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0)
    return std::string("cannot mount a tmpfs at ") + where.string() + ": " + std::strerror(errno);
  return {};
}

// A run that ends with a report (its block limit) in a folder on a full
// disc: no report file is left, not even an empty one, and the log says it
// could not be written instead of naming one.
TEST(DemoFiles, AProblemReportOnAFullDiscLeavesNoEmptyFile) {
  const fs::path folder = fresh_folder();
  const fs::path disc = folder / "full";
  if (const std::string why = mount_tmpfs(disc, "size=256k"); !why.empty())
    GTEST_SKIP() << why << " (the full-disc case needs a tmpfs; run as root)";
  fs::create_directories(disc / "saves/reports");
  fs::create_directories(disc / "generated");
  fs::copy_file(KV_DEMO_DOL_PATH, disc / "generated/main.dol");
  write_file(disc / "settings.ini", demo_live::settings_text(""));
  fs::create_directories(disc / "cache");
  // Whatever room is left is taken.
  std::system(("dd if=/dev/zero of='" + (disc / "filler").string() + "' bs=4k 2>/dev/null").c_str());
  // Guest time by blocks: a guest waiting for its retrace sleeps in wall-clock
  // pacing, so the block limit would be far off.
  const ProgramRun run = run_program(disc, "KV_FRAME_BLOCKS=20 RUN_UNTIL='[report] stopped'",
                                     "--no-launcher --max-blocks 20000", folder / "log.txt");
  std::vector<std::string> reports;
  for (const fs::directory_entry& entry : fs::directory_iterator(disc / "saves/reports"))
    reports.push_back(entry.path().filename().string());
  ::umount(disc.c_str());
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_TRUE(reports.empty()) << reports.front() << "\n" << run.log;
  EXPECT_NE(run.log.find("[report] stopped: the game stopped: max-blocks watchdog: the report could not be "
                         "written (writing saves/reports/stopped-"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("No space left on device)"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find(" -> saves/reports/"), std::string::npos) << run.log;
  demo_live::clean_up(folder);
}

// A run folder that cannot be written to, without generated/main.dol: the
// demo starts from the disc's DOL, and one line names the failed write.
TEST(DemoFiles, AReadOnlyRunFolderRunsTheDiscsDolFromMemory) {
  const fs::path folder = fresh_folder();
  const fs::path run_folder = folder / "read-only";
  if (const std::string why = mount_tmpfs(run_folder, "size=1m"); !why.empty())
    GTEST_SKIP() << why << " (the read-only case needs a tmpfs; run as root)";
  fs::create_directories(run_folder / "cache");
  write_file(run_folder / "settings.ini", demo_live::settings_text(""));
  if (::mount(nullptr, run_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    ::umount(run_folder.c_str());
    GTEST_SKIP() << "cannot make " << run_folder << " read-only: " << std::strerror(errno);
  }
  const ProgramRun run = run_program(run_folder, kDemoStarted, "--no-launcher", folder / "log.txt");
  ::umount(run_folder.c_str());
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("demo: started"), std::string::npos) << run.log;
  EXPECT_EQ(count(run.log, "[dol] generated/main.dol could not be written ("), 1u) << run.log;
  EXPECT_NE(run.log.find("Read-only file system); the DOL of " KV_DEMO_DISC_PATH " is used from memory\n"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("cannot open DOL"), std::string::npos) << run.log;
  demo_live::clean_up(folder);
}

// --- settings.ini of another editor ---

// settings.ini with carriage returns alone for line breaks, a comment and a
// key of another build; then with a byte order mark: every key is read (the
// Random character first of all, which makes the program write the file
// back with its roll), and the rewrite keeps the comment, the key, the
// breaks and the mark.
TEST(DemoFiles, SettingsOfAnyLineBreakAreReadWholeAndKeptAsTheyWere) {
  struct Case {
    const char* name;
    std::string mark, line_break;
  };
  const Case cases[] = {{"CR", "", "\r"}, {"a byte order mark", "\xEF\xBB\xBF", "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fresh_folder();
    const std::string& br = c.line_break;
    const std::string user = c.mark + "mod_p1_character = 13" + br + "# my own note" + br + "fullscreen = 0" +
                             br + "future_option = 5" + br + "aspect = 4" + br + "glow = 2" + br;
    write_file(folder / "settings.ini", user);
    const ProgramRun run = run_program(folder, kDemoStarted, "--no-launcher");
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_NE(run.log.find("[settings] Random for player 1: rolled "), std::string::npos) << run.log;
    EXPECT_EQ(count(run.log, "kept from settings.ini"), 1u) << run.log;
    const std::string text = read_text(folder / "settings.ini");
    EXPECT_TRUE(text.starts_with(user)) << text;
    EXPECT_NE(text.find(br + "mod_p1_random = "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("disc = " + br)) << text;
    if (br == "\r") EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(count(text, "aspect = "), 1u) << text;
    demo_live::clean_up(folder);
  }
}

// --- the pad files ---

// Each malformed pad file (the keyboard bindings, the port preferences and
// a gamepad's mapping) with no log switch set: one line each, with its path
// and reason.
TEST(DemoFiles, EachMalformedPadFileIsNamedAtTheDefaultLevel) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  const fs::path config = folder / "data" / "Kaelvane";
  write_file(config / "keyboard_bindings.dat", std::string("KBND\x02\0\0\0", 8));
  write_file(config / "controller_ports.dat", "XXXXXXXX");
  write_file(config / "Test gamepad_045E_0B12.controller", "LRTC");
  const demo_live::LiveRun run =
      demo_live::live_run(folder,
                          "LIVE_DUMP_AFTER='[pad-driver] attached' LIVE_DUMP_FRAMES=12 "
                          "KV_TEST_PAD_AXES=32767,0,0,0,-32768,-32768",
                          KV_PAD_DRIVER_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  const std::string lines[] = {
      "[input] " + (config / "keyboard_bindings.dat").string() +
          ": version mismatch (expected 3, got 2); no keyboard bindings are used\n",
      "[input] " + (config / "controller_ports.dat").string() +
          ": magic 58585858 is not CPRT; no port preferences are used\n",
      "[input] " + (config / "Test gamepad_045E_0B12.controller").string() +
          ": Invalid controller mapping magic! The gamepad's own mapping is used.\n",
  };
  for (const std::string& line : lines) EXPECT_EQ(count(run.log, line), 1u) << line << "\n" << run.log;
  // The renderer's warnings stay behind its switch.
  EXPECT_EQ(run.log.find("warning:vantor::input"), std::string::npos) << run.log;
  demo_live::clean_up(folder);
}

// --- the menu document ---

// An empty menu document is refused like a malformed one; the launcher is
// passed over and the demo plays.
TEST(DemoFiles, AnEmptyMenuDocumentTurnsTheMenusOffAndTheDemoPlays) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  write_file(folder / "res/ui/menu.rml", "");
  const ProgramRun run = run_program(folder, kDemoStarted, "");
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_NE(
      run.log.find("Failed to load document " + (folder / "res/ui/menu.rml").string() + ": it is empty"),
      std::string::npos)
      << run.log;
  EXPECT_NE(
      run.log.find("[frontend] " + (folder / "res").string() + "/ui/menu.rml did not load; menus disabled"),
      std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("demo: started"), std::string::npos) << run.log;
  demo_live::clean_up(folder);
}

// --- the HD title pictures ---

// The program through its launcher on the demo's disc, HD textures on, a
// pack holding a 1700 x 960 Options picture under the game's name for it:
// the first-run step waits for the HD title pictures and stamps the pack's
// file; the next run finds everything prepared; a touched file makes them
// again; a pack without the picture has the stamp "none" and waits for
// nothing.
TEST(DemoFiles, TheFirstRunStepMakesTheHdTitlePicturesFromThePack) {
  if (!fs::exists(kFace)) GTEST_SKIP() << "no " << kFace << " to stand in for the menus' faces";
  const fs::path folder = fresh_folder();
  lay_out_resources(folder);
  // The portraits a run on the game's disc leaves behind: the step has
  // nothing else to make for them.
  for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c)
    write_file(folder / "cache" / portrait_path(c), "a portrait");
  const fs::path pack = folder / "pack";
  fs::create_directories(pack);
  const fs::path options = pack / "tex1_850x480_befc5ef6c1629595_14.png";
  const std::vector<uint8_t> picture(size_t(1700) * 960 * 4, 200);
  ASSERT_TRUE(png_write_rgba(options, picture, 1700, 960));
  const std::string environment = "KV_TEXTURE_PACK='" + pack.string() + "' ";
  const fs::path backdrop = folder / "res/video/options-clean-hd.png";
  auto pack_stamp = [&] {
    const FileStat file = file_stat(options.c_str());
    return "hd 1 " + std::to_string(file.size) + " " + std::to_string(file.write_time) + " " +
           options.string();
  };

  const char* made_lines[] = {
      "[prepare] the first-run step: portraits ready, pipelines to build, HD backdrop to make",
      "[titlevideo] HD Options: the pack's 1700x960 read in ",
      "[titlevideo] the title look's HD backdrop written ",
      "[prepare] the HD title pictures made",
  };
  ProgramRun run = run_program(folder, environment + kLauncherShown, "");
  ASSERT_EQ(run.code, 0) << run.log;
  for (const char* line : made_lines)
    EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
  EXPECT_TRUE(fs::exists(backdrop));
  EXPECT_NE(read_text(folder / "cache/firstrun.txt").find(pack_stamp() + "\n"), std::string::npos)
      << read_text(folder / "cache/firstrun.txt") << "\n"
      << run.log;

  // The same pack again: nothing to do.
  run = run_program(folder, environment + "RUN_UNTIL='[prepare] everything prepared already'", "");
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("[titlevideo] the title look's HD backdrop up to date (" + backdrop.string() + ")"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("[prepare] the first-run step"), std::string::npos) << run.log;

  // The pack's file touched: made again.
  fs::last_write_time(options, fs::last_write_time(options) + std::chrono::seconds(5));
  run = run_program(folder, environment + kLauncherShown, "");
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(
      run.log.find("[prepare] the first-run step: portraits ready, pipelines built, HD backdrop to make"),
      std::string::npos)
      << run.log;
  EXPECT_NE(
      run.log.find("[titlevideo] the title look's HD backdrop is another pack's or an older build's: made "
                   "again"),
      std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("[prepare] the HD title pictures made"), std::string::npos) << run.log;
  EXPECT_NE(read_text(folder / "cache/firstrun.txt").find(pack_stamp() + "\n"), std::string::npos) << run.log;

  // A pack without the Options picture, on a first run: the stamp "none",
  // nothing waited for or painted.
  const fs::path other = folder / "other";
  lay_out_resources(other);
  for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c)
    write_file(other / "cache" / portrait_path(c), "a portrait");
  fs::create_directories(other / "pack");
  ASSERT_TRUE(png_write_rgba(other / "pack/tex1_850x480_0123456789abcdef_14.png", picture, 1700, 960));
  run = run_program(other, "KV_TEXTURE_PACK='" + (other / "pack").string() + "' " + kLauncherShown, "");
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(
      run.log.find("[prepare] the first-run step: portraits ready, pipelines to build, HD backdrop off"),
      std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("[titlevideo] HD Options: not in the pack (or HD textures off): the disc's picture"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("[prepare] the HD title pictures"), std::string::npos) << run.log;
  EXPECT_FALSE(fs::exists(other / "res/video/options-clean-hd.png"));
  EXPECT_NE(read_text(other / "cache/firstrun.txt").find("hd none\n"), std::string::npos)
      << read_text(other / "cache/firstrun.txt") << "\n"
      << run.log;
  demo_live::clean_up(folder);
}

}  // namespace
