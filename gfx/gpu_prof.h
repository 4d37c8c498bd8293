// The GPU time profiler's hooks that the device and the passes call.
#pragma once

#include <webgpu/webgpu_cpp.h>

namespace vantor::webgpu::gpu_prof {

// From the device start-up, after the device exists.
void initialize();
// From the GPU shutdown.
void shutdown();
// The timestamp writes to put into a render pass descriptor, or null when the
// pass is not timed.
const wgpu::PassTimestampWrites* pass_timestamp_writes(const char* zone_name);

}  // namespace vantor::webgpu::gpu_prof
