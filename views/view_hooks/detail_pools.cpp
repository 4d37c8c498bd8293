// The game's mesh pools moved into the RAM above the console's and made four
// times larger, and the detail log's watches. Each pool set s (the
// small-data word r13-21824, 0 or 1) has a mesh pool of 960000 bytes from
// 0x82800000, a second area of 2600064 bytes from 0x829D4C00 and a small one
// of 65536 bytes from 0x82ECA500.
#include <cinttypes>
#include <cstdlib>

#include "machine/cpu/guest_call.h"
#include "machine/hle/hle_services.h"
#include "platform/log_line.h"
#include "views/camera/camera_hooks.h"
#include "views/camera/camera_internal.h"

namespace {

// Answers the game's pool routines from the host, with the pool state itself kept in the game's
// small-data words. detail_pools_init points the current set at its areas, detail_pool_take then
// advances that pointer for each request, and detail_pool_fits weighs a mesh against what the
// other set has used. detail_share_totals runs the game's own totals and scales them to the larger
// pools. Each hook first leaves the game's routine enabled, so without a usable r13 the game
// carries on by itself.
constexpr uint32_t POOLS = 0x82800000;
constexpr uint32_t POOL_SIZE = 960000;
// End of set 0's pool, 0x82800000 + 960000, and the start of set 1's. Set 1 ends at 0x829D4C00,
// where SECOND begins, and its two areas end where SMALL begins, so a change of one size moves
// everything after it.
constexpr uint32_t POOL_END = 0x828EA600;
constexpr uint32_t SECOND = 0x829D4C00;
constexpr uint32_t SECOND_SIZE = 2600064;
constexpr uint32_t SMALL = 0x82ECA500;
constexpr uint32_t SMALL_SIZE = 65536;
constexpr uint32_t SHARE_TOTALS = 0x8011C7F8;
constexpr uint32_t CALL_LOG[3] = {0x804F0480, 0x804F0580, 0x804F0680};

constexpr int32_t SDATA_SET = -21824;
constexpr int32_t SDATA_POINTER = -23988;
constexpr int32_t SDATA_SECOND = -23980;
constexpr int32_t SDATA_SECOND_LEFT = -23984;
constexpr int32_t SDATA_SMALL = -23972;
constexpr int32_t SDATA_SMALL_LEFT = -23968;
constexpr int32_t SDATA_USED = -23996;  // + 4 s
constexpr int32_t SDATA_OTHER_USED = -23964;
constexpr int32_t SDATA_CLEARED = -23956;
constexpr int32_t SDATA_COUNT = -23976;
constexpr int32_t SDATA_LOADS[3] = {-23904, -23900, -23896};

struct DetailState {
  bool share_inside = false;
  // The largest value matches no real frame number at the start, so the first full pool is logged
  // even in frame 0.
  uint64_t full_logged_frame = UINT64_MAX;
  int detail_log = -1;
  // The totals the share hook last noted (for the log).
  uint32_t totals[2] = {};
  bool totals_noted = false;
};
DetailState detail;

bool r13_ok(const Machine* m) {
  const uint32_t r13 = m->cpu.gpr[13];
  return r13 >= 0x80008000u && camera_pointer_ok(m, r13 - 0x8000u, 0x10000);
}
uint32_t sd_address(const Machine* m, int32_t offset) {
  return m->cpu.gpr[13] + static_cast<uint32_t>(offset);
}
uint32_t sd(const Machine* m, int32_t offset) { return camera_read32(m, sd_address(m, offset)); }
void sd_put(Machine* m, int32_t offset, uint32_t v) { camera_write32(m, sd_address(m, offset), v); }
// Any nonzero word counts as set 1, which keeps the addresses within the two sets and lets 1 - set
// name the other.
uint32_t pool_set(const Machine* m) { return sd(m, SDATA_SET) != 0 ? 1u : 0u; }
int32_t used_word(uint32_t set) { return SDATA_USED + 4 * static_cast<int32_t>(set); }

uint16_t read16(const Machine* m, uint32_t p) {
  return camera_pointer_ok(m, p, 2) ? be_load16(m->ram + (p - 0x80000000u)) : 0;
}

// The game's routine answers: r3 as given, the routine skipped.
void answer(Machine* m, uint32_t r3) {
  m->cpu.gpr[3] = r3;
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
}

}  // namespace

void detail_pools_init(Machine* m) {
  hook_flags.run_guest = 1;
  if (!r13_ok(m)) return;
  const uint32_t s = pool_set(m);
  sd_put(m, SDATA_POINTER, POOLS + s * POOL_SIZE);
  sd_put(m, SDATA_SECOND, SECOND + s * SECOND_SIZE);
  sd_put(m, SDATA_SECOND_LEFT, SECOND_SIZE);
  sd_put(m, SDATA_SMALL, SMALL + s * SMALL_SIZE);
  sd_put(m, SDATA_SMALL_LEFT, 4096);
  sd_put(m, used_word(s), 0);
  sd_put(m, SDATA_OTHER_USED + 4 * static_cast<int32_t>(s), 0);
  sd_put(m, SDATA_CLEARED, 0);
  sd_put(m, SDATA_COUNT, 0);
  answer(m, m->cpu.gpr[3]);
}

void detail_pool_take(Machine* m) {
  hook_flags.run_guest = 1;
  if (!r13_ok(m)) return;
  const uint32_t s = pool_set(m);
  // Rounded up to 32, and six times that is taken: a request of 100 becomes 128 and moves the
  // pointer by 768 bytes.
  const uint32_t e = (m->cpu.gpr[4] + 31) & ~31u;
  const uint32_t p = sd(m, SDATA_POINTER);
  const uint32_t count = sd(m, SDATA_COUNT);
  // Each log table has room for 64 calls; later calls still raise the count but are not recorded.
  if (count <= 63) {
    camera_write32(m, CALL_LOG[0] + 4 * count, m->cpu.gpr[3]);
    camera_write32(m, CALL_LOG[1] + 4 * count, e);
    camera_write_float(m, CALL_LOG[2] + 4 * count, static_cast<float>(m->cpu.ps0[1]));
  }
  sd_put(m, SDATA_COUNT, count + 1);
  const uint64_t end = uint64_t{POOL_END} + uint64_t{s} * POOL_SIZE;
  // Summed in 64 bits, so a huge request cannot wrap around and seem to fit.
  if (uint64_t{p} + 6 * uint64_t{e} > end) {
    // Full: nothing taken, so the pool stays as it was for the next ask.
    const uint64_t frame = camera_frame(m);
    if (detail.full_logged_frame != frame) {
      detail.full_logged_frame = frame;
      log_topic("detail", "pool %u full: %u bytes asked at 0x%08X (frame %" PRIu64 ")", s, e, p, frame);
    }
    return answer(m, 0);
  }
  sd_put(m, SDATA_POINTER, p + 6 * e);
  // Counts the rounded size, not the six times larger bytes, so a full pool reads 960000 / 6 =
  // 160000. detail_pool_fits compares in the same unit.
  sd_put(m, used_word(s), sd(m, used_word(s)) + e);
  answer(m, p);
}

void detail_pool_fits(Machine* m) {
  hook_flags.run_guest = 1;
  if (!r13_ok(m)) return;
  const uint32_t mesh = camera_read32(m, m->cpu.gpr[3] + 60);
  const uint32_t a = read16(m, mesh + 30);
  const uint32_t t = read16(m, mesh + 8);
  const uint32_t b = sd(m, SDATA_LOADS[0]), c = sd(m, SDATA_LOADS[1]), d = sd(m, SDATA_LOADS[2]);
  if (t < 4 ? b + c + d > 51 : b + d >= 20) return answer(m, 0);
  const uint32_t other = sd(m, used_word(1 - pool_set(m)));
  // With a = 1000 the need is (2000 + 31) & ~31 = 2016; if the other set has used 150000, the sum
  // 152016 fits and the answer is 1, while 158000 used makes 160016 and the answer 0.
  answer(m, ((2 * a + 31) & ~31u) + other <= 159999 ? 1 : 0);
}

void detail_share_totals(Machine* m) {
  hook_flags.run_guest = 1;
  // Without the small-data base the pools are the game's own.
  if (detail.share_inside || !r13_ok(m)) return;
  detail_totals_watch(m);
  // Copied before the call, which may change the registers; r5 and r6 are the addresses of the two
  // totals and are needed afterwards.
  const uint32_t args[4] = {m->cpu.gpr[3], m->cpu.gpr[4], m->cpu.gpr[5], m->cpu.gpr[6]};
  uint32_t result = 0;
  // The guest call enters the same hooked routine again. This flag makes the inner entry return at
  // once with run_guest set, so the game's code runs instead of recursing here.
  detail.share_inside = true;
  const bool returned = guest_call(m, SHARE_TOTALS, args, 4, m->cpu.ps0[1], &result);
  detail.share_inside = false;
  if (!returned) {
    log_topic("detail", "the share's totals did not return");
    return answer(m, m->cpu.gpr[3]);
  }
  for (int i = 0; i < 2; ++i) {
    const uint32_t at = args[2 + i];
    const uint32_t total = camera_read32(m, at);
    detail.totals[i] = total;
    // Rounds up, so a total above 0 never becomes 0: 10 gives 13 / 4 = 3.
    camera_write32(m, at, (total + 3) / 4);
  }
  detail.totals_noted = true;
  answer(m, result);
}

void detail_pools_reset() { detail = DetailState{}; }

bool detail_totals_noted(uint32_t totals[2]) {
  totals[0] = detail.totals[0];
  totals[1] = detail.totals[1];
  return detail.totals_noted;
}
