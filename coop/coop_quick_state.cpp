// The co-op quick-state blocks, the COOP load and the fix-ups after a load
// (see coop_quick_state.h).
#include "coop/coop_quick_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#include "coop/fights/fight_events.h"

#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/fights/fight_events.h"
#include "coop/frame/frame_state.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/completion_queue.h"
#include "sdk/os/completion_state.h"

namespace {

int coop_log_switch = -1;

// Each address holds a guest pointer to a slot's record. The room is the upper half of the word at
// 33088, and the loaded byte at 33090 lies in the lower half of that same word: 0x00120100 means
// room 18, loaded.
constexpr uint32_t ROOM_SLOT_POINTERS[2] = {0x8058AFCC, 0x8058AFD0};
constexpr uint32_t ROOM_SLOT_ROOM_WORD = 33088;
constexpr uint32_t ROOM_SLOT_LOADED_BYTE = 33090;
constexpr uint32_t CLOSEUP_KIND_A = 0x80307108;
constexpr uint32_t CLOSEUP_KIND_B = 0x80307128;
constexpr uint32_t CLOSEUP_KIND_SELECT = 0x80307148;
constexpr uint32_t STREAM_ROUTINE = 0x801A294C;
// The words expected at the start of STREAM_ROUTINE. clear_stuck_streams compares them with guest
// memory before it relies on any of the fixed stream addresses below.
constexpr uint32_t STREAM_ROUTINE_WORDS[7] = {0x9421FFF0, 0x7C0802A6, 0x90010014, 0x93E1000C,
                                              0x38A00000, 0x3C60805E, 0x3863B410};
constexpr uint32_t STREAM_RECORDS[3] = {0x805DB410, 0x805DB494, 0x805DB518};
constexpr uint32_t STREAM_READ_WORD = 0x74;
constexpr uint32_t STREAM_CALLBACK_ARGUMENT = 0x14;

// Writes 16 bytes. loaded_character is left out; the block's reload bits carry what matters of it.
void store_slot(uint8_t* at, const MoveSetSlot& slot) {
  coop_le_store(at, slot.character);
  coop_le_store(at + 4, slot.part);
  coop_le_store(at + 8, slot.header);
  coop_le_store(at + 12, slot.entries);
}

void load_slot(const uint8_t* at, bool reload, MoveSetSlot& slot) {
  slot.character = coop_le_load<int32_t>(at);
  slot.part = coop_le_load<int32_t>(at + 4);
  slot.header = coop_le_load<uint32_t>(at + 8);
  slot.entries = coop_le_load<uint32_t>(at + 12);
  // No character is -2, so a slot loaded with `reload` set always differs from what it wants, and
  // slot_wants_reload stays true for a wanted character. Otherwise the wanted set counts as the
  // loaded one.
  slot.loaded_character = reload ? -2 : slot.character;
}

// A set was wanted that was not the loaded one: it must be loaded again.
bool slot_wants_reload(const MoveSetSlot& slot) {
  // A negative character means that no set is wanted, so an empty slot never asks for a load.
  return slot.character >= 0 && slot.character != slot.loaded_character;
}

// What was kept in a door's window is let go: no kept press or way out
// outlives a load, whether or not it still matches what was noted with it.
void let_go_window(int player) {
  WindowKept& w = coop_state.window_kept[player];
  // `matches` only chooses the wording of the log line; the kept press is let go either way.
  bool matches = w.b_marked != 0 && w.b_prompt == w.noted_prompt && w.b_word == w.noted_word;
  if (w.b_active != 0 && coop_switch_set("KV_COOP_LOG", &coop_log_switch)) {
    log_topic("coop", "player %d's kept B (prompt %d script %d) let go: %s", player + 1, w.b_prompt,
              w.b_script, matches ? "a state load (kept in a door's window)" : "a state load");
  }
  w.b_active = 0;
  // Only a way out that still matches its note is logged and cleared here. coop_state_load empties
  // both window records right after these calls, so whatever is left goes then.
  if (w.way_out_kept != 0 && w.way_out_marked != 0 && w.way_out_id == w.noted_way_out_id) {
    log_topic("stayer", "player %d's way out from a door's window let go: a state load", player + 1);
    w.way_out_kept = 0;
  }
}

int32_t object_room(Machine* m, uint32_t object) {
  uint32_t block = coop_read32(m, object + 52);
  // 596 bytes cover the room word at 592. The result is -1 when the object or its block cannot be
  // read, which callers must keep apart from a real room.
  if (!coop_pointer_ok(m, block, 596)) return -1;
  return static_cast<int32_t>(coop_read32(m, block + 592));
}

int32_t slot_room(Machine* m, int slot) {
  uint32_t record = coop_read32(m, ROOM_SLOT_POINTERS[slot]);
  if (!coop_pointer_ok(m, record, ROOM_SLOT_ROOM_WORD + 4)) return -1;
  // A slot whose room is not loaded answers -1 even if a room number still stands in its record.
  if (coop_host(m, record)[ROOM_SLOT_LOADED_BYTE] == 0) return -1;
  return static_cast<int32_t>(coop_read32(m, record + ROOM_SLOT_ROOM_WORD) >> 16);
}

// A callback can be in two places: running at this moment, already out of the queue, or still
// waiting in the ring. The second bound on i keeps a count larger than the ring from visiting
// entries twice.
bool stream_callback_pending(uint32_t argument) {
  if (callback_injection.in_progress != 0 && callback_injection.callback == STREAM_ROUTINE &&
      static_cast<uint32_t>(callback_injection.channel) == argument) {
    return true;
  }
  for (uint32_t i = 0; i < completion_queue.count && i < COMPLETION_QUEUE_SIZE; ++i) {
    const CompletionCallback& c =
        completion_queue.entries[(completion_queue.head + i) % COMPLETION_QUEUE_SIZE];
    if (c.function == STREAM_ROUTINE && static_cast<uint32_t>(c.channel) == argument) return true;
  }
  return false;
}

void clear_stuck_streams(Machine* m) {
  // With other code at the routine's address, the record addresses may mean something else, so
  // nothing is touched.
  for (uint32_t i = 0; i < 7; ++i) {
    if (coop_read32(m, STREAM_ROUTINE + 4 * i) != STREAM_ROUTINE_WORDS[i]) return;
  }
  for (uint32_t stream = 0; stream < 3; ++stream) {
    uint32_t record = STREAM_RECORDS[stream];
    if (!coop_pointer_ok(m, record, STREAM_READ_WORD + 4)) continue;
    // A stream counts as stuck when its first byte is set, its read word is not zero and no
    // callback for it is running or queued. One whose callback is still to come is left to that
    // callback.
    if (coop_host(m, record)[0] == 0 || coop_read32(m, record + STREAM_READ_WORD) == 0) continue;
    if (stream_callback_pending(record + STREAM_CALLBACK_ARGUMENT)) continue;
    coop_write32(m, record + STREAM_READ_WORD, 0);
    log_topic("hle", "disc stream %u: cleared a stuck read (state from an older build)", stream);
  }
}

// Saving and loading both use this test, so a trip that is written in states 2 to 6 is also one
// that the load accepts.
bool tome_trip_kept(uint32_t state) { return state >= 2 && state <= 6; }

}  // namespace

CoopState coop_state_none() {
  // Everything starts at zero; the lines below set only the fields whose empty value is something
  // else. For ids and rooms that is -1, since 0 could be a real one, and NaN does the same for a
  // height.
  CoopState s{};
  s.tome_owner = -1;
  s.prompt_id = -1;
  s.tome_copy_wait_prompt = -1;
  s.closeup_input_mode = -1;
  s.arrival_scene = -1;
  s.p2_prompt = -1;
  s.p2_b_next_look_prompt = -1;
  s.p2_closeup_press_prompt = -1;
  s.ticket_room = -1;
  s.p2_counts_as_player = 1;
  s.p1_model = -1;
  s.p2_stood_height = std::numeric_limits<float>::quiet_NaN();
  s.p1_prompt_id = -1;
  s.camera_choice.p1_came_into_room = -1;
  s.camera_choice.p1_came_change = -1;
  s.camera_choice.came_in_said_change = -1;
  for (float& f : s.detail_factors) f = 1.0f;
  s.subtitle_speaker = 1;
  s.deferred_music.room = -1;
  for (int32_t& room : s.room_slot_rooms) room = -1;
  for (MoveSetSlot& slot : s.move_set_slots) slot = {-1, -1, 0, 0, -1};
  return s;
}

bool coop_save_must_wait() {
  // These are things under way that the COOP block has no place for. coop_state_load resets many
  // of them, such as the running script, the waiting scripts and the kept Tome items, so a state
  // taken in the middle would come back without them.
  const CoopState& s = coop_state;
  return s.p2_equipment_swapped != 0 || s.p2_own_closeup != 0 || s.p2_words_flags[0] != 0 ||
         s.p2_words_flags[1] != 0 || s.p2_own_find != 0 || p2_script_run.running != 0 ||
         s.p2_scripts_waiting > 0 || s.p2_words_hold != 0 || s.enemy_route_jobs[0] != 0 ||
         s.enemy_route_jobs[1] != 0 || s.kept_tome_items != 0 || s.subtitle_copy_in_use != 0;
}

bool game_menu_page_holds_pad() {
  // The page counts as open while no page has closed since the count was noted: noted at 4, it
  // holds the pad until the count reads 5. The count never goes back, so an old request cannot
  // become valid again.
  return coop_state.game_menu_request != 0 && coop_state.game_menu_close_count == coop_page_close_count();
}

size_t coop_block_size() { return COOP_BLOCK_SIZE; }

void coop_block_save(uint8_t* d) {
  const CoopState& s = coop_state;
  // Clearing first gives the bytes between the fields a fixed value, so equal states give equal
  // blocks.
  std::memset(d, 0, COOP_BLOCK_SIZE);
  coop_le_store(d + COOP_AT_P2_OBJECT, s.p2_object);
  coop_le_store(d + COOP_AT_COPIES_OWNER, s.copies_owner);
  std::memcpy(d + COOP_AT_COPIES, s.copies, COOP_COPIES_BYTES);
  uint32_t lost = 0;
  // The block has room for only the first COOP_COPIES_KEPT entries in full. Later ones that still
  // have a copy node are counted for the log, because the load will not bring them back.
  for (uint32_t i = COOP_COPIES_KEPT; i < COOP_COPY_COUNT; ++i) lost += s.copies[i].copy_node != 0 ? 1 : 0;
  if (lost != 0) {
    log_topic("coop", "%u of player 2's copies (entries %u and on) not kept by a quick state", lost,
              COOP_COPIES_KEPT);
  }
  std::memcpy(d + COOP_AT_RECORDS, s.player_records[0].slice, COOP_PLAYER_SLICE_SIZE);
  std::memcpy(d + COOP_AT_RECORDS + COOP_PLAYER_SLICE_SIZE, s.player_records[1].slice,
              COOP_PLAYER_SLICE_SIZE);
  store_slot(d + COOP_AT_SLOT0, s.move_set_slots[0]);
  store_slot(d + COOP_AT_SLOT1, s.move_set_slots[1]);
  coop_le_store(d + COOP_AT_P1_MODEL, s.p1_model);
  d[COOP_AT_RECORD_VALID] = s.p2_record_valid != 0 ? 1 : 0;
  d[COOP_AT_OUT_OF_THE_WAY] = s.p2_out_of_the_way != 0 ? 1 : 0;
  d[COOP_AT_COUNTS_AS_PLAYER] = s.p2_counts_as_player != 0 ? 1 : 0;
  // Bit 0 stands for slot 0 and bit 1 for slot 1, so 3 means that both sets have to be loaded
  // again. coop_state_load hands each bit to load_slot.
  d[COOP_AT_RELOAD_BITS] = static_cast<uint8_t>((slot_wants_reload(s.move_set_slots[0]) ? 1 : 0) |
                                                (slot_wants_reload(s.move_set_slots[1]) ? 2 : 0));
}

// The resets down to just_loaded run for every load, with or without a block. A null block then
// leaves the game without player 2, while a real one fills in the saved fields over the cleared
// state.
void coop_state_load(const uint8_t* block) {
  CoopState& s = coop_state;
  // Nothing under way before the load is still under way after it.
  s.route_job_open = 0;
  s.route_job_room = 0;
  // The remembered player-1 id and player 2's hazard stamp name the world of
  // before the load.
  fight_events_loaded();
  s.change_ticket_active = 0;
  s.change_hold_ticket = 0;
  s.held_request_active = 0;
  // The log lines need the old count, so it is cleared only after the loop. The bound of 4 limits
  // the reads whatever the count says.
  for (uint32_t i = 0; i < s.kept_tome_items && i < 4; ++i) {
    log_topic("stayer", "player 2's kept Tome item script %d dropped: a state load",
              s.kept_tome_item_scripts[i]);
  }
  s.kept_tome_items = 0;
  let_go_window(0);
  let_go_window(1);
  for (WindowKept& w : s.window_kept) w = {};
  for (uint32_t& c : s.stayer_counters) c = 0;
  // Only slots 0 and 1 are in the block. Marking the others as holding nothing makes any set they
  // want differ from the loaded one, so it is loaded again.
  for (uint32_t i = 2; i < MOVE_SET_SLOT_COUNT; ++i) s.move_set_slots[i].loaded_character = -1;
  s.subtitle_copy_in_use = 0;
  s.p2_words_flags[0] = s.p2_words_flags[1] = 0;
  s.p2_own_closeup = 0;
  s.p2_own_find = 0;
  s.hidden_others_count = 0;
  s.p1_in_p2_view = 0;
  s.p2_scripts_waiting = 0;
  p2_script_run = {};
  s.screen = 0;
  s.turn = 0;
  s.lent = 0;
  s.tome_owner = -1;
  s.just_loaded = 1;

  if (block == nullptr) {
    s.p2_object = 0;
    s.p2_record_valid = 0;
    s.p2_out_of_the_way = 0;
    std::memset(s.copies, 0, sizeof(s.copies));
    s.copies_owner = 0;
    for (MoveSetSlot& slot : s.move_set_slots) slot = {-1, -1, 0, 0, -1};
    return;
  }
  s.p2_object = coop_le_load<uint32_t>(block + COOP_AT_P2_OBJECT);
  s.copies_owner = coop_le_load<uint32_t>(block + COOP_AT_COPIES_OWNER);
  // Entries 0 to 20 come back whole; entry 21's thing id is in the block
  // but its copy node is not, so it is cleared whole and free.
  std::memset(s.copies, 0, sizeof(s.copies));
  std::memcpy(s.copies, block + COOP_AT_COPIES, COOP_COPIES_KEPT * sizeof(CoopCopyEntry));
  std::memcpy(s.player_records[0].slice, block + COOP_AT_RECORDS, COOP_PLAYER_SLICE_SIZE);
  std::memcpy(s.player_records[1].slice, block + COOP_AT_RECORDS + COOP_PLAYER_SLICE_SIZE,
              COOP_PLAYER_SLICE_SIZE);
  uint8_t reload = block[COOP_AT_RELOAD_BITS];
  load_slot(block + COOP_AT_SLOT0, (reload & 1) != 0, s.move_set_slots[0]);
  load_slot(block + COOP_AT_SLOT1, (reload & 2) != 0, s.move_set_slots[1]);
  s.p2_record_valid = block[COOP_AT_RECORD_VALID] != 0 ? 1 : 0;
  // The record carries its own valid flag, which has to agree with p2_record_valid after the load.
  s.player_records[1].flags[0] = s.p2_record_valid;
  s.p2_out_of_the_way = block[COOP_AT_OUT_OF_THE_WAY] != 0 ? 1 : 0;
  s.p2_counts_as_player = block[COOP_AT_COUNTS_AS_PLAYER] != 0 ? 1 : 0;
  s.p1_model = coop_le_load<int32_t>(block + COOP_AT_P1_MODEL);
}

// Looks at the block alone and leaves coop_state untouched, so it can be asked before a load. The
// block must not be null.
bool coop_block_has_player2(const uint8_t* block) {
  return coop_le_load<uint32_t>(block + COOP_AT_P2_OBJECT) != 0 && block[COOP_AT_OUT_OF_THE_WAY] == 0;
}

size_t coop_globals_block_size() { return COOP_GLOBALS_BLOCK_SIZE; }

void coop_globals_block_save(uint8_t* d) {
  // The five spell words take bytes 0 to 19, the four exchange words 20 to 35, and the version is
  // the single byte at 36.
  std::memset(d, 0, COOP_GLOBALS_BLOCK_SIZE);
  for (int i = 0; i < 5; ++i) coop_le_store(d + 4 * i, coop_state.quick_spells[i]);
  for (int i = 0; i < 4; ++i) coop_le_store(d + 20 + 4 * i, coop_state.exchange_words[i]);
  d[36] = COOP_GLOBALS_VERSION;
}

void coop_globals_block_load(const uint8_t* block) {
  CoopState& s = coop_state;
  std::memset(s.quick_spells, 0, sizeof(s.quick_spells));
  std::memset(s.exchange_words, 0, sizeof(s.exchange_words));
  if (block != nullptr) {
    // The version guards the spells alone. A block with another version gives zeros for them, but
    // its exchange words are still taken.
    if (block[36] == COOP_GLOBALS_VERSION) {
      for (int i = 0; i < 5; ++i) s.quick_spells[i] = coop_le_load<uint32_t>(block + 4 * i);
    }
    for (int i = 0; i < 4; ++i) s.exchange_words[i] = coop_le_load<uint32_t>(block + 20 + 4 * i);
  }
  s.globals_toggle = 0;  // the game holds player 1's values
}

size_t coop_spells_block_size() { return COOP_SPELLS_BLOCK_SIZE; }

void coop_spells_block_save(uint8_t* d) {
  // Twelve spell words lie at 0, their companions at 48, the mask at 96 and the held flag, widened
  // to a word, at 100.
  for (int i = 0; i < 12; ++i) {
    coop_le_store(d + 4 * i, coop_state.spell_words[i]);
    coop_le_store(d + 48 + 4 * i, coop_state.spell_companions[i]);
  }
  coop_le_store(d + 96, coop_state.spell_mask);
  coop_le_store<uint32_t>(d + 100, coop_state.spells_held != 0 ? 1 : 0);
}

void coop_spells_block_load(const uint8_t* block) {
  CoopState& s = coop_state;
  // Cleared before the null test: without a block the old words stay in memory, but are no longer
  // marked as held.
  s.spells_held = 0;
  if (block == nullptr) return;
  for (int i = 0; i < 12; ++i) {
    s.spell_words[i] = coop_le_load<uint32_t>(block + 4 * i);
    s.spell_companions[i] = coop_le_load<uint32_t>(block + 48 + 4 * i);
  }
  s.spell_mask = coop_le_load<uint32_t>(block + 96);
  s.spells_held = coop_le_load<uint32_t>(block + 100) != 0 ? 1 : 0;
}

size_t coop_kinds_block_size() { return COOP_KINDS_BLOCK_SIZE; }
void coop_kinds_block_save(uint8_t* d) { std::memcpy(d, coop_state.reload_counts, COOP_KINDS_BLOCK_SIZE); }

void coop_kinds_block_load(const uint8_t* block) {
  std::memset(coop_state.reload_counts, 0, sizeof(coop_state.reload_counts));
  if (block != nullptr) std::memcpy(coop_state.reload_counts, block, COOP_KINDS_BLOCK_SIZE);
  // The nesting depth is not in the block. It starts again at 0, since no reload from before the
  // load is still open.
  coop_state.reload_nesting[0] = coop_state.reload_nesting[1] = 0;
}

size_t coop_prompt_block_size() { return COOP_PROMPT_BLOCK_SIZE; }

void coop_prompt_block_save(uint8_t* d) {
  coop_le_store(d, coop_state.prompt_handle);
  coop_le_store(d + 4, coop_state.prompt_value);
  coop_le_store(d + 8, coop_state.prompt_object);
  coop_le_store(d + 12, coop_state.prompt_id);
}

// Besides the prompt, this ends any shared Tome of the running game, even when the block is null.
// That is why it has to run before the trip's loader, whose result it would otherwise wipe.
void coop_prompt_block_load(const uint8_t* block) {
  CoopState& s = coop_state;
  if (block != nullptr) {
    s.prompt_handle = coop_le_load<uint32_t>(block);
    s.prompt_value = coop_le_load<uint32_t>(block + 4);
    s.prompt_object = coop_le_load<uint32_t>(block + 8);
    s.prompt_id = coop_le_load<int32_t>(block + 12);
  } else {
    s.prompt_handle = s.prompt_value = s.prompt_object = 0;
    s.prompt_id = -1;
  }
  // All Tome sharing is closed; "COTT", loaded next, may bring a kept trip back.
  s.tome_copy_wait_prompt = -1;
  s.tome_trip = {};
  s.tome_copy_up = 0;
  s.tome_copy_is_p1s = 0;
  s.tome_world_behind = 0;
  s.world_tick = 0;
  s.tome_shared_in_p2_half = 0;
  s.tome_page_in_half = 0;
  s.split_view_state = 0;
  std::memset(s.tome_copy_books, 0, sizeof(s.tome_copy_books));
  // The render side forgets the shared Tome's views too.
  coop_set_split_view_state(0);
  coop_set_unpaced(false);
  coop_set_split_held_view(-1);
}

size_t coop_tome_trip_block_size() { return COOP_TOME_TRIP_BLOCK_SIZE; }

void coop_tome_trip_block_save(uint8_t* d) {
  std::memset(d, 0, COOP_TOME_TRIP_BLOCK_SIZE);
  // A trip that has not reached a kept state is not worth keeping.
  if (tome_trip_kept(coop_state.tome_trip.state))
    std::memcpy(d, &coop_state.tome_trip, COOP_TOME_TRIP_BLOCK_SIZE);
}

void coop_tome_trip_block_load(const uint8_t* block) {
  TomeTripState& t = coop_state.tome_trip;
  t = {};
  if (block == nullptr) return;
  std::memcpy(&t, block, COOP_TOME_TRIP_BLOCK_SIZE);
  // The state comes from saved data, so it is tested again; anything outside 2 to 6 drops the
  // whole trip rather than leaving part of it.
  if (!tome_trip_kept(t.state)) {
    t = {};
    return;
  }
  t.step_stamp = 0;
  t.step_flag = 0;
  // The count in the block belongs to the run that saved it, and these loaders do not restore
  // change_count. The trip is therefore tied to one past the present count: 7 gives 8.
  t.change_count = static_cast<uint32_t>(coop_state.change_count) + 1;
  log_topic("tome-trip", "a state loaded with the trip in state %u (A player %u, B player %u)", t.state,
            t.player_a, t.player_b);
}

size_t coop_forms_block_size() { return COOP_FORMS_BLOCK_SIZE; }

void coop_forms_block_save(uint8_t* d) {
  // The twelve bodies come first, then from byte 48 three source words for each form. Form 2's
  // second source is at 48 + 24 + 4 = 76.
  for (int i = 0; i < 12; ++i) {
    coop_le_store(d + 4 * i, coop_state.form_bodies[i]);
    for (int j = 0; j < 3; ++j) coop_le_store(d + 48 + 12 * i + 4 * j, coop_state.form_body_sources[i][j]);
  }
}

void coop_forms_block_load(const uint8_t* block) {
  CoopState& s = coop_state;
  std::memset(s.form_bodies, 0, sizeof(s.form_bodies));
  std::memset(s.form_body_sources, 0, sizeof(s.form_body_sources));
  std::memset(s.form_fit_words, 0, sizeof(s.form_fit_words));  // every form's moves are fitted again
  if (block == nullptr) {
    log_topic("player",
              "this save has no forms' own bodies (made before they were kept): a player in a form "
              "loses their shape at their next new move. Make the save again from Jump to Game.");
    return;
  }
  // Only decides whether the log line is written; a block full of zeros loads without a word.
  bool any = false;
  for (int i = 0; i < 12; ++i) {
    s.form_bodies[i] = coop_le_load<uint32_t>(block + 4 * i);
    any = any || s.form_bodies[i] != 0;
    for (int j = 0; j < 3; ++j)
      s.form_body_sources[i][j] = coop_le_load<uint32_t>(block + 48 + 12 * i + 4 * j);
  }
  if (any) log_topic("player", "the forms' own bodies from the save");
}

bool coop_p1_arrival_mark(float position[3], uint32_t* frame) {
  // Without a mark neither output is written, so the caller may use them only after true.
  if (coop_state.arrival_mark_set == 0) return false;
  for (int i = 0; i < 3; ++i) position[i] = coop_state.arrival_position[i];
  *frame = coop_state.arrival_frame;
  return true;
}

// Runs once the guest memory and the co-op blocks are both back: it compares guest words with
// p2_object, which the COOP block restores. The holds cleared first belong to the game that was
// running before.
void state_load_fixups(Machine* m) {
  CoopState& s = coop_state;
  s.p2_own_hold = 0;
  s.stayer_words_hold = 0;
  s.stayer_find_hold = 0;
  s.p1_closeup_hold = 0;
  s.closeup_input_mode = -1;

  if (coop_room_slots() == 2 && coop_r13_valid(m)) {
    s.room_slot_rooms[0] = slot_room(m, 0);
    s.room_slot_rooms[1] = slot_room(m, 1);
    log_topic("rooms", "the load's slots: %d and %d", s.room_slot_rooms[0], s.room_slot_rooms[1]);
    if (s.mod_coop == 1 && s.p2_object != 0) {
      int32_t in_play = static_cast<int32_t>(coop_sdata_read(m, SDATA_ROOM_IN_PLAY));
      // The other room is the slot that is not in play. With slots 12 and 7 and room 7 in play it
      // is 12, and a player 2 in room 12 is sent to rejoin in 7. If neither slot is in play there
      // is no other room.
      int32_t other = in_play == s.room_slot_rooms[0]   ? s.room_slot_rooms[1]
                      : in_play == s.room_slot_rooms[1] ? s.room_slot_rooms[0]
                                                        : -1;
      int32_t p2_room = object_room(m, s.p2_object);
      // The test against -1 matters because object_room also answers -1 when it cannot read a
      // room; the two must not count as a match.
      if (other != -1 && p2_room == other) {
        s.rejoin = {1, s.change_count, in_play};
        log_topic("stay", "a state saved apart: player 2 (room %d) goes to player 1 in room %d", p2_room,
                  in_play);
      }
    }
  }

  if (s.mod_coop == 1 && coop_pointer_ok(m, CLOSEUP_KIND_SELECT, 4)) {
    // The lowest bit of the select word chooses which of the two kind words is current. For
    // example, select 5 reads kind B; with kind 3 and busy 6, bit 2 of busy is set and the hold
    // becomes 1.
    uint32_t kind =
        coop_read32(m, (coop_read32(m, CLOSEUP_KIND_SELECT) & 1) != 0 ? CLOSEUP_KIND_B : CLOSEUP_KIND_A);
    uint32_t busy = coop_sdata_read(m, SDATA_BUSY);
    s.p1_closeup_hold = (busy & 2) != 0 && (kind == 2 || kind == 3) ? 1 : 0;
    if (s.p1_closeup_hold != 0) {
      log_topic("coop", "the state loaded inside player 1's close-up (kind %u, busy %u)", kind, busy);
    }
  }

  completion_restamp(m);
  // Looks through the completion queue for callbacks still to come, so the queue must already be
  // the loaded state's.
  clear_stuck_streams(m);
  // The movie file the old state had open is no longer open.
  dvd_open_movie = 0;
  turn_state_loaded();
  coop_frame_state_loaded();
}

// Each row ties a block's tag to its size, save and load functions. COPR has to stay ahead of
// COTT, because its loader clears the trip that COTT restores. Every loader here accepts null for
// a block that a state lacks.
const CoopBlockRow coop_block_rows[COOP_BLOCK_ROW_COUNT] = {
    {"COOP", coop_block_size, coop_block_save, coop_state_load},
    {"COMG", coop_globals_block_size, coop_globals_block_save, coop_globals_block_load},
    {"COSP", coop_spells_block_size, coop_spells_block_save, coop_spells_block_load},
    {"COKN", coop_kinds_block_size, coop_kinds_block_save, coop_kinds_block_load},
    {"COPR", coop_prompt_block_size, coop_prompt_block_save, coop_prompt_block_load},
    {"COTT", coop_tome_trip_block_size, coop_tome_trip_block_save, coop_tome_trip_block_load},
    {"COFM", coop_forms_block_size, coop_forms_block_save, coop_forms_block_load},
};

int coop_block_fuzz_one(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the row: with seven rows, 9 picks row 2. The remaining bytes are cut or
  // filled up with zeros to the row's size, because the loaders take no length and read a whole
  // block.
  const CoopBlockRow& row = coop_block_rows[data[0] % COOP_BLOCK_ROW_COUNT];
  std::vector<uint8_t> block(row.size(), 0);
  std::memcpy(block.data(), data + 1, std::min(size - 1, block.size()));
  row.load(block.data());
  std::vector<uint8_t> again(row.size(), 0);
  // Saving again runs the save code over whatever the load accepted. Both work on the global
  // coop_state, which stays changed afterwards.
  row.save(again.data());
  return 0;
}
