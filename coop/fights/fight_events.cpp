// Fight events and hurt per player (see fight_events.h).
#include "coop/fights/fight_events.h"

#include <cinttypes>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"

namespace {

// Sorts events, hits and hazards between two players in a game whose guest words name one current
// player. coop_send_event looks at each event before the game does and lets it pass, redirects it
// or drops it with answer 0. The hit hooks and coop_hazard_touch instead call the game's routine
// themselves with the right room or player words in place, restore the words and hand back the
// result. `fights` holds what must last between calls: the remembered player 1 id, player 2's
// hazard stamp and the nesting guards.
constexpr uint32_t THREAT_QUESTION = 59;
constexpr uint32_t FINISH_OFFER = 193;
constexpr uint32_t RELOAD_EVENT = 204;
constexpr uint32_t PAIR_EVENT = 239;
constexpr uint32_t FINISHING_STATE = 30;
constexpr uint32_t RELOAD_STATE = 90;
constexpr uint32_t HELD_LINES = 8;
constexpr int32_t HIT_DEPTH_LIMIT = 4;
constexpr uint64_t NO_FRAME = UINT64_MAX;

struct FightEvents {
  uint32_t p1_id = 0;  // the remembered player-1 id
  uint64_t fin_line_frame = NO_FRAME;
  uint32_t held_lines = 0;
  int32_t hit_depth = 0;
  bool nested_said = false;
  uint8_t hazard_guard = 0;
  uint32_t p2_hazard_stamp = 0;
};
FightEvents fights;

int hurt_switch = -1;
int fin_switch = -1;
int coop_log_switch = -1;
int enemy_switch = -1;

bool hurt_log() { return coop_switch_set("KV_HURT_LOG", &hurt_switch); }
bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
// KV_COOP_LOG turns these lines on as well, so either switch is enough.
bool fin_log() { return coop_switch_set("KV_FIN_LOG", &fin_switch) || coop_log(); }
bool enemy_log() { return coop_switch_set("KV_COOP_ENEMY_LOG", &enemy_switch); }

int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t id_of(Machine* m, uint32_t object) { return coop_read32(m, object + 16); }
uint32_t p2_id(Machine* m) { return id_of(m, coop_state.p2_object); }
uint32_t current_id(Machine* m) { return coop_sdata_read(m, SDATA_PLAYER_ID); }

// The id of the enemy a character in its finishing state is finishing: the
// chain +40, +140, +28; a link off RAM makes it 0.
uint32_t finishing_target(Machine* m, uint32_t node) {
  const uint32_t a = coop_read32(m, node + 40);
  if (!coop_pointer_ok(m, a, 144)) return 0;
  const uint32_t b = coop_read32(m, a + 140);
  if (!coop_pointer_ok(m, b, 32)) return 0;
  return coop_read32(m, b + 28);
}

bool finishing(Machine* m, uint32_t node, uint32_t receiver) {
  // Either of the two state words may hold the finishing state.
  const bool in_state =
      coop_read32(m, node + 20) == FINISHING_STATE || coop_read32(m, node + 24) == FINISHING_STATE;
  return in_state && finishing_target(m, node) == receiver;
}

// The hook answers 0 and the game's routine is skipped.
void drop_event(Machine* m) {
  // r3 is the answer the caller sees; it must be set here because the routine that would set it
  // does not run.
  m->cpu.gpr[3] = 0;
  m->cpu.gpr[4] = 0;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

// Which player receives an event: 1 player 2, 0 player 1, -1 neither.
int32_t receiver_player(Machine* m, uint32_t receiver) {
  // Player 2 is tested first because the current id may be theirs. While it is, player 1 is known
  // only by the remembered id, so that id must be fresh when this is called.
  if (receiver == p2_id(m)) return 1;
  const uint32_t current = current_id(m);
  if (receiver == current) return 0;
  if (current == p2_id(m) && receiver == fights.p1_id) return 0;
  return -1;
}

bool threat_across_rooms(Machine* m, uint32_t sender, int32_t player) {
  if (player < 0 || !coop_players_in_slot_rooms(m)) return false;
  const uint32_t node = find_node_by_id(m, sender);
  if (node == 0) return false;
  const int32_t from = coop_object_room(m, node);
  const int32_t to = coop_object_room(m, player == 1 ? coop_state.p2_object : coop_p1_object(m));
  // An unknown room on either side counts as no difference, so the question then goes through.
  return from != -1 && to != -1 && from != to;
}

void hurt_event_line(Machine* m) {
  const uint32_t* r = &m->cpu.gpr[3];
  uint32_t chain[3];
  guest_back_chain_links(m, chain);
  log_topic("hurt", "event %u from %u to %u data %08X lr %08X (%08X %08X %08X) cur %u turn %d frame %" PRIu64,
            r[0], r[1], r[2], r[3], m->cpu.lr, chain[0], chain[1], chain[2], current_id(m), coop_state.turn,
            coop_frame(m));
}

// The routine again with the hook's eight argument words and f1.
uint32_t call_again(Machine* m, uint32_t routine) {
  const uint32_t* r = &m->cpu.gpr[3];
  uint32_t result = 0;
  // The registers are read at the moment of the call, so changes a hook made to them before go
  // along.
  coop_call(m, routine, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}, &result, m->cpu.ps0[1]);
  return result;
}

void answer(Machine* m, uint32_t result) {
  m->cpu.gpr[3] = result;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

struct HitParties {
  uint32_t record;
  uint32_t target;
  uint32_t attacker_id;
  const char* word;
};

bool hit_parties(Machine* m, uint32_t routine, HitParties* out) {
  const uint32_t r3 = m->cpu.gpr[3];
  const uint32_t r4 = m->cpu.gpr[4];
  // The routines differ in their arguments. The hit taker has a record in r3 with the target's id
  // at +152 and the attacker's at +156; the other two have the target object itself in r3 and a
  // record in r4 with the attacker's id at +4.
  if (routine == GUEST_HIT_TAKER) {
    if (!coop_pointer_ok(m, r3, 160)) return false;
    *out = {r3, find_node_by_id(m, coop_read32(m, r3 + 152)), coop_read32(m, r3 + 156), "hit"};
  } else {
    if (!coop_pointer_ok(m, r4, 8)) return false;
    *out = {r4, coop_pointer_ok(m, r3, 56) ? r3 : 0, coop_read32(m, r4 + 4),
            routine == GUEST_DAMAGE_TAKER ? "damage" : "hurt"};
  }
  return out->target != 0;
}

// Runs a hit again with the attacker's room in play when that is not the room in play now. Each
// early return leaves the hit to the game's own routine.
void hit_between_rooms(Machine* m, uint32_t routine) {
  hook_run_guest_after = 1;
  if (!coop_players_in_slot_rooms(m)) return;
  HitParties p{};
  if (!hit_parties(m, routine, &p)) return;
  const int32_t target_room = coop_object_room(m, p.target);
  if (target_room == -1) return;
  const uint32_t attacker = find_node_by_id(m, p.attacker_id);
  const int32_t attacker_room = attacker != 0 ? coop_object_room(m, attacker) : -1;
  // The attacker's room decides, and the target's stands in when the attacker has no known room.
  // With room 3 in play, an attacker in room 5 hitting a target in room 3 makes 5 the room for the
  // call; with an unknown attacker it stays 3 and the game's routine runs as it is.
  const int32_t room = attacker_room != -1 ? attacker_room : target_room;
  if (room == -1 || room == i32(coop_sdata_read(m, SDATA_ROOM_IN_PLAY))) return;
  if (!room_slot_jobs_marked(m, room)) return;
  // A hit can lead to another while the routine runs. Four may be swapped inside one another; a
  // fifth goes to the game unchanged, with one line until the next reset.
  if (fights.hit_depth >= HIT_DEPTH_LIMIT) {
    if (!fights.nested_said) {
      fights.nested_said = true;
      log_topic("enemy", "hits nested 4 deep: this one goes as the game's (frame %" PRIu64 ")",
                coop_frame(m));
    }
    return;
  }
  RoomInPlay saved{};
  coop_room_in_play_enter(m, room, &saved);
  ++fights.hit_depth;
  const uint32_t result = call_again(m, routine);
  --fights.hit_depth;
  coop_room_in_play_restore(m, saved);
  if (enemy_log()) {
    log_topic("enemy", "%s on %u (room %d) by %u (room %d): %s (frame %" PRIu64 ")", p.word,
              id_of(m, p.target), target_room, p.attacker_id, attacker_room,
              room == target_room ? "taken in their room" : "refused: rooms differ", coop_frame(m));
  }
  answer(m, result);
}

}  // namespace

uint32_t find_node_by_id(Machine* m, uint32_t id) {
  if (id == 0 || id == 0xFFFFFFFF) return 0;
  // The current player is answered from the guest's own word, without a search of the list.
  if (coop_r13_valid(m) && id == current_id(m)) return coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  return coop_list_node_by_id(m, id);
}

uint32_t coop_p1_id(Machine* m) {
  const uint32_t node = coop_player_list_node(m);
  // The id is refreshed only when the list node is not player 2's object; otherwise the last one
  // remembered is given, which is 0 before the first.
  if (node != 0 && node != coop_state.p2_object) fights.p1_id = id_of(m, node);
  return fights.p1_id;
}

int32_t coop_player_of_id(Machine* m, uint32_t id) {
  if (coop_state.p2_object == 0 || !coop_r13_valid(m)) return -1;
  const uint32_t p2 = p2_id(m);
  if (id == p2) return 1;
  const uint32_t remembered = coop_p1_id(m);
  const uint32_t current = current_id(m);
  // With player 1 as 10 and player 2 as 20: while the current id is 20, the remembered 10 is
  // compared, so 10 still gives 0. An id of neither player gives -1.
  return id == (current == p2 ? remembered : current) ? 0 : -1;
}

// Tells whether a player other than the sender is already finishing the receiver. The sender's own
// finisher does not count, so they are not blocked by themselves.
bool coop_finisher_on_target(Machine* m, uint32_t sender, uint32_t receiver) {
  const CoopState& s = coop_state;
  if (s.mod_coop == 0 || s.p2_object == 0 || !coop_r13_valid(m) || receiver == 0 || receiver == 0xFFFFFFFF)
    return false;
  const uint32_t p1_id = coop_p1_id(m);
  uint32_t node = coop_list_next(m, 0);
  // The step limit ends the walk even if the list were to loop.
  for (int i = 0; node != 0 && i < 1024; ++i, node = coop_list_next(m, node)) {
    if (node == s.p2_object || id_of(m, node) != p1_id) continue;
    if (p1_id != sender && finishing(m, node, receiver)) return true;
    // Player 1 has been found and is not finishing this receiver, so the rest of the list has
    // nothing to add.
    break;
  }
  if (p2_id(m) == sender) return false;
  return finishing(m, s.p2_object, receiver);
}

void guest_back_chain_links(Machine* m, uint32_t out[3]) {
  uint32_t frame = m->cpu.gpr[1];
  for (int i = 0; i < 3; ++i) {
    // Steps to the caller's frame first, then reads the return address saved at its +4, as PowerPC
    // frames keep it. A bad pointer or a zero address ends the chain, and the remaining entries
    // become 0.
    frame = coop_pointer_ok(m, frame, 4) ? coop_read32(m, frame) : 0;
    out[i] = coop_pointer_ok(m, frame, 8) ? coop_read32(m, frame + 4) : 0;
    if (out[i] == 0) frame = 0;
  }
}

void coop_send_event(Machine* m) {
  CoopState& s = coop_state;
  hook_run_guest_after = 1;
  // Points into the guest's registers, so a write through it changes what the game's routine
  // receives.
  uint32_t* r = &m->cpu.gpr[3];
  const uint32_t event = r[0];
  const bool p2 = s.p2_object != 0 && coop_r13_valid(m);

  // Applies when a hook has swapped player 2 in during turn 0 and they are in the reload state.
  // Sender and receiver both become player 2, so the event does not go to the other player.
  if (event == RELOAD_EVENT && p2 && s.p2_swapped_by_hook != 0 && s.turn == 0 &&
      coop_read32(m, s.p2_object + 20) == RELOAD_STATE) {
    const uint32_t own = p2_id(m);
    if (r[1] != own || r[2] != own) {
      if (coop_log()) log_topic("coop", "player 2's reload goes on: 204 sent to them, not %u", r[2]);
      r[1] = own;
      r[2] = own;
    }
  }

  if (event == FINISH_OFFER && coop_finisher_on_target(m, r[1], r[2])) {
    const uint64_t frame = coop_frame(m);
    // At most one line in 60 frames; the event is dropped whether or not a line is written.
    if (fin_log() && (fights.fin_line_frame == NO_FRAME || frame > fights.fin_line_frame + 60)) {
      fights.fin_line_frame = frame;
      log_topic("coop",
                "%u not offered to %u to finish: the other player's finisher is on it (frame %" PRIu64 ")",
                r[2], r[1], frame);
    }
    drop_event(m);
    return;
  }

  if (hurt_log() &&
      (event == 8 || event == 9 || event == 11 || event == 27 || event == 53 || event == 201 || event == 237))
    hurt_event_line(m);

  if ((event == THREAT_QUESTION || event == PAIR_EVENT) && p2) {
    const uint32_t one = coop_p1_id(m);
    const uint32_t two = p2_id(m);
    // The two players are never put to each other as threat or pair, whichever of them is the
    // sender.
    if ((r[1] == one && r[2] == two) || (r[1] == two && r[2] == one)) {
      drop_event(m);
      return;
    }
  }
  if (event != THREAT_QUESTION) return;

  // coop_p1_id was called just above for this event, so the remembered id that receiver_player
  // relies on is up to date.
  const int32_t player = p2 ? receiver_player(m, r[2]) : -1;
  if (threat_across_rooms(m, r[1], player)) {
    drop_event(m);
    return;
  }
  if (s.mod_coop != 0 && player >= 0 && coop_p2_event_gate(m, player == 1)) {
    // After eight lines the questions are still dropped, only without a word.
    if (fights.held_lines < HELD_LINES && enemy_log()) {
      ++fights.held_lines;
      log_topic("coop", "player %d is held (words, close-up, Tome): %u's question passed over", player + 1,
                r[1]);
    }
    drop_event(m);
  }
}

void r6_hit_taker(Machine* m) { hit_between_rooms(m, GUEST_HIT_TAKER); }
void r6_damage_taker(Machine* m) { hit_between_rooms(m, GUEST_DAMAGE_TAKER); }
void r6_hurt_taker(Machine* m) { hit_between_rooms(m, GUEST_HURT_TAKER); }

void coop_hazard_touch(Machine* m) {
  const CoopState& s = coop_state;
  hook_run_guest_after = 1;
  const uint32_t record = m->cpu.gpr[5];
  // call_again can bring the game back into this hook; the guard makes that inner call run as the
  // game's own.
  if (fights.hazard_guard != 0 || s.mod_coop == 0 || s.p2_object == 0 || !coop_r13_valid(m) ||
      !coop_pointer_ok(m, record, 376) || !coop_object_listed(m, s.p2_object))
    return;
  const uint32_t touched = coop_read32(m, record + 372);
  uint32_t object = 0;
  if (touched == coop_read32(m, s.p2_object + 52)) {
    object = s.p2_object;
  } else if (coop_sdata_read(m, SDATA_PLAYER_OBJECT) == s.p2_object) {
    const uint32_t p1_id = coop_p1_id(m);
    uint32_t node = coop_list_next(m, 0);
    for (int i = 0; node != 0 && i < 1024; ++i, node = coop_list_next(m, node)) {
      if (node != s.p2_object && id_of(m, node) == p1_id && coop_read32(m, node + 52) == touched) {
        object = node;
        break;
      }
    }
  }
  if (object == 0) return;

  constexpr int32_t WORDS[3] = {SDATA_CONTROL, SDATA_PLAYER_OBJECT, SDATA_PLAYER_ID};
  const uint32_t values[3] = {touched, object, id_of(m, object)};
  uint32_t saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = coop_sdata_read(m, WORDS[i]);
    coop_sdata_write(m, WORDS[i], values[i]);
  }
  const bool is_p2 = object == s.p2_object;
  const uint32_t p1_stamp = coop_sdata_read(m, SDATA_HAZARD_STAMP);
  // Each player needs their own stamp, so player 2's is lent to the guest for the call. With
  // player 1's at 1000 and player 2's at 900, the routine sees 900; if it writes 1050, that is
  // kept for player 2 and the guest gets 1000 back.
  if (is_p2) coop_sdata_write(m, SDATA_HAZARD_STAMP, fights.p2_hazard_stamp);
  const uint32_t lr = m->cpu.lr;
  fights.hazard_guard = 1;
  const uint32_t result = call_again(m, GUEST_HAZARD_TOUCH);
  fights.hazard_guard = 0;
  m->cpu.lr = lr;
  if (is_p2) {
    const uint32_t now = coop_sdata_read(m, SDATA_HAZARD_STAMP);
    // A changed stamp is taken as the sign that the hazard did hurt them.
    if (now != fights.p2_hazard_stamp && enemy_log())
      log_topic("coop", "a hazard hurts player 2 (their last hit %u frames before)",
                now - fights.p2_hazard_stamp);
    fights.p2_hazard_stamp = now;
    coop_sdata_write(m, SDATA_HAZARD_STAMP, p1_stamp);
  }
  // The player words go back after the stamp is settled and before the result is handed over, so
  // the guest goes on with the player it had.
  for (int i = 0; i < 3; ++i) coop_sdata_write(m, WORDS[i], saved[i]);
  answer(m, result);
}

void coop_hurt_trace(Machine* m) {
  if (!hurt_log()) return;
  const uint32_t* r = &m->cpu.gpr[3];
  const uint64_t frame = coop_frame(m);
  const int turn = coop_state.turn;
  const uint32_t pc = m->cpu.pc;
  // One trace serves several hooked routines, and the pc tells which one is about to run and so
  // what the registers mean.
  if (pc == GUEST_DAMAGE_ROUTINE) {
    uint32_t chain[3];
    guest_back_chain_links(m, chain);
    log_topic(
        "hurt",
        "damage node %08X id %u meter %d flags %04X amount %d now %d min %d lr %08X (%08X %08X %08X) cur %u "
        "main %u turn %d frame %" PRIu64,
        r[0], id_of(m, r[0]), i32(r[2]), r[3] & 0xFFFF, int16_t(r[4]), int16_t(r[5]), int16_t(r[6]),
        m->cpu.lr, chain[0], chain[1], chain[2], current_id(m), coop_sdata_read(m, SDATA_PLAYER_ID_B), turn,
        frame);
  } else if (pc == GUEST_FIELD_RECORD) {
    const int32_t last = coop_pointer_ok(m, r[3], 200) ? i32(coop_read32(m, r[3] + 196)) : -1;
    log_topic("hurt", "field rec %08X other %08X last %d now %d lr %08X cur %u turn %d frame %" PRIu64, r[3],
              r[2], last, i32(coop_sdata_read(m, -22216)), m->cpu.lr, current_id(m), turn, frame);
  } else if (pc == GUEST_DELAYED_EVENT && r[0] == 237) {
    uint32_t chain[3];
    guest_back_chain_links(m, chain);
    log_topic("hurt",
              "later 237 from %u to %u data %08X lr %08X (%08X %08X %08X) cur %u turn %d frame %" PRIu64,
              r[1], r[2], r[3], m->cpu.lr, chain[0], chain[1], chain[2], current_id(m), turn, frame);
  }
}

uint32_t coop_p2_hazard_stamp() { return fights.p2_hazard_stamp; }

// Forgets the id and the stamp, which come from the game's memory, but leaves the log counters and
// guards as they are.
void fight_events_loaded() {
  fights.p1_id = 0;
  fights.p2_hazard_stamp = 0;
}

void fight_events_reset() {
  // Clears everything, the nesting depth and the hazard guard included, so it belongs outside a
  // running hit or hazard call.
  fights = {};
  hurt_switch = fin_switch = coop_log_switch = enemy_switch = -1;
}
