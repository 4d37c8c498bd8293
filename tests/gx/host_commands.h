// The big-endian bytes of host extension commands (0x50 and a subcommand)
// and whatever else a test puts between them, run through the command
// processor as host bytes. `Self` is the test's own builder, so that its
// commands chain with these.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "gx/processor/command_processor.h"

namespace gx_test {

template <class Self>
class HostCommands {
 public:
  Self& ext(uint16_t sub) { return u8(0x50).u16(sub); }
  Self& u8(uint8_t v) {
    b_.push_back(v);
    return self();
  }
  Self& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  Self& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  Self& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
  Self& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  Self& raw(const std::vector<uint8_t>& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return self();
  }
  const std::vector<uint8_t>& bytes() const { return b_; }
  void run() const { vantor::gx::command_processor(b_.data(), static_cast<uint32_t>(b_.size()), true); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  std::vector<uint8_t> b_;
};

// A builder of host commands alone.
class Host : public HostCommands<Host> {};

}  // namespace gx_test
