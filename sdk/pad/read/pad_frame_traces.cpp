// The room-change, change-hold and memory-watch traces (see
// pad_frame_traces.h).
#include "sdk/pad/read/pad_frame_traces.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"

namespace {

// Runs three separate diagnostics from the pad read: the timing of room changes, a log of list
// nodes around a change, and a search for memory words that alter after B is pressed and later
// return. Each keeps its own global state, and pad_frame_traces_reset clears them together. The
// first two work on records obtained from the sdk hooks and close them when a change completes or
// runs out of time. The third steps through its own snapshots, from idle history through the press
// to a final comparison.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// A steady clock, so stamps are good for differences and not as times of day.
uint64_t now_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A guest address whose `bytes` lie in RAM.
bool in_ram(const Machine* m, uint32_t address, uint32_t bytes) {
  if (address < 0x80000000u) return false;
  const uint64_t offset = address & 0x7FFFFFFFu;
  return offset + bytes <= m->ram_size;
}

uint32_t sdata(Machine* m, int32_t offset) {
  return mem_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(offset));
}

// --- room-change timing ---
struct ChangeTime {
  int8_t on = -1;
  bool stamped = false;
  uint64_t stamp = 0;
};
ChangeTime g_change_time;

bool change_time_on() {
  // Only the variable's presence is tested, so a value of "0" switches this on too.
  if (g_change_time.on < 0) g_change_time.on = env_get("KV_CHANGE_TIME") != nullptr ? 1 : 0;
  return g_change_time.on == 1;
}

// --- change hold ---
constexpr uint32_t NODES_MAX = 1024;
// Caps the log lines of one frame, while the node cap ends the walk if the list loops back on
// itself.
constexpr uint32_t ROWS_MAX = 40;
constexpr uint32_t SEEN_MAX = 64;
// Where a node stood at its last logged row; the step column is the distance from there.
struct SeenNode {
  uint32_t node;
  float position[3];
};
struct ChangeHoldTrace {
  int8_t on = -1;
  uint64_t last_frame = UINT64_MAX;
  // Holds up to 64 nodes and is emptied only by the reset, so a step can span the gap between two
  // holds.
  std::vector<SeenNode> seen;
};
ChangeHoldTrace g_hold;

void change_hold_rows(Machine* m, const PadCoopView& v) {
  PadChangeHold hold;
  sdk_change_hold_get(&hold);
  const uint32_t p1 = sdk_coop_p1_object(m);
  uint32_t node = sdata(m, v.list_offset);
  uint32_t rows = 0;
  for (uint32_t walked = 0; walked < NODES_MAX && rows < ROWS_MAX && in_ram(m, node, 56); ++walked) {
    const uint32_t object = mem_read32(m, node + 52);
    if (in_ram(m, object, 596)) {
      const int32_t room = static_cast<int32_t>(mem_read32(m, object + 592));
      // Room -1 is ruled out first, so a -1 among the hold's three rooms cannot match a node that
      // has none.
      const bool tracked =
          room != -1 && (room == hold.rooms[0] || room == hold.rooms[1] || room == hold.rooms[2]);
      const char* who = node == p1 ? "P1 " : node == v.p2_object ? "P2 " : "";
      // Both players are logged whatever their room, the other nodes only when tracked.
      if (node == p1 || node == v.p2_object || tracked) {
        ++rows;
        char after[16] = "-";
        const uint32_t status = mem_read32(m, node + static_cast<uint32_t>(v.status_offset));
        // With a status_offset of 0 both the after and health columns stay "-".
        if (v.status_offset != 0 && in_ram(m, status, 24))
          std::snprintf(after, sizeof after, "%u", mem_read32(m, status + 20));
        char health[16] = "-";
        const uint32_t at = status + static_cast<uint32_t>(v.health_offset);
        if (v.status_offset != 0 && in_ram(m, status, 4) && in_ram(m, at, 2))
          std::snprintf(health, sizeof health, "%d", static_cast<int16_t>(mem_read16(m, at)));
        const float position[3] = {mem_read_float(m, object), mem_read_float(m, object + 4),
                                   mem_read_float(m, object + 8)};
        char step[24] = "?";
        SeenNode* seen = nullptr;
        for (SeenNode& s : g_hold.seen)
          if (s.node == node) seen = &s;
        // A new node is logged as "first"; once the list is full, further new nodes keep "?".
        if (seen == nullptr && g_hold.seen.size() < SEEN_MAX) {
          g_hold.seen.push_back({node, {position[0], position[1], position[2]}});
          std::snprintf(step, sizeof step, "first");
        } else if (seen != nullptr) {
          const float dx = position[0] - seen->position[0];
          const float dy = position[1] - seen->position[1];
          const float dz = position[2] - seen->position[2];
          // Straight-line distance: a move of 3, 4 and 0 gives 5.0.
          std::snprintf(step, sizeof step, "%.1f", std::sqrt(dx * dx + dy * dy + dz * dz));
          std::memcpy(seen->position, position, sizeof position);
        }
        // The hold column is bit 3 of the word at node + 28: 0x18 shows 1 and 0x10 shows 0.
        log_topic("change-hold",
                  "  %s%u room %d type %u state %u after %s health %s hold %u +32 %u at %.0f %.0f "
                  "%.0f step %s",
                  who, mem_read32(m, node + 16), room, mem_read32(m, node + 8), mem_read32(m, node + 24),
                  after, health, (mem_read32(m, node + 28) >> 3) & 1u, mem_read8(m, node + 32), position[0],
                  position[1], position[2], step);
      }
    }
    // The next node is not checked here; the loop condition tests it before anything is read
    // through it, and a null ends the walk.
    node = mem_read32(m, node + 4);
  }
}

// --- memory watch ---
constexpr uint32_t AREA_COUNT = 4;
// The sizes, names and addresses share one index, and a snapshot holds the four areas end to end
// in this order.
constexpr uint32_t area_bytes[AREA_COUNT] = {WATCH_GLOBAL_BYTES, WATCH_NODE_BYTES, WATCH_OBJECT_BYTES,
                                             WATCH_ACTOR_BYTES};
constexpr const char* area_names[AREA_COUNT] = {"global", "node", "object", "actor"};
constexpr uint32_t SNAPSHOT_BYTES =
    WATCH_GLOBAL_BYTES + WATCH_NODE_BYTES + WATCH_OBJECT_BYTES + WATCH_ACTOR_BYTES;
static_assert(SNAPSHOT_BYTES == 1314304);
// H0 and H1 are the rolling history, B0 and B1 its copies from before the press, D1 to D3 the
// samples after it, and S the current read. SNAPSHOTS is their count, which sizes the buffer
// array.
enum Snapshot { H0, H1, B0, B1, D1, D2, D3, S, SNAPSHOTS };

struct Watch {
  int8_t on = -1;
  std::array<std::unique_ptr<uint8_t[]>, SNAPSHOTS> buffers;
  // 0 while waiting for B; otherwise the count of reads since the press, which itself is 1.
  uint32_t step = 0;
  bool b_held = false;
  uint32_t walking = 0;
  uint32_t history = 0;
  uint32_t addresses[AREA_COUNT] = {WATCH_GLOBAL_BASE, 0, 0, 0};
};
Watch g_watch;

bool watch_on() {
  if (g_watch.on >= 0) return g_watch.on == 1;
  // Set to off first, so a missing variable or a failed allocation is not tried again before a
  // reset. The eight buffers take about 10.5 MB, and if one fails all are released.
  g_watch.on = 0;
  if (env_get("KV_COOP_WATCH") == nullptr) return false;
  for (auto& b : g_watch.buffers) {
    b.reset(new (std::nothrow) uint8_t[SNAPSHOT_BYTES]());
    if (!b) {
      log_topic("watch", "no memory for the snapshots: the watch is off");
      for (auto& f : g_watch.buffers) f.reset();
      return false;
    }
  }
  g_watch.on = 1;
  return true;
}

void copy(Snapshot to, Snapshot from) {
  std::memcpy(g_watch.buffers[to].get(), g_watch.buffers[from].get(), SNAPSHOT_BYTES);
}

void fill_current(Machine* m) {
  uint8_t* out = g_watch.buffers[S].get();
  for (uint32_t a = 0; a < AREA_COUNT; ++a) {
    const uint32_t address = g_watch.addresses[a];
    const uint32_t bytes = area_bytes[a];
    uint32_t available = 0;
    // An area is copied only if it lies wholly in RAM and in one host block; otherwise it is
    // zeroed, so no bytes of an earlier read remain.
    const uint8_t* from = in_ram(m, address, bytes) ? guest_to_host(m, address, &available) : nullptr;
    if (from != nullptr && available >= bytes) {
      std::memcpy(out, from, bytes);
    } else {
      std::memset(out, 0, bytes);
    }
    out += bytes;
  }
}

// Puts the bytes together in big-endian order, as the guest stores them, whatever the host's
// order.
uint32_t word_at(Snapshot s, uint32_t offset) {
  const uint8_t* p = g_watch.buffers[s].get() + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void compare() {
  uint32_t reported = 0;
  uint32_t base = 0;
  for (uint32_t a = 0; a < AREA_COUNT && reported < WATCH_REPORT_MAX; ++a) {
    for (uint32_t off = 0; off + 4 <= area_bytes[a] && reported < WATCH_REPORT_MAX; off += 4) {
      const uint32_t at = base + off;
      const uint32_t before = word_at(B0, at);
      const uint32_t during = word_at(D1, at);
      // A word must be equal in B0, B1 and S, and hold one other value in D1, D2 and D3. 1, 1,
      // then 5, 5, 5, then 1 is reported; a running counter already fails between B0 and B1.
      if (before == during || word_at(B1, at) != before || word_at(S, at) != before) continue;
      if (word_at(D2, at) != during || word_at(D3, at) != during) continue;
      ++reported;
      log_topic("watch", "%s +0x%X (0x%08X): %08X -> %08X -> back", area_names[a], off,
                g_watch.addresses[a] + off, before, during);
    }
    base += area_bytes[a];
  }
  log_topic("watch", "%u word(s); press B again for another", reported);
  g_watch.step = 0;
  g_watch.history = 0;
  // The current state becomes the whole history, so another B press can be compared without
  // waiting for the history to fill.
  copy(H0, S);
  copy(H1, S);
}

}  // namespace

void pad_change_time_stamp() {
  if (!change_time_on()) return;
  // Each call overwrites the last stamp; pad_trace_change_time takes the latest as the end of the
  // change.
  g_change_time.stamp = now_ns();
  g_change_time.stamped = true;
}

void pad_trace_change_time(uint64_t frame) {
  PadChangeTiming timing;
  if (!sdk_change_time_get(&timing) || !timing.pending) return;
  if (timing.presented_after_tail) {
    sdk_change_time_set_end(g_change_time.stamped ? g_change_time.stamp : now_ns());
    sdk_change_time_report("");
  } else if (frame > timing.tail_frame + 600 || frame < timing.tail_frame) {
    sdk_change_time_report(" (unfinished: no present after the tail within 600 frames)");
  }
}

void pad_trace_change_hold(Machine* m, uint64_t frame, const PadCoopView& v) {
  PadChangeHold hold;
  if (!sdk_change_hold_get(&hold) || !hold.open || !pad_small_data_valid(m)) return;
  // Must come before the subtractions below, which are unsigned and would wrap to a huge count if
  // the frame counter went back.
  if (frame < hold.ticket_frame) {
    sdk_change_hold_end();
    return;
  }
  const bool after_tail = hold.tail_frame != 0 && frame > hold.tail_frame + 60;
  // A tail_frame of 0 means no tail yet, and then the ticket's own limit of 600 frames applies.
  // This runs before the environment test, so an open hold is closed even with the log off.
  if (after_tail || (hold.tail_frame == 0 && frame - hold.ticket_frame > 600)) {
    log_topic("change-hold", "the rows end at frame %llu (%s)", ull(frame),
              after_tail ? "60 frames after the tail" : "no change came of the ticket");
    sdk_change_hold_end();
    return;
  }
  if (frame == g_hold.last_frame) return;
  g_hold.last_frame = frame;
  const uint64_t since = frame - hold.ticket_frame;
  if (g_hold.on < 0) g_hold.on = env_get("KV_CHANGE_HOLD") != nullptr ? 1 : 0;
  // Logs each of the first ten frames, 0 to 9, then every third: 12, 15, 18.
  if (g_hold.on != 1 || !(since < 10 || since % 3 == 0)) return;
  log_topic("change-hold",
            "frame %llu (+%llu from the ticket): ticket count %d, busy 0x%X, the room in play %d, "
            "r13-24048 0x%X, r13-23392 %u",
            ull(frame), ull(since), static_cast<int32_t>(mem_read32(m, CHANGE_TICKET_COUNT_WORD)),
            sdata(m, -23344), static_cast<int32_t>(sdata(m, -23276)), sdata(m, -24048),
            mem_read8(m, m->cpu.gpr[13] - 23392u));
  change_hold_rows(m, v);
}

void pad_trace_watch(Machine* m, const PadCoopView& v, uint16_t buttons, int8_t stick_x, int8_t stick_y) {
  if (!v.installer_found || !pad_small_data_valid(m)) return;
  const uint32_t node = sdk_coop_player_list_node(m);
  // The node is tested first, so the snapshot buffers are not allocated before there is a player
  // to watch.
  if (node == 0 || !watch_on()) return;
  Watch& w = g_watch;
  // Addresses follow the player only while waiting. From the press to the comparison they stay
  // fixed, so the later snapshots cover the same memory.
  if (w.step == 0) {
    w.addresses[1] = node;
    w.addresses[2] = mem_read32(m, node + 52);
    w.addresses[3] = mem_read32(m, node + static_cast<uint32_t>(v.actor_offset));
  }
  fill_current(m);
  const bool b = (buttons & PAD_BUTTON_B) != 0;
  const bool new_press = b && !w.b_held;
  w.b_held = b;
  if (w.step == 0) {
    if (new_press) {
      // Taken from the history and not from S, which was read with B already down.
      copy(B0, H0);
      copy(B1, H1);
      w.step = 1;
      log_topic("watch", "B pressed");
      return;
    }
    // H0 is renewed every 40th idle read from the H1 of the read before, so from then on it is 1
    // to 40 reads older than H1. Words that change by themselves tend to differ between the two.
    if (++w.history % 40 == 0) copy(H0, H1);
    copy(H1, S);
    return;
  }
  ++w.step;
  // Three samples spaced 45 reads apart, so a brief flicker is not taken for a lasting change.
  if (w.step == 45) copy(D1, S);
  if (w.step == 90) copy(D2, S);
  if (w.step == 135) {
    copy(D3, S);
    log_topic("watch", "during kept; walk to finish");
  }
  if (w.step < 136) return;
  const int32_t x = stick_x;
  const int32_t y = stick_y;
  // Counts consecutive reads with the stick more than 40 units out: (40, 0) gives 1600 and resets
  // the count, (40, 1) gives 1601 and adds to it. The thirtieth in a row starts the comparison.
  w.walking = x * x + y * y >= 1601 ? w.walking + 1 : 0;
  if (w.walking == 30) {
    w.walking = 0;
    compare();
  }
}

// Frees the snapshots and puts all three switches back to unread, so the environment is looked up
// again.
void pad_frame_traces_reset() {
  g_change_time = ChangeTime{};
  g_hold = ChangeHoldTrace{};
  for (auto& b : g_watch.buffers) b.reset();
  g_watch = Watch{};
}
