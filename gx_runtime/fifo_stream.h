// The game thread's entry into the GX command stream: raw GX FIFO bytes from
// the write-gather pipe's direct path, appended to the current FIFO buffer.
#pragma once

#include <cstdint>

// Appends the size bytes of the value, most significant first, to the
// current FIFO buffer. Game thread only; the pipe's direct path calls it only
// while the GX threads run.
void gx_fifo_write(uint64_t value, uint32_t size);
