// Shared set-up for the tests of the SDK emulation and the subsystems above
// it: a hook-test Machine with the SDK tables installed, calls of hooked
// functions made the way the guest makes them (arguments in r3.. and f1..,
// a return address in LR, one dispatch at the entry), and a recorder that
// stands in for the GX runtime's host hook table and keeps what reached it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/cpu/machine.h"
#include "tests/support/hle_fixture.h"

namespace test_support {

// Where a hooked call made by the fixture returns to: a word of the code
// range that no table hooks.
inline constexpr uint32_t SDK_TEST_RETURN = 0x80003100;

struct GuestCallOutcome {
  bool consumed;  // the dispatcher ran host code instead of the guest's
  uint32_t pc;    // where the guest goes on
  uint32_t r3;
};

// Resets the hook layer (reset_hook_layer) and the SDK emulation's per-run
// state: the completion queue's clock, the OS switches, the GX notify
// counters, the Tome-copy list and the upper layers' table.
void reset_sdk_layer();

// Fills the hook layer's services table with the SDK emulation's part (its
// tables, run state, callback delivery and continuations) and nothing of the
// layers above it.
void install_sdk_services();

class SdkTestMachine : public HookTestMachine {
 public:
  // Resets the layers, installs the SDK's services and then the hook layer
  // with the SDK tables; what
  // the installer printed is in install_log().
  SdkTestMachine();
  ~SdkTestMachine();

  const std::string& install_log() const { return install_log_; }

  // Calls the guest function at `address` (or the one named, through the
  // symbol table) with integer and floating arguments, and dispatches once.
  GuestCallOutcome call(uint32_t address, std::initializer_list<uint32_t> integers = {},
                        std::initializer_list<double> floats = {});
  GuestCallOutcome call(const char* name, std::initializer_list<uint32_t> integers = {},
                        std::initializer_list<double> floats = {});
  // One dispatch at `pc` (a sentinel, say), with the PC set there first.
  bool dispatch(uint32_t pc);

 private:
  std::string install_log_;
};

// One call that reached a host hook slot: the slot number and its arguments
// in order (pointers as their addresses, booleans as 0 or 1).
struct HostHookCall {
  int slot;
  std::vector<uint64_t> arguments;
  bool operator==(const HostHookCall&) const = default;
};

// Installs a host hook table whose slots record every call and give back a
// set answer (0 or false unless set); on destruction empties the live
// table. One recorder at a time.
class HostHookRecorder {
 public:
  HostHookRecorder();  // every slot
  // Only the given slots; the others stay empty.
  explicit HostHookRecorder(std::initializer_list<int> slots);
  ~HostHookRecorder();
  HostHookRecorder(const HostHookRecorder&) = delete;
  HostHookRecorder& operator=(const HostHookRecorder&) = delete;

  const std::vector<HostHookCall>& calls() const { return calls_; }
  std::vector<int> slots_called() const;
  void clear() { calls_.clear(); }
  void set_answer(int slot, uint64_t value) { answers_[slot] = value; }

  // For the slot bodies.
  static HostHookRecorder* active();
  uint64_t record(int slot, std::vector<uint64_t> arguments);

 private:
  void install(std::initializer_list<int> slots);
  std::vector<HostHookCall> calls_;
  uint64_t answers_[26] = {};
};

}  // namespace test_support
