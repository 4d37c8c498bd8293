// The 'HLE ' quick-state block: the dynamic state of the SDK emulation that
// travels with a quick state. Fields are stored in
// little-endian order at fixed offsets; a load clamps every index and count
// it reads, so a damaged block cannot send the queue out of its ring.
#include "sdk/hle_state.h"

#include <cstring>

#include "sdk/card/card.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/completion_state.h"

namespace {

// Packs the emulation's global state into one flat block and puts it back. Save and load share the
// offsets below, so both must change together, and the static_asserts stop the build when a size
// no longer fits the layout. Load writes straight into the live globals and reports no failure: an
// impossible count gives an empty queue, and a bad path gives the root directory. The card slots
// come last and are mounted or unmounted to match the block.
constexpr size_t OFF_QUEUE = 0x000;
constexpr size_t OFF_HEAD = 0x180;
constexpr size_t OFF_COUNT = 0x184;
constexpr size_t OFF_IN_PROGRESS = 0x188;
constexpr size_t OFF_CARD = 0x190;
constexpr size_t OFF_STEP = 0x4B8;
constexpr size_t OFF_SAVED_CONTEXT = 0x4BC;
constexpr size_t OFF_CALLBACK = 0x4C0;
constexpr size_t OFF_CHANNEL = 0x4C4;
constexpr size_t OFF_RESULT = 0x4C8;
constexpr size_t OFF_DIR = 0x4CC;
constexpr size_t OFF_OPENING_OVER = 0x5CC;
constexpr size_t OFF_MOVIE_OPENED = 0x5CD;
constexpr size_t OFF_SLOT_A_MOUNTED = 0x5CE;
constexpr size_t OFF_SLOT_B_MOUNTED = 0x5CF;
constexpr size_t DIR_FIELD = OFF_OPENING_OVER - OFF_DIR;
static_assert(OFF_CARD + CARD_EMULATION_STATE_SIZE == OFF_STEP);
static_assert(DIR_FIELD == DVD_DIR_CAPACITY);
static_assert(OFF_SLOT_B_MOUNTED + 1 == HLE_STATE_SIZE);
// 0x180 is 384 bytes, which at 12 bytes per entry gives 32 slots; save and load both step by that
// 12.
static_assert(COMPLETION_QUEUE_SIZE * sizeof(CompletionCallback) == OFF_HEAD);

void le_store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t le_load32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would reach the sign bit at << 24.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

size_t hle_state_size() { return HLE_STATE_SIZE; }

void hle_state_save(uint8_t* d) {
  // Must come before the writes below: it zeroes the gap after the in_progress byte and the unused
  // end of the directory field, which gives the path its terminator.
  std::memset(d + OFF_IN_PROGRESS, 0, HLE_STATE_SIZE - OFF_IN_PROGRESS);
  for (uint32_t i = 0; i < COMPLETION_QUEUE_SIZE; ++i) {
    const CompletionCallback& e = completion_queue.entries[i];
    uint8_t* p = d + OFF_QUEUE + 12 * i;
    le_store32(p, e.function);
    le_store32(p + 4, static_cast<uint32_t>(e.channel));
    le_store32(p + 8, static_cast<uint32_t>(e.result));
  }
  le_store32(d + OFF_HEAD, completion_queue.head);
  le_store32(d + OFF_COUNT, completion_queue.count);
  d[OFF_IN_PROGRESS] = callback_injection.in_progress;
  std::memcpy(d + OFF_CARD, card_emulation_state, CARD_EMULATION_STATE_SIZE);
  le_store32(d + OFF_STEP, callback_injection.step);
  le_store32(d + OFF_SAVED_CONTEXT, callback_injection.saved_context);
  le_store32(d + OFF_CALLBACK, callback_injection.callback);
  le_store32(d + OFF_CHANNEL, static_cast<uint32_t>(callback_injection.channel));
  le_store32(d + OFF_RESULT, static_cast<uint32_t>(callback_injection.result));
  size_t dir_length = strnlen(dvd_current_dir, DIR_FIELD - 1);
  std::memcpy(d + OFF_DIR, dvd_current_dir, dir_length);
  d[OFF_OPENING_OVER] = skip_intro_state.opening_over;
  d[OFF_MOVIE_OPENED] = skip_intro_state.movie_opened;
  d[OFF_SLOT_A_MOUNTED] = card_mounted(card_slots[0]);
  d[OFF_SLOT_B_MOUNTED] = card_mounted(card_slots[1]);
}

void hle_state_load(const uint8_t* s) {
  for (uint32_t i = 0; i < COMPLETION_QUEUE_SIZE; ++i) {
    const uint8_t* p = s + OFF_QUEUE + 12 * i;
    completion_queue.entries[i] = {le_load32(p), static_cast<int32_t>(le_load32(p + 4)),
                                   static_cast<int32_t>(le_load32(p + 8))};
    // Not saved: every restored callback may be delivered at once.
    completion_queue.holds[i] = {};
  }
  // The mask equals a modulo only while the size is a power of two: with 32 slots, 33 becomes 1.
  completion_queue.head = le_load32(s + OFF_HEAD) & (COMPLETION_QUEUE_SIZE - 1);
  uint32_t count = le_load32(s + OFF_COUNT);
  // A count above the size empties the queue, so 33 gives 0 while 32 stays. completion_clear loops
  // up to count with no bound of its own.
  completion_queue.count = count > COMPLETION_QUEUE_SIZE ? 0 : count;

  std::memcpy(card_emulation_state, s + OFF_CARD, CARD_EMULATION_STATE_SIZE);

  callback_injection.step = le_load32(s + OFF_STEP);
  callback_injection.saved_context = le_load32(s + OFF_SAVED_CONTEXT);
  // Needs the step loaded above. By step 4 injection_step has already cleared the flag, so it is
  // not restored as set there.
  callback_injection.in_progress = s[OFF_IN_PROGRESS] == 1 && callback_injection.step < 4 ? 1 : 0;
  callback_injection.callback = le_load32(s + OFF_CALLBACK);
  callback_injection.channel = static_cast<int32_t>(le_load32(s + OFF_CHANNEL));
  callback_injection.result = static_cast<int32_t>(le_load32(s + OFF_RESULT));

  size_t dir_length = strnlen(reinterpret_cast<const char*>(s + OFF_DIR), DIR_FIELD - 1);
  if (dir_length == 0 || s[OFF_DIR] != '/') {
    std::strcpy(dvd_current_dir, "/");
  } else {
    std::memcpy(dvd_current_dir, s + OFF_DIR, dir_length);
    // At most 255 characters were copied, so the terminator still fits in the 256 bytes.
    dvd_current_dir[dir_length] = '\0';
  }

  skip_intro_state.opening_over = s[OFF_OPENING_OVER];
  skip_intro_state.movie_opened = s[OFF_MOVIE_OPENED];

  const uint8_t mounted[2] = {s[OFF_SLOT_A_MOUNTED], s[OFF_SLOT_B_MOUNTED]};
  for (int i = 0; i < 2; ++i) {
    MemoryCard* slot = card_slots[i];
    if (slot == nullptr) continue;
    // A slot already in the saved state is left alone; only a difference mounts or unmounts a
    // card.
    if (card_mounted(slot) == (mounted[i] != 0)) continue;
    if (mounted[i] != 0) {
      card_mount(slot);
    } else {
      card_unmount(slot);
    }
  }
}
