// GX vertex attribute formats in bytes and components, and the names GX
// enumerations take in the layer's messages. The vertex walk of the command
// processor, the draw path's layout of a vertex and the vertex stage
// generator size attributes through these two functions.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::gx {

// GX attribute numbers the layer names.
enum GxAttr : uint32_t {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX = 1,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
  GX_VA_TEX7 = 20,
  GX_POS_MTX_ARRAY = 21,
  GX_LIGHT_ARRAY = 24,
  GX_VA_NBT = 25,
  GX_VA_NULL = 255,
};

// Bytes of one attribute's data: 1 for the matrix indices, the whole colour
// for the colours, one component otherwise. A type outside the table is
// fatal; comp_type_known asks first.
uint8_t comp_type_size(uint32_t attr, uint32_t compType);
bool comp_type_known(uint32_t attr, uint32_t compType);
// Components of one attribute (position 2 or 3, normal 3 or 9, texture
// coordinate 1 or 2, others 1); a count outside the table, or an attribute
// above 20, is fatal.
uint8_t comp_cnt_count(uint32_t attr, uint32_t cnt);

// "GX_VA_POS", ..., or "GXAttr(30)" for a number outside the table; the same
// for component types, counts and colour channels.
std::string gx_attr_name(uint32_t attr);
std::string gx_comp_type_name(uint32_t compType);
std::string gx_comp_cnt_name(uint32_t cnt);
std::string gx_channel_name(uint32_t channel);

}  // namespace vantor::gx
