// The co-op test triggers (see frame_triggers.h).
#include "coop/frame/frame_triggers.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/turn_controller.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Fires test actions from inside the frame update, with environment variables as their switches.
// The variables are parsed on first use into the statics here, while the marks of what has already
// run live in frame_state, so forgetting the variables does not arm a finished action again. The
// early triggers go by two call counters of their own, one for the trade and its small-data dumps
// and one for player 1's dump and the snaps; the others wait for a game frame number.
// frame_triggers_early reads the folders before anything else, because the trade step looks at
// them too.
constexpr uint32_t GUEST_EQUIP = 0x800C9FD4;
constexpr uint32_t GUEST_GIVE_MODEL = 0x801F633C;
constexpr uint32_t QUICK_SPELLS = 0x80334DE8;
constexpr uint32_t SMALL_DATA_BYTES = 0x10000;
constexpr uint32_t DUMP_BYTES = 1536;
constexpr uint32_t SNAP_BYTES = 2048;
// Caps a run at snap00.txt to snap39.txt; at one snap per 60 counted calls that covers 2400 calls.
constexpr uint32_t SNAP_FILES = 40;

// A switch of up to four numbers, read once: how many were given.
struct Numbers {
  // Tells a variable not yet looked up (0) from one looked up and found absent (1 with a count of
  // 0).
  int8_t read = 0;
  int count = 0;
  int64_t v[4] = {};
};

Numbers swap_at;
Numbers coop_off;
Numbers p1_character;
Numbers quick_set;
Numbers rune_show;
int8_t wpn_read = 0;
Numbers wpn[4];
int wpn_count = 0;
int8_t folders_read = 0;
const char* sda_folder = nullptr;
const char* dump_file = nullptr;
const char* snap_folder = nullptr;

// "a,b,c" as numbers (base 16 for the entries `hex` marks).
Numbers parse(const char* text, int wanted, uint32_t hex = 0) {
  Numbers n{};
  n.read = 1;
  if (text == nullptr) return n;
  const char* p = text;
  for (int i = 0; i < wanted; ++i) {
    char* end = nullptr;
    // Bit i of `hex` picks base 16 for entry i. With three wanted and hex 0x4, "600,2,1F" gives
    // 600, 2 and 31; "600," gives a count of 1, since no digits follow the comma. `wanted` must
    // not exceed the four places of `v`.
    n.v[i] = std::strtoll(p, &end, (hex >> i) & 1 ? 16 : 10);
    if (end == p) return n;
    n.count = i + 1;
    if (*end != ',') break;
    p = end + 1;
  }
  return n;
}

Numbers& once(Numbers& n, const char* name, int wanted, uint32_t hex = 0) {
  // parse sets `read` even for a null text, so an absent variable is not looked up again on later
  // frames.
  if (n.read == 0) n = parse(env_get(name), wanted, hex);
  return n;
}

void read_folders() {
  if (folders_read != 0) return;
  folders_read = 1;
  sda_folder = env_get("KV_COOP_SDA_DUMP");
  dump_file = env_get("KV_COOP_DUMP");
  snap_folder = env_get("KV_COOP_SNAP");
}

uint64_t frame_of(Machine* m) { return coop_frame(m); }

uint32_t block_of(Machine* m, uint32_t object) { return object != 0 ? coop_read32(m, object + 52) : 0; }

// KV_COOP_SWAP_AT: the position and heading words of the two blocks.
void swap_blocks(Machine* m, uint32_t a, uint32_t b) {
  // Bytes 12 to 43 stay with their own block. The last word ends at byte 60, inside the 64 bytes
  // the caller has checked in both blocks.
  static constexpr uint32_t WORDS[] = {0, 4, 8, 44, 48, 52, 56};
  for (uint32_t at : WORDS) {
    const uint32_t x = coop_read32(m, a + at);
    coop_write32(m, a + at, coop_read32(m, b + at));
    coop_write32(m, b + at, x);
  }
}

void small_data_dump(Machine* m, int index, uint32_t call) {
  char path[COOP_DUMP_PATH_MAX];
  char name[16];
  std::snprintf(name, sizeof name, "sda%d.bin", index);
  if (!coop_dump_path(path, sizeof path, "KV_COOP_SDA_DUMP", sda_folder, name)) return;
  // r13 points 0x8000 bytes into the small data area, so that signed 16-bit offsets reach all of
  // it; the 64 KB window therefore starts 0x8000 below.
  const uint32_t from = m->cpu.gpr[13] - 0x8000;
  if (!coop_pointer_ok(m, from, SMALL_DATA_BYTES)) return;
  if (coop_dump_write(path, coop_host(m, from), SMALL_DATA_BYTES, "small data"))
    log_topic("coop", "small data %d written (read %u)", index, call);
}

void swap_trigger(Machine* m) {
  const Numbers& n = once(swap_at, "KV_COOP_SWAP_AT", 1);
  if (n.count == 0 || coop_state.p2_object == 0) return;
  // Counts calls made with the switch given and player 2 present, not game frames, so the number
  // in the variable is measured on that scale.
  const uint32_t call = ++frame_state.in_play_calls;
  const int64_t at = n.v[0];
  // The trade belongs to this one call: if either block is unreadable now, it is not tried again
  // on the next.
  if (call == at) {
    const uint32_t a = block_of(m, coop_player_list_node(m));
    const uint32_t b = block_of(m, coop_state.p2_object);
    if (coop_pointer_ok(m, a, 64) && coop_pointer_ok(m, b, 64)) {
      swap_blocks(m, a, b);
      log_topic("coop", "the players traded places (read %u)", call);
    }
  }
  if (sda_folder == nullptr) return;
  // Two dumps before the trade and two after, for comparison: with a trade at call 300 they fall
  // on calls 200, 260, 360 and 420.
  static constexpr int64_t WHEN[4] = {-100, -40, 60, 120};
  for (int i = 0; i < 4; ++i) {
    if (call == at + WHEN[i]) small_data_dump(m, i, call);
  }
}

void words_of(Machine* m, std::string& out, const char* label, uint32_t at, uint32_t bytes) {
  // An unreadable range adds no lines, so its section is simply absent from the dump and the
  // others still come out.
  if (!coop_pointer_ok(m, at, bytes)) return;
  char line[64];
  for (uint32_t i = 0; i < bytes; i += 4) {
    std::snprintf(line, sizeof line, "%s%03X %08X\n", label, i, coop_read32(m, at + i));
    out += line;
  }
}

void player1_dump(Machine* m, uint32_t p1) {
  std::string out;
  const int16_t actor = coop_state.actor_pointer_offset;
  const uint32_t block = block_of(m, p1);
  words_of(m, out, "node+", p1, DUMP_BYTES);
  // Offset 0 means the actor pointer's place is not known. The cast sign-extends, so a negative
  // offset wraps round to the right address below the node.
  if (actor != 0) words_of(m, out, "actor+", coop_read32(m, p1 + static_cast<uint32_t>(actor)), DUMP_BYTES);
  words_of(m, out, "object+", block, DUMP_BYTES);
  words_of(m, out, "model+", coop_read32(m, block + 60), DUMP_BYTES);
  // Unlike the snap and small-data switches, this variable holds the file's path itself, not a
  // folder.
  if (coop_dump_write(dump_file, out.data(), out.size(), "player 1's dump"))
    log_topic("coop", "dumped player 1 to %s", dump_file);
}

void snap(Machine* m) {
  FrameState& f = frame_state;
  const uint32_t block = block_of(m, coop_state.p2_object);
  if (!coop_pointer_ok(m, block, SNAP_BYTES) || f.snaps_written >= SNAP_FILES) return;
  char path[COOP_DUMP_PATH_MAX];
  char name[16];
  // The number is used up before the path and the write are tried, so a failed snap leaves a gap
  // and still counts towards the 40.
  std::snprintf(name, sizeof name, "snap%02u.txt", f.snaps_written++);
  if (!coop_dump_path(path, sizeof path, "KV_COOP_SNAP", snap_folder, name)) return;
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = coop_read_float(m, block + 4 * i) - coop_read_float(m, GUEST_CAMERA_EYE + 4 * i);
    d2 += d * d;
  }
  char line[48];
  std::snprintf(line, sizeof line, "distance %.0f\n", std::sqrt(d2));
  std::string out = line;
  for (uint32_t i = 0; i < SNAP_BYTES; i += 4) {
    std::snprintf(line, sizeof line, "%03X %08X\n", i, coop_read32(m, block + i));
    out += line;
  }
  words_of(m, out, "m", coop_read32(m, block + 60), SNAP_BYTES);
  coop_dump_write(path, out.data(), out.size(), "player 2's snap");
}

}  // namespace

void frame_triggers_early(Machine* m) {
  read_folders();
  swap_trigger(m);
  if (dump_file == nullptr && snap_folder == nullptr) return;
  const uint32_t p1 = coop_player_list_node(m);
  if (p1 == 0) return;
  // Moves on only when a dump or snap is asked for and player 1 is listed, so 600 and the 60-call
  // step count such calls rather than game frames.
  const uint32_t call = ++frame_state.listed_calls;
  if (dump_file != nullptr && call == 600) player1_dump(m, p1);
  if (snap_folder != nullptr && call % 60 == 0 && coop_state.p2_object != 0) snap(m);
}

void frame_test_coop_off(Machine* m) {
  const Numbers& n = once(coop_off, "KV_TEST_COOP_OFF", 1);
  if (n.count == 0 || frame_state.coop_off_done != 0 || frame_of(m) < static_cast<uint64_t>(n.v[0])) return;
  frame_state.coop_off_done = 1;
  coop_set_mod_coop_setting(false);
  // The running state is changed along with the setting, so the steps after this one in the same
  // update already see co-op off.
  coop_state.mod_coop = 0;
  log_topic("test", "frame %" PRIu64 ": co-op turned off", frame_of(m));
}

void frame_test_p1_character(Machine* m) {
  const Numbers& n = once(p1_character, "KV_TEST_P1_CHARACTER", 2);
  if (n.count < 2 || frame_state.p1_character_done != 0 || frame_of(m) < static_cast<uint64_t>(n.v[0]))
    return;
  // character_change calls this only once nothing blocks a change, so a frame number that passes
  // during a block is acted on afterwards.
  frame_state.p1_character_done = 1;
  coop_set_player_character(0, static_cast<int32_t>(n.v[1]));
  log_topic("player", "TEST Player 1 character now %d", static_cast<int32_t>(n.v[1]));
}

void frame_triggers_p1(Machine* m, uint32_t p1) {
  FrameState& f = frame_state;
  const uint64_t frame = frame_of(m);
  if (wpn_read == 0) {
    wpn_read = 1;
    const char* text = env_get("KV_WPN_EQUIP");
    for (const char* p = text; p != nullptr && wpn_count < 4;) {
      wpn[wpn_count] = parse(p, 3);
      // A malformed entry does not advance the count, and the next one overwrites its place:
      // "600,12;900,7,2" leaves a single entry, for frame 900.
      if (wpn[wpn_count].count == 3) ++wpn_count;
      p = std::strchr(p, ';');
      if (p != nullptr) ++p;
    }
  }
  for (int i = 0; i < wpn_count; ++i) {
    if (f.wpn_done[i] != 0 || frame < static_cast<uint64_t>(wpn[i].v[0])) continue;
    // Marked before the guest call, so an equip that fails is logged once and not repeated every
    // frame.
    f.wpn_done[i] = 1;
    const uint32_t item = static_cast<uint32_t>(wpn[i].v[1]);
    const uint32_t hands = static_cast<uint32_t>(wpn[i].v[2]);
    uint32_t result = 0;
    const bool done = coop_call(m, GUEST_EQUIP, {p1, item, hands}, &result);
    log_topic("wpn", "player 1 equips %u (hands %u): %s, %u (frame %" PRIu64 ")", item, hands,
              done ? "done" : "", result, frame);
  }
  const Numbers& q = once(quick_set, "KV_QUICK_SET", 3, 0x4);
  if (q.count == 3 && f.quick_set_done == 0 && frame >= static_cast<uint64_t>(q.v[0])) {
    f.quick_set_done = 1;
    const uint32_t slot = static_cast<uint32_t>(q.v[1]);
    const uint32_t spell = static_cast<uint32_t>(q.v[2]);
    // A negative slot becomes a huge unsigned number and is refused here with the ones above 4.
    // Slot 2 writes the word 8 bytes into the table.
    if (slot < 5) {
      coop_write32(m, QUICK_SPELLS + slot * 4, spell);
      log_topic("test", "player 1's quick spell %u is 0x%08X", slot, spell);
    }
  }
}

void frame_test_rune_show(Machine* m) {
  const Numbers& n = once(rune_show, "KV_RUNE_SHOW", 3);
  FrameState& f = frame_state;
  if (n.count < 3 || f.rune_done != 0 || frame_of(m) < static_cast<uint64_t>(n.v[0])) return;
  const uint32_t block = block_of(m, coop_state.p2_object);
  if (!coop_pointer_ok(m, block, 64)) return;
  // Marked only after player 2's block proves readable, so a frame number that comes before player
  // 2 exists waits for them.
  f.rune_done = 1;
  // The facing the game keeps in the heading words' last two.
  const float facing =
      2.0f * std::atan2(coop_read_float(m, block + 52), coop_read_float(m, block + 56)) - 1.5707963f;
  // The two heading words act as the sine and cosine of half an angle, hence the doubled atan2.
  // Words 0 and 1 give a facing of minus a quarter turn, which puts the rune 60 units towards
  // negative y and 35 up.
  const float at[3] = {coop_read_float(m, block) + 60.0f * std::cos(facing),
                       coop_read_float(m, block + 4) + 60.0f * std::sin(facing),
                       coop_read_float(m, block + 8) + 35.0f};
  const uint32_t node = rune_model_spawn(m, static_cast<int32_t>(n.v[1]), at, static_cast<int32_t>(n.v[2]));
  if (node != 0) coop_call(m, GUEST_GIVE_MODEL, {node});
}

bool coop_dump_path(char* out, size_t size, const char* variable, const char* folder, const char* name) {
  // snprintf returns the length the whole text needs, so a result equal to `size` is already cut
  // short: 260 bytes hold a path of at most 259 characters.
  const int n = std::snprintf(out, size, "%s/%s", folder != nullptr ? folder : "", name);
  if (n >= 0 && static_cast<size_t>(n) < size) return true;
  log_topic("coop", "%s names a folder too long for its files (\"%s/%s\" is past %zu bytes): not written",
            variable, folder != nullptr ? folder : "", name, size - 1);
  // Emptied so that a caller cannot go on to use the truncated path.
  out[0] = '\0';
  return false;
}

bool coop_dump_write(const char* path, const void* bytes, size_t size, const char* what) {
  std::string error;
  if (file_replace(path, bytes, size, &error)) return true;
  log_topic("coop", "%s could not be written to %s: %s", what, path, error.c_str());
  return false;
}

void frame_triggers_reset() {
  swap_at = coop_off = p1_character = quick_set = rune_show = Numbers{};
  wpn_read = 0;
  // With the count at 0 the old entries in `wpn` are out of reach and need no clearing.
  wpn_count = 0;
  folders_read = 0;
  sda_folder = dump_file = snap_folder = nullptr;
}
