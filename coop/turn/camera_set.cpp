// The camera set's owner rewrite (see camera_set.h).
#include "coop/turn/camera_set.h"

#include "coop/coop_guest.h"
#include "coop/turn/stay_helpers.h"
#include "platform/log_line.h"

namespace {
// Swaps one owner's address for another in the camera set, working on the set's bytes in host
// memory with big-endian loads and stores, and adds each swap to a running total.
uint64_t rewrites = 0;
int coop_log_switch = -1;
}  // namespace

uint32_t camera_set_owner_rewrite(Machine* m, uint32_t from, uint32_t to, const char* said_as) {
  // Equal owners would count words without changing any, so they answer 0 as an unreadable set
  // does.
  if (from == to || !coop_pointer_ok(m, CAMERA_SET, CAMERA_SET_SIZE)) return 0;
  uint8_t* set = coop_host(m, CAMERA_SET);
  uint32_t count = 0;
  const bool log = coop_switch_set("KV_COOP_LOG", &coop_log_switch);
  for (uint32_t at = 0; at < CAMERA_SET_REWRITTEN; at += 4) {
    if (be_load32(set + at) != from) continue;
    be_store32(set + at, to);
    ++count;
    if (log && said_as != nullptr)
      log_topic("coop", "%s: the camera set's word 0x%08X (+%u) 0x%08X -> 0x%08X (frame %llu)", said_as,
                CAMERA_SET + at, at, from, to, static_cast<unsigned long long>(coop_frame(m)));
  }
  rewrites += count;
  if (log) {
    // These 27 words, (3636 - 3528) / 4, are read for the log and are in neither the result nor
    // the total.
    for (uint32_t at = CAMERA_SET_REWRITTEN; at < CAMERA_SET_SIZE; at += 4) {
      if (be_load32(set + at) != from) continue;
      log_topic("coop", "the camera set's word 0x%08X (+%u) names the owner 0x%08X too: left as it is",
                CAMERA_SET + at, at, from);
    }
  }
  return count;
}

uint64_t camera_set_rewrites() { return rewrites; }

void camera_set_reset() {
  rewrites = 0;
  coop_log_switch = -1;
}
