// The both-players table (see pad_both_table.h).
#include "sdk/pad/read/pad_both_table.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_frame_traces.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"

namespace {

// Builds one text row per new frame out of guest memory, the co-op view and the pad values passed
// in, then writes and flushes it whole. The state in g_both settles once whether the table is on,
// holds the open file and remembers the last frame written. Helpers check an address against guest
// RAM before following a node's pointers and fall back to 0 or -1, so a broken pointer chain still
// fills its columns.
constexpr uint32_t CAMERA_TABLE = 0x806031F4;
constexpr uint32_t CAMERA_STRIDE = 136;

// The 73 names stand in the order in which pad_both_table appends its values. A column added or
// moved here needs the same change in the matching snprintf, or every later value lands under the
// wrong name.
constexpr const char* HEADER =
    "frame\tms\troom\tentry\twho\tctl\tp1x\tp1y\tp1z\tp1st\tp1hp\tp1m\tp2x\tp2y\tp2z\tp2st\tp2hp\tp2m\tp1b\tp"
    "1sx\t"
    "p1sy\tp2b\tp2sx\tp2sy\tex\tey\tez\ttx\tty\ttz\tfov\tp1ex\tp1ey\tp1ez\tp1tx\tp1ty\tp1tz\tp2ex\tp2ey\tp2ez"
    "\tp2tx\t"
    "p2ty\tp2tz\tbusy\thold\tfocus\tfocus2\twindow\tscript\tmode\tmode2\tscreen\towner\tshares\tcopy\tcopyp1"
    "\tlent\t"
    "cutscene\tmenu\tticket\tfade\tp1anim\tp2anim\tcamidx\tcamhash\tp1carry\tp2carry\tp1lod\tp2lod\tlodlow\to"
    "wn2\t"
    "p1room\tp2room\n";

struct BothTable {
  int8_t state = -1;  // -1 not opened yet, 0 off, 1 writing
  std::FILE* file = nullptr;
  // Starts at the largest value so that frame 0 is not taken for a repeat.
  uint64_t last_frame = UINT64_MAX;
};
BothTable g_both;

// Needs the top address bit, so null fails. The sum is made in 64 bits and cannot wrap: with
// 0x1800000 bytes of RAM, 0x817FFFFC passes for 4 bytes and fails for 8.
bool valid(const Machine* m, uint32_t address, uint32_t bytes) {
  if (address < 0x80000000u) return false;
  return uint64_t{address & 0x7FFFFFFFu} + bytes <= m->ram_size;
}

// The offset is signed, and the unsigned addition wraps, so a negative one reaches below r13. It
// makes no range check: callers test pad_small_data_valid first.
uint32_t sdata(Machine* m, int32_t offset) {
  return mem_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(offset));
}

// The pointer word at `node + offset` when the node is valid, else 0.
uint32_t node_word(Machine* m, uint32_t node, uint32_t offset) {
  return valid(m, node + offset, 4) ? mem_read32(m, node + offset) : 0;
}

// One player's six columns: position, state, health, motion.
void player_columns(Machine* m, const PadCoopView& v, uint32_t node, std::string& row) {
  char text[160];
  const uint32_t object = node != 0 ? node_word(m, node, 52) : 0;
  float position[3] = {};
  // The object's first 12 bytes are the three floats; without a valid object the columns stay 0.0.
  if (valid(m, object, 12))
    for (int i = 0; i < 3; ++i) position[i] = mem_read_float(m, object + 4 * i);
  const int32_t state = node != 0 && object != 0 ? static_cast<int32_t>(node_word(m, node, 24)) : -1;
  int32_t health = -1;
  const uint32_t status = node != 0 ? node_word(m, node, static_cast<uint32_t>(v.status_offset)) : 0;
  const uint32_t health_at = status + static_cast<uint32_t>(v.health_offset);
  // Two checks, since the status pointer comes from guest memory and the health offset from the
  // view. The halfword is signed, and -1 stands for no reading.
  if (valid(m, status, 4) && valid(m, health_at, 2)) health = static_cast<int16_t>(mem_read16(m, health_at));
  int32_t motion = -1;
  const uint32_t actor = node != 0 ? node_word(m, node, static_cast<uint32_t>(v.actor_offset)) : 0;
  // 156 bytes are asked for because the halfword at 154 ends there.
  if (valid(m, actor, 156)) motion = static_cast<int16_t>(mem_read16(m, actor + 154));
  std::snprintf(text, sizeof text, "\t%.1f\t%.1f\t%.1f\t%d\t%d\t%d", position[0], position[1], position[2],
                state, health, motion);
  row += text;
}

int32_t carry(Machine* m, uint32_t node) {
  const uint32_t record = node != 0 ? node_word(m, node, 48) : 0;
  return valid(m, record, 12) ? static_cast<int32_t>(mem_read32(m, record + 8)) : -1;
}

// Gives 0 when there is no valid object, so a 0 in the room column can mean either room 0 or no
// object.
uint32_t room_of(Machine* m, uint32_t node) {
  const uint32_t object = node != 0 ? node_word(m, node, 52) : 0;
  return valid(m, object, 596) ? mem_read32(m, object + 592) : 0;
}

bool open_table() {
  if (g_both.state >= 0) return g_both.state == 1;
  // Set to off before the attempt, so an unset variable or a failed open is final: later calls
  // return at once and the failure is logged a single time until a reset.
  g_both.state = 0;
  const char* path = env_get("KV_BOTH");
  if (path == nullptr || *path == '\0') return false;
  g_both.file = std::fopen(path, "w");
  if (g_both.file == nullptr) {
    log_topic("coop", "cannot write the both-players table to %s: the table is off", path);
    return false;
  }
  std::fputs(HEADER, g_both.file);
  std::fflush(g_both.file);
  g_both.state = 1;
  return true;
}

}  // namespace

void pad_both_table(Machine* m, uint64_t frame, const PadCoopView& v, bool menu, bool cutscene,
                    uint16_t buttons, int8_t stick_x, int8_t stick_y) {
  // The table test comes first, so nothing else is looked at while it is off. A second call in the
  // same frame adds no row.
  if (!open_table() || !pad_small_data_valid(m) || frame == g_both.last_frame) return;
  g_both.last_frame = frame;
  uint32_t p1 = sdk_coop_player_list_node(m);
  // When the list node is player 2's own object, player 1 is looked up another way; otherwise both
  // column groups would show the same player.
  if (p1 != 0 && p1 == v.p2_object) p1 = sdk_coop_p1_object(m);
  const uint32_t p2 = v.p2_object;
  PadBothExtras x;
  sdk_both_extras(m, &x);
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();

  std::string row;
  char text[512];
  // Only this first value lacks a leading tab; each later piece begins with one, and the last
  // piece ends the line.
  std::snprintf(text, sizeof text, "%llu\t%lld\t%d\t0x%08X\t0x%X\t0x%X",
                static_cast<unsigned long long>(frame), ms, static_cast<int32_t>(sdata(m, v.room_offset)),
                mem_read32(m, ROOM_ENTRY_WORD), sdata(m, -21492), sdata(m, -21488));
  row += text;
  player_columns(m, v, p1, row);
  player_columns(m, v, p2, row);
  const PadState p2_pad = pad_read_player2_last();
  std::snprintf(text, sizeof text, "\t0x%X\t%d\t%d\t0x%X\t%d\t%d", buttons, stick_x, stick_y, p2_pad.buttons,
                p2_pad.stick_x, p2_pad.stick_y);
  row += text;
  // Six floats in a row, 24 bytes: the eye's three, then the target's three.
  for (int i = 0; i < 6; ++i) {
    std::snprintf(text, sizeof text, "\t%.1f", mem_read_float(m, GAME_CAMERA_EYE + 4 * i));
    row += text;
  }
  std::snprintf(text, sizeof text, "\t%.2f", mem_read_float(m, GAME_CAMERA_FOV));
  row += text;
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 6; ++i) {
      // A camera that is not kept writes six zeros rather than nothing, which keeps the later
      // columns in place.
      const float value = !x.camera_kept[p] ? 0.0f : i < 3 ? x.camera_eye[p][i] : x.camera_target[p][i - 3];
      std::snprintf(text, sizeof text, "\t%.1f", value);
      row += text;
    }
  }
  std::snprintf(text, sizeof text, "\t0x%X\t0x%X\t0x%X\t0x%X\t0x%X\t%d\t%d\t%d", sdata(m, -23344),
                sdata(m, -25696), sdata(m, -23552), sdata(m, -23556), sdata(m, -25960), x.script,
                static_cast<int32_t>(sdata(m, -26188)), static_cast<int32_t>(sdata(m, -24244)));
  row += text;
  std::snprintf(text, sizeof text, "\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d", v.p2_screen ? 1 : 0,
                v.tome_owner, v.tome_shared ? 1 : 0, v.tome_copy_up ? 1 : 0, v.tome_copy_p1s ? 1 : 0,
                x.lent ? 1 : 0, cutscene ? 1 : 0, menu ? 1 : 0,
                static_cast<int32_t>(mem_read32(m, CHANGE_TICKET_COUNT_WORD)),
                static_cast<int32_t>(sdata(m, -21784)));
  row += text;
  const uint32_t camera_index = sdata(m, -26864);
  uint32_t camera_hash = 0;
  // The index is unsigned, so -1 reads as 0xFFFFFFFF and skips the lookup, leaving the hash 0.
  // Index 2 reads its pointer at 0x806031F4 + 272 = 0x80603304.
  if (camera_index <= 11) {
    const uint32_t camera = mem_read32(m, CAMERA_TABLE + CAMERA_STRIDE * camera_index);
    if (valid(m, camera + 52, 4)) camera_hash = mem_read32(m, camera + 52);
  }
  std::snprintf(text, sizeof text, "\t%d\t%d\t%d\t0x%X\t%d\t%d\t%.2f\t%.2f\t%.2f\t%d\t%u\t%u\n",
                p1 != 0 ? sdk_coop_node_action_id(m, p1) : -1, p2 != 0 ? sdk_coop_node_action_id(m, p2) : -1,
                static_cast<int32_t>(camera_index), camera_hash, carry(m, p1), carry(m, p2), x.lod[0],
                x.lod[1], x.lod[2], x.own2, room_of(m, p1), room_of(m, p2));
  row += text;
  std::fputs(row.c_str(), g_both.file);
  // Flushed per row, so the rows so far are out of the program's buffer if it stops abruptly.
  std::fflush(g_both.file);
}

// The next call reads the variable again and opens with "w", which empties a file of the same
// name.
void pad_both_table_reset() {
  if (g_both.file != nullptr) std::fclose(g_both.file);
  g_both = BothTable{};
}
