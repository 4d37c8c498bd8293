// KV_DETAIL_LOG's watches of the game's detail (level of detail) choices:
// the levels the share asks for each listed mesh, the callers that ask for
// less than full detail, and one line per frame whenever the picture
// changes (or every 60th frame).
#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "coop/coop_state.h"
#include "platform/log_line.h"
#include "views/camera/camera.h"
#include "views/camera/camera_hooks.h"
#include "views/camera/camera_internal.h"
#include "views/camera/view_settings.h"

// Gathers what the game asks for and what it ends up with, and logs the difference.
// detail_totals_watch copies the mesh list at known return addresses, detail_draw_watch tallies
// the callers by return address, and detail_frame_watch reads the present levels through the nodes
// kept in the first list. They share log_state, so a frame's line rests on the lists copied before
// it. The frame watch logs when its check value moves and on every 60th call, which also prints
// and clears the callers' tallies.
bool detail_totals_noted(uint32_t totals[2]);

namespace {

constexpr int ENTRIES = 64;
constexpr int CALLERS = 16;
constexpr uint32_t ENTRY_SIZE = 36;
constexpr uint32_t IDS = 0x804F2E90;
// Just where %.2f starts to print 1.00, so a level counted as below full also shows as less than
// 1.00 in the log.
constexpr float FULL = 0.995f;

struct Caller {
  uint32_t back;
  float lowest;
  uint32_t calls;
  uint32_t below;
};

struct DetailLog {
  float asked[2][ENTRIES];
  uint32_t nodes[2][ENTRIES];
  int32_t kept = 0;
  int32_t listed = 0;
  uint32_t drops = 0;
  uint32_t loops = 0;
  Caller callers[CALLERS];
  int caller_count = 0;
  uint32_t frame_calls = 0;
  // An empty list with nothing kept also gives 0, so after a reset such frames write no line until
  // the 60th.
  uint64_t check = 0;
};
DetailLog log_state;

bool r13_ok(const Machine* m) {
  const uint32_t r13 = m->cpu.gpr[13];
  return r13 >= 0x80008000u && camera_pointer_ok(m, r13 - 0x8000u, 0x10000);
}
uint32_t sd(const Machine* m, int32_t offset) {
  // The negative offset wraps as unsigned and so subtracts: with r13 at 0x80500000, -21492 gives
  // 0x804FAC0C. Callers check r13_ok() first.
  return camera_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(offset));
}
float sd_float(const Machine* m, int32_t offset) {
  return camera_read_float(m, m->cpu.gpr[13] + static_cast<uint32_t>(offset));
}
uint16_t read16(const Machine* m, uint32_t p) {
  return camera_pointer_ok(m, p, 2) ? be_load16(m->ram + (p - 0x80000000u)) : 0;
}
uint32_t node_of(const Machine* m, uint32_t object) {
  const uint32_t record = camera_read32(m, object + 52);
  return camera_read32(m, record + 52);
}

// n must not exceed ENTRIES, the size of both arrays; detail_totals_watch clamps it.
void keep_list(const Machine* m, int list, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = m->cpu.gpr[3] + ENTRY_SIZE * i;
    log_state.asked[list][i] = camera_read_float(m, entry + 24);
    log_state.nodes[list][i] = camera_read32(m, entry + 28);
  }
}

char mark_of(int i, float level) {
  if (i >= log_state.kept) return 'd';
  if (level >= FULL) return '.';
  for (int list = 0; list < 2; ++list) {
    if (log_state.asked[list][i] < FULL) return list == 0 ? 'b' : 't';
  }
  return 'm';
}

void caller_lines() {
  for (int i = 0; i < log_state.caller_count; ++i) {
    Caller& c = log_state.callers[i];
    if (c.below > 0)
      log_topic("detail", "caller 0x%08X asked below full %u of %u, lowest %.2f", c.back, c.below, c.calls,
                c.lowest);
    c.calls = 0;
    c.below = 0;
    c.lowest = 1.0f;
  }
}

}  // namespace

void detail_totals_watch(Machine* m) {
  const uint32_t n = std::clamp<uint32_t>(m->cpu.gpr[4], 1, ENTRIES);
  switch (m->cpu.lr) {
    case 0x8011CD0C:
      log_state.kept = static_cast<int32_t>(m->cpu.gpr[4]);
      log_state.drops = 0;
      log_state.loops = 0;
      keep_list(m, 0, n);
      break;
    case 0x8011D044:
      keep_list(m, 1, n);
      break;
    case 0x8011D180:
      ++log_state.drops;
      break;
    case 0x8011D1DC:
      ++log_state.loops;
      break;
    default:
      break;
  }
  // Taken at every call, so it holds the latest count, while kept holds the one from the first
  // return address.
  log_state.listed = static_cast<int32_t>(m->cpu.gpr[4]);
}

void detail_draw_watch(Machine* m) {
  const float level = static_cast<float>(m->cpu.ps0[1]);
  Caller* c = nullptr;
  for (int i = 0; i < log_state.caller_count && c == nullptr; ++i) {
    if (log_state.callers[i].back == m->cpu.lr) c = &log_state.callers[i];
  }
  if (c == nullptr) {
    // Once 16 callers are known, a new one goes uncounted; the known ones go on.
    if (log_state.caller_count == CALLERS) return;
    c = &log_state.callers[log_state.caller_count++];
    *c = {m->cpu.lr, 1.0f, 0, 0};
  }
  ++c->calls;
  c->lowest = std::min(c->lowest, level);
  if (level < FULL) ++c->below;
}

void detail_frame_watch(Machine* m) {
  if (!r13_ok(m)) return;
  const int32_t listed = std::clamp(log_state.listed, 0, ENTRIES);
  const uint32_t p1 = node_of(m, sd(m, -21492));
  const uint32_t p2 = coop_state.p2_object != 0 ? node_of(m, coop_state.p2_object) : 0;
  uint64_t check = static_cast<uint64_t>(listed) * 131 + static_cast<uint64_t>(log_state.kept) * 7;
  float levels[ENTRIES];
  for (int i = 0; i < listed; ++i) {
    levels[i] = camera_read_float(m, log_state.nodes[0][i] + 684);
    // Levels enter in whole hundredths, so smaller drifts rarely cause a line. One entry listed
    // and kept at 0.50 gives 131 + 7 = 138, then 138 * 31 + 50 = 4328. The signed cast comes first
    // because a negative float has no defined conversion to unsigned.
    check = check * 31 + static_cast<uint64_t>(static_cast<int64_t>(levels[i] * 100.0f));
  }
  const bool sixtieth = ++log_state.frame_calls % 60 == 0;
  if (check != log_state.check || sixtieth) {
    log_state.check = check;
    uint32_t totals[2];
    // The noted totals are those from before detail_share_totals divides them by four; until it
    // has run, two small-data words stand in.
    if (!detail_totals_noted(totals)) {
      totals[0] = sd(m, -23952);
      totals[1] = sd(m, -23936);
    }
    LogLine line("detail");
    line.add("frame %" PRIu64
             " cam %d/%d of %d kept %d mem %d pts %d time %.1f %.1f pressure %.2f loops %d "
             "drops %d :",
             camera_frame(m), camera_mode_in_force(),
             coop_state.mod_coop == 1 ? view_setting_mod_p2_camera() : -1, listed, log_state.kept,
             static_cast<int32_t>(totals[0]), static_cast<int32_t>(totals[1]), sd_float(m, -23928),
             sd_float(m, -23932), sd_float(m, -23948), log_state.loops, log_state.drops);
    for (int i = 0; i < listed; ++i) {
      const uint32_t node = log_state.nodes[0][i];
      // The test for 0 keeps an empty node from matching a player who has none.
      const char* who = node != 0 && node == p1 ? "P1:" : node != 0 && node == p2 ? "P2:" : "";
      const uint32_t id = IDS + ENTRY_SIZE * static_cast<uint32_t>(i);
      line.add(" %s%d/%d=%.2f%c%s", who, static_cast<int32_t>(camera_read32(m, id)),
               read16(m, camera_read32(m, node + 60) + 30), levels[i], mark_of(i, levels[i]),
               camera_read32(m, id + 4) != 0 ? "+" : "");
    }
    line.write();
  }
  if (sixtieth) caller_lines();
}

void detail_log_reset() { log_state = DetailLog{}; }
