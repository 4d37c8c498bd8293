// Text pieces of the GXCore fragment stage: one TEV stage's colour or alpha
// combiner in integer arithmetic, the operand tables, the alpha test and the
// fog step. The fragment generator strings them together; tests run them on
// the GPU through a small harness.
#pragma once

#include "gxcore/config/pipeline_config.h"

#include <cstdint>
#include <string>

namespace vantor::gfx::gxcore {

enum class TevHalf : uint8_t { Color, Alpha };

std::string gxcore_shift_left_text(TevHalf half, uint32_t amount);
std::string gxcore_shift_right_text(TevHalf half, uint32_t amount);

// Operand texts by GX argument; values outside the tables give zero.
const char* gxcore_tev_color_input(uint32_t input);
const char* gxcore_tev_alpha_input(uint32_t input);
const char* gxcore_tev_dest(uint32_t dest);
std::string gxcore_konst_color_text(uint32_t selection);
std::string gxcore_konst_alpha_text(uint32_t selection);

// The combiner of one half of a stage over tevin_a .. tevin_d, unclamped.
std::string gxcore_tev_regular_expr(TevHalf half, uint32_t op, uint32_t bias, uint32_t scale);
std::string gxcore_tev_compare_expr(TevHalf half, uint32_t op, uint32_t scale);
// The stage's whole half: the combiner clamped into its destination register.
std::string gxcore_tev_stage_half(TevHalf half, const TevStageConfig& stage);

// One alpha-test comparison of prev.a against `reference`; NEVER is false,
// ALWAYS and values above 6 pass.
std::string gxcore_alpha_compare_expr(uint32_t compare, const std::string& reference);
// The whole alpha test with its discard.
std::string gxcore_alpha_test_text(const ShaderConfig& config);

// The fog step, appended when fog_type is not 0.
void gxcore_fog_source(std::string& out, const ShaderConfig& config);

}  // namespace vantor::gfx::gxcore
