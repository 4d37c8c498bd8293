// The AX command-list interpreter. Every value the guest reads back (mix
// buffers, voice blocks, the output frame) is computed with the DSP's integer
// rules: products in 64 bits, arithmetic shifts, 32-bit stores, so that a
// list gives the same bytes here as on the console.
#include "sdk/audio/ax.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/cpu/machine.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

namespace {

// Game thread only.
AxMixer mixer_state{};
// Set by a 0xBABE mail and consumed by the next other mail, which carries the list address.
bool mailbox_armed = false;

// The diagnostics, read by ax_reset: the voice log (KV_AX_VOICES) and the
// dump of one list (KV_AX_DUMP: the list with that number, 999999 for the
// first with a voice list; KV_AX_DUMP_AFTER: the m-th with a voice list).
constexpr long DUMP_FIRST_WITH_VOICES = 999999;
struct Diagnostics {
  bool voice_log = false;
  uint32_t voice_commands = 0;
  long dump_list = -1, dump_after = -1;
  uint64_t lists_seen = 0, voice_lists_seen = 0;
  bool dumped = false;
} diagnostics;

// Voice parameter block offsets (bytes).
constexpr uint32_t PB_NEXT = 0, PB_SRC = 8, PB_MIXER_CONTROL = 12, PB_RUNNING = 14, PB_STREAMED = 16;
// Five 16-bit counts, one per subframe, say how many entries of the update list each subframe
// takes.
constexpr uint32_t PB_UPDATE_COUNTS = 68, PB_UPDATE_LIST = 78;
constexpr uint32_t PB_ENVELOPE = 100, PB_ENVELOPE_DELTA = 102, PB_LOOP = 110, PB_FORMAT = 112;
constexpr uint32_t PB_LOOP_ADDRESS = 114, PB_END = 118, PB_CURRENT = 122, PB_COEFFICIENTS = 126;
constexpr uint32_t PB_PREDICTOR = 160, PB_HISTORY1 = 162, PB_HISTORY2 = 164, PB_RATIO = 166;
constexpr uint32_t PB_FRACTION = 170, PB_RESAMPLE_HISTORY = 172, PB_LOOP_PREDICTOR = 180;
constexpr uint32_t PB_LOOP_HISTORY1 = 182, PB_LOOP_HISTORY2 = 184, PB_LOOP_COUNTER = 186;

// One mix buffer's routing: its enable and ramp bits in the result of ax_bus_bits, and the voice
// block offsets of its volume, the volume's step per sample and the last sample mixed.
struct Bus {
  uint16_t enable, ramp;
  uint32_t volume, delta, last;
};
// In buffer order.
constexpr Bus buses[AX_BUFFERS] = {
    {0x0001, 0x0008, 18, 20, 82}, {0x0002, 0x0008, 22, 24, 88}, {0x0004, 0x0008, 46, 48, 94},
    {0x0010, 0x0040, 26, 28, 84}, {0x0020, 0x0040, 30, 32, 90}, {0x0080, 0x0100, 50, 52, 96},
    {0x0200, 0x0800, 34, 36, 86}, {0x0400, 0x0800, 38, 40, 92}, {0x1000, 0x2000, 42, 44, 98},
};

// A voice runs in five steps of 32 samples; step k fills samples 32k to 32k + 31 of the mix
// buffers.
constexpr uint32_t SUBFRAMES = 5, SUBFRAME_SAMPLES = 32;

int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }
// Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits.
uint32_t magnitude(int32_t v) { return v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : v; }
int32_t read_s32(Machine* m, uint32_t address) { return static_cast<int32_t>(mem_read32(m, address)); }
uint32_t arg32(Machine* m, uint32_t at) { return mem_read32(m, at); }

// Volumes have 15 fraction bits: 0x8000 is 1.0, and 1000 at 0x4000 adds 500. The sum is unsigned
// so that an overflow wraps instead of being undefined.
void add_scaled(int32_t& sample, int32_t value, uint32_t volume) {
  sample = static_cast<int32_t>(static_cast<uint32_t>(sample) +
                                static_cast<uint32_t>((static_cast<int64_t>(value) * volume) >> 15));
}
void add(int32_t& sample, int32_t value) {
  sample = static_cast<int32_t>(static_cast<uint32_t>(sample) + static_cast<uint32_t>(value));
}

void write_buffers(AxMixer& x, Machine* m, uint32_t address, uint32_t first, uint32_t count) {
  for (uint32_t b = 0; b < count; ++b)
    for (uint32_t i = 0; i < AX_SAMPLES; ++i)
      mem_write32(m, address + 4 * (b * AX_SAMPLES + i), static_cast<uint32_t>(x.buffers[first + b][i]));
}
void add_main_return(AxMixer& x, Machine* m, uint32_t address) {
  for (uint32_t b = 0; b < 3; ++b)
    for (uint32_t i = 0; i < AX_SAMPLES; ++i)
      add(x.buffers[b][i], read_s32(m, address + 4 * (b * AX_SAMPLES + i)));
}

// Reads one 6-byte record per buffer, a 32-bit start value and a signed 16-bit step. Start 1000
// with step -2 gives 1000, 998, 996. A zero start leaves the buffer silent whatever the step.
void init_buffers(AxMixer& x, Machine* m, uint32_t address) {
  std::memset(x.buffers, 0, sizeof x.buffers);
  for (uint32_t b = 0; b < AX_BUFFERS; ++b) {
    const uint32_t start = mem_read32(m, address + 6 * b);
    const int16_t step = static_cast<int16_t>(mem_read16(m, address + 6 * b + 4));
    if (start == 0) continue;
    for (uint32_t i = 0; i < AX_SAMPLES; ++i)
      x.buffers[b][i] = static_cast<int32_t>(start + i * static_cast<uint32_t>(static_cast<int32_t>(step)));
  }
}

// Buffer 2 goes out as unclamped 32-bit words; buffers 0 and 1 are clamped to 16 bits and
// interleaved. The frame statistics are closed here too.
void output_frame(AxMixer& x, Machine* m, uint32_t surround, uint32_t stereo) {
  uint32_t peak = 0;
  for (uint32_t i = 0; i < AX_SAMPLES; ++i) {
    mem_write32(m, surround + 4 * i, static_cast<uint32_t>(x.buffers[2][i]));
    const int32_t left = clamp16(x.buffers[0][i]), right = clamp16(x.buffers[1][i]);
    // The frame the audio DMA plays holds each pair right channel first.
    mem_write16(m, stereo + 4 * i, static_cast<uint16_t>(right));
    mem_write16(m, stereo + 4 * i + 2, static_cast<uint16_t>(left));
    peak = std::max({peak, magnitude(left), magnitude(right)});
  }
  ++x.frames;
  x.last_voices = x.voices_this_frame;
  x.peak_voices = std::max(x.peak_voices, x.voices_this_frame);
  if (peak > x.peak_mix) {
    x.peak_mix = peak;
    ++x.nonzero_frames;
  } else if (peak != 0) {
    ++x.nonzero_frames;
  }
  if (x.log && (x.frames <= 10 || x.frames % 100 == 0))
    log_topic_out("audio", "frame %llu: voices=%u peak=%u", static_cast<unsigned long long>(x.frames),
                  x.voices_this_frame, peak);
}

AxDecoder load_decoder(Machine* m, uint32_t pb) {
  AxDecoder d{};
  d.running = mem_read16(m, pb + PB_RUNNING);
  d.streamed = mem_read16(m, pb + PB_STREAMED);
  d.loop = mem_read16(m, pb + PB_LOOP);
  d.format = mem_read16(m, pb + PB_FORMAT);
  d.loop_address = mem_read32(m, pb + PB_LOOP_ADDRESS);
  d.end_address = mem_read32(m, pb + PB_END);
  d.current = mem_read32(m, pb + PB_CURRENT);
  for (uint32_t i = 0; i < 16; ++i)
    d.coefficients[i] = static_cast<int16_t>(mem_read16(m, pb + PB_COEFFICIENTS + 2 * i));
  d.predictor_scale = mem_read16(m, pb + PB_PREDICTOR);
  d.history1 = static_cast<int16_t>(mem_read16(m, pb + PB_HISTORY1));
  d.history2 = static_cast<int16_t>(mem_read16(m, pb + PB_HISTORY2));
  d.loop_predictor_scale = mem_read16(m, pb + PB_LOOP_PREDICTOR);
  d.loop_history1 = static_cast<int16_t>(mem_read16(m, pb + PB_LOOP_HISTORY1));
  d.loop_history2 = static_cast<int16_t>(mem_read16(m, pb + PB_LOOP_HISTORY2));
  d.loop_counter = mem_read16(m, pb + PB_LOOP_COUNTER);
  return d;
}

// Writes back only the fields that decoding changes; the addresses, format, coefficients and loop
// start state belong to the guest.
void store_decoder(Machine* m, uint32_t pb, const AxDecoder& d) {
  mem_write16(m, pb + PB_RUNNING, d.running);
  mem_write32(m, pb + PB_CURRENT, d.current);
  mem_write16(m, pb + PB_PREDICTOR, d.predictor_scale);
  mem_write16(m, pb + PB_HISTORY1, static_cast<uint16_t>(d.history1));
  mem_write16(m, pb + PB_HISTORY2, static_cast<uint16_t>(d.history2));
  mem_write16(m, pb + PB_LOOP_COUNTER, d.loop_counter);
}

// At the loop point (or the end): back to the loop start, or stop.
bool wrap_at_end(AxDecoder& d) {
  // The position stays past the end; with running at 0, ax_decode_sample returns silence from now
  // on.
  if (d.loop == 0) {
    d.running = 0;
    return false;
  }
  d.current = d.loop_address;
  // The loop start may lie inside an ADPCM frame, where no header byte is read, so the predictor
  // has to come from the voice block.
  d.predictor_scale = d.loop_predictor_scale;
  // A streamed voice's loop continues the same sound: its history stays.
  if (d.streamed == 1) {
    ++d.loop_counter;
  } else {
    d.history1 = d.loop_history1;
    d.history2 = d.loop_history2;
  }
  return true;
}

// Produces 32 samples of one voice in four stages: decode and resample, store the decoder state,
// apply the envelope, mix into the enabled buffers.
void subframe(AxMixer& x, Machine* m, uint32_t pb, uint32_t k) {
  AxDecoder d = load_decoder(m, pb);
  int32_t samples[SUBFRAME_SAMPLES];
  int16_t history[4];
  for (uint32_t i = 0; i < 4; ++i)
    history[i] = static_cast<int16_t>(mem_read16(m, pb + PB_RESAMPLE_HISTORY + 2 * i));
  uint16_t fraction = mem_read16(m, pb + PB_FRACTION);
  // Mode 2 takes one decoded sample per output sample. The last four become the history, so that a
  // later switch to resampling continues from them.
  if (mem_read16(m, pb + PB_SRC) == 2) {
    for (uint32_t i = 0; i < SUBFRAME_SAMPLES; ++i) samples[i] = ax_decode_sample(d);
    for (uint32_t i = 0; i < 4; ++i) history[i] = static_cast<int16_t>(samples[SUBFRAME_SAMPLES - 4 + i]);
  } else {
    const uint32_t ratio = mem_read32(m, pb + PB_RATIO);
    uint64_t f = fraction;
    for (uint32_t i = 0; i < SUBFRAME_SAMPLES; ++i) {
      // The ratio has 16 fraction bits. With 0x18000 from fraction 0, the first output takes one
      // source sample and leaves 0x8000, halfway between two samples; the second takes two and
      // leaves 0.
      f += ratio;
      // The budget bounds huge ratios: 0xFFFFFFFF would ask for about 65,536 source samples per
      // output sample.
      while (f >= 0x10000 && ++x.work <= AX_WORK_BUDGET) {
        history[0] = history[1];
        history[1] = history[2];
        history[2] = history[3];
        history[3] = ax_decode_sample(d);
        f -= 0x10000;
      }
      // Output lies between the two oldest history entries, so at fraction 0 it is the sample
      // three behind the newest.
      if (f == 0) {
        samples[i] = history[0];
      } else {
        const int64_t mixed = (static_cast<int64_t>(history[0]) * static_cast<int64_t>(0x10000 - f) +
                               static_cast<int64_t>(history[1]) * static_cast<int64_t>(f)) >>
                              16;
        samples[i] = static_cast<int16_t>(mixed);
      }
    }
    fraction = static_cast<uint16_t>(f);
  }
  mem_write16(m, pb + PB_FRACTION, fraction);
  for (uint32_t i = 0; i < 4; ++i)
    mem_write16(m, pb + PB_RESAMPLE_HISTORY + 2 * i, static_cast<uint16_t>(history[i]));
  // Has to be in guest memory before the next subframe, whose updates may rewrite the block and
  // which loads the state from it again.
  store_decoder(m, pb, d);

  // The envelope also has 15 fraction bits, and its step wraps at 16 bits, so a delta of 0xFFFF
  // lowers it by 1 per sample. Only the upper side is limited here; clamp16 in the mix below
  // bounds the lower side.
  const uint16_t envelope = mem_read16(m, pb + PB_ENVELOPE);
  const uint16_t envelope_delta = mem_read16(m, pb + PB_ENVELOPE_DELTA);
  for (uint32_t i = 0; i < SUBFRAME_SAMPLES; ++i) {
    const uint16_t v = static_cast<uint16_t>(envelope + i * envelope_delta);
    samples[i] = static_cast<int32_t>(std::min<int64_t>((static_cast<int64_t>(v) * samples[i]) >> 15, 32767));
  }
  mem_write16(m, pb + PB_ENVELOPE, static_cast<uint16_t>(envelope + SUBFRAME_SAMPLES * envelope_delta));

  const uint16_t bits = ax_bus_bits(mem_read16(m, pb + PB_MIXER_CONTROL));
  for (uint32_t b = 0; b < AX_BUFFERS; ++b) {
    const Bus& bus = buses[b];
    uint16_t v = mem_read16(m, pb + bus.volume);
    // Without the ramp bit the step is 0 and the volume holds still for the whole subframe.
    const uint16_t delta = (bits & bus.ramp) != 0 ? mem_read16(m, pb + bus.delta) : 0;
    int32_t last = 0;
    if ((bits & bus.enable) != 0) {
      for (uint32_t i = 0; i < SUBFRAME_SAMPLES; ++i) {
        last = clamp16((static_cast<int64_t>(v) * samples[i]) >> 15);
        add(x.buffers[b][SUBFRAME_SAMPLES * k + i], last);
        v = static_cast<uint16_t>(v + delta);
      }
    }
    // The ramped volume is where the next subframe starts. A disabled buffer gets its volume back
    // unchanged and a last sample of 0.
    mem_write16(m, pb + bus.volume, v);
    mem_write16(m, pb + bus.last, static_cast<uint16_t>(last));
  }
}

void log_voice(Machine* m, uint32_t index, uint32_t pb) {
  const AxDecoder d = load_decoder(m, pb);
  log_topic_out(
      "axv",
      " v%02u pb=%08X fmt=%u loop=%u strm=%u cur=%08X loopa=%08X end=%08X ps=%02X lps=%02X yn=%d,%d "
      "lyn=%d,%d volL=%04X volR=%04X env=%04X/%04X mc=%04X src=%u ratio=%08X",
      index, pb, d.format, d.loop, d.streamed, d.current, d.loop_address, d.end_address, d.predictor_scale,
      d.loop_predictor_scale, d.history1, d.history2, d.loop_history1, d.loop_history2,
      mem_read16(m, pb + 18), mem_read16(m, pb + 22), mem_read16(m, pb + PB_ENVELOPE),
      mem_read16(m, pb + PB_ENVELOPE_DELTA), mem_read16(m, pb + PB_MIXER_CONTROL), mem_read16(m, pb + PB_SRC),
      mem_read32(m, pb + PB_RATIO));
}

// Walks the linked voice blocks that command 2 set. Each of the five subframes first applies its
// updates, then renders if the voice is running.
void process_voices(AxMixer& x, Machine* m) {
  bool log = false;
  if (diagnostics.voice_log) {
    log = diagnostics.voice_commands % 100 == 0;
    ++diagnostics.voice_commands;
    if (log) log_topic_out("axv", "frame %u", diagnostics.voice_commands);
  }
  uint32_t pb = x.voice_list;
  // The count bounds a list that links back to itself.
  for (uint32_t n = 0; pb != 0 && n < AX_MAX_VOICES; ++n) {
    // The budget is shared by the whole command list, and only ax_run_command_list clears it. The
    // message appears once until the mixer is reset.
    if (x.work > AX_WORK_BUDGET) {
      if (!x.over_budget_reported) log_topic("axv", "command list over its work budget; voices skipped");
      x.over_budget_reported = true;
      return;
    }
    if (log && mem_read16(m, pb + PB_RUNNING) == 1) log_voice(m, n, pb);
    // Counted before the updates, so a voice that an update starts is not in this pass's count.
    if (mem_read16(m, pb + PB_RUNNING) == 1) ++x.voices_this_frame;
    const uint32_t updates = mem_read32(m, pb + PB_UPDATE_LIST);
    uint32_t taken = 0;
    for (uint32_t k = 0; k < SUBFRAMES; ++k) {
      // Updates apply whether or not the voice runs, so one can start it.
      const uint16_t count = mem_read16(m, pb + PB_UPDATE_COUNTS + 2 * k);
      // Entries are pairs of a halfword index and a value, and the position runs on across
      // subframes: counts 2, 0, 1 use entries 0 and 1 in subframe 0 and entry 2 in subframe 2.
      // Index 7 is byte 14, the running flag, so an entry can start or stop the voice.
      for (uint32_t u = 0; u < count && ++x.work <= AX_WORK_BUDGET; ++u, ++taken) {
        const uint16_t index = mem_read16(m, updates + 4 * taken);
        mem_write16(m, pb + 2 * index, mem_read16(m, updates + 4 * taken + 2));
      }
      if (mem_read16(m, pb + PB_RUNNING) == 1) subframe(x, m, pb, k);
    }
    // Read after the updates, which may have changed the link.
    pb = mem_read32(m, pb + PB_NEXT);
  }
}

// Returns -1, meaning the option is off, for an unset, empty, negative or partly numeric value.
long env_number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == 0 && v >= 0 ? v : -1;
}

void dump_check(Machine* m, uint32_t list) {
  Diagnostics& g = diagnostics;
  if (g.dumped || (g.dump_list < 0 && g.dump_after < 0)) return;
  int voice_at = -1;
  // Looks for the voice list command, code 2, in the first 40 halfwords; the 32-bit word after it
  // is used below as the address of the first voice block.
  for (int i = 0; i < 40 && voice_at < 0; ++i)
    if (mem_read16(m, list + 2 * i) == 2) voice_at = i;
  bool hit = false;
  // Counting starts at 0, so KV_AX_DUMP=0 picks the first list after a reset. Each counter moves
  // only while its option is on.
  if (g.dump_list >= 0) {
    hit = g.dump_list == DUMP_FIRST_WITH_VOICES ? voice_at >= 0
                                                : g.lists_seen == static_cast<uint64_t>(g.dump_list);
    ++g.lists_seen;
  }
  if (!hit && g.dump_after >= 0 && voice_at >= 0) {
    hit = g.voice_lists_seen == static_cast<uint64_t>(g.dump_after);
    ++g.voice_lists_seen;
  }
  if (!hit) return;
  g.dumped = true;
  LogLine commands("ax");
  commands.add("command list 0x%08X:", list);
  for (int i = 0; i < 48; ++i) commands.add(" %04X", mem_read16(m, list + 2 * i));
  commands.write(LogStream::Output);
  if (voice_at < 0) return;
  const uint32_t pb = mem_read32(m, list + 2 * voice_at + 2);
  LogLine block("ax");
  block.add("first PB 0x%08X:", pb);
  for (int i = 0; i < 192; ++i) block.add("%s%04X", i % 16 == 0 ? "\n  " : " ", mem_read16(m, pb + 2 * i));
  block.write(LogStream::Output);
}

}  // namespace

AxMixer& ax_mixer() { return mixer_state; }

void ax_reset(bool log) {
  mixer_state = AxMixer{};
  mixer_state.log = log;
  mailbox_armed = false;
  const char* voices = std::getenv("KV_AX_VOICES");
  diagnostics = Diagnostics{};
  // Any text that is not empty turns the log on, even "0".
  diagnostics.voice_log = voices != nullptr && *voices != 0;
  diagnostics.dump_list = env_number("KV_AX_DUMP");
  diagnostics.dump_after = env_number("KV_AX_DUMP_AFTER");
}

bool ax_mailbox_armed() { return mailbox_armed; }
void ax_set_mailbox_armed(bool armed) { mailbox_armed = armed; }

// Turns a voice's mixer control into the bits the bus table tests. Control 9 gives 0x0033 for
// buffers 0, 1, 3 and 4, plus 0x2948, which is every ramp bit, together 0x297B.
uint16_t ax_bus_bits(uint16_t mc) {
  uint16_t b;
  if ((mc & 0x10) != 0) {
    // With bit 0x10 set, the low bits pick one of three fixed routings: control 0x11 enables all
    // buffers but 2 and 8, and 0x10 enables 0, 1, 6 and 7.
    b = (mc & 0x6) != 0 ? 0x0003 : (mc & 7) == 1 ? 0x06B3 : 0x0603;
  } else {
    b = (mc & 1) != 0 ? 0x0033 : 0x0003;
    if ((mc & 2) != 0) b |= 0x0600;
    // Adds the third buffer to each group whose first is enabled: buffer 2 in any case, 5 when 3
    // is on, 8 when 6 is on. Control 7 goes from 0x0633 to 0x16B7. It has to follow the two lines
    // above, which set the bits it looks at.
    if ((mc & 4) != 0) b |= 0x0004 | ((b & 0x0010) << 3) | ((b << 3) & 0x1000);
  }
  if ((mc & 8) != 0) b |= 0x2948;
  return b;
}

// Decodes one sample and advances the position, whose unit depends on the format: bytes, 16-bit
// words, or 4-bit nibbles for ADPCM.
int16_t ax_decode_sample(AxDecoder& d) {
  if (d.running == 0) return 0;
  // The guest or an update may have placed the position past the end, so it is checked before the
  // read too.
  if (d.current > d.end_address && !wrap_at_end(d)) return 0;
  int32_t sample = 0;
  switch (d.format) {
    case 0x19:
      // An 8-bit sample becomes the high byte: 0x80 gives -32768.
      sample = static_cast<int16_t>(static_cast<uint16_t>(aram_read(d.current, 1) << 8));
      ++d.current;
      break;
    case 0x0A:
      sample = static_cast<int16_t>(aram_read(2 * d.current, 2));
      ++d.current;
      break;
    case 0: {
      // An ADPCM frame is 16 nibbles, of which the first two are the header byte. Position 0x20
      // reads the header at byte 0x10 and goes on at nibble 0x22, byte 0x11, leaving 14 samples.
      if ((d.current & 0xE) == 0) {
        d.predictor_scale = static_cast<uint16_t>(aram_read(d.current >> 1, 1));
        d.current = (d.current & ~0xFu) | 2;
      }
      const uint8_t byte = static_cast<uint8_t>(aram_read(d.current >> 1, 1));
      // The even nibble is the high half of the byte.
      const uint8_t raw = (d.current & 1) == 0 ? byte >> 4 : byte & 0xF;
      const int32_t nibble = raw >= 8 ? raw - 16 : raw;
      const uint32_t pair = (d.predictor_scale >> 4) & 7;
      const int64_t c1 = d.coefficients[2 * pair], c2 = d.coefficients[2 * pair + 1];
      // Multiplied rather than shifted, since the nibble may be negative.
      const int64_t scaled = static_cast<int64_t>(nibble) * (int64_t{1} << (d.predictor_scale & 0xF));
      // Coefficients have 11 fraction bits, and 1024 rounds. Scaled 48 with c1 2048, c2 0 and
      // history1 100 gives (98,304 + 204,800 + 1,024) >> 11 = 148.
      sample = clamp16((scaled * 2048 + c1 * d.history1 + c2 * d.history2 + 1024) >> 11);
      d.history2 = d.history1;
      d.history1 = static_cast<int16_t>(sample);
      ++d.current;
      break;
    }
    default:
      // An unknown format stops the voice, and the caller stores that in its block.
      d.running = 0;
      return 0;
  }
  // Wraps straight after the last sample, so the stored voice block already shows the loop start
  // or the stop.
  if (d.current > d.end_address) wrap_at_end(d);
  return static_cast<int16_t>(sample);
}

// Runs one list from guest memory. The voice list, work and voice count start afresh; the mix
// buffers keep the previous list's contents until a command sets them.
void ax_run_command_list(AxMixer& x, Machine* m, uint32_t list) {
  x.voice_list = 0;
  x.work = 0;
  x.voices_this_frame = 0;
  uint32_t pc = list;
  // Command 13 can jump backwards, so only this count ends a list that loops.
  for (uint32_t n = 0; n < AX_MAX_COMMANDS; ++n) {
    const uint16_t code = mem_read16(m, pc);
    switch (code) {
      case 0:
        // Each length added to pc includes the 2-byte code: here 2 plus a 4-byte address.
        init_buffers(x, m, arg32(m, pc + 2));
        pc += 6;
        break;
      case 1: {
        const uint32_t address = arg32(m, pc + 2);
        // One volume per group of three buffers: the first for buffers 0 to 2, the second for 3 to
        // 5, the third for 6 to 8.
        const uint16_t volumes[3] = {mem_read16(m, pc + 6), mem_read16(m, pc + 8), mem_read16(m, pc + 10)};
        for (uint32_t b = 0; b < AX_BUFFERS; ++b)
          for (uint32_t i = 0; i < AX_SAMPLES; ++i)
            add_scaled(x.buffers[b][i], read_s32(m, address + 4 * (b * AX_SAMPLES + i)), volumes[b / 3]);
        pc += 12;
        break;
      }
      case 2:
        // Only remembers the head of the list; command 3 renders it, so 2 has to come first.
        x.voice_list = arg32(m, pc + 2);
        pc += 6;
        break;
      case 3:
        process_voices(x, m);
        pc += 2;
        break;
      case 4:
      case 5: {
        const uint32_t send = arg32(m, pc + 2), ret = arg32(m, pc + 6);
        // Command 4 sends buffers 3 to 5 and command 5 sends 6 to 8. A zero address skips the
        // send, but the return is still added. The send is written first, so equal addresses bring
        // it straight back.
        if (send != 0) write_buffers(x, m, send, code == 4 ? 3 : 6, 3);
        add_main_return(x, m, ret);
        pc += 10;
        break;
      }
      case 6:
        write_buffers(x, m, arg32(m, pc + 2), 0, 3);
        pc += 6;
        break;
      case 7:
      case 17: {
        const uint32_t address = arg32(m, pc + 2);
        for (uint32_t i = 0; i < AX_SAMPLES; ++i) {
          const int32_t v = read_s32(m, address + 4 * i);
          // Command 17 puts the mono input into the left buffer negated: 1000 becomes -1000 left
          // and 1000 right.
          x.buffers[0][i] = code == 7 ? v : static_cast<int32_t>(0u - static_cast<uint32_t>(v));
          x.buffers[1][i] = v;
          x.buffers[2][i] = 0;
        }
        pc += 6;
        break;
      }
      case 8:
        // Skipped whole, without any effect on the mix.
        pc += 22;
        break;
      case 9:
        add_main_return(x, m, arg32(m, pc + 2));
        pc += 6;
        break;
      case 10:
      case 11:
      case 12:
        pc += 2;
        break;
      case 13:
        pc = arg32(m, pc + 2);
        break;
      case 14:
        output_frame(x, m, arg32(m, pc + 2), arg32(m, pc + 6));
        pc += 10;
        break;
      case 15:
        return;
      case 16: {
        const uint32_t send = arg32(m, pc + 2), ret = arg32(m, pc + 6);
        write_buffers(x, m, send, 6, 2);
        for (uint32_t b = 0; b < 2; ++b)
          for (uint32_t i = 0; i < AX_SAMPLES; ++i) {
            const int32_t v = read_s32(m, ret + 4 * (b * AX_SAMPLES + i));
            // The return replaces buffers 6 and 7 and is also added to 0 and 1.
            x.buffers[6 + b][i] = v;
            add(x.buffers[b][i], v);
          }
        pc += 10;
        break;
      }
      case 18: {
        const uint16_t threshold = mem_read16(m, pc + 2);
        const uint32_t table = arg32(m, pc + 6);
        bool loud = false;
        // A single sample above the threshold in either channel is enough to scale the whole frame
        // by the table, one gain per sample with 0x8000 as 1.0. A quiet frame passes unchanged.
        for (uint32_t i = 0; i < AX_SAMPLES && !loud; ++i)
          loud = magnitude(x.buffers[0][i]) > threshold || magnitude(x.buffers[1][i]) > threshold;
        if (loud)
          for (uint32_t i = 0; i < AX_SAMPLES; ++i) {
            const int64_t gain = mem_read16(m, table + 2 * i);
            for (uint32_t b = 0; b < 2; ++b)
              x.buffers[b][i] = static_cast<int32_t>((static_cast<int64_t>(x.buffers[b][i]) * gain) >> 15);
          }
        pc += 10;
        break;
      }
      default:
        // The length of an unknown command is unknown too, so the next one can't be found and the
        // list ends here.
        x.last_unknown_command = code;
        ++x.unknown_commands;
        if (x.log) log_topic_out("audio", "unknown AX command 0x%04X at 0x%08X", code, pc);
        return;
    }
  }
  if (x.log) log_topic_out("audio", "AX command list exceeded safety limit");
}

// A list takes two mails: one with 0xBABE in the high half arms the mailbox, and the next is the
// list's address. An address without the first mail is ignored.
void ax_mail(Machine* m, uint32_t mail) {
  if ((mail >> 16) == 0xBABE) {
    mailbox_armed = true;
    return;
  }
  if (!mailbox_armed) return;
  mailbox_armed = false;
  dump_check(m, mail);
  ax_run_command_list(mixer_state, m, mail);
  // Set after the list has run, so a guest that sees it finds the output already written.
  mem_write32(m, AX_DSP_DONE_WORD, 1);
}

// Register r3 holds the first argument of a PowerPC call.
void hle_dsp_send_mail(Machine* m) { ax_mail(m, m->cpu.gpr[3]); }

namespace {
uint64_t quiet_mmio_read(Machine*, uint32_t, uint8_t) { return 0; }
void quiet_mmio_write(Machine*, uint32_t, uint64_t, uint8_t) {}
}  // namespace

int ax_fuzz_one(const uint8_t* data, size_t size) {
  constexpr uint32_t RAM = 0x40000, LIST_OFFSET = 0x1000, MAX_INPUT = 0x10000;
  static std::vector<uint8_t> ram(RAM);
  static Machine machine;
  // The RAM and machine are reused between runs, so both are cleared to make the result depend on
  // the input alone.
  std::fill(ram.begin(), ram.end(), uint8_t{0});
  std::memset(static_cast<void*>(&machine), 0, sizeof machine);
  machine.ram = ram.data();
  machine.ram_size = RAM;
  // Outside the small RAM everything reads 0 and takes every store, quietly.
  machine.mmio_read = quiet_mmio_read;
  machine.mmio_write = quiet_mmio_write;
  const size_t n = std::min<size_t>(size, MAX_INPUT);
  if (n != 0) std::memcpy(ram.data() + LIST_OFFSET, data, n);
  aram_alloc();
  if (uint8_t* aram = aram_buffer()) {
    // The same input serves as command list and as sample data, so voices have something to
    // decode.
    std::memset(aram, 0, MAX_INPUT);
    if (n != 0) std::memcpy(aram, data, n);
  }
  AxMixer mixer{};
  // The second pass meets the buffers and voice blocks that the first one left behind. The mixer
  // is local, so the shared one is untouched.
  for (int pass = 0; pass < 2; ++pass) ax_run_command_list(mixer, &machine, 0x80000000 | LIST_OFFSET);
  return 0;
}
