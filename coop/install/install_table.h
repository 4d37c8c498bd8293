// The co-op installer's tables: each group names the game's instruction
// words it needs, the hooks it places and the one line it prints when it is
// left out; the installer (coop_install.cpp) runs them in order under one
// rule. Private to the co-op mode, and read by the tests, which plant the
// expected words from these very tables.
#pragma once

#include <cstdint>
#include <span>

#include "machine/hle/hooks.h"

// How a word is compared: the whole word, its upper half, or (for a
// branch-and-link) where it calls. The start checks also ask for any bl, and
// for a word past a bl's target.
enum class WordTest : uint8_t {
  whole,
  upper,         // `expected` is the upper half
  bl_to,         // `expected` is the target
  is_bl,         // any relative branch-and-link
  target_whole,  // the word `offset` bytes past the target of the bl at `address`
  target_upper,
};

struct WordCheck {
  uint32_t address;
  uint32_t expected;
  WordTest test = WordTest::whole;
  uint32_t offset = 0;  // target_*: bytes past the bl's target
};

enum class HookEntry : uint8_t { replace, notify };

// How a placement treats what its slot holds already.
enum PlacementRule : uint8_t {
  // "Entry": only the field it fills must be free; otherwise the slot's other
  // field must be free too.
  OWN_FIELD_ONLY = 0x1,
  // The field may hold this very function already (another group placed it).
  SAME_FUNCTION_OK = 0x2,
  // Placed over whatever the field holds (logged); the function it displaces
  // runs first.
  OVERWRITE = 0x4,
};

struct CoopPlacement {
  uint32_t address;  // 0 with `symbol`
  HookEntry entry;
  HookFn fn;
  uint8_t rules = 0;
  const char* name = nullptr;    // the hook's name (a row of the hook table), or none
  const char* symbol = nullptr;  // the address is this guest symbol's (skipped when absent)
  // The slot's other field may hold this function.
  HookFn other_may_hold = nullptr;
  // This field may hold this function, which the placement replaces (logged).
  HookFn may_displace = nullptr;
  // In a silent group: a word of this placement's own.
  WordCheck own_word = {0, 0};
};

struct InstallRun;
struct CoopGroup;
using GroupTest = bool (*)(Machine* m, const InstallRun& run);
using GroupStep = void (*)(Machine* m, const CoopGroup& group, InstallRun& run);

enum class GroupKind : uint8_t {
  all_or_nothing,  // every word and entry holds, or nothing is placed and the message is printed
  silent,          // each placement stands alone; nothing printed
  overwriting,     // no words; placed over whatever is there
};

struct CoopGroup {
  const char* number;  // "12a"
  GroupKind kind;
  std::span<const WordCheck> words;
  std::span<const CoopPlacement> placements;
  const char* topic = "coop";
  const char* message = nullptr;  // without the topic; null: none
  const char* second_message = nullptr;
  // The group runs only when this holds (nothing printed otherwise).
  GroupTest runs = nullptr;
  // A requirement beside the words (its failure prints the message).
  GroupTest holds = nullptr;
  // What the group does besides placing: before its test, once it is placed,
  // in place of its message, and after it either way.
  GroupStep before = nullptr;
  GroupStep placed = nullptr;
  GroupStep not_placed = nullptr;
  GroupStep after = nullptr;
};

// The first half (groups 1 to 76) and the character, room and stay-mode
// groups (77 to 141), in the order they run.
std::span<const CoopGroup> coop_groups_first();
std::span<const CoopGroup> coop_groups_second();
// The start checks: the game's character code as this build has it.
std::span<const WordCheck> coop_start_checks();

// One row of the stay mode's sound patches, placed by group 92.
struct GuestPatch {
  uint32_t address;
  uint32_t expected;
  HookFn fn;
  const char* name;
};
std::span<const GuestPatch> coop_guest_patches();
// Places the rows (see coop_install.cpp).
void coop_place_guest_patches(Machine* m);

// The watch tables: notify entries of one log function each.
std::span<const uint32_t> coop_animation_watch();
std::span<const uint32_t> coop_copy_watch();

// What the run has placed so far, by group number, and the word reader the
// groups share. Kept for one install.
struct InstallRun {
  Machine* machine;
  bool placed(const char* number) const;
  void mark(const char* number, bool placed);
  static constexpr uint32_t MAX = 192;
  const char* numbers[MAX];
  bool placed_flags[MAX];
  uint32_t count = 0;
};

// The word at `address` (0 outside RAM), and whether a check holds.
uint32_t coop_code_word(Machine* m, uint32_t address);
bool coop_word_holds(Machine* m, const WordCheck& check);
// RAM size in MB, for the messages.
uint32_t coop_ram_mb(const Machine* m);
// Whether an environment variable is set (the installer runs once, so it
// reads them as it goes).
bool coop_env(const char* name);
