// The gap registry: distinct (lane, kind, key) tuples of things the guest
// reached that nothing in this system models, with counts, for the exit
// report and the gap report.
#pragma once

#include <cstdint>

// Adds `count` to the tuple's entry; returns the count added (0 when nothing
// was added).
uint64_t gap_record_count(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes,
                          uint64_t count);
void gap_record(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes);
