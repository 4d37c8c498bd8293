// The hooks on the game's sanity-effect code (see sanity_hooks.h).
#include "coop/sanity/sanity_hooks.h"

#include <cinttypes>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/sanity/sanity_guest.h"
#include "coop/sanity/sanity_tester.h"

namespace {

// These hooks follow one effect at a time through sanity_tester. The rule check is answered for
// the effect that sanity_effect_start left in host_started; the wait hook then records the effect,
// its record and the frame. The run, sound and stream lines depend on that record and are not
// logged while effect_under_way is negative.
bool solo() { return coop_state.mod_coop == 0; }

const char* caller_of(uint32_t from) {
  if (from == sanity_guest::FROM_ROLL) return "the game's roll";
  if (from == sanity_guest::FROM_REQUEST) return "a request (event 83)";
  return "other";
}

// A sound or stream line of the effect under way, at most 64 of them.
void effect_line(Machine* m, const char* what) {
  SanityTesterState& t = sanity_tester;
  if (!solo() || t.effect_under_way < 0 || t.sound_lines >= 64) return;
  ++t.sound_lines;
  sanity_log(m, "  %s %u (from 0x%08X)", what, m->cpu.gpr[3], m->cpu.lr);
}

}  // namespace

void sanity_test_answer(Machine* m) {
  hook_run_guest_after = 1;
  const SanityTesterState& t = sanity_tester;
  // Effects the game chose itself differ from host_started and get the game's own answer.
  if (!solo() || t.host_started < 0 || static_cast<int32_t>(m->cpu.gpr[3]) != t.host_started) return;
  if (t.ignore_rules != 0) {
    m->cpu.gpr[3] = 1;
    hook_run_guest_after = 0;
    hook_set_pc = 0;
  } else {
    m->cpu.gpr[4] = 3;  // the check reads the sanity as at its lowest
  }
}

void sanity_mod_gate(Machine* m) {
  hook_run_guest_after = 1;
  if (coop_mod_insanity_setting() != 2) return;
  m->cpu.gpr[3] = 0;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

void sanity_wait_log(Machine* m) {
  const uint32_t record = m->cpu.gpr[4];
  if (!solo() || !coop_pointer_ok(m, record, sanity_guest::EFFECT_RECORD_SIZE)) return;
  SanityTesterState& t = sanity_tester;
  t.tracker_data = m->cpu.gpr[3];
  t.effect_under_way = static_cast<int32_t>(coop_read32(m, record));
  t.effect_record = record;
  // The same value the door roll looks for at record offset 10.
  t.effect_state = 5;
  t.log_as_it_came = 1;
  t.door_looked = 0;
  t.stamp = coop_frame(m);
  t.start_room = coop_sdata_read(m, sanity_guest::SDATA_ROOM_IN_PLAY);
  t.start_mode = coop_sdata_read(m, sanity_guest::SDATA_GAME_MODE);
  // Each new effect gets its own 64 sound and stream lines.
  t.sound_lines = 0;
  sanity_log(m, "%d %s waiting, by %s (called from 0x%08X), its start 0x%08X", t.effect_under_way,
             sanity_effect_name(t.effect_under_way), caller_of(m->cpu.lr), m->cpu.lr,
             coop_read32(m, record + 32));
}

void sanity_run_log(Machine* m) {
  SanityTesterState& t = sanity_tester;
  if (!solo() || t.effect_under_way < 0) return;
  const uint64_t now = coop_frame(m);
  sanity_log(m, "%d %s running, after %" PRIu64 " frames waiting", t.effect_under_way,
             sanity_effect_name(t.effect_under_way), now - t.stamp);
  sanity_status("Running: %s", sanity_effect_name(t.effect_under_way));
  // From here the stamp counts running time, so the frames logged when a door ends the effect
  // leave out the wait.
  t.stamp = now;
}

void sanity_sound_log(Machine* m) { effect_line(m, "sound"); }

void sanity_stream_log(Machine* m) {
  SanityTesterState& t = sanity_tester;
  // The room is read relative to r13, so nothing is kept until r13 is valid.
  if (coop_r13_valid(m)) {
    t.streams[t.stream_count % 16] = {m->cpu.gpr[3], coop_sdata_read(m, sanity_guest::SDATA_ROOM_IN_PLAY)};
    ++t.stream_count;
  }
  effect_line(m, "stream");
}

// The caller's array needs room for the smaller of most and 16 pairs. After 18 streams the newest
// is in slot 17 % 16 = 1, followed by slots 0 and 15. Stopping at kept keeps the subtraction from
// passing below zero.
uint32_t sanity_recent_streams(uint32_t (*out)[2], uint32_t most) {
  const SanityTesterState& t = sanity_tester;
  const uint32_t kept = t.stream_count < 16 ? t.stream_count : 16;
  uint32_t n = 0;
  for (; n < kept && n < most; ++n) {
    const SanityTesterState::Stream& s = t.streams[(t.stream_count - 1 - n) % 16];
    out[n][0] = s.stream;
    out[n][1] = s.room;
  }
  return n;
}
