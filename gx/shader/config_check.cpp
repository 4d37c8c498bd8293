// The GX shader configuration check (see config_check.h). It walks the
// configuration as the generator does, reading the same tables, so that a
// value the generator cannot express is refused here instead.
#include "gx/shader/config_check.h"

#include <fmt/format.h>

#include <cstring>

#include "gfx/frame/staging.h"
#include "gx/shader/shader_info.h"
#include "gx/shader/vertex_formats.h"
#include "gx/shader/wgsl_tables.h"

namespace vantor::gx {

namespace {

// Validates a GX configuration before anything is generated from it, and reports the first value
// it refuses as text. Counts and modes come first, then vertex attributes and TEV stages; only
// after those pass is the shader info computed, and its masks choose which indirect stages,
// texture coordinates and colour channels are looked at. Values that the chosen options leave
// unread are mostly passed over, so stale data in an unused field does not refuse a configuration.
// The render state has its own check, and the pipeline entry points run both. Nothing is kept
// between calls.
constexpr uint32_t kIdentityMtx = 60;
constexpr uint32_t kIdentityPostMtx = 125;

using Problem = std::optional<std::string>;

// An engaged result is a refusal and an empty one means no problem, so callers can pass the result
// straight up. bad("attrs[9].type", 0) gives "attrs[9].type = 0".
template <typename T>
Problem bad(const std::string& field, T value) {
  return fmt::format("{} = {}", field, value);
}

Problem check_attributes(const ShaderConfig& c) {
  for (uint32_t a = 0; a <= GX_VA_TEX7; ++a) {
    const VtxAttrConfig& v = c.attrs[a];
    const std::string field = fmt::format("attrs[{}]", a);
    if (v.type > 3) return bad(field + ".type", v.type);
    // An absent attribute needs no format, so its compType and cnt may hold anything. Attributes 0
    // to 8 have only their type checked.
    if (v.type == 0 || a <= 8) continue;
    if (a == GX_VA_CLR0 || a == GX_VA_CLR1) {
      if (table_row(kColourFetch, v.compType) == nullptr) return bad(field + ".compType", v.compType);
      continue;
    }
    // Numeric attributes: one to four components of a size the fetches
    // know; the packed word of type 5 is no vector of them.
    if (v.compType > 4) return bad(field + ".compType", v.compType);
    // Positions have two or three components, normals three or nine, and texture coordinates one
    // or two.
    const bool count_known = a == GX_VA_POS   ? (v.cnt == 2 || v.cnt == 3)
                             : a == GX_VA_NRM ? (v.cnt == 3 || v.cnt == 9)
                                              : (v.cnt == 1 || v.cnt == 2);
    if (!count_known) return bad(field + ".cnt", v.cnt);
  }
  // Position is the one attribute that must be present.
  if (c.attrs[GX_VA_POS].type == 0) return bad("attrs[9].type", 0);
  return std::nullopt;
}

Problem check_swap(const ShaderConfig& c, int32_t index, const std::string& field) {
  // The index is signed and is used on the next line, so both ends are tested before the table is
  // touched.
  if (index < 0 || index > 3) return bad(field, index);
  const TevSwap& s = c.tevSwapTable[index];
  for (uint32_t component : {s.red, s.green, s.blue, s.alpha})
    if (component > 3) return bad(fmt::format("tevSwapTable[{}]", index), component);
  return std::nullopt;
}

Problem check_texture_input(const ShaderConfig& c, const TevStage& t, const std::string& field) {
  // Tested ahead of the ranges: a stage without a map skips the coordinate and swap checks as
  // well.
  if (t.texMap == kNoTexMap) return std::nullopt;  // reads white
  if (t.texMap > 7) return bad(field + ".texMap", t.texMap);
  if (t.texCoord > 7) return bad(field + ".texCoord", t.texCoord);
  return check_swap(c, t.tevSwapTex, field + ".tevSwapTex");
}

Problem check_rasterised(const ShaderConfig& c, const TevStage& t, const std::string& field) {
  if (!channel_known(t.channelId)) return bad(field + ".channelId", t.channelId);
  // Channels up to 5 go through a swap row. Of the others, only 7 and 8 have more to check, and
  // only when their indirect stage is among those counted and an alpha selector is set.
  if (t.channelId <= 5) return check_swap(c, t.tevSwapRas, field + ".tevSwapRas");
  if ((t.channelId == 7 || t.channelId == 8) && t.indTexStage < c.indStageCount && t.indTexAlphaSel >= 1) {
    if (t.indTexAlphaSel > 3) return bad(field + ".indTexAlphaSel", t.indTexAlphaSel);
    if (table_row(kBumpAlphaMask, t.indTexFormat) == nullptr)
      return bad(field + ".indTexFormat", t.indTexFormat);
  }
  return std::nullopt;
}

// The caller's prefix already names the half of the stage, so "tevStages[2].color" becomes
// "tevStages[2].colorOp" in the message.
Problem check_combiner(uint32_t op, uint32_t bias, uint32_t scale, const std::string& part) {
  if (!tev_op_known(op)) return bad(part + "Op", op);
  if (op > 1) return std::nullopt;  // compares take neither bias nor scale
  if (table_row(kTevBias, bias) == nullptr) return bad(part + "Bias", bias);
  if (table_row(kTevScale, scale) == nullptr) return bad(part + "Scale", scale);
  return std::nullopt;
}

Problem check_stage(const ShaderConfig& c, uint32_t s) {
  const TevStage& t = c.tevStages[s];
  const std::string field = fmt::format("tevStages[{}]", s);
  // A selector is checked only when one of the four inputs reads it: 8 and 9 read the texture, 10
  // and 11 the rasterised colour, 14 the konstant. A bad kcSel therefore passes in a stage where
  // no colour input is 14.
  for (uint32_t input : {t.colorA, t.colorB, t.colorC, t.colorD}) {
    Problem p;
    if (input >= kColourInputCount) {
      p = bad(field + ".color input", input);
    } else if (input == 8 || input == 9) {
      p = check_texture_input(c, t, field);
    } else if (input == 10 || input == 11) {
      p = check_rasterised(c, t, field);
    } else if (input == 14 && table_row(kKonstColour, t.kcSel) == nullptr) {
      p = bad(field + ".kcSel", t.kcSel);
    }
    if (p) return p;
  }
  // The alpha inputs are numbered differently: 4 is the texture, 5 the rasterised colour, 6 the
  // konstant.
  for (uint32_t input : {t.alphaA, t.alphaB, t.alphaC, t.alphaD}) {
    Problem p;
    if (input >= kAlphaInputCount) {
      p = bad(field + ".alpha input", input);
    } else if (input == 4) {
      p = check_texture_input(c, t, field);
    } else if (input == 5) {
      p = check_rasterised(c, t, field);
    } else if (input == 6 && table_row(kKonstAlpha, t.kaSel) == nullptr) {
      p = bad(field + ".kaSel", t.kaSel);
    }
    if (p) return p;
  }
  if (Problem p = check_combiner(t.colorOp, t.colorBias, t.colorScale, field + ".color")) return p;
  if (Problem p = check_combiner(t.alphaOp, t.alphaBias, t.alphaScale, field + ".alpha")) return p;
  if (t.colorOutReg < 0 || t.colorOutReg > 3) return bad(field + ".colorOutReg", t.colorOutReg);
  if (t.alphaOutReg < 0 || t.alphaOutReg > 3) return bad(field + ".alphaOutReg", t.alphaOutReg);
  // What follows concerns indirect stages only. It is separate from the input checks because such
  // a stage may name a coordinate and map that none of its inputs read.
  if (!stage_indirect(t)) return std::nullopt;
  if (t.texCoord != kNoTexCoord && t.texCoord > 7 && t.texMap != kNoTexMap)
    return bad(field + ".texCoord", t.texCoord);
  if (t.indTexMtx != 0 && t.indTexStage < c.indStageCount &&
      table_row(kIndFormatCoord, t.indTexFormat) == nullptr)
    return bad(field + ".indTexFormat", t.indTexFormat);
  const bool has_base = t.texCoord != kNoTexCoord && t.texMap != kNoTexMap;
  // Two zero wraps need no lookup. Once either is set, both must be in the table.
  if (has_base && (t.indTexWrapS != 0 || t.indTexWrapT != 0)) {
    if (table_row(kIndWrap, t.indTexWrapS) == nullptr) return bad(field + ".indTexWrapS", t.indTexWrapS);
    if (table_row(kIndWrap, t.indTexWrapT) == nullptr) return bad(field + ".indTexWrapT", t.indTexWrapT);
  }
  return std::nullopt;
}

// The type is tested too, because cnt is not checked for an absent normal and could be a leftover
// 9.
bool normal_has_nbt(const ShaderConfig& c) {
  return c.attrs[GX_VA_NRM].type != 0 && c.attrs[GX_VA_NRM].cnt == 9;
}

Problem check_tex_coord(const ShaderConfig& c, const ShaderInfo& info, uint32_t n) {
  const TcgConfig& t = c.tcgs[n];
  const std::string field = fmt::format("tcgs[{}]", n);
  if (t.type >= kTcgTypeCount) return bad(field + ".type", t.type);
  if (tcg_bump(t.type)) {
    // A bump coordinate offsets an earlier, plain one.
    if (t.embossSource >= n || tcg_bump(c.tcgs[t.embossSource].type))
      return bad(field + ".embossSource", t.embossSource);
    if (!normal_has_nbt(c)) return bad("attrs[10].cnt", c.attrs[GX_VA_NRM].cnt);
    return std::nullopt;
  }
  if (!tcg_source_known(t.src)) return bad(field + ".src", t.src);
  if ((t.src == 2 || t.src == 3) && !normal_has_nbt(c)) return bad("attrs[10].cnt", c.attrs[GX_VA_NRM].cnt);
  // Sources 4 to 11 are the vertex's own texture coordinates, so source 6 needs attribute
  // GX_VA_TEX0 + 2 to be present.
  if (t.src >= 4 && t.src <= 11 && c.attrs[GX_VA_TEX0 + t.src - 4].type == 0)
    return bad(field + ".src", t.src);
  // Matrices are numbered in steps of three rows: 59 / 3 = 19 is the last that fits, and 60 passes
  // only as the identity. The number is ignored when attribute n + 1 is used.
  if (t.type <= 1 && (info.usedAttrs & (1u << (n + 1))) == 0 && t.mtx != kIdentityMtx && t.mtx / 3 >= 20)
    return bad(field + ".mtx", t.mtx);
  // Post matrices start at 64, and the lower bound is tested before the subtraction. 123 gives 59
  // / 3 = 19 and passes, 124 gives 20 and is refused, 125 is the identity.
  if (t.postMtx != kIdentityPostMtx && (t.postMtx < 64 || (t.postMtx - 64) / 3 >= 20))
    return bad(field + ".postMtx", t.postMtx);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gx_config_problem(const ShaderConfig& c) {
  // The stage count has to be bounded before the loop below indexes tevStages with it.
  if (c.tevStageCount > kTevStageCount) return bad("tevStageCount", c.tevStageCount);
  if (c.indStageCount > kIndStageCount) return bad("indStageCount", c.indStageCount);
  if (c.primitiveMode > 3) return bad("primitiveMode", c.primitiveMode);
  if (c.fogType != 0 && fog_curve(c.fogType) == nullptr) return bad("fogType", c.fogType);
  if (c.fogOrtho > 1) return bad("fogOrtho", c.fogOrtho);
  if (Problem p = check_attributes(c)) return p;
  for (uint32_t s = 0; s < c.tevStageCount; ++s)
    if (Problem p = check_stage(c, s)) return p;
  // With no stage the output registers of stage 0 are still copied out.
  const TevStage& first = c.tevStages[0];
  if (first.colorOutReg < 0 || first.colorOutReg > 3)
    return bad("tevStages[0].colorOutReg", first.colorOutReg);
  if (first.alphaOutReg < 0 || first.alphaOutReg > 3)
    return bad("tevStages[0].alphaOutReg", first.alphaOutReg);

  const ShaderInfo info = shader_info_of(c);
  for (uint32_t i = 0; i < kIndStageCount; ++i) {
    if ((info.sampledIndStages & (1u << i)) == 0) continue;
    const IndStageConfig& ind = c.indStages[i];
    const std::string field = fmt::format("indStages[{}]", i);
    if (ind.texCoord > 7) return bad(field + ".texCoord", ind.texCoord);
    if (ind.texMap > 7) return bad(field + ".texMap", ind.texMap);
    if (table_row(kIndScale, ind.scaleS) == nullptr) return bad(field + ".scaleS", ind.scaleS);
    if (table_row(kIndScale, ind.scaleT) == nullptr) return bad(field + ".scaleT", ind.scaleT);
  }
  for (uint32_t n = 0; n < kTexGenCount; ++n)
    if ((info.sampledTexCoords & (1u << n)) != 0)
      if (Problem p = check_tex_coord(c, info, n)) return p;
  for (uint32_t k = 0; k < 2; ++k) {
    if ((info.sampledColorChannels & (1u << k)) == 0) continue;
    // Each channel k is a pair of controls, k and k + 2. The diffuse function matters only where
    // lighting is on.
    for (uint32_t part : {k, k + 2})
      if (c.colorChannels[part].lightingEnabled != 0 && c.colorChannels[part].diffFn > 2)
        return bad(fmt::format("colorChannels[{}].diffFn", part), c.colorChannels[part].diffFn);
  }
  const AlphaCompareConfig& a = c.alphaCompare;
  // The same shortcut as in output_and_alpha_test: with both compares always passing, op is never
  // read. If only one passes always, the halves are still joined, so op must be valid.
  if (a.comp0 != kCompareAlways || a.comp1 != kCompareAlways) {
    if (a.comp0 >= kAlphaCompareCount) return bad("alphaCompare.comp0", a.comp0);
    if (a.comp1 >= kAlphaCompareCount) return bad("alphaCompare.comp1", a.comp1);
    if (a.op >= kAlphaOpCount) return bad("alphaCompare.op", a.op);
  }
  if (info.uniformSize > gfx::kUniformWindow) return bad("uniform block size", info.uniformSize);
  return std::nullopt;
}

std::optional<std::string> gx_render_state_problem(const PipelineConfig& c) {
  constexpr uint32_t kBlendLogic = 2;
  if (c.depthFunc > 7) return bad("depthFunc", c.depthFunc);
  if (c.cullMode > 2) return bad("cullMode", c.cullMode);
  if (c.blendMode > 3) return bad("blendMode", c.blendMode);
  // Blend factors count only in mode 1, and the logic operation only in mode 2.
  if (c.blendMode == 1 && c.blendSrc > 7) return bad("blendSrc", c.blendSrc);
  if (c.blendMode == 1 && c.blendDst > 7) return bad("blendDst", c.blendDst);
  // Clear, copy and no-op are the logic operations a blend can express.
  if (c.blendMode == kBlendLogic && c.logicOp != 0 && c.logicOp != 3 && c.logicOp != 5)
    return bad("logicOp", c.logicOp);
  return std::nullopt;
}

std::optional<std::string> gx_pipeline_config_problem(const PipelineConfig& config) {
  if (Problem p = gx_config_problem(config.shader)) return p;
  return gx_render_state_problem(config);
}

// The loader deletes a refused row and says how many it dropped.
bool gx_pipeline_config_valid(const void* record) {
  PipelineConfig config;
  // The record comes as untyped bytes, so it is copied into a local rather than cast. It must hold
  // at least sizeof(PipelineConfig) bytes.
  std::memcpy(&config, record, sizeof(config));
  // The version is compared first, so the fields of a record of another version are not
  // interpreted.
  return config.version == kPipelineConfigVersion && !gx_pipeline_config_problem(config);
}

}  // namespace vantor::gx
