// The title video's reader thread and its frame record.
#include "art/title/title_video.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "art/title/mpeg_video.h"
#include "platform/clock.h"
#include "platform/log_line.h"
#include "textures/texture_settings.h"

namespace {

// A pass that wakes on time measures about 0.004 s, far under kTitleVideoLongestPass, so regular
// passes lose no video to the clamp.
constexpr auto kPassPause = std::chrono::milliseconds(4);

}  // namespace

TitleVideoFrame& title_video_frame() {
  static TitleVideoFrame* frame = new TitleVideoFrame;
  return *frame;
}

int64_t title_video_clock_ms() { return int64_t(monotonic_ns() / 1000000); }

void note_title_video_request() { title_video_frame().last_request_ms.store(title_video_clock_ms()); }

std::string title_video_path() {
  return (std::filesystem::path(texture_resource_dir()) / "video" / "title.mpg").string();
}

void on_title_video_frame(const MpegFrame& frame) {
  const size_t row_bytes = size_t(frame.width) * 4;
  std::vector<uint8_t> rgba(row_bytes * frame.height, 0);
  mpeg_frame_to_rgba(frame, rgba.data(), row_bytes);
  // The buffer starts with alpha 0; this makes every pixel opaque whatever the conversion leaves
  // there.
  for (size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;

  TitleVideoFrame& shared = title_video_frame();
  std::lock_guard lock(shared.mutex);
  shared.pixels.resize(rgba.size());
  // Source row 0 lands in row height - 1, so the bottom row comes first in memory.
  for (uint32_t row = 0; row < frame.height; ++row)
    std::copy_n(rgba.data() + row * row_bytes, row_bytes,
                shared.pixels.data() + size_t(frame.height - 1 - row) * row_bytes);
  shared.width = frame.width;
  shared.height = frame.height;
  // Counted last and still under the lock: whoever sees the new count and then takes the mutex
  // finds this frame or a later one.
  shared.frame_count.fetch_add(1);
}

double title_video_pass(MpegVideo& video, double dt, int64_t now_ms) {
  const int64_t last = title_video_frame().last_request_ms.load();
  // The never-requested value is tested first because subtracting it from now_ms would overflow.
  // With a last request at 5000, a pass at 5999 still decodes and one at 6000 does not.
  if (last == kTitleVideoNeverRequested || now_ms - last > kTitleVideoRequestWindowMs) return 0.0;
  // A dt of 0.5 s decodes 0.1 s and the other 0.4 s is dropped; a negative dt counts as 0.
  const double span = std::clamp(dt, 0.0, kTitleVideoLongestPass);
  video.decode(span);
  return span;
}

void title_video_reader(std::string path) {
  const std::unique_ptr<MpegVideo> video = MpegVideo::open(path);
  if (!video) {
    log_topic("titlevideo", "%s could not be read", path.c_str());
    return;
  }
  video->set_looping(true);
  video->set_video_callback(on_title_video_frame);
  log_topic("titlevideo", "%s: %ux%u at %.0f a second", path.c_str(), video->width(), video->height(),
            video->frame_rate());
  uint64_t last = monotonic_ns();
  for (;;) {
    // Time that passes while nobody asks is dropped: the video stands
    // still instead of skipping ahead.
    const uint64_t now = monotonic_ns();
    const double dt = double(now - last) / 1e9;
    last = now;
    title_video_pass(*video, dt, title_video_clock_ms());
    std::this_thread::sleep_for(kPassPause);
  }
}
