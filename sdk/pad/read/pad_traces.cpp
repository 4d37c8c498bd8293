// Player 1's pad line and the magic-word and flag-bit trace.
#include "sdk/pad/read/pad_traces.h"

#include <cstdio>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/pad/read/pad_triggers.h"

namespace {

// Writes log lines when player 1's buttons, the magic words or the flag bits differ from the
// previous read. The earlier values live in g_tr; the first read after a reset stores the words
// and bits without reporting them, while the buttons are logged at once. Guest memory is only read
// here.
constexpr uint32_t FLAG_BITS_MAX = 8192;
// 256 words of 32 bits hold exactly the 8192 bits allowed above.
constexpr uint32_t FLAG_WORDS_KEPT = 256;

struct Traces {
  int8_t pad_log = -1;
  int8_t coop_trace = -1;
  bool player1_logged = false;
  uint16_t player1_buttons = 0;
  bool magic_seen = false;
  uint32_t magic[MAGIC_WORD_COUNT] = {};
  uint32_t flag_words = 0;  // words kept from the previous read; 0 none
  uint32_t flags[FLAG_WORDS_KEPT] = {};
};
Traces g_tr;

// A negative cache means not looked up yet. The variable's presence is what counts, so even an
// empty value switches the trace on.
bool switch_on(int8_t& cache, const char* name) {
  if (cache < 0) cache = env_get(name) != nullptr ? 1 : 0;
  return cache == 1;
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

void pad_trace_player1(Machine* m, uint64_t frame, uint16_t buttons, bool tome_shared, int32_t tome_owner) {
  (void)m;
  if (!switch_on(g_tr.pad_log, "KV_COOP_PAD_LOG")) return;
  if (g_tr.player1_logged && buttons == g_tr.player1_buttons) return;
  g_tr.player1_logged = true;
  g_tr.player1_buttons = buttons;
  log_topic("coop", "player 1's pad: buttons 0x%04X (Tome open %d, its owner %d, frame %llu)", buttons,
            tome_shared ? 1 : 0, tome_owner, ull(frame));
}

void pad_trace_coop(Machine* m, uint64_t frame, int32_t tome_owner) {
  if (!switch_on(g_tr.coop_trace, "KV_COOP_TRACE")) return;
  for (uint32_t i = 0; i < MAGIC_WORD_COUNT; ++i) {
    const uint32_t now = mem_read32(m, MAGIC_WORDS + 4 * i);
    if (g_tr.magic_seen && now != g_tr.magic[i]) {
      log_topic("magick", "+0x%02X 0x%08X -> 0x%08X (frame %llu, Tome owner %d)", 4 * i, g_tr.magic[i], now,
                ull(frame), tome_owner);
    }
    g_tr.magic[i] = now;
  }
  g_tr.magic_seen = true;
  uint32_t words = 0;
  uint32_t block = 0;
  if (pad_small_data_valid(m)) {
    block = mem_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(FLAG_BLOCK_OFFSET));
    // The lower bound is tested first so the subtraction cannot wrap; the 4 bytes are the count
    // word itself.
    if (block >= 0x80000000u && block - 0x80000000u + 4 <= m->ram_size) {
      const uint32_t count = mem_read32(m, block);
      // Rounds up: 33 flags need 2 words. A huge count could wrap this sum, but the test on the
      // count below refuses it.
      const uint32_t need = (count + 31) / 32;
      if (count <= FLAG_BITS_MAX && block - 0x80000000u + 4 + uint64_t{need} * 4 <= m->ram_size) words = need;
    }
  }
  if (words > FLAG_WORDS_KEPT) words = FLAG_WORDS_KEPT;
  for (uint32_t w = 0; w < words; ++w) {
    const uint32_t now = mem_read32(m, block + 4 + 4 * w);
    // A word that was not kept last time has nothing to compare with and is only stored.
    if (w < g_tr.flag_words) {
      const uint32_t changed = now ^ g_tr.flags[w];
      for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((changed >> bit & 1) != 0) {
          // Bits count from the lowest: word 2, bit 5 is flag 69.
          log_topic("flag", "%u %s (frame %llu)", 32 * w + bit, (now >> bit & 1) != 0 ? "on" : "off",
                    ull(frame));
        }
      }
    }
    g_tr.flags[w] = now;
  }
  // Becomes 0 when the block was unreachable, so the next good read starts afresh and reports no
  // false changes.
  g_tr.flag_words = words;
}

void pad_traces_reset() { g_tr = Traces{}; }
