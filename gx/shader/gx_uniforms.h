// The per-draw uniform block of a GX shader, filled from the current GX
// state with exactly the members its shader info names, in the order the
// generated `Uniform` struct declares them. One reused byte buffer; main
// thread (the thread that runs the command processor), not reentrant.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/frame/staging.h"
#include "gx/shader/shader_info.h"

namespace vantor::gx {

inline constexpr uint32_t kArrayStartCount = 12;

// The block's bytes for this draw; valid until the next call.
std::span<const uint8_t> build_gx_uniforms(const ShaderInfo& info, uint32_t vtx_start,
                                           const uint32_t array_offsets[kArrayStartCount]);
// The block pushed into the frame's uniform staging; clears state_dirty.
gfx::BufferRange fill_gx_uniforms(const ShaderInfo& info, uint32_t vtx_start,
                                  const uint32_t array_offsets[kArrayStartCount]);

}  // namespace vantor::gx
