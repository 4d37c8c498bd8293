// The player state swap (see coop_player.h).
#include "coop/coop_player.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coop/coop_guest.h"
#include "platform/log_line.h"

namespace {

// The five small-data words of the slice, in record order.
constexpr int32_t SLICE_SDATA_WORDS[5] = {-29016, -24032, -23196, -23192, -21996};
// The current-player words, in the order of CoopPlayerGlobals.
constexpr int32_t GLOBALS_WORDS[5] = {-26524, -21492, -21496, -21488, -21484};
// These four are exchanged with coop_state.exchange_words, index for index, each time
// coop_player_globals_swap runs, whether it enters or leaves.
constexpr int32_t EXCHANGE_WORDS[4] = {-22336, -22320, -22316, -22312};

// -1 means the environment has not been asked yet. coop_switch_set then leaves 0 or 1 here, and
// coop_player_reset puts -1 back so that the next use asks again.
int breath_log_switch = -1;
int fin_log_switch = -1;
int events_log_switch = -1;
uint64_t breath_p2_logged_frame = 0;
bool breath_p2_logged = false;

// Copies `size` bytes between guest `address` and `host` when RAM holds them.
void copy_block(Machine* m, uint32_t address, uint8_t* host, uint32_t size, bool save) {
  // Outside RAM nothing moves in either direction, so after such a save the record still holds the
  // bytes of its last good one.
  if (!coop_pointer_ok(m, address, size)) return;
  uint8_t* guest = coop_host(m, address);
  if (save) {
    std::memcpy(host, guest, size);
  } else {
    std::memcpy(guest, host, size);
  }
}

// Called with null it finds a free entry, since a free entry is one whose record is null.
BreathEntry* breath_entry(const CoopPlayer* record) {
  for (BreathEntry& e : coop_state.breath) {
    if (e.record == record) return &e;
  }
  return nullptr;
}

void swap_breath(Machine* m, CoopPlayer* record, bool save) {
  if (!coop_r13_valid(m)) return;
  BreathEntry* entry = breath_entry(record);
  if (save) {
    // The first save of a record claims a free entry. When all are taken the breath is not kept,
    // and a later load of that record gets the default below.
    if (entry == nullptr) entry = breath_entry(nullptr);
    if (entry != nullptr) {
      entry->record = record;
      uint32_t bits = coop_sdata_read(m, SDATA_BREATH);
      std::memcpy(&entry->breath, &bits, 4);
      entry->second_word = coop_sdata_read(m, SDATA_BREATH_WORD);
    }
    if (coop_switch_set("KV_BREATH_LOG", &breath_log_switch)) {
      uint64_t frame = coop_frame(m);
      float breath = coop_read_float(m, coop_sdata_address(m, SDATA_BREATH));
      if (record == &coop_state.player_records[1]) {
        // Player 2's line comes at most once in 30 frames: after one at frame 100 the next comes
        // at 130 or later. The flag lets the first line through whatever the frame is.
        if (!breath_p2_logged || frame >= breath_p2_logged_frame + 30) {
          breath_p2_logged = true;
          breath_p2_logged_frame = frame;
          log_topic("breath", "player 2 %.1f at frame %" PRIu64 "", breath, frame);
        }
      } else if (record == &coop_state.player_records[0] && frame % 30 == 0) {
        log_topic("breath", "player 1 %.1f at frame %" PRIu64 "", breath, frame);
      }
    }
    return;
  }
  if (entry != nullptr) {
    uint32_t bits;
    std::memcpy(&bits, &entry->breath, 4);
    coop_sdata_write(m, SDATA_BREATH, bits);
    coop_sdata_write(m, SDATA_BREATH_WORD, entry->second_word);
  } else {
    // A record that was never saved starts with this breath, and the second word stays as the
    // guest has it.
    coop_sdata_write(m, SDATA_BREATH, 0x433E0000);  // 190.0
  }
}

}  // namespace

// Only the variable's presence counts, so a value of 0 also switches it on.
bool coop_switch_set(const char* name, int* cache) {
  if (*cache < 0) *cache = std::getenv(name) != nullptr ? 1 : 0;
  return *cache == 1;
}

void coop_player_swap(Machine* m, CoopPlayer* record, bool save) {
  swap_breath(m, record, save);
  uint8_t* slice = record->slice;
  // The word at 0x805881BC lies inside the main block, so each player's
  // record carries its own pointer to the 208 bytes. A save reads through
  // the guest's pointer; a load writes through the record's, once the main
  // block (with that pointer) is back in the guest. Reading the guest's
  // pointer before the load would send one player's bytes into the other's.
  uint32_t pointer = save ? coop_read32(m, SLICE_POINTER_ADDRESS) : be_load32(slice + SLICE_POINTER_WORD);
  // The main block goes first because a load needs its own pointer, 284 bytes into this block,
  // back in the guest before the 208 bytes it names are written.
  copy_block(m, SLICE_MAIN_ADDRESS, slice + SLICE_MAIN, SLICE_MAIN_SIZE, save);
  copy_block(m, SLICE_SECOND_ADDRESS, slice + SLICE_SECOND, SLICE_SECOND_SIZE, save);
  if (pointer != 0) copy_block(m, pointer, slice + SLICE_POINTED, SLICE_POINTED_SIZE, save);
  // copy_block checks only that a range lies in RAM, so a wrong r13 could still pass there; it has
  // to be tested here.
  if (coop_r13_valid(m)) {
    copy_block(m, coop_sdata_address(m, -25680), slice + SLICE_SDATA_48, 48, save);
    copy_block(m, coop_sdata_address(m, -23604), slice + SLICE_SDATA_56, 56, save);
    for (int i = 0; i < 5; ++i) {
      uint8_t* word = slice + SLICE_WORDS + 4 * i;
      if (save) {
        // coop_sdata_read gives a host-order value. Storing it big-endian keeps the whole slice in
        // guest byte order, like the blocks copied raw.
        be_store32(word, coop_sdata_read(m, SLICE_SDATA_WORDS[i]));
      } else {
        coop_sdata_write(m, SLICE_SDATA_WORDS[i], be_load32(word));
      }
    }
  }
}

void coop_player_globals_swap(Machine* m, bool enter, CoopPlayerGlobals* saved) {
  uint32_t p2 = coop_state.p2_object;
  uint32_t id = coop_read32(m, p2 + 16);
  uint32_t control = coop_read32(m, p2 + 52);
  if (enter) {
    const uint32_t values[5] = {control, p2, id, id, p2};
    for (int i = 0; i < 5; ++i) {
      saved->words[i] = coop_sdata_read(m, GLOBALS_WORDS[i]);
      coop_sdata_write(m, GLOBALS_WORDS[i], values[i]);
    }
    // The word at r13-21492 names the current player's object. It is noted as player 1's unless it
    // is empty or already player 2's, as it would be on a second enter.
    if (saved->words[1] != 0 && saved->words[1] != p2) coop_state.p1_object_noted = saved->words[1];
  } else {
    for (int i = 0; i < 5; ++i) coop_sdata_write(m, GLOBALS_WORDS[i], saved->words[i]);
  }
  // The same exchange serves both directions, so enter and leave must come in pairs.
  // globals_toggle is 1 between them.
  for (int i = 0; i < 4; ++i) {
    uint32_t guest = coop_sdata_read(m, EXCHANGE_WORDS[i]);
    coop_sdata_write(m, EXCHANGE_WORDS[i], coop_state.exchange_words[i]);
    coop_state.exchange_words[i] = guest;
  }
  coop_state.globals_toggle ^= 1;
}

void coop_player_globals_swap_slot(Machine* m, int enter, CoopPlayerGlobals* saved) {
  coop_player_globals_swap(m, enter != 0, saved);
}

// The outgoing player's slice is always saved before the other is loaded over it. Of the flags
// word only the bit with mask 0x8 belongs to a player: with 0x1C in the guest and player 2's bit
// off, enter notes 0x8 and writes 0x14, and leave turns 0x14 back into 0x1C.
void coop_p2_state_swap(Machine* m, bool enter) {
  uint32_t v = coop_sdata_read(m, SDATA_GAME_FLAGS);
  if (enter) {
    coop_player_swap(m, &coop_state.event_copy, true);
    coop_player_swap(m, &coop_state.player_records[1], false);
    coop_state.p1_bit8_noted = v & GAME_FLAG_BIT8;
    coop_sdata_write(m, SDATA_GAME_FLAGS, (v & ~GAME_FLAG_BIT8) | coop_state.p2_bit8);
    return;
  }
  coop_player_swap(m, &coop_state.player_records[1], true);
  coop_player_swap(m, &coop_state.event_copy, false);
  bool log = coop_switch_set("KV_FIN_LOG", &fin_log_switch) ||
             coop_switch_set("KV_COOP_EVENTS_LOG", &events_log_switch);
  if (log && (v & GAME_FLAG_BIT8) != coop_state.p2_bit8) {
    log_topic("fin", "player 2's bit 8 of r13-24048 %s, theirs (frame %" PRIu64 ")",
              (v & GAME_FLAG_BIT8) != 0 ? "on" : "off", coop_frame(m));
  }
  coop_state.p2_bit8 = v & GAME_FLAG_BIT8;
  uint32_t now = coop_sdata_read(m, SDATA_GAME_FLAGS);
  coop_sdata_write(m, SDATA_GAME_FLAGS, (now & ~GAME_FLAG_BIT8) | coop_state.p1_bit8_noted);
}

void coop_player_reset() {
  for (BreathEntry& e : coop_state.breath) e = {};
  breath_log_switch = -1;
  fin_log_switch = -1;
  events_log_switch = -1;
  breath_p2_logged = false;
  breath_p2_logged_frame = 0;
}
