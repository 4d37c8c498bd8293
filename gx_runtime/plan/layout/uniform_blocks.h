// The three uniform blocks of a GXCore draw in their GPU layout: the vertex
// constants of one draw, the transform memory and lights it shares with the
// draws around it, and the pixel constants of the full TEV. The planner
// fills them; the draw submission uploads them byte for byte and the shader
// generators declare the same members at the same offsets. No block has
// padding, so each is hashed as bytes into its plan key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vantor::gfx::gxcore {

struct VertexShaderConstants {
  float posnormalmatrix[6][4];  // rows 0-2 position matrix, rows 3-5 normal matrix
  float projection[4][4];
  float texmatrices[24][4];  // rows 3i to 3i + 2: generator i
  int32_t materials[4][4];   // ambient 0, ambient 1, material 0, material 1 (0-255)
  float cached_normal[4];
  float cached_tangent[4];
  float cached_binormal[4];
  float pixelcentercorrection[4];  // x, y pixel-centre offset; z depth scale; w depth offset
  float viewport_size[4];          // x, y signed viewport size in EFB pixels
};
static_assert(sizeof(VertexShaderConstants) == 688);
static_assert(offsetof(VertexShaderConstants, projection) == 96);
static_assert(offsetof(VertexShaderConstants, texmatrices) == 160);
static_assert(offsetof(VertexShaderConstants, materials) == 544);
static_assert(offsetof(VertexShaderConstants, cached_normal) == 608);
static_assert(offsetof(VertexShaderConstants, cached_tangent) == 624);
static_assert(offsetof(VertexShaderConstants, cached_binormal) == 640);
static_assert(offsetof(VertexShaderConstants, pixelcentercorrection) == 656);
static_assert(offsetof(VertexShaderConstants, viewport_size) == 672);

// One GX light in view space.
struct Light {
  int32_t color[4];  // r, g, b, a, 0-255
  float cosatt[4];
  float distatt[4];
  float pos[4];
  float dir[4];
};
static_assert(sizeof(Light) == 80);
static_assert(offsetof(Light, cosatt) == 16);
static_assert(offsetof(Light, distatt) == 32);
static_assert(offsetof(Light, pos) == 48);
static_assert(offsetof(Light, dir) == 64);

struct VertexSharedConstants {
  float transformmatrices[64][4];  // the position/texture matrix memory, one row each
  Light lights[8];
  float posttransformmatrices[64][4];
};
static_assert(sizeof(VertexSharedConstants) == 2688);
static_assert(offsetof(VertexSharedConstants, lights) == 1024);
static_assert(offsetof(VertexSharedConstants, posttransformmatrices) == 1664);

struct PixelShaderConstants {
  int32_t colors[4][4];   // TEV registers prev, c0, c1, c2
  int32_t kcolors[4][4];  // konst colours 0-3
  int32_t alpha_ref[4];   // x, y the two references; w the constant destination alpha
  int32_t fogcolor[4];
  int32_t fogi[4];            // y fog B magnitude, w fog B shift
  float fogf[4];              // x fog A, y fog C, z range centre term, w range width term
  float fogrange[3][4];       // range factor i at [i >> 2][i & 3]
  int32_t indtexscale[2][4];  // indirect stage i at [i >> 1], xy even, zw odd
  int32_t indtexmtx[6][4];    // matrix m rows at 2m and 2m + 1; w of row 0 the scale shift
  float texdims[8][4];        // xy texture size in texels, zw coordinate scale
  float zslope[4];            // x, y depth gradients per EFB pixel, z depth at the origin
  float efbscale[4];          // xy target pixels to EFB pixels
  int32_t zbias[2][4];        // [0] z-texture weights; [1] x, y depth params, w z bias
};
static_assert(sizeof(PixelShaderConstants) == 560);
static_assert(offsetof(PixelShaderConstants, kcolors) == 64);
static_assert(offsetof(PixelShaderConstants, alpha_ref) == 128);
static_assert(offsetof(PixelShaderConstants, fogcolor) == 144);
static_assert(offsetof(PixelShaderConstants, fogi) == 160);
static_assert(offsetof(PixelShaderConstants, fogf) == 176);
static_assert(offsetof(PixelShaderConstants, fogrange) == 192);
static_assert(offsetof(PixelShaderConstants, indtexscale) == 240);
static_assert(offsetof(PixelShaderConstants, indtexmtx) == 272);
static_assert(offsetof(PixelShaderConstants, texdims) == 368);
static_assert(offsetof(PixelShaderConstants, zslope) == 496);
static_assert(offsetof(PixelShaderConstants, efbscale) == 512);
static_assert(offsetof(PixelShaderConstants, zbias) == 528);

}  // namespace vantor::gfx::gxcore
