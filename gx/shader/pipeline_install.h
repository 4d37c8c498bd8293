// The GX type of the renderer's pipeline cache: the configuration check as
// its validity test (a stored row it refuses is deleted), and, until the
// layer's draw path builds GX pipelines, a builder that makes the
// configuration's checked shader module and leaves the pipeline unbuilt, so
// that every stored GX configuration is generated and compiled at start.
#pragma once

#include <webgpu/webgpu_cpp.h>

namespace vantor::gx {

// Program start-up, before the pipeline cache loads its stored rows.
void gx_pipelines_install();

// The builder: the module only; an empty pipeline (its draws are skipped).
wgpu::RenderPipeline gx_shader_only_pipeline(const void* record);

}  // namespace vantor::gx
