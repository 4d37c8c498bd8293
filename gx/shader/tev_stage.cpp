// The fragment side of a generated GX shader up to the final colour: the
// TEV registers, the indirect stages' samples, each stage's indirect
// coordinate and texture sample, and one block a TEV stage evaluating its
// colour and alpha combiners as d + (a through b by c), with bias, scale
// and clamp, the inputs wrapped to 8 bits first as the hardware keeps them.
#include <atomic>

#include "gx/shader/wgsl_generator.h"
#include "gx/shader/wgsl_tables.h"

namespace vantor::gx::wgsl {

namespace {

// Writes the fragment code of a shader as WGSL text, driven by the configuration and its
// ShaderInfo. register_declarations, indirect_stages and stage_sampling fill the prelude, and
// tev_stages fills the body. They meet only through generated names: the samples and registers
// declared in the prelude are what the combiner expressions read. indirect_stages has to run
// before stage_sampling, which uses the t_IndTexCoord and t_TexCoord variables it declares. Values
// outside a table or range go to fault(), and the code after such a call relies on it not
// returning.
constexpr const char* kSwapLetters = "rgba";

// The range test keeps the lookup inside the four letters; a larger component becomes '?'.
char swap_letter(uint32_t component) { return component <= 3 ? kSwapLetters[component] : '?'; }

// The index is signed in the stage, so both ends are tested before it reaches the four-entry
// array. The result refers into the generator's configuration and is not a copy.
const TevSwap& swap_table(const Generator& g, int32_t index) {
  if (index < 0 || index > 3) fault("invalid tev swap table {}", index);
  return g.config.tevSwapTable[index];
}

// The braces build a three-character string: the default table gives "rgb", and red 2, green 1,
// blue 0 gives "bgr".
std::string rgb_letters(const TevSwap& swap) {
  return {swap_letter(swap.red), swap_letter(swap.green), swap_letter(swap.blue)};
}

// A texture input of a stage whose order register turned the texture off
// reads white: one line for the configuration, not an abort.
void note_white(Generator& g, uint32_t stage) {
  // The flag lives in the generator, so several white inputs or stages still give one line, naming
  // the first stage met.
  if (g.white_noted) return;
  g.white_noted = true;
  log_report(kLog, LogLevel::Warning, "stage {} reads a texture but has no texture map: it reads white ({})",
             stage, "the order register turned the texture off");
}

// Callers deal with a missing map (255) beforehand; a missing coordinate beside a real map does
// end in the fault.
void check_texture(const TevStage& t, uint32_t stage) {
  if (t.texMap > 7 || t.texCoord > 7)
    fault("stage {} samples texture map {} with texture coordinate {}", stage, t.texMap, t.texCoord);
}

// Builds the bump alpha from one component of the stage's indirect sample: the byte is masked as
// the indirect format asks and divided by 255. The value stays 0.0 when the indirect stage is not
// enabled or no component is selected.
std::string bump_alpha(const Generator& g, const TevStage& t, uint32_t stage) {
  std::string value = "0.0";
  if (t.indTexStage < g.config.indStageCount && t.indTexAlphaSel >= 1) {
    if (t.indTexAlphaSel > 3) fault("invalid indTexAlphaSel {} for stage {}", t.indTexAlphaSel, stage);
    const char* mask = table_row(kBumpAlphaMask, t.indTexFormat);
    if (mask == nullptr) fault("invalid indirect format {} for stage {}", t.indTexFormat, stage);
    // The sample was stored with the swizzle .abg, so selections 1, 2 and 3 read its alpha, blue
    // and green.
    value = fmt::format("(f32(u32(t_IndTexCoord{}.{}) & 0x{}u) / 255.0)", t.indTexStage,
                        "xyz"[t.indTexAlphaSel - 1], mask);
  }
  // Channel 8 is the normalised form: a masked value of 248 becomes 248 / 255 * 255 / 248 = 1.0.
  if (t.channelId == 8) value = fmt::format("({} * (255.0 / 248.0))", value);
  return value;
}

// Returns a single value for the alpha combiner when scalar is set, otherwise a vec3f, which
// repeats the alpha when alpha_only is set. The scalar test comes first because the alpha combiner
// passes both flags.
std::string rasterised(const Generator& g, const TevStage& t, uint32_t stage, bool alpha_only, bool scalar) {
  if (t.channelId == 6 || t.channelId == 255) return scalar ? "0.0" : "vec3f(0.0)";
  if (t.channelId == 7 || t.channelId == 8) {
    const std::string bump = bump_alpha(g, t, stage);
    return scalar ? bump : fmt::format("vec3f({})", bump);
  }
  if (t.channelId > 8) fault("unimplemented color channel {}", t.channelId);
  const TevSwap& swap = swap_table(g, t.tevSwapRas);
  // Only ids 0 to 5 get this far, and their parity picks rast0 or rast1, as read_rasterised does
  // for the info.
  const uint32_t channel = t.channelId % 2;
  if (scalar) return fmt::format("rast{}.{}", channel, swap_letter(swap.alpha));
  if (alpha_only) return fmt::format("vec3f(rast{}.{})", channel, swap_letter(swap.alpha));
  return fmt::format("rast{}.{}", channel, rgb_letters(swap));
}

// Gives the vec3f expression of one colour input. Inputs that do not depend on the stage come
// straight from the table; the switch handles those that need the stage's texture, channel or
// konst selector.
std::string color_arg_expr(Generator& g, uint32_t stage, uint32_t input) {
  const TevStage& t = g.config.tevStages[stage];
  if (const char* fixed = table_row(kColourInputs, input)) return fixed;
  switch (input) {
    case 8:
    case 9: {
      // This has to come before check_texture, which would refuse map 255.
      if (t.texMap == kNoTexMap) {
        note_white(g, stage);
        return "vec3f(1.0)";
      }
      check_texture(t, stage);
      const TevSwap& swap = swap_table(g, t.tevSwapTex);
      if (input == 8) return fmt::format("sampled{}.{}", stage, rgb_letters(swap));
      return fmt::format("vec3f(sampled{}.{})", stage, swap_letter(swap.alpha));
    }
    case 10:
    case 11:
      return rasterised(g, t, stage, input == 11, false);
    case 14: {
      const char* konst = table_row(kKonstColour, t.kcSel);
      if (konst == nullptr) fault("invalid kcSel {}", t.kcSel);
      return konst;
    }
    default:
      fault("invalid color arg {}", input);
  }
}

// The alpha counterpart of color_arg_expr: the same lookup order, but each expression is a single
// f32.
std::string alpha_arg_expr(Generator& g, uint32_t stage, uint32_t input) {
  const TevStage& t = g.config.tevStages[stage];
  if (const char* fixed = table_row(kAlphaInputs, input)) return fixed;
  switch (input) {
    case 4: {
      if (t.texMap == kNoTexMap) {
        note_white(g, stage);
        return "1.0";
      }
      check_texture(t, stage);
      return fmt::format("sampled{}.{}", stage, swap_letter(swap_table(g, t.tevSwapTex).alpha));
    }
    case 5:
      return rasterised(g, t, stage, true, true);
    case 6: {
      const char* konst = table_row(kKonstAlpha, t.kaSel);
      if (konst == nullptr) fault("invalid kaSel {}", t.kaSel);
      return konst;
    }
    default:
      fault("invalid alpha arg {}", input);
  }
}

// The combiner of one part. Compares take their inputs unwrapped and apply
// neither bias nor scale. The alpha part compares its 8-bit alpha values in
// every compare mode: its inputs are single values, with no colour
// components to pack.
std::string tev_op_expr(uint32_t op, uint32_t bias, uint32_t scale, const std::string (&in)[4], bool alpha) {
  const char* zero = alpha ? "0.0" : "vec3f(0.0)";
  if (op <= 1) {
    const char* bias_text = table_row(kTevBias, bias);
    if (bias_text == nullptr) fault("invalid tev bias {}", bias);
    const char* scale_text = table_row(kTevScale, scale);
    if (scale_text == nullptr) fault("invalid tev scale {}", scale);
    const char* wrap = alpha ? "tev_overflow_f32" : "tev_overflow_vec3f";
    // The text reads ((mix(a, b, c) + d) + bias) * scale, with the mix negated for op 1. Only the
    // first three inputs are wrapped; d goes in as it is. For a 0.5, b 1.0, c 0.5 and d 1.0, op 1
    // gives 1.0 - 0.75 = 0.25 before bias and scale.
    return fmt::format("(({}mix({}({}), {}({}), {}({})) + {}){}){}", op == 1 ? "-" : "", wrap, in[0], wrap,
                       in[1], wrap, in[2], in[3], bias_text, scale_text);
  }
  if (!tev_op_known(op)) fault("unimplemented tev op {}", op);
  // Odd ops test for equality, even ones for greater than.
  const char* compare = (op & 1) != 0 ? "==" : ">";
  std::string a, b;
  // Rounding to whole bytes keeps small float errors from deciding a compare. For a colour op of
  // 14 or more both sides are vec3f, so select() chooses each component by itself; the lower
  // colour ops yield one result for all three.
  if (alpha || op >= 14) {
    a = fmt::format("round({} * 255.0)", in[0]);
    b = fmt::format("round({} * 255.0)", in[1]);
  } else if (op <= 9) {
    a = fmt::format("round({}.r * 255.0)", in[0]);
    b = fmt::format("round({}.r * 255.0)", in[1]);
  } else {
    // Packs the components into one number with the last one most significant: red 3 and green 2
    // give 3 + 2 * 256 = 515. The largest packed rgb value, 16777215, is still exact in an f32.
    const char* weights = op <= 11 ? "vec2f(1.0, 256.0)" : "vec3f(1.0, 256.0, 65536.0)";
    const char* part = op <= 11 ? "rg" : "rgb";
    a = fmt::format("round(dot({}.{} * 255.0, {}))", in[0], part, weights);
    b = fmt::format("round(dot({}.{} * 255.0, {}))", in[1], part, weights);
  }
  // WGSL's select takes the false value first, so c is used when the compare holds and zero
  // otherwise; d is added in both cases.
  return fmt::format("select({}, {}, {} {} {}) + {}", zero, in[2], a, compare, b, in[3]);
}

const char* output_register(int32_t reg) {
  if (reg < 0 || reg > 3) fault("invalid tev output register {}", reg);
  return kOutputRegisters[static_cast<uint32_t>(reg)];
}

// Shared by all generators in the process. The atomic exchange lets only one caller see false, so
// the message appears once even if shaders are generated on several threads.
std::atomic<bool> zero_stages_said{false};

}  // namespace

// Emits two assignments for each stage, in stage order, so a later stage reads what earlier ones
// left in the registers. The final colour is expected in prev, whichever register the last stage
// wrote.
void tev_stages(Generator& g) {
  const ShaderConfig& c = g.config;
  if (c.tevStageCount > kTevStageCount) fault("invalid tevStageCount {}", c.tevStageCount);
  if (c.tevStageCount == 0 && !zero_stages_said.exchange(true))
    log_report(kLog, LogLevel::Warning, "shader config with tevStageCount=0; treating as 1 stage");
  for (uint32_t s = 0; s < c.tevStageCount; ++s) {
    const TevStage& t = c.tevStages[s];
    const std::string colour[4] = {color_arg_expr(g, s, t.colorA), color_arg_expr(g, s, t.colorB),
                                   color_arg_expr(g, s, t.colorC), color_arg_expr(g, s, t.colorD)};
    const std::string alpha[4] = {alpha_arg_expr(g, s, t.alphaA), alpha_arg_expr(g, s, t.alphaB),
                                  alpha_arg_expr(g, s, t.alphaC), alpha_arg_expr(g, s, t.alphaD)};
    const std::string colour_op = tev_op_expr(t.colorOp, t.colorBias, t.colorScale, colour, false);
    const std::string alpha_op = tev_op_expr(t.alphaOp, t.alphaBias, t.alphaScale, alpha, true);
    const char* colour_out = output_register(t.colorOutReg);
    const char* alpha_out = output_register(t.alphaOutReg);
    g.add(FRAGMENT_BODY, "\n    // TEV stage {}", s);
    if (t.colorClamp != 0) {
      // The register's own alpha is put back, so the colour line changes rgb only and the alpha
      // line below stays independent of it.
      g.add(FRAGMENT_BODY, "\n    {} = vec4f(clamp({}, vec3f(0.0), vec3f(1.0)), {}.a);", colour_out,
            colour_op, colour_out);
    } else {
      // Without the clamp flag the result may leave 0 to 1, but it is still held to -4 to 4.
      g.add(FRAGMENT_BODY, "\n    {} = vec4f(clamp({}, vec3f(-4.0), vec3f(4.0)), {}.a);", colour_out,
            colour_op, colour_out);
    }
    g.add(FRAGMENT_BODY, "\n    {}.a = clamp({}, {});", alpha_out, alpha_op,
          t.alphaClamp != 0 ? "0.0, 1.0" : "-4.0, 4.0");
  }
  // A count of zero takes stage 0, since subtracting 1 would wrap the unsigned index far past the
  // array.
  const TevStage& last = c.tevStages[c.tevStageCount == 0 ? 0 : c.tevStageCount - 1];
  // Colour and alpha can end in different registers, so each half is copied to prev only if it is
  // not there already.
  if (last.colorOutReg != 0)
    g.add(FRAGMENT_BODY, "\n    prev = vec4f({}.rgb, prev.a);", output_register(last.colorOutReg));
  if (last.alphaOutReg != 0) g.add(FRAGMENT_BODY, "\n    prev.a = {}.a;", output_register(last.alphaOutReg));
}

// Registers in loadsTevReg start from the uniform block; the rest start at zero. prev is declared
// in either case because tev_stages may copy the last result into it, while an untouched tevreg
// gets no declaration. The order of the member() calls belongs to the block's layout, so changing
// it means changing the uniform fill too.
void register_declarations(Generator& g) {
  const ShaderInfo& info = g.info;
  if ((info.loadsTevReg & 1) != 0) {
    g.member("tevprev", "vec4f");
    g.add(FRAGMENT_PRELUDE, "\n    var prev = ubuf.tevprev;");
  } else {
    g.add(FRAGMENT_PRELUDE, "\n    var prev = vec4f(0.0);");
  }
  for (uint32_t r = 1; r < 4; ++r) {
    // Bit r stands for tevreg r - 1, as bit 0 is prev.
    if ((info.loadsTevReg & (1u << r)) != 0) {
      g.member(fmt::format("tevreg{}", r - 1), "vec4f");
      g.add(FRAGMENT_PRELUDE, "\n    var tevreg{} = ubuf.tevreg{};", r - 1, r - 1);
    } else if ((info.writesTevReg & (1u << r)) != 0) {
      g.add(FRAGMENT_PRELUDE, "\n    var tevreg{} = vec4f(0.0);", r - 1);
    }
  }
}

void indirect_stages(Generator& g) {
  const ShaderConfig& c = g.config;
  for (uint32_t i = 0; i < kIndStageCount; ++i) {
    if ((g.info.sampledIndStages & (1u << i)) == 0) continue;
    const IndStageConfig& ind = c.indStages[i];
    if (ind.texCoord > 7 || ind.texMap > 7)
      fault("indirect stage {} reads map {} with coordinate {}", i, ind.texMap, ind.texCoord);
    const char* scale_t = table_row(kIndScale, ind.scaleT);
    if (scale_t == nullptr) fault("unhandled indirect scale {}", ind.scaleT);
    const char* scale_s = table_row(kIndScale, ind.scaleS);
    if (scale_s == nullptr) fault("unhandled indirect scale {}", ind.scaleS);
    // The coordinate goes to texels, through the stage's scales, and back to 0-1 by the indirect
    // map's size. The factor 255 turns the sample into byte values, which the masks, biases and
    // matrices work on; .abg puts alpha in x, blue in y and green in z.
    g.add(FRAGMENT_PRELUDE,
          "\n    // indirect stage {}"
          "\n    let t_IndTexCoord{} = 255.0 * textureSampleBias(tex{}, tex{}_samp, tex{}_uv * "
          "ubuf.texcoord_scale[{}].xy * "
          "vec2f({}, {}) / ubuf.tex{}_size_bias.xy, ubuf.tex{}_size_bias.z).abg;",
          i, i, ind.texMap, ind.texMap, ind.texCoord, ind.texCoord, scale_s, scale_t, ind.texMap, ind.texMap);
  }
  // One variable carries the coordinate from stage to stage, so that a stage can add to the
  // previous one's. It exists only if an indirect stage is sampled, which stage_sampling tests
  // before using it.
  if (g.info.sampledIndStages != 0) g.add(FRAGMENT_PRELUDE, "\n    var t_TexCoord = vec2f(0.0);");
}

namespace {

// The offset an indirect matrix makes of the stage's indirect coordinate,
// or empty.
std::string indirect_offset(Generator& g, const TevStage& t, uint32_t s) {
  // Besides returning an expression, the function writes the ind coordinate's declaration to the
  // prelude, so it may be called only once for each stage.
  if (t.indTexMtx == 0 || t.indTexStage >= g.config.indStageCount) return {};
  const char* format = table_row(kIndFormatCoord, t.indTexFormat);
  if (format == nullptr) fault("unhandled indirect format {}", t.indTexFormat);
  const std::string source = fmt::format("t_IndTexCoord{}", t.indTexStage);
  g.add(FRAGMENT_PRELUDE, "\n    var ind{}_coord = {};", s, fmt::format(fmt::runtime(format), source));
  // Bits 0, 1 and 2 of the bias select x, y and z: 5 with format 0 adds -128 to x and z, while
  // other formats add 1.
  if (t.indTexBias != 0) {
    g.add(FRAGMENT_PRELUDE, "\n    ind{}_coord += vec3f({}, {}, {}) * {};", s,
          (t.indTexBias & 1) != 0 ? "1.0" : "0.0", (t.indTexBias & 2) != 0 ? "1.0" : "0.0",
          (t.indTexBias & 4) != 0 ? "1.0" : "0.0", t.indTexFormat == 0 ? "-128.0" : "1.0");
  }
  const uint32_t m = t.indTexMtx;
  const bool has_texture = t.texCoord != kNoTexCoord && t.texMap != kNoTexMap;
  if (m >= 1 && m <= 3) {
    const uint32_t k = m - 1;
    // The 2x3 matrix is packed by columns into two vec4f: the first row is [0].x, [0].z, [1].x,
    // the second [0].y, [0].w, [1].y. [1].z holds the scale.
    return fmt::format(
        "vec2f(dot(vec3f(ubuf.ind_mtx[{0}][0].x, ubuf.ind_mtx[{0}][0].z, ubuf.ind_mtx[{0}][1].x), "
        "ind{1}_coord), "
        "dot(vec3f(ubuf.ind_mtx[{0}][0].y, ubuf.ind_mtx[{0}][0].w, ubuf.ind_mtx[{0}][1].y), ind{1}_coord)) * "
        "ubuf.ind_mtx[{0}][1].z",
        k, s);
  }
  if (((m >= 5 && m <= 7) || (m >= 9 && m <= 11)) && has_texture) {
    // Here the stage's own texel coordinate is scaled by one indirect component, x for ids 5-7 and
    // y for 9-11. The result is divided by 256, and only the scale of the matrix is used.
    const uint32_t k = m >= 9 ? m - 9 : m - 5;
    return fmt::format(
        "tex{0}_uv * ubuf.texcoord_scale[{0}].xy * ind{1}_coord.{2} * ubuf.ind_mtx[{3}][1][2] / 256.0",
        t.texCoord, s, m >= 9 ? 'y' : 'x', k);
  }
  return {};
}

// The table row is itself a format string known only at run time, hence fmt::runtime; the value is
// placed into it.
std::string wrapped(uint32_t wrap, const std::string& value) {
  const char* row = table_row(kIndWrap, wrap);
  if (row == nullptr) fault("unhandled indirect wrap {}", wrap);
  return fmt::format(fmt::runtime(row), value);
}

}  // namespace

void stage_sampling(Generator& g) {
  const ShaderConfig& c = g.config;
  for (uint32_t s = 0; s < c.tevStageCount; ++s) {
    const TevStage& t = c.tevStages[s];
    const bool samples = stage_samples(t);
    const bool indirect = stage_indirect(t);
    if (!samples && !indirect) continue;
    std::string sample_at;
    if (indirect) {
      g.add(FRAGMENT_PRELUDE, "\n    // TEV stage {}: indirect texture coordinate", s);
      const std::string offset = indirect_offset(g, t, s);
      std::string base;
      // Matrix offsets and the carried coordinate are in texels, so the base must be too. With
      // wrapping alone it stays a 0-1 coordinate.
      const bool in_texels = t.indTexMtx != 0 || t.indTexAddPrev == 1;
      if (t.texCoord != kNoTexCoord && t.texMap != kNoTexMap) {
        if (t.texCoord > 7) fault("stage {} texture coordinate {}", s, t.texCoord);
        if (in_texels) {
          g.add(FRAGMENT_PRELUDE, "\n    let ind{}_texel = tex{}_uv * ubuf.texcoord_scale[{}].xy;", s,
                t.texCoord, t.texCoord);
          base = fmt::format("ind{}_texel", s);
        } else {
          base = fmt::format("tex{}_uv", t.texCoord);
        }
        // Wrapping applies to the base alone; the offset is added afterwards and is not wrapped.
        if (t.indTexWrapS != 0 || t.indTexWrapT != 0)
          base = fmt::format("vec2f({}, {})", wrapped(t.indTexWrapS, base + ".x"),
                             wrapped(t.indTexWrapT, base + ".y"));
      }
      std::string coordinate = base.empty()     ? offset
                               : offset.empty() ? base
                                                : fmt::format("{} + ({})", base, offset);
      if (g.info.sampledIndStages != 0 && !coordinate.empty()) {
        // Written even for a stage that samples nothing, because a following stage may add to it.
        // Without add-previous the old value is replaced.
        g.add(FRAGMENT_PRELUDE, "\n    t_TexCoord {}= {};", t.indTexAddPrev == 1 ? "+" : "", coordinate);
        if (samples) {
          if (in_texels) {
            // Texels return to 0-1 by the size of the texture this stage samples.
            g.add(FRAGMENT_PRELUDE, "\n    let ind{}_uv = t_TexCoord / ubuf.tex{}_size_bias.xy;", s,
                  t.texMap);
          } else {
            g.add(FRAGMENT_PRELUDE, "\n    let ind{}_uv = t_TexCoord;", s);
          }
          sample_at = fmt::format("ind{}_uv", s);
        }
      }
    }
    if (samples) {
      check_texture(t, s);
      // Direct stages, and indirect ones that produced no coordinate, sample at the plain texture
      // coordinate.
      if (sample_at.empty()) sample_at = fmt::format("tex{}_uv", t.texCoord);
      g.add(FRAGMENT_PRELUDE,
            "\n    let sampled{} = textureSampleBias(tex{}, tex{}_samp, {}, ubuf.tex{}_size_bias.z);", s,
            t.texMap, t.texMap, sample_at, t.texMap);
    }
  }
}

}  // namespace vantor::gx::wgsl
