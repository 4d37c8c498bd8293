// libFuzzer target: disc audio streamed from a disc image file as the mixer
// pulls it: dtk_open on the image, a stream and a queued one prepared, the
// decoder state taken from a quick state's "DTK " block, and blocks read,
// decoded and mixed until the stream ends. The input's first 24 bytes are
// the two streams' offsets and lengths, a stop-at-end flag, the mix rates
// and whether the next 168 bytes are a saved state; the rest is the image.
// Seeds: fuzz/corpus/dtk_stream (streams of silent and loud blocks).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sdk/dvd/dtk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input{data, size};
  const uint32_t offset = input.take(4) % (1u << 20);
  const uint32_t length = input.take(4);
  const uint32_t queued_offset = input.take(4) % (1u << 20);
  const uint32_t queued_length = input.take(4);
  const uint32_t flags = input.take(1);
  const uint32_t dsp_rate = input.take(2);
  const uint32_t stream_rate = input.take(2);
  input.take(3);
  std::vector<uint8_t> state;
  if ((flags & 4) != 0) {
    for (size_t i = 0; i < dtk_state_size(); ++i) state.push_back(static_cast<uint8_t>(input.take(1)));
  }
  dtk_open(fuzz_input_file("dtk.iso", input.data, input.size).c_str());
  if (!state.empty()) dtk_state_load(state.data());
  dtk_prepare(offset, length);
  if ((flags & 1) != 0) dtk_prepare(queued_offset, queued_length);
  if ((flags & 2) != 0) dtk_stop_at_end();
  int16_t frames[2 * 256] = {};
  // Enough pulls for a stream of the image's whole length, at most.
  for (int pull = 0; pull < 4096 && dtk_active(); ++pull) {
    dtk_mix(frames, 256, dsp_rate == 0 ? 48000 : dsp_rate, stream_rate, 255, 255);
    dtk_play_address();
  }
  std::vector<uint8_t> saved(dtk_state_size());
  dtk_state_save(saved.data());
  dtk_cancel();
  dtk_open(nullptr);
  return 0;
}
