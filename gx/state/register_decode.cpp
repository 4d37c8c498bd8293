// GX register decoding into GxState (see register_decode.h). The XF memory
// regions and the BP registers are tables: a reader finds each register's
// meaning in one row.
#include "gx/state/register_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "gfx/log.h"
#include "gx/processor/layer_calls.h"
#include "gx/shader/vertex_formats.h"
#include "gx/state/guest_memory.h"
#include "gx/state/gx_state.h"
#include "textures/gx_texture.h"

namespace vantor::gx {

namespace {

constexpr LogModule kLog{"vantor::gx"};

// The count must stay below 32, or the shift is undefined; the widest field read here is 24 bits.
// bits(0xABCD, 4, 8) is 0xBC.
constexpr uint32_t bits(uint32_t v, uint32_t low, uint32_t count) { return (v >> low) & ((1u << count) - 1); }
float channel(uint32_t v, uint32_t low) { return static_cast<float>(bits(v, low, 8)) / 255.0f; }
// A signed 11-bit field over 255 (TEV colour registers).
float signed11(uint32_t v, uint32_t low) {
  // Two's complement in 11 bits: 0x7FF is 2047 - 2048 = -1. The results run from about -4.02 to
  // 4.01, so these colours may lie outside 0 to 1.
  const auto raw = static_cast<int32_t>(bits(v, low, 11));
  return static_cast<float>(raw >= 1024 ? raw - 2048 : raw) / 255.0f;
}
Colour rgba8(uint32_t word) {
  return {channel(word, 24), channel(word, 16), channel(word, 8), channel(word, 0)};
}

// Copied with memcpy because a word in a command stream need not be aligned. The swap for
// big-endian data takes the host to be little-endian.
uint32_t word_at(const uint8_t* p, bool big_endian) {
  uint32_t w = 0;
  std::memcpy(&w, p, 4);
  return big_endian ? std::byteswap(w) : w;
}
float float_at(const uint8_t* p, bool big_endian) { return std::bit_cast<float>(word_at(p, big_endian)); }

void dirty() { gx_state.state_dirty = 1; }

// ---- XF memory ----

struct XfWords {
  // Borrowed from the caller for the length of the load and never stored. Indices count words, not
  // bytes, and f and u do not check them against count.
  const uint8_t* bytes;
  uint32_t count;
  bool big_endian;
  float f(uint32_t i) const { return float_at(bytes + 4 * i, big_endian); }
  uint32_t u(uint32_t i) const { return word_at(bytes + 4 * i, big_endian); }
};

// The words into `floats` from `start`, never past `limit`: a load that
// runs past its region's end loses the rest.
void load_floats(float* floats, uint32_t start, uint32_t limit, const XfWords& w) {
  if (start >= limit) return;
  // The test above keeps limit - start from wrapping below zero.
  const uint32_t n = std::min(w.count, limit - start);
  for (uint32_t i = 0; i < n; ++i) floats[start + i] = w.f(i);
}

// Position matrices and their normal matrices, 24 floats an entry: a load
// starts at its matrix's first element and runs on into the normal rows.
void load_pos(uint32_t address, const XfWords& w) {
  static_assert(sizeof(PosNrmMatrix) == 24 * sizeof(float));
  // Entries are 12 words apart in XF memory but 24 floats apart here, because the normal matrix
  // sits between them. Address 0x18 is matrix 2 and lands at float 24 / 12 * 24 = 48.
  load_floats(&gx_state.pos_mtx[0].pos[0][0], address / 12 * 24, kPosMatrixCount * 24, w);
}
void load_tex(uint32_t address, const XfWords& w) {
  // Dividing and multiplying by 12 rounds the start down to its matrix: 0x84 and 0x86 both start
  // at float 12, the second matrix.
  load_floats(&gx_state.tex_mtx[0][0][0], (address - 0x78) / 12 * 12, kTexMatrixCount * 12, w);
}
void load_nrm(uint32_t address, const XfWords& w) {
  // Normal matrices are nine words each, so 0x409 is entry 1. The region's low byte is the word
  // offset.
  const uint32_t entry = (address & 0xFF) / 9;
  if (entry >= kPosMatrixCount) return;
  Matrix3x4& nrm = gx_state.pos_mtx[entry].nrm;
  // Nine packed words spread over three rows of four, leaving the fourth column alone. A longer
  // load stops here and does not run on into the next entry.
  for (uint32_t i = 0; i < std::min(w.count, 9u); ++i) nrm[i / 3][i % 3] = w.f(i);
}
void load_post(uint32_t address, const XfWords& w) {
  // Unlike the position and texture matrices, the exact word offset is kept, so a load may start
  // in the middle of a matrix: 0x50E is float 14, row 0, column 2 of the second one.
  load_floats(&gx_state.post_mtx[0][0][0], address & 0xFF, kPostMatrixCount * 12, w);
}
// A light is 16 words; a load never runs on into the next light.
void load_light(uint32_t address, const XfWords& w) {
  Light& light = gx_state.lights[(address - 0x600) / 16];
  const uint32_t first = address & 15;
  for (uint32_t i = 0; i < w.count && first + i < 16; ++i) {
    const uint32_t word = first + i;
    // Word 3 is a packed RGBA8 colour and must be read as an integer; the other stored words are
    // floats. Words 0 to 2 match no branch and are dropped.
    if (word == 3) {
      light.colour = rgba8(w.u(i));
    } else if (word >= 4 && word <= 6) {
      light.cos_atten[word - 4] = w.f(i);
    } else if (word >= 7 && word <= 9) {
      light.dist_atten[word - 7] = w.f(i);
    } else if (word >= 10 && word <= 12) {
      light.position[word - 10] = w.f(i);
    } else if (word >= 13) {
      light.direction[word - 13] = w.f(i);
    }
  }
}

struct XfRegion {
  uint32_t first;
  uint32_t last;
  void (*load)(uint32_t address, const XfWords& words);
};
// Both ends are inclusive, and the ranges must not overlap because the first match takes the load.
// They also keep the loaders' indices in range: 0x600 to 0x67F is exactly eight lights of 16
// words.
constexpr XfRegion kXfRegions[] = {
    {0x000, 0x077, load_pos},  {0x078, 0x0EF, load_tex},   {0x400, 0x459, load_nrm},
    {0x500, 0x5EF, load_post}, {0x600, 0x67F, load_light},
};

void xf_memory(uint32_t address, const XfWords& w) {
  for (const XfRegion& region : kXfRegions) {
    // The start address alone picks the region. A load that runs past its end is cut by the loader
    // and does not continue in the next region; one that starts in no region is dropped without
    // marking the state dirty.
    if (address < region.first || address > region.last) continue;
    region.load(address, w);
    dirty();
    return;
  }
}

// ---- XF registers ----

constexpr uint32_t kXfShadowFirst = 0x1000;
constexpr uint32_t kXfShadowCount = 26;
constexpr uint32_t kXfViewport = 0x101A;
constexpr uint32_t kXfProjection = 0x1020;
// Maps a register's source row to the source numbers the shader configuration uses. The colour row
// sits third in the register's order, so row 2 becomes 19 and the rows behind it move down by one:
// row 5 becomes 4.
constexpr std::array<uint32_t, 13> kTexGenSourceRows{0, 1, 19, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

void channel_control(uint32_t index, uint32_t v) {
  ColorChannelConfig& c = gx_state.chan_ctrl[index];
  c.matSrc = bits(v, 0, 1);
  c.lightingEnabled = static_cast<uint8_t>(bits(v, 1, 1));
  c.ambSrc = bits(v, 6, 1);
  c.diffFn = bits(v, 7, 2);
  // Bit 9 switches attenuation on and bit 10 picks its kind: 2 when off, else 0 or 1 after bit 10.
  c.attnFn = bits(v, 9, 1) == 0 ? 2 : bits(v, 10, 1) == 0 ? 0 : 1;
  // The eight light bits are split in the register: lights 0-3 at bits 2-5 and lights 4-7 at bits
  // 11-14. Bit 11 alone gives mask 0x10, light 4.
  gx_state.chan_colors[index].light_mask = bits(v, 2, 4) | bits(v, 11, 4) << 4;
}

void tex_gen(uint32_t index, uint32_t v) {
  TcgConfig& t = gx_state.tex_gens[index];
  const uint32_t kind = bits(v, 4, 3);
  if (kind == 1) {
    // Types 2 to 9 are bump mapping with light 0 to 7, so light 3 gives type 5.
    t.type = 2 + bits(v, 15, 3);
  } else if (kind == 2 || kind == 3) {
    t.type = 10;
  } else if (kind == 0) {
    // The projection bit is inverted against the type number: set gives 0, clear gives 1.
    t.type = bits(v, 1, 1) == 0 ? 1 : 0;
  }
  t.embossSource = static_cast<uint8_t>(bits(v, 12, 3));
  const uint32_t row = bits(v, 7, 5);
  // Rows past the table leave the earlier source in place instead of reading out of bounds.
  if (row < kTexGenSourceRows.size()) t.src = kTexGenSourceRows[row];
}

void xf_register(uint32_t reg, uint32_t v) {
  GxState& s = gx_state;
  if (reg >= kXfShadowFirst && reg < kXfShadowFirst + kXfShadowCount) {
    uint32_t& shadow = s.xf_regs[reg - kXfShadowFirst];
    // Rewriting a shadowed register with its present value ends here, without decoding or a dirty
    // mark. Registers outside 0x1000 to 0x1019 have no shadow, so they are decoded on each write.
    if (shadow == v) return;
    shadow = v;
  }
  switch (reg) {
    case 0x1009:
      s.num_chans = static_cast<uint8_t>(v);
      break;
    case 0x100A:
    case 0x100B:
      // One register serves a colour channel and its alpha channel, which sits two places on in
      // the array: 0x100B sets entries 1 and 3.
      s.chan_colors[reg - 0x100A].ambient = s.chan_colors[reg - 0x100A + 2].ambient = rgba8(v);
      break;
    case 0x100C:
    case 0x100D:
      s.chan_colors[reg - 0x100C].material = s.chan_colors[reg - 0x100C + 2].material = rgba8(v);
      break;
    case 0x100E:
    case 0x100F:
    case 0x1010:
    case 0x1011:
      channel_control(reg - 0x100E, v);
      break;
    case 0x1018:
      // The index counts matrix rows, three to a matrix, so 6 selects matrix 2. The texture matrix
      // indices below are kept undivided.
      s.current_pn_mtx = bits(v, 0, 6) / 3;
      for (uint32_t i = 0; i < 4; ++i) s.tex_gens[i].mtx = bits(v, 6 + 6 * i, 6);
      break;
    case 0x1019:
      for (uint32_t i = 0; i < 4; ++i) s.tex_gens[4 + i].mtx = bits(v, 6 * i, 6);
      break;
    case 0x103F:
      s.num_tex_gens = static_cast<uint8_t>(v);
      break;
    default:
      if (reg >= 0x1040 && reg <= 0x1047) {
        tex_gen(reg - 0x1040, v);
      } else if (reg >= 0x1050 && reg <= 0x1057) {
        // Moves the 6-bit index into the range 64 to 127, so raw 0 is stored as 64.
        s.tex_gens[reg - 0x1050].postMtx = bits(v, 0, 6) + 64;
        s.tex_gens[reg - 0x1050].normalize = static_cast<uint8_t>(bits(v, 8, 1));
      } else if (reg < kXfShadowFirst + kXfShadowCount) {
        return;  // shadowed only
      } else {
        return;  // the viewport and projection words are decoded per load
      }
      break;
  }
  dirty();
}

// The viewport and projection are decoded only from a load that writes all
// of their registers.
void xf_viewport(const XfWords& w, uint32_t at) {
  // The six words are half sizes and centres, with sy negative for an upright image. For 640 by
  // 480, sx 320, sy -240, ox 660 and oy 580 give origin 0, 0 and size 640 by 480. With sz and oz
  // both 16777215 the depth range is 0 to 1.
  const float sx = w.f(at), sy = w.f(at + 1), sz = w.f(at + 2);
  const float ox = w.f(at + 3), oy = w.f(at + 4), oz = w.f(at + 5);
  // 340, not the scissor's 342: the viewport's origin is offset by two
  // pixels less.
  const gfx::Viewport viewport{ox - sx - 340.0f, oy + sy - 340.0f,        2.0f * sx,
                               -2.0f * sy,       (oz - sz) / 16777215.0f, oz / 16777215.0f};
  gx_layer_calls().set_viewport(viewport);
}

void xf_projection(const XfWords& w, uint32_t at) {
  GxState& s = gx_state;
  float p[6];
  for (uint32_t i = 0; i < 6; ++i) p[i] = w.f(at + i);
  const uint32_t type = w.u(at + 6);
  // Cleared first, because the two projection types fill different cells and a switch between them
  // would leave old terms behind.
  s.proj = {};
  s.proj[0][0] = p[0];
  s.proj[1][1] = p[2];
  s.proj[2][2] = p[4];
  s.proj[2][3] = p[5];
  // The two offset terms go to column 3 for orthographic, where they are constants, and to column
  // 2 for perspective, where they scale with depth; row 3 then yields either 1 or -z as w. A type
  // other than 1 takes the perspective layout.
  if (type == 1) {
    s.proj[0][3] = p[1];
    s.proj[1][3] = p[3];
    s.proj[3][3] = 1.0f;
  } else {
    s.proj[0][2] = p[1];
    s.proj[1][2] = p[3];
    s.proj[3][2] = -1.0f;
  }
  s.proj_type = type;
  dirty();
}

// Whether [first, first + n) covers the k registers from `reg`, and where.
bool covers(uint32_t first, uint32_t count, uint32_t reg, uint32_t k, uint32_t* at) {
  // Summed in 64 bits, so a count near the 32-bit limit cannot wrap round and pass the test.
  if (reg < first || uint64_t{reg} + k > uint64_t{first} + count) return false;
  *at = reg - first;
  return true;
}

void xf_registers(uint32_t first, const XfWords& w) {
  // Single registers first, then the groups that need several words at once. A load of 13 words
  // from 0x101A covers both groups: the viewport at word 0 and the projection at word 6. A partial
  // write of either group changes nothing.
  for (uint32_t i = 0; i < w.count; ++i) xf_register(first + i, w.u(i));
  uint32_t at = 0;
  if (covers(first, w.count, kXfViewport, 6, &at)) xf_viewport(w, at);
  if (covers(first, w.count, kXfProjection, 7, &at)) xf_projection(w, at);
}

// ---- BP registers ----

constexpr uint32_t kBpMask = 0xFE;
constexpr uint32_t kBpCopyExecute = 0x52;
constexpr uint32_t kBpTlutAddress = 0x64;
constexpr uint32_t kEfbOffset = 342;
// Turns the 3-bit channel field into the channel numbers the shader tables use, for example 5 into
// 7 (bump alpha) and 7 into 6 (zero).
constexpr std::array<uint32_t, 8> kTevOrderChannels{4, 5, 4, 5, 4, 7, 8, 6};

void gen_mode(uint32_t, uint32_t v) {
  GxState& s = gx_state;
  s.num_tex_gens = static_cast<uint8_t>(bits(v, 0, 4));
  s.num_chans = static_cast<uint8_t>(bits(v, 4, 3));
  // The register holds the count less one, so 0 means one stage and 15 means sixteen.
  s.num_tev_stages = static_cast<uint8_t>(bits(v, 10, 4) + 1);
  const uint32_t cull = bits(v, 14, 2);
  // The register numbers front and back culling the other way round from cull_mode, so 1 and 2
  // change places; 0 and 3 mean the same in both.
  s.cull_mode = cull == 1 ? 2 : cull == 2 ? 1 : cull;
  s.num_ind_stages = static_cast<uint8_t>(bits(v, 16, 3));
}

void ind_matrix(uint32_t reg, uint32_t v) {
  IndMatrix& m = gx_state.ind_mtx[(reg - 6) / 3];
  const uint32_t row = (reg - 6) % 3;
  // Shifting the 11-bit field to the top and back as a signed value extends its sign. 0x400
  // becomes -1024, hence -1.0, and 0x200 becomes 0.5.
  m.rows[row] = {static_cast<float>(static_cast<int32_t>(bits(v, 0, 11) << 21) >> 21) / 1024.0f,
                 static_cast<float>(static_cast<int32_t>(bits(v, 11, 11) << 21) >> 21) / 1024.0f};
  // The 5-bit scale is spread over the matrix's three registers: two bits from row 0, two from row
  // 1 and one from row 2. Each write replaces its own bits and keeps the others.
  if (row < 2) {
    const uint32_t shift = 2 * row;
    m.raw_scale = static_cast<uint8_t>((m.raw_scale & ~(3u << shift)) | bits(v, 22, 2) << shift);
  } else {
    m.raw_scale = static_cast<uint8_t>((m.raw_scale & ~0x10u) | bits(v, 22, 1) << 4);
  }
  // Recomputed on each of the three writes, so it is final once all have arrived. Row fields 1, 0
  // and 1 give raw 1 + 16 = 17, exponent 0; the full range is -17 to 14.
  m.scale_exponent = static_cast<int8_t>(m.raw_scale - 17);
}

void ind_order(uint32_t reg, uint32_t v) {
  TevStage& t = gx_state.tev_stages[reg - 0x10];
  t.indTexStage = bits(v, 0, 2);
  t.indTexFormat = bits(v, 2, 2);
  t.indTexBias = static_cast<int32_t>(bits(v, 4, 3));
  t.indTexAlphaSel = bits(v, 7, 2);
  t.indTexMtx = bits(v, 9, 4);
  t.indTexWrapS = bits(v, 13, 3);
  t.indTexWrapT = bits(v, 16, 3);
  t.indTexUtcLod = static_cast<uint8_t>(bits(v, 19, 1));
  t.indTexAddPrev = static_cast<uint8_t>(bits(v, 20, 1));
}

// Both scissor registers, whichever was written: EFB pixels start at 342.
void scissor(uint32_t, uint32_t) {
  // Read from the stored registers, not from the argument, because the rectangle needs both. This
  // relies on gx_decode_bp_write storing a value before it calls the decoder.
  const std::array<uint32_t, 256>& bp = gx_state.bp_regs;
  const auto left = static_cast<int32_t>(bits(bp[0x20], 12, 11)) - int32_t{kEfbOffset};
  const auto top = static_cast<int32_t>(bits(bp[0x20], 0, 11)) - int32_t{kEfbOffset};
  const auto right = static_cast<int32_t>(bits(bp[0x21], 12, 11)) - int32_t{kEfbOffset};
  const auto bottom = static_cast<int32_t>(bits(bp[0x21], 0, 11)) - int32_t{kEfbOffset};
  // The right and bottom edges are inclusive, hence the + 1: left 342 and right 981 give x 0 and
  // width 640. Edges in the wrong order give size 0 instead of a negative one.
  gx_layer_calls().set_scissor({left, top, std::max(right - left + 1, 0), std::max(bottom - top + 1, 0)});
}

void line_point(uint32_t, uint32_t v) {
  GxState& s = gx_state;
  s.line_width = static_cast<uint8_t>(bits(v, 0, 8));
  s.point_size = static_cast<uint8_t>(bits(v, 8, 8));
  s.line_tex_offset = bits(v, 16, 3);
  s.point_tex_offset = bits(v, 19, 3);
  s.line_half_aspect = static_cast<uint8_t>(bits(v, 22, 1));
}

void ind_scale(uint32_t reg, uint32_t v) {
  // Each register holds two stages: 0x25 stages 0 and 1, 0x26 stages 2 and 3. A stage takes one
  // byte, S in the low four bits and T in the high four.
  const uint32_t first = 2 * (reg - 0x25);
  for (uint32_t i = 0; i < 2; ++i) {
    gx_state.ind_stages[first + i].scaleS = bits(v, 8 * i, 4);
    gx_state.ind_stages[first + i].scaleT = bits(v, 8 * i + 4, 4);
  }
}

void ind_refs(uint32_t, uint32_t v) {
  for (uint32_t i = 0; i < kIndStageCount; ++i) {
    gx_state.ind_stages[i].texMap = bits(v, 6 * i, 3);
    gx_state.ind_stages[i].texCoord = bits(v, 6 * i + 3, 3);
  }
}

void tev_order(uint32_t reg, uint32_t v) {
  for (uint32_t half = 0; half < 2; ++half) {
    TevStage& t = gx_state.tev_stages[2 * (reg - 0x28) + half];
    const uint32_t low = 12 * half;
    // Bit 6 of each half enables the texture; without it the map is 255 for none, whatever the map
    // field says. Register 0x29 sets stages 2 and 3, the second from bits 12 up.
    t.texMap = bits(v, low + 6, 1) != 0 ? bits(v, low, 3) : 255;
    t.texCoord = bits(v, low + 3, 3);
    t.channelId = kTevOrderChannels[bits(v, low + 7, 3)];
  }
}

void tex_coord_scale(uint32_t reg, uint32_t v) {
  TexCoordScale& t = gx_state.tex_coord_scales[(reg - 0x30) / 2];
  // Even registers describe S and odd ones T of the same coordinate, so 0x34 and 0x35 both belong
  // to coordinate 2. The line and point offsets exist in the S register alone.
  if ((reg & 1) == 0) {
    t.scale_s = static_cast<uint16_t>(bits(v, 0, 16));
    t.bias_s = static_cast<uint8_t>(bits(v, 16, 1));
    t.cyl_wrap_s = static_cast<uint8_t>(bits(v, 17, 1));
    t.line_offset = static_cast<uint8_t>(bits(v, 18, 1));
    t.point_offset = static_cast<uint8_t>(bits(v, 19, 1));
  } else {
    t.scale_t = static_cast<uint16_t>(bits(v, 0, 16));
    t.bias_t = static_cast<uint8_t>(bits(v, 16, 1));
    t.cyl_wrap_t = static_cast<uint8_t>(bits(v, 17, 1));
  }
}

void z_mode(uint32_t, uint32_t v) {
  gx_state.z_compare_enable = static_cast<uint8_t>(bits(v, 0, 1));
  gx_state.depth_func = bits(v, 1, 3);
  gx_state.z_update_enable = static_cast<uint8_t>(bits(v, 4, 1));
}

void blend_mode(uint32_t, uint32_t v) {
  GxState& s = gx_state;
  s.color_update = static_cast<uint8_t>(bits(v, 3, 1));
  s.alpha_update = static_cast<uint8_t>(bits(v, 4, 1));
  s.blend_dst = bits(v, 5, 3);
  s.blend_src = bits(v, 8, 3);
  s.logic_op = bits(v, 12, 4);
  // Several enable bits may be set together, and the order of the tests decides: subtract wins
  // over blend, and blend over logic. Bits 0 and 1 both set therefore give 1, blend.
  s.blend_mode = bits(v, 11, 1) != 0 ? 3 : bits(v, 0, 1) != 0 ? 1 : bits(v, 1, 1) != 0 ? 2 : 0;
}

void constant_alpha(uint32_t, uint32_t v) {
  gx_state.dst_alpha = bits(v, 8, 1) != 0 ? bits(v, 0, 8) : kDstAlphaOff;
  // The pixel format depends on both 0x42 and 0x43. Each decoder combines its new value with the
  // other's stored one, so the result is the same whichever is written last.
  gx_state.pixel_format = gx_pixel_format(gx_state.bp_regs[0x43] & 0xFFFFFF, v);
}

void pe_control(uint32_t, uint32_t v) {
  gx_state.pixel_format = gx_pixel_format(v, gx_state.bp_regs[0x42] & 0xFFFFFF);
  gx_state.z_format = bits(v, 3, 3);
  gx_state.z_compare_early = static_cast<uint8_t>(bits(v, 6, 1));
}

void copy_source_origin(uint32_t, uint32_t v) {
  gx_state.efb_copy.src_left = bits(v, 0, 10);
  gx_state.efb_copy.src_top = bits(v, 10, 10);
}
void copy_source_size(uint32_t, uint32_t v) {
  // Stored less one in the register: 639 means 640 pixels, and a size is at least 1.
  gx_state.efb_copy.src_width = bits(v, 0, 10) + 1;
  gx_state.efb_copy.src_height = bits(v, 10, 10) + 1;
}
// The register counts 32-byte units; the mask keeps a 26-bit address aligned to 32. 0x1000 gives
// 0x20000. The result can never equal kNoAddress, which therefore still means that no destination
// was written.
void copy_destination(uint32_t, uint32_t v) { gx_state.efb_copy.dst_address = (v << 5) & 0x3FFFFE0; }

void clear_red_alpha(uint32_t, uint32_t v) {
  // The two clear registers pair the channels as red with alpha and blue with green, the first of
  // each pair in the low byte.
  gx_state.clear_color[0] = channel(v, 0);
  gx_state.clear_color[3] = channel(v, 8);
}
void clear_green_blue(uint32_t, uint32_t v) {
  gx_state.clear_color[2] = channel(v, 0);
  gx_state.clear_color[1] = channel(v, 8);
}
void clear_z(uint32_t, uint32_t v) { gx_state.clear_depth = bits(v, 0, 24); }

void copy_execute(uint32_t, uint32_t v) {
  constexpr uint32_t kToXfb = 1u << 14;
  constexpr uint32_t kClear = 1u << 11;
  if ((v & kToXfb) != 0) return;
  EfbCopy& copy = gx_state.efb_copy;
  if (copy.dst_address != kNoAddress) {
    const CopyTarget target = gx_prepare_copy(v, copy.src_width, copy.src_height, gx_state.pixel_format);
    copy.dst_format = target.format;
    copy.dst_width = target.width;
    copy.dst_height = target.height;
    copy.params_set = 1;
    const bool sized =
        target.width >= 1 && target.width <= 65535 && target.height >= 1 && target.height <= 65535;
    // The copy's size in guest memory comes from the converted format and the target size, not
    // from the EFB source. An unusable size gives 0 bytes.
    const uint32_t bytes =
        sized ? gx_texture_buffer_size(target.width, target.height, target.format, false, 0) : 0;
    const uint8_t* host = nullptr;
    uint32_t available = 0;
    // At least one byte is asked for, since the resolver refuses a length of 0. The whole range
    // must resolve, or the copy is skipped below.
    if (gx_resolve_guest_memory(copy.dst_address, std::max(bytes, 1u), GUEST_ACCESS_PHYSICAL,
                                GUEST_PURPOSE_COPY, &host, &available)) {
      copy.dst_host = reinterpret_cast<uint64_t>(host);
    } else {
      // The destination named now is not the one of an earlier copy: a
      // stale pointer would overwrite that texture instead.
      copy.dst_host = 0;
    }
  }
  if (copy.dst_host == 0) {
    log_report(kLog, LogLevel::Warning, "Skipping GXCopyTex with unresolved destination");
    return;
  }
  gx_layer_calls().efb_copy_to_texture(copy.dst_host, (v & kClear) != 0);
}

void tlut_load(uint32_t, uint32_t v) { gx_load_tlut(v); }

void texture_register(uint32_t reg, uint32_t v) {
  // Dereferenced without a test, because the register table sends just 0x80-0x9B and 0xA0-0xBB
  // here, the ranges gx_texture_register_kind accepts. Widening the table rows without that
  // function would read an empty optional.
  const std::optional<TextureRegister> r = gx_texture_register_kind(reg);
  TexObjSlot& slot = gx_state.tex_objs[r->map];
  switch (r->kind) {
    case 0:
      slot.mode0 = v;
      break;
    case 1:
      slot.mode1 = v;
      break;
    case 2:
      // New size and format bits from the guest end what was set for a host texture object, so the
      // host pointer, overrides, address and version are all reset. Assigning the flags also
      // clears the mipmapped bit, not just sets reload.
      slot.image0 = v;
      slot.format_override = kNoFormat;
      slot.host = 0;
      slot.width_override = slot.height_override = 0;
      slot.guest_address = slot.version = 0;
      slot.flags = kReloadFlag;
      break;
    case 5:
      // A new address drops the host pointer and asks for a reload, but keeps the size and format
      // overrides, which belong to the image 0 word.
      slot.image3 = v;
      slot.host = 0;
      slot.guest_address = slot.version = 0;
      slot.flags = kReloadFlag;
      break;
    case 6:
      gx_state.tlut_bound[r->map] = 1;
      gx_state.tlut_tmem[r->map] = static_cast<uint16_t>(bits(v, 0, 10));
      gx_state.tlut_format[r->map] = bits(v, 10, 2);
      break;
    default:
      break;  // image 1 and 2: only the dirty mark
  }
}

// A combiner's op, bias and scale: bias 3 turns the op into a comparison.
void combiner_op(uint32_t v, uint32_t* op, uint32_t* bias, uint32_t* scale) {
  // For bias 3, bits 20-21 choose what is compared and bit 18 chooses greater or equal: field 2
  // with bit 18 set gives 8 + 4 + 1 = 13, the BGR24 equal test. Bias and scale have no meaning
  // then and are set to 0, so they stay valid table indices.
  const uint32_t b = bits(v, 16, 2);
  if (b != 3) {
    *op = bits(v, 18, 1);
    *bias = b;
    *scale = bits(v, 20, 2);
  } else {
    *op = 8 + 2 * bits(v, 20, 2) + bits(v, 18, 1);
    *bias = 0;
    *scale = 0;
  }
}

void tev_combiner(uint32_t reg, uint32_t v) {
  // Two registers a stage, even for colour and odd for alpha: 0xC5 is the alpha half of stage 2.
  // The alpha register also carries the stage's two swap table selectors, in the bits where colour
  // has its D input.
  TevStage& t = gx_state.tev_stages[(reg - 0xC0) / 2];
  if ((reg & 1) == 0) {
    t.colorD = bits(v, 0, 4);
    t.colorC = bits(v, 4, 4);
    t.colorB = bits(v, 8, 4);
    t.colorA = bits(v, 12, 4);
    t.colorClamp = static_cast<uint8_t>(bits(v, 19, 1));
    t.colorOutReg = static_cast<int32_t>(bits(v, 22, 2));
    combiner_op(v, &t.colorOp, &t.colorBias, &t.colorScale);
  } else {
    t.tevSwapRas = static_cast<int32_t>(bits(v, 0, 2));
    t.tevSwapTex = static_cast<int32_t>(bits(v, 2, 2));
    t.alphaD = bits(v, 4, 3);
    t.alphaC = bits(v, 7, 3);
    t.alphaB = bits(v, 10, 3);
    t.alphaA = bits(v, 13, 3);
    t.alphaClamp = static_cast<uint8_t>(bits(v, 19, 1));
    t.alphaOutReg = static_cast<int32_t>(bits(v, 22, 2));
    combiner_op(v, &t.alphaOp, &t.alphaBias, &t.alphaScale);
  }
}

void tev_register(uint32_t reg, uint32_t v) {
  const uint32_t index = (reg - 0xE0) / 2;
  // Colour and constant registers share the same addresses, and bit 23 of the value tells them
  // apart. The two formats differ as well: constants are unsigned 8-bit, the others signed 11-bit.
  const bool konst = bits(v, 23, 1) != 0;
  Colour& c = konst ? gx_state.tev_konst_colors[index] : gx_state.tev_colors[index];
  const auto field = [&](uint32_t low) { return konst ? channel(v, low) : signed11(v, low); };
  // A colour arrives in two writes, red with alpha in the even register and blue with green in the
  // odd one. Each write leaves the other half as it was.
  if ((reg & 1) == 0) {
    c[0] = field(0);
    c[3] = field(12);
  } else {
    c[2] = field(0);
    c[1] = field(12);
  }
}

// Three registers feed the two fog values, so each decoder stores its raw word and recomputes both
// from all three. Values between the writes are temporary mixes of old and new.
void fog_params() {
  GxState& s = gx_state;
  const int shift = static_cast<int>(s.fog_raw_b_shift & 0x1F);
  // The 20 bits are the upper part of a float, put back in place by the shift. Raw 0x3F800 becomes
  // 0x3F800000, which is 1.0, and a shift of 2 then makes it 4.0.
  s.fog_a = std::ldexp(std::bit_cast<float>((s.fog_raw_a & 0xFFFFF) << 12), shift);
  // 8388638, not 2^23: the console's own divisor for the magnitude.
  s.fog_b = std::ldexp(static_cast<float>(s.fog_raw_b_magnitude & 0xFFFFFF) / 8388638.0f, shift - 1);
}
void fog_a(uint32_t, uint32_t v) {
  gx_state.fog_raw_a = v;
  fog_params();
}
void fog_b_magnitude(uint32_t, uint32_t v) {
  gx_state.fog_raw_b_magnitude = v;
  fog_params();
}
void fog_b_shift(uint32_t, uint32_t v) {
  gx_state.fog_raw_b_shift = v;
  fog_params();
}
void fog_type(uint32_t, uint32_t v) {
  gx_state.fog_type = bits(v, 21, 3);
  gx_state.fog_ortho = bits(v, 20, 1);
  // The shift pushes the type and projection bits out at the top, leaving the low 20 bits as the
  // upper part of a float, as for fog_a.
  gx_state.fog_c = std::bit_cast<float>(v << 12);
}
void fog_colour(uint32_t, uint32_t v) {
  gx_state.fog_color = {channel(v, 16), channel(v, 8), channel(v, 0), 1.0f};
}

void alpha_compare(uint32_t, uint32_t v) {
  GxState& s = gx_state;
  s.alpha_ref0 = bits(v, 0, 8);
  s.alpha_ref1 = bits(v, 8, 8);
  s.alpha_comp0 = bits(v, 16, 3);
  s.alpha_comp1 = bits(v, 19, 3);
  s.alpha_op = bits(v, 22, 2);
}

void konst_swap(uint32_t reg, uint32_t v) {
  // Each register does two jobs: half a swap table in its low four bits and the constant selectors
  // of two stages above them. 0xF9 sets blue and alpha of table 1 and the selectors of stages 6
  // and 7.
  TevSwap& swap = gx_state.tev_swap_tables[(reg - 0xF6) / 2];
  if ((reg & 1) == 0) {
    swap.red = bits(v, 0, 2);
    swap.green = bits(v, 2, 2);
  } else {
    swap.blue = bits(v, 0, 2);
    swap.alpha = bits(v, 2, 2);
  }
  TevStage& even = gx_state.tev_stages[2 * (reg - 0xF6)];
  TevStage& odd = gx_state.tev_stages[2 * (reg - 0xF6) + 1];
  even.kcSel = bits(v, 4, 5);
  even.kaSel = bits(v, 9, 5);
  odd.kcSel = bits(v, 14, 5);
  odd.kaSel = bits(v, 19, 5);
}

// One BP register's meaning: its decoder (none: stored only) and whether a
// change marks the state dirty.
struct BpRow {
  void (*decode)(uint32_t reg, uint32_t value) = nullptr;
  bool marks_dirty = false;
};

constexpr std::array<BpRow, 256> make_bp_table() {
  // Rows not set below keep a null decoder and no dirty mark, so those registers are just stored,
  // for other decoders to read, as the palette load does with 0x64.
  std::array<BpRow, 256> t{};
  // Both ends are inclusive. Scissor and copy registers pass false: the scissor goes straight to
  // the layer, and the copy settings are read when the copy runs.
  const auto set = [&](uint32_t first, uint32_t last, void (*decode)(uint32_t, uint32_t), bool marks) {
    for (uint32_t r = first; r <= last; ++r) t[r] = {decode, marks};
  };
  set(0x00, 0x00, gen_mode, true);
  set(0x06, 0x0E, ind_matrix, true);
  set(0x10, 0x1F, ind_order, true);
  set(0x20, 0x21, scissor, false);
  set(0x22, 0x22, line_point, true);
  set(0x25, 0x26, ind_scale, true);
  set(0x27, 0x27, ind_refs, true);
  set(0x28, 0x2F, tev_order, true);
  set(0x30, 0x3F, tex_coord_scale, true);
  set(0x40, 0x40, z_mode, true);
  set(0x41, 0x41, blend_mode, true);
  set(0x42, 0x42, constant_alpha, true);
  set(0x43, 0x43, pe_control, true);
  set(0x49, 0x49, copy_source_origin, false);
  set(0x4A, 0x4A, copy_source_size, false);
  set(0x4B, 0x4B, copy_destination, false);
  set(0x4F, 0x4F, clear_red_alpha, true);
  set(0x50, 0x50, clear_green_blue, true);
  set(0x51, 0x51, clear_z, true);
  set(0x52, 0x52, copy_execute, false);
  set(0x65, 0x65, tlut_load, false);
  set(0x80, 0x9B, texture_register, true);
  set(0xA0, 0xBB, texture_register, true);
  set(0xC0, 0xDF, tev_combiner, true);
  set(0xE0, 0xE7, tev_register, true);
  set(0xEE, 0xEE, fog_a, true);
  set(0xEF, 0xEF, fog_b_magnitude, true);
  set(0xF0, 0xF0, fog_b_shift, true);
  set(0xF1, 0xF1, fog_type, true);
  set(0xF2, 0xF2, fog_colour, true);
  set(0xF3, 0xF3, alpha_compare, true);
  set(0xF6, 0xFD, konst_swap, true);
  return t;
}
// Indexed by the top byte of a BP word, so 256 rows cover any value without a range check.
constexpr std::array<BpRow, 256> kBpTable = make_bp_table();

// ---- CP registers ----

VertexAttrFormat attr_format(uint32_t v, uint32_t count_bit, uint32_t type_low, uint32_t frac_low,
                             uint32_t frac_bits = 5) {
  return {bits(v, count_bit, 1), bits(v, type_low, 3), static_cast<uint8_t>(bits(v, frac_low, frac_bits))};
}

// Vertex format registers A, B and C of format n.
void vertex_format_a(std::array<VertexAttrFormat, kAttrCount>& f, uint32_t v) {
  f[GX_VA_POS] = attr_format(v, 0, 1, 4);
  const uint32_t normal_type = bits(v, 10, 3);
  // Normals have no fraction field in the register; it follows from the type: 6 bits for the 8-bit
  // types 0 and 1, 14 for the 16-bit types 2 and 3. A signed byte of 64 is then 1.0.
  const uint8_t normal_frac = normal_type <= 1 ? 6 : normal_type <= 3 ? 14 : 0;
  // Bit 31 takes precedence over the count in bit 9 and gives the third count value, 2.
  f[GX_VA_NRM] = {bits(v, 31, 1) != 0 ? 2u : bits(v, 9, 1), normal_type, normal_frac};
  f[GX_VA_CLR0] = {bits(v, 13, 1), bits(v, 14, 3), 0};
  f[GX_VA_CLR1] = {bits(v, 17, 1), bits(v, 18, 3), 0};
  f[GX_VA_TEX0] = attr_format(v, 21, 22, 25);
}
void vertex_format_b(std::array<VertexAttrFormat, kAttrCount>& f, uint32_t v) {
  f[GX_VA_TEX0 + 1] = attr_format(v, 0, 1, 4);
  f[GX_VA_TEX0 + 2] = attr_format(v, 9, 10, 13);
  f[GX_VA_TEX0 + 3] = attr_format(v, 18, 19, 22);
  // Texture coordinate 4 is split between registers B and C. Its members are set one by one,
  // because assigning a whole record would wipe the fraction that C supplies.
  f[GX_VA_TEX0 + 4].count = bits(v, 27, 1);
  f[GX_VA_TEX0 + 4].type = bits(v, 28, 3);
}
void vertex_format_c(std::array<VertexAttrFormat, kAttrCount>& f, uint32_t v) {
  f[GX_VA_TEX0 + 4].fraction = static_cast<uint8_t>(bits(v, 0, 5));
  f[GX_VA_TEX0 + 5] = attr_format(v, 5, 6, 9);
  f[GX_VA_TEX0 + 6] = attr_format(v, 14, 15, 18);
  f[GX_VA_TEX0 + 7] = attr_format(v, 23, 24, 27);
}

// A vertex array's base: its guest address resolved to host memory that the
// draw path then reads as big-endian guest data.
void array_base(uint32_t attr, uint32_t address) {
  const uint8_t* host = nullptr;
  uint32_t available = 0;
  // One byte is enough to ask for, since the array's length is unknown at this point; `available`
  // reports how far it may be read. On failure the earlier array stays bound.
  if (!gx_resolve_guest_memory(address, 1, GUEST_ACCESS_PHYSICAL, GUEST_PURPOSE_ARRAY, &host, &available)) {
    log_report(kLog, LogLevel::Error, "Unable to resolve CP_REG_ARRAYBASE_ID attr={} physical=0x{:08X}", attr,
               address);
    return;
  }
  ArrayRecord& a = gx_state.arrays[attr];
  // Writing the same base again keeps this frame's upload. The byte order is part of the test,
  // because a host-order array at the same pointer must still be switched to guest order.
  if (a.host == host && a.size == available && a.host_order == 0) return;
  a.host = host;
  a.size = available;
  a.host_order = 0;
  // The upload was made from the old base, so it is dropped and the array has to be uploaded again
  // before use.
  a.upload = {};
  dirty();
}

void array_stride(uint32_t attr, uint32_t value) {
  const auto stride = static_cast<uint8_t>(value);
  if (gx_state.arrays[attr].stride == stride) return;
  gx_state.arrays[attr].stride = stride;
  dirty();
}

}  // namespace

// Splits a load at 0x1000, where XF memory ends and the registers begin. Four words from 0x0FFE
// give two to memory and two to registers 0x1000 and 0x1001. `words` must hold 4 * count bytes.
void gx_decode_xf_load(uint32_t address, uint32_t count, const uint8_t* words, bool big_endian) {
  uint32_t memory = 0;
  if (address < kXfShadowFirst) {
    memory = std::min<uint32_t>(count, kXfShadowFirst - address);
    xf_memory(address, {words, memory, big_endian});
  }
  if (count > memory) xf_registers(address + memory, {words + 4 * memory, count - memory, big_endian});
}

void gx_decode_cp_write(uint8_t reg, uint32_t value) {
  GxState& s = gx_state;
  const uint32_t group = reg & 0xF0;
  const uint32_t n = reg & 0x0F;
  if (reg == 0x30) {
    s.current_pn_mtx = (value & 0x3F) / 3;
    dirty();
    return;
  }
  // Array registers count from the position attribute, so the low four bits plus GX_VA_POS give
  // the attribute. Both helpers mark the state dirty themselves, and just on a change; the cached
  // vertex size does not depend on them.
  if (group == 0xA0) return array_base(n + GX_VA_POS, value);
  if (group == 0xB0) return array_stride(n + GX_VA_POS, value);
  if (reg == 0x50) {
    // The nine matrix index attributes take one bit each, present or not. Position, normal and the
    // two colours follow with two bits each, which can also name an 8-bit or 16-bit index.
    for (uint32_t a = 0; a <= 8; ++a) s.vtx_desc[a] = bits(value, a, 1);
    for (uint32_t a = 0; a < 4; ++a) s.vtx_desc[GX_VA_POS + a] = bits(value, 9 + 2 * a, 2);
  } else if (reg == 0x60) {
    for (uint32_t a = 0; a < 8; ++a) s.vtx_desc[GX_VA_TEX0 + a] = bits(value, 2 * a, 2);
  } else if (group == 0x70 && n < kVertexFormatCount) {
    vertex_format_a(s.vtx_fmts[n], value);
  } else if (group == 0x80 && n < kVertexFormatCount) {
    vertex_format_b(s.vtx_fmts[n], value);
  } else if (group == 0x90 && n < kVertexFormatCount) {
    vertex_format_c(s.vtx_fmts[n], value);
  } else {
    return;  // 0x40 (vertex cache) and the others change nothing here
  }
  // Reached after a descriptor or format change, either of which may alter the vertex size, so the
  // cached size is marked as belonging to no format.
  s.vtx_size_fmt = kNoVertexFormat;
  dirty();
}

void gx_decode_bp_write(uint32_t word) {
  GxState& s = gx_state;
  const uint32_t reg = word >> 24;
  // A reference into the register array, so the assignments below change the stored mask itself.
  uint32_t& mask = s.bp_regs[kBpMask];
  // The mask register takes its value whole: it is not masked by itself and has no decoder.
  if (reg == kBpMask) {
    mask = word & 0xFFFFFF;
    return;
  }
  const uint32_t old = s.bp_regs[reg] & 0xFFFFFF;
  // Bits outside the mask keep their old value. With old 0x123456, mask 0x0000FF and new 0xABCDEF
  // the result is 0x1234EF.
  const uint32_t value = ((old & ~mask) | (word & mask)) & 0xFFFFFF;
  // The mask holds for one write. It is reset before the unchanged test, so a masked write that
  // changes nothing still uses it up.
  mask = 0xFFFFFF;
  // The register number stays in the top byte, so a first write of 0 to 0x41 is stored as
  // 0x41000000, differs from the initial 0 and is decoded.
  const uint32_t stored = reg << 24 | value;
  // The copy register is a command, not a setting: the same word twice means two copies, so it is
  // exempt from this test.
  if (stored == s.bp_regs[reg] && reg != kBpCopyExecute) return;
  s.bp_regs[reg] = stored;
  const BpRow& row = kBpTable[reg];
  // The value must be stored by now, because the scissor decoder reads it back from bp_regs.
  if (row.decode != nullptr) row.decode(reg, value);
  if (row.marks_dirty) dirty();
}

uint32_t gx_pixel_format(uint32_t pe_control, uint32_t z_mode_1) {
  // Formats 0 to 3 pass through and 5 becomes 7, which leaves 4 to 6 for the three subtypes of
  // format 4. The subtype comes from the other register, BP 0x42, bits 9 and 10. Unsupported
  // values are logged and fall back to 4 or 0.
  const uint32_t f = bits(pe_control, 0, 3);
  if (f < 4) return f;
  if (f == 5) return 7;
  if (f == 4) {
    const uint32_t subtype = bits(z_mode_1, 9, 2);
    if (subtype <= 2) return 4 + subtype;
    log_report(kLog, LogLevel::Warning, "command_processor: unsupported cmode1 pixel subtype {}", subtype);
    return 4;
  }
  log_report(kLog, LogLevel::Warning, "command_processor: unsupported PE pixel format {}", f);
  return 0;
}

CopyTarget gx_prepare_copy(uint32_t value, uint32_t src_width, uint32_t src_height, uint32_t pixel_format) {
  // The 4-bit selector is stored rotated, its top bit at bit 3 and the lower three at bits 4 to 6.
  // 0x38 gives 8 | 3 = 11.
  const uint32_t f = (value & 8) | ((value >> 4) & 7);
  const bool intensity = bits(value, 15, 1) != 0;
  uint32_t format = 6;
  switch (f) {
    case 0:
      format = intensity ? 0 : 0x20;
      break;
    case 2:
      format = intensity ? 2 : 0x22;
      break;
    case 3:
      format = intensity ? 3 : 0x23;
      break;
    case 7:
      format = 0x27;
      break;
    case 8:
      format = intensity ? 1 : 0x28;
      break;
    case 9:
      format = 0x29;
      break;
    case 10:
      format = 0x2A;
      break;
    case 11:
      // The one selector whose result depends on what the EFB holds: pixel format 3 gives 0x13,
      // the others 0x2B.
      format = pixel_format == 3 ? 0x13 : 0x2B;
      break;
    case 12:
      format = 0x2C;
      break;
    case 1:
    case 4:
    case 5:
    case 6:
      format = f;
      break;
    default:
      format = 6;
      break;
  }
  const bool half = bits(value, 9, 1) != 0;
  const auto size = [&](uint32_t x) {
    // Zero is raised to 1 first, and halving rounds up, so neither dimension can become 0: 5
    // becomes 3 and 1 stays 1.
    x = std::max(x, 1u);
    return half ? (x + 1) / 2 : x;
  };
  return {format, size(src_width), size(src_height)};
}

void gx_load_tlut(uint32_t value) {
  constexpr uint32_t kTlutBlockBytes = 32;
  constexpr uint32_t kEntriesPerBlock = 16;
  // Eleven bits allow at most 2047 blocks, so 2047 * 16 = 32752 entries still fit the 16-bit
  // field. A count of 0 loads nothing and leaves both palette records alone.
  const uint32_t count = bits(value, 10, 11);
  if (count == 0) return;
  GxState& s = gx_state;
  const uint32_t address_word = s.bp_regs[kBpTlutAddress] & 0xFFFFFF;
  // Ten bits, so it always fits the 1024 records of loaded_tluts; the smaller host slot array
  // needs its own test below.
  const uint32_t tmem = value & 0x3FF;
  // The load itself: count blocks of 32 bytes hold 16 entries each, the
  // bytes resolved below.
  const auto entries = static_cast<uint16_t>(count * kEntriesPerBlock);
  const uint8_t* host = nullptr;
  uint32_t available = 0;
  if (gx_resolve_guest_memory((address_word << 5) & 0x3FFFFE0, count * kTlutBlockBytes, GUEST_ACCESS_PHYSICAL,
                              GUEST_PURPOSE_TLUT, &host, &available)) {
    TlutRecord& t = s.loaded_tluts[tmem];
    t.load_word = value;
    t.address_word = address_word;
    t.entries = entries;
    t.host = reinterpret_cast<uint64_t>(host);
    t.key = tmem | 0x80000000u;
    // Counts the loads into this place so that readers can notice new contents. Wrapping skips 0,
    // the value of a record never loaded.
    t.version = t.version + 1 == 0 ? 1 : t.version + 1;
    t.flags &= static_cast<uint8_t>(~kReloadFlag);
  }
  // The host palette slot of the same number takes the count field's low
  // ten bits, plus one, as its entries (what its readers measure against
  // the bytes behind its own pointer).
  if (tmem < kTlutSlotCount) {
    s.tluts[tmem].address_word = address_word;
    s.tluts[tmem].entries = static_cast<uint16_t>(bits(value, 10, 10) + 1);
  }
}

std::optional<TextureRegister> gx_texture_register_kind(uint32_t reg) {
  // Registers come in groups of four, one per map, so the group number is the kind and the
  // remainder the map. The second block repeats the layout for maps 4 to 7: 0xA9 is kind 2, image
  // 0, of map 5.
  if (reg >= 0x80 && reg < 0x9C) return TextureRegister{(reg - 0x80) / 4, reg % 4};
  if (reg >= 0xA0 && reg < 0xBC) return TextureRegister{(reg - 0xA0) / 4, 4 + reg % 4};
  return std::nullopt;
}

}  // namespace vantor::gx
