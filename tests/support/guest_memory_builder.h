// Guest-memory fixtures: a Machine with its own small zeroed RAM, and a
// builder that plants big-endian values and structures in it by guest
// address (either mirror). The builder writes the RAM bytes directly, so
// planting never goes through the accessors, their watches or the
// reservation rule that tests may be exercising.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "machine/cpu/machine.h"

namespace test_support {

// A zeroed Machine that is not g_machine, with `ram_size` bytes of zeroed
// RAM owned by the fixture.
class TestMachine {
 public:
  explicit TestMachine(uint32_t ram_size = 0x100000);
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  Machine* get() { return machine_.get(); }
  Machine* operator->() { return machine_.get(); }
  Machine& operator*() { return *machine_; }
  CpuState& cpu() { return machine_->cpu; }

 private:
  struct FreeRam {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<Machine> machine_;
  // calloc'd, so that a full-size RAM costs only the pages a test touches.
  std::unique_ptr<uint8_t[], FreeRam> ram_;
};

class GuestMemoryBuilder {
 public:
  explicit GuestMemoryBuilder(Machine& machine) : machine_(machine) {}

  GuestMemoryBuilder& u8(uint32_t address, uint8_t value);
  GuestMemoryBuilder& u16(uint32_t address, uint16_t value);
  GuestMemoryBuilder& u32(uint32_t address, uint32_t value);
  GuestMemoryBuilder& u64(uint32_t address, uint64_t value);
  GuestMemoryBuilder& f32(uint32_t address, float value);
  GuestMemoryBuilder& f64(uint32_t address, double value);
  // Consecutive 32-bit words from `address` (a structure or code).
  GuestMemoryBuilder& words(uint32_t address, std::initializer_list<uint32_t> values);
  // Consecutive big-endian floats (a matrix, row by row).
  GuestMemoryBuilder& floats(uint32_t address, std::initializer_list<float> values);
  GuestMemoryBuilder& bytes(uint32_t address, std::span<const uint8_t> values);
  // The characters and a terminating NUL.
  GuestMemoryBuilder& c_string(uint32_t address, std::string_view text);
  GuestMemoryBuilder& fill(uint32_t address, uint32_t size, uint8_t value);

  uint8_t get8(uint32_t address) const;
  uint16_t get16(uint32_t address) const;
  uint32_t get32(uint32_t address) const;
  uint64_t get64(uint32_t address) const;

  // The host bytes behind [address, address + size); throws
  // std::out_of_range when they are not all in main memory.
  uint8_t* host(uint32_t address, uint32_t size) const;

 private:
  Machine& machine_;
};

}  // namespace test_support
