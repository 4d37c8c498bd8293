// Frame marks: the present history ring, the pending marks, their report
// and the WAV writer threads.
#include "gx_runtime/trace/frame_marks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/log_line.h"
#include "sdk/audio/audio_capture.h"

namespace {

// Keeps the latest presents in a ring and, for each requested mark, prints the rows around it and
// hands the audio to a detached thread that writes a WAV file. Requests arrive as an atomic count;
// frame_marks_present stores its history entry, turns the count into pending marks and writes out
// the marks that are old enough. The ring and the pending list have no lock and belong to the
// presenting thread, while the count of writers is shared under writers_mutex. At the end of a run
// frame_marks_finish writes out what is still pending and waits for the writers.
constexpr uint64_t WRITE_AFTER_NS = 7'000'000'000;
constexpr double BEFORE_S = 5.0;
// Must not exceed WRITE_AFTER_NS, or a mark would be written out before its last rows had been
// recorded.
constexpr double AFTER_S = 7.0;

struct PendingMark {
  uint32_t number;
  uint64_t time_ns;
};

// The presenting thread's, except the request counter.
struct Marks {
  std::atomic<int32_t> requests{0};
  int32_t next_number = 1;
  // Oldest first: marks are appended with the time of the present that registers them, so checking
  // the front is enough.
  std::vector<PendingMark> pending;
  FrameHistoryEntry history[FRAME_HISTORY]{};
  // Presents stored since the last reset, never wrapped; the newest entry is at (count - 1) %
  // FRAME_HISTORY.
  uint64_t count = 0;
};
Marks marks;

// Writer threads in flight, for the tests' wait.
std::mutex writers_mutex;
std::condition_variable writers_done;
int writers = 0;

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

void write_out(const PendingMark& mark, uint64_t now) {
  const int n = static_cast<int>(mark.number);
  log_message("[mark %d] frames from %.0f s before the mark to %.0f s after:", n, BEFORE_S, AFTER_S);
  log_message("[mark %d]     time  present    dt ms  audio ms  push gap  wait ms  skip  built  queue", n);
  double slowest = 0, least_audio = 1000000000.0, wait_ms = 0;
  uint32_t dry = 0, dropped = 0;
  uint64_t built = 0, skipped = 0;
  // The oldest present still in the ring: with count at 1500 the loop runs from 476 to 1499.
  const uint64_t from = marks.count > FRAME_HISTORY ? marks.count - FRAME_HISTORY : 0;
  const FrameHistoryEntry* previous = nullptr;
  for (uint64_t k = from; k < marks.count; ++k) {
    const FrameHistoryEntry& e = marks.history[k % FRAME_HISTORY];
    // The predecessor advances for rows outside the window too, so the first printed row is still
    // compared with the present just before it.
    const FrameHistoryEntry* before = previous;
    previous = &e;
    if (before == nullptr) continue;
    // Converted before subtracting, because an entry older than the mark would wrap in unsigned
    // arithmetic.
    const double relative = (static_cast<double>(e.time_ns) - static_cast<double>(mark.time_ns)) / 1e9;
    if (relative < -BEFORE_S || relative > AFTER_S) continue;
    const double dt = static_cast<double>(e.time_ns - before->time_ns) / 1e6;
    // Without pushed audio the column shows -1.0, and the row is kept out of the least-audio
    // summary below.
    const double audio = e.audio_level_us == UINT32_MAX ? -1.0 : e.audio_level_us / 1000.0;
    // This total and the skip and build counts only grow, so a row shows the difference from the
    // present before it.
    const double wait = static_cast<double>(e.pipeline_wait_us - before->pipeline_wait_us) / 1000.0;
    const uint64_t skip = e.skipped_draws - before->skipped_draws;
    const uint32_t built_here = e.pipelines_built - before->pipelines_built;
    log_message("[mark %d] %+8.3fs %8llu %8.1f %9.1f %9.1f %8.1f %5llu %6u %6u%s%s%s%s", n, relative,
                static_cast<unsigned long long>(e.present), dt, audio, e.push_gap_us / 1000.0, wait,
                static_cast<unsigned long long>(skip), built_here, e.pipelines_queued,
                dt > 25.0 ? "  SLOW" : "", e.dry != 0 ? "  DRY" : "", e.dropped != 0 ? "  DROP" : "",
                skip != 0 ? "  SKIP" : "");
    slowest = std::max(slowest, dt);
    if (e.audio_level_us != UINT32_MAX) least_audio = std::min(least_audio, audio);
    dry += e.dry;
    dropped += static_cast<uint32_t>(e.dropped);
    wait_ms += wait;
    built += built_here;
    skipped += skip;
  }
  log_message(
      "[mark %d] summary: slowest frame %.1f ms, least audio %.1f ms, %u dry, %u dropped, %.1f ms waiting "
      "for %llu pipelines built, %llu draws skipped",
      n, slowest, least_audio, dry, dropped, wait_ms, static_cast<unsigned long long>(built),
      static_cast<unsigned long long>(skipped));

  const uint32_t rate = audio_capture_rate();
  // Reaches back from now to 5 s before the mark: written 7 s after the mark, this asks for 12 s.
  const double seconds = static_cast<double>(now - mark.time_ns) / 1e9 + BEFORE_S;
  AudioCaptureCopy audio = audio_capture_last(static_cast<uint64_t>(seconds * rate));
  const char* dir_setting = std::getenv("KV_MARK_DIR");
  const std::string dir = dir_setting != nullptr && *dir_setting != '\0' ? dir_setting : "logs";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string path = dir + "/mark-" + std::to_string(mark.number) + ".wav";
  // Left and right samples alternate, hence half the size; a rate of 0 gives length 0 instead of a
  // division by zero.
  const double length = audio.rate != 0 ? static_cast<double>(audio.samples.size() / 2) / audio.rate : 0.0;
  log_message("[mark %d] audio: %s (%.1f s, the mark %.1f s in)", n, path.c_str(), length,
              std::min(length, BEFORE_S));
  {
    // Counted before the thread starts, so that a wait right after this call cannot see 0 while
    // the writer has yet to run.
    std::lock_guard lock(writers_mutex);
    ++writers;
  }
  // The thread owns its path, samples and rate, since the mark is erased as soon as this function
  // returns.
  std::thread([path, samples = std::move(audio.samples), rate = audio.rate]() {
    std::string error;
    if (!write_mark_wav(path, samples, rate, &error))
      log_topic("mark", "could not write %s (%s)", path.c_str(), error.c_str());
    std::lock_guard lock(writers_mutex);
    --writers;
    // Notified under the lock, so a waiter cannot go on until this thread is done with the
    // condition variable.
    writers_done.notify_all();
  }).detach();
}

}  // namespace

void request_frame_mark() { marks.requests.fetch_add(1); }

namespace {

void register_requests(uint64_t now_ns, uint64_t present) {
  // Taking the count and clearing it is one step, so a request that arrives during the loop waits
  // for the next present. Two requests between presents become two marks with the same time.
  for (int32_t k = marks.requests.exchange(0); k > 0; --k) {
    const uint32_t number = static_cast<uint32_t>(marks.next_number++);
    marks.pending.push_back({number, now_ns});
    log_message("[mark %d] marked at %.3f s (present %llu); writing it out in %.0f s",
                static_cast<int>(number), now_ns / 1e9, static_cast<unsigned long long>(present),
                WRITE_AFTER_NS / 1e9);
  }
}

}  // namespace

void frame_marks_present(const FrameHistoryEntry& entry, uint64_t now_ns) {
  FrameHistoryEntry e = entry;
  AudioPresentStats& audio = audio_present_stats();
  // Each exchange reads and restarts a statistic in one step, so an audio update in between is not
  // lost. UINT32_MAX is both the start value for a minimum and the sign that no audio was pushed.
  e.audio_level_us = audio.lowest_level_us.exchange(UINT32_MAX);
  e.push_gap_us = audio.longest_gap_us.exchange(0);
  e.dropped = audio.dropped.exchange(0);
  e.dry = audio.dry.exchange(0);
  marks.history[marks.count % FRAME_HISTORY] = e;
  ++marks.count;

  register_requests(now_ns, e.present);
  while (!marks.pending.empty() && now_ns - marks.pending.front().time_ns >= WRITE_AFTER_NS) {
    write_out(marks.pending.front(), now_ns);
    marks.pending.erase(marks.pending.begin());
  }
}

bool write_mark_wav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                    std::string* error) {
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> file;
  file.reserve(44 + data_bytes);
  for (char c : std::string("RIFF")) file.push_back(static_cast<uint8_t>(c));
  // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36. 96000 samples
  // are 192000 data bytes, so 192036 is stored.
  put32(file, 36 + data_bytes);
  for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(c));
  put32(file, 16);
  put16(file, 1);
  put16(file, 2);
  put32(file, rate);
  // Bytes per second: two channels of two bytes each.
  put32(file, rate * 4);
  put16(file, 4);
  put16(file, 16);
  for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
  put32(file, data_bytes);
  for (int16_t s : samples) put16(file, static_cast<uint16_t>(s));
  return file_replace(path.c_str(), file.data(), file.size(), error);
}

void frame_marks_finish(uint64_t now_ns) {
  const uint64_t last_present =
      marks.count != 0 ? marks.history[(marks.count - 1) % FRAME_HISTORY].present : 0;
  // Picks up requests made since the last present, which no later present would register.
  register_requests(now_ns, last_present);
  for (const PendingMark& mark : marks.pending) {
    log_message("[mark %d] the run ends %.1f s after the mark: written out with what was recorded",
                static_cast<int>(mark.number), static_cast<double>(now_ns - mark.time_ns) / 1e9);
    write_out(mark, now_ns);
  }
  marks.pending.clear();
  // The writers are detached and would be cut off if the process ended first.
  frame_marks_wait_writers();
}

void frame_marks_wait_writers() {
  std::unique_lock lock(writers_mutex);
  writers_done.wait(lock, [] { return writers == 0; });
}

void frame_marks_reset() {
  marks.requests.store(0);
  marks.next_number = 1;
  marks.pending.clear();
  // The old history entries stay in place but are out of reach, since readers go by the count.
  marks.count = 0;
}
