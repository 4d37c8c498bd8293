// The title video's reader: one detached thread that decodes
// "<resource folder>/video/title.mpg" in real time, but only while the title
// picture hooks keep asking for frames, and hands every frame over as an
// RGBA8 picture in TitleVideoFrame. The hooks start it the first time they
// find the video available; it runs until the process ends. The video is
// silent: its sound is never decoded.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

class MpegVideo;
struct MpegFrame;

// `last_request_ms` before the first request: a clock near 0 at start must
// not read as "asked a moment ago".
inline constexpr int64_t kTitleVideoNeverRequested = std::numeric_limits<int64_t>::min();
// The reader decodes while the last request is at most this old.
inline constexpr int64_t kTitleVideoRequestWindowMs = 999;
// At most this much video is decoded in one pass, however long the pause.
inline constexpr double kTitleVideoLongestPass = 0.1;

// The latest frame, one per process and never destroyed (the reader runs
// until the process ends). The reader thread writes the frame under the
// mutex; the make hook's thread reads it there.
struct TitleVideoFrame {
  std::mutex mutex;
  // RGBA8, width x height x 4 bytes, every alpha 255, rows in texture row
  // order (the first row in memory is the frame's bottom row); empty until
  // the first frame.
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  // Frames stored since start: every new frame changes the title picture's
  // generation. Written by the reader.
  std::atomic<uint64_t> frame_count{0};
  // The monotonic clock (title_video_clock_ms) when the make hook last took
  // a frame; written only by the make hook.
  std::atomic<int64_t> last_request_ms{kTitleVideoNeverRequested};
};

TitleVideoFrame& title_video_frame();

// The clock of the requests, in milliseconds.
int64_t title_video_clock_ms();
// The make hook took a frame now.
void note_title_video_request();

// "<resource folder>/video/title.mpg", as UTF-8.
std::string title_video_path();

// The thread body: opens the video, logs its size and rate and decodes while
// asked, for ever. Ends only when the file cannot be opened (logged).
void title_video_reader(std::string path);

// The decoder's video callback: the frame converted to RGBA8 outside the
// lock, then stored with its rows reversed, every alpha 255.
void on_title_video_frame(const MpegFrame& frame);

// One pass of the reader, `dt` seconds after the one before, at `now_ms`:
// decodes min(dt, 0.1) seconds when the last request is at most 999 ms old.
// The seconds decoded.
double title_video_pass(MpegVideo& video, double dt, int64_t now_ms);
