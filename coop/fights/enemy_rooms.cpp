// Enemies of the other loaded room (see enemy_rooms.h).
#include "coop/fights/enemy_rooms.h"

#include <cinttypes>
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

// Runs the game's work for a creature with that creature's own room in play, then puts the former
// room back. A route job is bracketed by r6b_job_open and r6b_job_close, which share `job`: the
// first saves the room, the graph words and the interrupt bit, the second restores them, and
// route_jobs_frame cleans up once a frame. r6c_creature does a similar swap around one event, with
// the player words changed as well. A room whose slot header is not marked is never swapped in.
constexpr uint32_t SWAP_DEPTH_LIMIT = 4;
constexpr uint32_t BOLT = 36;
constexpr uint32_t ROOM_RECORD_TYPE = 78;
constexpr uint64_t DELIVERY_LINE_FRAMES = 600;

// What an open job must put back. `open` means the room and graph words are swapped; `whole` means
// that nothing but the interrupt bit was changed, and it has a saved bit of its own.
struct RouteJob {
  bool open = false;
  RoomInPlay saved{};
  uint32_t graph = 0;
  uint32_t graph_room = 0;
  uint32_t interrupt_bit = 0;
  int32_t room = -1;
  int32_t slot = -1;
  bool whole = false;
  uint32_t whole_interrupt_bit = 0;
  uint64_t delivery_line_frame = UINT64_MAX;
};
RouteJob job;

int enemy_switch = -1;
int coop_log_switch = -1;
int cast_switch = -1;

bool enemy_log() { return coop_switch_set("KV_COOP_ENEMY_LOG", &enemy_switch); }
bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
bool cast_log() { return coop_switch_set("KV_COOP_CAST_LOG", &cast_switch); }

int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }
int32_t slot_of(int32_t room) {
  const CoopState& s = coop_state;
  if (room == -1) return -1;
  if (s.room_slot_rooms[0] == room) return 0;
  if (s.room_slot_rooms[1] == room) return 1;
  return -1;
}

// Room slot 1 and the scratch graph lie in the memory added for two slots.
bool marker_in_ram(Machine* m) { return m->ram_size > 54553963; }

void close_job(Machine* m) {
  // Must be read before the saved words go back below. The route room word naming the job's room
  // is the sign that the scratch graph is built for it; otherwise the marker word becomes 0 and
  // the next open asks for a new graph.
  const bool built = coop_sdata_read(m, SDATA_ROUTE_ROOM) == static_cast<uint32_t>(job.room);
  coop_write32(m, ROUTE_MARKER, built ? ROUTE_MARKER_WORD : 0);
  coop_write32(m, ROUTE_MARKER + 4, static_cast<uint32_t>(job.room));
  coop_write32(m, ROUTE_MARKER + 8, static_cast<uint32_t>(job.slot));
  coop_sdata_write(m, SDATA_ROUTE_GRAPH, job.graph);
  coop_sdata_write(m, SDATA_ROUTE_ROOM, job.graph_room);
  coop_room_in_play_restore(m, job.saved);
  // The saved value is either 0 or the bit itself, so interrupts that were off before the job stay
  // off.
  m->cpu.msr |= job.interrupt_bit;
  job.open = false;
  coop_state.route_job_open = 0;
}

void close_whole(Machine* m) {
  m->cpu.msr |= job.whole_interrupt_bit;
  job.whole = false;
}

// The room a creature lives in, -1 when it is not known.
int32_t creature_room(Machine* m, uint32_t creature, uint32_t type, uint32_t data) {
  if (type == BOLT) {
    const uint32_t bolt = coop_read32(m, data + 64);
    return coop_pointer_ok(m, bolt, 8) ? i32(coop_read32(m, bolt + 4)) : -1;
  }
  if (type == ROOM_RECORD_TYPE) {
    const uint32_t record = coop_read32(m, data + 124);
    return coop_pointer_ok(m, record, 32) ? i32(coop_read32(m, record + 28)) : -1;
  }
  // For the other types the object's own room counts only when the byte at +158 is 2.
  return coop_read8(m, data + 158) == 2 ? coop_object_room(m, creature) : -1;
}

}  // namespace

uint32_t room_slot_area(Machine* m, int32_t slot) {
  if (slot != 0 && slot != 1) return 0;
  const uint32_t area = coop_read32(m, ROOM_SLOT_AREAS + 4 * static_cast<uint32_t>(slot));
  return coop_pointer_ok(m, area, ROOM_SLOT_HEADER + 4) ? area : 0;
}

bool room_slot_jobs_marked(Machine* m, int32_t room) {
  const int32_t slot = slot_of(room);
  const uint32_t area = room_slot_area(m, slot);
  if (area == 0) return false;
  const uint32_t header = coop_read32(m, area + ROOM_SLOT_HEADER);
  // The header is read as one word: 0x00050101 names room 5 with both flag bytes set, while
  // 0x00050100 fails because its last byte is 0.
  return static_cast<int16_t>(header >> 16) == room && (header & 0xFF00) != 0 && (header & 0xFF) != 0;
}

void r6b_job_open(Machine* m) {
  // The lr test picks out the one call site that counts, and an open job is never opened twice.
  // The RAM test keeps the scratch area and its marker from being touched when memory ends before
  // the marker's last byte.
  if (m->cpu.lr != ROUTE_JOB_RETURN || job.open || !marker_in_ram(m)) return;
  const uint32_t enemy = m->cpu.gpr[24];
  const bool enemy_ok = coop_pointer_ok(m, enemy, 56);
  const int32_t room = enemy_ok ? coop_object_room(m, enemy) : -1;
  if (coop_players_in_slot_rooms(m) && room != -1 && room != i32(coop_sdata_read(m, SDATA_ROOM_IN_PLAY)) &&
      room_slot_jobs_marked(m, room)) {
    const int32_t slot = slot_of(room);
    // The scratch graph is reused only if the marker names both this room and this slot, so a room
    // that moved to the other slot gets a new graph.
    const bool valid = coop_read32(m, ROUTE_MARKER) == ROUTE_MARKER_WORD &&
                       i32(coop_read32(m, ROUTE_MARKER + 4)) == room &&
                       i32(coop_read32(m, ROUTE_MARKER + 8)) == slot;
    coop_room_in_play_enter(m, room, &job.saved);
    job.graph = coop_sdata_read(m, SDATA_ROUTE_GRAPH);
    job.graph_room = coop_sdata_read(m, SDATA_ROUTE_ROOM);
    coop_sdata_write(m, SDATA_ROUTE_GRAPH, ROUTE_SCRATCH);
    // 0xFFFFFFFF names no room, so the job does not take the scratch graph as already built.
    // close_job later looks at this word to see whether it was.
    coop_sdata_write(m, SDATA_ROUTE_ROOM, valid ? static_cast<uint32_t>(room) : 0xFFFFFFFF);
    job.interrupt_bit = m->cpu.msr & MSR_EXTERNAL;
    // External interrupts stay off while the room and graph words are swapped, so no interrupt
    // handler can run in between and see them.
    m->cpu.msr &= ~MSR_EXTERNAL;
    job.open = true;
    job.room = room;
    job.slot = slot;
    coop_state.route_job_open = 1;
    coop_state.route_job_room = static_cast<uint32_t>(room);
    if (!valid && enemy_log()) {
      log_topic("enemy", "room %d's route graph built for its enemies (slot %d; for %u; frame %" PRIu64 ")",
                room, slot, coop_read32(m, enemy + 16), coop_frame(m));
    }
    return;
  }
  // Reached when no room swap was needed or possible. With the stayer in the ticket room the job
  // still runs without interrupts, but no guest word is changed.
  if (job.whole || !coop_stayer_in_ticket_room(m)) return;
  job.whole_interrupt_bit = m->cpu.msr & MSR_EXTERNAL;
  m->cpu.msr &= ~MSR_EXTERNAL;
  job.whole = true;
  if (enemy_log() || coop_log()) {
    log_topic("split", "a route job run whole (for %u; frame %" PRIu64 ")",
              enemy_ok ? coop_read32(m, enemy + 16) : 0, coop_frame(m));
  }
}

void r6b_job_close(Machine* m) {
  // The interrupt restore is hooked for all its callers; only the one at the end of the route job
  // may close anything.
  if (m->cpu.lr != ROUTE_JOB_CLOSE_RETURN) return;
  if (job.open) close_job(m);
  if (job.whole) close_whole(m);
}

void route_jobs_frame(Machine* m) {
  const uint64_t frame = coop_frame(m);
  if (job.open) {
    log_topic("enemy",
              "WARNING: a route job of room %d was still open in the frame: closed (frame %" PRIu64 ")",
              job.room, frame);
    close_job(m);
  }
  if (job.whole) {
    log_topic("split",
              "WARNING: a route job run whole was still open in the frame: closed (frame %" PRIu64 ")",
              frame);
    close_whole(m);
  }
  if (!marker_in_ram(m) || coop_read32(m, ROUTE_MARKER) != ROUTE_MARKER_WORD) return;
  const int32_t room = i32(coop_read32(m, ROUTE_MARKER + 4));
  const uint32_t slot = coop_read32(m, ROUTE_MARKER + 8);
  // The slot comes from guest memory, so it is checked against 1 before it is used as an index.
  if (slot <= 1 && coop_state.room_slot_rooms[slot] == room) return;
  std::memset(coop_host(m, ROUTE_SCRATCH), 0, ROUTE_SCRATCH_SIZE);
  // The marker lies right behind the scratch area (28000 is 0x6D60), so the memset does not reach
  // it and it needs a write of its own.
  coop_write32(m, ROUTE_MARKER, 0);
  if (enemy_log()) {
    log_topic("enemy", "room %d left slot %d: its route graph emptied (frame %" PRIu64 ")", room, i32(slot),
              frame);
  }
}

void r6c_creature(Machine* m) {
  CoopState& s = coop_state;
  // The default for the early returns below: the game's own routine runs with its arguments
  // unchanged.
  hook_run_guest_after = 1;
  const uint32_t creature = m->cpu.gpr[3];
  const uint32_t record = m->cpu.gpr[4];
  if (s.creature_run_count >= SWAP_DEPTH_LIMIT || !coop_pointer_ok(m, creature, 56) ||
      !coop_pointer_ok(m, record, 4))
    return;
  const uint32_t event = coop_read32(m, record);
  const uint32_t type = coop_read32(m, creature + 8);
  const uint32_t data = coop_read32(m, creature + 40);
  if (event == 4 || type == 0 || type == 2 || type == 19 || !coop_pointer_ok(m, data, 160)) return;
  const int32_t room = creature_room(m, creature, type, data);
  const bool apart = coop_players_in_slot_rooms(m);
  const int32_t in_play = i32(coop_sdata_read(m, SDATA_ROOM_IN_PLAY));
  if (type == BOLT && cast_log() && room != -1 && apart) {
    log_topic("coop", "a spell's bolt %u of room %d: event %u with room %d in play (frame %" PRIu64 ")",
              coop_read32(m, creature + 16), room, event, in_play, coop_frame(m));
  }
  if (room == -1 || !apart) return;
  const uint32_t p1 = coop_p1_object(m);
  uint32_t player = 0;
  int32_t number = 0;
  if (room == coop_object_room(m, s.p2_object)) {
    player = s.p2_object;
    number = 2;
  } else if (room == coop_object_room(m, p1)) {
    player = p1;
    number = 1;
  }
  if (player == 0) return;
  const uint32_t id = coop_read32(m, player + 16);
  // The game already has the right room and player in play, so nothing needs swapping. A bolt must
  // also match the second id word, since it is one of the five swapped for bolts.
  if (room == in_play && coop_sdata_read(m, SDATA_PLAYER_OBJECT) == player &&
      (type != BOLT || coop_sdata_read(m, SDATA_PLAYER_ID_B) == id))
    return;
  if (room != in_play && !room_slot_jobs_marked(m, room)) return;
  if (coop_called_from_room_load(m)) return;

  RoomInPlay saved{};
  const bool moved = room != in_play;
  if (moved) coop_room_in_play_enter(m, room, &saved);
  constexpr int32_t WORDS[5] = {SDATA_CONTROL, SDATA_PLAYER_OBJECT, SDATA_PLAYER_ID, SDATA_PLAYER_ID_B,
                                SDATA_PLAYER_OBJECT_B};
  const uint32_t values[5] = {coop_read32(m, player + 52), player, id, id, player};
  // The last two words are swapped for bolts alone; the same count serves the restore, so both
  // loops touch the same words.
  const int words = type == BOLT ? 5 : 3;
  uint32_t kept[5] = {};
  for (int i = 0; i < words; ++i) {
    kept[i] = coop_sdata_read(m, WORDS[i]);
    coop_sdata_write(m, WORDS[i], values[i]);
  }
  const uint32_t kept_object = s.creature_run_object;
  // Player 1's object is noted for as long as the call runs. The older value is kept because
  // deliveries can nest, up to SWAP_DEPTH_LIMIT.
  s.creature_run_object = p1;
  ++s.creature_run_count;
  const uint32_t* r = &m->cpu.gpr[3];
  uint32_t result = 0;
  coop_call(m, GUEST_DELIVERY, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}, &result, m->cpu.ps0[1]);
  --s.creature_run_count;
  s.creature_run_object = kept_object;
  for (int i = 0; i < words; ++i) coop_sdata_write(m, WORDS[i], kept[i]);
  if (moved) coop_room_in_play_restore(m, saved);

  const uint64_t frame = coop_frame(m);
  if (enemy_log() &&
      (job.delivery_line_frame == UINT64_MAX || frame >= job.delivery_line_frame + DELIVERY_LINE_FRAMES)) {
    job.delivery_line_frame = frame;
    log_topic("enemy",
              "%u (type %u, room %d) runs as its room's game, player %d the player (event %u, frame %" PRIu64
              ")",
              coop_read32(m, creature + 16), type, room, number, event, frame);
  }
  // The delivery has already run above, so its result is handed back and the game's routine is not
  // run a second time.
  m->cpu.gpr[3] = result;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

void enemy_rooms_reset() {
  // Clears the host's record alone; guest words changed by an open job are not put back here.
  job = {};
  enemy_switch = coop_log_switch = cast_switch = -1;
}
