// The TEV combiner, alpha test and fog texts of the fragment stage. Colours
// are vec4i in 0-255; unclamped stages keep the hardware's 11-bit signed
// range, so every sum is written as integer arithmetic with explicit rounding.
#include "gxcore/shaders/tev_text.h"

#include <format>

namespace vantor::gfx::gxcore {

namespace {

// Turns TEV stage settings, the alpha test and fog into WGSL text. A stage half names its
// operands, builds a lerp or compare expression from them, then clamps the result into one of four
// registers while keeping that register's other half. TevHalf selects between vec3 and scalar
// forms, so colour and alpha share the same builders. The surrounding shader must already declare
// tevin_a to tevin_d, the registers and psc. The functions keep no state beyond constant tables.
const char* half_letters(TevHalf half) { return half == TevHalf::Color ? "rgb" : "a"; }

std::string arg(char which, TevHalf half) { return std::format("tevin_{}.{}", which, half_letters(half)); }

}  // namespace

// WGSL wants an unsigned shift amount of the same width as the operand, hence vec3u for colour and
// a plain u32 for alpha.
std::string gxcore_shift_left_text(TevHalf half, uint32_t amount) {
  return half == TevHalf::Color ? std::format(" << vec3u({}u)", amount) : std::format(" << {}u", amount);
}

// On signed integers this shift rounds towards minus infinity, so -1 >> 8 stays -1; the rounding
// terms below rely on that.
std::string gxcore_shift_right_text(TevHalf half, uint32_t amount) {
  return half == TevHalf::Color ? std::format(" >> vec3u({}u)", amount) : std::format(" >> {}u", amount);
}

// Alpha sources are spread as .aaa so that every entry is a vec3i and fits the colour arithmetic.
// Values past the table read as zero, like entry 15.
const char* gxcore_tev_color_input(uint32_t input) {
  static const char* const kInputs[16] = {"prev.rgb",
                                          "prev.aaa",
                                          "c0.rgb",
                                          "c0.aaa",
                                          "c1.rgb",
                                          "c1.aaa",
                                          "c2.rgb",
                                          "c2.aaa",
                                          "textemp.rgb",
                                          "textemp.aaa",
                                          "rastemp.rgb",
                                          "rastemp.aaa",
                                          "vec3i(255,255,255)",
                                          "vec3i(128,128,128)",
                                          "konsttemp.rgb",
                                          "vec3i(0,0,0)"};
  return input < 16 ? kInputs[input] : "vec3i(0,0,0)";
}

const char* gxcore_tev_alpha_input(uint32_t input) {
  static const char* const kInputs[8] = {"prev.a",    "c0.a",      "c1.a",        "c2.a",
                                         "textemp.a", "rastemp.a", "konsttemp.a", "0"};
  return input < 8 ? kInputs[input] : "0";
}

const char* gxcore_tev_dest(uint32_t dest) {
  static const char* const kDests[4] = {"prev", "c0", "c1", "c2"};
  return kDests[dest & 3];
}

// Selections 0-7 are constants falling in eighths from 255, 12-15 a whole konst colour, and 16-31
// one component repeated. Selection 22 gives register 22 & 3 = 2 and swizzle (22 - 16) / 4 = 1, so
// psc.kcolors[2].ggg.
std::string gxcore_konst_color_text(uint32_t selection) {
  static const int kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
  if (selection < 8) {
    const int v = kFractions[selection];
    return std::format("vec3i({},{},{})", v, v, v);
  }
  // Removing 8-11 and everything above 31 here keeps the subtraction and the swizzle index below
  // in range.
  if (selection < 12 || selection > 31) return "vec3i(0,0,0)";
  if (selection < 16) return std::format("psc.kcolors[{}].rgb", selection - 12);
  static const char* const kSwizzles[4] = {"rrr", "ggg", "bbb", "aaa"};
  return std::format("psc.kcolors[{}].{}", selection & 3, kSwizzles[(selection - 16) / 4]);
}

std::string gxcore_konst_alpha_text(uint32_t selection) {
  static const int kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
  if (selection < 8) return std::to_string(kFractions[selection]);
  // Unlike the colour form, 12-15 also give zero, since a whole colour has no single alpha value.
  // Selection 29 gives psc.kcolors[1].a.
  if (selection < 16 || selection > 31) return "0";
  static const char kComponents[4] = {'r', 'g', 'b', 'a'};
  return std::format("psc.kcolors[{}].{}", selection & 3, kComponents[(selection - 16) / 4]);
}

// Builds d plus or minus the lerp of a and b by c, with bias and scale. With a and d 0, b and c
// 255, no bias and scale 0, the lerp is 255 * 256 = 65280, and (65280 + 128) >> 8 is 255.
std::string gxcore_tev_regular_expr(TevHalf half, uint32_t op, uint32_t bias, uint32_t scale) {
  const std::string a = arg('a', half), b = arg('b', half), c = arg('c', half), d = arg('d', half);
  // The lerp in 1/256 units; c + (c >> 7) makes 255 act as one.
  const std::string lerp =
      std::format("(({}{}) + ({} - {}) * ({} + ({}{})))", a, gxcore_shift_left_text(half, 8), b, a, c, c,
                  gxcore_shift_right_text(half, 7));
  // When the lerp is subtracted, 127 makes an exact half round the same way as in addition: a lerp
  // of 128 contributes +1 when added but 0 when subtracted.
  const char* rounding = op == 1 ? " + 127" : " + 128";
  scale &= 3;
  std::string scaled;
  if (scale == 0) {
    scaled = std::format("(({}{}){})", lerp, rounding, gxcore_shift_right_text(half, 8));
  } else if (scale == 3) {
    scaled = std::format("({}{})", lerp, gxcore_shift_right_text(half, 8));
  } else {
    // Scaling before the shift keeps the fraction. A lerp of 100 at scale 2 gives (400 + 128) >> 8
    // = 2, where rounding first would give 0.
    scaled = std::format("((({}{}){}){})", lerp, gxcore_shift_left_text(half, scale), rounding,
                         gxcore_shift_right_text(half, 8));
  }
  const char* bias_text = bias == 1 ? " + 128" : bias == 2 ? " - 128" : "";
  std::string dterm = std::format("({}{})", d, bias_text);
  // The bias is already inside dterm, so it is scaled with d: 10 with bias 1 and scale 1 becomes
  // 276.
  if (scale == 1 || scale == 2) dterm = std::format("({}{})", dterm, gxcore_shift_left_text(half, scale));
  std::string e = std::format("({} {} {})", dterm, op == 1 ? "-" : "+", scaled);
  // Scale 3 halves the finished sum, so d, bias and lerp are all divided by two, and an odd sum of
  // 201 becomes 100.
  if (scale == 3) e = std::format("({}{})", e, gxcore_shift_right_text(half, 1));
  return e;
}

// Adds c to d where the comparison holds, and zero elsewhere. Here scale chooses which components
// are compared instead of multiplying, and modes 0-2 compare the colour components even for the
// alpha half.
std::string gxcore_tev_compare_expr(TevHalf half, uint32_t op, uint32_t scale) {
  const bool color = half == TevHalf::Color;
  const char* cmp = op == 1 ? "==" : ">";
  const char* zero = color ? "vec3i(0,0,0)" : "0";
  const std::string c = arg('c', half), d = arg('d', half);
  std::string cond;
  switch (scale & 3) {
    case 0:
      cond = std::format("(tevin_a.r {} tevin_b.r)", cmp);
      break;
    case 1:
      // Packs red as the low byte and green as the high one, so red 10 and green 2 compare as 522.
      cond = std::format("((tevin_a.r + tevin_a.g*256) {} (tevin_b.r + tevin_b.g*256))", cmp);
      break;
    case 2:
      cond = std::format(
          "((tevin_a.r + tevin_a.g*256 + tevin_a.b*65536) {} (tevin_b.r + tevin_b.g*256 + tevin_b.b*65536))",
          cmp);
      break;
    default:
      if (color) {
        if (op == 1) {
          // The colour form decides each component separately. The sign of the absolute difference
          // is 0 for equal values and 1 otherwise, so one minus it is a mask for c.
          return std::format("({} + (vec3i(1,1,1) - sign(abs(tevin_a.rgb - tevin_b.rgb))) * tevin_c.rgb)", d);
        }
        return std::format("({} + max(sign(tevin_a.rgb - tevin_b.rgb), vec3i(0,0,0)) * tevin_c.rgb)", d);
      }
      cond = std::format("(tevin_a.a {} tevin_b.a)", cmp);
      break;
  }
  // WGSL's select takes the false value first, so c is chosen when the condition is true.
  return std::format("({} + select({}, {}, {}))", d, zero, c, cond);
}

// A bias of 3 is not an offset but the switch to the compare form. Without the clamp flag a result
// of 300 is kept, while 1500 is cut to 1023.
std::string gxcore_tev_stage_half(TevHalf half, const TevStageConfig& stage) {
  const bool color = half == TevHalf::Color;
  const uint32_t bias = color ? stage.color_bias : stage.alpha_bias;
  const uint32_t op = color ? stage.color_op : stage.alpha_op;
  const uint32_t scale = color ? stage.color_scale : stage.alpha_scale;
  const bool clamp = color ? stage.color_clamp : stage.alpha_clamp;
  const char* dest = gxcore_tev_dest(color ? stage.color_dest : stage.alpha_dest);
  const std::string e =
      bias == 3 ? gxcore_tev_compare_expr(half, op, scale) : gxcore_tev_regular_expr(half, op, bias, scale);
  if (color) {
    return std::format("{} = vec4i(clamp({}, {}, {}), {}.a);", dest, e,
                       clamp ? "vec3i(0,0,0)" : "vec3i(-1024,-1024,-1024)",
                       clamp ? "vec3i(255,255,255)" : "vec3i(1023,1023,1023)", dest);
  }
  return std::format("{} = vec4i({}.rgb, clamp({}, {}, {}));", dest, dest, e, clamp ? "0" : "-1024",
                     clamp ? "255" : "1023");
}

std::string gxcore_alpha_compare_expr(uint32_t compare, const std::string& reference) {
  static const char* const kCompares[7] = {
      nullptr, "(prev.a < ", "(prev.a == ", "(prev.a <= ", "(prev.a > ", "(prev.a != ", "(prev.a >= "};
  // Returning here also keeps the null first table entry from reaching the formatter.
  if (compare == 0) return "(false)";
  if (compare > 6) return "(true)";
  return std::format("{}{})", kCompares[compare], reference);
}

// On the two boolean results, != acts as exclusive or and == as its inverse. The fragment is
// dropped when the combined test is false.
std::string gxcore_alpha_test_text(const ShaderConfig& config) {
  static const char* const kLogic[4] = {" && ", " || ", " != ", " == "};
  return std::format(
      "if (!( {}{}{} )) {{ discard; }}", gxcore_alpha_compare_expr(config.alpha_func0, "psc.alpha_ref.x"),
      kLogic[config.alpha_logic & 3], gxcore_alpha_compare_expr(config.alpha_func1, "psc.alpha_ref.y"));
}

void gxcore_fog_source(std::string& out, const ShaderConfig& config) {
  if (config.fog_type == 0) return;
  out += "  // fog\n  {\n";
  // With a depth texture or depth output, this block declares no zCoord, so the enclosing shader
  // must have defined it before the fog text.
  if (!config.ztex_op && !config.writes_depth) {
    if (config.zfreeze) {
      out +=
          "    let fog_screen = in.pos.xy * psc.efbscale.xy;\n"
          "    var zCoord = i32(psc.zslope.z + psc.zslope.x * fog_screen.x + psc.zslope.y * fog_screen.y);\n";
    } else {
      // Window depth is reversed, so it is flipped back and scaled to 24 bits: 0.25 becomes
      // 12582912. A depth of 0 gives 16777216, one too many, which the clamp below brings to
      // 16777215.
      out += "    var zCoord = i32((1.0 - in.pos.z) * 16777216.0);\n";
    }
    out += "    zCoord = clamp(zCoord, 0, 16777215);\n";
  }
  if (config.fog_ortho) {
    out += "    var ze = psc.fogf.x * f32(zCoord) / 16777216.0;\n";
  } else {
    // The depth is never negative here, so the shift runs on its u32 bits.
    out += "    var ze = (psc.fogf.x * 16777216.0) / f32(psc.fogi.y - (zCoord >> u32(psc.fogi.w)));\n";
  }
  // The index runs from 9 at the centre to 0 at the edge, with four factors per vector, so index 6
  // is fogrange[1][2]. The multiplier sqrt(offset * offset + k * k) / k is 1 at the centre and
  // grows with the offset for a positive k.
  if (config.fog_range) {
    // Index 10 (the centre's upper neighbour) holds no factor: its weight is zero.
    out +=
        "    let offset = (2.0 * (in.pos.x / psc.fogf.w)) - 1.0 - psc.fogf.z;\n"
        "    let floatindex = clamp(9.0 - abs(offset) * 9.0, 0.0, 9.0);\n"
        "    let indexlower = u32(floatindex);\n"
        "    let indexupper = min(indexlower + 1u, 11u);\n"
        "    let klower = psc.fogrange[indexlower >> 2u][indexlower & 3u];\n"
        "    let kupper = psc.fogrange[indexupper >> 2u][indexupper & 3u];\n"
        "    let k = mix(klower, kupper, fract(floatindex));\n"
        "    let x_adjust = sqrt(offset * offset + k * k) / k;\n"
        "    ze = ze * x_adjust;\n";
  }
  out += "    var fogv = clamp(ze - psc.fogf.y, 0.0, 1.0);\n";
  // At a clamped value of 0.5 the curves give 0.9375 for type 4, 0.75 for type 5, 0.0625 for type
  // 6 and 0.25 for type 7.
  switch (config.fog_type) {
    case 4:
      out += "    fogv = 1.0 - exp2(-8.0 * fogv);\n";
      break;
    case 5:
      out += "    fogv = 1.0 - exp2(-8.0 * fogv * fogv);\n";
      break;
    case 6:
      out += "    fogv = exp2(-8.0 * (1.0 - fogv));\n";
      break;
    case 7:
      out += "    fogv = 1.0 - fogv;\n    fogv = exp2(-8.0 * fogv * fogv);\n";
      break;
    default:
      break;  // linear and unknown types use the clamped value as it is
  }
  // The weight runs from 0 to 256, so full fog replaces the colour exactly. Colour 100 with fog
  // 200 at weight 128 gives (12800 + 25600) >> 8 = 150; alpha is unchanged.
  out +=
      "    let ifog = i32(round(fogv * 256.0));\n"
      "    prev = vec4i((prev.rgb * (256 - ifog) + psc.fogcolor.rgb * ifog) >> vec3u(8u), prev.a);\n"
      "  }\n";
}

}  // namespace vantor::gfx::gxcore
