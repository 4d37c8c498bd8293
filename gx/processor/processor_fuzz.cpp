// The command processor's fuzzing entry: the input is one byte of seed, a
// 16-bit stream length, the stream, and the rest as a small guest memory
// (from physical address 0) that display lists, arrays and palettes resolve
// into. The stream is cut into guest spans at points the seed picks; between
// them go well-formed host commands of the kinds host code writes, with
// pointers into that memory. The fuzz target and the tests replaying its
// seeds call it.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/log.h"
#include "gx/processor/command_processor.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/gx_state.h"
#include "gx_runtime/threads/guest_access.h"

namespace vantor::gx {

namespace {

std::vector<uint8_t> guest_ram(1 << 16);

bool ram_access(Machine*, uint32_t address, uint32_t size, uint32_t, uint32_t, uint8_t** host,
                uint32_t* available) {
  const uint32_t offset = address >= 0x80000000u ? address & 0x3FFFFFFF : address;
  if (offset >= guest_ram.size() || size > guest_ram.size() - offset) return false;
  *host = guest_ram.data() + offset;
  *available = static_cast<uint32_t>(guest_ram.size() - offset);
  return true;
}

// Host commands in the stream's byte order.
class HostWriter {
 public:
  HostWriter(std::vector<uint8_t>* out, bool big_endian) : out_(out), big_endian_(big_endian) {}
  template <typename T>
  void put(T value) {
    if (big_endian_) value = std::byteswap(value);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_->insert(out_->end(), bytes, bytes + sizeof(T));
  }
  void extension(uint16_t subcommand) {
    put<uint8_t>(0x50);
    put<uint16_t>(subcommand);
  }

 private:
  std::vector<uint8_t>* out_;
  bool big_endian_;
};

void host_command(HostWriter& w, uint32_t pick) {
  const uint64_t ram = reinterpret_cast<uint64_t>(guest_ram.data());
  const uint32_t offset = (pick >> 8) % guest_ram.size();
  switch (pick % 7) {
    case 0:  // an array in the guest memory
      w.extension(static_cast<uint16_t>(0x10 + (pick >> 4) % 16));
      w.put<uint64_t>(ram + offset);
      w.put<uint32_t>(static_cast<uint32_t>(guest_ram.size() - offset));
      w.put<uint8_t>(static_cast<uint8_t>(pick >> 3 & 1));
      break;
    case 1:
      w.extension(0x30);
      w.put<uint8_t>(static_cast<uint8_t>(pick >> 4 & 15));  // slots above 7 included
      w.put<uint64_t>(ram + offset);
      for (int i = 0; i < 4; ++i) w.put<uint32_t>(pick >> i);
      w.put<uint8_t>(1);
      w.put<uint32_t>(offset);
      w.put<uint32_t>(pick);
      break;
    case 2:
      w.extension(0x31);
      w.put<uint8_t>(static_cast<uint8_t>(pick >> 4 & 31));
      w.put<uint64_t>(ram + offset);
      w.put<uint32_t>(pick & 3);
      w.put<uint16_t>(16);
      w.put<uint32_t>(pick);
      w.put<uint32_t>(1);
      break;
    case 3:
      w.extension(0x37);
      w.put<uint64_t>(ram + offset);
      break;
    case 4:
      w.extension(0x36);
      w.put<uint32_t>(pick & 0x3FF);
      w.put<uint32_t>(pick >> 10 & 0x3FF);
      w.put<uint32_t>(pick >> 20 & 0x3F);
      w.put<uint8_t>(0);
      break;
    case 5:
      w.extension(0x1234);
      break;
    default:
      w.extension(0x20);
      w.put<uint16_t>(3);
      w.put<uint8_t>('a');
      w.put<uint8_t>('b');
      w.put<uint8_t>('c');
      break;
  }
}

void no_offscreen(uint32_t, uint32_t) {}
void no_call() {}
gfx::BufferRange no_push(const void*, uint64_t, uint64_t) { return {}; }

}  // namespace

int command_processor_fuzz_one(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint32_t seed = data[0] * 2654435761u + 1;
  const size_t length = std::min<size_t>(size - 3, uint32_t{data[1]} << 8 | data[2]);
  const uint8_t* stream = data + 3;
  std::fill(guest_ram.begin(), guest_ram.end(), 0);
  std::copy(stream + length, data + size, guest_ram.begin());

  // Only fatal messages pass while it runs: the rest would cost more than
  // the walk.
  const LogCallback callback = log_callback();
  const LogLevel level = log_min_level();
  set_log_settings(callback, LogLevel::Fatal);
  gx_set_memory_accessor(ram_access, nullptr);
  const GxLayerCalls saved = gx_layer_calls();
  gx_state_reset();
  GxLayerCalls calls = gx_default_layer_calls();
  calls.start_offscreen = no_offscreen;
  calls.stop_offscreen = no_call;
  calls.depth_peek_request = no_call;
  calls.push_verts = no_push;
  calls.push_indices = no_push;
  gx_layer_calls() = calls;

  const bool big_endian = (seed & 1) != 0;
  std::vector<uint8_t> buffer;
  std::vector<GxEmitSpan> spans;
  HostWriter host(&buffer, big_endian);
  size_t at = 0;
  while (at < length) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 28) < 3) host_command(host, seed >> 4);
    const size_t chunk = std::min<size_t>(length - at, 1 + (seed >> 16) % 61);
    spans.push_back({static_cast<uint32_t>(buffer.size()), static_cast<uint32_t>(chunk)});
    buffer.insert(buffer.end(), stream + at, stream + at + chunk);
    at += chunk;
  }
  command_processor_spans(buffer.data(), static_cast<uint32_t>(buffer.size()), big_endian, spans);
  gx_layer_calls() = saved;
  gx_set_memory_accessor(nullptr, nullptr);
  set_log_settings(callback, level);
  return 0;
}

}  // namespace vantor::gx
