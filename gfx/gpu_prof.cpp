// The GPU time profiler. Timestamp zones are not recorded yet: profiling is
// reported off and no pass is timed.
#include "gfx/gpu_prof.h"

#include "gfx/log.h"

namespace vantor::webgpu::gpu_prof {

namespace {
constexpr LogModule kLog{"vantor::webgpu::gpu_prof"};
}  // namespace

void initialize() {
  log_report(kLog, LogLevel::Info, "Timestamp queries unsupported; GPU profiling disabled");
}

void shutdown() {}

const wgpu::PassTimestampWrites* pass_timestamp_writes(const char*) { return nullptr; }

}  // namespace vantor::webgpu::gpu_prof
