// The pipeline kinds and the renderer core's own pipeline record, shared by
// the frame recorder and the pipeline cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::gfx {

enum class ShaderType : uint8_t { Clear = 0, Gx = 1, RmlUi = 2, GxCore = 3 };

namespace clear {
// The EFB clear pipeline's record: every byte is part of its id.
struct PipelineConfig {
  uint32_t version = 2;
  uint32_t sample_count = 1;
  bool colour_write = false;
  bool alpha_write = false;
  bool depth_write = false;
  uint8_t zero = 0;
};
static_assert(sizeof(PipelineConfig) == 12);
static_assert(offsetof(PipelineConfig, sample_count) == 4);
static_assert(offsetof(PipelineConfig, colour_write) == 8);
static_assert(offsetof(PipelineConfig, zero) == 11);
}  // namespace clear

}  // namespace vantor::gfx
