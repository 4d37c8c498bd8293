// The plane-colour readback: a switch-guarded path through which a rendered
// plane's colour could come back to the CPU, keyed by the EFB copy that made
// it. The switch is off for the whole run, so every operation answers
// without GPU work; the recording, encoding and copy paths still ask.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstddef>
#include <cstdint>

namespace vantor::gfx {

// Names one EFB copy; compared field by field.
struct PlaneKey {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  uint8_t d = 0;
  bool operator==(const PlaneKey&) const = default;
};

// The copy's description as the copy path hands it over (opaque here).
struct PlaneInfo;

bool plane_color_readback_enabled();
void plane_color_readback_request(const wgpu::CommandEncoder& encoder, const wgpu::Texture& source,
                                  uint32_t width, uint32_t height, const PlaneKey& key,
                                  const PlaneInfo* info);
void plane_color_readback_start_maps();
void plane_color_readback_store(const PlaneKey& key, const uint8_t* bytes, size_t length);
bool plane_color_readback_take(PlaneKey* key, const PlaneInfo** info, bool* answered);
bool plane_color_readback_last_key(PlaneKey* key);
// Readback buffers alive now (always 0 while the switch is off).
size_t plane_color_readback_buffers();

}  // namespace vantor::gfx
