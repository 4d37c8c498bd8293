// What the host audio output keeps for the frame marks: the last 768,000
// stereo frames it queued, with their rate, and the queue statistics of the
// current present. The audio push (game thread) writes; the presenting
// thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

inline constexpr uint32_t AUDIO_CAPTURE_FRAMES = 768000;

// Appends interleaved stereo frames at the given rate (a new rate applies to
// what follows).
void audio_capture_push(const int16_t* samples, uint32_t frames, uint32_t rate);
// The last `frames` frames (at most what was written and the ring's size),
// oldest first, interleaved; with the rate and the frames written so far.
struct AudioCaptureCopy {
  std::vector<int16_t> samples;
  uint32_t rate;
  uint64_t written;
};
AudioCaptureCopy audio_capture_last(uint64_t frames);
uint64_t audio_capture_written();
uint32_t audio_capture_rate();
void audio_capture_reset();

// Per-present statistics the push keeps: the lowest queue level (us; the
// present takes it with UINT32_MAX meaning no push), the longest gap between
// pushes (us), pushes dropped on a full queue, and times the queue ran dry.
struct AudioPresentStats {
  std::atomic<uint32_t> lowest_level_us{UINT32_MAX};
  std::atomic<uint32_t> longest_gap_us{0};
  std::atomic<int32_t> dropped{0};
  std::atomic<uint32_t> dry{0};
};
AudioPresentStats& audio_present_stats();
