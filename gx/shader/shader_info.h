// What one GX shader touches of its configuration, and how large its
// per-draw uniform block is: which texture coordinates, textures, konst
// colours, colour channels, TEV registers, post matrices, attributes and
// indirect stages and matrices it uses. The WGSL generator declares exactly
// the uniform members and bindings named here, and the uniform fill writes
// exactly those members in the same order: the generated `Uniform` struct
// and the filled bytes are one format.
#pragma once

#include <cstdint>

#include "gx/shader/shader_config.h"

namespace vantor::gx {

inline constexpr uint32_t kNoTexMap = 255;
inline constexpr uint32_t kNoTexCoord = 255;

// The bit sets use only the bits named beside them.
struct ShaderInfo {
  uint32_t sampledTexCoords = 0;      // 0-7
  uint32_t sampledTextures = 0;       // 0-7: sampled, or sized for an indirect coordinate
  uint32_t sampledKColors = 0;        // 0-3
  uint32_t sampledColorChannels = 0;  // 0-1
  uint32_t loadsTevReg = 0;           // PREV, REG0-REG2: read before written, so from the block
  uint32_t writesTevReg = 0;
  uint32_t usesPTTexMtx = 0;  // 0-19
  uint32_t usedAttrs = 0;     // 0: matrix index present; 1-8 present; 9-25 indexed
  uint32_t sampledIndStages = 0;
  uint32_t indTexMaps = 0;
  uint32_t usesIndMtx = 0;   // 0-2
  uint32_t uniformSize = 0;  // the estimate, aligned to the device's uniform alignment
  uint8_t flags = 0;         // see below
};
inline constexpr uint8_t kInfoFog = 1u << 0;
inline constexpr uint8_t kInfoLights = 1u << 1;
inline constexpr uint32_t info_primitive_mode(const ShaderInfo& info) { return (info.flags >> 2) & 3u; }

// The info, its size estimate included, without judging it (the
// configuration check and the generator do that).
ShaderInfo shader_info_of(const ShaderConfig& config);
// The same; a block larger than the renderer's uniform window is fatal.
ShaderInfo build_shader_info(const ShaderConfig& config);

// A stage's reads of its texture, and whether it has one: a TEXC or TEXA
// input with no texture map (the order register disables the texture) reads
// white and samples nothing.
bool stage_reads_texture(const TevStage& stage);
bool stage_samples(const TevStage& stage);
// Whether the stage computes an indirect texture coordinate.
bool stage_indirect(const TevStage& stage);

// The channel colour members the block holds for channel 0 or 1 (colour or
// alpha part): the ambient colour when lighting is on and takes it from the
// register, the material colour when it comes from the register.
bool channel_ambient_member(const ColorChannelConfig& channel);
bool channel_material_member(const ColorChannelConfig& channel);

}  // namespace vantor::gx
