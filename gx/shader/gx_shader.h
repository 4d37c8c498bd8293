// The GX layer's shaders: WGSL generated from a shader configuration, and
// the shader module made from it. The pipeline builder of the GX type calls
// create_gx_shader_module on the pipeline cache's builder thread; the
// generator reads only the configuration (and the log sink).
//
// A configuration the generator cannot express is fatal; configurations
// from the GX state or the pipeline cache pass gx_config_problem first
// (gx/shader/config_check.h), so only one that bypasses it gets there.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <string>

#include "gx/shader/shader_config.h"

namespace vantor::gx {

std::string generate_gx_wgsl(const ShaderConfig& config);

// "GX Shader {:x}" of the XXH3-64 of the configuration's bytes.
std::string gx_shader_label(const ShaderConfig& config);
std::string gx_shader_label(uint64_t hash);

// The module on the renderer's device, its compilation checked: a module
// that fails is logged with its label and its first error, and comes back
// empty.
wgpu::ShaderModule create_gx_shader_module(const ShaderConfig* config);
wgpu::ShaderModule create_gx_shader_module(const ShaderConfig* config, const wgpu::Device& device,
                                           const wgpu::Instance& instance);

}  // namespace vantor::gx
