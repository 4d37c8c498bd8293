// Frame marks: a player flags a moment of stutter or bad sound (the M key or
// a gamepad's share or touchpad button); seven seconds later the presenting
// thread prints every present from 5 s before the mark to 7 s after it, with
// timing, audio and pipeline columns and a summary, and a detached thread
// writes the audio played around the mark to a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t FRAME_HISTORY = 1024;

struct FrameHistoryEntry {
  uint64_t time_ns;
  uint64_t present;
  uint64_t pipeline_wait_us;  // running total
  uint64_t skipped_draws;     // running count
  uint32_t pipelines_built;   // running count
  uint32_t pipelines_queued;
  uint32_t audio_level_us;  // lowest since the previous present; UINT32_MAX: no audio pushed
  uint32_t push_gap_us;
  int32_t dropped;
  uint32_t dry;
};

// Any thread: counts one request.
void request_frame_mark();
// The present's history entry (its audio values taken from the audio push's
// statistics), then the mark step: registers the requests and writes out the
// marks that are 7 s old at `now_ns`.
void frame_marks_present(const FrameHistoryEntry& entry, uint64_t now_ns);

// The WAV file of a mark: 2 channels, 16 bits, the given rate. Replaces the
// file through <path>.tmp. False when the file cannot be written, with the
// step that failed and why in `error` (when given); no temporary file stays.
bool write_mark_wav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                    std::string* error = nullptr);
// At the end of the run (the presenting thread, after its last present):
// every mark still waiting, also one asked for since the last present, is
// written out now with what was recorded up to `now_ns` (on the present's
// clock), and its WAV file is written before this returns, so that a quit
// right after M keeps the mark.
void frame_marks_finish(uint64_t now_ns);
// Waits until every WAV writer thread started so far has finished (tests).
void frame_marks_wait_writers();
void frame_marks_reset();
