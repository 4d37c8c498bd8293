// The launcher's music: four chords of a slow minor progression, each a soft
// pad under a plucked arpeggio, rendered into a ring the length of the loop
// so that the tails of the last notes fall over its start and the loop joins
// without a seam.
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/make_res/make_res.h"

namespace make_res {
namespace {

constexpr double kPi = 3.14159265358979323846;

double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Adds a note into the ring: a sine with a little of its octave and fifth,
// under an envelope that rises in `attack` seconds and fades by `decay`.
void add_note(std::vector<double>& ring, double start, double length, int note, double level, double attack,
              double decay) {
  const double hz = midi_hz(note);
  const auto first = size_t(start * kMusicRate);
  const auto count = size_t(length * kMusicRate);
  for (size_t i = 0; i < count; ++i) {
    const double t = double(i) / kMusicRate;
    const double rise = std::min(1.0, t / attack);
    // The end of the note eases out over its last tenth, so that nothing
    // clicks where it stops.
    const double tail = std::min(1.0, (length - t) / (length * 0.1));
    const double envelope = rise * std::exp(-t / decay) * tail;
    const double phase = 2 * kPi * hz * t;
    const double wave = std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase);
    ring[(first + i) % ring.size()] += level * envelope * wave;
  }
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

MadeFile make_music() {
  std::vector<double> ring(kMusicSamples, 0.0);
  const double bar = double(kMusicSamples) / kMusicRate / 4;  // 1.5 s
  // A minor, F, C, G: the root and the chord's notes (MIDI numbers).
  const int chords[4][4] = {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}};
  for (int c = 0; c < 4; ++c) {
    const double at = c * bar;
    add_note(ring, at, bar * 1.6, chords[c][0], 0.16, 0.25, 2.5);
    for (int n = 1; n < 4; ++n) add_note(ring, at, bar * 1.4, chords[c][n], 0.06, 0.4, 3.0);
    // The arpeggio: six plucks a chord, up and back down.
    const int order[6] = {1, 2, 3, 2, 3, 1};
    for (int p = 0; p < 6; ++p)
      add_note(ring, at + p * bar / 6, bar * 0.9, chords[c][order[p]] + 12, 0.09, 0.005, 0.35);
  }
  double peak = 0;
  for (double v : ring) peak = std::max(peak, std::fabs(v));
  const double gain = peak > 0 ? 0.3 / peak : 0;  // a quiet loop: about -10 dB at its loudest

  MadeFile wav{"music/launcher.wav", {}};
  std::vector<uint8_t>& out = wav.bytes;
  const uint32_t data_bytes = kMusicSamples * 2;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put_le(out, 36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);              // the format block's size
  put_le(out, 1, 2);               // PCM
  put_le(out, 1, 2);               // mono
  put_le(out, kMusicRate, 4);      // samples a second
  put_le(out, kMusicRate * 2, 4);  // bytes a second
  put_le(out, 2, 2);               // bytes a sample
  put_le(out, 16, 2);              // bits a sample
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_bytes, 4);
  for (double v : ring) put_le(out, uint32_t(uint16_t(int16_t(std::lround(v * gain * 32767)))), 2);
  return wav;
}

}  // namespace make_res
