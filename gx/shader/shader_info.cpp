// The shader info of a GX configuration and its uniform size estimate (see
// shader_info.h).
#include "gx/shader/shader_info.h"

#include <bit>

#include "gfx/frame/staging.h"
#include "gfx/log.h"

namespace vantor::gx {

namespace {

// Works out which parts of a configuration its shader uses, as bit sets, and adds up the size of
// the uniform block from them. shader_info_of drives one Walk whose passes share a single
// ShaderInfo: the TEV stages, then indirect texturing, then bump sources. The order matters,
// because the passes add to the texture coordinates that bump_sources and the post matrix loop
// read, and the size is summed only once the sets are complete. build_shader_info puts the size
// limit on top.
constexpr LogModule kLog{"vantor::gx"};

// The head (80 bytes), the projection and the position, texture and normal
// matrices (1504), and 16 the estimate has always counted on top.
constexpr uint32_t kFixedEstimate = 1600;
constexpr uint32_t kLineMembers = 16;
constexpr uint32_t kLightMembers = 656;  // 8 lights of 80 bytes and 4 masks
constexpr uint32_t kPostMatrices = 960;  // 20 x 48
constexpr uint32_t kFogMember = 32;
constexpr uint32_t kTexCoordScales = 128;  // 8 x 16
constexpr uint32_t kIndMatrices = 96;      // 3 x 32
constexpr uint32_t kVec4 = 16;

// Post matrix ids run from 64 in steps of 3, so the 20 matrices cover ids 64 to 123. The identity
// at 125 lies past them and needs no member.
constexpr uint32_t kIdentityPostMtx = 125;
constexpr uint32_t kFirstPostMtx = 64;

// A bit for a value, or none for one outside the set's width.
uint32_t bit(uint32_t value, uint32_t width) { return value < width ? 1u << value : 0u; }

struct Walk {
  const ShaderConfig& config;
  ShaderInfo info;

  // A register counts as loaded only while no output has marked it written; after that the shader
  // holds its own value. Numbers of 4 and up are ignored.
  void read_register(uint32_t reg) {
    if (reg < 4 && (info.writesTevReg & (1u << reg)) == 0) info.loadsTevReg |= 1u << reg;
  }
  void read_texture(const TevStage& stage) {
    if (stage.texMap == kNoTexMap) return;  // white
    // A coordinate of 8 or more, such as 255 for none, adds no bit, yet the texture is still
    // recorded.
    info.sampledTexCoords |= bit(stage.texCoord, 8);
    info.sampledTextures |= bit(stage.texMap, 8);
  }
  void read_rasterised(const TevStage& stage) {
    // Ids 0 to 5 reduce to channel 0 or 1 by parity, so 3 gives channel 1. The bump ids 7 and 8
    // read an indirect stage instead and are picked up in indirect().
    if (stage.channelId <= 5) info.sampledColorChannels |= 1u << (stage.channelId % 2);
  }
  void colour_input(const TevStage& stage, uint32_t input) {
    if (input <= 7) {
      // Two inputs share each register, so input 5 halves to register 2.
      read_register(input / 2);
    } else if (input == 8 || input == 9) {
      read_texture(stage);
    } else if (input == 10 || input == 11) {
      read_rasterised(stage);
    } else if (input == 14 && stage.kcSel >= 12 && stage.kcSel <= 31) {
      // Selectors 12 to 31 cycle through the four konst colours: 17 gives (17 - 12) % 4 = 1.
      info.sampledKColors |= 1u << ((stage.kcSel - 12) % 4);
    }
  }
  void alpha_input(const TevStage& stage, uint32_t input) {
    if (input <= 3) {
      read_register(input);
    } else if (input == 4) {
      read_texture(stage);
    } else if (input == 5) {
      read_rasterised(stage);
    } else if (input == 6 && stage.kaSel >= 16 && stage.kaSel <= 31) {
      info.sampledKColors |= 1u << ((stage.kaSel - 16) % 4);
    }
  }

  void stages() {
    // The clamp keeps the loop inside the 16-entry array, since the configuration may arrive here
    // unjudged.
    const uint32_t count = std::min<uint32_t>(config.tevStageCount, kTevStageCount);
    for (uint32_t s = 0; s < count; ++s) {
      const TevStage& t = config.tevStages[s];
      for (uint32_t input : {t.colorA, t.colorB, t.colorC, t.colorD}) colour_input(t, input);
      info.writesTevReg |= bit(static_cast<uint32_t>(t.colorOutReg), 4);
      for (uint32_t input : {t.alphaA, t.alphaB, t.alphaC, t.alphaD}) alpha_input(t, input);
      // Writing only the alpha keeps the register's colour from its start.
      const uint32_t alpha_out = bit(static_cast<uint32_t>(t.alphaOutReg), 4);
      // The colour output is already marked, so a stage that writes both parts of one register
      // loads nothing. With colour to register 0 and alpha to a still unwritten register 2,
      // register 2 is loaded.
      if ((info.writesTevReg & alpha_out) == 0) {
        info.loadsTevReg |= alpha_out;
        info.writesTevReg |= alpha_out;
      }
    }
  }

  void indirect() {
    const uint32_t count = std::min<uint32_t>(config.tevStageCount, kTevStageCount);
    const uint32_t ind_count = std::min<uint32_t>(config.indStageCount, kIndStageCount);
    for (uint32_t s = 0; s < count; ++s) {
      const TevStage& t = config.tevStages[s];
      // Besides skipping indirect stages that are not enabled, this bounds the shift and the
      // indStages index below to 0-3.
      if (t.indTexStage >= ind_count) continue;
      if (stage_indirect(t)) {
        if (t.texCoord != kNoTexCoord) info.sampledTexCoords |= bit(t.texCoord, 8);
        if (t.texMap != kNoTexMap && (t.indTexMtx != 0 || t.indTexAddPrev == 1))
          info.sampledTextures |= bit(t.texMap, 8);
      }
      if (t.indTexMtx != 0 || t.channelId == 7 || t.channelId == 8) {
        const IndStageConfig& ind = config.indStages[t.indTexStage];
        info.sampledIndStages |= 1u << t.indTexStage;
        info.sampledTextures |= bit(ind.texMap, 8);
        info.indTexMaps |= bit(ind.texMap, 8);
        info.sampledTexCoords |= bit(ind.texCoord, 8);
        const uint32_t m = t.indTexMtx;
        // Three id ranges name the same three matrices: 2, 6 and 10 all set bit 1.
        if (m >= 1 && m <= 3) info.usesIndMtx |= 1u << (m - 1);
        if (m >= 5 && m <= 7) info.usesIndMtx |= 1u << (m - 5);
        if (m >= 9 && m <= 11) info.usesIndMtx |= 1u << (m - 9);
      }
    }
  }

  void bump_sources() {
    for (uint32_t n = 0; n < kTexGenCount; ++n) {
      if ((info.sampledTexCoords & (1u << n)) == 0) continue;
      const TcgConfig& t = config.tcgs[n];
      if (t.type >= 2 && t.type <= 9) {
        // A bump coordinate is made from another coordinate and a light, so its source joins the
        // set and the light members are needed even if no channel is lit.
        info.sampledTexCoords |= bit(t.embossSource, 8);
        info.flags |= kInfoLights;
      }
    }
  }
};

// Counts 16-byte members, up to four for each sampled channel: ambient and material for the colour
// part k and for the alpha part k + 2.
uint32_t channel_members(const ShaderConfig& config, uint32_t channels) {
  uint32_t members = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    if ((channels & (1u << k)) == 0) continue;
    for (uint32_t part : {k, k + 2}) {
      members += channel_ambient_member(config.colorChannels[part]) ? 1 : 0;
      members += channel_material_member(config.colorChannels[part]) ? 1 : 0;
    }
  }
  return members;
}

}  // namespace

bool stage_reads_texture(const TevStage& t) {
  for (uint32_t input : {t.colorA, t.colorB, t.colorC, t.colorD})
    if (input == 8 || input == 9) return true;
  for (uint32_t input : {t.alphaA, t.alphaB, t.alphaC, t.alphaD})
    if (input == 4) return true;
  return false;
}

bool stage_samples(const TevStage& t) { return stage_reads_texture(t) && t.texMap != kNoTexMap; }

bool stage_indirect(const TevStage& t) {
  return t.indTexMtx != 0 || t.indTexWrapS != 0 || t.indTexWrapT != 0 || t.indTexAddPrev == 1;
}

bool channel_ambient_member(const ColorChannelConfig& c) { return c.lightingEnabled != 0 && c.ambSrc == 0; }
bool channel_material_member(const ColorChannelConfig& c) { return c.matSrc == 0; }

ShaderInfo shader_info_of(const ShaderConfig& config) {
  Walk w{config, {}};
  ShaderInfo& info = w.info;
  const uint32_t mode = config.primitiveMode & 3u;
  // Bits 2-3 hold the primitive mode, where info_primitive_mode reads it back. This assignment
  // must precede the flag bits, which are only or-ed in later.
  info.flags = static_cast<uint8_t>(mode << 2);
  uint32_t size = kFixedEstimate + (mode != 0 ? kLineMembers : 0);

  if (config.attrs[0].type >= 1 && config.attrs[0].type <= 3) info.usedAttrs |= 1;
  for (uint32_t a = 1; a < kAttrCount; ++a) {
    const uint32_t type = config.attrs[a].type;
    // Attributes 1 to 8 count when direct or indexed, those from 9 on only when indexed.
    if ((a < 9 && type == 1) || type == 2 || type == 3) info.usedAttrs |= 1u << a;
  }
  w.stages();
  w.indirect();
  w.bump_sources();
  for (uint32_t k = 0; k < 2; ++k) {
    if ((info.sampledColorChannels & (1u << k)) == 0) continue;
    if (config.colorChannels[k].lightingEnabled != 0 || config.colorChannels[k + 2].lightingEnabled != 0)
      info.flags |= kInfoLights;
  }
  for (uint32_t n = 0; n < kTexGenCount; ++n) {
    if ((info.sampledTexCoords & (1u << n)) == 0) continue;
    const uint32_t post = config.tcgs[n].postMtx;
    // Id 70 gives (70 - 64) / 3 = 2. Id 124 gives 20, outside the set, and adds no bit.
    if (post != kIdentityPostMtx && post >= kFirstPostMtx)
      info.usesPTTexMtx |= bit((post - kFirstPostMtx) / 3, 20);
  }
  if (config.fogType != 0) info.flags |= kInfoFog;

  // A default configuration ends at 1600 + 128 = 1728 bytes before alignment; with every optional
  // part present the sum is 3872.
  size += kVec4 * static_cast<uint32_t>(std::popcount(info.loadsTevReg));
  if ((info.flags & kInfoLights) != 0) size += kLightMembers;
  size += kVec4 * channel_members(config, info.sampledColorChannels);
  size += kVec4 * static_cast<uint32_t>(std::popcount(info.sampledKColors));
  if (info.usesPTTexMtx != 0) size += kPostMatrices;
  if ((info.flags & kInfoFog) != 0) size += kFogMember;
  size += kTexCoordScales;
  if (info.usesIndMtx != 0) size += kIndMatrices;
  size += kVec4 * static_cast<uint32_t>(std::popcount(info.sampledTextures));
  info.uniformSize = gfx::align_uniform_size(size);
  return info;
}

ShaderInfo build_shader_info(const ShaderConfig& config) {
  const ShaderInfo info = shader_info_of(config);
  if (info.uniformSize > gfx::kUniformWindow)
    log_fatal(kLog, "Uniform size exceeds maximum: {} > {}", info.uniformSize, gfx::kUniformWindow);
  return info;
}

}  // namespace vantor::gx
