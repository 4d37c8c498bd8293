// Output forms of the GXCore fragment stage.
#include "gxcore/shaders/fragment_output.h"

#include <format>

namespace vantor::gfx::gxcore {

namespace {

// Writes the parts of the module that fix what fs_main returns: the extension line, the FragOut
// struct, the header and the closing return. They share two conditions, a destination alpha with
// dual-source blending and a depth written by the shader, so one module must build all its parts
// with the same config and flag. FragOut is constructed by position, which ties the return text to
// the member order colour, blend source, depth.
bool second_source(const ShaderConfig& config, bool dual_source) { return config.dst_alpha && dual_source; }

}  // namespace

bool gxcore_fragment_uses_struct(const ShaderConfig& config, bool dual_source) {
  return second_source(config, dual_source) || config.writes_depth;
}

std::string gxcore_module_enables(const ShaderConfig& config, bool dual_source) {
  // WGSL accepts enable directives only ahead of all declarations, so this text has to lead the
  // module.
  return second_source(config, dual_source) ? "enable dual_source_blending;\n" : "";
}

std::string gxcore_fragment_output_struct(const ShaderConfig& config, bool dual_source) {
  if (!gxcore_fragment_uses_struct(config, dual_source)) return "";
  std::string s = "struct FragOut {\n";
  // Both sources share location 0, told apart by their blend source index.
  s += second_source(config, dual_source)
           ? "  @location(0) @blend_src(0) color: vec4f,\n  @location(0) @blend_src(1) blend_src: vec4f,\n"
           : "  @location(0) color: vec4f,\n";
  if (config.writes_depth) s += "  @builtin(frag_depth) depth: f32,\n";
  s += "};\n";
  return s;
}

std::string gxcore_fragment_header(const ShaderConfig& config, bool dual_source, const char* param) {
  return gxcore_fragment_uses_struct(config, dual_source)
             ? std::format("fn fs_main({}: VertexOut) -> FragOut {{\n", param)
             : std::format("fn fs_main({}: VertexOut) -> @location(0) vec4f {{\n", param);
}

std::string gxcore_fragment_output_text(const ShaderConfig& config, bool dual_source) {
  const bool dual = second_source(config, dual_source);
  // Also taken for a destination alpha without dual source: the constant then replaces the
  // shader's alpha in the single output.
  if (config.dst_alpha || config.writes_depth) {
    std::string s = "  let out_color = ";
    // The 6-bit forms drop two bits and divide by 63, so 255 still gives 1.0 and 130 becomes
    // 32/63. The constant alpha is cut the same way.
    if (config.out_6bit && config.dst_alpha) {
      s += "vec4f(vec3f(prev.rgb >> vec3u(2u)) / 63.0, f32(psc.alpha_ref.w >> 2u) / 63.0);\n";
    } else if (config.out_6bit) {
      s += "vec4f(vec3f(prev.rgb >> vec3u(2u)) / 63.0, f32(prev.a >> 2u) / 63.0);\n";
    } else if (config.dst_alpha) {
      s += "vec4f(vec3f(prev.rgb) / 255.0, f32(psc.alpha_ref.w) / 255.0);\n";
    } else {
      s += "vec4f(prev) / 255.0;\n";
    }
    // The shader's own alpha goes to the second blend source.
    if (dual) s += "  let out_blend = vec4f(0.0, 0.0, 0.0, f32(prev.a) / 255.0);\n";
    // A zCoord of 0 gives depth 1.0, and the largest, 16777215, ends one 2^-24 step above 0.
    if (config.writes_depth) {
      s += "  // reversed-Z: near=1 far=0\n  let out_depth = 1.0 - f32(zCoord) / 16777216.0;\n";
    }
    if (dual && config.writes_depth) {
      s += "  return FragOut(out_color, out_blend, out_depth);\n";
    } else if (config.writes_depth) {
      s += "  return FragOut(out_color, out_depth);\n";
    } else if (dual) {
      s += "  return FragOut(out_color, out_blend);\n";
    } else {
      s += "  return out_color;\n";
    }
    return s;
  }
  if (config.out_6bit)
    return "  return vec4f(vec3f(prev.rgb >> vec3u(2u)) / 63.0, f32(prev.a >> 2u) / 63.0);\n";
  return "  return vec4f(prev) / 255.0;\n";
}

}  // namespace vantor::gfx::gxcore
