// The value tables of the GX-to-WGSL generator: each row the text one
// configuration value generates, null where the value has no meaning. The
// generator reads them to write its code and meets a null row as a fatal
// configuration fault; the configuration check reads the same rows to
// refuse such a configuration before it gets there.
#pragma once

#include <array>
#include <cstdint>

namespace vantor::gx {

template <size_t N>
constexpr const char* table_row(const std::array<const char*, N>& table, uint32_t value) {
  return value < N ? table[value] : nullptr;
}

// Konst colour selectors as a colour input: 0-7 constants, 12-15 K0-K3,
// 16-31 one component of K0-K3 (red, green, blue, alpha by fours).
inline constexpr std::array<const char*, 32> kKonstColour = {
    "vec3f(1.0)",
    "vec3f(7.0/8.0)",
    "vec3f(6.0/8.0)",
    "vec3f(5.0/8.0)",
    "vec3f(4.0/8.0)",
    "vec3f(3.0/8.0)",
    "vec3f(2.0/8.0)",
    "vec3f(1.0/8.0)",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "ubuf.kcolor0.rgb",
    "ubuf.kcolor1.rgb",
    "ubuf.kcolor2.rgb",
    "ubuf.kcolor3.rgb",
    "vec3f(ubuf.kcolor0.r)",
    "vec3f(ubuf.kcolor1.r)",
    "vec3f(ubuf.kcolor2.r)",
    "vec3f(ubuf.kcolor3.r)",
    "vec3f(ubuf.kcolor0.g)",
    "vec3f(ubuf.kcolor1.g)",
    "vec3f(ubuf.kcolor2.g)",
    "vec3f(ubuf.kcolor3.g)",
    "vec3f(ubuf.kcolor0.b)",
    "vec3f(ubuf.kcolor1.b)",
    "vec3f(ubuf.kcolor2.b)",
    "vec3f(ubuf.kcolor3.b)",
    "vec3f(ubuf.kcolor0.a)",
    "vec3f(ubuf.kcolor1.a)",
    "vec3f(ubuf.kcolor2.a)",
    "vec3f(ubuf.kcolor3.a)",
};
// As an alpha input: 0-7 constants, 16-31 one component of K0-K3.
inline constexpr std::array<const char*, 32> kKonstAlpha = {
    "1.0",
    "(7.0/8.0)",
    "(6.0/8.0)",
    "(5.0/8.0)",
    "(4.0/8.0)",
    "(3.0/8.0)",
    "(2.0/8.0)",
    "(1.0/8.0)",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "ubuf.kcolor0.r",
    "ubuf.kcolor1.r",
    "ubuf.kcolor2.r",
    "ubuf.kcolor3.r",
    "ubuf.kcolor0.g",
    "ubuf.kcolor1.g",
    "ubuf.kcolor2.g",
    "ubuf.kcolor3.g",
    "ubuf.kcolor0.b",
    "ubuf.kcolor1.b",
    "ubuf.kcolor2.b",
    "ubuf.kcolor3.b",
    "ubuf.kcolor0.a",
    "ubuf.kcolor1.a",
    "ubuf.kcolor2.a",
    "ubuf.kcolor3.a",
};

// Colour and alpha inputs that name the same thing at every stage; the
// stage-dependent ones (texture, rasterised, konst) are null here and
// written by the generator.
inline constexpr std::array<const char*, 16> kColourInputs = {
    "prev.rgb",    "vec3f(prev.a)",
    "tevreg0.rgb", "vec3f(tevreg0.a)",
    "tevreg1.rgb", "vec3f(tevreg1.a)",
    "tevreg2.rgb", "vec3f(tevreg2.a)",
    nullptr,       nullptr,
    nullptr,       nullptr,
    "vec3f(1.0)",  "vec3f(0.5)",
    nullptr,       "vec3f(0.0)",
};
inline constexpr uint32_t kColourInputCount = 16;
inline constexpr std::array<const char*, 8> kAlphaInputs = {
    "prev.a", "tevreg0.a", "tevreg1.a", "tevreg2.a", nullptr, nullptr, nullptr, "0.0",
};
inline constexpr uint32_t kAlphaInputCount = 8;

inline constexpr std::array<const char*, 4> kTevScale = {"", " * 2.0", " * 4.0", " / 2.0"};
inline constexpr std::array<const char*, 3> kTevBias = {"", " + 0.5", " - 0.5"};
inline constexpr std::array<const char*, 4> kOutputRegisters = {"prev", "tevreg0", "tevreg1", "tevreg2"};

// A combiner op: 0 add and 1 subtract mix their inputs; 8-15 compare them
// (R8, GR16, BGR24, RGB8 packings, greater then equal).
inline constexpr bool tev_op_known(uint32_t op) { return op <= 1 || (op >= 8 && op <= 15); }

// Rasterised colours: 0-5 the two channels, 6 zero, 7 and 8 the bump alpha
// (8 normalised), 255 none.
inline constexpr bool channel_known(uint32_t channel) { return channel <= 8 || channel == 255; }

// Indirect offsets: the mask of the bump alpha and the divisor of the
// coordinate by indirect format (8, 5, 4 and 3 bits).
inline constexpr std::array<const char*, 4> kBumpAlphaMask = {"F8", "E0", "F0", "F8"};
inline constexpr std::array<const char*, 4> kIndFormatCoord = {"{}", "floor({} / 8.0)", "floor({} / 16.0)",
                                                               "floor({} / 32.0)"};
inline constexpr std::array<const char*, 9> kIndScale = {
    "1.0",          "(1.0 / 2.0)",  "(1.0 / 4.0)",   "(1.0 / 8.0)",   "(1.0 / 16.0)",
    "(1.0 / 32.0)", "(1.0 / 64.0)", "(1.0 / 128.0)", "(1.0 / 256.0)",
};
// Wraps of an indirect base coordinate: 0 none, 1-5 modulo 256 down to 16, 6 to 0.
inline constexpr std::array<const char*, 7> kIndWrap = {
    "{}", "({} % 256.0)", "({} % 128.0)", "({} % 64.0)", "({} % 32.0)", "({} % 16.0)", "0.0"};

// Fog curves by fog type: fogZ from fogF. Types 2-7 are perspective, 10-15
// the same curves orthographic, with the same code.
inline constexpr std::array<const char*, 8> kFogCurves = {
    nullptr,
    nullptr,
    "\n    let fogZ = fogF;",
    nullptr,
    "\n    let fogZ = 1.0 - exp2(-8.0 * fogF);",
    "\n    let fogZ = 1.0 - exp2(-8.0 * fogF * fogF);",
    "\n    let fogZ = exp2(-8.0 * (1.0 - fogF));",
    "\n    fogF = 1.0 - fogF;\n    let fogZ = exp2(-8.0 * fogF * fogF);",
};
inline constexpr const char* fog_curve(uint32_t type) {
  return type < 16 ? table_row(kFogCurves, type >= 8 ? type - 8 : type) : nullptr;
}

// Alpha compare functions 0 never ... 7 always, and the logic joining them.
inline constexpr uint32_t kAlphaCompareCount = 8;
inline constexpr uint32_t kAlphaOpCount = 4;

// Colour attribute fetches by component type.
inline constexpr std::array<const char*, 6> kColourFetch = {"fetch_rgb565", "fetch_rgb8",  "fetch_rgbx8",
                                                            "fetch_rgba4",  "fetch_rgba6", "fetch_rgba8"};

// Texture coordinate generator types: 0 and 1 matrices, 2-9 bump with
// light 0-7, 10 from a colour.
inline constexpr uint32_t kTcgTypeCount = 11;
inline constexpr bool tcg_bump(uint32_t type) { return type >= 2 && type <= 9; }
// Sources of the other types: position, normal, binormal, tangent, the
// texture coordinate attributes, the two colours.
inline constexpr bool tcg_source_known(uint32_t src) { return src <= 11 || src == 19 || src == 20; }

}  // namespace vantor::gx
