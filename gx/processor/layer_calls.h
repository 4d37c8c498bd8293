// What the GX layer's command processor, decoders and draw path call outside
// the layer's own state: the renderer core's recording (viewport, scissor,
// offscreen passes, the staging pushes), its GPU caches and texture makers
// (pipeline ids, bind groups, samplers, the texture constructors), the depth
// peek and the copy conversions' list, the runtime's measure of host data
// in guest memory, and the entry points of the layer's draw path, texture
// invalidations and EFB copies.
//
// The table starts filled with the layer's own entries and the renderer
// core's functions; program entry replaces the viewport and scissor setters
// with the scaled ones and adds the copy conversions' list, which lives
// above this layer. Tests put a recording fake of the renderer core's GPU
// side here. Main thread.
#pragma once

#include "gfx/cache/pipeline_types.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/texture_ref.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace vantor::gx {

struct PipelineConfig;

// A scissor rectangle; the EFB form may start left of or above the frame.
struct GxScissor {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const GxScissor&) const = default;
};

// Who wrote a draw's bytes: host code (a fault in them is ours, fatal) or
// the guest (a fault skips the draw with a warning).
enum class DrawOrigin : uint8_t { Host, Guest };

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
  gfx::BufferRange (*push_uniform)(const void* bytes, uint64_t size) = nullptr;
  gfx::BufferRange (*push_storage)(const void* bytes, uint64_t size) = nullptr;
  void (*depth_peek_request)() = nullptr;

  // The renderer core's GPU side: pipeline ids (the pipeline cache), bind
  // group ids and samplers (its caches), and the texture constructors.
  uint64_t (*gx_pipeline)(const PipelineConfig& config) = nullptr;
  uint64_t (*clear_pipeline)(const gfx::clear::PipelineConfig& config) = nullptr;
  uint64_t (*bind_group)(const wgpu::BindGroupDescriptor& desc) = nullptr;
  wgpu::Sampler (*sampler)(const wgpu::SamplerDescriptor& desc) = nullptr;
  gfx::SharedTexture (*new_static_texture)(uint32_t width, uint32_t height, uint32_t mip_count,
                                           uint32_t format, std::span<const uint8_t> data, bool palette,
                                           std::string_view label) = nullptr;
  gfx::SharedTexture (*new_conversion_texture)(uint32_t width, uint32_t height, uint32_t format,
                                               std::string_view label) = nullptr;
  gfx::SharedTexture (*new_copy_target_texture)(uint32_t width, uint32_t height, uint32_t source_format,
                                                std::string_view label) = nullptr;
  // Whether the copy conversions convert EFB copies of a format on the GPU
  // (empty: none do, every copy is a plain one).
  bool (*copy_conv_available)(uint32_t format) = nullptr;
  // The bytes readable from a host object's pointer (a texture's or a
  // palette's, handed over by host code): to the end of the guest memory it
  // points into; 0 for a pointer into none.
  uint64_t (*host_data_bytes)(uint64_t host) = nullptr;

  // A draw command's vertices (primitive = opcode & 0xF8, format 0-7),
  // measured by the processor: `bytes` lie inside the stream.
  void (*draw)(uint8_t primitive, uint8_t format, uint16_t vertex_count, const uint8_t* vertices,
               uint32_t bytes, bool big_endian, DrawOrigin origin) = nullptr;
  // A host-built indexed draw whose vertices and indices are staged.
  void (*record_draw)(uint8_t primitive, uint8_t format, uint32_t vertex_count, gfx::BufferRange vertices,
                      gfx::BufferRange indices, uint32_t index_count, const uint32_t* extents) = nullptr;
  void (*invalidate_texture)(uint32_t guest_address) = nullptr;
  void (*invalidate_tlut)(uint32_t key) = nullptr;
  void (*destroy_texture_object)(uint64_t key) = nullptr;
  // The EFB copy into the texture standing for the destination; returns the
  // texture's copy count.
  uint32_t (*efb_copy_to_texture)(uint64_t destination, bool clear) = nullptr;
};

GxLayerCalls& gx_layer_calls();
// The table as it starts (tests put it back after their fakes).
GxLayerCalls gx_default_layer_calls();

}  // namespace vantor::gx
