// The end of the GXCore fragment stage: the module's extension line, the
// output struct and the text that turns prev (and the shader's depth) into
// the EFB output forms. A second blend source exists only on devices with
// dual-source blending; elsewhere the constant destination alpha is written
// in the single output.
#pragma once

#include "gxcore/config/pipeline_config.h"

#include <string>

namespace vantor::gfx::gxcore {

// Whether fs_main returns the FragOut struct (and with which members).
bool gxcore_fragment_uses_struct(const ShaderConfig& config, bool dual_source);
// "enable dual_source_blending;" for modules that write a second source.
std::string gxcore_module_enables(const ShaderConfig& config, bool dual_source);
// The FragOut struct, or nothing.
std::string gxcore_fragment_output_struct(const ShaderConfig& config, bool dual_source);
// fs_main's header for its input parameter name.
std::string gxcore_fragment_header(const ShaderConfig& config, bool dual_source, const char* param);
// The output step and return: prev is 0-255; zCoord holds the 24-bit depth
// when writes_depth is set.
std::string gxcore_fragment_output_text(const ShaderConfig& config, bool dual_source);

}  // namespace vantor::gfx::gxcore
