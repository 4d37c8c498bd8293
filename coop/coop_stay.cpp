// The stay settings (see coop_stay.h).
#include "coop/coop_stay.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/log_line.h"

namespace {
// Keeps four settings from environment variables, each read when first asked for and then answered
// from its static. A static still at its start value counts as not read, so coop_stay_reset puts
// those values back and the next call reads the environment again. The stay mode is worked out
// from the room slot count, so asking for it can settle that one too.
int32_t room_slots = -1;  // -1: not read
int32_t stay_mode = -1;
int32_t copy_mode = -2;  // -2: not read (-1 is a mode the variable may give)
int32_t hold_mode = -1;

// The whole text must be a number: "2" passes, while "2x", an empty text or one out of long's
// range fails.
bool decimal(const char* text, long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0';
}
}  // namespace

int32_t coop_room_slots() {
  if (room_slots < 0) {
    room_slots = 1;
    long value = 0;
    if (decimal(std::getenv("KV_ROOM_SLOTS"), &value) && (value == 1 || value == 2))
      room_slots = static_cast<int32_t>(value);
  }
  return room_slots;
}

bool coop_stay_mode_on() {
  if (stay_mode < 0) stay_mode = std::getenv("KV_COOP_STAY") != nullptr && coop_room_slots() == 2 ? 1 : 0;
  return stay_mode == 1;
}

int32_t tome_copy_mode() {
  if (copy_mode == -2) {
    // Set, it is its decimal value (0 for a word that is no number).
    const char* text = std::getenv("KV_COOP_TOME_COPY");
    copy_mode = 2;
    if (text != nullptr) {
      const long value = std::strtol(text, nullptr, 10);
      // A number too big for 32 bits counts as 0: with a 64-bit long, 3000000000 gives 0.
      copy_mode = value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
    }
  }
  return copy_mode;
}

int32_t split_hold_mode() {
  if (hold_mode < 0) {
    const char* text = std::getenv("KV_SPLIT_HOLD");
    hold_mode = 2;
    if (text != nullptr && std::strcmp(text, "0") == 0) {
      hold_mode = 0;
    } else if (text != nullptr && std::strcmp(text, "split") == 0) {
      hold_mode = 1;
    } else if (text != nullptr && std::strcmp(text, "1") != 0) {
      log_topic("split", "KV_SPLIT_HOLD=%s is not 0, 1 or split: both shapes", text);
    }
  }
  return hold_mode;
}

void coop_stay_reset() {
  room_slots = -1;
  stay_mode = -1;
  copy_mode = -2;
  hold_mode = -1;
}
