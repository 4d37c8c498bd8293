// The program run as a subprocess on a translated console program of our own:
// call mode with its exit report, a quick save and load across two processes,
// and the usage error.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

namespace {

struct ProgramRun {
  int exit_code = -1;
  std::string out;  // standard output and error, in order
};

ProgramRun run_program(const std::string& arguments, const std::filesystem::path& folder,
                       const std::string& environment = "") {
  const std::string command = "cd '" + folder.string() + "' && KV_NO_LOG_TEE=1 " + environment + " '" +
                              KV_TEST_PROGRAM "' " + arguments + " 2>&1";
  ProgramRun result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> chunk;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), got);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The process id keeps two checkouts' runs of one test on one machine apart.
std::filesystem::path fresh_folder() {
  const auto folder =
      std::filesystem::path(::testing::TempDir()) /
      ("program_process_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
       "_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

uint32_t be32_at(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | bytes.at(offset + i);
  return v;
}

TEST(ProgramAsAProcess, CallsTheFunctionAndPrintsTheExitReport) {
  const auto folder = fresh_folder();
  const ProgramRun r =
      run_program(std::string("'") + KV_TEST_DOL +
                      "' --call 0x800068E0 --set-reg 3=0x10 --set-reg 4=0x22 --no-card --dump-mem mem1.bin",
                  folder);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("[call] calling 0x800068E0 (lr sentinel 0x0BADF00C)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[run] starting execution at 0x800068E0 (max 50000000 blocks)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[run] stopped: called function returned"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[run] exception        : none (0x00000000)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[gap-report] "), std::string::npos) << r.out;

  const std::vector<uint8_t> mem = read_file_bytes(folder / "mem1.bin");
  ASSERT_GE(mem.size(), 0x300004u);
  EXPECT_EQ(be32_at(mem, 0x300000), 0x32u);  // r3 + r4 as the guest function stored it
}

// A quick state saved at the first block of a run and loaded into a fresh
// process gives the same memory at the end of the run, byte for byte.
TEST(ProgramAsAProcess, QuickSaveThenLoadGivesTheSameMemory) {
  const auto folder = fresh_folder();
  std::vector<char> noise(0x400000);
  uint32_t x = 0x12345678;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  std::ofstream(folder / "noise.bin", std::ios::binary).write(noise.data(), std::streamsize(noise.size()));

  const std::string run = std::string("'") + KV_TEST_DOL + "' --no-launcher --no-card ";
  const ProgramRun saved =
      run_program(run + "--set-reg 3=7 --set-reg 4=9 --restore-mem noise.bin --dump-mem saved.bin", folder,
                  "KV_NO_BOOT_STATE=1 KV_QUICKSTATE=q.state KV_QUICKSAVE_AT_BLOCK=0");
  ASSERT_EQ(saved.exit_code, 0) << saved.out;
  ASSERT_TRUE(std::filesystem::exists(folder / "q.state")) << saved.out;

  const ProgramRun loaded =
      run_program(run + "--dump-mem loaded.bin", folder, "KV_NO_BOOT_STATE=1 KV_QUICKLOAD=q.state");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
  const std::vector<uint8_t> a = read_file_bytes(folder / "saved.bin");
  const std::vector<uint8_t> b = read_file_bytes(folder / "loaded.bin");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(be32_at(a, 0x300004), 16u);  // the run went on from the loaded registers
  EXPECT_TRUE(a == b) << "the memory after a load differs from the memory after the save";

  const ProgramRun fresh = run_program(run + "--dump-mem fresh.bin", folder, "KV_NO_BOOT_STATE=1");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out;
  EXPECT_FALSE(read_file_bytes(folder / "fresh.bin") == a);  // the state, not the program, made them equal
}

// Without a display the program still runs, with the renderer down and one
// line that says so.
TEST(ProgramAsAProcess, WithoutADisplayRunsWithTheRendererDown) {
  const auto folder = fresh_folder();
  const ProgramRun r = run_program(std::string("'") + KV_TEST_DOL + "' --no-launcher --no-card", folder,
                                   "DISPLAY= WAYLAND_DISPLAY= SDL_VIDEO_DRIVER= KV_NO_BOOT_STATE=1");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(
      r.out.find("[gfx] no display (DISPLAY and WAYLAND_DISPLAY unset): running with the renderer down"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("[vantor:"), std::string::npos) << r.out;
}

// The command line as a user meets it, through the log tee: --help is no
// error and lists every option; a wrong command line names what is wrong.
// The text arrives whole in every one of 50 runs of each: the lines written
// just before the exit are the ones that say why.
TEST(ProgramAsAProcess, TheCommandLineAnswersWholeEveryTime) {
  const auto folder = fresh_folder();
  const char* const last_line = "  N and ADDRESS are decimal, 0x hexadecimal or 0 octal.\n";
  const struct {
    const char* arguments;
    int code;
    const char* first_line;
  } cases[] = {
      {"--help", 0, "usage: "},
      {"--bogus", 2, "error: unknown option '--bogus'\nusage: "},
      {"--max-blocks abc", 2,
       "error: --max-blocks: 'abc' is not a number (decimal, 0x hexadecimal or 0 octal)\nusage: "},
      {"--iso", 2, "error: --iso needs a value (PATH)\nusage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command =
        "cd '" + folder.string() + "' && '" KV_TEST_PROGRAM "' " + c.arguments + " 2>&1";
    std::string first;
    int whole = 0;
    for (int run = 0; run < 50; ++run) {
      ProgramRun r;
      FILE* pipe = popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::array<char, 4096> chunk;
      size_t got;
      while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) r.out.append(chunk.data(), got);
      const int status = pclose(pipe);
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ASSERT_EQ(r.exit_code, c.code) << r.out;
      if (run == 0) {
        first = r.out;
        ASSERT_EQ(first.rfind(c.first_line, 0), 0u) << first;
        ASSERT_TRUE(first.ends_with(last_line)) << first;
        for (const char* option :
             {"--iso", "--card", "--card-b", "--no-card", "--no-launcher", "--max-blocks", "--trace-every",
              "--mmio-log", "--help", "--snapshot-out", "--snapshot-at-block", "--restore", "--restore-mem",
              "--dump-mem", "--gap-report", "--call", "--set-reg", "--set-fpr"}) {
          const std::string listed = std::string("  ") + option;
          EXPECT_TRUE(first.find(listed + " ") != std::string::npos ||
                      first.find(listed + ",") != std::string::npos)
              << option;
        }
      }
      if (r.out == first) ++whole;
    }
    EXPECT_EQ(whole, 50);
  }
}

TEST(ProgramAsAProcess, UsageErrorsEndWithCodeTwo) {
  const auto folder = fresh_folder();
  const ProgramRun r = run_program("--no-such-option", folder);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("usage: "), std::string::npos) << r.out;
}

}  // namespace
