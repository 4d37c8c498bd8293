// The size of one vertex under the current vertex descriptor and a vertex
// format, and the extents a draw's indices reach into its arrays. The
// command processor measures every draw with these before anything reads
// its vertices. Main thread.
#pragma once

#include <cstdint>

#include "gx/shader/shader_config.h"

namespace vantor::gx {

// Bytes per vertex of format 0-7; cached in GxState until the descriptor or
// a format changes. A component type outside comp_type_size's table is fatal.
uint32_t gx_vertex_size(uint32_t format);
// The same without the fatal path: false when a present attribute's
// component type has no size (the vertices cannot be measured); that
// attribute and its type then go to the last two places, when given.
bool gx_vertex_size_known(uint32_t format, uint32_t* size, uint32_t* unknown_attr = nullptr,
                          uint32_t* unknown_type = nullptr);

// For each attribute 9-20 that is indexed: the bytes its largest index
// reaches into its array ((index + 1) x stride); 0 for the others. `bytes`
// holds `count` vertices of the format.
void gx_array_extents(uint32_t format, uint32_t count, const uint8_t* bytes, bool big_endian,
                      uint32_t extents[kAttrCount]);

}  // namespace vantor::gx
