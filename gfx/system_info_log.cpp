// The start-up system information log, from the platform layer's readings and
// the adapters WebGPU can see.
#include "gfx/system_info_log.h"

#include "gfx/gpu_names.h"
#include "gfx/log.h"
#include "platform/system_info.h"

#include <dawn/native/DawnNative.h>

namespace vantor {

namespace {
constexpr LogModule kLog{"vantor::system_info"};
}  // namespace

void log_system_info() {
    const auto model = platform::cpu_model();
    if (!model) log_report(kLog, LogLevel::Error, "Unable to read the CPU model from /proc/cpuinfo");
    log_report(kLog, LogLevel::Info, "CPU model: {}", model.value_or("Unknown"));

    if (const auto memory = platform::total_memory_bytes()) {
        log_report(kLog, LogLevel::Info, "Memory: {} MiB", *memory >> 20);
    } else {
        log_report(kLog, LogLevel::Error, "Unable to read the memory size from /proc/meminfo");
    }

    const auto arch = platform::architecture();
    if (!arch) log_report(kLog, LogLevel::Error, "uname failed");
    log_report(kLog, LogLevel::Info, "Architecture: {}", arch.value_or("Unknown"));

    const auto os = platform::os_description();
    if (!os) log_report(kLog, LogLevel::Error, "uname failed");
    log_report(kLog, LogLevel::Info, "OS: {}", os.value_or("Unknown"));

    // Every adapter of every backend, software ones included; the backend is
    // named because one GPU shows up once per API that drives it.
    dawn::native::Instance instance;
    wgpu::RequestAdapterOptions options{};
    options.featureLevel = wgpu::FeatureLevel::Compatibility;
    for (const dawn::native::Adapter& adapter : instance.EnumerateAdapters(&options)) {
        WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
        if (wgpuAdapterGetInfo(adapter.Get(), &info) != WGPUStatus_Success) continue;
        const std::string name = fmt::format("{} ({})", info.device,
                                             gpu::backend_type_name(static_cast<wgpu::BackendType>(info.backendType)));
        log_report(kLog, LogLevel::Info, "Detected GPU: {}", name);
        wgpuAdapterInfoFreeMembers(info);
    }
}

}  // namespace vantor
