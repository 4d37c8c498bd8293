// What the GX layer's command processor and decoders call outside the
// layer's own state: the renderer core's recording (viewport, scissor,
// offscreen passes, vertex and index staging), the depth peek, and the
// entry points of the layer's draw path, textures and EFB copies.
//
// The table starts filled: the renderer core's functions where they exist,
// and recording stand-ins for the draw path, the texture invalidations and
// the copies, which count what reaches them and draw nothing. Program entry
// or the draw path's start-up replaces entries; tests put a recording fake
// of the renderer core here. Main thread.
#pragma once

#include "gfx/frame/packet.h"

#include <cstdint>

namespace vantor::gx {

// A scissor rectangle; the EFB form may start left of or above the frame.
struct GxScissor {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const GxScissor&) const = default;
};

struct GxLayerCalls {
  // Viewport and scissor in EFB pixels (scaled to the target) and in target
  // pixels (recorded as they are).
  void (*set_viewport)(const gfx::Viewport& viewport) = nullptr;
  void (*set_viewport_unscaled)(const gfx::Viewport& viewport) = nullptr;
  void (*set_scissor)(const GxScissor& scissor) = nullptr;
  void (*set_scissor_unscaled)(const GxScissor& scissor) = nullptr;
  // The widths and heights of the viewport as recorded (target pixels) and
  // as set (EFB pixels), for the uniform block.
  void (*view_sizes)(float render[2], float logical[2]) = nullptr;
  void (*start_offscreen)(uint32_t width, uint32_t height) = nullptr;
  void (*stop_offscreen)() = nullptr;
  gfx::BufferRange (*push_verts)(const void* bytes, uint64_t size, uint64_t alignment) = nullptr;
  gfx::BufferRange (*push_indices)(const void* bytes, uint64_t size, uint64_t alignment) = nullptr;
  void (*depth_peek_request)() = nullptr;

  // A draw command's vertices (primitive = opcode & 0xF8, format 0-7),
  // measured by the processor: `bytes` lie inside the stream.
  void (*draw)(uint8_t primitive, uint8_t format, uint16_t vertex_count, const uint8_t* vertices,
               uint32_t bytes, bool big_endian) = nullptr;
  // A host-built indexed draw whose vertices and indices are staged.
  void (*record_draw)(uint8_t primitive, uint8_t format, uint32_t vertex_count, gfx::BufferRange vertices,
                      gfx::BufferRange indices, uint32_t index_count, const uint32_t* extents) = nullptr;
  void (*invalidate_texture)(uint32_t guest_address) = nullptr;
  void (*invalidate_tlut)(uint32_t guest_address) = nullptr;
  void (*destroy_texture_object)(uint64_t key) = nullptr;
  // The EFB copy into the texture standing for the destination; returns the
  // texture's copy count.
  uint32_t (*efb_copy_to_texture)(uint64_t destination, bool clear) = nullptr;
};

GxLayerCalls& gx_layer_calls();
// The table as it starts (tests put it back after their fakes).
GxLayerCalls gx_default_layer_calls();

// What reached the stand-ins since the last reset.
struct GxStandInCounts {
  uint64_t draws = 0;
  uint64_t vertices = 0;
  uint64_t recorded_draws = 0;
  uint64_t copies = 0;
  uint64_t invalidations = 0;
  uint64_t destroyed_objects = 0;
  uint64_t viewports = 0;
  uint64_t scissors = 0;
};
const GxStandInCounts& gx_stand_in_counts();
void gx_reset_stand_in_counts();

}  // namespace vantor::gx
