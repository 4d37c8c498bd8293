// Storage of the pad read's per-run records.
#include "sdk/pad/pad.h"

PadReadRunState pad_read_run_state = {{~0ull, ~0ull, ~0ull}, 0, 0, 0, 0, 0};
