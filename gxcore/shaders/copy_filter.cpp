// Writes the EFB copy filter module for one filter key.
#include "gxcore/shaders/copy_filter.h"

namespace vantor::gfx::gxcore {

// Builds the WGSL text of a full-screen pass that redraws a source rectangle as 8-bit copy texels.
// The key's flags are settled while the text is written, so each key gives its own module, whereas
// the rectangle, row weights, clamp bounds and gamma exponent come from the uniform block when the
// shader runs. A sample passes through the row filter, the mask, the clamp, gamma and the YUV
// conversion in that order, held as integers between the steps.
std::string gxcore_copy_filter_wgsl(const CopyFilterKey& key) {
  std::string s = "// gxcore EFB copy filter (U8)\n";
  // WGSL aligns a vec2 to 8 bytes, so clamp_tb lands at 40 although gamma_rcp ends at 36, and the
  // size rounds up to 64. The C++ block spells these gaps out as pad1 and pad2; change both
  // together.
  s += "struct CopyFilterUniforms {\n"
       "  src_offset: vec2<f32>,\n"
       "  src_size: vec2<f32>,\n"
       "  filter_coefficients: vec3<u32>,\n"
       "  _pad0: u32,\n"
       "  gamma_rcp: f32,\n"
       "  clamp_tb: vec2<f32>,\n"
       "  pixel_height: f32,\n"
       "};\n"
       "@group(0) @binding(0) var samp0: sampler;\n";
  s += key.depth_source ? "@group(0) @binding(1) var src: texture_depth_2d;\n"
                        : "@group(0) @binding(1) var src: texture_2d<f32>;\n";
  // Vertex ids 0, 1 and 2 give corners (-1,1), (3,1) and (-1,-3), one triangle that covers the
  // target without a vertex buffer. The clamp in sample_efb keeps the neighbour rows inside
  // clamp_tb.
  s += "@group(0) @binding(2) var<uniform> cfu: CopyFilterUniforms;\n"
       "\n"
       "struct VsOut {\n"
       "  @builtin(position) pos: vec4<f32>,\n"
       "  @location(0) uv: vec2<f32>,\n"
       "};\n"
       "\n"
       "@vertex\n"
       "fn vs_main(@builtin(vertex_index) id: u32) -> VsOut {\n"
       "  var out: VsOut;\n"
       "  let x = f32((id << 1u) & 2u);\n"
       "  let y = f32(id & 2u);\n"
       "  out.pos = vec4<f32>(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.0, 1.0);\n"
       "  out.uv = cfu.src_offset + cfu.src_size * vec2<f32>(x, y);\n"
       "  return out;\n"
       "}\n"
       "\n"
       "fn sample_efb(uv: vec2<f32>, y_offset: f32) -> vec4<u32> {\n"
       "  let y = clamp(uv.y + y_offset * cfu.pixel_height, cfu.clamp_tb.x, cfu.clamp_tb.y);\n"
       "  let suv = vec2<f32>(uv.x, y);\n";
  if (key.depth_source) {
    s += "  let d = textureSample(src, samp0, suv);\n";
    s += key.depth_reversed ? "  let depth_f = 1.0 - d;\n" : "  let depth_f = d;\n";
    // A depth of exactly 1.0 would need 25 bits: it is kept at the 24-bit top.
    s += "  let depth = min(u32(depth_f * 16777216.0), 16777215u);\n"
         "  return vec4<u32>((depth >> 16u) & 255u, (depth >> 8u) & 255u, depth & 255u, 255u);\n";
  } else {
    s += "  let tex = textureSample(src, samp0, suv);\n"
         "  return vec4<u32>(u32(tex.r * 255.0), u32(tex.g * 255.0), u32(tex.b * 255.0), u32(tex.a * "
         "255.0));\n";
  }
  s += "}\n"
       "\n"
       "@fragment\n"
       "fn fs_main(in: VsOut) -> @location(0) vec4<f32> {\n"
       "  let current_row = sample_efb(in.uv, 0.0);\n";
  if (key.three_rows) {
    s += "  let prev_row = sample_efb(in.uv, -1.0);\n"
         "  let next_row = sample_efb(in.uv, 1.0);\n"
         "  let combined = prev_row.rgb * cfu.filter_coefficients[0] + current_row.rgb * "
         "cfu.filter_coefficients[1] "
         "+ next_row.rgb * cfu.filter_coefficients[2];\n";
  } else {
    s += "  let combined = current_row.rgb * cfu.filter_coefficients[1];\n";
  }
  // Weights count in 64ths: 16, 32 and 16 over three rows of 100 sum to 6400, and the shift by 6
  // gives 100.
  s += key.keep_alpha ? "  var texcol_raw = vec4<u32>(combined >> vec3<u32>(6u), current_row.a);\n"
                      : "  var texcol_raw = vec4<u32>(combined >> vec3<u32>(6u), 255u);\n";
  // Must precede the clamp: a sum of 600 wraps to 88 here, but ends as 255 without the mask.
  if (key.mask_9bit) s += "  texcol_raw = texcol_raw & vec4<u32>(0x1ffu);\n";
  s += "  texcol_raw = min(texcol_raw, vec4<u32>(255u));\n";
  if (key.gamma) {
    s += "  let gf = pow(abs(vec4<f32>(texcol_raw) / 255.0), vec4<f32>(cfu.gamma_rcp, cfu.gamma_rcp, "
         "cfu.gamma_rcp, "
         "1.0));\n"
         "  texcol_raw = vec4<u32>(round(gf * 255.0));\n";
  }
  if (key.yuv) {
    // The fourth term adds the offset times 256, which keeps the sums positive for u32. Adding bit
    // 7 rounds to nearest; white gives Y = 60196 >> 8 = 235.
    s += "  let y_const = vec4<f32>(66.0, 129.0, 25.0, 16.0);\n"
         "  let u_const = vec4<f32>(-38.0, -74.0, 112.0, 128.0);\n"
         "  let v_const = vec4<f32>(112.0, -94.0, -18.0, 128.0);\n"
         "  let rgb256 = vec4<f32>(vec3<f32>(texcol_raw.rgb), 256.0);\n"
         "  var yuv = vec3<u32>(u32(dot(y_const, rgb256)), u32(dot(u_const, rgb256)), u32(dot(v_const, "
         "rgb256)));\n"
         "  yuv = (yuv >> vec3<u32>(8u)) + ((yuv >> vec3<u32>(7u)) & vec3<u32>(1u));\n"
         "  texcol_raw = vec4<u32>(yuv, texcol_raw.a);\n";
  }
  s += "  return vec4<f32>(texcol_raw) / 255.0;\n"
       "}\n";
  return s;
}

}  // namespace vantor::gfx::gxcore
