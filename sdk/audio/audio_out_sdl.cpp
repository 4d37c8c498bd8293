// The SDL stream behind the host output. SDL locks the stream itself; its
// audio thread drains it while the game thread queues.
#include "sdk/audio/audio_out_sdl.h"

#include <SDL3/SDL.h>

#include "platform/log_line.h"

std::unique_ptr<SdlAudioStreamPort> SdlAudioStreamPort::open_default() {
  const SDL_AudioSpec spec{SDL_AUDIO_S16, 2, 32000};
  SDL_AudioStream* stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (stream == nullptr) {
    // What SDL says here is the sound library's view ("ALSA: Couldn't open
    // audio device"); the user needs to know that the game is silent.
    audio_out_say_no_device();
    return nullptr;
  }
  return std::unique_ptr<SdlAudioStreamPort>(new SdlAudioStreamPort(stream));
}

SdlAudioStreamPort::~SdlAudioStreamPort() { SDL_DestroyAudioStream(stream_); }

void SdlAudioStreamPort::clear() { SDL_ClearAudioStream(stream_); }

int32_t SdlAudioStreamPort::queued_bytes() { return SDL_GetAudioStreamQueued(stream_); }

bool SdlAudioStreamPort::put(const int16_t* samples, uint32_t bytes) {
  return SDL_PutAudioStreamData(stream_, samples, static_cast<int>(bytes));
}

bool SdlAudioStreamPort::set_input_rate(uint32_t rate) {
  const SDL_AudioSpec spec{SDL_AUDIO_S16, 2, static_cast<int>(rate)};
  return SDL_SetAudioStreamFormat(stream_, &spec, nullptr);
}

bool SdlAudioStreamPort::pause() { return SDL_PauseAudioStreamDevice(stream_); }
bool SdlAudioStreamPort::resume() { return SDL_ResumeAudioStreamDevice(stream_); }
void SdlAudioStreamPort::set_frequency_ratio(float ratio) {
  SDL_SetAudioStreamFrequencyRatio(stream_, ratio);
}
const char* SdlAudioStreamPort::error() { return SDL_GetError(); }
uint64_t SdlAudioStreamPort::now_ns() { return SDL_GetTicksNS(); }
void SdlAudioStreamPort::sleep_ms(uint32_t ms) { SDL_Delay(ms); }

namespace {
// Opened and closed on the main thread while no game thread runs.
std::unique_ptr<SdlAudioStreamPort> host_stream;
}  // namespace

void audio_out_say_no_device() { log_topic_out("audio", "no audio device: sound off"); }

bool audio_out_open_default() {
  audio_out_close();
  audio_out_configure_from_environment();
  host_stream = SdlAudioStreamPort::open_default();
  audio_out_attach(host_stream.get());
  return host_stream != nullptr;
}

void audio_out_close() {
  audio_out_attach(nullptr);
  host_stream.reset();
}

void audio_out_clear_queue() {
  if (host_stream != nullptr) host_stream->clear();
}
