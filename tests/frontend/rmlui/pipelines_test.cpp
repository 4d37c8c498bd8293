// The UI pipelines: every record this program writes builds without a
// validation error (WGSL of every program and vertex kind, the layouts of
// every plan, the stencil and blend states), records it never writes are
// refused, and the record is stored and hashed as its 36 raw bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/rmlui/pipelines.h"
#include "gfx/cache/pipeline_cache.h"
#include "tests/frontend/rmlui/recording_fixture.h"

namespace {

using vantor::rmlui::PipelineConfig;

PipelineConfig config(uint32_t shader, uint32_t vertex_kind, uint32_t stencil, uint32_t blend,
                      uint32_t mask = 15) {
  PipelineConfig c;
  c.shader = shader;
  c.color_format = uint32_t(wgpu::TextureFormat::BGRA8Unorm);
  c.vertex_kind = vertex_kind;
  c.stencil_mode = stencil;
  c.blend_mode = blend;
  c.write_mask = mask;
  return c;
}

TEST(RmlUiPipelines, EveryProgramBuildsWithEveryStencilAndBlend) {
  const wgpu::Device device = null_device();
  ASSERT_TRUE(device);
  // 10 and above draw as the copy program.
  for (uint32_t shader = 0; shader <= 10; ++shader)
    for (uint32_t stencil = 0; stencil <= 5; ++stencil)
      for (uint32_t blend = 0; blend <= 1; ++blend) {
        const uint32_t kind =
            shader == vantor::rmlui::kShaderBlur ? vantor::rmlui::kVertexBlur
            : shader == vantor::rmlui::kShaderTextured || shader == vantor::rmlui::kShaderGradient
                ? vantor::rmlui::kVertexGeometry
                : vantor::rmlui::kVertexFullTarget;
        SCOPED_TRACE(testing::Message()
                     << "shader " << shader << " stencil " << stencil << " blend " << blend);
        // A validation error fails the test through the device's error callback.
        EXPECT_TRUE(vantor::rmlui::rmlui_create_pipeline_on(device, config(shader, kind, stencil, blend)));
      }
  // Geometry programs also draw from the full-target triangle (mask images
  // and masks of shapes share program 0).
  EXPECT_TRUE(vantor::rmlui::rmlui_create_pipeline_on(device, config(0, 1, 0, 0)));
  EXPECT_TRUE(vantor::rmlui::rmlui_create_pipeline_on(device, config(2, 0, 2, 1)));
}

TEST(RmlUiPipelines, RecordsThisProgramNeverWritesAreRefused) {
  struct Case {
    const char* what;
    PipelineConfig c;
    bool valid;
  };
  PipelineConfig old_version = config(0, 0, 1, 1);
  old_version.version = 1;
  PipelineConfig depth = config(0, 0, 1, 1);
  depth.stencil_format = uint32_t(wgpu::TextureFormat::Depth24PlusStencil8);
  PipelineConfig samples = config(0, 0, 1, 1);
  samples.sample_count = 3;
  const Case kCases[] = {
      {"plain geometry", config(0, 0, 1, 1), true},
      {"the blur on its triangle", config(6, 2, 0, 0), true},
      {"the blur without its taps", config(6, 1, 0, 0), false},
      {"the taps without the blur", config(2, 2, 0, 0), false},
      {"a version of another build", old_version, false},
      {"another stencil format", depth, false},
      {"three samples", samples, false},
      {"a blend mode past 1", config(0, 0, 1, 2), false},
      {"a write mask past 15", config(0, 0, 1, 1, 16), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(vantor::rmlui::rmlui_config_valid(c.c), c.valid) << c.what;
}

TEST(RmlUiPipelines, TheRecordIsItsBytes) {
  const PipelineConfig a = config(5, 1, 2, 1);
  PipelineConfig b = a;
  uint8_t bytes[sizeof a];
  std::memcpy(bytes, &a, sizeof a);
  EXPECT_EQ(vantor::gfx::pipeline_id(vantor::gfx::ShaderType::RmlUi, bytes),
            vantor::gfx::pipeline_id(vantor::gfx::ShaderType::RmlUi,
                                     std::span(reinterpret_cast<const uint8_t*>(&b), sizeof b)));
  b.write_mask = 0;
  EXPECT_NE(vantor::gfx::pipeline_id(vantor::gfx::ShaderType::RmlUi, bytes),
            vantor::gfx::pipeline_id(vantor::gfx::ShaderType::RmlUi,
                                     std::span(reinterpret_cast<const uint8_t*>(&b), sizeof b)));
  static_assert(std::has_unique_object_representations_v<PipelineConfig>);
}

}  // namespace
