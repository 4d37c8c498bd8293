// Host GX calls (see host_calls.h).
#include "gx/processor/host_calls.h"

#include "gx_runtime/emit/emit_buffer.h"

namespace vantor::gx {

namespace {

constexpr uint8_t kBpLoad = 0x61;
constexpr uint8_t kXfLoad = 0x10;
constexpr uint32_t kXfNumChans = 0x1009;
constexpr uint32_t kRasColour0 = 10, kRasAlpha0 = 5;  // stage 0's rasterised inputs
constexpr uint32_t kPrevColour = 0, kPrevAlpha = 0;

HostRegisterShadow shadow;  // main thread

// Each write is one command, into the EmitBuffer or the display list being
// recorded (which drops it whole when it has no room left for it).
void emit_bp(uint32_t word) {
  GxCommand().u8(kBpLoad).u32(word).emit();
  shadow.bp_written = 1;
}

void emit_xf(uint32_t reg, uint32_t value) {
  GxCommand().u8(kXfLoad).u32(reg).u32(value).emit();  // one word: count - 1 = 0 in the top half
}

constexpr uint32_t put(uint32_t word, uint32_t low, uint32_t count, uint32_t value) {
  const uint32_t mask = ((1u << count) - 1) << low;
  return (word & ~mask) | ((value << low) & mask);
}

// A combiner op word: comparisons (op above 1) take the bias field 3 and
// keep their kind in the scale field.
uint32_t combiner_op(uint32_t word, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t output) {
  word = put(word, 18, 1, op & 1);
  if (op > 1) {
    word = put(word, 16, 2, 3);
    word = put(word, 20, 2, (op >> 1) & 3);
  } else {
    word = put(word, 16, 2, bias);
    word = put(word, 20, 2, scale);
  }
  word = put(word, 19, 1, clamp ? 1 : 0);
  return put(word, 22, 2, output);
}

uint32_t& colour_word(uint32_t stage) {
  uint32_t& w = shadow.tev_color[stage & 15];
  w = put(w, 24, 8, 0xC0 + 2 * (stage & 15));
  return w;
}
uint32_t& alpha_word(uint32_t stage) {
  uint32_t& w = shadow.tev_alpha[stage & 15];
  w = put(w, 24, 8, 0xC1 + 2 * (stage & 15));
  return w;
}
uint32_t& blend_word() {
  shadow.blend = put(shadow.blend, 24, 8, 0x41);
  return shadow.blend;
}
void gen_mode(uint32_t low, uint32_t count, uint32_t value) {
  shadow.gen_mode = put(shadow.gen_mode, low, count, value);
  shadow.dirty |= kShadowGenModeDirty;
}

}  // namespace

const HostRegisterShadow& host_register_shadow() { return shadow; }
void host_register_shadow_reset() { shadow = HostRegisterShadow{}; }

void gx_set_cull_mode(uint32_t mode) {
  // The register's cull bits name the faces the other way round.
  gen_mode(14, 2, mode == 1 ? 2 : mode == 2 ? 1 : mode);
}

void gx_set_num_tev_stages(uint32_t n) { gen_mode(10, 4, n - 1); }

void gx_set_blend_mode(uint32_t type, uint32_t source, uint32_t destination, uint32_t logic_op) {
  uint32_t& w = blend_word();
  w = put(w, 0, 1, type == 1 || type == 3 ? 1 : 0);
  w = put(w, 1, 1, type == 2 ? 1 : 0);
  w = put(w, 5, 3, destination);
  w = put(w, 8, 3, source);
  w = put(w, 11, 1, type == 3 ? 1 : 0);
  w = put(w, 12, 4, logic_op);
  emit_bp(w);
}

void gx_set_color_update(bool on) {
  uint32_t& w = blend_word();
  w = put(w, 3, 1, on ? 1 : 0);
  emit_bp(w);
}

void gx_set_alpha_update(bool on) {
  uint32_t& w = blend_word();
  w = put(w, 4, 1, on ? 1 : 0);
  emit_bp(w);
}

void gx_set_z_mode(bool enable, uint32_t function, bool update) {
  uint32_t& w = shadow.z_mode;
  w = put(w, 24, 8, 0x40);
  w = put(w, 0, 1, enable ? 1 : 0);
  w = put(w, 1, 3, function);  // bit 3 of the function falls outside
  w = put(w, 4, 1, update ? 1 : 0);
  emit_bp(w);
}

void gx_set_num_chans(uint32_t n) {
  gen_mode(4, 3, n);
  emit_xf(kXfNumChans, n);
}

void gx_set_tev_order(uint32_t stage, uint32_t tex_coord, uint32_t tex_map, uint32_t channel) {
  constexpr uint32_t kChannelCodes[9] = {0, 1, 0, 1, 0, 1, 7, 5, 6};
  stage &= 15;
  shadow.tex_map[stage] = tex_map;
  // Bit 8 is a flag on the map number (it turns the texture off), not part
  // of the map.
  const uint32_t map = (tex_map & ~0x100u) < 8 ? tex_map & 7 : 0;
  const uint32_t coord = tex_coord < 8 ? tex_coord : 0;
  const uint32_t enable = tex_map != 255 && (tex_map & 0x100) == 0 ? 1 : 0;
  const uint32_t code = channel == 255 ? 7 : channel < 9 ? kChannelCodes[channel] : 0;
  uint32_t& w = shadow.tev_order[stage / 2];
  w = put(w, 24, 8, 0x28 + stage / 2);
  const uint32_t low = (stage & 1) * 12;
  w = put(w, low, 3, map);
  w = put(w, low + 3, 3, coord);
  w = put(w, low + 6, 1, enable);
  w = put(w, low + 7, 3, code);
  shadow.dirty |= kShadowTevOrderDirty;
  emit_bp(w);
}

void gx_set_tev_color_in(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t& w = colour_word(stage);
  w = put(put(put(put(w, 12, 4, a), 8, 4, b), 4, 4, c), 0, 4, d);
  emit_bp(w);
}

void gx_set_tev_alpha_in(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t& w = alpha_word(stage);
  w = put(put(put(put(w, 13, 3, a), 10, 3, b), 7, 3, c), 4, 3, d);
  emit_bp(w);
}

void gx_set_tev_color_op(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp,
                         uint32_t output) {
  uint32_t& w = colour_word(stage);
  w = combiner_op(w, op, bias, scale, clamp, output);
  emit_bp(w);
}

void gx_set_tev_alpha_op(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp,
                         uint32_t output) {
  uint32_t& w = alpha_word(stage);
  w = combiner_op(w, op, bias, scale, clamp, output);
  emit_bp(w);
}

void gx_set_tev_op(uint32_t stage, uint32_t mode) {
  // Stage 0 takes the rasterised colour where later stages take the
  // previous stage's result.
  const uint32_t pc = stage == 0 ? kRasColour0 : kPrevColour;
  const uint32_t pa = stage == 0 ? kRasAlpha0 : kPrevAlpha;
  struct Preset {
    uint32_t c[4];
    uint32_t a[4];
  };
  const Preset presets[5] = {
      {{15, 8, pc, 15}, {7, 4, pa, 7}},   // modulate
      {{pc, 8, 9, 15}, {7, 7, 7, pa}},    // decal
      {{pc, 12, 8, 15}, {7, 4, pa, 7}},   // blend
      {{15, 15, 15, 8}, {7, 7, 7, 4}},    // replace
      {{15, 15, 15, pc}, {7, 7, 7, pa}},  // pass the rasterised colour
  };
  const Preset& p = presets[mode < 5 ? mode : 4];
  gx_set_tev_color_in(stage, p.c[0], p.c[1], p.c[2], p.c[3]);
  gx_set_tev_alpha_in(stage, p.a[0], p.a[1], p.a[2], p.a[3]);
  gx_set_tev_color_op(stage, 0, 0, 0, true, 0);
  gx_set_tev_alpha_op(stage, 0, 0, 0, true, 0);
}

void gx_shadow_tex_gen_count(uint8_t n) { gen_mode(0, 4, n); }

void gx_untextured_before_texgens() {
  gx_set_cull_mode(0);
  gx_set_z_mode(false, 7, false);
  gx_set_blend_mode(0, 1, 0, 0);
  gx_set_color_update(true);
  gx_set_alpha_update(true);
}

void gx_untextured_after_texgens() {
  gx_set_num_chans(1);
  gx_set_num_tev_stages(1);
  gx_set_tev_order(0, 255, 255, 4);
  gx_set_tev_op(0, 4);
}

}  // namespace vantor::gx
