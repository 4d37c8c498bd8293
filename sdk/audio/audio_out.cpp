// The push logic of the host audio output, over any AudioStreamPort.
#include "sdk/audio/audio_out.h"

#include "platform/log_line.h"
#include "sdk/audio/audio_capture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Each dry run adds 20 ms to the reserve until it stands at 120 ms.
constexpr int32_t RESERVE_STEP_MS = 20, RESERVE_LIMIT_MS = 120;
constexpr int THROTTLE_WAITS_PER_PUSH = 20;

// Written and read by the game thread (pushes, rate changes) after the GX
// runtime's start-up attached and configured it on the main thread.
struct Output {
  AudioStreamPort* stream = nullptr;
  uint32_t input_rate = 32000;
  // Added to both the prebuffer and the maximum queue after a dry run; it only grows until
  // audio_out_attach resets it.
  int32_t reserve_ms = 0;
  bool queue_log = false;
  // Follows the stream: it changes only when pause or resume reports success.
  bool playing = false;
  float ratio = 1.0f;
  uint64_t last_push_ns = 0;
  uint64_t pushes = 0, throttle_waits = 0, last_low_log = 0;
} out;

// The prebuffer (high half) and the maximum queue (low half) in ms, in one
// word so that a push never sees a maximum below the prebuffer. Written by
// the start-up and the prebuffer setter (any thread); read by the pushes.
std::atomic<uint32_t> queue_sizes{40u << 16 | 250u};
int32_t prebuffer_ms() { return static_cast<int32_t>(queue_sizes.load() >> 16); }
int32_t max_queue_ms() { return static_cast<int32_t>(queue_sizes.load() & 0xFFFF); }

void lower_to(std::atomic<uint32_t>& a, uint32_t v) {
  // A failed exchange reloads the current value, so the loop ends once this value is stored or
  // another thread has stored one at least as low.
  uint32_t seen = a.load();
  while (v < seen && !a.compare_exchange_weak(seen, v)) {
  }
}
void raise_to(std::atomic<uint32_t>& a, uint32_t v) {
  uint32_t seen = a.load();
  while (v > seen && !a.compare_exchange_weak(seen, v)) {
  }
}

int32_t env_int(const char* name, int32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Trailing text rejects the whole value: "60ms" gives the fallback, not 60.
  return *end == 0 ? static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX)) : fallback;
}

void drop_chunk() { audio_present_stats().dropped.fetch_add(1); }

}  // namespace

void audio_out_attach(AudioStreamPort* stream) {
  // audio_out_open_default configures first and attaches afterwards, so the log switch has to
  // survive the reset.
  const bool log = out.queue_log;
  out = Output{};
  out.stream = stream;
  out.queue_log = log;
}

void audio_out_configure(int32_t prebuffer_ms, int32_t max_queue_ms, bool queue_log) {
  const int32_t prebuffer = std::clamp(prebuffer_ms, 20, 500);
  const int32_t max_queue = std::clamp(max_queue_ms, prebuffer, 1000);
  queue_sizes = static_cast<uint32_t>(prebuffer) << 16 | static_cast<uint32_t>(max_queue);
  out.queue_log = queue_log;
}

void audio_out_configure_from_environment() {
  const char* log = std::getenv("DOL_AUDIO_QUEUE_LOG");
  audio_out_configure(env_int("DOL_AUDIO_PREBUFFER_MS", 40), env_int("DOL_AUDIO_MAX_QUEUE_MS", 250),
                      log != nullptr && *log != 0 && *log != '0');
}

void audio_out_set_prebuffer_ms(int32_t prebuffer_ms) {
  // A maximum below the prebuffer would drop every chunk before the stream
  // ever reached the level at which it starts playing.
  const int32_t prebuffer = std::clamp(prebuffer_ms, 20, 500);
  uint32_t seen = queue_sizes.load();
  // Each retry takes the maximum from the word just read, so a concurrent change is not lost. A
  // prebuffer of 300 over a maximum of 250 gives 300 and 300.
  while (!queue_sizes.compare_exchange_weak(
      seen, static_cast<uint32_t>(prebuffer) << 16 |
                static_cast<uint32_t>(std::clamp(static_cast<int32_t>(seen & 0xFFFF), prebuffer, 1000)))) {
  }
}

void audio_out_rate(uint32_t sample_rate) {
  const uint32_t rate = sample_rate == 48000 ? 48000 : 32000;
  if (rate == out.input_rate) return;
  out.input_rate = rate;
  if (out.stream == nullptr) return;
  if (!out.stream->set_input_rate(rate))
    log_topic_out("audio", "failed to set input rate %u: %s", rate, out.stream->error());
  else if (out.queue_log)
    log_topic_out("audio-queue", "input-rate=%u", rate);
}

void audio_out_push(const int16_t* samples, uint32_t frames) {
  AudioStreamPort* s = out.stream;
  if (frames == 0 || samples == nullptr || s == nullptr) return;
  // A stereo frame is 4 bytes, so 32,000 Hz drains 128,000 bytes per second.
  const int64_t rate = out.input_rate, bytes_per_second = rate * 4;
  const int64_t size = int64_t{frames} * 4;
  // One load for both halves, so that the prebuffer and the maximum belong to the same setting.
  const uint32_t sizes = queue_sizes.load();
  const int32_t prebuffer = static_cast<int32_t>(sizes >> 16),
                max_queue = static_cast<int32_t>(sizes & 0xFFFF);
  // At 32,000 Hz, a 40 ms prebuffer with no reserve gives a target of 5,120 bytes.
  const int64_t target = (out.reserve_ms + prebuffer) * bytes_per_second / 1000;
  const int64_t max = (out.reserve_ms + max_queue) * bytes_per_second / 1000;
  ++out.pushes;
  int64_t queued = s->queued_bytes();

  // Waits at most 20 times 1 ms for the queue to drain to the maximum. A failed level query is
  // negative, which also ends the loop.
  for (int wait = 0; wait < THROTTLE_WAITS_PER_PUSH && queued > max; ++wait) {
    ++out.throttle_waits;
    if (out.queue_log && (out.throttle_waits <= 8 || out.throttle_waits % 100 == 0))
      log_topic_out("audio-queue", "throttle push=%llu waits=%llu queued=%d max=%d",
                    static_cast<unsigned long long>(out.pushes),
                    static_cast<unsigned long long>(out.throttle_waits), static_cast<int>(queued),
                    static_cast<int>(max));
    s->sleep_ms(1);
    const int64_t now_queued = s->queued_bytes();
    if (now_queued >= queued) return drop_chunk();  // the device stopped draining
    queued = now_queued;
  }
  // After the waits, a queue between one and two maximums still takes the chunk; only a larger one
  // drops it.
  if (queued > 2 * max) return drop_chunk();

  // In bytes this is 10 ms of sound: 1,280 at 32,000 Hz. In the same way rate / 50 below is 5 ms
  // and rate / 250 is 1 ms.
  const bool low = queued >= 0 && queued < rate / 25;
  // Read after the throttle waits, so the gap includes them. Dropped chunks return earlier and
  // leave the last push time alone.
  const uint64_t now = s->now_ns();
  const double gap_ms = out.last_push_ns != 0 ? static_cast<double>(now - out.last_push_ns) / 1e6 : 0.0;
  if (out.queue_log && queued >= 0 && out.playing && queued < rate / 50)
    log_topic_out("audio-dry", "t=%.3fs queued=%.1fms gap=%.1fms", static_cast<double>(now) / 1e9,
                  static_cast<double>(queued) * 1000.0 / static_cast<double>(bytes_per_second), gap_ms);
  out.last_push_ns = now;

  // While the stream is paused to fill up, a low level is expected and would spoil the statistics.
  if (queued >= 0 && out.playing) {
    lower_to(audio_present_stats().lowest_level_us,
             static_cast<uint32_t>(std::min<int64_t>(queued * 1000000 / bytes_per_second, UINT32_MAX)));
    raise_to(audio_present_stats().longest_gap_us,
             static_cast<uint32_t>(std::min(gap_ms * 1000.0, 4294967295.0)));
  }

  // Both signs are needed: under 1 ms queued, and over 5 ms since the last push.
  if (queued >= 0 && out.playing && queued < rate / 250 && gap_ms > 5.0) {
    if (out.reserve_ms < RESERVE_LIMIT_MS) out.reserve_ms += RESERVE_STEP_MS;
    audio_present_stats().dry.fetch_add(1);
    log_topic_out("audio", "ran dry after a %.0f ms pause; keeping %d ms in reserve", gap_ms,
                  out.reserve_ms + prebuffer);
    // Paused, the queue can fill up again. The raised reserve counts from the next push, as this
    // one's target is already computed.
    if (s->pause()) out.playing = false;
  }

  if (out.queue_log) {
    bool print = out.pushes <= 16 || out.pushes % 4000 == 0;
    if (print && low) out.last_low_log = out.pushes;
    // Outside the regular prints, a low queue is logged at most once in 4000 pushes.
    if (!print && low && out.pushes - out.last_low_log >= 4000) {
      print = true;
      out.last_low_log = out.pushes;
    }
    if (print)
      log_topic_out("audio-queue", "push=%llu queued_before=%d queued_after=%d playing=%u throttles=%llu",
                    static_cast<unsigned long long>(out.pushes), static_cast<int>(queued),
                    static_cast<int>(queued + size), out.playing ? 1u : 0u,
                    static_cast<unsigned long long>(out.throttle_waits));
  }

  // Every 64th push moves the speed a tenth of the way to the wanted one. With target 5,120 and
  // 6,400 queued, e is 0.0025, so a ratio of 1.0 becomes 1.00025. The target check keeps the
  // division from zero.
  if (out.playing && out.pushes % 64 == 0 && target >= 1) {
    const float e = 0.01f * static_cast<float>(queued - target) / static_cast<float>(target);
    const float wanted = e > 0.005f ? 1.005f : 1.0f + std::max(e, -0.005f);
    out.ratio = out.ratio + 0.1f * (wanted - out.ratio);
    s->set_frequency_ratio(out.ratio);
    if (out.queue_log && out.pushes % 4096 == 0)
      log_topic_out("audio-queue", "rate=%.4f queued=%d target=%d", static_cast<double>(out.ratio),
                    static_cast<int>(queued), static_cast<int>(target));
  }

  // Chunks dropped above never reach the history.
  audio_capture_push(samples, frames, out.input_rate);

  if (!s->put(samples, static_cast<uint32_t>(size))) {
    log_topic_out("audio", "failed to queue samples: %s", s->error());
    return;
  }
  // Counts the chunk just queued. From empty, a 5,120-byte target takes 160 chunks of 32 bytes
  // before the sound starts.
  if (!out.playing && queued + size >= target) {
    // On failure playing stays false, so the next push tries again.
    if (s->resume())
      out.playing = true;
    else
      log_topic_out("audio", "failed to start playback: %s", s->error());
  }
}

AudioOutState audio_out_state() {
  return {out.input_rate, prebuffer_ms(), max_queue_ms(), out.reserve_ms,
          out.playing,    out.ratio,      out.pushes,     out.throttle_waits};
}
