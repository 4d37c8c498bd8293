// Player 2's character step (see character_step.h).
#include "coop/character/character_step.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_player.h"
#include "coop/coop_state.h"
#include "coop/fights/enemy_targets.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "platform/log_line.h"

namespace {

// Decides, before the game's step for the character in r3, whom that character goes after and
// whose state the step runs in. coop_character_step calls retarget, then note_step for player 2's
// character, then own_step if KV_COOP_P2_STEP is on. own_step calls the guest step again with
// player 2's state swapped in, and state.running keeps that nested entry from retargeting,
// recording or nesting once more. Retargeting and own_step both wait until player 2's turn has
// run.
constexpr uint32_t GUEST_CHARACTER_STEP = 0x80133434;
constexpr float TARGET_MARGIN = 60.0f;
constexpr int32_t SDATA_SAVED = -24040;
constexpr uint32_t SAVED_SIZE = 2060;
constexpr uint32_t RESTORED_HEAD = 1120;  // -24040 .. -22920
constexpr int32_t SDATA_RESTORED_TAIL = -22396;
constexpr uint32_t RESTORED_TAIL = 416;

struct EnemyHealthEntry {
  uint32_t node;
  int32_t health;
};

struct StepState {
  bool running = false;
  bool logged_runs = false;
  // Node 0 marks a free entry. Once all 32 are taken, the health of a further character is not
  // logged.
  EnemyHealthEntry health[32] = {};
  uint32_t next_to_logged = 0;
  uint8_t saved[SAVED_SIZE] = {};
  CoopPlayer host_record = {};
  int p2_step = -1;
  int coop_log = -1;
  int enemy_log = -1;
};
StepState state;  // game thread

bool switch_on(const char* name, int* cache) { return coop_switch_set(name, cache); }

float distance(Machine* m, uint32_t a, uint32_t b) {
  float d2 = 0.0f;
  for (uint32_t i = 0; i < 3; ++i) {
    const float d = coop_read_float(m, a + 4 * i) - coop_read_float(m, b + 4 * i);
    d2 += d * d;
  }
  return std::sqrt(d2);
}

bool p2_turn_has_run() { return coop_state.player_records[1].flags[0] != 0; }

void retarget(Machine* m, uint32_t k) {
  CoopState& s = coop_state;
  const uint32_t n1 = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  const uint32_t p1 = coop_sdata_read(m, SDATA_CONTROL);
  const uint32_t p2 = coop_read32(m, s.p2_object + 52);
  // The players' own characters are never retargeted. 596 bytes must be readable because the area
  // word sits at offset 592.
  if (k == p1 || k == p2 || !coop_pointer_ok(m, n1, 4) || !coop_pointer_ok(m, k, 596) ||
      !coop_pointer_ok(m, p1, 596) || !coop_pointer_ok(m, p2, 596))
    return;
  const uint32_t area = coop_read32(m, k + 592);
  // Distances are compared only when all three share an area; otherwise the target stays as it is.
  if (area != coop_read32(m, p1 + 592) || area != coop_read32(m, p2 + 592)) {
    if (coop_players_in_slot_rooms(m)) coop_enemy_health_apart(m, k, area, n1);
    return;
  }
  const uint32_t node = coop_list_node_where(m, 52, k);
  if (node == 0 || s.status_pointer_offset == 0) return;
  const uint32_t stats = coop_read32(m, node + static_cast<uint32_t>(int32_t{s.status_pointer_offset}));
  if (!coop_pointer_ok(m, stats, 24)) return;
  const uint32_t node_id = coop_read32(m, node + 16);
  const bool enemy_log = switch_on("KV_COOP_ENEMY_LOG", &state.enemy_log);
  if (enemy_log) {
    const uint32_t at = stats + static_cast<uint32_t>(int32_t{s.health_offset});
    const int32_t health = static_cast<int16_t>(coop_read16(m, at));
    for (EnemyHealthEntry& e : state.health) {
      if (e.node != node && e.node != 0) continue;
      if (e.node == node && e.health != health)
        log_topic("coop", "%u's health %d -> %d", node_id, e.health, health);
      e = {node, health};
      break;
    }
  }
  const uint32_t nodes[2] = {n1, s.p2_object};
  const uint32_t characters[2] = {p1, p2};
  // The target is read after this call, so whatever the call writes to stats is what the tests
  // below work on.
  coop_enemy_sighting(m, node, k, nodes, characters, stats);
  const uint32_t t = coop_read32(m, stats + 20);
  const uint32_t id1 = coop_read32(m, n1 + 16), id2 = coop_read32(m, s.p2_object + 16);
  // A character whose target is neither player is left to it.
  if (t != id1 && t != id2) return;
  const float d1 = distance(m, k, p1), d2 = distance(m, k, p2);
  uint32_t kept = t;
  // The other player must be nearer by more than the margin, which stops the target flickering
  // between two players at similar distances. With player 1 as target at 200, player 2 at 150
  // changes nothing, but at 130 takes over, since 200 > 130 + 60.
  if (t == id1 && d1 > d2 + TARGET_MARGIN) kept = id2;
  if (t == id2 && d2 > d1 + TARGET_MARGIN) kept = id1;
  const bool held1 = coop_p2_event_gate(m, false);
  const bool held2 = coop_p2_event_gate(m, true);
  const int32_t mover = split_target_mover(m);
  uint32_t target = kept;
  // A mover of 0 or 1 overrides the distance choice: that player becomes the target, or nobody if
  // they are held. Without one, a single held player loses the target to the other, and with both
  // or neither held the distance choice stands.
  if (mover == 0 || mover == 1) {
    const bool held = mover == 0 ? held1 : held2;
    target = held ? 0 : coop_read32(m, nodes[mover] + 16);
  } else if (held1 != held2) {
    target = held1 ? id2 : id1;
  }
  if (target == t) return;
  if (target != 0) {
    coop_write32(m, stats + 20, target);
    // The word at offset 12 follows only if it named the same old target.
    if (coop_read32(m, stats + 12) == t) coop_write32(m, stats + 12, target);
    if (enemy_log) {
      log_topic("coop", "%u goes after player %d (%.0f from player 1, %.0f from player 2)", node_id,
                mover == 0 || mover == 1 ? mover + 1
                : target == id1          ? 1
                                         : 2,
                double{d1}, double{d2});
    }
  } else {
    coop_write32(m, stats + 20, 0);
    log_topic("coop", "%u passed over: player %d is held (the other's door; frame %llu)", node_id, mover + 1,
              static_cast<unsigned long long>(coop_frame(m)));
  }
}

void note_step(Machine* m, uint32_t k) {
  const uint32_t from = m->cpu.gpr[4], to = m->cpu.gpr[5];
  if (from == to || !coop_pointer_ok(m, from, 12) || !coop_pointer_ok(m, to, 12)) return;
  float a[3], b[3];
  for (uint32_t i = 0; i < 3; ++i) {
    a[i] = coop_read_float(m, from + 4 * i);
    b[i] = coop_read_float(m, to + 4 * i);
    // A position that is not finite or lies beyond a million leaves the earlier record untouched.
    if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::fabs(a[i]) > 1e6f || std::fabs(b[i]) > 1e6f)
      return;
  }
  P2StepMove& move = p2_step_move;
  // The start is kept while the record stays valid for this character, so several steps join into
  // one span: 0 to 2 and then 2 to 5 is recorded as 0 to 5.
  if (!move.valid || move.character != k) std::memcpy(move.start, a, sizeof a);
  std::memcpy(move.end, b, sizeof b);
  move.character = k;
  move.valid = true;
}

// Player 2's own step, run inside their state.
void own_step(Machine* m, uint32_t k) {
  CoopState& s = coop_state;
  uint32_t args[8];
  // r3 to r10 and f1 are taken before anything is swapped, so the nested step gets the arguments
  // the game passed.
  for (int i = 0; i < 8; ++i) args[i] = m->cpu.gpr[3 + i];
  const double f1 = m->cpu.ps0[1];
  const uint32_t old_control = coop_sdata_read(m, SDATA_CONTROL);
  const uint32_t old_object = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  const uint32_t old_id = coop_sdata_read(m, SDATA_PLAYER_ID);
  coop_sdata_write(m, SDATA_CONTROL, k);
  coop_sdata_write(m, SDATA_PLAYER_OBJECT, s.p2_object);
  coop_sdata_write(m, SDATA_PLAYER_ID, coop_read32(m, s.p2_object + 16));
  const uint32_t saved = coop_sdata_address(m, SDATA_SAVED);
  const bool room = coop_pointer_ok(m, saved, SAVED_SIZE);
  // Taken after the three words above were replaced, so this copy does not hold their old values;
  // those come back from the locals at the end.
  if (room) std::memcpy(state.saved, coop_host(m, saved), SAVED_SIZE);
  coop_player_swap(m, &state.host_record, true);
  coop_player_swap(m, &s.player_records[1], false);
  state.running = true;
  const bool ran = guest_call(m, GUEST_CHARACTER_STEP, args, 8, f1, nullptr);
  state.running = false;
  // Player 2's record is taken before the block is restored, or the restore could wipe what the
  // step has just changed.
  coop_player_swap(m, &s.player_records[1], true);
  if (room) {
    std::memcpy(coop_host(m, saved), state.saved, RESTORED_HEAD);
    // The tail starts at -22396 + 24040 = 1644 and its 416 bytes end at 2060, the size of the
    // copy. Bytes 1120 to 1643 are not copied back here.
    const uint32_t tail = SDATA_RESTORED_TAIL - SDATA_SAVED;
    std::memcpy(coop_host(m, saved + tail), state.saved + tail, RESTORED_TAIL);
  }
  coop_player_swap(m, &state.host_record, false);
  coop_sdata_write(m, SDATA_CONTROL, old_control);
  coop_sdata_write(m, SDATA_PLAYER_OBJECT, old_object);
  coop_sdata_write(m, SDATA_PLAYER_ID, old_id);
  if (switch_on("KV_COOP_LOG", &state.coop_log)) {
    const uint32_t next_to = be_load32(s.player_records[1].slice + 1908);
    if (next_to != state.next_to_logged) {
      state.next_to_logged = next_to;
      log_topic("coop", "player 2 is next to 0x%08X", next_to);
    }
  }
  if (!ran) log_topic("coop", "player 2's step did not return");
}

}  // namespace

void coop_character_step(Machine* m) {
  CoopState& s = coop_state;
  const uint32_t k = m->cpu.gpr[3];
  const uint32_t p2_character = s.p2_object != 0 ? coop_read32(m, s.p2_object + 52) : 0;
  const bool is_p2 = s.p2_object != 0 && k == p2_character;
  if (!state.logged_runs && is_p2 && switch_on("KV_COOP_LOG", &state.coop_log)) {
    state.logged_runs = true;
    log_topic("coop", "player 2's step runs (their turn %s yet)",
              p2_turn_has_run() ? "has run" : "has not run");
  }
  if (s.mod_coop != 0 && s.turn == 0 && s.p2_object != 0 && !state.running && p2_turn_has_run() &&
      coop_r13_valid(m))
    retarget(m, k);
  if (s.p2_object != 0 && !state.running && is_p2) note_step(m, k);
  if (switch_on("KV_COOP_P2_STEP", &state.p2_step) && s.p2_object != 0 && !state.running &&
      p2_turn_has_run() && coop_r13_valid(m) && is_p2) {
    own_step(m, k);
    // Set after own_step, because the nested entry into this hook leaves the flag at 1 and the
    // game would then run the step a second time.
    hook_run_guest_after = 0;
    hook_set_pc = 0;
    return;
  }
  // Set last: a routine called on the way passes through the dispatcher.
  hook_run_guest_after = 1;
}

// The saved block and host record are not cleared, since own_step fills them before reading them.
void coop_character_step_reset() {
  state.running = false;
  state.logged_runs = false;
  for (EnemyHealthEntry& e : state.health) e = {};
  state.next_to_logged = 0;
  state.p2_step = state.coop_log = state.enemy_log = -1;
  p2_step_move = {};
}
