// Automatic presses and the memory-card screen pass-over.
#include "sdk/pad/read/pad_auto_input.h"

#include <cstdio>

#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/pad.h"
#include "sdk/pad/read/pad_read_hook.h"

namespace {

constexpr uint16_t PAD_BUTTON_DOWN = 0x0004;
constexpr uint16_t PAD_BUTTON_L = 0x0040;
constexpr uint16_t PAD_BUTTON_R = 0x0020;
constexpr uint16_t MASH_BUTTONS = 0x1101;  // A, Start, D-pad Left
// Both offsets are relative to r13. They are negative, and the cast to unsigned makes the 32-bit
// addition wrap to the lower address.
constexpr int32_t JUMP_WORD_OFFSET = -26188;
constexpr int32_t JUMP_HANDLER_OFFSET = -25148;
constexpr uint32_t JUMP_HANDLER = 0x8001FC54;

struct AutoInputState {
  // Reads since the game state word was last 1: 0 while it is 1, and -1 until it has been 1 once.
  int64_t state1_reads = -1;
  uint32_t card_count = 0;
  uint32_t jump_count = 0;
  bool card_back = false;
  bool script_logged = false;
  uint64_t skip_start = 0;  // first read while the skip-intro runs, 0 not yet
  // KV_TITLE_RESUME as first looked up: -1 not read yet, then 0 or 1.
  int8_t title_resume = -1;
};
AutoInputState g_auto;

// The first read of each frame says it.
void log_once(uint64_t& logged, uint64_t frame, const char* text) {
  if (logged == frame) return;
  logged = frame;
  log_message("%s at frame %llu", text, static_cast<unsigned long long>(frame));
}

// An event covers from_frame up to but not including to_frame. Overlapping events add their
// buttons, while for the stick and analog A the last nonzero value wins; a zero leaves the pad's
// own value alone.
void input_script(uint64_t frame, PadState& p) {
  bool matched = false;
  uint16_t buttons = 0;
  for (uint32_t i = 0; i < input_script_event_count && i < INPUT_SCRIPT_MAX_EVENTS; ++i) {
    const InputScriptEvent& e = input_script_events[i];
    if (frame < e.from_frame || frame >= e.to_frame) continue;
    matched = true;
    buttons |= e.buttons;
    if (e.stick_x != 0) p.stick_x = e.stick_x;
    if (e.stick_y != 0) p.stick_y = e.stick_y;
    if (e.analog_a != 0) p.analog_a = e.analog_a;
  }
  if (!matched) return;
  p.buttons |= buttons;
  PadReadRunState& r = pad_read_run_state;
  // Logs only when the values change or a frame was left out. The logged frame starts at all ones
  // and plus 1 wraps to 0, so without script_logged a first read at frame 0 could pass for a
  // repeat.
  bool same = g_auto.script_logged && frame == r.logged_frame[2] + 1 && p.buttons == r.last_script_buttons &&
              p.stick_x == r.last_script_stick_x && p.stick_y == r.last_script_stick_y &&
              p.analog_a == r.last_script_analog_a;
  if (!same) {
    log_topic("input", "script frame=%llu buttons=0x%04X stick=%d,%d analog_a=%u",
              static_cast<unsigned long long>(frame), p.buttons, p.stick_x, p.stick_y, p.analog_a);
  }
  g_auto.script_logged = true;
  r.logged_frame[2] = frame;
  r.last_script_buttons = p.buttons;
  r.last_script_stick_x = p.stick_x;
  r.last_script_stick_y = p.stick_y;
  r.last_script_analog_a = p.analog_a;
  p.error = 0;
  if ((p.buttons & PAD_BUTTON_L) != 0) p.trigger_l = 255;
  if ((p.buttons & PAD_BUTTON_R) != 0) p.trigger_r = 255;
}

bool title_resume_on() {
  if (g_auto.title_resume < 0) {
    const char* text = env_get("KV_TITLE_RESUME");
    g_auto.title_resume = text != nullptr && *text != '\0' ? 1 : 0;
  }
  return g_auto.title_resume == 1;
}

// The opening's skip: A pressed two frames in four until the opening is
// over, the player takes over or 90 s went by.
void skip_intro(Machine* m, uint64_t frame, PadState& p) {
  if (!pad_skip_intro_running()) return;
  // A start later than the current frame means the frame count went back, so the time is counted
  // anew.
  if (g_auto.skip_start == 0 || g_auto.skip_start > frame) {
    g_auto.skip_start = m->cpu.tb < TB_TICKS_PER_FRAME ? 1 : frame;
  }
  // Input in the first 20 frames does not end the skip: with a start at 100, frame 121 is the
  // first one checked. The fixed and scripted presses are already in p by then and count as the
  // player's.
  if (frame - g_auto.skip_start > 20) {
    const char* why = nullptr;
    // While a title state is to be saved the player cannot take over; only the time limit ends the
    // skip.
    if (!(title_resume_on() && env_get("KV_TITLE_STATE") != nullptr)) {
      if (p.stick_x > 48 || p.stick_x < -48 || p.stick_y > 48 || p.stick_y < -48 || p.buttons != 0) {
        why = "the player took over";
      }
    }
    // 5401 frames are just over 90 s at 60 frames a second.
    if (why == nullptr && frame - g_auto.skip_start > 5401) why = "90 s";
    if (why != nullptr) {
      skip_intro_state.opening_over = 1;
      log_topic("input", "skip-intro off at frame %llu (%s)", static_cast<unsigned long long>(frame), why);
      return;
    }
  }
  // Pressed after the check above, so that this A is not taken for the player's. Frames 32 and 33
  // press, 34 and 35 release.
  if (frame >= 30 && (frame & 2) == 0) pad_auto_press(p, PAD_BUTTON_A);
}

}  // namespace

void pad_auto_press(PadState& p, uint16_t buttons) {
  p.buttons |= buttons;
  if ((buttons & PAD_BUTTON_A) != 0) p.analog_a = 255;
  if ((buttons & PAD_BUTTON_B) != 0) p.analog_b = 255;
  p.error = 0;
}

bool pad_skip_intro_running() { return hle_switches.skip_intro && skip_intro_state.opening_over == 0; }

void pad_skip_intro_restart() { g_auto.skip_start = 0; }

// The wait outlasts the skip itself: it holds until the pending save frame has been cleared too.
bool pad_title_state_wait() {
  return title_resume_on() && env_get("KV_TITLE_STATE") != nullptr &&
         (pad_skip_intro_running() || dvd_title_state_frame != 0);
}

void pad_auto_input(Machine* m, uint64_t frame, PadState states[4]) {
  PadState& p = states[0];
  PadReadRunState& r = pad_read_run_state;
  if (hle_switches.auto_input) {
    // Presses on frames 135 to 146, 225 to 236 and so on. The first test keeps the unsigned
    // subtraction from wrapping.
    if (frame >= 135 && (frame - 135) % 90 < 12) {
      pad_auto_press(p, PAD_BUTTON_A);
      log_once(r.logged_frame[0], frame, "[input] scripted A");
    }
    // Port 0 stays connected between the presses as well.
    p.error = 0;
  }
  const uint64_t once = hle_switches.auto_input_once;
  // The window of eight frames tolerates frames without a read: with 600 set, the first read in
  // 600 to 607 presses, and the stored frame blocks the rest.
  if (once != 0 && r.one_shot_frame != once && frame >= once && frame < once + 8) {
    r.one_shot_frame = once;
    pad_auto_press(p, PAD_BUTTON_A);
    log_topic("input", "one-shot A at frame %llu", static_cast<unsigned long long>(frame));
  }
  if (hle_switches.auto_skip_card_prompt) {
    if (frame >= 360 && frame <= 371) {
      pad_auto_press(p, PAD_BUTTON_DOWN);
      p.stick_y = -80;
      log_once(r.logged_frame[1], frame, "[input] card-prompt Down");
    } else if (frame >= 420 && frame <= 431) {
      pad_auto_press(p, PAD_BUTTON_A);
      log_once(r.logged_frame[1], frame, "[input] card-prompt A");
    }
  }
  input_script(frame, p);
  // Clears the real pads and the presses made so far but keeps each port's error. The skip's own A
  // and the mashing come later and so get through.
  if (pad_title_state_wait()) {
    for (int i = 0; i < 4; ++i) {
      const int8_t error = states[i].error;
      states[i] = PadState{};
      states[i].error = error;
    }
  }
  if (dvd_title_state_frame != 0 && frame >= dvd_title_state_frame) {
    // Cleared before the request, so one title frame asks for one save at most.
    dvd_title_state_frame = 0;
    const char* path = env_get("KV_TITLE_STATE");
    if (path != nullptr) {
      quick_state_request_save(path);
      log_topic("input", "title menu saved to %s", path);
    }
  }
  skip_intro(m, frame, p);
  // Eight frames pressed, eight released: 0 to 7 press, 8 to 15 do not.
  if (hle_switches.mash_to_gameplay && (frame & 8) == 0) {
    pad_auto_press(p, MASH_BUTTONS);
    p.stick_x = -127;
  }
}

void pad_card_pass_over(Machine* m, uint64_t frame, uint64_t jump_frame, PadState& p) {
  const bool state1 = mem_read32(m, GAME_STATE_WORD) == 1;
  if (state1) {
    g_auto.state1_reads = 0;
  } else if (g_auto.state1_reads >= 0) {
    ++g_auto.state1_reads;
  }
  if (mem_read32(m, CARD_SCREEN_WORD) == 6 && mem_read32(m, CARD_SCREEN_HANDLER) == 0x80170118) {
    // The first read on the screen picks the button for the whole stay: B if the state word is 1
    // or was within the last 119 reads, otherwise A.
    if (++g_auto.card_count == 1) {
      g_auto.card_back = g_auto.state1_reads >= 0 && g_auto.state1_reads < 120;
      log_topic("load", "the memory card screen passed over (%s)",
                g_auto.card_back ? "back to the title menu" : "Slot A");
    }
    // Counts 1 and 2 press, 3 to 5 release, 6 to 8 press again, so the game sees separate presses.
    if (g_auto.card_count % 6 < 3) pad_auto_press(p, g_auto.card_back ? PAD_BUTTON_B : PAD_BUTTON_A);
    return;
  }
  g_auto.card_count = 0;
  const uint32_t r13 = m->cpu.gpr[13];
  // r13 is checked before the two reads that are addressed through it.
  if (jump_frame != 0 && frame <= jump_frame + 2 && pad_small_data_valid(m) &&
      mem_read32(m, r13 + static_cast<uint32_t>(JUMP_WORD_OFFSET)) == 0 && !state1 &&
      mem_read32(m, r13 + static_cast<uint32_t>(JUMP_HANDLER_OFFSET)) != JUMP_HANDLER) {
    if (++g_auto.jump_count == 1) log_topic("load", "the memory card screen after Jump to Game passed over");
    if (g_auto.jump_count % 6 < 3) pad_auto_press(p, PAD_BUTTON_A);
    return;
  }
  g_auto.jump_count = 0;
}

// Also forgets the cached KV_TITLE_RESUME, which is then looked up again; the records in
// pad_read_run_state are left as they are.
void pad_auto_input_reset() { g_auto = AutoInputState{}; }
