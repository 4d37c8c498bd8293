// The GX-to-WGSL generator's working state, shared by its parts: the module
// frame (wgsl_module.cpp), the vertex stage (vertex_stage.cpp), the TEV and
// indirect stages (tev_stage.cpp) and fog, output and alpha test
// (fog_alpha.cpp). Private to gx/shader/.
#pragma once

#include <fmt/format.h>

#include <string>

#include "gfx/log.h"
#include "gx/shader/shader_config.h"
#include "gx/shader/shader_info.h"

namespace vantor::gx::wgsl {

inline constexpr LogModule kLog{"vantor::gfx::gx"};

// The nine insertion points of the module template.
enum Piece : uint32_t {
  UNIFORM_MEMBERS = 0,
  TEXTURE_BINDINGS = 1,
  VERTEX_OUTPUTS = 2,
  VERTEX_INPUTS = 3,
  VERTEX_BODY = 4,
  FRAGMENT_BODY = 5,
  FRAGMENT_PRELUDE = 6,
  VERTEX_PRELUDE = 7,
  DECLARATIONS = 8,
  PIECE_COUNT = 9,
};

struct Generator {
  const ShaderConfig& config;
  ShaderInfo info;
  std::string pieces[PIECE_COUNT];
  uint32_t next_location = 0;  // vertex outputs, one sequence
  bool white_noted = false;    // a texture input without a texture, said once

  template <typename... Args>
  void add(Piece piece, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(pieces[piece]), format, std::forward<Args>(args)...);
  }
  // A uniform member, "\n    name: type,".
  void member(const std::string& name, const char* type) {
    add(UNIFORM_MEMBERS, "\n    {}: {},", name, type);
  }
  uint32_t location() { return next_location++; }
  bool lines_or_points() const { return info_primitive_mode(info) != 0; }
  const char* vertex_index() const { return lines_or_points() ? "in_vidx" : "vidx"; }
  uint32_t stage_count() const { return config.tevStageCount; }
};

template <typename... Args>
[[noreturn]] void fault(fmt::format_string<Args...> format, Args&&... args) {
  log_fatal(kLog, format, std::forward<Args>(args)...);
}

// The fixed library of load, fetch and wrap functions.
const std::string& function_library();

// Vertex stage: attributes, position, normal; colour channels; texture
// coordinates.
void vertex_stage(Generator& g);
void colour_channels(Generator& g);
void texture_coordinates(Generator& g);
// Fragment side: TEV stage blocks; register declarations; indirect stages;
// per-stage indirect coordinates and samples.
void tev_stages(Generator& g);
void register_declarations(Generator& g);
void indirect_stages(Generator& g);
void stage_sampling(Generator& g);
// Fog; the overflow wrap of the output and the alpha test.
void fog(Generator& g);
void output_and_alpha_test(Generator& g);

}  // namespace vantor::gx::wgsl
