// The FIFO stream. No buffer exists before the GX threads do, so nothing is
// appended yet.
#include "gx_runtime/fifo_stream.h"

void gx_fifo_write(uint64_t, uint32_t) {}
