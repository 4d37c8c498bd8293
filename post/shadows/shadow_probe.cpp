// The shadow probe (VANTOR_SHADOW_PROBE): a line of text per scene pass with
// its shadow data and a 32 x 18 grid of the mask and the picture read back
// from the GPU through 64 readback slots, none of which is ever waited for.
// A slot goes free, pending (its copy encoded), busy (its map under way),
// free again; lines with a grid are written as their maps complete, so seq
// gives the encode order.
#include "post/shadows/shadow_unit.h"

#include "gfx/log.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace vantor::post {

namespace {

constexpr LogModule kLog{"vantor::post"};

// The scene's vertex record's terms the line prints: projection rows at 96,
// the pixel-centre vector at 656, 672 bytes in all.
constexpr size_t kProjectionAt = 96;
constexpr size_t kPccAt = 656;
constexpr size_t kRecordBytes = 672;

void append(std::string& out, const char* format, auto... values) {
  char text[160];
  const int n = std::snprintf(text, sizeof text, format, values...);
  if (n > 0) out.append(text, size_t(std::min(n, int(sizeof text) - 1)));
}

}  // namespace

struct ShadowUnit::Probe {
  struct Slot {
    wgpu::Buffer buffer;                // made on first use
    std::atomic<uint8_t> busy{0};       // a map is under way (its callback clears it)
    std::atomic<uint8_t> pending{0};    // a copy was encoded, its map not started
    std::string header;                 // written by the worker while the slot is free
    wgpu::CommandEncoder encoded_into;  // the encoder that holds the copy; worker only
  };

  std::mutex file_mutex;  // every write to the file, from the worker and the callbacks
  std::FILE* file = nullptr;
  bool opened = false;  // worker: the first dump looked at the variable
  uint64_t seq = 0;     // worker
  std::array<Slot, kProbeSlots> slots;

  ~Probe() {
    if (file != nullptr) std::fclose(file);
  }

  void write_line(const std::string& header, const std::string& grid) {
    std::lock_guard lock(file_mutex);
    std::fprintf(file, "%s grid %s\n", header.c_str(), grid.c_str());
    std::fflush(file);
  }
};

std::string probe_header(uint64_t seq, const ProbeOutput& output, const LightingBlock& block) {
  std::string out;
  append(out, "seq %" PRIu64 " frame %" PRIu64 " kind %d view %d", seq, output.frame, output.kind,
         output.view);
  append(out, " phase %.3f tiles %d vol %d offset %u", double(output.phase), block.tile_count,
         block.light_count, block.uniform_offset_a);
  const std::array<float, 3> cam = camera_position(block.camera);
  append(out, " cam %.2f %.2f %.2f", double(cam[0]), double(cam[1]), double(cam[2]));
  const std::span<const uint8_t> u = output.uniforms;
  if (!u.empty() && uint64_t(block.uniform_offset_a) + kRecordBytes <= u.size()) {
    float proj[16], pcc[4];
    std::memcpy(proj, u.data() + block.uniform_offset_a + kProjectionAt, sizeof proj);
    std::memcpy(pcc, u.data() + block.uniform_offset_a + kPccAt, sizeof pcc);
    append(out, " proj %.5f %.5f %.5f %.2f %.5f %.5f %.5f %.5f", double(proj[0]), double(proj[1]),
           double(proj[2]), double(proj[3]), double(proj[4]), double(proj[5]), double(proj[6]),
           double(proj[7]));
    append(out, " %.5f %.2f %.5f %.2f %.3f %.3f", double(proj[10]), double(proj[11]), double(proj[14]),
           double(proj[15]), double(pcc[2]), double(pcc[3]));
  }
  for (int32_t i = 0; i < block.tile_count && i < int32_t(kMaxTiles); ++i) {
    const CasterTile& t = block.tiles[i];
    append(out, " tile %.3f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %d", double(t.weight), double(t.center[0]),
           double(t.center[1]), double(t.center[2]), double(t.radius), double(t.light[0]), double(t.light[1]),
           double(t.light[2]), int(t.light_set_count));
  }
  return out;
}

std::string probe_grid(const uint8_t* mapped) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string grid;
  grid.reserve(kProbeWidth * kProbeHeight * 4);
  for (uint32_t r = 0; r < kProbeHeight; ++r) {
    for (uint32_t t = 0; t < kProbeWidth; ++t) {
      const uint8_t* texel = mapped + size_t(r) * kProbeRowBytes + size_t(t) * 4;
      for (int c = 0; c < 2; ++c) {
        grid += kHex[texel[c] >> 4];
        grid += kHex[texel[c] & 15];
      }
    }
  }
  return grid;
}

void ShadowUnit::probe_dump(const wgpu::CommandEncoder& encoder, const LightingBlock& block) {
  if (output_.kind == 0) return;
  if (!probe_) probe_ = std::make_shared<Probe>();
  Probe& probe = *probe_;
  if (!probe.opened) {
    probe.opened = true;
    if (const char* path = std::getenv("VANTOR_SHADOW_PROBE"); path != nullptr && *path != '\0') {
      probe.file = std::fopen(path, "w");
      if (probe.file == nullptr)
        log_report(kLog, LogLevel::Warning, "the shadow probe cannot write {}: {}", path,
                   std::strerror(errno));
    }
  }
  if (probe.file == nullptr) return;
  const uint64_t seq = probe.seq++;
  Probe::Slot* slot = nullptr;
  for (Probe::Slot& s : probe.slots) {
    if (s.busy.load() == 0 && s.pending.load() == 0) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return;  // every slot in flight: this pass's seq is skipped
  std::string header = probe_header(seq, output_, block);
  if (block.tile_count <= 0 || !probe_group_ || !probe_cell_) {
    probe.write_line(header, "-");
    return;
  }
  const wgpu::Device& device = device_.device;
  if (!probe_target_) {
    wgpu::TextureDescriptor desc{};
    desc.label = "Shadow probe";
    desc.size = {kProbeWidth, kProbeHeight, 1};
    desc.format = wgpu::TextureFormat::RGBA8Unorm;
    desc.usage = wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::RenderAttachment;
    probe_target_ = device.CreateTexture(&desc);
    wgpu::TextureViewDescriptor view{};
    view.label = "Shadow probe";
    probe_view_ = probe_target_.CreateView(&view);
  }
  if (!slot->buffer) {
    wgpu::BufferDescriptor desc{};
    desc.label = "Shadow probe";
    desc.size = kProbeBufferBytes;
    desc.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
    slot->buffer = device.CreateBuffer(&desc);
  }
  screen_pass(encoder, "Shadow probe", probe_cell_, probe_group_, probe_view_, nullptr, false, {0, 0, 0, 1},
              block);
  wgpu::TexelCopyTextureInfo source{};
  source.texture = probe_target_;
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = slot->buffer;
  destination.layout.offset = 0;
  destination.layout.bytesPerRow = kProbeRowBytes;
  destination.layout.rowsPerImage = kProbeHeight;
  const wgpu::Extent3D extent{kProbeWidth, kProbeHeight, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &extent);
  slot->header = std::move(header);
  slot->encoded_into = encoder;
  slot->pending.store(1);
}

void ShadowUnit::probe_start_maps(const wgpu::CommandEncoder& handed_on) {
  output_ = {};
  if (!probe_ || probe_->file == nullptr || !handed_on) return;
  for (uint32_t i = 0; i < kProbeSlots; ++i) {
    Probe::Slot& slot = probe_->slots[i];
    // A copy in an encoder not yet submitted waits for that encoder's turn.
    if (slot.pending.load() == 0 || slot.encoded_into.Get() != handed_on.Get()) continue;
    slot.encoded_into = nullptr;
    slot.busy.store(1);
    slot.pending.store(0);
    std::shared_ptr<Probe> probe = probe_;
    slot.buffer.MapAsync(wgpu::MapMode::Read, 0, kProbeBufferBytes, wgpu::CallbackMode::AllowSpontaneous,
                         [probe, i](wgpu::MapAsyncStatus status, wgpu::StringView) {
                           // shadow_probe_on_mapped: any thread.
                           Probe::Slot& s = probe->slots[i];
                           if (status == wgpu::MapAsyncStatus::Success) {
                             const auto* mapped = static_cast<const uint8_t*>(
                                 s.buffer.GetConstMappedRange(0, kProbeBufferBytes));
                             if (mapped != nullptr) probe->write_line(s.header, probe_grid(mapped));
                             s.buffer.Unmap();
                           }
                           s.busy.store(0);
                         });
  }
}

}  // namespace vantor::post
