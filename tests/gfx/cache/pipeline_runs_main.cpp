// Two runs of a small renderer life against one cache folder: the first
// requests three clear pipelines, the second builds them on the builder
// thread at start and says so. Usage: gfx_pipeline_runs CACHE_FOLDER
#include "gfx/cache/pipeline_cache.h"
#include "gfx/cache/pipeline_db.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::atomic<uint32_t> g_frame{0};

wgpu::RenderPipeline build_clear(const void*) {
  // Stands in for the GX layer's pipeline creation; the cache only keeps
  // what it is handed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantor::gfx;
  if (argc != 2) {
    std::fprintf(stderr, "usage: gfx_pipeline_runs CACHE_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  PipelineCacheHooks hooks;
  hooks.current_frame = [] { return g_frame.load(); };
  hooks.use_builder_thread = [] { return true; };
  hooks.msaa_samples = [] { return 1u; };
  hooks.start_batch_built = [] {};
  hooks.cache_path = folder.c_str();
  hooks.base_path = folder.c_str();
  set_pipeline_cache_hooks(hooks);
  set_pipeline_creator(ShaderType::Clear, build_clear, nullptr);

  const uint64_t loaded = load_pipeline_cache();
  for (int i = 0; i < 5000 && pipeline_build_progress()->pending.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (uint32_t frame = 0; frame < 3; ++frame) {
    g_frame = frame;
    clear::PipelineConfig config;
    config.colour_write = true;
    config.alpha_write = frame != 1;
    config.depth_write = frame == 2;
    pipeline_ref(config);
  }
  for (int i = 0; i < 5000 && pipeline_build_progress()->pending.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("loaded %llu, built %u\n", static_cast<unsigned long long>(loaded),
              pipeline_build_progress()->built.load());
  shutdown_pipeline_cache();
  return 0;
}
