// The SDL audio stream as the host output's stream: signed 16-bit stereo on
// the default playback device, opened paused. The GX runtime opens it at
// start-up and attaches it to the host output.
#pragma once

#include <memory>

#include "sdk/audio/audio_out.h"

struct SDL_AudioStream;

class SdlAudioStreamPort : public AudioStreamPort {
 public:
  // Opens the default playback device at 32000 Hz (the audio subsystem must
  // be initialised); null with SDL's error printed when there is none.
  static std::unique_ptr<SdlAudioStreamPort> open_default();
  ~SdlAudioStreamPort() override;
  SdlAudioStreamPort(const SdlAudioStreamPort&) = delete;
  SdlAudioStreamPort& operator=(const SdlAudioStreamPort&) = delete;

  // Empties the queue (a quick-state load).
  void clear();

  int32_t queued_bytes() override;
  bool put(const int16_t* samples, uint32_t bytes) override;
  bool set_input_rate(uint32_t rate) override;
  bool pause() override;
  bool resume() override;
  void set_frequency_ratio(float ratio) override;
  const char* error() override;
  uint64_t now_ns() override;
  void sleep_ms(uint32_t ms) override;

 private:
  explicit SdlAudioStreamPort(SDL_AudioStream* stream) : stream_(stream) {}
  SDL_AudioStream* stream_;
};

// For the GX runtime's start-up and shutdown (main thread, no game thread
// running): opens the default device's stream, with SDL's audio subsystem
// initialised, reads the queue sizes from the environment and attaches it;
// false when there is no device (the game then runs silent). Closing
// detaches and destroys it. A quick-state load empties its queue.
bool audio_out_open_default();
// The one line a user reads when the program runs silent for want of a
// device: "[audio] no audio device: sound off" on the standard output stream.
void audio_out_say_no_device();
void audio_out_close();
void audio_out_clear_queue();
