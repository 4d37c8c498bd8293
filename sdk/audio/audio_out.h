// The host audio output: every chunk the audio DMA pump takes ends here, in
// the two audio slots of the host hook table (the input rate and the push).
// The push keeps the output stream's queue near a target: it waits briefly
// or drops chunks when the queue is too full, pauses and re-buffers with a
// larger reserve when it ran dry, and nudges the stream's playback speed by
// up to half a percent. Every chunk it queues also goes to the audio history
// ring, and its queue statistics to the present's (audio_capture.h). The GX
// runtime opens the stream and attaches it;
// pushes and rate changes come from the game thread.
#pragma once

#include <cstdint>

// What the push needs of an output stream: signed 16-bit stereo input that
// opens paused. The SDL stream is one; tests use a fake.
class AudioStreamPort {
 public:
  virtual ~AudioStreamPort() = default;
  virtual int32_t queued_bytes() = 0;  // negative on failure
  virtual bool put(const int16_t* samples, uint32_t bytes) = 0;
  virtual bool set_input_rate(uint32_t rate) = 0;
  virtual bool pause() = 0;
  virtual bool resume() = 0;
  virtual void set_frequency_ratio(float ratio) = 0;
  virtual const char* error() = 0;  // the text of the last failure
  virtual uint64_t now_ns() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
};

// Attaches the stream (null: none, every push and rate change is ignored)
// and resets the output state: input rate 32000, no reserve, paused, ratio 1.
void audio_out_attach(AudioStreamPort* stream);
// The queue sizes: the prebuffer is clamped to 20..500 ms, the maximum queue
// to at least the prebuffer and at most 1000 ms.
void audio_out_configure(int32_t prebuffer_ms, int32_t max_queue_ms, bool queue_log);
// Reads DOL_AUDIO_PREBUFFER_MS, DOL_AUDIO_MAX_QUEUE_MS and DOL_AUDIO_QUEUE_LOG.
void audio_out_configure_from_environment();
// A new prebuffer; the maximum queue rises with it when it would lie below.
void audio_out_set_prebuffer_ms(int32_t prebuffer_ms);

// Host hook slots 24 and 25.
void audio_out_rate(uint32_t sample_rate);
void audio_out_push(const int16_t* samples, uint32_t frames);

struct AudioOutState {
  uint32_t input_rate;
  int32_t prebuffer_ms, max_queue_ms, reserve_ms;
  bool playing;
  float frequency_ratio;
  uint64_t pushes, throttle_waits;
};
AudioOutState audio_out_state();
