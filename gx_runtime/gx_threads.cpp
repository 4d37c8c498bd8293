// The GX threads' running state. Nothing starts them yet.
#include "gx_runtime/gx_threads.h"

bool gx_threads_running() { return false; }
