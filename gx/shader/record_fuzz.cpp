// The fuzzing entry of stored GX pipeline records (see config_check.h): a
// record the check takes must generate, whatever its bytes; one it refuses
// never reaches the generator.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/log.h"
#include "gx/shader/config_check.h"
#include "gx/shader/gx_shader.h"

namespace vantor::gx {

int gx_pipeline_record_fuzz_one(const uint8_t* data, size_t size) {
  PipelineConfig config;
  std::memcpy(&config, data, std::min(size, sizeof(config)));
  if (!gx_pipeline_config_valid(&config)) return 0;
  // Only fatal messages pass while it runs.
  const LogCallback callback = log_callback();
  const LogLevel level = log_min_level();
  set_log_settings(callback, LogLevel::Fatal);
  const std::string wgsl = generate_gx_wgsl(config.shader);
  set_log_settings(callback, level);
  if (wgsl.find("fn fs_main") == std::string::npos) std::abort();
  return 0;
}

}  // namespace vantor::gx
