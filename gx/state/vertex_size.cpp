// Vertex sizes and array extents from GxState's vertex descriptor and
// formats (see vertex_size.h).
#include "gx/state/vertex_size.h"

#include <algorithm>

#include "gx/shader/vertex_formats.h"
#include "gx/state/gx_state.h"

namespace vantor::gx {

namespace {

constexpr uint32_t kLastVertexAttr = GX_VA_TEX7;
constexpr uint32_t kNbt3 = 2;  // the normal's count with three indices

enum VtxDesc : uint32_t { DESC_NONE = 0, DESC_DIRECT = 1, DESC_INDEX8 = 2, DESC_INDEX16 = 3 };

bool three_indices(uint32_t attr, const VertexAttrFormat& f) { return attr == GX_VA_NRM && f.count == kNbt3; }

// Bytes of one attribute in the vertex; false when its type has no size.
bool attr_bytes(uint32_t attr, const VertexAttrFormat& f, uint32_t* bytes) {
  // A normal with three indices takes one index each for its three vectors, so it fills 3 bytes
  // with 8-bit indices and 6 with 16-bit ones.
  const uint32_t index_scale = three_indices(attr, f) ? 3 : 1;
  switch (gx_state.vtx_desc[attr]) {
    case DESC_NONE:
      *bytes = 0;
      return true;
    case DESC_INDEX8:
      *bytes = index_scale;
      return true;
    case DESC_INDEX16:
      *bytes = 2 * index_scale;
      return true;
    // Only direct data depends on the component type, so an unknown type under an absent or
    // indexed attribute does not fail the measurement.
    default:
      if (!comp_type_known(attr, f.type)) return false;
      *bytes = uint32_t{comp_cnt_count(attr, f.count)} * comp_type_size(attr, f.type);
      return true;
  }
}

// Sums the attribute sizes of one format and keeps the result in a single cache entry keyed by the
// format. A hit skips the descriptors and formats altogether, so code that changes either must
// also invalidate vtx_size_fmt with a value outside 0-7.
bool measure(uint32_t format, uint32_t* size, bool fatal, uint32_t* unknown_attr = nullptr,
             uint32_t* unknown_type = nullptr) {
  GxState& s = gx_state;
  format &= 7;
  if (s.vtx_size_fmt == format) {
    *size = s.vtx_size_cached;
    return true;
  }
  uint32_t total = 0;
  for (uint32_t attr = 0; attr <= kLastVertexAttr; ++attr) {
    const VertexAttrFormat& f = s.vtx_fmts[format][attr];
    uint32_t bytes = 0;
    if (!attr_bytes(attr, f, &bytes)) {
      if (unknown_attr != nullptr) *unknown_attr = attr;
      if (unknown_type != nullptr) *unknown_type = f.type;
      // The caller's size and the cache both stay untouched on this path.
      if (!fatal) return false;
      comp_type_size(attr, f.type);  // the table's own fatal message
    }
    total += bytes;
  }
  s.vtx_size_cached = static_cast<uint16_t>(total);
  s.vtx_size_fmt = format;
  *size = total;
  return true;
}

}  // namespace

uint32_t gx_vertex_size(uint32_t format) {
  uint32_t size = 0;
  measure(format, &size, true);
  return size;
}

bool gx_vertex_size_known(uint32_t format, uint32_t* size, uint32_t* unknown_attr, uint32_t* unknown_type) {
  return measure(format, size, false, unknown_attr, unknown_type);
}

// Each extent is in bytes from the array's start and stays 0 for attributes without indices. The
// caller must supply `count` whole vertices, since no length is checked here.
void gx_array_extents(uint32_t format, uint32_t count, const uint8_t* bytes, bool big_endian,
                      uint32_t extents[kAttrCount]) {
  std::fill(extents, extents + kAttrCount, 0u);
  const GxState& s = gx_state;
  const uint8_t* p = bytes;
  for (uint32_t v = 0; v < count; ++v) {
    for (uint32_t attr = 0; attr <= kLastVertexAttr; ++attr) {
      const VertexAttrFormat& f = s.vtx_fmts[format & 7][attr];
      const uint32_t desc = s.vtx_desc[attr];
      uint32_t size = 0;
      if (!attr_bytes(attr, f, &size)) return;  // unmeasurable: the caller never gets here
      // Attributes before GX_VA_POS get no extent, but p must still step over their bytes.
      if (attr >= GX_VA_POS && (desc == DESC_INDEX8 || desc == DESC_INDEX16)) {
        const uint32_t wide = desc == DESC_INDEX16 ? 2 : 1;
        // Three-index normals go round three times, all raising the same extent.
        for (uint32_t k = 0; k < size; k += wide) {
          const uint32_t index = wide == 1    ? p[k]
                                 : big_endian ? uint32_t(p[k]) << 8 | p[k + 1]
                                              : p[k] | uint32_t(p[k + 1]) << 8;
          // The highest index decides: index 4 with stride 12 needs (4 + 1) * 12 = 60 bytes.
          extents[attr] = std::max(extents[attr], (index + 1) * s.arrays[attr].stride);
        }
      }
      p += size;
    }
  }
}

}  // namespace vantor::gx
