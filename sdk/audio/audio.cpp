// The AI and DSP register windows and the audio DMA pump: the guest programs
// a buffer and a length, the pump takes it 32 bytes (8 stereo frames) at a
// time at the DSP rate, raises the DSP's audio-DMA interrupt at the start of
// every pass, counts disc-stream samples for the AI interrupt, applies the
// volumes, mixes the disc stream in, and hands each chunk to the host output.
#include "sdk/audio/audio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/diag/gap_registry.h"
#include "machine/hle/host_hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"
#include "sdk/audio/audio_regs.h"
#include "sdk/audio/audio_state.h"
#include "sdk/audio/ax.h"
#include "sdk/dvd/dtk.h"

namespace {

// Guest register accesses arrive through audio_mmio_read and audio_mmio_write, which keep a byte
// image of each window beside decoded copies of the fields the pump works from.
// audio_pump_dma_chunk divides its calls down to one chunk per steps_per_chunk, and that divider
// is recomputed whenever the DSP rate or the clock changes. Interrupts are only latched here, as
// flags that ai_interrupt_pending and dsp_interrupt_pending combine with their enable bits. Save
// and load copy the same state out and back, but the running program's clock survives a load.
constexpr uint32_t DSP_BASE = 0xCC005000, AI_BASE = 0xCC006C00;
constexpr uint32_t DSP_CONTROL = 0x0A, DSP_DMA_START_HIGH = 0x30, DSP_DMA_START_LOW = 0x32;
constexpr uint32_t DSP_DMA_CONTROL = 0x36, DSP_DMA_BLOCKS_LEFT = 0x3A;
constexpr uint32_t FRAMES_PER_CHUNK = 8;
// 1024 chunks are 8192 frames, about a quarter of a second at 32000 Hz.
constexpr uint64_t PCM_FLUSH_CHUNKS = 1024;

// Game thread only, unless said otherwise.
AudioRegs regs{};
// ai_control holds just four bits: play (1), 48000 Hz stream (2), interrupt enable (4) and
// interrupt pending (8).
uint32_t ai_control = 0, ai_volume = 0, ai_sample_counter = 0, ai_interrupt_timing = 0;
uint32_t stream_fraction = 0;
uint64_t aid_chunk_count = 0;
bool audio_log = false;
bool dsp_started = false;
bool first_chunk_seen = false;
bool mute = false;
std::FILE* pcm_out = nullptr;
// Written by the main thread (photo mode, the menu page, the speed keys);
// read by the pump.
std::atomic<bool> fast_forward{false}, silent{false};
// Written by the front end's settings apply; read by the pump.
std::atomic<int32_t> effects_volume{100}, music_volume{100};

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

// Bytes past the window read as zero, so an access that straddles its end stays inside the array.
uint64_t read_be(const uint8_t* bytes, uint32_t offset, uint32_t size, uint32_t window) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v = (v << 8) | (offset + i < window ? bytes[offset + i] : 0);
  return v;
}
void write_be(uint8_t* bytes, uint32_t offset, uint32_t size, uint64_t value, uint32_t window) {
  for (uint32_t i = 0; i < size; ++i)
    if (offset + i < window) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// Pump calls per chunk, never below 1: a clock of 1200000 at 4000 chunks a second gives 300. An
// unset or slower clock gives 1, a chunk on every call.
void recompute_steps() {
  regs.steps_per_chunk = regs.chunks_per_second > 0 && regs.clock_rate >= regs.chunks_per_second
                             ? regs.clock_rate / regs.chunks_per_second
                             : 1;
}

// 32000 Hz becomes 4000 chunks a second and 48000 Hz becomes 6000; the divider depends on that
// count, so it is recomputed after it.
void apply_dsp_rate(uint32_t rate) {
  regs.dsp_rate = rate;
  regs.chunks_per_second = rate / FRAMES_PER_CHUNK;
  recompute_steps();
  host_audio_rate(rate);
}

void dsp_write(uint32_t offset, uint32_t size, uint64_t value) {
  if (offset == 0 || offset == 2) {
    char key[16];
    std::snprintf(key, sizeof key, "mbox+0x%02X", offset);
    gap_record("dsp", "policy/dsp_host", key, 0, "CPU->DSP mailbox write; host-audio path, no DSP-LLE");
  }
  if (offset == DSP_CONTROL && size == 2) {
    // Bit 3 acknowledges the audio-DMA interrupt and is never stored.
    if ((value & 8) != 0) regs.aid_pending = 0;
    regs.dsp_bytes[DSP_CONTROL] = static_cast<uint8_t>(value >> 8);
    regs.dsp_bytes[DSP_CONTROL + 1] = static_cast<uint8_t>(value & 0xF7);
    return;
  }
  write_be(regs.dsp_bytes, offset, size, value, sizeof regs.dsp_bytes);
  // Only halfword writes go on to the DMA decoding; other sizes just update the byte image.
  if (size != 2) return;
  if (offset == DSP_DMA_START_HIGH || offset == DSP_DMA_START_LOW) {
    const uint8_t* b = regs.dsp_bytes;
    // Rebuilt from both halves on either write, so their order does not matter. The masks keep 26
    // address bits and 32-byte alignment: bytes 81 23 45 67 give 0x01234560. A running pass keeps
    // its own dma_current, so a new start waits for the next pass.
    regs.dma_start = ((uint32_t{b[0x30]} << 24) & 0x3FFFFFF) | (uint32_t{b[0x31]} << 16) |
                     (uint32_t{b[0x32]} << 8) | (b[0x33] & 0xE0);
  } else if (offset == DSP_DMA_CONTROL) {
    const uint16_t v = static_cast<uint16_t>(value);
    // Only the enable bit's change from 0 to 1 starts a pass. Writing the register again while
    // enabled leaves the current pass alone, and the new length is picked up when the pump
    // reloads.
    if ((v & 0x8000) != 0 && (regs.dma_control & 0x8000) == 0) {
      regs.blocks_left = v & 0x7FFF;
      regs.dma_current = regs.dma_start;
      regs.step_counter = 0;
      // Raised at once, so the game queues its next buffer.
      regs.aid_pending = 1;
    } else if ((v & 0x8000) == 0) {
      regs.blocks_left = 0;
      regs.step_counter = 0;
    }
    // Stored last, because the test above needs the previous enable bit.
    regs.dma_control = v;
  }
}

void ai_write(uint32_t offset, uint32_t size, uint64_t value) {
  if (offset >= 0x04 && offset < 0x08) {
    ai_volume = static_cast<uint32_t>(value & 0xFFFF);
    return;
  }
  // Writes to the sample counter are dropped; the guest clears it through bit 0x20 of the control
  // register.
  if (offset >= 0x08 && offset < 0x0C) return;
  if (offset >= 0x0C && offset < 0x10) {
    ai_interrupt_timing = static_cast<uint32_t>(value);
    return;
  }
  if (offset < 4) {
    const uint32_t before = ai_control;
    // Bit 3 is cleared by writing 1 to it and kept otherwise: from 0xF, writing 0x0F leaves 0x7
    // while writing 0x07 leaves 0xF.
    ai_control = ((value & 8) != 0 ? 0 : ai_control & 8) | static_cast<uint32_t>(value & 7);
    if ((value & 0x20) != 0) ai_sample_counter = 0;
    if (audio_log && ((before ^ ai_control) & 1) != 0)
      log_topic_out("audio", "AI stream %s", (ai_control & 1) != 0 ? "play" : "stop");
  }
  write_be(regs.ai_bytes, offset, size, value, sizeof regs.ai_bytes);
  if (offset < 4 && (size != 0 || offset != 0)) {
    // Byte 3 is the low byte of the control word. The two rate bits have opposite senses: bit 6
    // set means 32000 for the DMA, bit 1 set means 48000 for the stream.
    const uint32_t rate = (regs.ai_bytes[3] & 0x40) != 0 ? 32000 : 48000;
    if (rate != regs.dsp_rate) apply_dsp_rate(rate);
    if (audio_log) {
      const uint64_t control = read_be(regs.ai_bytes, 0, 4, sizeof regs.ai_bytes);
      log_topic_out("audio", "AI control=0x%08llX ais=%u aid=%u", static_cast<unsigned long long>(control),
                    (control & 2) != 0 ? 48000u : 32000u, (control & 0x40) != 0 ? 32000u : 48000u);
    }
  }
}

void open_capture_once() {
  if (first_chunk_seen) return;
  // Set before the open is tried, so a path that fails is logged once and not retried on every
  // chunk.
  first_chunk_seen = true;
  mute = env_set("KV_MUTE");
  const char* path = std::getenv("KV_PCM_OUT");
  if (path == nullptr || *path == 0) return;
  pcm_out = std::fopen(path, "wb");
  if (pcm_out == nullptr) log_topic_out("audio", "cannot create the capture file %s", path);
}

void close_capture() {
  if (pcm_out != nullptr) std::fclose(pcm_out);
  pcm_out = nullptr;
}

// Adds the disc stream to the chunk when one is active, and in either case advances the sample
// counter by the stream samples that the chunk's duration covers.
void mix_stream(int16_t* frames) {
  const uint32_t stream_rate = (ai_control & 2) != 0 ? 48000 : 32000;
  const uint32_t dsp_rate = regs.dsp_rate != 0 ? regs.dsp_rate : 32000;
  uint32_t n;
  if (dtk_active()) {
    const int32_t music = music_volume.load();
    n = dtk_mix(frames, FRAMES_PER_CHUNK, dsp_rate, stream_rate,
                music * static_cast<int32_t>(ai_volume & 0xFF) / 100,
                music * static_cast<int32_t>((ai_volume >> 8) & 0xFF) / 100);
  } else {
    // 16.16 fixed point with the remainder carried to the next chunk: 48000 against 32000 gives
    // exactly 12 samples, while 32000 against 48000 gives 5 and carries 21845.
    const uint64_t u = uint64_t{stream_rate} * 65536 * FRAMES_PER_CHUNK / dsp_rate + stream_fraction;
    stream_fraction = static_cast<uint32_t>(u & 0xFFFF);
    n = static_cast<uint32_t>(u >> 16);
  }
  const uint32_t old = ai_sample_counter;
  ai_sample_counter += n;
  // Unsigned distance, so a match is found even when the counter wraps: old 0xFFFFFFFA, timing 2
  // and n 12 give 8, which is within reach. A timing just behind the counter gives a huge distance
  // and does not fire.
  if (n != 0 && ai_interrupt_timing - old <= n) ai_control |= 8;
}

}  // namespace

// Resets the clock with the registers, so audio_clock_by_blocks must come after it. The volumes,
// fast-forward and silent settings are left as they are.
void audio_init() {
  ax_reset(env_set("KV_AUDIO_LOG"));
  regs = AudioRegs{};
  regs.dsp_rate = 32000;
  regs.chunks_per_second = 4000;
  regs.steps_per_chunk = 1;
  // Bit 6 matches the 32000 Hz set above, so a control write that keeps it causes no rate change.
  regs.ai_bytes[3] = 0x42;
  ai_control = ai_volume = ai_sample_counter = ai_interrupt_timing = stream_fraction = 0;
  aid_chunk_count = 0;
  audio_log = env_set("KV_AUDIO_LOG");
  dsp_started = false;
  // The capture and mute switches are read again at the next first chunk.
  close_capture();
  first_chunk_seen = false;
  mute = false;
  host_audio_rate(32000);
}

// audio_init clears the host flag but not these two guest words.
void dsp_mark_ready(Machine* m) {
  dsp_started = true;
  mem_write32(m, AX_DSP_DONE_WORD, 1);
  mem_write32(m, AX_DSP_READY_WORD, 1);
}
bool dsp_ready() { return dsp_started; }

bool audio_mmio_claims(uint32_t address) {
  // Covers 0xCC005000 to 0xCC00503F and 0xCC006C00 to 0xCC006C1F.
  return (address & ~0x3Fu) == DSP_BASE || (address & ~0x1Fu) == AI_BASE;
}

uint64_t audio_mmio_read(uint32_t address, uint32_t size) {
  if ((address & ~0x3Fu) == DSP_BASE) {
    const uint32_t offset = address & 0x3F;
    if (offset == DSP_CONTROL && size == 2)
      return (uint32_t{regs.dsp_bytes[DSP_CONTROL]} << 8) | (regs.dsp_bytes[DSP_CONTROL + 1] & 0xF7) |
             (regs.aid_pending != 0 ? 8 : 0);
    // The block in progress is not counted: 5 left reads as 4, and 0 stays 0 instead of wrapping.
    if (offset == DSP_DMA_BLOCKS_LEFT && size == 2) return regs.blocks_left != 0 ? regs.blocks_left - 1 : 0;
    return read_be(regs.dsp_bytes, offset, size, sizeof regs.dsp_bytes);
  }
  const uint32_t offset = address & 0x1F;
  switch (address & 0x1C) {
    case 0x0C:
      return ai_interrupt_timing;
    case 0x08:
      return ai_sample_counter;
    case 0x04:
      return ai_volume;
    default:
      break;
  }
  uint64_t v = read_be(regs.ai_bytes, offset, size, sizeof regs.ai_bytes);
  // The low four bits come from ai_control because the pump sets the pending bit there, not in the
  // byte image.
  if ((address & ~3u) == AI_BASE) v = (v & ~uint64_t{0xF}) | ai_control;
  return v;
}

// Whatever is not in the DSP window is taken as AI, so the caller must have checked
// audio_mmio_claims first.
void audio_mmio_write(uint32_t address, uint32_t size, uint64_t value) {
  if ((address & ~0x3Fu) == DSP_BASE)
    dsp_write(address & 0x3F, size, value);
  else
    ai_write(address & 0x1F, size, value);
}

void audio_clock_by_blocks(uint64_t blocks_per_retrace, uint32_t retraces_per_second) {
  regs.blocks_per_frame = blocks_per_retrace;
  regs.frames_per_second = retraces_per_second;
  regs.clock_rate = blocks_per_retrace * retraces_per_second;
  recompute_steps();
}

// A rate of 1 is below any real chunk rate, which forces the divider to 1 and leaves the pacing to
// the caller.
void audio_clock_by_wall_time() {
  regs.clock_rate = 1;
  recompute_steps();
}

uint32_t audio_dma_blocks_per_second() { return regs.chunks_per_second != 0 ? regs.chunks_per_second : 4000; }

// Does nothing while the DMA is disabled; otherwise counts calls and handles one chunk when the
// divider is reached.
void audio_pump_dma_chunk(Machine* m) {
  if ((regs.dma_control & 0x8000) == 0) return;
  if (++regs.step_counter < regs.steps_per_chunk) return;
  regs.step_counter = 0;

  const uint32_t chunk = regs.dma_current;
  bool taken_mid_pass = false;
  // With a length of 3, the count goes 3, 2, 1 through two mid-pass chunks, and the third brings
  // it to 0 and reloads. A length of 0 ends a pass on every chunk, replaying the start address.
  if (regs.blocks_left != 0) {
    regs.dma_current += 32;
    --regs.blocks_left;
    taken_mid_pass = regs.blocks_left != 0;
  }
  if (!taken_mid_pass) {
    // The pass ends with this chunk: the next one starts over at the start
    // address of this moment, so the game can move the buffer between passes.
    regs.blocks_left = regs.dma_control & 0x7FFF;
    regs.dma_current = regs.dma_start;
    regs.aid_pending = 1;
  }

  int16_t frames[2 * FRAMES_PER_CHUNK];
  uint32_t peak = 0;
  for (uint32_t i = 0; i < FRAMES_PER_CHUNK; ++i) {
    // The guest buffer holds each pair right channel first.
    const uint32_t pair = 0x80000000u | (chunk + 4 * i);
    frames[2 * i + 1] = static_cast<int16_t>(mem_read16(m, pair));
    frames[2 * i] = static_cast<int16_t>(mem_read16(m, pair + 2));
  }
  // Measured before the volumes, so the log shows the guest's own level. Widening first lets
  // -32768 negate to 32768.
  for (int16_t s : frames) peak = std::max<uint32_t>(peak, s < 0 ? -int32_t{s} : s);

  // Scaled before the stream is mixed in, so the effects volume does not touch the music.
  const int32_t effects = effects_volume.load();
  if (effects <= 99)
    for (int16_t& s : frames) s = static_cast<int16_t>(s * effects / 100);
  if ((ai_control & 1) != 0) mix_stream(frames);

  ++aid_chunk_count;
  if (audio_log && (aid_chunk_count <= 10 || aid_chunk_count % 400 == 0))
    log_topic_out("audio", "AID chunk %llu: source=%08x peak=%u",
                  static_cast<unsigned long long>(aid_chunk_count), chunk, peak);

  open_capture_once();
  // Captured before muting and fast-forward, so the file still gets the sound when the host output
  // does not. Samples are written low byte first on any host.
  if (pcm_out != nullptr) {
    uint8_t bytes[sizeof frames];
    for (uint32_t i = 0; i < 2 * FRAMES_PER_CHUNK; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(frames[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(frames[i]) >> 8);
    }
    std::fwrite(bytes, 1, sizeof bytes, pcm_out);
    if (aid_chunk_count % PCM_FLUSH_CHUNKS == 0) std::fflush(pcm_out);
  }
  // Muting still pushes zeros, so the host output keeps being fed; fast-forward pushes nothing,
  // while the DMA and its interrupts carry on.
  if (mute || silent.load()) std::memset(frames, 0, sizeof frames);
  if (!fast_forward.load()) host_audio_push(frames, FRAMES_PER_CHUNK);
}

bool ai_interrupt_pending() { return (ai_control & 0xC) == 0xC; }
// Byte 0x0B is the low half of the DSP control register, and 0x10 in it enables the audio-DMA
// interrupt.
bool dsp_interrupt_pending() { return regs.aid_pending != 0 && (regs.dsp_bytes[0x0B] & 0x10) != 0; }

void audio_set_fast_forward(bool on) { fast_forward = on; }
void audio_set_silent(bool on) { silent = on; }
void audio_set_volumes(int32_t effects, int32_t music) {
  effects_volume = std::clamp(effects, 0, 100);
  music_volume = std::clamp(music, 0, 100);
}

// Clearing dma_control stops the pump until the guest enables the DMA again. The capture is
// flushed but stays open; audio_init closes it.
void audio_shutdown() {
  const AxMixer& x = ax_mixer();
  if (audio_log)
    log_topic_out("audio",
                  "mixer summary: frames=%llu nonzero_frames=%llu aid_chunks=%llu peak_voices=%u "
                  "last_voices=%u "
                  "peak_mix=%u unknown_ax=%u",
                  static_cast<unsigned long long>(x.frames),
                  static_cast<unsigned long long>(x.nonzero_frames),
                  static_cast<unsigned long long>(aid_chunk_count), x.peak_voices, x.last_voices, x.peak_mix,
                  x.unknown_commands);
  regs.dma_control = 0;
  regs.blocks_left = 0;
  regs.step_counter = 0;
  regs.aid_pending = 0;
  if (pcm_out != nullptr) std::fflush(pcm_out);
}

size_t audio_state_size() { return AUDIO_STATE_SIZE; }

// The structs are copied raw, so their layout is the state format and changing a field breaks
// older states.
void audio_state_save(uint8_t* destination) {
  AudioStateTail tail{ai_control,
                      ai_volume,
                      ai_sample_counter,
                      ai_interrupt_timing,
                      stream_fraction,
                      static_cast<uint8_t>(ax_mailbox_armed() ? 1 : 0),
                      {}};
  std::memcpy(destination, &regs, sizeof regs);
  std::memcpy(destination + sizeof regs, &tail, sizeof tail);
}

void audio_state_load(const uint8_t* source) {
  const AudioRegs clock = regs;
  AudioStateTail tail;
  std::memcpy(&regs, source, sizeof regs);
  std::memcpy(&tail, source + sizeof regs, sizeof tail);
  // The clock belongs to the running program, not to the state.
  regs.frames_per_second = clock.frames_per_second;
  regs.clock_rate = clock.clock_rate;
  regs.blocks_per_frame = clock.blocks_per_frame;
  // Must follow the clock's restoration, since it recomputes the divider from it. A saved rate
  // other than 48000 becomes 32000, and the host is told the result.
  apply_dsp_rate(regs.dsp_rate == 48000 ? 48000 : 32000);
  // The count was saved under another divider and may already be past this one.
  if (regs.step_counter >= regs.steps_per_chunk) regs.step_counter = 0;
  ai_control = tail.ai_control & 0xF;
  ai_volume = tail.ai_volume & 0xFFFF;
  ai_sample_counter = tail.ai_sample_counter;
  ai_interrupt_timing = tail.ai_interrupt_timing;
  stream_fraction = tail.stream_fraction & 0xFFFF;
  ax_set_mailbox_armed((tail.mailbox_armed & 1) != 0);
}
