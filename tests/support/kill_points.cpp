// The child is forked from the test process with the writer's state already
// set up (the fixture's folder, the machine, the variables), so it does
// nothing but write; its output goes nowhere.
#include "tests/support/kill_points.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace test_support {

std::string kill_test_folder(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
  const fs::path folder = base / ("kv-kill-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  return folder.string();
}

std::string kill_writer_at_random_points(int points, const std::function<void(uint64_t n)>& write,
                                         const std::function<std::string()>& check, uint32_t seed) {
  // The second of two writes timed, for the spread of the delays: the first
  // also pays for memory touched for the first time.
  write(0);
  const auto start = std::chrono::steady_clock::now();
  write(0);
  const auto one =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const int64_t spread = std::max<int64_t>(one.count() * 5 / 4, 200);
  std::mt19937 random(seed);
  std::string failures;
  for (int point = 0; point < points; ++point) {
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      for (uint64_t n = 1 + uint64_t(point) * 1000;; ++n) write(n);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % spread));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (const std::string problem = check(); !problem.empty()) {
      failures += "point " + std::to_string(point) + ": " + problem + "\n";
    }
  }
  return failures;
}

}  // namespace test_support
