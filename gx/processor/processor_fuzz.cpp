// The command processor's fuzzing entry: the input is one byte of seed, a
// 16-bit stream length, the stream, and the rest as a small guest memory
// (from physical address 0) that display lists, arrays, textures and
// palettes resolve into. The stream is cut into guest spans at points the
// seed picks; between them go well-formed host commands of the kinds host
// code writes, with pointers into that memory. The draws, textures and
// copies run through the layer's draw path into the renderer core's
// recorder over a frame packet of CPU memory, with a recording fake of its
// GPU side (pipeline and bind group ids, samplers, and textures that run
// the CPU conversion but make nothing). The fuzz target and the tests
// replaying its seeds call it.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/log.h"
#include "gx/gx_layer.h"
#include "gx/processor/command_processor.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/gx_state.h"
#include "gx/textures/texture_cache.h"
#include "gx_runtime/threads/guest_access.h"
#include "textures/gx_texture.h"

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
    case 1: {
      // Host code hands over textures of the console's formats, of sizes
      // whose levels lie inside the memory behind the pointer.
      static constexpr uint32_t kFormats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14};
      const uint32_t side = 1u << (pick >> 12 & 3);
      w.extension(0x30);
      w.put<uint8_t>(static_cast<uint8_t>(pick >> 4 & 15));  // slots above 7 included
      w.put<uint64_t>(ram + (pick >> 8) % (guest_ram.size() / 2));
      w.put<uint32_t>(side);
      w.put<uint32_t>(side);
      w.put<uint32_t>(kFormats[(pick >> 14) % std::size(kFormats)]);
      w.put<uint32_t>(pick >> 18 & 31);
      w.put<uint8_t>(static_cast<uint8_t>(pick >> 23 & 1));
      w.put<uint32_t>(offset);
      w.put<uint32_t>(pick >> 24);
      break;
    }
    case 2:  // 16 entries, inside the memory
      w.extension(0x31);
      w.put<uint8_t>(static_cast<uint8_t>(pick >> 4 & 31));
      w.put<uint64_t>(ram + offset % (guest_ram.size() - 32));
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

// The frame the draws record into; its slices are reused from run to run.
gfx::FramePacket packet;
std::vector<uint8_t> slice_memory[gfx::kSliceCount];

gfx::SharedTexture described(uint32_t width, uint32_t height, int32_t format) {
  auto ref = std::make_shared<gfx::TextureRef>();
  ref->width = width;
  ref->height = height;
  ref->source_format = format;
  return ref;
}

gfx::SharedTexture fake_static(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                               std::span<const uint8_t> data, bool palette, std::string_view) {
  if (format == GX_TF_RGBA8_PC) return described(width, height, int32_t(format));
  const ConvertedTexture c =
      palette ? convert_tlut(format, width, data) : convert_texture(format, width, height, levels, data);
  return c.has_texture() ? described(c.width, c.height, int32_t(format)) : nullptr;
}

GxLayerCalls recording_calls() {
  GxLayerCalls calls = gx_default_layer_calls();
  calls.start_offscreen = no_offscreen;
  calls.stop_offscreen = no_call;
  calls.depth_peek_request = no_call;
  calls.gx_pipeline = [](const PipelineConfig& config) {
    return gfx::pipeline_id(gfx::ShaderType::Gx, {reinterpret_cast<const uint8_t*>(&config), sizeof(config)});
  };
  calls.clear_pipeline = [](const gfx::clear::PipelineConfig&) { return uint64_t{1}; };
  calls.bind_group = gfx::bind_group_id;
  calls.sampler = [](const wgpu::SamplerDescriptor&) { return wgpu::Sampler{}; };
  calls.new_static_texture = fake_static;
  calls.new_conversion_texture = [](uint32_t width, uint32_t height, uint32_t format, std::string_view) {
    return described(width, height, int32_t(format));
  };
  calls.new_copy_target_texture = calls.new_conversion_texture;
  calls.copy_conv_available = [](uint32_t format) { return (format & 1) != 0; };
  // Host objects point into the small guest memory.
  calls.host_data_bytes = [](uint64_t host) -> uint64_t {
    const auto* p = reinterpret_cast<const uint8_t*>(host);
    const uint8_t* first = guest_ram.data();
    return p >= first && p < first + guest_ram.size() ? guest_ram.size() - size_t(p - first) : 0;
  };
  return calls;
}

void open_frame() {
  for (size_t i = 0; i < gfx::kSliceCount; ++i) {
    if (slice_memory[i].empty()) slice_memory[i].resize(size_t(8) << 20);
  }
  packet = gfx::FramePacket{};
  for (size_t i = 0; i < gfx::kSliceCount; ++i)
    packet.slices[i].borrow(slice_memory[i].data(), slice_memory[i].size());
  gfx::reset_recorder();
  gfx::open_packet(&packet, 0, {0, 0, 0, 1}, 1.0f, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480});
  packet.passes.back().width = 640;
  packet.passes.back().height = 480;
  gfx::frame_hooks().clear_pipeline_ref = [](const gfx::clear::PipelineConfig&) { return uint64_t{1}; };
}

void close_frame() {
  gfx::frame_hooks().clear_pipeline_ref = nullptr;
  gfx::reset_recorder();
  gx_release_textures();
  packet = gfx::FramePacket{};
}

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
  // The layer's resolver comes with the accessor, as the program has it.
  gx_emit_set_layer_hooks(&gx_layer_hooks());
  gx_set_memory_accessor(ram_access, nullptr);
  const GxLayerCalls saved = gx_layer_calls();
  gx_state_reset();
  gx_layer_calls() = recording_calls();
  open_frame();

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
  command_processor_set_list_budget(uint64_t{1} << 20);
  command_processor_spans(buffer.data(), static_cast<uint32_t>(buffer.size()), big_endian, spans);
  command_processor_set_list_budget(0);
  close_frame();
  gx_layer_calls() = saved;
  gx_set_memory_accessor(nullptr, nullptr);
  gx_emit_set_layer_hooks(nullptr);
  set_log_settings(callback, level);
  return 0;
}

}  // namespace vantor::gx
