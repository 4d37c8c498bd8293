// Disc audio streaming: the stream state, the block decoder and the mixer.
#include "sdk/dvd/dtk.h"

#include "platform/log_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plays a compressed stereo stream by pulling it from the disc image as the mixer needs samples.
// dtk_mix walks through the decoded block, and when that is used up dtk_decode_block moves on 32
// bytes, changes to the queued stream if the current one has run out, and fetches the bytes
// through the cache. dtk_state holds what a saved state needs, while the image handle and cache
// stay in dtk_file. dtk_open has to come first, because without an image no block can be read.
DtkState dtk_state;

namespace {

// The stream's own handle on the image, and a read cache of 8 KB.
struct DtkFile {
  std::FILE* image;
  uint32_t cache_offset;  // 0xFFFFFFFF: empty
  uint32_t cache_bytes;
  uint8_t cache[DTK_CACHE_SIZE];
  bool log;
};
DtkFile dtk_file = {nullptr, 0xFFFFFFFF, 0, {}, false};

// Setting the index to 28 marks the block as used up, so the next dtk_mix decodes before it reads
// a sample.
void reset_decoder(DtkState* s) {
  s->left_history[0] = s->left_history[1] = 0;
  s->right_history[0] = s->right_history[1] = 0;
  s->index = DTK_BLOCK_SAMPLES;
  s->fraction = 0;
}

int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return int32_t(std::clamp<int64_t>(v, lo, hi)); }

// The high four bits of the header pick the predictor, the low four the shift. With header 0x04
// and nibble 9, 0x9000 is -28672, shifted by 4 gives -1792, and with no prediction that is also
// the sample returned.
int16_t decode_nibble(uint8_t header, uint8_t nibble, int32_t* history) {
  const int32_t h1 = history[0], h2 = history[1];
  int64_t prediction;
  switch (header >> 4) {
    case 1:
      prediction = (60 * int64_t(h1) + 32) >> 6;
      break;
    case 2:
      prediction = (115 * int64_t(h1) - 52 * int64_t(h2) + 32) >> 6;
      break;
    case 3:
      prediction = (98 * int64_t(h1) - 55 * int64_t(h2) + 32) >> 6;
      break;
    default:
      prediction = 0;
      break;
  }
  // The limits are the 16-bit sample range times 64, so the sum below still fits in 32 bits.
  prediction = clamp32(prediction, -2097152, 2097151);
  const int32_t top = int16_t(uint16_t(nibble << 12));
  const int32_t s = int32_t(prediction + (int64_t(top >> (header & 15)) * 64));
  history[1] = h1;
  // The history keeps the six fraction bits and is not clamped to 16 bits; only the returned
  // sample is.
  history[0] = s;
  return int16_t(clamp32(s >> 6, -32768, 32767));
}

// The block at `offset` through the cache, or null. A refill shorter than
// the cache (the image's last 8 KB) serves when it holds the whole block.
const uint8_t* block_at(uint32_t offset) {
  DtkFile& f = dtk_file;
  // The whole block must lie in the cache: with 8192 bytes cached from 0x1000, the last offset
  // served is 0x2FE0.
  if (f.cache_offset != 0xFFFFFFFF && offset >= f.cache_offset &&
      uint64_t(offset) + DTK_BLOCK_SIZE <= uint64_t(f.cache_offset) + f.cache_bytes)
    return f.cache + (offset - f.cache_offset);
  if (f.image == nullptr) return nullptr;
  // The cache is marked empty before the read overwrites it, so a failed refill cannot leave wrong
  // bytes under the old offset.
  f.cache_offset = 0xFFFFFFFF;
  if (fseeko(f.image, off_t(offset), SEEK_SET) != 0) return nullptr;
  const size_t got = std::fread(f.cache, 1, DTK_CACHE_SIZE, f.image);
  if (got < DTK_BLOCK_SIZE) return nullptr;
  f.cache_offset = offset;
  f.cache_bytes = uint32_t(got);
  return f.cache;
}

void end_stream(DtkState* s) {
  if (dtk_file.log) log_topic("dtk", "end of stream");
  s->active = 0;
}

}  // namespace

void dtk_open(const char* disc_path) {
  if (dtk_file.image != nullptr) std::fclose(dtk_file.image);
  dtk_file.image = disc_path != nullptr ? std::fopen(disc_path, "rb") : nullptr;
  dtk_file.cache_offset = 0xFFFFFFFF;
  dtk_file.cache_bytes = 0;
  dtk_file.log = std::getenv("KV_DTK_LOG") != nullptr;
  dtk_state = {};
  reset_decoder(&dtk_state);
}

void dtk_prepare(uint32_t disc_offset, uint32_t length) {
  DtkState& s = dtk_state;
  const bool playing = (s.active & 0xFF) != 0;
  if (dtk_file.log)
    log_topic("dtk", "prepare disc=0x%08X len=%u%s", disc_offset, length, playing ? " (queued)" : "");
  // There is one queue slot: another prepare during play replaces the stream that was waiting.
  if (playing) {
    s.queued_offset = disc_offset;
    s.queued_length = length;
    s.queued = 1;
    return;
  }
  s.current_offset = disc_offset;
  s.current_length = length;
  s.active = 1;
  s.position = 0;
  s.stop_at_end = 0;
  reset_decoder(&s);
}

void dtk_cancel() {
  if (dtk_file.log) log_topic("dtk", "cancel");
  DtkState& s = dtk_state;
  s.active = 0;
  s.queued = 0;
  reset_decoder(&s);
}

void dtk_stop_at_end() {
  dtk_state.stop_at_end = 1;
  dtk_state.queued = 0;
}

bool dtk_active() { return (dtk_state.active & 0xFF) != 0; }

uint32_t dtk_play_address() { return dtk_active() ? dtk_state.current_offset + dtk_state.position : 0; }

void dtk_decode_samples(const uint8_t* block, DtkState* s) {
  for (uint32_t i = 0; i < DTK_BLOCK_SAMPLES; ++i) {
    // Sample bytes start at 4, after the headers in bytes 0 and 1; the low nibble is left, the
    // high one right.
    const uint8_t byte = block[4 + i];
    s->block[i][0] = decode_nibble(block[0], byte & 15, s->left_history);
    s->block[i][1] = decode_nibble(block[1], byte >> 4, s->right_history);
  }
}

bool dtk_decode_block() {
  DtkState& s = dtk_state;
  if (!dtk_active()) return false;
  // A tail shorter than a block is not played: a length of 100 gives three blocks and drops 4
  // bytes.
  if (uint64_t(s.position) + DTK_BLOCK_SIZE > s.current_length) {
    if ((s.queued & 0xFF) == 0 || s.stop_at_end) {
      end_stream(&s);
      return false;
    }
    s.current_offset = s.queued_offset;
    s.current_length = s.queued_length;
    s.active = 1;
    s.queued = 0;
    s.position = 0;
    // The fraction is kept here, so the resampling phase runs on across the join.
    s.left_history[0] = s.left_history[1] = s.right_history[0] = s.right_history[1] = 0;
    if (uint64_t(s.position) + DTK_BLOCK_SIZE > s.current_length) {
      end_stream(&s);
      return false;
    }
  }
  const uint64_t at = uint64_t(s.current_offset) + s.position;
  // Tested in 64 bits, since the cast below would wrap an offset past 4 GB to the start of the
  // image.
  if (at + DTK_BLOCK_SIZE > 0x100000000ull) {
    end_stream(&s);
    return false;
  }
  const uint8_t* block = block_at(uint32_t(at));
  if (block == nullptr) {
    // Past the image's end the stream can never be read: it ends rather
    // than stay active and silent for ever. Any other failure retries.
    if (dtk_file.image != nullptr && std::feof(dtk_file.image)) end_stream(&s);
    return false;
  }
  dtk_decode_samples(block, &s);
  s.position += DTK_BLOCK_SIZE;
  s.index = 0;
  return true;
}

uint32_t dtk_mix(int16_t* frames, uint32_t count, uint32_t dsp_rate, uint32_t stream_rate, uint32_t left_gain,
                 uint32_t right_gain) {
  DtkState& s = dtk_state;
  if (dsp_rate == 0 || !dtk_active()) return 0;
  // Stream samples per output frame in 16.16: 48000 into 32000 gives 98304, or 1.5.
  const uint32_t step = uint32_t(uint64_t(stream_rate) * 65536 / dsp_rate);
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (s.index >= DTK_BLOCK_SAMPLES && !dtk_decode_block()) return used;
    int16_t* frame = frames + 2 * i;
    // Gain 255 leaves the sample unchanged; gain 128 turns 1000 into 501. The sum saturates
    // instead of wrapping.
    frame[0] = int16_t(clamp32(frame[0] + int32_t(left_gain) * s.block[s.index][0] / 255, -32768, 32767));
    frame[1] = int16_t(clamp32(frame[1] + int32_t(right_gain) * s.block[s.index][1] / 255, -32768, 32767));
    s.fraction += step;
    while (s.fraction >= 0x10000) {
      s.fraction -= 0x10000;
      ++s.index;
      ++used;
      // After the last frame no block is fetched ahead; the next call does that on entry.
      if (i + 1 < count && s.index >= DTK_BLOCK_SAMPLES && !dtk_decode_block()) return used;
    }
  }
  return used;
}

size_t dtk_state_size() { return DTK_STATE_SIZE; }

void dtk_state_save(uint8_t* destination) { std::memcpy(destination, &dtk_state, DTK_STATE_SIZE); }

void dtk_state_load(const uint8_t* source) {
  std::memcpy(&dtk_state, source, DTK_STATE_SIZE);
  dtk_state.stop_at_end &= 1;
  // A larger loaded index is cut to 28, which still means used up.
  dtk_state.index = std::min(dtk_state.index, DTK_BLOCK_SAMPLES);
  dtk_file.cache_offset = 0xFFFFFFFF;
}

int dtk_decode_fuzz_one(const uint8_t* data, size_t size) {
  DtkState s{};
  // One state serves all blocks, so the histories carry over as in a real stream; a tail under 32
  // bytes is ignored.
  for (size_t at = 0; at + DTK_BLOCK_SIZE <= size; at += DTK_BLOCK_SIZE) dtk_decode_samples(data + at, &s);
  return 0;
}
