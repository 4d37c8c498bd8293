// The audio history ring of the host audio output.
#include "sdk/audio/audio_capture.h"

#include <algorithm>
#include <mutex>

namespace {

// Frame n sits at ring index n % AUDIO_CAPTURE_FRAMES, two samples wide, so the running count is
// also the write position.
struct Capture {
  std::mutex mutex;  // held only while frames are copied in or out
  std::vector<int16_t> ring = std::vector<int16_t>(size_t{AUDIO_CAPTURE_FRAMES} * 2);
  uint64_t written = 0;
  uint32_t rate = 32000;
};
Capture capture;
AudioPresentStats stats;

}  // namespace

void audio_capture_push(const int16_t* samples, uint32_t frames, uint32_t rate) {
  std::lock_guard lock(capture.mutex);
  capture.rate = rate;
  for (uint32_t f = 0; f < frames; ++f) {
    const size_t at = static_cast<size_t>(capture.written % AUDIO_CAPTURE_FRAMES) * 2;
    capture.ring[at] = samples[2 * f];
    capture.ring[at + 1] = samples[2 * f + 1];
    ++capture.written;
  }
}

AudioCaptureCopy audio_capture_last(uint64_t frames) {
  std::lock_guard lock(capture.mutex);
  // The copy reaches back neither before the first frame nor past what the ring still holds: 1000
  // asked with 300 written gives 300.
  frames = std::min({frames, capture.written, uint64_t{AUDIO_CAPTURE_FRAMES}});
  AudioCaptureCopy copy{std::vector<int16_t>(frames * 2), capture.rate, capture.written};
  for (uint64_t j = 0; j < frames; ++j) {
    // With 768,010 frames written and 20 asked, the copy starts at index 767,990 and ends at index
    // 9.
    const size_t at = static_cast<size_t>((capture.written - frames + j) % AUDIO_CAPTURE_FRAMES) * 2;
    copy.samples[2 * j] = capture.ring[at];
    copy.samples[2 * j + 1] = capture.ring[at + 1];
  }
  return copy;
}

uint64_t audio_capture_written() {
  std::lock_guard lock(capture.mutex);
  return capture.written;
}

uint32_t audio_capture_rate() {
  std::lock_guard lock(capture.mutex);
  return capture.rate;
}

void audio_capture_reset() {
  std::lock_guard lock(capture.mutex);
  // The old samples stay in the ring, but audio_capture_last is bounded by this count and can't
  // return them.
  capture.written = 0;
  capture.rate = 32000;
}

AudioPresentStats& audio_present_stats() { return stats; }
