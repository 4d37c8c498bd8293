// The finishing close-up per player (see finish_closeup.h).
#include "coop/fights/finish_closeup.h"

#include <cinttypes>
#include <cstdlib>
#include <iterator>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/install/install_table.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "coop/turn/turn_state.h"
#include "machine/hle/hooks.h"
#include "platform/log_line.h"

namespace {

// Lets the close-up's state routines work for whichever player finishes, though the game has one
// set of finish words and one camera set in memory. The replace hook lets the routine run
// untouched when memory already fits the finisher. Otherwise it puts in the finisher's camera set,
// and for player 2 their words, calls the same routine and then takes both out again. That call
// enters the hook a second time, and the guard byte sends this inner entry straight to the game's
// code. Player 2's words rest in `finish` between calls.
struct FinishState {
  FinishWords p2{};
  uint8_t guard = 0;
};
FinishState finish;
int trace_level = -1;

// The order must follow the members of FinishWords, because swap_words pairs the two by index.
constexpr int32_t WORDS[3] = {SDATA_FINISH_COUNTDOWN, SDATA_FINISH_CAMERA, SDATA_FINISH_NEXT};

const char* state_name(uint32_t pc) {
  if (pc == GUEST_CLOSEUP_STATE_30) return "30";
  if (pc == GUEST_CLOSEUP_STATE_74) return "74";
  return "84";
}

// An exchange that undoes itself: the first call puts player 2's words in memory and parks the
// game's in finish.p2, the second puts both back. Calls must therefore come in pairs, and between
// them finish.p2 holds the game's words.
void swap_words(Machine* m) {
  int32_t* p2 = &finish.p2.countdown;
  for (int i = 0; i < 3; ++i) {
    const int32_t game = static_cast<int32_t>(coop_sdata_read(m, WORDS[i]));
    coop_sdata_write(m, WORDS[i], static_cast<uint32_t>(p2[i]));
    p2[i] = game;
  }
}

}  // namespace

// Three words without padding, so that swap_words can walk from `countdown` to `next` by index.
static_assert(sizeof(FinishWords) == 12);

int fin_trace_level() {
  if (trace_level < 0) {
    const char* text = std::getenv("KV_FIN_TRACE");
    trace_level = text == nullptr ? 0 : (std::strtol(text, nullptr, 10) >= 2 ? 2 : 1);
  }
  return trace_level;
}

void fin_trace_install(Machine*) {}

namespace {

// Kept in the order of PLACES in finish_closeup_install, which takes the expected word by index.
constexpr WordCheck CHECKS[] = {
    {GUEST_CLOSEUP_STATE_30, 0x9421FF90},
    {GUEST_CLOSEUP_STATE_74, 0x9421FFD0},
    {GUEST_CLOSEUP_STATE_84, 0x9421FFC0},
    {GUEST_FINISH_CLEAR, 0x9421FFD0},
};

}  // namespace

std::span<const WordCheck> finish_closeup_checks() { return CHECKS; }

void finish_closeup_install(Machine* m) {
  struct Place {
    uint32_t address;
    bool replace;
    HookFn fn;
  };
  constexpr Place PLACES[] = {
      {GUEST_CLOSEUP_STATE_30, true, coop_finish_closeup_state},
      {GUEST_CLOSEUP_STATE_74, true, coop_finish_closeup_state},
      {GUEST_CLOSEUP_STATE_84, true, coop_finish_closeup_state},
      {GUEST_FINISH_CLEAR, false, coop_finish_words_clear},
  };
  for (size_t i = 0; i < std::size(PLACES); ++i) {
    const Place& p = PLACES[i];
    // The code word is compared first, so a routine that differs gets no hook. A place that fails
    // does not stop the ones after it.
    const bool placed =
        coop_code_word(m, p.address) == CHECKS[i].expected &&
        (p.replace ? hook_place_replace(p.address, p.fn) : hook_place_notify(p.address, p.fn));
    if (!placed)
      log_topic("coop", "the finish close-up's 0x%08X not found: that part of it stays shared", p.address);
  }
}

void coop_finish_closeup_state(Machine* m) {
  const CoopState& s = coop_state;
  hook_run_guest_after = 1;
  // The inner entry uses the guard up at once, so it covers one entry and not the rest of the
  // call.
  if (finish.guard != 0) {
    finish.guard = 0;
    return;
  }
  const uint32_t record = m->cpu.gpr[4];
  if (s.mod_coop == 0 || s.p2_object == 0 || !coop_r13_valid(m) || !coop_pointer_ok(m, record, 4)) return;
  const uint32_t event = coop_read32(m, record);
  if (event != 1 && event != 2) return;
  const bool p2 = m->cpu.gpr[3] == s.p2_object;
  const bool step = turn_state.camera_step_running != 0;
  // Whether the finisher's camera set is already in. With nothing lent, player 1's is: a finish of
  // player 1's gives true, one of player 2's false. With player 2's lent it is the other way
  // round. A running camera step counts as in place for both.
  const bool in_memory = step || (p2 ? s.lent != 0 : s.lent == 0);
  const uint32_t pc = m->cpu.pc;
  if (fin_trace_level() > 0) {
    log_topic(
        "fincam",
        "state %s event %u for player %d (node 0x%08X): %s, %s set in memory%s%s; words %d %d %d, theirs %d "
        "%d %d (frame %" PRIu64 ")",
        state_name(pc), event, p2 ? 2 : 1, m->cpu.gpr[3],
        s.turn != 0                 ? "in player 2's turn"
        : s.p2_swapped_by_hook != 0 ? "their words in (coop_events)"
                                    : "the world's",
        step                  ? "a camera step's"
        : (s.lent != 0) == p2 ? "player 2's"
                              : "player 1's",
        s.lent != 0 ? " (lent)" : "", in_memory ? "" : ", theirs put in",
        static_cast<int32_t>(coop_sdata_read(m, WORDS[0])),
        static_cast<int32_t>(coop_sdata_read(m, WORDS[1])),
        static_cast<int32_t>(coop_sdata_read(m, WORDS[2])), finish.p2.countdown, finish.p2.camera,
        finish.p2.next, coop_frame(m));
  }
  // Player 1's finish words are the game's own, so with the cameras right there is nothing to
  // exchange. Player 2 goes on even then, for their words.
  if (!p2 && in_memory) return;

  const int32_t kept_set = coop_cameras_choice();
  if (!in_memory) coop_cameras_switch(m, p2 ? CAMERA_SET_P2 : CAMERA_SET_P1);
  if (p2) swap_words(m);
  const uint32_t* r = &m->cpu.gpr[3];
  uint32_t result = 0;
  finish.guard = 1;
  coop_call(m, pc, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}, &result, m->cpu.ps0[1]);
  finish.guard = 0;
  // Has to come before the trace below: from here finish.p2 holds what the routine left for player
  // 2, and memory holds the game's words again.
  if (p2) swap_words(m);
  if (fin_trace_level() > 0) {
    const FinishWords w = p2 ? finish.p2
                             : FinishWords{static_cast<int32_t>(coop_sdata_read(m, WORDS[0])),
                                           static_cast<int32_t>(coop_sdata_read(m, WORDS[1])),
                                           static_cast<int32_t>(coop_sdata_read(m, WORDS[2]))};
    log_topic("fincam", "after it: player %d's words %d %d %d, their depth %d, index %d (frame %" PRIu64 ")",
              p2 ? 2 : 1, w.countdown, w.camera, w.next, static_cast<int32_t>(coop_sdata_read(m, -21700)),
              static_cast<int32_t>(coop_sdata_read(m, -26864)), coop_frame(m));
  }
  if (!in_memory) coop_cameras_switch(m, kept_set);
  m->cpu.gpr[3] = result;
  // The routine has already run through coop_call, and a second run would advance the close-up
  // twice.
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

void coop_finish_words_clear(Machine*) {
  // The countdown is left as it was.
  finish.p2.camera = 0;
  finish.p2.next = 0;
}

FinishWords& coop_p2_finish_words() { return finish.p2; }

void finish_closeup_reset() {
  finish = {};
  trace_level = -1;
}
