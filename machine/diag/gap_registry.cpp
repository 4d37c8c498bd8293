// The gap registry and its JSON report. Recording is a hash over three short
// strings and a few probes of a fixed open-addressed index; nothing allocates
// until the report is written.
#include "machine/diag/gap_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/fnv1a.h"
#include "platform/log_line.h"

// Counts how often each distinct lane, kind and key triple is met, and turns the counts into a
// sorted JSON array. A record call hashes the triple, probes the index for its entry, and then
// either raises that entry's count or appends a new one. The index holds entry numbers, so entries
// stay where they were appended until a reset, and the report sorts pointers instead. Class is not
// stored: the report and the real-gap totals derive it from the entry's text at each use. Triples
// that arrive once the table is full survive only as an overflow count, which the totals and the
// report include.
GapRegistry gap_registry;

namespace {

// -1 unread, else 0 or 1. Read at the first new tuple of the run.
int gap_log_switch = -1;

// The separator keeps field boundaries in the hash: without it "ab" then "c" would hash the same
// as "a" then "bc".
uint32_t fnv_field(uint32_t hash, const char* text) {
  const size_t length = strnlen(text, GAP_NAME_CAPACITY);
  hash = fnv1a32(reinterpret_cast<const uint8_t*>(text), length, hash);
  return fnv1a32_step(hash, 0);  // the zero separator byte
}

// Stores at most capacity - 1 characters, always terminated, the rest zero.
void copy_cut(char* destination, size_t capacity, const char* text) {
  // Clearing first gives strncpy its terminator, since it writes none when the text fills all
  // capacity - 1 characters. A null text leaves an empty string.
  std::memset(destination, 0, capacity);
  if (text != nullptr) std::strncpy(destination, text, capacity - 1);
}

// Compares only the characters copy_cut can keep, so a longer name still matches its own shortened
// copy.
bool same_name(const char* stored, const char* text) {
  return std::strncmp(stored, text, GAP_NAME_CAPACITY - 1) == 0;
}

bool is_real_gap(const GapEntry& entry) { return std::strcmp(gap_entry_class(entry), "gap") == 0; }

// JSON string body: a backslash before '"' and '\\', and control characters
// escaped, so a guest-supplied note cannot break the report's syntax.
void append_json_text(std::string& out, const char* text, size_t capacity) {
  for (size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
    const unsigned char c = uint8_t(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          out += escaped;
        } else {
          out += char(c);
        }
    }
  }
}

std::string report_text() {
  std::vector<const GapEntry*> sorted;
  sorted.reserve(gap_registry.entry_count);
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i) sorted.push_back(&gap_registry.entries[i]);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const GapEntry* a, const GapEntry* b) { return gap_entry_compare(*a, *b) < 0; });

  std::string out = "[";
  bool any = false;
  char number[64];
  for (const GapEntry* entry : sorted) {
    out += any ? ",\n {\"lane\":\"" : "\n {\"lane\":\"";
    any = true;
    append_json_text(out, entry->lane, GAP_NAME_CAPACITY);
    out += "\",\"kind\":\"";
    append_json_text(out, entry->kind, GAP_NAME_CAPACITY);
    out += "\",\"key\":\"";
    append_json_text(out, entry->key, GAP_NAME_CAPACITY);
    std::snprintf(number, sizeof number, "\",\"count\":%llu,\"first_pc\":\"",
                  static_cast<unsigned long long>(entry->count));
    out += number;
    // A zero PC means none was given and leaves the string empty.
    if (entry->first_pc != 0) {
      std::snprintf(number, sizeof number, "0x%08X", entry->first_pc);
      out += number;
    }
    out += "\",\"notes\":\"";
    append_json_text(out, entry->notes, GAP_NOTES_CAPACITY);
    out += "\",\"class\":\"";
    out += gap_entry_class(*entry);
    out += "\"}";
  }
  // Added after the sort, so this row comes last whatever its lane. It needs its own comma logic
  // because it may also be the only row.
  if (gap_registry.overflow_count != 0) {
    char overflow[256];
    std::snprintf(overflow, sizeof overflow,
                  "%s\n {\"lane\":\"gap_report\",\"kind\":\"overflow\",\"key\":\"entries\",\"count\":%llu,"
                  "\"first_pc\":\"\",\"notes\":\"distinct-tuple cap %d exceeded\",\"class\":\"gap\"}",
                  any ? "," : "", static_cast<unsigned long long>(gap_registry.overflow_count),
                  int(GAP_ENTRY_MAX));
    out += overflow;
    any = true;
  }
  out += any ? "\n]\n" : "]\n";
  return out;
}

}  // namespace

void gap_registry_reset() {
  // All zero is the valid empty state: index value 0 marks a free slot.
  std::memset(&gap_registry, 0, sizeof gap_registry);
  gap_log_switch = -1;
}

// Returns the count it added, or 0 when the arguments are unusable or a new triple finds the table
// full. A repeat changes only the count; the PC and notes stay those of the first call.
uint64_t gap_record_count(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes,
                          uint64_t count) {
  if (count == 0 || lane == nullptr || kind == nullptr || key == nullptr) return 0;

  uint32_t hash = fnv_field(FNV1A32_BASIS, lane);
  hash = fnv_field(hash, kind);
  hash = fnv_field(hash, key);

  // The index has four slots per entry, so an empty slot is always reached.
  uint32_t slot = hash & (GAP_INDEX_SLOTS - 1);
  // Slots hold the entry number plus one, so entry 0 is stored as 1 and stays distinct from a free
  // slot.
  while (gap_registry.index[slot] != 0) {
    GapEntry& entry = gap_registry.entries[gap_registry.index[slot] - 1];
    if (same_name(entry.lane, lane) && same_name(entry.kind, kind) && same_name(entry.key, key)) {
      entry.count += count;
      return count;
    }
    // The mask wraps the probe from the last slot to slot 0, which relies on a power-of-two slot
    // count.
    slot = (slot + 1) & (GAP_INDEX_SLOTS - 1);
  }

  // Checked only after the probe fails, so known triples keep counting in a full table. Overflow
  // grows by one per refused call, whatever its count.
  if (gap_registry.entry_count >= GAP_ENTRY_MAX) {
    gap_registry.overflow_count += 1;
    return 0;
  }
  // Only the variable's presence matters: KV_GAP_LOG=0 turns the log on too.
  if (gap_log_switch < 0) gap_log_switch = std::getenv("KV_GAP_LOG") != nullptr ? 1 : 0;
  if (gap_log_switch == 1) {
    log_topic("gap", "%s %s %s pc=0x%08X %s", lane, kind, key, pc, notes != nullptr ? notes : "");
  }

  const uint32_t number = gap_registry.entry_count++;
  gap_registry.index[slot] = uint16_t(number + 1);
  GapEntry& entry = gap_registry.entries[number];
  copy_cut(entry.lane, sizeof entry.lane, lane);
  copy_cut(entry.kind, sizeof entry.kind, kind);
  copy_cut(entry.key, sizeof entry.key, key);
  copy_cut(entry.notes, sizeof entry.notes, notes);
  entry.first_pc = pc;
  entry.count = count;
  return count;
}

void gap_record(const char* lane, const char* kind, const char* key, uint32_t pc, const char* notes) {
  gap_record_count(lane, kind, key, pc, notes, 1);
}

const char* gap_entry_class(const GapEntry& entry) {
  // Tested first, so a policy mark in the kind or the stored notes overrides the diagnostic case
  // below.
  if (std::strstr(entry.kind, "policy/") != nullptr || std::strstr(entry.notes, "policy/") != nullptr)
    return "policy";
  if (std::strcmp(entry.lane, "gxcore") == 0 && std::strcmp(entry.kind, "normals_ignored") == 0)
    return "diagnostic";
  return "gap";
}

uint64_t gap_entry_count() { return gap_registry.entry_count; }

uint64_t gap_total_count() {
  uint64_t total = gap_registry.overflow_count;
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i) total += gap_registry.entries[i].count;
  return total;
}

uint64_t gap_real_entry_count() {
  // Overflow counts as one entry here, matching the single "gap" row the report adds for it.
  uint64_t real = gap_registry.overflow_count != 0 ? 1 : 0;
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i)
    real += is_real_gap(gap_registry.entries[i]) ? 1 : 0;
  return real;
}

uint64_t gap_real_total_count() {
  uint64_t total = gap_registry.overflow_count;
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i) {
    if (is_real_gap(gap_registry.entries[i])) total += gap_registry.entries[i].count;
  }
  return total;
}

int gap_entry_compare(const GapEntry& a, const GapEntry& b) {
  if (int c = std::strncmp(a.lane, b.lane, GAP_NAME_CAPACITY); c != 0) return c;
  if (int c = std::strncmp(a.kind, b.kind, GAP_NAME_CAPACITY); c != 0) return c;
  return std::strncmp(a.key, b.key, GAP_NAME_CAPACITY);
}

int gap_report_write(const char* path) {
  const std::string text = report_text();
  if (path == nullptr || std::strcmp(path, "-") == 0) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  const std::string temporary = std::string(path) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closed even after a short write, and its result counts: buffered data may fail only when
  // flushed here.
  const bool closed = std::fclose(file) == 0;
  // The old report stays in place until the new one is completely written; on failure the
  // temporary file is removed.
  if (!written || !closed || rename_replace(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}

int gap_report_write_all(const char* path) { return gap_report_write(path); }
