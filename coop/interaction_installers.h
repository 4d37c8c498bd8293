// What the co-op installer asks of the co-op interaction for finishing
// moves: the trace switch (KV_FIN_TRACE) with its installer, and the
// finishing close-up's installer. The co-op interaction is not built yet:
// the trace is off and nothing is placed. Called once, at start-up.
#pragma once

struct Machine;

inline int fin_trace_level() { return 0; }
inline void fin_trace_install(Machine*) {}
inline void finish_closeup_install(Machine*) {}
