// The gap registry: distinct (lane, kind, key) tuples of things the guest
// reached that nothing in this system models (an unclaimed hardware address,
// an EXI transfer to no device, a PC with neither code nor hook, a renderer
// feature left out), with a count each, for the exit report and the JSON gap
// report.
//
// Recorded on the game thread while the guest runs; the renderer's counters
// are published, the counts read and the report written by program_main after
// the game thread has stopped. No lock.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t GAP_ENTRY_MAX = 1024;
inline constexpr uint32_t GAP_INDEX_SLOTS = 4096;
inline constexpr size_t GAP_NAME_CAPACITY = 64;    // lane, kind, key: 63 characters kept
inline constexpr size_t GAP_NOTES_CAPACITY = 128;  // notes: 127 characters kept

struct GapEntry {
  char lane[GAP_NAME_CAPACITY];
  char kind[GAP_NAME_CAPACITY];
  char key[GAP_NAME_CAPACITY];
  char notes[GAP_NOTES_CAPACITY];
  uint32_t first_pc;  // 0 when the first occurrence had no PC
  uint64_t count;
};
static_assert(sizeof(GapEntry) == 336);
static_assert(offsetof(GapEntry, kind) == 64);
static_assert(offsetof(GapEntry, key) == 128);
static_assert(offsetof(GapEntry, notes) == 192);
static_assert(offsetof(GapEntry, first_pc) == 320);
static_assert(offsetof(GapEntry, count) == 328);

struct GapRegistry {
  GapEntry entries[GAP_ENTRY_MAX];  // in order of first occurrence
  uint32_t entry_count;
  uint64_t overflow_count;  // new tuples refused because the table was full
  // 0 for an empty slot, else the entry number plus 1; open addressing.
  uint16_t index[GAP_INDEX_SLOTS];
};

extern GapRegistry gap_registry;

// Clears the registry; program_main calls it once at start. Also forgets
// whether KV_GAP_LOG was read, so tests can change it between cases.
void gap_registry_reset();

// Adds `count` to the tuple's entry, making the entry on the first
// occurrence; returns the count added (0 when nothing was added: a count of
// 0, a missing lane, kind or key, or a new tuple refused by a full table).
uint64_t gap_record_count(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes,
                          uint64_t count);
void gap_record(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes);

// "policy" when the kind or notes contain "policy/", "diagnostic" for the
// renderer's ignored normals, else "gap". Only class "gap" is a real gap.
const char* gap_entry_class(const GapEntry& entry);

uint64_t gap_entry_count();
// Sum of every entry's count plus the refused tuples.
uint64_t gap_total_count();
// Entries of class "gap", plus 1 when any tuple was refused.
uint64_t gap_real_entry_count();
// Counts of class "gap" entries plus the refused tuples.
uint64_t gap_real_total_count();

// The report's order: lane, then kind, then key, bytewise. <0, 0 or >0.
int gap_entry_compare(const GapEntry& a, const GapEntry& b);

// Writes the sorted JSON report to the path (through "<path>.tmp" and a
// replacing rename), or to standard output for a null path or "-". 0, or 1
// when the file cannot be written.
int gap_report_write(const char* path);
// program_main's exit call with the --gap-report path.
int gap_report_write_all(const char* path);
