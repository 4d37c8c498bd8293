// Shared set-up for the hook layer's tests: a Machine with enough RAM for
// every guest address the installer reads, the KV_ switches of the hook layer
// cleared, and the hook layer's globals back at their start.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/cpu/machine.h"
#include "tests/support/guest_memory_builder.h"

namespace test_support {

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();
  ScopedEnv& set(const char* name, const char* value);
  ScopedEnv& unset(const char* name);

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  void save(const char* name);
  std::vector<Saved> saved_;
};

// Unsets every switch the hook layer reads and resets its globals: the slot
// table, the flags, the switches, the dispatcher's lazily read state, the
// callback injection and queue, the GX continuation state, the book reload.
void reset_hook_layer();

// The machine a hook test runs on: 24 MB of RAM (the installer scans code
// up to 0x80240000 and the fixtures plant data above it).
class HookTestMachine {
 public:
  HookTestMachine() : machine_(0x01800000), memory_(*machine_) {}
  Machine* get() { return machine_.get(); }
  CpuState& cpu() { return machine_.cpu(); }
  GuestMemoryBuilder& memory() { return memory_; }

 private:
  TestMachine machine_;
  GuestMemoryBuilder memory_;
};

}  // namespace test_support
