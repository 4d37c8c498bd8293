// The co-op hooks standing aside in the Tome-copy turn (see coop_install.h).
#include <cstdio>

#include "coop/coop_install.h"

#include "platform/log_line.h"

namespace {
// Rows that have stood aside once; kept for the process (logged once each).
uint8_t stood_aside[COOP_HOOK_ROW_MAX];
}  // namespace

bool coop_tome_copy_stand_aside(CoopHookFn fn) {
  for (uint32_t i = 0; i < coop_hook_row_count && i < COOP_HOOK_ROW_MAX; ++i) {
    if (coop_hook_rows[i].fn != fn || fn == nullptr) continue;
    if (stood_aside[i] == 0) {
      stood_aside[i] = 1;
      log_topic("tome-copy", "stood aside in its turn: %s", coop_hook_rows[i].name);
    }
    return true;
  }
  return false;
}

void coop_stand_aside_reset() {
  for (uint8_t& row : stood_aside) row = 0;
}
