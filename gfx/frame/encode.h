// Render-pass encoding on the render worker: the staging copies into the
// shared buffers, the encoding of sealed passes with their EFB copies, the
// replay of a pass's commands, and the re-encoding of a whole packet for a
// frame's extra outputs. Worker only.
#pragma once

#include "gfx/frame/frame.h"
#include "gfx/frame/packet.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <string>

namespace vantor::gfx {

void run_encode_op(size_t slot, const EncodeOp& op);
// Moves the bytes staged between `copied` and `staged` into the shared
// buffer of `slice`, growing it when it is too small; `data` and `owned` are
// the slice as the op saw it.
void staging_copy(const wgpu::CommandEncoder& encoder, size_t slot, Slice slice, uint32_t& copied,
                  uint32_t staged, const uint8_t* data, bool owned);
void encode_render_pass(const wgpu::CommandEncoder& encoder, FramePacket& packet, RenderPass& pass,
                        uint32_t index, bool replay);
void encode_pass_commands(const wgpu::RenderPassEncoder& encoder, const RenderPass& pass);
// The pass's glowing GXCore draws again into the glow (or, with `emit`, the
// emit) buffer.
void encode_glow_pass(const wgpu::CommandEncoder& encoder, const RenderPass& pass, bool emit);
void encode_frame_packet(const wgpu::CommandEncoder& encoder, FramePacket& packet, bool copy_staging);
// Copies the uploads that no encoded op carried (staged after the frame's
// last pass, such as a picture made at frame end for the present itself)
// with the slot's live encoder.
void copy_remaining_uploads(size_t slot);
// Writes the slice's whole staged bytes again (4-byte padded) through the queue.
void rewrite_slice(FramePacket& packet, Slice slice);
bool bind_pipeline(uint64_t id, const wgpu::RenderPassEncoder& encoder);

// The bytes a staging copy moves: from the copied count rounded down to a
// word to the staged count rounded up to one.
struct CopyRange {
  uint64_t begin;
  uint64_t length;
  bool operator==(const CopyRange&) const = default;
};
CopyRange staging_copy_range(uint32_t copied, uint32_t staged);

std::string pass_label(const RenderPass& pass, uint32_t index);
// The scissor clamped to the target as the replay applies it.
ScissorRect clamp_scissor(const ScissorRect& scissor, uint32_t width, uint32_t height);

}  // namespace vantor::gfx
