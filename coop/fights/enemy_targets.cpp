// Enemies' targets between the two players (see enemy_targets.h).
#include "coop/fights/enemy_targets.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"

namespace {

// Settles which player an enemy may go after. For an enemy in a slot room, coop_enemy_health_apart
// clears a target that stands in another room or is held; coop_enemy_sighting sends an event for a
// player an enemy had not yet seen once they come into its view; split_target_mover names one
// player while split_door_holds is true. The health entries serve the log alone and change no
// enemy.
struct HealthEntry {
  uint32_t node;
  int16_t health;
};
HealthEntry health_log[32];
int enemy_switch = -1;
int mover_switch = -1;

bool enemy_log() { return coop_switch_set("KV_COOP_ENEMY_LOG", &enemy_switch); }
int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }

bool in_slot_room(int32_t room) {
  const CoopState& s = coop_state;
  return room != -1 && (room == s.room_slot_rooms[0] || room == s.room_slot_rooms[1]);
}

int16_t health_of(Machine* m, uint32_t behaviour) {
  return static_cast<int16_t>(
      coop_read16(m, behaviour + static_cast<uint32_t>(int32_t{coop_state.health_offset})));
}

void keep_health(Machine* m, uint32_t node, uint32_t behaviour, int32_t room) {
  const int16_t health = health_of(m, behaviour);
  HealthEntry* at = nullptr;
  for (HealthEntry& e : health_log) {
    if (e.node == node) {
      at = &e;
      break;
    }
  }
  // A node met for the first time has no entry, so its health is stored without a line.
  if (at != nullptr && at->health != health) {
    log_topic("coop", "%u's health %d -> %d (room %d, apart; frame %" PRIu64 ")", coop_read32(m, node + 16),
              at->health, health, room, coop_frame(m));
  }
  // Takes the first free entry, node 0 marking a free one. With all 32 taken, a new node is simply
  // not followed.
  if (at == nullptr) {
    for (HealthEntry& e : health_log) {
      if (e.node == 0) {
        at = &e;
        break;
      }
    }
  }
  if (at != nullptr) *at = {node, health};
}

}  // namespace

void coop_enemy_health_apart(Machine* m, uint32_t enemy, uint32_t room, uint32_t current) {
  const CoopState& s = coop_state;
  const int32_t enemy_room = i32(room);
  if (!in_slot_room(enemy_room) || s.status_pointer_offset == 0) return;
  const uint32_t node = coop_list_node_where(m, 52, enemy);
  if (node == 0) return;
  const uint32_t behaviour = coop_read32(m, node + static_cast<uint32_t>(int32_t{s.status_pointer_offset}));
  if (!coop_pointer_ok(m, behaviour, 24)) return;
  if (enemy_log()) keep_health(m, node, behaviour, enemy_room);
  const uint32_t target = coop_read32(m, behaviour + 20);
  if (target == 0) return;
  int32_t number = 0;
  uint32_t player = 0;
  // The target is kept as an id, so it is compared with each player's id at +16, the current
  // player first. A target that is neither player is left alone.
  if (target == coop_read32(m, current + 16)) {
    number = 1;
    player = current;
  } else if (target == coop_read32(m, s.p2_object + 16)) {
    number = 2;
    player = s.p2_object;
  } else {
    return;
  }
  const int32_t room_of_player = coop_object_room(m, player);
  const bool held = coop_p2_event_gate(m, number == 2);
  // The target stands only if its player is in the enemy's room and not held; either failing is
  // enough to clear it.
  if (room_of_player == enemy_room && !held) return;
  coop_write32(m, behaviour + 20, 0);
  if (enemy_log()) {
    const bool apart = room_of_player != enemy_room;
    log_topic("enemy", "%u (room %d) %s player %d (room %d%s) (frame %" PRIu64 ")", coop_read32(m, node + 16),
              enemy_room, apart ? "dropped" : "passed over", number, room_of_player, apart ? "" : ", held",
              coop_frame(m));
  }
}

void coop_enemy_sighting(Machine* m, uint32_t node, uint32_t enemy, const uint32_t objects[2],
                         const uint32_t controls[2], uint32_t behaviour) {
  SightingRecord* record = nullptr;
  for (SightingRecord& r : turn_state.sightings) {
    // A record with both players seen has nothing left to do and is skipped.
    if (r.node == node && node != 0 && (r.p1_seen == 0 || r.p2_seen == 0)) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) return;
  uint32_t answer = 0;
  coop_call(m, GUEST_SIGHTING_ANSWER, {node}, &answer);
  // The record is forgotten when the answer lacks bit 8 or when the node now carries another id,
  // which means it is no longer the character that was recorded.
  if ((answer & 8) == 0 || coop_read32(m, node + 16) != record->id) {
    *record = {};
    return;
  }
  // These returns keep the record, so the sighting is tried again at a later step.
  if (health_of(m, behaviour) <= 0 || coop_sdata_read(m, SDATA_BUSY) != 0 || coop_cutscene_playing(m)) return;
  for (int player = 0; player < 2; ++player) {
    uint8_t& seen = player == 0 ? record->p1_seen : record->p2_seen;
    if (seen != 0 || coop_p2_event_gate(m, player == 1)) continue;
    float distance = 0.0f;
    float angle = 0.0f;
    if (!coop_object_sees(m, enemy, controls[player], &distance, &angle)) continue;
    // Set before the event goes out, so the same player is not announced twice for this record.
    seen = 1;
    if (enemy_log()) {
      log_topic("coop", "%u seen already; player %d comes into its view (%.0f away, %.0f degrees off)",
                record->id, player + 1, double{distance}, double{angle} * 57.29578);
    }
    // Both are copied out first because the event may change the record they come from.
    const uint32_t value = record->value;
    const uint32_t id = record->id;
    coop_send_event_as_p2(m, objects[player], id, value);
    // The event may have reused the record.
    if (record->node != node) return;
  }
}

// Straight-line distance of two guest vectors of three floats: (0, 0, 0) and (3, 0, 4) give 5.
float guest_vec3_distance(Machine* m, uint32_t a, uint32_t b) {
  float d2 = 0.0f;
  for (uint32_t i = 0; i < 3; ++i) {
    const float d = coop_read_float(m, a + 4 * i) - coop_read_float(m, b + 4 * i);
    d2 += d * d;
  }
  return std::sqrt(d2);
}

int32_t split_target_mover(Machine* m) {
  const CoopState& s = coop_state;
  if (s.change_ticket_active == 0) return -1;
  if (mover_switch == -1) {
    const char* text = std::getenv("KV_SPLIT_TARGET_MOVER");
    mover_switch = text != nullptr && std::strcmp(text, "1") == 0 ? 1 : 0;
  }
  if (mover_switch == 1 || !split_door_holds(m)) return -1;
  // The ticket's number is turned into the other player, counted from 0: ticket 2 gives 0, which
  // is player 1, and ticket 1 gives 1, which is player 2.
  if (s.change_hold_ticket == 2) return 0;
  if (s.change_hold_ticket == 1) return 1;
  return -1;
}

bool split_door_holds(Machine* m) {
  if (!coop_stayer_in_ticket_room(m)) return false;
  const uint32_t kept = coop_state.ticket_busy;
  // With no busy bits kept for the ticket, player 1's look decides alone.
  if (kept == 0) return coop_p1_in_look(m);
  const uint32_t busy = coop_sdata_read(m, SDATA_BUSY);
  // Bit 4 must be set, and beyond the low three bits only kept ones may be. With 0x10 kept, busy
  // 0x14 holds; 0x24 does not, because 0x20 is new, and 0x10 does not, because bit 4 is missing.
  return (busy & 4) != 0 && (busy & ~7u & ~kept) == 0 && !coop_cutscene_playing(m) && !coop_menu_open(m);
}

void enemy_targets_reset() {
  std::memset(health_log, 0, sizeof health_log);
  enemy_switch = mover_switch = -1;
}
