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

    // The machine's GPUs as Vulkan sees them, software ones included; only
    // where Vulkan has none, as the other backends see them. Each GPU shows
    // up once per API that drives it, so one API is listed, and it is named.
    dawn::native::Instance instance;
    for (const wgpu::BackendType backend : {wgpu::BackendType::Vulkan, wgpu::BackendType::Undefined}) {
        wgpu::RequestAdapterOptions options{};
        options.featureLevel = wgpu::FeatureLevel::Compatibility;
        options.backendType = backend;
        size_t listed = 0;
        for (const dawn::native::Adapter& adapter : instance.EnumerateAdapters(&options)) {
            WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
            if (wgpuAdapterGetInfo(adapter.Get(), &info) != WGPUStatus_Success) continue;
            const auto type = static_cast<wgpu::BackendType>(info.backendType);
            if (type != wgpu::BackendType::Null) {
                const std::string name = fmt::format("{} ({})", info.device, gpu::backend_type_name(type));
                log_report(kLog, LogLevel::Info, "Detected GPU: {}", name);
                ++listed;
            }
            wgpuAdapterInfoFreeMembers(info);
        }
        if (listed != 0) break;
    }
}

}  // namespace vantor
