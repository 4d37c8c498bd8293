// The stay settings (see coop_stay.h).
#include "coop/coop_stay.h"

#include <cerrno>
#include <cstdlib>

namespace {
int32_t room_slots = -1;  // -1: not read
int32_t stay_mode = -1;
}  // namespace

int32_t coop_room_slots() {
  if (room_slots < 0) {
    room_slots = 1;
    if (const char* text = std::getenv("KV_ROOM_SLOTS"); text != nullptr && *text != '\0') {
      char* end = nullptr;
      errno = 0;
      long value = std::strtol(text, &end, 10);
      if (errno == 0 && *end == '\0' && (value == 1 || value == 2)) room_slots = static_cast<int32_t>(value);
    }
  }
  return room_slots;
}

bool coop_stay_mode_on() {
  if (stay_mode < 0) stay_mode = std::getenv("KV_COOP_STAY") != nullptr && coop_room_slots() == 2 ? 1 : 0;
  return stay_mode == 1;
}

void coop_stay_reset() {
  room_slots = -1;
  stay_mode = -1;
}
