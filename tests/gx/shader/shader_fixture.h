// Shader configurations for the generator's tests: a position-only
// triangle draw with one TEV stage, and small setters for the parts the
// tests vary.
#pragma once

#include <string>

#include "gx/shader/shader_config.h"

namespace gx_shader_test {

using vantor::gx::ShaderConfig;
using vantor::gx::TevStage;

// TEV inputs by name.
enum ColourInput : uint32_t {
  CPREV = 0,
  C0 = 2,
  TEXC = 8,
  TEXA = 9,
  RASC = 10,
  RASA = 11,
  ONE = 12,
  HALF = 13,
  KONST = 14,
  ZERO = 15
};
enum AlphaInput : uint32_t { APREV = 0, A0 = 1, ATEX = 4, ARAS = 5, AKONST = 6, AZERO = 7 };

// Position x, y, z as big-endian f32 directly in the vertex; one stage
// passing its colour input d and alpha input d.
inline ShaderConfig triangle_config(uint32_t colour_d = ZERO, uint32_t alpha_d = AZERO) {
  ShaderConfig c;
  c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
  c.vtxStride = 12;
  c.tevStageCount = 1;
  c.tevStages[0].colorD = colour_d;
  c.tevStages[0].alphaD = alpha_d;
  return c;
}

inline void colour_inputs(TevStage& t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  t.colorA = a;
  t.colorB = b;
  t.colorC = c;
  t.colorD = d;
}

inline void alpha_inputs(TevStage& t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  t.alphaA = a;
  t.alphaB = b;
  t.alphaC = c;
  t.alphaD = d;
}

// A texture coordinate 0 from texture attribute 0 (two f32 after the
// position) and a stage sampling map 0 with it.
inline void sample_texture0(ShaderConfig& c) {
  c.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
  c.vtxStride = 20;
  c.tcgs[0].src = 4;
  c.tevStages[0].texCoord = 0;
  c.tevStages[0].texMap = 0;
}

// Everything the uniform block can hold: 1600 + 64 (four loaded registers)
// + 656 (lights) + 8 x 16 (channel colours) + 4 x 16 (konst colours) + 960
// (post matrices) + 32 (fog) + 128 + 96 (indirect matrices) + 8 x 16
// (textures) = 3856 bytes.
inline ShaderConfig largest_config() {
  ShaderConfig config = triangle_config();
  config.tevStageCount = 8;
  config.fogType = 2;
  config.indStageCount = 1;
  sample_texture0(config);
  config.tcgs[0].postMtx = 64;
  for (uint32_t s = 0; s < 8; ++s) {
    TevStage& t = config.tevStages[s];
    colour_inputs(t, s < 4 ? s * 2 : KONST, TEXC, RASC, ZERO);
    t.channelId = s % 2;
    t.texCoord = 0;
    t.texMap = s;
    t.kcSel = 12 + s % 4;
  }
  config.tevStages[0].indTexMtx = 1;
  for (auto& channel : config.colorChannels) channel.lightingEnabled = 1;
  return config;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace gx_shader_test
