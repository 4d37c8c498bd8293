// The front end's register state written out as ordinary GX commands (CP
// loads, XF loads, BP writes), for quick states and the start of GX traces:
// running the bytes through a reset front end rebuilds the same shadows.
#include <utility>

#include "gx_runtime/frontend/frontend_internal.h"

namespace {

void push_cp(std::vector<uint8_t>& out, uint8_t reg, uint32_t value) {
  out.push_back(0x08);
  out.push_back(reg);
  byte_vector_push_u32_be(out, value);
}

void push_bp(std::vector<uint8_t>& out, uint32_t word) {
  out.push_back(0x61);
  byte_vector_push_u32_be(out, word);
}

// XF words in address order, emitted as loads of at most 16 consecutive
// addresses.
void push_xf(std::vector<uint8_t>& out, const std::vector<std::pair<uint32_t, uint32_t>>& words) {
  size_t k = 0;
  while (k < words.size()) {
    size_t run = 1;
    while (k + run < words.size() && run < 16 && words[k + run].first == words[k].first + run) ++run;
    out.push_back(0x10);
    byte_vector_push_u32_be(out, static_cast<uint32_t>(run - 1) << 16 | words[k].first);
    for (size_t r = 0; r < run; ++r) byte_vector_push_u32_be(out, words[k + r].second);
    k += run;
  }
}

bool never_written_out(uint32_t reg) {
  switch (reg) {
    case 0x45:
    case 0x47:
    case 0x48:
    case 0x52:
    case 0x55:
    case 0x56:
    case 0x57:
    case 0x63:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xFE:
      return true;
    default:
      return false;
  }
}

bool is_tlut_binding(uint32_t reg) { return (reg >= 0x98 && reg <= 0x9B) || (reg >= 0xB8 && reg <= 0xBB); }

}  // namespace

void byte_vector_push_u32_be(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> frontend_serialize_state() {
  const RetailFrontendContext& c = frontend_context();
  std::vector<uint8_t> out;
  out.reserve(16 * 1024);

  for (uint8_t j = 0; j < 16; ++j) {
    if (c.arrays[j].base_written) push_cp(out, static_cast<uint8_t>(0xA0 + j), c.arrays[j].base);
    if (c.arrays[j].stride_written) push_cp(out, static_cast<uint8_t>(0xB0 + j), c.arrays[j].stride);
  }
  for (uint8_t j = 0; j < 8; ++j)
    for (uint8_t g = 0; g < 3; ++g)
      if (c.vat_written[j][g]) push_cp(out, static_cast<uint8_t>(0x70 + 0x10 * g + j), c.vat[j][g]);
  if (c.vcd_low_written) push_cp(out, 0x50, c.vcd_low);
  if (c.vcd_high_written) push_cp(out, 0x60, c.vcd_high);
  push_cp(out, 0x30, c.matrix_index);

  const XfShadow& xf = c.xf;
  std::vector<std::pair<uint32_t, uint32_t>> words;
  for (uint32_t m = 0; m < 10; ++m)
    for (uint32_t w = 0; w < 12; ++w)
      if (xf.position_mask[m] >> w & 1) words.emplace_back(12 * m + w, xf.position[m][w]);
  for (uint32_t m = 0; m < 11; ++m)
    for (uint32_t w = 0; w < 12; ++w)
      if (xf.texture_mask[m] >> w & 1) words.emplace_back(120 + 12 * m + w, xf.texture[m][w]);
  for (uint32_t m = 0; m < 11; ++m)
    for (uint32_t w = 0; w < 9 && 0x400 + 9 * m + w <= 0x45F; ++w)
      if (xf.normal_mask[m] >> w & 1) words.emplace_back(0x400 + 9 * m + w, xf.normal[m][w]);
  for (uint32_t r = 0; r < 64; ++r)
    for (uint32_t w = 0; w < 4; ++w)
      if (xf.post_mask[r] >> w & 1) words.emplace_back(0x500 + 4 * r + w, xf.post[r][w]);
  for (uint32_t l = 0; l < 8; ++l)
    for (uint32_t w = 0; w < 16; ++w)
      if (xf.light_mask[l] >> w & 1) words.emplace_back(0x600 + 16 * l + w, xf.light[l][w]);
  for (uint32_t k = 0; k < 9; ++k)
    if (xf.registers_1009_mask >> k & 1) words.emplace_back(0x1009 + k, xf.registers_1009[k]);
  if (xf.dual_texture_written) words.emplace_back(0x1012, xf.dual_texture);
  for (uint32_t k = 0; k < 64; ++k)
    if (xf.registers_1018_mask >> k & 1) words.emplace_back(0x1018 + k, xf.registers_1018[k]);
  push_xf(out, words);

  for (uint32_t k = 0; k < 256; ++k) {
    if (k == 0x80) {
      // Bindings and TLUT loads before any image register, so that replayed
      // texture events carry their TLUTs.
      for (uint32_t reg : {0x98u, 0x99u, 0x9Au, 0x9Bu, 0xB8u, 0xB9u, 0xBAu, 0xBBu})
        if (c.bp_written[reg]) push_bp(out, reg << 24 | c.bp[reg]);
    }
    if (k == 0x64) {
      for (uint32_t t = 0; t < 1024; ++t) {
        const TlutRecord& tlut = c.tluts[t];
        if (!tlut.valid || tlut.entries <= 15) continue;
        push_bp(out, 0x64u << 24 | ((tlut.address >> 5) & 0xFFFFFF));
        push_bp(out, 0x65u << 24 | ((uint32_t{tlut.entries} << 6) & 0x3FFC00) | t);
      }
      if (c.bp_written[0x64]) push_bp(out, 0x64u << 24 | c.bp[0x64]);
      continue;
    }
    if (is_tlut_binding(k) || !c.bp_written[k] || never_written_out(k)) continue;
    if (k >= 0xE0 && k <= 0xE7) {
      // The TEV register holds a colour and a konst value; the other one goes
      // first so that the shadow's own value is the last written.
      const uint32_t own = (c.bp[k] >> 23) & 1;
      const uint32_t other = own ^ 1;
      if (c.tev_colour_written[k - 0xE0][other]) push_bp(out, k << 24 | c.tev_colour[k - 0xE0][other]);
    }
    push_bp(out, k << 24 | c.bp[k]);
  }
  return out;
}
