// Player 2's own rounds. The game keeps the rounds loaded for a kind of
// weapon or ammunition in the kind's record, which both players share:
// player 2's counts are kept here and swapped into the kind records while
// player 2's turn (or a call run as player 2) runs, and player 2's reloads
// look for ammunition and load from their own counts. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr uint32_t P2_KIND_COPIES = 0x81FF0000;  // 31 records of 88 bytes
inline constexpr uint32_t P2_KIND_COPY_SIZE = 88;
inline constexpr uint32_t P2_KIND_COPY_COUNT = 31;
inline constexpr uint32_t P2_KIND_COPY_TABLE = 0x81FF0B00;  // the kind each copy stands for
inline constexpr uint32_t KIND_COUNT = 68;                  // u16 rounds loaded
inline constexpr uint32_t KIND_KEY = 76;
inline constexpr uint32_t GUEST_AMMO_LOOK = 0x801F9B18;
inline constexpr uint32_t GUEST_TOME_CHECK = 0x80109A68;

// One kind's count of player 2's. The 96 keyed slots are the bytes of the
// co-op state's reload counts (which the quick state's kinds block carries),
// 16 more for kinds without a key live on the host only.
struct ReloadSlot {
  uint32_t key;  // the kind's key word, or its address in the second table
  uint16_t count;
  uint16_t used;
};
static_assert(sizeof(ReloadSlot) == 8);
static_assert(offsetof(ReloadSlot, count) == 4);
static_assert(offsetof(ReloadSlot, used) == 6);
inline constexpr uint32_t RELOAD_KEYED_SLOTS = 96;
inline constexpr uint32_t RELOAD_ADDRESS_SLOTS = 16;

// A slot where it lies (the co-op state's bytes need not be aligned for
// the struct): read and written field by field; null when none.
class ReloadSlotRef {
 public:
  explicit ReloadSlotRef(uint8_t* at = nullptr) : at_(at) {}
  explicit operator bool() const { return at_ != nullptr; }
  ReloadSlot get() const;
  void set(const ReloadSlot& slot) const;
  uint16_t count() const { return get().count; }
  void set_count(uint16_t count) const;

 private:
  uint8_t* at_;
};

// Player 2's counts into the kind records (enter true) or back; nested
// enters and leaves only count.
void coop_reload_counts_swap(Machine* m, bool enter);
// The service slot's shape of the swap (direction 1 enter, 0 leave).
void coop_reload_counts_swap_slot(Machine* m, int direction);
// Player 2's slot of a kind record, made (with the kind's count now) when
// asked; empty when none is found or free.
ReloadSlotRef coop_reload_slot(Machine* m, uint32_t kind, bool create);
// The kind record of an ammo box (its item record's +4); 0 when invalid.
uint32_t coop_reload_box_kind(Machine* m, uint32_t box);
// Player 2's count of the box's kind.
uint16_t coop_reload_box_count(Machine* m, uint32_t box);
// Whose list player 2 may draw on: player 1's object, or during a load the
// owner noted for it; 0 none.
uint32_t coop_reload_ammo_owner(Machine* m);
// Player 2's body has the reload moves (false only for a borrowed set that
// lacks them).
bool coop_p2_reload_applies(Machine* m);
// The ammo look (mode 1) and the box taken off a list during a load (mode 0).
void coop_reload_ammo_look(Machine* m, int mode);
// One of the reload's loads (the hooked routine) run for player 2's own
// weapon from their own count.
void coop_reload_load_step(Machine* m, uint32_t routine);
// The game's Tome check answered as `object`.
uint32_t coop_tome_check_as(Machine* m, uint32_t object);
// A "[trace]" line of the look state under a label.
void coop_trace_look(Machine* m, const char* label);

// The box player 2 used up last, and the swap's depth (for tests).
uint32_t coop_reload_used_up_box();
void reload_counts_reset();
