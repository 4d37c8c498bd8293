// The test triggers' lists, consumed from the front.
#include "sdk/pad/read/pad_triggers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/cpu/guest_call.h"
#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_read_hook.h"

namespace {

// A list trigger: its text, switched off for the run on a malformed entry.
struct ListTrigger {
  bool read = false;
  bool on = false;
  std::string text;
};

// Flag and script delays count from their base frames, while state and flash entries name absolute
// frames.
struct Triggers {
  ListTrigger flags, scripts, saves, loads;
  bool subtitles_read = false;
  bool subtitles_set = false;
  bool subtitles_on = false;
  bool flag_base_taken = false;
  uint64_t flag_base = 0;
  bool script_base_taken = false;
  uint64_t script_base = 0;
  uint64_t script_last = 0;
  bool flash_read = false;
  bool flash_on = false;
  unsigned long long flash_frame = 0;
  int flash_argument = 0;
  int flash_player = 0;
  // Nonzero only while the flash's guest call runs.
  int32_t flash_player_now = 0;
};
Triggers g_t;

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// The variable is looked up once and cut to limit characters; unset or empty leaves the list off.
void read_list(ListTrigger& t, const char* name, size_t limit) {
  if (t.read) return;
  t.read = true;
  const char* text = env_get(name);
  if (text == nullptr || *text == '\0') return;
  t.text.assign(text, std::min(limit, std::string(text).size()));
  t.on = true;
}

// Removes the used entry and one comma: "10:3,20:4" with 4 used becomes "20:4". An emptied list
// switches itself off.
void consume(ListTrigger& t, int used) {
  t.text.erase(0, static_cast<size_t>(used));
  if (!t.text.empty() && t.text.front() == ',') t.text.erase(0, 1);
  if (t.text.empty()) t.on = false;
}

// The first "delay:number" entry; false (and off for the run) when malformed.
bool first_pair(ListTrigger& t, int& a, int& b, int& used) {
  if (!t.on) return false;
  used = 0;
  // %n is not counted in sscanf's result, so 2 means both numbers were read, and used then holds
  // the entry's length.
  if (std::sscanf(t.text.c_str(), "%d:%d%n", &a, &b, &used) != 2) {
    t.on = false;
    return false;
  }
  return true;
}

// The path runs to the next comma, so it cannot contain one; 1023 characters leave room for the
// terminator.
bool first_state(ListTrigger& t, unsigned long long& frame, char path[1024], int& used) {
  if (!t.on) return false;
  used = 0;
  if (std::sscanf(t.text.c_str(), "%llu:%1023[^,]%n", &frame, path, &used) != 2) {
    t.on = false;
    return false;
  }
  return true;
}

void set_flag(Machine* m, uint64_t frame) {
  read_list(g_t.flags, "KV_SET_FLAG", 2047);
  // The base is the first frame that gets here, not frame 0.
  if (!g_t.flag_base_taken) {
    g_t.flag_base_taken = true;
    g_t.flag_base = frame;
  }
  int delay = 0, flag = 0, used = 0;
  if (!first_pair(g_t.flags, delay, flag, used)) return;
  // Compared as signed, so a frame that moved back behind the base counts as negative and does not
  // wrap to a huge delay.
  if (static_cast<int64_t>(frame - g_t.flag_base) < delay) return;
  const uint32_t block = mem_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(FLAG_BLOCK_OFFSET));
  // A negative flag number has no word.
  bool reachable = flag >= 0 && block >= 0x80000000u;
  // Bytes from the block's start through the flag's word, count word included: flag 40 is in word
  // 1 and needs 1 * 4 + 8 = 12.
  uint64_t need = flag >= 0 ? static_cast<uint64_t>(flag / 32) * 4 + 8 : 0;
  reachable = reachable && (block - 0x80000000u) + need <= m->ram_size;
  log_topic("test", "frame %llu: setting flag %d (%s)", ull(frame), flag,
            reachable ? "set" : "no flag set in memory");
  if (reachable) {
    const uint32_t word = block + 4 + static_cast<uint32_t>(flag / 32) * 4;
    // Flag 40 sets bit 8 of the word at block + 8; the other flags in that word stay.
    mem_write32(m, word, mem_read32(m, word) | (1u << (flag % 32)));
  }
  // Used up even when the flag was out of reach, so it is not tried again.
  consume(g_t.flags, used);
}

// Runs at each read and puts the switch back whenever the game has changed it. Only the lowest bit
// is touched, and a matching word is not written.
void subtitles(Machine* m, uint64_t frame) {
  if (!g_t.subtitles_read) {
    g_t.subtitles_read = true;
    const char* text = env_get("KV_SUBTITLES");
    g_t.subtitles_set = text != nullptr;
    g_t.subtitles_on = text != nullptr && std::strtol(text, nullptr, 0) != 0;
  }
  if (!g_t.subtitles_set) return;
  const uint32_t word = mem_read32(m, SUBTITLE_WORD);
  const uint32_t want = (word & ~1u) | (g_t.subtitles_on ? 1u : 0u);
  if (want == word) return;
  mem_write32(m, SUBTITLE_WORD, want);
  log_topic("test", "frame %llu: Subtitles %s", ull(frame), g_t.subtitles_on ? "on" : "off");
}

void run_script(Machine* m, uint64_t frame) {
  read_list(g_t.scripts, "KV_RUN_SCRIPT", 8191);
  if (!g_t.script_base_taken) {
    g_t.script_base_taken = true;
    g_t.script_base = frame;
    g_t.script_last = frame;
  }
  // Without this, a load to an earlier frame would stretch the remaining delays by the frames
  // stepped back.
  if (frame < g_t.script_last) {
    g_t.script_base = frame;
    log_topic("test", "a load moved the frame back to %llu: the scripts' delays count from here", ull(frame));
  }
  g_t.script_last = frame;
  int delay = 0, script = 0, used = 0;
  if (!first_pair(g_t.scripts, delay, script, used)) return;
  if (static_cast<int64_t>(frame - g_t.script_base) < delay) return;
  // While a script runs the entry stays at the front and is tried again at the next read.
  if (mem_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(SCRIPT_RUNNING_OFFSET)) != 0) return;
  log_topic("test", "frame %llu: running script %d", ull(frame), script);
  // Removed before the call, so a pad read nested in the script would not start the same entry
  // again.
  consume(g_t.scripts, used);
  const uint32_t args[3] = {static_cast<uint32_t>(script), 0, 0};
  guest_call(m, SCRIPT_RUNNER, args, 3, 0.0, nullptr);
}

void state_trigger(ListTrigger& t, const char* name, uint64_t frame, bool save) {
  read_list(t, name, 4095);
  unsigned long long at = 0;
  char path[1024] = {};
  int used = 0;
  // The list is worked strictly from the front, so a later entry with a smaller frame still waits
  // for the ones before it.
  if (!first_state(t, at, path, used) || frame < at) return;
  if (save) {
    log_topic("test", "frame %llu: saving a state to %s", ull(frame), path);
    quick_state_request_save(path);
  } else {
    log_topic("test", "frame %llu: loading the state %s", ull(frame), path);
    quick_state_request_load(path);
  }
  consume(t, used);
}

void flash(Machine* m, uint64_t frame) {
  if (!g_t.flash_read) {
    g_t.flash_read = true;
    const char* text = env_get("KV_FLASH_TEST");
    // The frame and argument are required; without the third number the player stays 0.
    g_t.flash_on = text != nullptr && std::sscanf(text, "%llu,%d,%d", &g_t.flash_frame, &g_t.flash_argument,
                                                  &g_t.flash_player) >= 2;
  }
  if (!g_t.flash_on || frame < g_t.flash_frame) return;
  // Switched off before the guest call, so a nested pad read cannot fire the flash twice.
  g_t.flash_on = false;
  const int p = g_t.flash_player;
  log_topic("test", "frame %llu: the flash 0x%08X(%d, 0, 0)%s", ull(frame), FLASH_ROUTINE, g_t.flash_argument,
            p == 1 ? " as player 1's" : (p == 2 ? " as player 2's" : ""));
  // Published just for the length of the call, for pad_test_flash_player to answer with; a number
  // other than 1 or 2 counts as no player.
  g_t.flash_player_now = p == 1 || p == 2 ? p : 0;
  const uint32_t args[3] = {static_cast<uint32_t>(g_t.flash_argument), 0, 0};
  guest_call(m, FLASH_ROUTINE, args, 3, 0.0, nullptr);
  g_t.flash_player_now = 0;
}

}  // namespace

void pad_test_triggers(Machine* m, uint64_t frame) {
  // Until the small-data base is valid nothing runs, so the delays do not start counting either.
  if (!pad_small_data_valid(m)) return;
  set_flag(m, frame);
  subtitles(m, frame);
  run_script(m, frame);
  state_trigger(g_t.saves, "KV_SAVE_STATE", frame, true);
  state_trigger(g_t.loads, "KV_LOAD_STATE", frame, false);
  flash(m, frame);
}

// Also forgets what was read and consumed, so the variables are read again and their lists start
// over.
void pad_test_triggers_reset() { g_t = Triggers{}; }

int32_t pad_test_flash_player() { return g_t.flash_player_now; }
