// A planned gxcore draw for the draw capture's tests: a flat draw of a few
// vertices placed by its own position matrix under an orthographic
// projection, submitted through the real draw submission.
#pragma once

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gxcore/config/pipeline_config.h"
#include "gxcore/submit/draw_submit.h"

#include <cstdint>

namespace capture_test {

using namespace vantor::gfx::gxcore;

// A planned flat draw of `count` vertices placed by its own position matrix
// (a translation) under an orthographic projection.
struct Plan {
  DrawPlan plan;
  VertexSharedConstants shared{};

  explicit Plan(uint32_t count = 4, float x = 0.0f, float y = 0.0f) {
    plan.ok = 1;
    plan.config_key = 0x11;
    plan.vertex_constants_key = 0;  // compared as bytes
    plan.shared_constants_key = 0;
    plan.shader = shader_config_template();
    plan.shader.color_write = 1;
    plan.shared_constants = &shared;
    auto& m = plan.vertex_constants.posnormalmatrix;
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
    m[0][3] = x;
    m[1][3] = y;
    auto& p = plan.vertex_constants.projection;
    p[0][0] = p[1][1] = p[2][2] = 1.0f;
    p[3][3] = 1.0f;
    plan.vertices.assign(count, gxruntime::plan::PlanVertex{});
    for (uint32_t i = 0; i < count; ++i) {
      plan.vertices[i].position[0] = float(i % 2) * 0.5f - 0.25f;
      plan.vertices[i].position[1] = float((i / 2) % 2) * 0.5f - 0.25f;
      plan.vertices[i].position[2] = float(i) * 0.001f;
    }
    plan.vertex_count = count;
    for (uint32_t i = 0; i + 2 < count; i += 3)
      for (uint32_t k = 0; k < 3; ++k) plan.indices.push_back(uint16_t(i + k));
    if (plan.indices.empty()) plan.indices = {0, 0, 0};
  }
  // The translation of the draw's position matrix.
  Plan& at(float x, float y) {
    plan.vertex_constants.posnormalmatrix[0][3] = x;
    plan.vertex_constants.posnormalmatrix[1][3] = y;
    return *this;
  }
  bool submit() { return gxcore_submit_draw(nullptr, &plan); }
};

}  // namespace capture_test
