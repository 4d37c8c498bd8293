// The one check of a GX shader configuration before WGSL is generated from
// it: every value the generator would meet as a fatal fault, and the size
// of the uniform block, field by field against the generator's own tables.
// The pipeline cache asks it of every stored GX record it loads (a refused
// row is deleted); the draw path asks it of every configuration it builds
// from the GX state before it asks for a pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gx/shader/shader_config.h"

namespace vantor::gx {

// What makes the configuration ungeneratable, naming the field and its
// value ("tevStages[2].kaSel = 9"); none when the generator takes it.
std::optional<std::string> gx_config_problem(const ShaderConfig& config);

// The render state values the pipeline builder has no pipeline for (a
// depth function above 7, a cull mode above 2, a blend mode above 3, a
// blend factor above 7, a logic operation other than clear, copy and
// no-op), named as gx_config_problem names its fields.
std::optional<std::string> gx_render_state_problem(const PipelineConfig& config);
// Both checks of a whole pipeline configuration.
std::optional<std::string> gx_pipeline_config_problem(const PipelineConfig& config);

// The pipeline cache's validity test of a stored `PipelineConfig`.
bool gx_pipeline_config_valid(const void* record);

// The fuzzing entry: a stored record's bytes (over a default record when
// fewer) through the check, then the generator for what it takes.
int gx_pipeline_record_fuzz_one(const uint8_t* data, size_t size);

}  // namespace vantor::gx
