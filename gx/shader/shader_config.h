// The GX layer's shader configuration: the complete description of one GX
// draw's vertex layout, lighting, texture coordinate generation, TEV
// combiner, indirect texturing, fog and alpha test, as the WGSL generator
// reads it; and the pipeline record that wraps it with the draw's render
// state. Both are hashed, compared and stored byte for byte by the pipeline
// cache (cache type 1), so the layouts below are a stored format: every
// offset and width is fixed, every padding byte is a member and stays zero.
// The draw path fills a default configuration before each draw (main
// thread); the generator and the pipeline builder only read it.
#pragma once

#include "gfx/cache/pipeline_cache.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vantor::gx {

static_assert(std::endian::native == std::endian::little, "the stored configuration is little-endian");

inline constexpr uint32_t kAttrCount = 26;
inline constexpr uint32_t kTevStageCount = 16;
inline constexpr uint32_t kTexGenCount = 8;
inline constexpr uint32_t kIndStageCount = 4;
inline constexpr uint32_t kCompareAlways = 7;

// One GX vertex attribute: where its data or index lies in a vertex.
struct VtxAttrConfig {
  uint8_t type = 0;    // 0 absent, 1 direct, 2 8-bit index, 3 16-bit index
  uint8_t cnt = 0xFF;  // components (comp_cnt_count); 0xFF when absent
  uint8_t compType = 0xFF;
  uint8_t offset = 0;  // of the data or the index inside the vertex
  uint8_t arrayStride = 0;
  uint8_t frac = 0;
  uint8_t littleEndian = 1;  // array data in host order; 0 for direct data
  uint8_t nbt3 = 0;          // the normal with three indices
};
static_assert(sizeof(VtxAttrConfig) == 8);
static_assert(offsetof(VtxAttrConfig, arrayStride) == 4);
static_assert(offsetof(VtxAttrConfig, nbt3) == 7);

// Source components 0 r, 1 g, 2 b, 3 a.
struct TevSwap {
  uint32_t red = 0;
  uint32_t green = 1;
  uint32_t blue = 2;
  uint32_t alpha = 3;
};
static_assert(sizeof(TevSwap) == 16);

// One TEV stage; GxState keeps its stages in this layout, so the
// configuration copies them whole.
struct TevStage {
  uint32_t colorA = 15, colorB = 15, colorC = 15, colorD = 15;  // ZERO
  uint32_t alphaA = 7, alphaB = 7, alphaC = 7, alphaD = 7;      // ZERO
  uint32_t colorOp = 0;
  uint32_t colorBias = 0;
  uint32_t colorScale = 0;
  int32_t colorOutReg = 0;
  uint8_t colorClamp = 1;
  uint8_t colorClampPad[3] = {};
  uint32_t alphaOp = 0;
  uint32_t alphaBias = 0;
  uint32_t alphaScale = 0;
  int32_t alphaOutReg = 0;
  uint8_t alphaClamp = 1;
  uint8_t alphaClampPad[3] = {};
  uint32_t kcSel = 0;
  uint32_t kaSel = 0;
  uint32_t texCoord = 255;
  uint32_t texMap = 255;
  uint32_t channelId = 255;
  int32_t tevSwapRas = 0;
  int32_t tevSwapTex = 0;
  uint32_t indTexStage = 0;
  uint32_t indTexFormat = 0;
  int32_t indTexBias = 0;
  uint32_t indTexAlphaSel = 0;
  uint32_t indTexMtx = 0;
  uint32_t indTexWrapS = 0;
  uint32_t indTexWrapT = 0;
  uint8_t indTexUtcLod = 0;
  uint8_t indTexAddPrev = 0;
  uint8_t pad[2] = {};
};
static_assert(sizeof(TevStage) == 132);
static_assert(offsetof(TevStage, alphaA) == 16);
static_assert(offsetof(TevStage, colorOp) == 32);
static_assert(offsetof(TevStage, colorOutReg) == 44);
static_assert(offsetof(TevStage, colorClamp) == 48);
static_assert(offsetof(TevStage, alphaOp) == 52);
static_assert(offsetof(TevStage, alphaOutReg) == 64);
static_assert(offsetof(TevStage, alphaClamp) == 68);
static_assert(offsetof(TevStage, kcSel) == 72);
static_assert(offsetof(TevStage, kaSel) == 76);
static_assert(offsetof(TevStage, texCoord) == 80);
static_assert(offsetof(TevStage, texMap) == 84);
static_assert(offsetof(TevStage, channelId) == 88);
static_assert(offsetof(TevStage, tevSwapRas) == 92);
static_assert(offsetof(TevStage, tevSwapTex) == 96);
static_assert(offsetof(TevStage, indTexStage) == 100);
static_assert(offsetof(TevStage, indTexBias) == 108);
static_assert(offsetof(TevStage, indTexMtx) == 116);
static_assert(offsetof(TevStage, indTexWrapS) == 120);
static_assert(offsetof(TevStage, indTexWrapT) == 124);
static_assert(offsetof(TevStage, indTexUtcLod) == 128);
static_assert(offsetof(TevStage, indTexAddPrev) == 129);

// COLOR0, COLOR1, ALPHA0, ALPHA1. The per-light masks travel in the uniform
// block, not here.
struct ColorChannelConfig {
  uint32_t matSrc = 0;  // 0 the uniform's material colour, 1 the vertex colour
  uint32_t ambSrc = 0;
  uint32_t diffFn = 0;  // 0 none, 1 signed, 2 clamped
  uint32_t attnFn = 2;  // 0 specular, 1 spotlight, 2 none
  uint8_t lightingEnabled = 0;
  uint8_t pad[3] = {};
};
static_assert(sizeof(ColorChannelConfig) == 20);
static_assert(offsetof(ColorChannelConfig, lightingEnabled) == 16);

// One texture coordinate generator.
struct TcgConfig {
  uint32_t type = 1;       // 0 3x4 projective, 1 2x4, 2-9 bump with light 0-7, 10 SRTG
  uint32_t src = 21;       // 21: no source
  uint32_t mtx = 60;       // 60: identity
  uint32_t postMtx = 125;  // 125: identity
  uint8_t normalize = 0;
  uint8_t embossSource = 0;
  uint8_t pad[2] = {};
};
static_assert(sizeof(TcgConfig) == 20);
static_assert(offsetof(TcgConfig, normalize) == 16);
static_assert(offsetof(TcgConfig, embossSource) == 17);

// Compare functions 0 never ... 7 always; op 0 and, 1 or, 2 xor, 3 xnor.
struct AlphaCompareConfig {
  uint32_t comp0 = kCompareAlways;
  uint8_t ref0 = 0;
  uint8_t ref0Pad[3] = {};
  uint32_t op = 0;
  uint32_t comp1 = kCompareAlways;
  uint8_t ref1 = 0;
  uint8_t ref1Pad[3] = {};
};
static_assert(sizeof(AlphaCompareConfig) == 20);
static_assert(offsetof(AlphaCompareConfig, op) == 8);
static_assert(offsetof(AlphaCompareConfig, comp1) == 12);
static_assert(offsetof(AlphaCompareConfig, ref1) == 16);

struct IndStageConfig {
  uint32_t texCoord = 0;
  uint32_t texMap = 0;
  uint32_t scaleS = 0;  // 0-8: the coordinate divided by 2^scale
  uint32_t scaleT = 0;
};
static_assert(sizeof(IndStageConfig) == 16);

// 2720 bytes; default-constructed, it is the configuration every fill
// starts from, so entries past the counts never change its hash.
struct ShaderConfig {
  uint8_t fogType = 0;
  uint8_t vtxStride = 0;
  uint8_t primitiveMode = 0;  // bits 0-1: 0 triangles, 1 lines, 2 line strip, 3 points
  uint8_t fogOrtho = 0;       // the fog takes the depth linearly (an orthographic projection)
  VtxAttrConfig attrs[kAttrCount];
  TevSwap tevSwapTable[4];
  TevStage tevStages[kTevStageCount];
  uint32_t tevStageCount = 0;
  ColorChannelConfig colorChannels[4];
  TcgConfig tcgs[kTexGenCount];
  AlphaCompareConfig alphaCompare;
  IndStageConfig indStages[kIndStageCount];
  uint32_t indStageCount = 0;
};
static_assert(sizeof(ShaderConfig) == 2720);
static_assert(std::has_unique_object_representations_v<ShaderConfig>);
static_assert(offsetof(ShaderConfig, attrs) == 4);
static_assert(offsetof(ShaderConfig, tevSwapTable) == 212);
static_assert(offsetof(ShaderConfig, tevStages) == 276);
static_assert(offsetof(ShaderConfig, tevStageCount) == 2388);
static_assert(offsetof(ShaderConfig, colorChannels) == 2392);
static_assert(offsetof(ShaderConfig, tcgs) == 2472);
static_assert(offsetof(ShaderConfig, alphaCompare) == 2632);
static_assert(offsetof(ShaderConfig, indStages) == 2652);
static_assert(offsetof(ShaderConfig, indStageCount) == 2716);

inline constexpr uint32_t kPipelineConfigVersion = 13;

// The key and stored blob of a GX pipeline: the shader configuration and the
// render state of the draw. The three depth-bias values are 32-bit floats,
// kept as their bits so that the record compares as bytes.
struct PipelineConfig {
  uint32_t version = kPipelineConfigVersion;
  uint32_t sampleCount = 1;
  ShaderConfig shader;
  uint32_t depthFunc = 0;  // GX numbering 0-7
  uint32_t cullMode = 0;   // GX numbering 0-2; 0 for lines and points
  uint32_t blendMode = 0;  // 0 none, 1 blend, 2 logic, 3 subtract
  uint32_t blendSrc = 0;
  uint32_t blendDst = 0;
  uint32_t logicOp = 0;
  uint32_t dstAlpha = 0;  // 0-255, 0xFFFFFFFF off
  uint32_t depthBiasBits = 0;
  uint32_t depthBiasSlopeBits = 0;
  uint32_t depthBiasClampBits = 0;
  uint8_t depthTest = 0;
  uint8_t depthWrite = 0;
  uint8_t alphaWrite = 0;
  uint8_t colorWrite = 0;
};
static_assert(sizeof(PipelineConfig) == 2772);
static_assert(std::has_unique_object_representations_v<PipelineConfig>);
static_assert(offsetof(PipelineConfig, sampleCount) == 4);
static_assert(offsetof(PipelineConfig, shader) == 8);
static_assert(offsetof(PipelineConfig, depthFunc) == 2728);
static_assert(offsetof(PipelineConfig, cullMode) == 2732);
static_assert(offsetof(PipelineConfig, blendMode) == 2736);
static_assert(offsetof(PipelineConfig, blendSrc) == 2740);
static_assert(offsetof(PipelineConfig, blendDst) == 2744);
static_assert(offsetof(PipelineConfig, logicOp) == 2748);
static_assert(offsetof(PipelineConfig, dstAlpha) == 2752);
static_assert(offsetof(PipelineConfig, depthBiasBits) == 2756);
static_assert(offsetof(PipelineConfig, depthBiasSlopeBits) == 2760);
static_assert(offsetof(PipelineConfig, depthBiasClampBits) == 2764);
static_assert(offsetof(PipelineConfig, depthTest) == 2768);
static_assert(offsetof(PipelineConfig, depthWrite) == 2769);
static_assert(offsetof(PipelineConfig, alphaWrite) == 2770);
static_assert(offsetof(PipelineConfig, colorWrite) == 2771);

}  // namespace vantor::gx

namespace vantor::gfx {
template <>
struct PipelineRecordTraits<gx::PipelineConfig> {
  static constexpr ShaderType kType = ShaderType::Gx;
  static constexpr PipelineRequestMode kMode = PipelineRequestMode::Normal;
  static constexpr bool kFirstFrameZero = false;
  static constexpr bool kDrawWait = false;
};
}  // namespace vantor::gfx
