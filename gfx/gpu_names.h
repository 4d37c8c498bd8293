// Names of WebGPU enumeration values as the renderer's log lines print them.
// A value outside a table prints as an empty string.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <string_view>

namespace vantor::gpu {

std::string_view backend_type_name(wgpu::BackendType type);
std::string_view adapter_type_name(wgpu::AdapterType type);
std::string_view power_preference_name(wgpu::PowerPreference preference);
std::string_view feature_level_name(wgpu::FeatureLevel level);
std::string_view wait_status_name(wgpu::WaitStatus status);
std::string_view request_adapter_status_name(wgpu::RequestAdapterStatus status);
std::string_view status_name(wgpu::Status status);
std::string_view present_mode_name(wgpu::PresentMode mode);
std::string_view texture_format_name(wgpu::TextureFormat format);
// The standard feature names 1..22; Dawn's own features print empty.
std::string_view feature_name(wgpu::FeatureName feature);

}  // namespace vantor::gpu
