// The co-op continuations (see coop_continuations.h). The starters live in
// the co-op mode; here is only what runs when player 2's routine returns.
#include "coop/coop_continuations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

namespace {

// Host bytes of [address, address + size) when they all lie in one mirror of
// main memory; else null. Guest records here come from the game's packs and
// are checked before each use.
uint8_t* guest_bytes(Machine* m, uint32_t address, uint32_t size) {
  if (m->ram == nullptr) return nullptr;
  // Both mirrors map to the same host bytes, so either form of an address works.
  for (uint32_t base : {GUEST_CACHED_BASE, GUEST_UNCACHED_BASE}) {
    // The sum is done in 64 bits so that a huge size cannot wrap. The address >= base test is
    // still needed: base - 4 with size 8 would wrap to an end of 4 and pass.
    uint64_t offset = uint64_t{address} - base;
    if (address >= base && offset + size <= m->ram_size) return m->ram + offset;
  }
  return nullptr;
}

bool word_in_ram(Machine* m, uint32_t address, uint32_t* value) {
  const uint8_t* p = guest_bytes(m, address, 4);
  if (p == nullptr) return false;
  *value = be_load32(p);
  return true;
}

// Zero stands both for a stored zero and for an address outside memory; the callers here treat
// both as nothing there.
uint32_t word_or_zero(Machine* m, uint32_t address) {
  uint32_t v = 0;
  return word_in_ram(m, address, &v) ? v : 0;
}

// r13 is the small-data base of the PowerPC ABI. Negative offsets work because the unsigned sum
// wraps modulo 2^32.
uint32_t small_data(Machine* m, int32_t offset) { return m->cpu.gpr[13] + static_cast<uint32_t>(offset); }

// Only presence counts: a variable set to an empty value is still set.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

void run_pack_fixup(Machine* m, uint32_t pack) {
  uint32_t args[1] = {pack};
  guest_call(m, PACK_FIXUP_FUNCTION, args, 1, 0.0, nullptr);
}

// Offers the chain to player_body_load first. When that returns true, nothing is put back here and
// the saved values stay for a later pass. Otherwise the two small-data words and the first load's
// r3 are restored and control goes to the chain's caller, with state 0 disarming it.
bool body_load_finish(Machine* m, uint32_t area) {
  BodyLoadChain& c = body_load_chain;
  if (coop_services.player_body_load(m, area)) return true;
  mem_write32(m, small_data(m, BODY_LOAD_WORD_A), c.saved_word_a);
  mem_write32(m, small_data(m, BODY_LOAD_WORD_B), c.saved_word_b);
  m->cpu.gpr[3] = c.saved_r3;
  m->cpu.pc = m->cpu.lr = c.return_address;
  c.state = 0;
  return true;
}

void list_bodies(Machine* m, uint32_t list) {
  uint32_t count = word_or_zero(m, list);
  LogLine line("player");
  line.add("its bodies (%u):", count);
  // A broken pack may claim any count: 200 names more bodies than any pack holds.
  for (uint32_t j = 0; j < count && j < 200; ++j) {
    // The list holds its count at +0 and 8-byte entries from +8, address then size: body 3 has its
    // address at +32 and its size at +36.
    uint32_t entry = word_or_zero(m, list + 8 + 8 * j);
    if (entry == 0) continue;
    line.add(" %u", j);
    if (const uint8_t* e = guest_bytes(m, entry, 16)) {
      line.add("(%uB,%ub)", word_or_zero(m, list + 12 + 8 * j), unsigned{be_load16(e + 8)});
    }
  }
  line.write();
}

// State 2: a body pack came back; copy the wanted body into its area and
// point the player's list entry at it.
uint32_t body_pack_loaded(Machine* m) {
  BodyLoadChain& c = body_load_chain;
  uint32_t pack = m->cpu.gpr[3];
  run_pack_fixup(m, pack);
  uint32_t list = pack;
  // Normally the bodies are child 1 of the pack, a list that needs its own fixup. For the
  // whole-pack index the pack is that list and has been fixed up already.
  if (c.body_index != BODY_INDEX_WHOLE_PACK) {
    list = coop_services.pack_child(m, pack, 1);
    if (list != 0) run_pack_fixup(m, list);
  }
  // The players' list comes from the first load's result, kept in state 1, not from the pack that
  // just arrived.
  uint32_t players = coop_services.pack_child(m, c.saved_r3, 0);
  uint32_t i = c.body_index;
  uint32_t p = c.player_index;
  uint32_t entry = list != 0 ? word_or_zero(m, list + 8 + 8 * i) : 0;
  uint32_t area = c.destination;
  // Both indices are checked against their list's count before the entries are used; a count that
  // cannot be read is 0 and fails the check.
  if (list != 0 && i < word_or_zero(m, list) && entry != 0 && players != 0 && p < word_or_zero(m, players)) {
    uint32_t size = word_or_zero(m, list + 12 + 8 * i);
    uint32_t limit = body_area_limit(area);
    uint8_t* from = guest_bytes(m, entry, size);
    uint8_t* to = guest_bytes(m, area, size);
    // The limit is tested for 0 first, since limit - area would otherwise wrap to a large room.
    // For area 0x81E00000 the room is 0x81F00000 - 0x81E00000, or 0x100000 bytes.
    bool kept = limit != 0 && size > 0 && size <= limit - area && from != nullptr && to != nullptr;
    if (kept) {
      std::memmove(to, from, size);
      // The entry is written as an offset from the players' list, unlike the absolute addresses
      // read above: area 0x81E00000 with the list at 0x80A00000 stores 0x01400000.
      mem_write32(m, players + 8 + 8 * p, area - players);
      mem_write32(m, players + 12 + 8 * p, size);
      log_topic("player", "%u's body from their chapter's level data (%u bytes kept at 0x%08X)", p, size,
                area);
    } else {
      log_topic("player", "%u's body from their chapter's level data (%u bytes not kept: no room at 0x%08X)",
                p, size, area);
    }
  } else {
    log_topic("player", "no body for %u in their chapter's pack", i);
    if (list != 0) list_bodies(m, list);
  }
  // The area is returned even when no body was kept, so the chain goes on; the player's entry is
  // then unchanged.
  return area;
}

}  // namespace

// Matches exact start addresses only: 0x81C00010 gives 0. The rooms are 1 MiB, 1 MiB, 512 KiB and
// 448 KiB in the order of the cases.
uint32_t body_area_limit(uint32_t area) {
  switch (area) {
    // Player 1's body stays below move-set slot 5 and the form track lists.
    case 0x81C00000:
      return 0x81D00000;
    case 0x81E00000:
      return 0x81F00000;
    case 0x81F00000:
      return 0x81F80000;
    // Player 2's form body stays below the kind records at 0x81FF0000.
    case 0x81F80000:
      return 0x81FF0000;
    default:
      return 0;
  }
}

void coop_save_cpu(const Machine* m, CoopSavedCpu& s, uint32_t resume_pc) {
  save_cpu_registers(m, s);
  s.resume_pc = resume_pc;
}

void coop_restore_cpu(Machine* m, const CoopSavedCpu& s) {
  restore_cpu_registers(m, s);
  m->cpu.pc = s.resume_pc;
}

// Consumes the sentinel once, whether or not the model loaded; that result only picks the log
// text. The registers go back before pending is cleared.
bool char_file_resume(Machine* m) {
  CharFileLoad& load = char_file_load;
  if (load.pending != 1) return false;
  coop_restore_cpu(m, load.saved);
  load.pending = 0;
  log_topic("coop", "character file %d %s", load.character,
            coop_services.model_loaded(m, load.character) ? "loaded" : "did not load");
  return true;
}

bool body_load_resume(Machine* m) {
  BodyLoadChain& c = body_load_chain;
  switch (c.state) {
    case 1:
      // State 1: the first load has returned its result in r3. It and the two words are kept
      // before player_body_load is asked, as body_load_finish puts them back at the end.
      c.saved_r3 = m->cpu.gpr[3];
      c.saved_word_a = mem_read32(m, small_data(m, BODY_LOAD_WORD_A));
      c.saved_word_b = mem_read32(m, small_data(m, BODY_LOAD_WORD_B));
      return body_load_finish(m, 0);
    case 2:
      return body_load_finish(m, body_pack_loaded(m));
    default:
      return false;
  }
}

bool actor_test_resume(Machine* m) {
  ActorTest& t = actor_test;
  // The return address doubles as the armed flag and is cleared on the way out, so one arming
  // serves one return.
  if (t.return_address == 0) return false;
  uint32_t r3 = m->cpu.gpr[3];
  int16_t offset = coop_state.actor_pointer_offset;
  uint32_t actor = 0;
  bool have_actor = word_in_ram(m, r3 + static_cast<uint32_t>(int32_t{offset}), &actor);
  // An offset of 0 means there is no actor pointer to follow; the return to the caller still
  // happens.
  if (offset != 0 && have_actor) {
    if (uint8_t* a = guest_bytes(m, actor, 160)) {
      log_topic("player", "TEST made 0x%08X actor 0x%08X kind %d model %d -> keep %d", r3, actor,
                int{static_cast<int16_t>(be_load16(a + 152))}, int{static_cast<int16_t>(be_load16(a + 154))},
                static_cast<int>(t.keep_bits));
      // Bit 1 keeps the kind and bit 2 the model, so 3 writes both. The 160 bytes checked above
      // cover both halfwords, at 152 and 154.
      if (t.keep_bits & 1) be_store16(a + 152, static_cast<uint16_t>(t.kind_to_keep));
      if (t.keep_bits & 2) be_store16(a + 154, static_cast<uint16_t>(coop_state.chapter_character));
    }
  }
  m->cpu.pc = m->cpu.lr = t.return_address;
  t.return_address = 0;
  return true;
}

bool form_moves_resume(Machine* m) { return coop_services.form_moves_fit(m); }

bool p2_script_resume(Machine* m) {
  P2ScriptRun& r = p2_script_run;
  if (r.running != 1) return false;
  r.running = 0;
  // Must be read before stopped is cleared on the next line, or a stopped script would count as
  // ended by itself.
  r.ended_itself = r.stopped == 0 ? 1 : 0;
  r.stopped = 0;
  if (r.as_use == 1) {
    bool use_was_pending = r.use_pending == 1;
    if (use_was_pending) {
      r.use_pending = 0;
      // Only the first matching slot is emptied, so a second pending use of the same script stays
      // queued.
      for (uint32_t& script : coop_state.pending_use_scripts) {
        if (script == r.script) {
          script = 0;
          break;
        }
      }
    }
    if (uint8_t* record = guest_bytes(m, P2_SCRIPT_RECORD, P2_SCRIPT_RECORD_SIZE)) {
      // Player 2's record is kept before player 1's is copied over it; the other order would lose
      // it.
      std::memcpy(r.record_p2, record, P2_SCRIPT_RECORD_SIZE);
      std::memcpy(record, r.record_p1, P2_SCRIPT_RECORD_SIZE);
    }
    if (r.zones_room != 0) coop_services.zones_swap(m, r.zones_room, 0);
    coop_services.reload_counts_swap(m, 0);
    if (r.slots_changed == 1) {
      mem_write32(m, small_data(m, -23276), r.saved_room.room);
      mem_write32(m, 0x8058AFC0, r.saved_room.active_slot);
      mem_write32(m, 0x8058AFC4, r.saved_room.previous_slot);
      r.slots_changed = 0;
    }
    coop_services.player_globals_swap(m, 0, &r.saved_globals);
    // A changed count means a room was requested while the script ran.
    if (coop_state.room_request_count != r.room_request_count) coop_state.hand_over_count = 0;

    // Read after the swaps above, so this is the word as they leave it.
    uint32_t busy = mem_read32(m, small_data(m, -23344));
    uint32_t u = busy;
    if (use_was_pending) {
      // Drops the bits that were already up before the use: busy 0x6 with 0x2 before leaves 0x4.
      u &= ~r.busy_before;
    } else if (coop_state.change_ticket_active != 0 &&
               (coop_state.change_hold_ticket == 1 || coop_state.change_hold_ticket == 2)) {
      uint8_t ticket = coop_state.change_hold_ticket;
      // The bits are crossed: ticket 2 tests bit 1 and ticket 1 tests bit 2.
      uint32_t direction = ticket == 2 ? 1u : 2u;
      // The ticket is compared again after the two service calls, so the bits are dropped only if
      // it is still the same one.
      if ((coop_services.stayer_presses_mode() & direction) != 0 && coop_services.stayer_in_ticket_room(m) &&
          coop_state.change_hold_ticket == ticket) {
        u &= ~r.busy_before;
        if ((coop_state.logged_once & COOP_LOGGED_STAYER_USE) == 0) {
          coop_state.logged_once |= COOP_LOGGED_STAYER_USE;
          if (env_set("KV_COOP_ENEMY_LOG") || env_set("KV_COOP_LOG")) {
            log_topic("stayer",
                      "player 2's use is up by its own bits only: 0x%X (busy 0x%X, before 0x%X; script %d "
                      "frame %llu)",
                      u, busy, r.busy_before, static_cast<int>(r.script),
                      static_cast<unsigned long long>(m->cpu.tb / TB_TICKS_PER_FRAME));
          }
        }
      }
    }
    // Without a new room request, remaining busy bits (unless play is held) or keep_screen leave
    // the screen up. Otherwise the cameras are handed back through cameras_lend, unless keep_looks
    // is 1.
    if (coop_state.room_request_count == r.room_request_count &&
        ((u != 0 && coop_state.p2_play_hold != 1) || r.keep_screen == 1)) {
      coop_state.screen = 1;
    } else if (r.keep_looks != 1) {
      coop_services.cameras_lend(m, 0);
    }
  }
  // Comes last, and for scripts that were no use as well: the services above work on the same
  // machine, and the interrupted code needs its own registers and PC.
  coop_restore_cpu(m, r.saved);
  return true;
}

CoopContinuation hle_coop_continuation(Machine* m, uint32_t pc) {
  bool consumed = false;
  switch (pc) {
    case CHAR_FILE_RESUME:
      consumed = char_file_resume(m);
      break;
    case BODY_LOAD_RESUME:
      consumed = body_load_resume(m);
      break;
    case ACTOR_TEST_RESUME:
      consumed = actor_test_resume(m);
      break;
    case FORM_MOVES_RESUME:
      // Armed by the co-op mode's watch; a decline lets the PC go.
      if (form_moves_resume(m)) return CoopContinuation::consumed;
      return CoopContinuation::declined;
    case P2_SCRIPT_RESUME:
      consumed = p2_script_resume(m);
      break;
    default:
      return CoopContinuation::unarmed;
  }
  // A sentinel reached while its state machine is idle is reported as unarmed, the same as a PC
  // that is not a co-op sentinel.
  return consumed ? CoopContinuation::consumed : CoopContinuation::unarmed;
}
