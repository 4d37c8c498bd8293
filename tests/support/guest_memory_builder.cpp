// Guest-memory fixtures for tests; see the header.
#include "tests/support/guest_memory_builder.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "machine/memory/guest_memory.h"

namespace test_support {

// The RAM comes from calloc, so it must go back through free and not delete[].
void TestMachine::FreeRam::operator()(uint8_t* p) const { std::free(p); }

TestMachine::TestMachine(uint32_t ram_size)
    : machine_(std::make_unique<Machine>()), ram_(static_cast<uint8_t*>(std::calloc(ram_size, 1))) {
  if (!ram_) throw std::bad_alloc();
  // Clears the whole object, so it has to come before the RAM pointer and size are set.
  std::memset(static_cast<void*>(machine_.get()), 0, sizeof(Machine));
  // The machine only borrows the pointer; ram_ owns the memory.
  machine_->ram = ram_.get();
  machine_->ram_size = ram_size;
}

// Turns an address in either mirror into an offset from the start of RAM. The uncached mirror is
// tested first because its addresses also lie above the cached base.
uint8_t* GuestMemoryBuilder::host(uint32_t address, uint32_t size) const {
  uint32_t offset = 0;
  if (address >= GUEST_UNCACHED_BASE) {
    offset = address - GUEST_UNCACHED_BASE;
  } else if (address >= GUEST_CACHED_BASE) {
    offset = address - GUEST_CACHED_BASE;
  } else {
    // An offset at the very end makes the check below reject any size above zero.
    offset = machine_.ram_size;  // physical addresses are not main memory
  }
  // The sum is 64 bits wide so that it can't wrap: offset 0x10 with size 0xFFFFFFFF would come to
  // 0xF in 32 bits and pass.
  if (machine_.ram == nullptr || uint64_t(offset) + size > machine_.ram_size) {
    char message[96];
    std::snprintf(message, sizeof message, "guest range 0x%08X+%u is outside main memory", address, size);
    throw std::out_of_range(message);
  }
  return machine_.ram + offset;
}

GuestMemoryBuilder& GuestMemoryBuilder::u8(uint32_t address, uint8_t value) {
  *host(address, 1) = value;
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::u16(uint32_t address, uint16_t value) {
  be_store16(host(address, 2), value);
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::u32(uint32_t address, uint32_t value) {
  be_store32(host(address, 4), value);
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::u64(uint32_t address, uint64_t value) {
  be_store64(host(address, 8), value);
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::f32(uint32_t address, float value) {
  // Stores the float's bit pattern, not a converted integer: 1.0f becomes 3F 80 00 00.
  return u32(address, std::bit_cast<uint32_t>(value));
}
GuestMemoryBuilder& GuestMemoryBuilder::f64(uint32_t address, double value) {
  return u64(address, std::bit_cast<uint64_t>(value));
}
GuestMemoryBuilder& GuestMemoryBuilder::floats(uint32_t address, std::initializer_list<float> values) {
  // Each value is checked on its own, so a list that runs past the end of RAM leaves the earlier
  // values written when it throws.
  for (float value : values) {
    f32(address, value);
    address += 4;
  }
  return *this;
}

GuestMemoryBuilder& GuestMemoryBuilder::words(uint32_t address, std::initializer_list<uint32_t> values) {
  for (uint32_t value : values) {
    u32(address, value);
    address += 4;
  }
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::bytes(uint32_t address, std::span<const uint8_t> values) {
  // The whole range is checked before the copy, so a failure writes nothing. An empty span does
  // nothing, whatever the address.
  if (!values.empty()) std::memcpy(host(address, uint32_t(values.size())), values.data(), values.size());
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::c_string(uint32_t address, std::string_view text) {
  // The range includes the terminator, so text that fits without its NUL still throws.
  uint8_t* p = host(address, uint32_t(text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return *this;
}
GuestMemoryBuilder& GuestMemoryBuilder::fill(uint32_t address, uint32_t size, uint8_t value) {
  if (size != 0) std::memset(host(address, size), value, size);
  return *this;
}

// Reads go through host() too, and throw outside main memory.
uint8_t GuestMemoryBuilder::get8(uint32_t address) const { return *host(address, 1); }
uint16_t GuestMemoryBuilder::get16(uint32_t address) const { return be_load16(host(address, 2)); }
uint32_t GuestMemoryBuilder::get32(uint32_t address) const { return be_load32(host(address, 4)); }
uint64_t GuestMemoryBuilder::get64(uint32_t address) const { return be_load64(host(address, 8)); }

}  // namespace test_support
