// The start-up system information log, from the platform layer's readings and
// the adapters WebGPU can see.
#include "gfx/system_info_log.h"

#include "gfx/log.h"
#include "platform/system_info.h"

#include <dawn/native/DawnNative.h>

namespace vantor {

namespace {
constexpr LogModule kLog{"vantor::system_info"};

// The machine's GPUs as Vulkan sees them, software ones included; only where
// Vulkan has none, as the other backends see them. Each GPU shows up once per
// API that drives it, so only one API is listed.
std::vector<std::string> detect_gpus() {
  std::vector<std::string> gpus;
  dawn::native::Instance instance;
  for (const wgpu::BackendType backend : {wgpu::BackendType::Vulkan, wgpu::BackendType::Undefined}) {
    wgpu::RequestAdapterOptions options{};
    options.featureLevel = wgpu::FeatureLevel::Compatibility;
    options.backendType = backend;
    for (const dawn::native::Adapter& adapter : instance.EnumerateAdapters(&options)) {
      WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
      if (wgpuAdapterGetInfo(adapter.Get(), &info) != WGPUStatus_Success) continue;
      if (static_cast<wgpu::BackendType>(info.backendType) != wgpu::BackendType::Null) {
        gpus.emplace_back(to_string_view(info.device));
      }
      wgpuAdapterInfoFreeMembers(info);
    }
    if (!gpus.empty()) break;
  }
  return gpus;
}
}  // namespace

SystemReadings read_system() {
  return SystemReadings{platform::cpu_model(), platform::total_memory_bytes(), platform::architecture(),
                        platform::os_description(), detect_gpus()};
}

void log_system_info(const SystemReadings& readings) {
  if (!readings.cpu_model)
    log_report(kLog, LogLevel::Error, "Unable to read the CPU model from /proc/cpuinfo");
  log_report(kLog, LogLevel::Info, "CPU model: {}", readings.cpu_model.value_or("Unknown"));

  if (readings.memory_bytes) {
    log_report(kLog, LogLevel::Info, "Memory: {} MiB", *readings.memory_bytes >> 20);
  } else {
    log_report(kLog, LogLevel::Error, "Unable to read the memory size from /proc/meminfo");
  }

  if (!readings.architecture) log_report(kLog, LogLevel::Error, "uname failed");
  log_report(kLog, LogLevel::Info, "Architecture: {}", readings.architecture.value_or("Unknown"));

  if (!readings.os) log_report(kLog, LogLevel::Error, "uname failed");
  log_report(kLog, LogLevel::Info, "OS: {}", readings.os.value_or("Unknown"));

  for (const std::string& gpu : readings.gpus) log_report(kLog, LogLevel::Info, "Detected GPU: {}", gpu);
}

void log_system_info() { log_system_info(read_system()); }

}  // namespace vantor
