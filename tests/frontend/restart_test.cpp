// The restart for real: a child process calls start_again, and the new
// image (this test program again, told so by a marker argument) prints the
// arguments it got, the hand-off variables and its open descriptors.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "machine/diag/log_tee.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

using frontend_test::FrontendTest;
using testing::HasSubstr;

constexpr const char* kMarker = "--kv-restarted-image";

std::string hex(const std::string& text) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The new image: runs before main, so before the test framework opens
// anything.
[[maybe_unused]] const bool restarted_image = [] {
  std::string line;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    line.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> args;
  for (size_t at = 0; at < line.size();) {
    const size_t end = line.find('\0', at);
    args.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (args.size() < 2 || args[1] != kMarker) return false;
  std::string report;
  for (const std::string& a : args) report += "arg " + hex(a) + "\n";
  for (const char* name : {"KV_TITLE_RESUME", "KV_QUICKLOAD", "KV_STATE_RESUME", "KV_ISO", "KV_SKIP_INTRO"}) {
    const char* v = std::getenv(name);
    report += std::string("env ") + name + "=" + (v != nullptr ? v : "<unset>") + "\n";
  }
  int open_fds = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++open_fds;
  }
  report += "fds " + std::to_string(open_fds - 1) + "\n";  // less the iterator's own
  struct stat out{};
  fstat(1, &out);
  report += "stdout " + std::to_string(out.st_ino) + "\n";
  (void)!write(1, report.data(), report.size());
  _exit(0);
}();

struct ChildRun {
  int status = 0;
  std::string output;
  ino_t pipe_inode = 0;
};

// Runs `body` in a child whose stdout is a pipe the parent reads.
template <typename Body>
ChildRun run_child(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  ChildRun run;
  struct stat st{};
  fstat(fds[1], &st);
  run.pipe_inode = st.st_ino;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    // Only the three standard streams pass on; whatever the test framework
    // opened is no part of what the restart hands over.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    _exit(body());
  }
  close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class RestartTest : public FrontendTest {};

TEST_F(RestartTest, TheNewImageGetsTheArgumentsByteForByte) {
  const std::vector<std::string> args = {self_path(),  kMarker, "two words", "say \"hi\"",
                                         "trailing\\", "",      "C:\\dir\\", "tab\tand\nline"};
  const ChildRun run = run_child([&] {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    keep_argv(static_cast<int>(argv.size()), argv.data());
    chosen_disc_path() = "discs/my disc.iso";
    ::setenv("KV_QUICKLOAD", "stale.state", 1);
    ::unsetenv("KV_NO_LOG_TEE");
    log_tee_install();
    start_again("load", nullptr);
    return 97;  // the restart failed
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  std::string expected;
  for (const std::string& a : args) expected += "arg " + hex(a) + "\n";
  expected +=
      "env KV_TITLE_RESUME=load\nenv KV_QUICKLOAD=<unset>\nenv KV_STATE_RESUME=<unset>\n"
      "env KV_ISO=discs/my disc.iso\nenv KV_SKIP_INTRO=<unset>\n"
      "fds 3\n";
  // The tee was put back: the new image writes straight into our pipe, and
  // none of the tee's descriptors survived the exec.
  expected += "stdout " + std::to_string(run.pipe_inode) + "\n";
  EXPECT_EQ(run.output, expected);
  // The settings were saved on the way out.
  EXPECT_TRUE(std::filesystem::exists(ini()));
}

TEST_F(RestartTest, AStateRestartHandsThePathOn) {
  const ChildRun run = run_child([&] {
    std::vector<std::string> args = {self_path(), kMarker};
    std::vector<char*> argv = {args[0].data(), args[1].data()};
    keep_argv(2, argv.data());
    start_again(nullptr, "saves/other.state");
    return 97;
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_THAT(run.output, HasSubstr("env KV_TITLE_RESUME=<unset>\nenv KV_QUICKLOAD=saves/other.state\n"
                                    "env KV_STATE_RESUME=saves/other.state\nenv KV_ISO=<unset>\n"));
}

TEST_F(RestartTest, AFailedRestartGoesOnWithTheTeeAgain) {
  const ChildRun run = run_child([&] {
    std::vector<std::string> args = {(dir() / "no-such-program").string(), kMarker};
    std::vector<char*> argv = {args[0].data(), args[1].data()};
    keep_argv(2, argv.data());
    ::unsetenv("KV_NO_LOG_TEE");
    log_tee_install();
    struct stat before{};
    fstat(1, &before);
    start_again(nullptr, "saves/other.state");
    struct stat after{};
    fstat(1, &after);
    const bool cleared = std::getenv("KV_QUICKLOAD") == nullptr &&
                         std::getenv("KV_STATE_RESUME") == nullptr &&
                         std::getenv("KV_TITLE_RESUME") == nullptr;
    // A pipe of a new tee, not the parent's pipe.
    const bool teed = S_ISFIFO(after.st_mode) && after.st_ino != before.st_ino;
    std::printf("cleared %d teed %d\n", cleared ? 1 : 0, teed ? 1 : 0);
    std::fflush(stdout);
    log_tee_restore();
    return 5;
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 5);
  EXPECT_THAT(run.output, HasSubstr("cleared 1 teed 1\n"));
}

}  // namespace
