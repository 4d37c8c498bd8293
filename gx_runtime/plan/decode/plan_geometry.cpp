// Transform constants of the draw plan; see plan_geometry.h.
#include "gx_runtime/plan/decode/plan_geometry.h"

#include <atomic>
#include <cmath>

namespace gxruntime::plan {
namespace {

constexpr float kDepthMax = 16777215.0f;  // 24-bit depth buffer

// Written by the main thread (draw submission), read by the plan threads.
std::atomic<float> g_efb_scale_x{1.0f};
std::atomic<float> g_efb_scale_y{1.0f};

}  // namespace

void gxcore_projection_matrix(uint32_t kind, const float p[6], float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  out[0] = p[0];
  out[5] = p[2];
  out[10] = p[4];
  out[11] = p[5];
  if (kind == 0) {
    out[2] = p[1];
    out[6] = p[3];
    out[14] = -1.0f;
  } else {
    out[3] = p[1];
    out[7] = p[3];
    out[15] = 1.0f;
  }
}

bool gxcore_depth_range_oversized(float z_range, float far_z, bool forced) {
  return forced || std::fabs(z_range) > kDepthMax || std::fabs(far_z) > kDepthMax;
}

void gxcore_set_efb_scale(float x, float y) {
  g_efb_scale_x.store(x > 0.0f ? x : 1.0f, std::memory_order_relaxed);
  g_efb_scale_y.store(y > 0.0f ? y : 1.0f, std::memory_order_relaxed);
}

void gxcore_viewport_constants(const float viewport[6], bool depth_in_shader, bool reversed,
                               float correction[4], float size[2]) {
  size[0] = 2.0f * viewport[0];
  size[1] = 2.0f * viewport[1];
  float px = size[0] * g_efb_scale_x.load(std::memory_order_relaxed);
  float py = size[1] * g_efb_scale_y.load(std::memory_order_relaxed);
  // One twelfth of a target pixel in clip units moves sample points off the
  // pixel edges the way the console rasterises them.
  correction[0] = px != 0.0f ? 2.0f / px * 0.08333331f : 0.0f;
  correction[1] = py != 0.0f ? 2.0f / py * 0.08333331f : 0.0f;
  correction[2] = 1.0f;
  correction[3] = 0.0f;
  if (!depth_in_shader) return;
  float z_range = viewport[2];
  float far_z = viewport[5];
  if (reversed) {
    correction[2] = std::fabs(z_range) / kDepthMax;
    correction[3] = z_range < 0.0f ? far_z / kDepthMax : 1.0f - far_z / kDepthMax;
  } else {
    correction[2] = z_range / kDepthMax;
    correction[3] = 1.0f - far_z / kDepthMax;
  }
}

bool gxcore_plane_gradients(const WindowPos v[3], float out[3]) {
  float l = (v[0].y - v[1].y) * (v[2].x - v[0].x) - (v[0].x - v[1].x) * (v[2].y - v[0].y);
  if (l == 0.0f) return false;
  float gx = ((v[2].z - v[0].z) * (v[0].y - v[1].y) + (v[2].y - v[0].y) * (v[1].z - v[0].z)) / l;
  float gy = -((v[2].x - v[0].x) * (v[1].z - v[0].z) + (v[0].x - v[1].x) * (v[2].z - v[0].z)) / l;
  out[0] = gx;
  out[1] = gy;
  out[2] = v[0].z - (v[0].x * gx + v[0].y * gy);
  return true;
}

}  // namespace gxruntime::plan
