// The census of the hook tables. Every table of function pointers that a
// lower layer reads from the layers above it lists its slots by name (a
// `<table>_census` function beside the table), so that program entry can say,
// after its real start-up, which slots were filled and which are still empty.
// The census test of the program compares the empty ones with its list of
// slots still to come.
//
// Main thread, after start-up; the census only reads the live tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One slot of a table: its name and where its function pointer lies.
struct HookSlotName {
  const char* name;
  size_t offset;
};
#define HOOK_SLOT(Table, field) \
  HookSlotName { #field, offsetof(Table, field) }

// Whether the names cover a table made of function pointers only, so that a
// slot added to the table without a name fails to compile.
template <typename Table, size_t N>
constexpr bool hook_slots_cover(const HookSlotName (&)[N]) {
  return N * sizeof(void (*)()) == sizeof(Table);
}

// Copies the filled slots of `from` into `live`, leaving the others as they
// are, for a table of function pointers alone that several layers fill.
template <typename Table>
void hook_table_add(Table& live, const Table& from) {
  using Slot = void (*)();
  static_assert(sizeof(Table) % sizeof(Slot) == 0);
  constexpr size_t kSlots = sizeof(Table) / sizeof(Slot);
  Slot in[kSlots];
  Slot into[kSlots];
  std::memcpy(in, &from, sizeof in);
  std::memcpy(into, &live, sizeof into);
  for (size_t i = 0; i < kSlots; ++i)
    if (in[i] != nullptr) into[i] = in[i];
  std::memcpy(&live, into, sizeof into);
}

struct HookCensusRow {
  std::string slot;  // "Table.slot"
  bool filled;
};

class HookCensus {
 public:
  template <typename Table, size_t N>
  void add(const char* table, const Table& live, const HookSlotName (&slots)[N]) {
    const auto* base = reinterpret_cast<const unsigned char*>(&live);
    for (const HookSlotName& slot : slots) add_slot(table, slot.name, base + slot.offset);
  }
  // A table whose empty form holds stand-ins (the least each slot can do):
  // a slot counts as filled when it holds something other than its stand-in.
  template <typename Table, size_t N>
  void add_against(const char* table, const Table& live, const Table& stand_ins,
                   const HookSlotName (&slots)[N]) {
    const auto* base = reinterpret_cast<const unsigned char*>(&live);
    const auto* stand_in = reinterpret_cast<const unsigned char*>(&stand_ins);
    for (const HookSlotName& slot : slots) {
      const bool same = std::memcmp(base + slot.offset, stand_in + slot.offset, sizeof(void (*)())) == 0;
      if (same) {
        add_filled(table, slot.name, false);
      } else {
        add_slot(table, slot.name, base + slot.offset);
      }
    }
  }
  // A slot that is not a plain function pointer (a table of rows, a value
  // given through a setter): named with whether it holds something.
  void add_filled(const char* table, const char* slot, bool filled) {
    rows_.push_back({std::string(table) + "." + slot, filled});
  }
  const std::vector<HookCensusRow>& rows() const { return rows_; }

 private:
  void add_slot(const char* table, const char* slot, const unsigned char* pointer) {
    void (*function)() = nullptr;
    std::memcpy(&function, pointer, sizeof function);
    add_filled(table, slot, function != nullptr);
  }
  std::vector<HookCensusRow> rows_;
};
