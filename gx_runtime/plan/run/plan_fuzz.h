// The draw planner's fuzzing entry: a register snapshot and draw record made
// from the input's bytes, planned on the synchronous and the deferred path.
#pragma once

#include <cstddef>
#include <cstdint>

// Aborts when a plan breaks what the renderer relies on (indices inside the
// vertices, at most eight scissor rectangles, the two paths disagreeing).
int gx_plan_fuzz_one(const uint8_t* data, size_t size);
