// The program in call mode, run as a subprocess on a translated console
// program: it calls one guest function, prints the exit report and exits 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the program in call mode through the shell and judges it by its exit code and its joined
// output. Each test makes an empty folder and hands it over as the working directory, so a
// relative name such as mem1.bin lands there and can be read back afterwards.
struct ProgramRun {
  int exit_code = -1;
  std::string out;  // standard output and error, in order
};

ProgramRun run_program(const std::string& arguments, const std::filesystem::path& folder) {
  // The arguments go in unquoted so that one string can carry several; a caller with a path in it
  // must quote that path itself.
  const std::string command =
      "cd '" + folder.string() + "' && KV_NO_LOG_TEE=1 '" KV_CALL_PROGRAM "' " + arguments + " 2>&1";
  ProgramRun result;
  FILE* pipe = popen(command.c_str(), "r");
  // With no pipe the exit code stays -1, which matches neither the 0 nor the 2 the tests expect.
  if (!pipe) return result;
  std::array<char, 4096> chunk;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), got);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::filesystem::path fresh_folder() {
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("call_mode_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  // Emptied first, so a dump left by an earlier run cannot pass for this one's.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

uint32_t be32_at(const std::vector<char>& bytes, size_t offset) {
  uint32_t v = 0;
  // Without the cast to uint8_t a byte of 0x80 or more could be widened as a negative number and
  // set all the higher bits.
  for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(bytes.at(offset + i));
  return v;
}

TEST(ProgramInCallMode, CallsTheFunctionAndPrintsTheExitReport) {
  const auto folder = fresh_folder();
  const ProgramRun r = run_program(std::string("'") + KV_CALL_DOL +
                        "' --call 0x800068E0 --set-reg 3=0x10 --set-reg 4=0x22 --no-card --dump-mem mem1.bin",
                    folder);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("[call] calling 0x800068E0 (lr sentinel 0x0BADF00C)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[run] starting execution at 0x800068E0 (max 50000000 blocks)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[run] stopped: called function returned"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[run] exception        : none (0x00000000)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[gap-report] "), std::string::npos) << r.out;

  std::ifstream dump(folder / "mem1.bin", std::ios::binary);
  const std::vector<char> mem((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
  // The word read below ends at 0x300000 + 4; a shorter dump stops the test here instead of making
  // at() throw.
  ASSERT_GE(mem.size(), 0x300004u);
  // 0x10 + 0x22 = 0x32.
  EXPECT_EQ(be32_at(mem, 0x300000), 0x32u);  // r3 + r4 as the guest function stored it
}

TEST(ProgramInCallMode, UsageErrorsEndWithCodeTwo) {
  const auto folder = fresh_folder();
  const ProgramRun r = run_program("--no-such-option", folder);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("usage: "), std::string::npos) << r.out;
}

}  // namespace
