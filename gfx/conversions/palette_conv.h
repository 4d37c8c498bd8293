// GPU palette conversion: a palette-format texture that exists only on the
// GPU (an EFB copy) gets its palette applied there, one full-screen pass per
// conversion from the index texture through the palette row into an RGBA8
// destination of the same size. The render worker encodes a pass's queued
// conversions before the pass itself.
#pragma once

#include "gfx/frame/packet.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

namespace vantor::gfx {

// `PaletteConversion::kind`: how the index sits in the source's red channel.
enum class PaletteVariant : uint8_t {
  Direct = 0,      // a signed-integer index texture
  FromFloat8 = 1,  // red x 255 of an RGBA8 copy
  FromFloat4 = 2,  // red x 15 of an RGBA8 copy
};

// `textures` of a conversion: source, destination, palette.
void palette_conv_initialize();
void palette_conv_initialize(const wgpu::Device& device);
void palette_conv_shutdown();
// Fatal for a variant above 2.
void palette_conv_encode(const wgpu::CommandEncoder& encoder, const PaletteConversion& conversion);

}  // namespace vantor::gfx
