// The co-op mode's test fixtures: a machine of the game's size with the
// game's small-data base and a time base the test sets, builders for the
// game's character structures, doubles of game routines placed as replace
// hooks through the real dispatcher, and standard-error capture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "coop/coop_state.h"
#include "coop/install/install_table.h"
#include "machine/cpu/machine.h"
#include "tests/support/guest_memory_builder.h"
#include "tests/support/hle_fixture.h"

namespace test_support {

inline constexpr uint32_t COOP_RAM_SOLO = 0x3000000;   // 48 MB
inline constexpr uint32_t COOP_RAM_SLOTS = 0x3800000;  // 56 MB, two room slots
inline constexpr uint32_t COOP_R13 = 0x80625420;

// Puts the co-op state, its cached switches and the hook layer back at their
// start and unsets the co-op switches; the machine runs hooks through the
// real dispatcher.
class CoopMachine {
 public:
  explicit CoopMachine(uint32_t ram_size = COOP_RAM_SOLO);
  Machine* get() { return machine_.get(); }
  CpuState& cpu() { return machine_.cpu(); }
  GuestMemoryBuilder& memory() { return memory_; }
  // The co-op switches are unset for the machine's life; a test sets the
  // ones it needs here (their cached readings are already forgotten).
  ScopedEnv& env() { return env_; }

  void set_frame(uint64_t frame);
  // The guest address of small-data word r13 + offset.
  static uint32_t sdata(int32_t offset) { return COOP_R13 + static_cast<uint32_t>(offset); }

  // A character object at `node`: id at +16, control block at +52 (whose
  // room is at +592), next node at +4.
  void character(uint32_t node, uint32_t id, uint32_t control, int32_t room, uint32_t next = 0);
  // A control block's position floats at +0.
  void position(uint32_t control, float x, float y, float z);
  // The guest slice of one player: every byte of the 816-, 768-, 48- and
  // 56-byte blocks, the 208 bytes behind `pointed` and the five words set
  // to `fill`, with the main block's pointer word at `pointed`.
  void player_slice(uint8_t fill, uint32_t pointed);

 private:
  ScopedEnv env_;
  TestMachine machine_;
  GuestMemoryBuilder memory_;
};

// One call of a routine double: its arguments, what it saw in memory and
// what its host check answered.
struct RoutineCall {
  std::array<uint32_t, 8> r;  // r3..r10
  double f1;
  std::vector<uint8_t> seen;      // the watched bytes at the call, range after range
  std::vector<uint32_t> checked;  // the host check's answer at the call
};

// Where a double stands: in place of the routine (a replace hook of its
// own), or behind the hook that holds the slot already, as the game's code
// that runs when that hook hands the call over (its notify runs first).
enum class DoublePlace { instead, behind };

// A game routine's double: at `address` it records each call, answers
// `result` in r3 (or runs its action) and, when told to, never returns (so
// the caller's block budget runs out). Any number live at once; every call
// of every double also goes into one ordered record.
class RoutineDouble {
 public:
  RoutineDouble(Machine* m, uint32_t address, uint32_t result = 0, DoublePlace place = DoublePlace::instead);
  ~RoutineDouble();
  RoutineDouble(const RoutineDouble&) = delete;
  RoutineDouble& operator=(const RoutineDouble&) = delete;

  // Adds a range of guest memory that each call copies.
  void watch(uint32_t address, uint32_t size);
  // Runs at each call, before the answer: host state to keep with the call.
  void set_check(std::function<std::vector<uint32_t>(Machine*)> check);
  void set_result(uint32_t result);
  // The routine spins at a word of its own until the caller's budget ends
  // (at every call, or at the calls `when` picks).
  void fail_budget(bool on);
  void fail_budget_when(std::function<bool(Machine*)> when);
  // Runs in place of the answer (after the call is recorded); it may set the
  // PC (with hook_flags.pc_set) or r3 itself.
  void set_action(std::function<void(Machine*)> action);
  const std::vector<RoutineCall>& calls() const;
  uint32_t address() const;

  struct State {
    Machine* machine = nullptr;
    uint32_t address = 0;
    uint32_t result = 0;
    std::function<bool(Machine*)> fail;
    HookFn front = nullptr;  // the hook the double stands behind
    std::vector<std::pair<uint32_t, uint32_t>> watches;
    std::function<std::vector<uint32_t>(Machine*)> check;
    std::function<void(Machine*)> action;
    std::vector<RoutineCall> calls;
  };

 private:
  std::unique_ptr<State> state_;
};

// Every call of the live doubles in the order they came, with the routine's
// address.
struct RecordedCall {
  uint32_t address;
  RoutineCall call;
};
const std::vector<RecordedCall>& routine_call_record();
void routine_call_record_clear();

// The code words at `address`, for the installers' checks.
void code_words(GuestMemoryBuilder& memory, uint32_t address, std::initializer_list<uint32_t> words);

// The co-op installer on the fixture: every word it checks, as the game's
// build has it, planted from the installer's own tables (the start checks,
// every group's words and the stay mode's sound patches; a bl's target in a
// scratch area past the code, an upper half with a low half of the
// fixture's), and the player object's small-data offset the hook installer
// finds. Throws when two checks want different words at one address.
void plant_coop_install_words(CoopMachine& m);
// The planted word at `address`, changed so that every check of it fails.
void break_coop_word(CoopMachine& m, uint32_t address);
// Where the fixture puts the target of the start checks' bl at `address`.
uint32_t coop_fixture_bl_target(uint32_t address);
// Every group of the installer (both halves, in order).
std::vector<const CoopGroup*> coop_install_groups();
// The placements whose slot holds a stand-in now: a row of the hook table
// by its name, another by its name or "group N 0xADDRESS"; each once.
// A later issue proves its rows real when their names leave this list.
std::vector<std::string> coop_placements_on_stand_ins();

// A TPL picture bank in guest memory: the header at `bank` (magic, count,
// table address), the table after it and the pictures' 36-byte headers after
// the table; each picture {height, width, format, data address}.
struct TplPicture {
  uint16_t height;
  uint16_t width;
  uint32_t format;
  uint32_t data;
  uint32_t header_at = 0;  // non-zero: the table points there and no header is written
};
void tpl_bank(GuestMemoryBuilder& memory, uint32_t bank, std::span<const TplPicture> pictures);

// The co-op mode's table of the front end and the renderer, faked for one
// scope: its answers are the fields below, and every call goes into one
// ordered record as a line ("request_page 12 0 1 -1"). The table is emptied
// again at the end of the scope.
struct FakeFront {
  uint32_t close_count = 0;
  bool need_restart = false;
  bool mod_coop = false;
  int32_t split_layout = 0;
  bool list_painted = false;
  bool repainted = false;
  bool keep_answer = true;
  bool picture_loaded = false;
  uint32_t plaques_version = 2;
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> pictures;  // handed to keep_options_picture / _page_picture
  // The calls whose line begins with `prefix`.
  std::vector<std::string> calls_of(const std::string& prefix) const;
};
class ScopedFakeFront {
 public:
  ScopedFakeFront();
  ~ScopedFakeFront();
  ScopedFakeFront(const ScopedFakeFront&) = delete;
  ScopedFakeFront& operator=(const ScopedFakeFront&) = delete;
  FakeFront* operator->() { return &front_; }
  FakeFront& operator*() { return front_; }

 private:
  FakeFront front_;
};

// Captures standard error for one scope.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string take();

 private:
  bool taken_ = false;
};

}  // namespace test_support
