// The least stand-ins of the calls the per-frame update makes (see
// frame_stand_ins.h).
#include "coop/frame/frame_stand_ins.h"

// Fills the table by position, so the lambdas must stay in the member order of FrameStandIns:
// neighbours with the same signature could change places without a compile error. The bool slots
// answer false and leave their outputs unwritten.
FrameStandIns frame_least_stand_ins() {
  return {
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
  };
}
