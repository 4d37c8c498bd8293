// Gap registry. Entries are not kept yet.
#include "machine/gap_registry.h"

uint64_t gap_record_count(const char*, const char*, const char*, uint32_t, const char*, uint64_t) { return 0; }

void gap_record(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes) {
  gap_record_count(lane, kind, key, pc, notes, 1);
}
