// Retrace clock before frame pacing exists: nothing is paced and, with no
// window, there are no events to pump.
#include "gx_runtime/retrace_clock.h"

void retrace_clock_tick() {}
void retrace_pump_events() {}
