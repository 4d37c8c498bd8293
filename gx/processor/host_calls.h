// Host GX calls: host code setting GX state in the guest's own form. Each
// call updates the host register shadow and, for most, appends the matching
// BP or XF load to the runtime's EmitBuffer (or, between a display list's
// begin and end, to the list's buffer), which the command processor decodes
// with the frame's other commands. Their user is the runtime's
// force-untextured diagnostic (KV_GFX_FORCE_UNTEXTURED) in the GX-layer
// mode. Main thread (the game runs there in that mode); no lock.
#pragma once

#include <cstdint>

namespace vantor::gx {

// The shadow: every word a complete BP register word, register number in
// bits 24-31.
struct HostRegisterShadow {
  uint16_t bp_written = 0;  // 1 after every emitted BP write
  uint32_t tev_order[8] = {};
  uint32_t tev_color[16] = {};
  uint32_t tev_alpha[16] = {};
  uint32_t blend = 0;
  uint32_t z_mode = 0;
  uint32_t gen_mode = 0;
  uint32_t tex_map[16] = {};
  uint32_t dirty = 0;  // bit 0 TEV order written, bit 2 genMode changed
};
inline constexpr uint32_t kShadowTevOrderDirty = 1u << 0;
inline constexpr uint32_t kShadowGenModeDirty = 1u << 2;

const HostRegisterShadow& host_register_shadow();
void host_register_shadow_reset();

// genMode only: the shadow keeps it; nothing in the system emits it.
void gx_set_cull_mode(uint32_t mode);
void gx_set_num_tev_stages(uint32_t n);
void gx_set_blend_mode(uint32_t type, uint32_t source, uint32_t destination, uint32_t logic_op);
void gx_set_color_update(bool on);
void gx_set_alpha_update(bool on);
void gx_set_z_mode(bool enable, uint32_t function, bool update);
void gx_set_num_chans(uint32_t n);
void gx_set_tev_order(uint32_t stage, uint32_t tex_coord, uint32_t tex_map, uint32_t channel);
void gx_set_tev_color_in(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void gx_set_tev_alpha_in(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void gx_set_tev_color_op(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp,
                         uint32_t output);
void gx_set_tev_alpha_op(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp,
                         uint32_t output);
// Presets: 0 modulate, 1 decal, 2 blend, 3 replace, 4 pass the rasterised
// colour.
void gx_set_tev_op(uint32_t stage, uint32_t mode);
// The runtime's texgen-count write: genMode bits 0-3 and the dirty bit.
void gx_shadow_tex_gen_count(uint8_t n);

// The force-untextured state around the runtime's texgen count of 0.
void gx_untextured_before_texgens();
void gx_untextured_after_texgens();

}  // namespace vantor::gx
