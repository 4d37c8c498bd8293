// PADRead's roads, its filters and its write-back.
#include "sdk/pad/read/pad_read_hook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/boot/disc_image.h"
#include "machine/boot/game_id.h"
#include "machine/cpu/machine.h"
#include "machine/diag/watchdog.h"
#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/guest_memory.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/controls/glyphs.h"
#include "sdk/pad/read/pad_auto_input.h"
#include "sdk/pad/read/pad_both_table.h"
#include "sdk/pad/read/pad_filter.h"
#include "sdk/pad/read/pad_frame_traces.h"
#include "sdk/pad/read/pad_player2.h"
#include "sdk/pad/read/pad_replay.h"
#include "sdk/pad/read/pad_title.h"
#include "sdk/pad/read/pad_traces.h"
#include "sdk/pad/read/pad_triggers.h"
#include "sdk/upper_hooks.h"

namespace {

constexpr uint32_t NESTED_MESSAGES_MAX = 5;
// The 32 bytes read from the disc plus the four words that disc_name_repair writes after them: 32
// + 4 * 4 = 48.
constexpr uint32_t DISC_HEADER_BYTES = 48;
constexpr uint32_t DISC_NAME_BYTES = 32;

// What the roads remember between calls. player1_last and the player2 fields hold pads as they
// stood before the later filters, for the Tome-copy turn and for callers outside.
struct PadReadState {
  uint32_t monitor_reads;
  PadState player1_last;
  uint16_t player2_buttons;
  int8_t player2_stick_x;
  int8_t player2_stick_y;
  // Keeps character_file_road from starting the same load again on the next read; -1 before the
  // first load.
  int32_t last_loaded_model;
  int32_t extra_model;  // -2 not read yet, -1 none or spent
  bool coop_log_done;
  uint32_t nested_messages;
  bool header_saved;
  uint8_t header[DISC_HEADER_BYTES];
};

PadReadState pad_read_initial() {
  PadReadState s{};
  s.last_loaded_model = -1;
  s.extra_model = -2;
  return s;
}

PadReadState g_read = pad_read_initial();
Player2PadReader g_player2_reader = pad_read_player2;
uint64_t g_pad_frame = 0;
int32_t g_menu_mapping = -1;

// Base 0 lets the text be decimal, hexadecimal or octal: "0x10" gives 16 and "010" gives 8. Text
// that does not start with a number gives the fallback, and text after the number is ignored.
int32_t env_integer(const char* name, int32_t otherwise) {
  const char* text = env_get(name);
  if (text == nullptr || *text == '\0') return otherwise;
  char* end = nullptr;
  long value = std::strtol(text, &end, 0);
  return end != text ? static_cast<int32_t>(value) : otherwise;
}

bool env_set(const char* name) { return env_get(name) != nullptr; }

// A negative cache means the environment has not been asked yet. After that the answer stays until
// the cache is set back to -1, as pad_read_road_reset does for the pad log.
bool env_once(const char* name, int8_t& cache) {
  if (cache < 0) cache = env_set(name) ? 1 : 0;
  return cache == 1;
}

int8_t g_pad_log_switch = -1;

// Frames come from the guest's time base, not from a count of reads, so two reads close together
// can share a number.
unsigned long long frame_of(const Machine* m) {
  return static_cast<unsigned long long>(m->cpu.tb / TB_TICKS_PER_FRAME);
}

// Every byte but the error byte to zero.
void clear_keep_error(PadState& s) {
  // An error of -1 marks a port without a controller, so blanking the input must not change
  // whether the port looks connected.
  int8_t error = s.error;
  s = PadState{};
  s.error = error;
}

// With a shared Tome the menu counts as open just while the world stands still, and guest memory
// is not consulted. Otherwise both the menu word and a positive depth are required, and unknown
// offsets or a bad r13 mean closed.
bool menu_open(Machine* m, const PadCoopView& v) {
  if (v.tome_shared) return !v.world_tick;
  if (!v.menu_offsets_known || !pad_small_data_valid(m)) return false;
  uint32_t r13 = m->cpu.gpr[13];
  return mem_read32(m, r13 + static_cast<uint32_t>(v.menu_offset)) != 0 &&
         static_cast<int32_t>(mem_read32(m, r13 + static_cast<uint32_t>(v.menu_depth_offset))) > 0;
}

// An open movie is enough by itself. Otherwise the cutscene word must be nonzero and its timer
// above zero; the timer's bits are copied into a float because the memory read returns them as an
// integer.
bool cutscene_playing(Machine* m, const PadCoopView& v) {
  if (dvd_open_movie != 0) return true;
  if (!v.cutscene_offsets_known || !pad_small_data_valid(m)) return false;
  if (mem_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(v.cutscene_offset)) == 0) return false;
  uint32_t bits = mem_read32(m, v.cutscene_timer);
  float timer;
  std::memcpy(&timer, &bits, sizeof timer);
  return timer > 0.0f;
}

// True when the hold cleared the ports.
bool page_hold(Machine* m, PadCoopView& v, PadState states[4]) {
  if (!v.page_hold) return false;
  if (v.page_hold_current) {
    for (int i = 0; i < 4; ++i) clear_keep_error(states[i]);
    return true;
  }
  // The hold is over: the flag is dropped and the ports are left alone, so this same read already
  // reaches the game.
  v.page_hold = false;
  log_topic("title", "the pad is the game's again (frame %llu)", frame_of(m));
  return false;
}

// Fast-forward while its control is held, never while the game's menu page
// holds the pad.
void guest_speed(Machine* m, PadCoopView& v) {
  uint32_t speed = 1;
  if (pad_fast_forward_held()) {
    if (v.page_hold && v.page_hold_current) {
      speed = 1;
    } else {
      if (v.page_hold) {
        // normal_read calls this before page_hold. Ending a stale hold here means page_hold finds
        // it gone and does not log the release a second time.
        v.page_hold = false;
        log_topic("title", "the pad is the game's again (frame %llu)", frame_of(m));
      }
      speed = 4;
    }
  }
  // Set on each normal read, so letting go of the control brings the speed back to 1.
  set_guest_speed(speed);
}

// A guest that wiped its low memory (or a state made after such a wipe) lost
// the disc's name, which the SDK and the game read from 0x80000000: it is put
// back from the copy taken while it was there, or from the disc.
void disc_name_repair(Machine* m) {
  const char* id = expected_game_id();
  if (id == nullptr || std::strlen(id) != 6) return;
  uint8_t name[6];
  for (uint32_t i = 0; i < 6; ++i) name[i] = mem_read8(m, 0x80000000u + i);
  if (std::memcmp(name, id, 6) == 0) {
    // The copy is taken once, at the first read that finds the name intact. The other words of the
    // header are copied as they stand at that moment.
    if (!g_read.header_saved) {
      for (uint32_t i = 0; i < DISC_HEADER_BYTES; ++i) g_read.header[i] = mem_read8(m, 0x80000000u + i);
      g_read.header_saved = true;
    }
    return;
  }
  if (g_read.header_saved) {
    for (uint32_t i = 0; i < DISC_HEADER_BYTES; ++i) mem_write8(m, 0x80000000u + i, g_read.header[i]);
  } else if (!disc_is_open()) {
    // Nothing to put back from: saying it was put back would be untrue.
    return;
  } else {
    disc_read(m, 0x80000000u, 0, DISC_NAME_BYTES);
    // Only the first 32 bytes come from the disc. These four words complete the same 48 bytes that
    // a saved header would restore.
    mem_write32(m, 0x80000020u, 0x0D15EA5Eu);
    mem_write32(m, 0x80000024u, 1);
    mem_write32(m, 0x80000028u, 0x01800000u);
    mem_write32(m, 0x8000002Cu, 1);
  }
  log_topic("boot",
            "the disc's name at 0x80000000 was lost (a pad read's wipe, or a state made with it): put "
            "back%s (frame %llu)",
            g_read.header_saved ? "" : " from the disc", frame_of(m));
}

void ports_absent(PadState states[4]) {
  for (int i = 1; i < 4; ++i) {
    states[i] = PadState{};
    states[i].error = -1;
  }
}

// The mapping request is shared with player 1's read, so it is set just around the reader and then
// put back to -1. The state is cleared first, so a null reader yields an idle pad.
void read_player2(PadState& state, int32_t mapping) {
  pad_set_menu_mapping(mapping);
  state = PadState{};
  if (g_player2_reader != nullptr) g_player2_reader(&state);
  pad_set_menu_mapping(-1);
}

// Gives the copied Tome one pad in port 0: player 1's last unfiltered pad, or a fresh read of
// player 2 with the menu mapping. Presses gathered in copy_held by the other reads are added once
// and then forgotten.
void tome_copy_turn_read(Machine* m, PadCoopView& v, PadState states[4]) {
  if (v.tome_copy_p1s) {
    states[0] = g_read.player1_last;
  } else {
    read_player2(states[0], 1);
  }
  states[0].buttons |= v.copy_held;
  v.copy_held = 0;
  // Comes after the gathered presses are added, so that a button being swallowed is hidden even
  // when it came from copy_held.
  pad_swallow(states[0], v.swallow_copy);
  states[0].error = 0;
  ports_absent(states);
  pad_write_back(m, m->cpu.gpr[3], states);
  // r3 carries the array's address in and the answer out, so it may change only after the
  // write-back.
  m->cpu.gpr[3] = 0;
}

// Reads player 2 into port 0 for player 2's step. The raw pad is noted and recorded first; then
// its presses may be diverted to the Tome, and the filters decide what the game sees. Ports 1 to 3
// are reported absent.
void player2_read(Machine* m, PadCoopView& v, PadState states[4]) {
  int32_t mapping = v.tome_shared ? (v.tome_owner == 1 ? 1 : 0) : -1;
  read_player2(states[0], mapping);
  PadState& p = states[0];
  g_read.player2_buttons = p.buttons;
  g_read.player2_stick_x = p.stick_x;
  g_read.player2_stick_y = p.stick_y;
  // pad_read_player2 has already recorded these values, and the recorder drops the repeat. A
  // reader set by a test gets its record here.
  pad_record_player2(p.buttons, p.stick_x, p.stick_y);
  if (env_once("KV_COOP_PAD_LOG", g_pad_log_switch) && (p.buttons != 0 || p.stick_x != 0 || p.stick_y != 0)) {
    log_topic("coop", "player 2's pad: buttons 0x%04X stick %d %d (frame %llu)", p.buttons, p.stick_x,
              p.stick_y, frame_of(m));
  }
  bool copy_p2s = v.tome_copy_up && !v.tome_copy_p1s;
  // While player 2 holds the Tome without a screen of their own, their presses are gathered for
  // the copy, or for the shared Tome while the world runs. The pad is then blanked so the
  // character does not act on them.
  if (v.tome_owner == 1 && !v.p2_screen) {
    if (copy_p2s) {
      v.copy_held |= p.buttons;
    } else if (v.tome_shared && v.world_tick) {
      v.share_held |= p.buttons;
    }
    clear_keep_error(p);
  } else if (copy_p2s) {
    v.copy_held |= p.buttons;
    clear_keep_error(p);
  }
  pad_swallow(p, v.swallow_p2);
  // Taken before START is removed and before the blanking below, so co-op code still sees those
  // presses.
  v.p2_visible = p.buttons;
  p.buttons &= ~PAD_BUTTON_START;
  if (v.p2_screen) p = PadState{};
  if (pad_title_state_wait()) p = PadState{};
  ports_absent(states);
  page_hold(m, v, states);
  pad_write_back(m, m->cpu.gpr[3], states);
  m->cpu.gpr[3] = 0;
}

// The model player 2 should have, -1 for none.
int32_t wanted_model(const PadCoopView& v) {
  if (env_set("KV_COOP_P2_KIND")) return env_integer("KV_COOP_P2_KIND", -1);
  int32_t character = sdk_player_character(1);
  if (v.coop_on && character >= 1 && character <= 12) {
    return sdk_character_model_for(character, sdk_player_costume(1));
  }
  return -1;
}

// Diverts the guest into the game's loader for `model`.
bool load_character_file(Machine* m, int32_t model) {
  if (!sdk_char_file_load_start(m, model)) return false;
  // Remembered only once the load has been accepted, so a refused start can be tried again on a
  // later read.
  g_read.last_loaded_model = model;
  log_topic("coop", "loading character file %d for player 2", model);
  // Tells the hook's caller that pc is already set. The guest enters the loader with the model in
  // r3 and 0 in r4, and returns to CHAR_FILE_RESUME through lr.
  hook_flags.pc_set = 1;
  m->cpu.gpr[3] = static_cast<uint32_t>(model);
  m->cpu.gpr[4] = 0;
  m->cpu.lr = CHAR_FILE_RESUME;
  m->cpu.pc = sdk_is_player_character_model(model) ? CHAR_FILE_PLAYER_LOADER : CHAR_FILE_LOADER;
  return true;
}

// Starts at most one load per call and returns true when the guest was diverted. The KV_EXTRA_CHAR
// model goes first and is spent once its load starts; player 2's model follows on a later read,
// when no load is pending.
bool character_file_road(Machine* m, const PadCoopView& v) {
  int32_t model = wanted_model(v);
  if (g_read.extra_model == -2) g_read.extra_model = env_integer("KV_EXTRA_CHAR", -1);
  bool ready = v.installer_found && pad_small_data_valid(m) && sdk_coop_player_list_node(m) != 0 &&
               !menu_open(m, v) && !cutscene_playing(m, v);
  bool loading = sdk_char_file_load_pending();
  if (g_read.extra_model >= 0 && ready && !loading && !sdk_coop_model_loaded(m, g_read.extra_model)) {
    int32_t extra = g_read.extra_model;
    if (!load_character_file(m, extra)) return false;
    g_read.extra_model = -1;
    return true;
  }
  if (loading || model < 0 || model > 159 || model == g_read.last_loaded_model || !v.coop_on || !ready)
    return false;
  // Player-character models are refused on this path, so the player loader is reached only through
  // KV_EXTRA_CHAR.
  if (sdk_coop_model_loaded(m, model) || v.p2_object != 0 || sdk_is_player_character_model(model))
    return false;
  return load_character_file(m, model);
}

// Player 1's read: the menu and cutscene state is settled first, then the host pad is read,
// traced, filtered and written back. With monitor set, the steps that belong to the game's own
// frame are left out.
void normal_read(Machine* m, PadCoopView& v, PadState states[4], bool monitor) {
  uint32_t array = m->cpu.gpr[3];
  if (!monitor) pad_change_time_stamp();
  bool menu = menu_open(m, v);
  bool cutscene = cutscene_playing(m, v);
  // Noted before the host read, because a mapping of -1 follows the pause menu.
  pad_filter_note_pause_menu(v.tome_shared || menu);
  pad_filter_note_cutscene(cutscene);
  if (!monitor) sdk_coop_frame_update(m, !menu && !cutscene);
  if (env_set("KV_COOP_LOG") && !g_read.coop_log_done) {
    g_read.coop_log_done = true;
    log_topic("coop", "PADRead fills 0x%08X (from 0x%08X)", array, m->cpu.lr);
  }
  // Recording, replay and player 2's script all compare against this frame, so it is stored before
  // the pad is read.
  pad_set_frame(frame_of(m));
  // The mirror of player2_read: with a shared Tome its owner gets the menu mapping and the other
  // player the game mapping. Player 1's copied Tome comes before both.
  int32_t mapping = -1;
  if (v.tome_copy_up && v.tome_copy_p1s) {
    mapping = 1;
  } else if (v.tome_shared) {
    mapping = v.tome_owner == 0 ? 1 : 0;
  }
  pad_set_menu_mapping(mapping);
  std::memset(states, 0, 4 * sizeof(PadState));
  uint32_t result = host_pad_read(reinterpret_cast<uint8_t*>(states));
  pad_set_menu_mapping(-1);
  watchdog_note_pad_read();
  pad_trace_coop(m, frame_of(m), v.tome_owner);
  pad_trace_player1(m, frame_of(m), states[0].buttons, v.tome_shared, v.tome_owner);
  pad_trace_watch(m, v, states[0].buttons, states[0].stick_x, states[0].stick_y);
  if (!monitor) {
    pad_both_table(m, frame_of(m), v, menu, cutscene, states[0].buttons, states[0].stick_x,
                   states[0].stick_y);
    pad_trace_change_time(frame_of(m));
    pad_trace_change_hold(m, frame_of(m), v);
    pad_test_triggers(m, frame_of(m));
    sdk_sanity_effect_repeat_tick(m);
  }
  PadState& p = states[0];
  // While the camera turns the player to the view, the press it took is
  // not the game's, and the stick does not turn the player away again.
  if (sdk_camera_face_view_action(m, p.buttons)) {
    p.buttons &= static_cast<uint16_t>(~PAD_BUTTON_B);
    p.stick_x = 0;
    p.stick_y = 0;
  }
  guest_speed(m, v);
  pad_auto_input(m, frame_of(m), states);
  if (v.coop_on && !cutscene && !menu && mem_read32(m, GAME_CHAPTER_WORD) == 16)
    p.buttons &= ~PAD_BUTTON_START;
  // Comes after the camera filter, so a held B wins over it. The error is cleared so that the
  // press counts even with no controller in the port.
  if (v.held_b) {
    p.buttons |= PAD_BUTTON_B;
    p.analog_b = 255;
    p.error = 0;
  }
  // Saved before the Tome and swallow filters. b1 keeps the same buttons, so the code below can
  // still judge what is held after p has been blanked.
  g_read.player1_last = p;
  uint16_t b1 = p.buttons;
  if (!monitor) {
    if (v.p1_pad_step) {
      if (v.tome_shared && v.tome_owner == 0) {
        clear_keep_error(p);
      } else {
        p.buttons &= ~PAD_BUTTON_START;
      }
    } else {
      sdk_coop_frame_trace(m, menu, cutscene, states);
    }
  }
  bool p2_holds_tome = !v.p1_pad_step && v.tome_owner == 1;
  if (v.tome_copy_up && v.tome_copy_p1s) {
    v.copy_held |= b1;
    if (!p2_holds_tome) clear_keep_error(p);
  } else if (v.swallow_p1 != 0) {
    // The mask shrinks to what is still held: 0x0300 with only 0x0200 down becomes 0x0200, and the
    // released button works again at its next press. It shrinks even when player 2 holds the Tome
    // and p is left as it is.
    v.swallow_p1 &= b1;
    if (!p2_holds_tome) {
      p.buttons &= ~v.swallow_p1;
      if ((v.swallow_p1 & PAD_BUTTON_A) != 0) p.analog_a = 0;
      if ((v.swallow_p1 & PAD_BUTTON_B) != 0) p.analog_b = 0;
    }
  }
  pad_card_pass_over(m, frame_of(m), v.jump_to_game_frame, p);
  if (hle_switches.mash_to_gameplay) p.error = 0;
  const bool hold_cleared = page_hold(m, v, states);
  pad_title_automation(m, frame_of(m), v, hold_cleared, p);
  pad_write_back(m, array, states);
  // Either flag left on would send the guest elsewhere when the hook returns, although this road
  // has already filled the array. The character-file road, which needs pc_set, does not pass
  // through here.
  if (hook_flags.run_guest != 0 || hook_flags.pc_set != 0) {
    if (g_read.nested_messages < NESTED_MESSAGES_MAX) {
      ++g_read.nested_messages;
      log_topic("pad",
                "the read's nested calls left %s on at its end: cleared, the game's own PADRead does not "
                "run (frame %llu)",
                hook_flags.run_guest != 0 ? "pass-through" : "the tail call", frame_of(m));
    }
    hook_flags.run_guest = 0;
    hook_flags.pc_set = 0;
  }
  // Runs after everything else, so a name lost during this read is put back before the game goes
  // on.
  if (!monitor) disc_name_repair(m);
  m->cpu.gpr[3] = result;
}

}  // namespace

void pad_read_set_player2_reader(Player2PadReader reader) {
  g_player2_reader = reader != nullptr ? reader : pad_read_player2;
}

void pad_set_frame(uint64_t frame) { g_pad_frame = frame; }
uint64_t pad_frame() { return g_pad_frame; }
void pad_set_menu_mapping(int32_t request) { g_menu_mapping = request; }
int32_t pad_menu_mapping() { return g_menu_mapping; }

// A reader set through pad_read_set_player2_reader stays in place.
void pad_read_road_reset() {
  g_read = pad_read_initial();
  g_pad_log_switch = -1;
  g_pad_frame = 0;
  g_menu_mapping = -1;
  pad_auto_input_reset();
  pad_test_triggers_reset();
  pad_traces_reset();
  pad_frame_traces_reset();
  pad_both_table_reset();
  pad_title_reset();
}

PadState pad_read_player1_last() { return g_read.player1_last; }

PadState pad_read_player2_last() {
  PadState s{};
  s.buttons = g_read.player2_buttons;
  s.stick_x = g_read.player2_stick_x;
  s.stick_y = g_read.player2_stick_y;
  return s;
}

// Small data is addressed with signed 16-bit offsets, so 0x8000 bytes must exist on both sides of
// r13. With 0x01800000 bytes of RAM, r13 may lie from 0x80008000 to 0x817F8000. The ram_size test
// keeps the subtraction from wrapping.
bool pad_small_data_valid(const Machine* m) {
  uint32_t r13 = m->cpu.gpr[13];
  return r13 >= 0x80008000u && m->ram_size >= 0x8000u && (r13 & 0x7FFFFFFFu) <= m->ram_size - 0x8000u;
}

// With buttons 0x0300 and mask 0x0200, the game sees 0x0100 and the mask stays 0x0200 until that
// button is let go.
void pad_swallow(PadState& state, uint16_t& mask) {
  uint16_t old = mask;
  mask = static_cast<uint16_t>(state.buttons & old);
  state.buttons = static_cast<uint16_t>(state.buttons & ~old);
  if ((mask & PAD_BUTTON_A) != 0) state.analog_a = 0;
  if ((mask & PAD_BUTTON_B) != 0) state.analog_b = 0;
}

void pad_write_back(Machine* m, uint32_t address, const PadState states[4]) {
  for (uint32_t i = 0; i < 4; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&states[i]);
    uint32_t at = address + 12 * i;
    mem_write16(m, at, states[i].buttons);
    // These are single bytes and need no byte swap, but PadState must keep the layout of the
    // guest's 12-byte record.
    for (uint32_t b = 2; b <= 10; ++b) mem_write8(m, at + b, bytes[b]);
    mem_write8(m, at + 11, 0);
  }
}

void hle_pad_read(Machine* m) {
  sdk_pad_read_counted();
  PadCoopView v;
  sdk_pad_coop_get(m, &v);
  PadState states[4] = {};
  uint32_t r1 = m->cpu.gpr[1];
  // The caller is recognised by its stack pointer. The monitor's read skips the Tome-copy turn and
  // the character load, so it cannot use up gathered presses meant for the game or be diverted
  // into a loader.
  if (r1 >= MONITOR_STACK_BEGIN && r1 < MONITOR_STACK_END) {
    if (g_read.monitor_reads++ == 0) {
      log_topic("pad",
                "the disc and reset monitor read the pad (lr 0x%08X, r1 0x%08X): co-op's work left for the "
                "game's own read",
                m->cpu.lr, r1);
    }
    pad_write_back(m, m->cpu.gpr[3], states);
    if (v.p2_pad_step) {
      player2_read(m, v, states);
    } else {
      normal_read(m, v, states, true);
    }
  } else if (v.tome_copy_turn) {
    tome_copy_turn_read(m, v, states);
  } else if (character_file_road(m, v)) {
    // The guest now runs the loader, so nothing is written to the array. The view was only read on
    // this road, so there is nothing to store.
    return;
  } else if (v.p2_pad_step) {
    player2_read(m, v, states);
  } else {
    normal_read(m, v, states, false);
  }
  // The roads change their own copy of the co-op view; held presses, swallow masks and the page
  // hold last beyond this call only through this store.
  sdk_pad_coop_put(&v);
}
