// Runs of the demo in the program with live input and the user's files,
// under a virtual X server: the program (or the gamepad driver program) in a
// folder of its own with its configuration folder inside it, started and
// stopped by live_run.sh as a user would, its log and its frames read back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/demo/demo_stream.h"

namespace demo_live {

inline constexpr float kStartX = 272.0f;  // the coloured square's left edge at start
inline constexpr float kRightmostX = 544.0f;

struct LiveRun {
  int exit_code = -1;
  std::string log;
  std::vector<float> xs;  // the coloured square's left edge, frame by frame
  DumpedFrames dump;
};

// A fresh folder named after the test and the process (test runs of other
// checkouts may share the temporary folder).
std::filesystem::path fresh_folder();
// Removes the folder unless the test failed, when it is kept for a look.
void clean_up(const std::filesystem::path& folder);

// `program` in `folder` on the demo's disc, with the environment given
// before live_run.sh's own variables and the program's arguments after the
// disc.
LiveRun live_run(const std::filesystem::path& folder, const std::string& environment,
                 const std::string& program, const std::string& arguments = "");

// The coloured square: the frame's draw at kColoured (demo_stream.h).
const StreamDraw& coloured_square(const WalkedFrame& frame);

std::string read_text(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
// settings.ini lines for a windowed run, so that the virtual X server's
// screen size does not matter.
std::string settings_text(const std::string& lines);

// The square's steps from frame to frame, without the frames it stood still.
std::vector<float> steps(const std::vector<float>& xs);
// The square moved right by `step` a frame (the last step perhaps cut short
// by the screen's edge) and by nothing else.
void expect_moved_right_by(const LiveRun& run, float step);
size_t count(const std::string& text, const std::string& what);

}  // namespace demo_live
