// The GX runtime's quick-state answers while no GX decoder runs: the stream
// is always between commands and there is no decoder state to keep; the
// "VANT" block holds nothing yet and saves as zeros.
#include "gx_runtime/gx_quick_state.h"

bool dol_vantor_gx_idle() { return true; }

uint64_t dol_vantor_gx_state_save(uint8_t*, uint64_t) { return 0; }

bool dol_vantor_gx_state_load(const uint8_t*, uint64_t) { return false; }

void dol_vantor_state_loaded() {}

void dol_vantor_state_save(uint8_t*) {}

void dol_vantor_state_load(const uint8_t*) {}
