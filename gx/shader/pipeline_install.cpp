// The GX pipeline type's entries in the pipeline cache (see
// pipeline_install.h).
#include "gx/shader/pipeline_install.h"

#include <cstring>

#include "gfx/cache/pipeline_cache.h"
#include "gx/shader/config_check.h"
#include "gx/shader/gx_shader.h"

namespace vantor::gx {

wgpu::RenderPipeline gx_shader_only_pipeline(const void* record) {
  PipelineConfig config;
  std::memcpy(&config, record, sizeof(config));
  create_gx_shader_module(&config.shader);
  return {};
}

void gx_pipelines_install() {
  gfx::set_pipeline_creator(gfx::ShaderType::Gx, gx_shader_only_pipeline, gx_pipeline_config_valid);
}

}  // namespace vantor::gx
