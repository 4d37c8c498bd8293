// The runs of demo_live.h.
#include "tests/demo/demo_live.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace demo_live {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which live_run relies on for files the run
// never wrote.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path fresh_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("live_" + std::string(info->name()) + "_" + std::to_string(getpid()));
  // A test that loops over cases gets the same path each time, so the last case's files must go
  // first.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void clean_up(const fs::path& folder) {
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

LiveRun live_run(const fs::path& folder, const std::string& environment, const std::string& program,
                 const std::string& arguments) {
  // The later assignment wins in env, so `environment` can override the fixed variables before it.
  // It is pasted unquoted: callers quote their own values.
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 "
      "VANTOR_SYNC_PIPELINES=1 KV_FRAME_BLOCKS=20 KV_FIFO_DUMP=fifo.txt "
      "KV_TEST_PAD_WAIT_FOR=log.txt.started " +
      kEffectsOff + "XDG_DATA_HOME='" + (folder / "data").string() + "' " + environment +
      " '" KV_WITH_XVFB_PATH "' '" + KV_LIVE_RUN_PATH + "' log.txt '" + program +
      "' --no-launcher --no-card --iso '" + KV_DEMO_DISC_PATH + "' " + arguments;
  LiveRun run;
  std::system(command.c_str());
  run.log = read_text(folder / "log.txt");
  // Without this file exit_code stays -1, so a run that never finished cannot pass for a clean
  // exit.
  const std::string code = read_text(folder / "log.txt.code");
  if (!code.empty()) run.exit_code = std::atoi(code.c_str());
  run.dump = read_fifo_dump(read_text(folder / "fifo.txt"));
  const DumpedFrames& dump = run.dump;
  // The first and last frames are left out, as the dump may cut them: of 12 frames, 1 to 10 are
  // walked.
  for (size_t i = 1; i + 1 < dump.frames.size(); ++i) {
    const WalkedFrame frame = walk_demo_frame(dump.frames[i]);
    if (frame.ok && frame.draws.size() > kColoured) run.xs.push_back(coloured_square(frame).translation_x);
  }
  return run;
}

// The reference points into `frame`, which must outlive it; at() throws if the frame has too few
// draws.
const StreamDraw& coloured_square(const WalkedFrame& frame) { return frame.draws.at(kColoured); }

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string settings_text(const std::string& lines) { return "fullscreen = 0\n" + lines; }

// For example 272, 272, 287, 302 gives 15, 15.
std::vector<float> steps(const std::vector<float>& xs) {
  std::vector<float> moved;
  for (size_t i = 1; i < xs.size(); ++i) {
    if (xs[i] != xs[i - 1]) moved.push_back(xs[i] - xs[i - 1]);
  }
  return moved;
}

void expect_moved_right_by(const LiveRun& run, float step) {
  const std::vector<float> moved = steps(run.xs);
  ASSERT_GE(moved.size(), 2u) << run.log;
  for (size_t i = 0; i < moved.size(); ++i) {
    // From 272 in steps of 15 the square reaches 542, then moves only 2 to 544.
    const bool last_at_edge = i + 1 == moved.size() && run.xs.back() == kRightmostX;
    if (!last_at_edge) {
      EXPECT_EQ(moved[i], step) << "step " << i;
    }
  }
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching on from at + 1 counts overlapping matches too: "aa" is twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace demo_live
