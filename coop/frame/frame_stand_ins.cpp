// The least stand-ins of the calls the per-frame update makes (see
// frame_stand_ins.h), and the character kinds' two model tables.
#include "coop/frame/frame_stand_ins.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<int16_t, 12> DEFAULT_MODELS = {0, 70, 85, 150, 18, 73, 74, 76, 75, 69, 81, 9};
constexpr std::array<int16_t, 16> PLAYABLE_MODELS = {0,  9,  18, 69,  70,  73,  74,  75,
                                                     76, 81, 85, 119, 120, 121, 122, 150};

}  // namespace

FrameStandIns frame_least_stand_ins() {
  return {
      [](Machine*, uint32_t) {},
      [](Machine*, uint32_t, bool) {},
      [](Machine*, const char*, uint32_t) {},
      [] { return int32_t{-1}; },
      [] { return int32_t{-1}; },
      [](int) { return int32_t{-1}; },
      [](Machine*, uint32_t) { return int32_t{-1}; },
      [](Machine*, uint32_t, uint16_t*, uint16_t*) { return false; },
      [](Machine*, uint32_t, int) {},
      [](Machine*, uint32_t, int) {},
      [](Machine*, uint32_t) {},
      [](Machine*, uint32_t, uint32_t, const float*, float*) { return false; },
      [](Machine*, int32_t, float*, float*) { return false; },
      [](Machine*) { return false; },
      [](Machine*) { return false; },
      [](Machine*) {},
      [](Machine*) {},
      [](Machine*) {},
      [](Machine*, int32_t, const float*, int32_t) { return uint32_t{0}; },
      [](Machine*, uint32_t, int32_t) {},
      [](Machine*, bool) {},
      [](Machine*) {},
      [] {},
      [] {},
      [](Machine*, uint32_t, uint32_t, int32_t) {},
      [] { return false; },
  };
}

bool is_player_character_model(int32_t model) {
  return std::find(PLAYABLE_MODELS.begin(), PLAYABLE_MODELS.end(), model) != PLAYABLE_MODELS.end();
}

int32_t coop_character_default_model(int32_t character) {
  return character >= 1 && character <= 12 ? DEFAULT_MODELS[static_cast<size_t>(character - 1)] : -1;
}
