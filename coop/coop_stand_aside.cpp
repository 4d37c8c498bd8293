// The co-op hooks standing aside in the Tome-copy turn (see coop_install.h).
#include <cstdio>

#include "coop/coop_camera_services.h"
#include "coop/coop_install.h"

#include "platform/log_line.h"

namespace {
// Rows that have stood aside once; kept for the process (logged once each).
uint8_t stood_aside[COOP_HOOK_ROW_MAX];

int row_of(CoopHookFn fn) {
  if (fn == nullptr) return -1;
  for (uint32_t i = 0; i < coop_hook_row_count; ++i) {
    // A camera row's body stands in its stand-in's place once filled.
    if (coop_hook_rows[i].fn == fn || coop_camera_row_body(coop_hook_rows[i].fn) == fn)
      return static_cast<int>(i);
  }
  return -1;
}
}  // namespace

const char* coop_hook_row_name(CoopHookFn fn) {
  const int row = row_of(fn);
  return row < 0 ? nullptr : coop_hook_rows[row].name;
}

bool coop_tome_copy_stand_aside(CoopHookFn fn) {
  const int row = row_of(fn);
  if (row < 0) return false;
  if (stood_aside[row] == 0) {
    stood_aside[row] = 1;
    log_topic("tome-copy", "stood aside in its turn: %s", coop_hook_rows[row].name);
  }
  return true;
}

void coop_stand_aside_reset() {
  for (uint8_t& row : stood_aside) row = 0;
}
