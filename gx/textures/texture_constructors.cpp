// The texture constructors: conversion on the CPU, texture creation, and the
// level-by-level staging of the bytes.
#include "gx/textures/texture_constructors.h"

#include "gfx/frame/packet.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "textures/webgpu_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <string>

namespace vantor::gx {
namespace {

using vantor::gfx::SharedTexture;
using vantor::gfx::TextureRef;

// The constructors report as the renderer core's recording code does.
constinit LogModule kLog{"vantor::gfx"};

const wgpu::Device& constructor_device() {
  const TextureConstructorEnvironment& env = texture_constructor_environment();
  return env.device ? env.device() : vantor::gpu::device();
}

// Inside a frame the bytes ride on the frame's staged copies; between frames
// no frame would carry them, so they go through the queue at once.
void stage_or_write(const void* rows, uint32_t row_bytes, uint32_t row_count, wgpu::Texture texture,
                    const wgpu::TexelCopyTextureInfo& destination, const wgpu::Extent3D& size) {
  if (vantor::gfx::current_packet() != nullptr) {
    vantor::gfx::stage_texture_upload(rows, row_bytes, row_count, std::move(texture), destination, size);
    return;
  }
  wgpu::TexelCopyTextureInfo to = destination;
  to.texture = texture;
  const wgpu::TexelCopyBufferLayout layout{.bytesPerRow = row_bytes,
                                           .rowsPerImage = row_count / std::max(size.depthOrArrayLayers, 1u)};
  constructor_device().GetQueue().WriteTexture(&to, rows, size_t{row_bytes} * row_count, &layout, &size);
}

struct Environment {
  const wgpu::Device& device;
  TextureDeviceCaps caps;
  decltype(TextureConstructorEnvironment::stage) stage;
};

Environment environment() {
  const TextureConstructorEnvironment& env = texture_constructor_environment();
  return {constructor_device(), env.caps ? env.caps() : texture_device_caps(),
          env.stage ? env.stage : stage_or_write};
}

// The levels WebGPU allows for a size: a longer chain is refused with the
// texture, and every pass that samples it with it.
uint32_t level_limit(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(std::bit_width(std::max(width, height)));
}

// Blocks of level i along one side: at least one, even where the shifted
// size is 0.
uint32_t level_blocks(uint32_t size, uint32_t level, uint32_t block) {
  const uint32_t shifted = level < 32 ? size >> level : 0;
  return std::max((shifted + block - 1) / block, 1u);
}

// Bytes a chain of levels takes in a format of the block table (the layout
// the staging walks).
uint64_t staged_bytes(wgpu::TextureFormat format, uint32_t width, uint32_t height, uint32_t levels) {
  const TextureFormatBlockInfo block = texture_format_block_info(static_cast<uint32_t>(format));
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    total += uint64_t{level_blocks(width, i, block.block_width)} *
             level_blocks(height, i, block.block_height) * block.bytes_per_block;
  }
  return total;
}

// Source bytes the conversion took for all levels of a console or host
// format, or for the palette entries.
uint64_t source_bytes_used(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, bool palette) {
  if (palette) return 2 * uint64_t{width};
  const GxFormatInfo* info = gx_format_info(format);
  const bool host = info != nullptr && info->kind == GxFormatKind::host;
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    total += host ? gx_host_level_size(format, width, height) : gx_level_bytes_stored(format, width, height);
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  return total;
}

// What the levels of a texture are staged from.
struct Prepared {
  ConvertedTexture converted;      // owns converted bytes, if any
  std::span<const uint8_t> bytes;  // the converted bytes or the data itself
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;
  uint64_t used = 0;  // of the data given
  bool custom_mips = false;
};

bool prepare(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
             std::span<const uint8_t> data, bool palette, TextureDeviceCaps caps, std::string_view what,
             Prepared* out) {
  if (format == kRawTextureData) {
    if (width == 0 || height == 0 || mip_count == 0) return false;
    out->format = wgpu::TextureFormat::RGBA8Unorm;
    out->width = width;
    out->height = height;
    out->levels = std::min(mip_count, level_limit(width, height));
    out->used = staged_bytes(out->format, width, height, out->levels);
    if (data.size() < out->used) {
      log_report(kLog, LogLevel::Error,
                 "{}: {} levels of {}x{} need {} bytes, only {} given; texture skipped", what, out->levels,
                 width, height, out->used, data.size());
      return false;
    }
    out->bytes = data;
    return true;
  }
  // Block formats are taken in whole blocks only: a BC1 texture of another
  // size is expanded to RGBA8.
  if (format == GX_TF_BC1_PC && (width % 4 != 0 || height % 4 != 0)) caps.bc_compression = false;
  out->converted = palette ? convert_tlut(format, width, data)
                           : convert_texture(format, width, height, mip_count, data, caps);
  const ConvertedTexture& c = out->converted;
  if (!c.has_texture()) return false;  // refused (logged by the conversion) or empty
  out->format = static_cast<wgpu::TextureFormat>(c.format);
  out->width = c.width;
  out->height = c.height;
  out->levels = std::min(c.mip_count, level_limit(c.width, c.height));
  out->custom_mips = c.custom_mips != 0;
  out->bytes = c.data != nullptr ? c.bytes() : data;
  out->used = source_bytes_used(format, c.width, c.height, c.mip_count, palette);
  return true;
}

// Stages every level of the texture from `bytes`, laid out level after
// level in whole blocks; returns the bytes staged.
uint64_t stage_levels(const Environment& env, const wgpu::Texture& texture, wgpu::TextureFormat format,
                      uint32_t width, uint32_t height, uint32_t layers, uint32_t levels,
                      std::span<const uint8_t> bytes) {
  const TextureFormatBlockInfo block = texture_format_block_info(static_cast<uint32_t>(format));
  uint64_t offset = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t across = level_blocks(width, i, block.block_width);
    const uint32_t rows = level_blocks(height, i, block.block_height);
    const uint32_t bytes_per_row = across * block.bytes_per_block;
    const uint64_t level_bytes = uint64_t{rows} * layers * bytes_per_row;
    // Prepared bytes always hold every level; never read past them anyway.
    if (offset + level_bytes > bytes.size()) break;
    wgpu::TexelCopyTextureInfo destination{.texture = texture, .mipLevel = i};
    const wgpu::Extent3D extent{across * block.block_width, rows * block.block_height, layers};
    env.stage(bytes.data() + offset, bytes_per_row, rows * layers, texture, destination, extent);
    offset += level_bytes;
  }
  return offset;
}

wgpu::TextureView make_view(const wgpu::Texture& texture, const std::string& label,
                            wgpu::TextureFormat format, bool swizzle) {
  wgpu::TextureViewDescriptor desc{};
  desc.label = label.c_str();
  wgpu::TextureComponentSwizzleDescriptor components{};
  if (swizzle && (format == wgpu::TextureFormat::R8Unorm || format == wgpu::TextureFormat::RG8Unorm)) {
    using S = wgpu::ComponentSwizzle;
    components.swizzle = {
        .r = S::R, .g = S::R, .b = S::R, .a = format == wgpu::TextureFormat::R8Unorm ? S::R : S::G};
    desc.nextInChain = &components;
  }
  return texture.CreateView(&desc);
}

SharedTexture make_texture(const Environment& env, uint32_t width, uint32_t height, uint32_t levels,
                           wgpu::TextureFormat format, wgpu::TextureUsage usage, int32_t source_format,
                           std::string_view label, bool target) {
  if (!env.device || width == 0 || height == 0) return nullptr;
  const std::string texture_label(label);
  wgpu::TextureDescriptor desc{};
  desc.label = texture_label.c_str();
  desc.usage = usage;
  desc.dimension = wgpu::TextureDimension::e2D;
  desc.size = {width, height, 1};
  desc.format = format;
  desc.mipLevelCount = levels;
  desc.sampleCount = 1;
  wgpu::Texture texture = env.device.CreateTexture(&desc);
  if (!texture) return nullptr;
  auto ref = std::make_shared<TextureRef>();
  ref->texture = texture;
  ref->view =
      make_view(texture, fmt::format("{} view", label), format, !target && env.caps.component_swizzle);
  if (target) ref->second_view = ref->view;
  ref->width = width;
  ref->height = height;
  ref->depth = 1;
  ref->format = format;
  ref->mip_count = levels;
  ref->source_format = source_format;
  return ref;
}

int32_t recorded_format(uint32_t format) {
  return format == kRawTextureData ? -1 : static_cast<int32_t>(format);
}

// Copy targets are read back too: a photo saves the display copy.
constexpr wgpu::TextureUsage kTargetUsage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc |
                                            wgpu::TextureUsage::TextureBinding |
                                            wgpu::TextureUsage::RenderAttachment;

}  // namespace

wgpu::TextureFormat gx_texture_format(uint32_t source_format, TextureDeviceCaps caps) {
  switch (source_format) {
    case GX_TF_C4:
    case GX_TF_C8:
    case GX_TF_C14X2:
      return wgpu::TextureFormat::R16Sint;
    case GX_TF_R8_PC:
      return caps.component_swizzle ? wgpu::TextureFormat::R8Unorm : wgpu::TextureFormat::RGBA8Unorm;
    case GX_TF_RG8_PC:
      return caps.component_swizzle ? wgpu::TextureFormat::RG8Unorm : wgpu::TextureFormat::RGBA8Unorm;
    case GX_TF_BC1_PC:
      return caps.bc_compression ? wgpu::TextureFormat::BC1RGBAUnorm : wgpu::TextureFormat::RGBA8Unorm;
    default:
      return wgpu::TextureFormat::RGBA8Unorm;
  }
}

TextureDeviceCaps texture_device_caps() {
  // Set once while the device is created, before any texture is converted.
  const vantor::gpu::Capabilities& caps = vantor::gpu::capabilities();
  return {caps.texture_compression_bc, caps.texture_component_swizzle, caps.max_texture_side,
          caps.max_buffer_bytes};
}

TextureConstructorEnvironment& texture_constructor_environment() {
  static TextureConstructorEnvironment environment;
  return environment;
}

SharedTexture new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mip_count, uint32_t format,
                                    std::span<const uint8_t> data, bool palette, std::string_view label) {
  const Environment env = environment();
  const std::string what = fmt::format("new_static_texture_2d[{}]", label);
  Prepared prepared;
  if (!prepare(format, width, height, mip_count, data, palette, env.caps, what, &prepared)) return nullptr;
  SharedTexture ref = make_texture(env, prepared.width, prepared.height, prepared.levels, prepared.format,
                                   wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding,
                                   recorded_format(format), label, false);
  if (!ref) return nullptr;
  ref->custom_mips = prepared.custom_mips;
  stage_levels(env, ref->texture, prepared.format, prepared.width, prepared.height, ref->depth,
               prepared.levels, prepared.bytes);
  if (data.size() > prepared.used) {
    log_report(kLog, LogLevel::Warning,
               "new_static_texture_2d[{}]: texture used {} bytes, but given {} bytes", label, prepared.used,
               data.size());
  }
  return ref;
}

SharedTexture new_copy_target_texture(uint32_t width, uint32_t height, wgpu::TextureFormat webgpu_format,
                                      uint32_t source_format, std::string_view label) {
  return make_texture(environment(), width, height, 1, webgpu_format, kTargetUsage,
                      recorded_format(source_format), label, true);
}

SharedTexture new_conversion_texture(uint32_t width, uint32_t height, uint32_t source_format,
                                     std::string_view label) {
  const Environment env = environment();
  // A conversion target is drawn into, not uploaded: its format comes from
  // the table alone, and its view is the attachment (never swizzled).
  return make_texture(env, width, height, 1, gx_texture_format(source_format, env.caps),
                      wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment,
                      recorded_format(source_format), label, true);
}

void write_texture(const TextureRef& texture, std::span<const uint8_t> data) {
  if (!texture.texture) return;
  const Environment env = environment();
  const uint32_t format =
      texture.source_format < 0 ? kRawTextureData : static_cast<uint32_t>(texture.source_format);
  Prepared prepared;
  if (!prepare(format, texture.width, texture.height, texture.mip_count, data, false, env.caps,
               "write_texture", &prepared)) {
    return;
  }
  if (prepared.format != texture.format || prepared.levels != texture.mip_count) {
    log_report(kLog, LogLevel::Error,
               "write_texture: the new contents are {} in {} levels, the texture {} in {}",
               webgpu_texture_format_name(static_cast<uint32_t>(prepared.format)), prepared.levels,
               webgpu_texture_format_name(static_cast<uint32_t>(texture.format)), texture.mip_count);
    return;
  }
  stage_levels(env, texture.texture, texture.format, texture.width, texture.height, texture.depth,
               texture.mip_count, prepared.bytes);
  if (data.size() > prepared.used) {
    log_report(kLog, LogLevel::Warning, "write_texture: texture used {} bytes, but given {} bytes",
               prepared.used, data.size());
  }
}

}  // namespace vantor::gx
