// Vertex walk and vertex decoding; see plan_vertex.h.
#include "gx_runtime/plan/decode/plan_vertex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace gxruntime::plan {
namespace {

uint32_t bits(uint32_t value, int first, int count) { return (value >> first) & ((1u << count) - 1u); }

constexpr uint32_t kComponentSize[8] = {1, 1, 2, 2, 4, 4, 4, 4};
constexpr uint32_t kColourSize[6] = {2, 3, 4, 2, 3, 4};
// Normals carry a fixed fraction by format.
constexpr uint8_t kNormalShift[8] = {7, 6, 15, 14, 0, 0, 0, 0};

uint32_t input_width(uint8_t input, uint32_t size) { return input == 1 ? size : (input == 2 ? 1u : 2u); }

bool add_step(VertexWalk* walk, WalkStep step) {
  if (walk->step_count >= 24) return false;
  walk->steps[walk->step_count++] = step;
  walk->stride += step.kind <= WALK_TEXTURE_MATRIX ? 1u : input_width(step.input, step.size);
  return true;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Each 8-bit channel value as a colour component: the same quotients the
// division gives, looked up rather than divided (a division a component cost
// more than the rest of its colour).
constexpr auto kUnitChannel = [] {
  std::array<float, 256> t{};
  for (uint32_t k = 0; k < 256; ++k) t[k] = static_cast<float>(k) / 255.0f;
  return t;
}();

float channel(uint32_t value) { return kUnitChannel[value & 0xFF]; }

float expand(uint32_t value, int width) {
  // Repeat the top bits down to eight bits.
  uint32_t v = value << (8 - width);
  v |= v >> width;
  return channel(v);
}

}  // namespace

bool gxcore_derive_vertex_walk(uint32_t vcd_low, uint32_t vcd_high, const uint32_t vat[3], VertexWalk* walk) {
  *walk = VertexWalk{};
  const uint32_t a = vat[0];
  walk->scale_8bit = static_cast<uint8_t>(bits(a, 30, 1));
  if (bits(vcd_low, 0, 1)) {
    walk->has_position_matrix = 1;
    add_step(walk, {WALK_POSITION_MATRIX, 0, 1, 0, 1, 0, 0, 0, 1});
  }
  for (uint8_t n = 0; n < 8; ++n) {
    if (!bits(vcd_low, 1 + n, 1)) continue;
    walk->has_texture_matrix = 1;
    walk->texture_matrix_mask |= static_cast<uint8_t>(1u << n);
    add_step(walk, {WALK_TEXTURE_MATRIX, 0, 1, 0, 1, 0, n, 0, 1});
  }
  uint8_t pos_input = static_cast<uint8_t>(bits(vcd_low, 9, 2));
  if (pos_input == 0) return false;
  {
    uint8_t count = bits(a, 0, 1) ? 3 : 2;
    uint8_t format = static_cast<uint8_t>(bits(a, 1, 3));
    add_step(walk, {WALK_POSITION, 0, pos_input, format, count, static_cast<uint8_t>(bits(a, 4, 5)), 0, 0,
                    kComponentSize[format] * count});
  }
  uint8_t nrm_input = static_cast<uint8_t>(bits(vcd_low, 11, 2));
  if (nrm_input != 0) {
    walk->has_normal = 1;
    bool nbt = bits(a, 9, 1) != 0;
    walk->has_nbt = nbt ? 1 : 0;
    uint8_t format = static_cast<uint8_t>(bits(a, 10, 3));
    uint8_t count = nbt ? 9 : 3;
    uint32_t size = kComponentSize[format] * count;
    if (nbt && nrm_input != 1 && bits(a, 31, 1)) {
      // Three indices, one each for the normal, binormal and tangent.
      for (uint8_t part = 0; part < 3; ++part) {
        add_step(walk, {WALK_NORMAL, 1, nrm_input, format, 3, kNormalShift[format], part, 0, size});
      }
    } else {
      add_step(walk, {WALK_NORMAL, 1, nrm_input, format, count, kNormalShift[format], 0, 0, size});
    }
  }
  for (uint8_t k = 0; k < 2; ++k) {
    uint8_t input = static_cast<uint8_t>(bits(vcd_low, 13 + 2 * k, 2));
    if (input == 0) continue;
    uint8_t format = static_cast<uint8_t>(bits(a, k == 0 ? 14 : 18, 3));
    if (format > 5) return false;
    (k == 0 ? walk->has_colour0 : walk->has_colour1) = 1;
    add_step(walk,
             {WALK_COLOUR, static_cast<uint8_t>(2 + k), input, format, 4, 0, k, 0, kColourSize[format]});
  }
  // Count bit, format and shift of each coordinate: word, first bit of each.
  struct TexField {
    uint8_t word, count_bit, format_bit, shift_word, shift_bit;
  };
  static constexpr TexField kTex[8] = {{0, 21, 22, 0, 25}, {1, 0, 1, 1, 4},   {1, 9, 10, 1, 13},
                                       {1, 18, 19, 1, 22}, {1, 27, 28, 2, 0}, {2, 5, 6, 2, 9},
                                       {2, 14, 15, 2, 18}, {2, 23, 24, 2, 27}};
  for (uint8_t n = 0; n < 8; ++n) {
    uint8_t input = static_cast<uint8_t>(bits(vcd_high, 2 * n, 2));
    if (input == 0) continue;
    const TexField& f = kTex[n];
    uint8_t count = bits(vat[f.word], f.count_bit, 1) ? 2 : 1;
    uint8_t format = static_cast<uint8_t>(bits(vat[f.word], f.format_bit, 3));
    uint8_t shift = static_cast<uint8_t>(bits(vat[f.shift_word], f.shift_bit, 5));
    walk->texcoord_mask |= static_cast<uint8_t>(1u << n);
    add_step(walk, {WALK_TEXCOORD, static_cast<uint8_t>(4 + n), input, format, count, shift, n, 0,
                    kComponentSize[format] * count});
  }
  return true;
}

namespace {

// Calls f(0) ... f(N - 1), written out: the compiler leaves short loops
// rolled, and these run once per vertex and attribute.
template <uint32_t N, typename F>
void unrolled(F&& f) {
  [&]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) {
    (f(I), ...);
  }(std::make_integer_sequence<uint32_t, N>{});
}

// One colour element of format F; the switch below and the specialised
// loops share these.
template <uint32_t F>
void colour_of(const uint8_t* p, float out[4]) {
  if constexpr (F == 0) {
    uint32_t v = be16(p);
    out[0] = expand(v >> 11, 5);
    out[1] = expand((v >> 5) & 63, 6);
    out[2] = expand(v & 31, 5);
    out[3] = 1.0f;
  } else if constexpr (F == 1 || F == 2) {
    unrolled<3>([&](uint32_t i) { out[i] = channel(p[i]); });
    out[3] = 1.0f;
  } else if constexpr (F == 3) {
    uint32_t v = be16(p);
    unrolled<4>([&](uint32_t i) { out[i] = channel(((v >> (12 - 4 * i)) & 15) * 17); });
  } else if constexpr (F == 4) {
    uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    unrolled<4>([&](uint32_t i) { out[i] = expand((v >> (18 - 6 * i)) & 63, 6); });
  } else {
    unrolled<4>([&](uint32_t i) { out[i] = channel(p[i]); });
  }
}

// Component i of format F (0 u8, 1 s8, 2 u16, 3 s16, 4 and up float).
template <uint32_t F>
float component_of(const uint8_t* p, uint32_t i, float scale) {
  if constexpr (F == 0) {
    return static_cast<float>(p[i]) * scale;
  } else if constexpr (F == 1) {
    return static_cast<float>(static_cast<int8_t>(p[i])) * scale;
  } else if constexpr (F == 2) {
    return static_cast<float>(be16(p + 2 * i)) * scale;
  } else if constexpr (F == 3) {
    return static_cast<float>(static_cast<int16_t>(be16(p + 2 * i))) * scale;
  } else {
    return std::bit_cast<float>(be32(p + 4 * i));
  }
}

}  // namespace

void gxcore_decode_colour(uint32_t format, const uint8_t* p, float out[4]) {
  switch (format) {
    case 0:
      return colour_of<0>(p, out);
    case 1:
      return colour_of<1>(p, out);
    case 2:
      return colour_of<2>(p, out);
    case 3:
      return colour_of<3>(p, out);
    case 4:
      return colour_of<4>(p, out);
    case 5:
      return colour_of<5>(p, out);
    default:
      for (int i = 0; i < 4; ++i) out[i] = 1.0f;
  }
}

namespace {

// N big-endian floats as they are, bit for bit: two at a time as one
// swapped 64-bit word with its halves turned back, then one alone.
template <uint32_t N>
void copy_floats(const uint8_t* from, uint8_t* to) {
  unrolled<N / 2>([&](uint32_t pair) {
    uint64_t v;
    std::memcpy(&v, from + 8 * pair, 8);
    v = std::rotr(std::byteswap(v), 32);
    std::memcpy(to + 8 * pair, &v, 8);
  });
  if constexpr (N % 2 != 0) {
    const uint32_t v = be32(from + 4 * (N - 1));
    std::memcpy(to + 4 * (N - 1), &v, 4);
  }
}

template <uint32_t F>
void components_of(const uint8_t* p, uint32_t count, float scale, float* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = component_of<F>(p, i, scale);
}

// `count` components of one format from big-endian bytes: the format is
// chosen once per attribute rather than once per component.
void read_components(const uint8_t* p, uint32_t format, uint32_t count, float scale, float* out) {
  switch (format) {
    case 0:
      return components_of<0>(p, count, scale, out);
    case 1:
      return components_of<1>(p, count, scale, out);
    case 2:
      return components_of<2>(p, count, scale, out);
    case 3:
      return components_of<3>(p, count, scale, out);
    default:
      return components_of<4>(p, count, scale, out);
  }
}

// A vertex before its attributes: white colours, the draw's matrix row.
PlanVertex blank_vertex(uint32_t position_row) {
  PlanVertex vx{};
  vx.colour[0][0] = vx.colour[0][1] = vx.colour[0][2] = vx.colour[0][3] = 1.0f;
  vx.colour[1][0] = vx.colour[1][1] = vx.colour[1][2] = vx.colour[1][3] = 1.0f;
  vx.position_row = position_row;
  return vx;
}

const ArraySpan* span_of(const DrawRecord& record, uint8_t array) {
  for (uint32_t s = 0; s < record.span_count && s < RECORD_MAX_SPANS; ++s)
    if (record.spans[s].array == array) return &record.spans[s];
  return nullptr;
}

// Writes one attribute element into the vertex.
void put_attribute(const WalkStep& st, const uint8_t* element, float scale, PlanVertex& vx) {
  switch (st.kind) {
    case WALK_POSITION:
      read_components(element, st.format, st.count, scale, vx.position);
      return;
    case WALK_NORMAL: {
      const uint32_t csize = kComponentSize[st.format & 7];
      float* targets[3] = {vx.normal, vx.binormal, vx.tangent};
      if (st.count == 9) {
        for (uint32_t part = 0; part < 3; ++part)
          read_components(element + 3 * part * csize, st.format, 3, scale, targets[part]);
      } else {
        // A split NBT normal reads its own part of its element.
        read_components(element + st.slot * 3u * csize, st.format, 3, scale, targets[st.slot]);
      }
      return;
    }
    case WALK_COLOUR:
      gxcore_decode_colour(st.format, element, vx.colour[st.slot & 1]);
      return;
    case WALK_TEXCOORD:
      read_components(element, st.format, st.count, scale, vx.texcoord[st.slot]);
      return;
    default:
      return;
  }
}

// The fraction of a step's components: 8-bit positions and coordinates
// take their shift only under VAT A bit 30.
float step_scale(const VertexWalk& walk, const WalkStep& st) {
  const bool unscaled =
      st.format <= 1 && !walk.scale_8bit && (st.kind == WALK_POSITION || st.kind == WALK_TEXCOORD);
  // 2^-shift built from its exponent (a shift is at most 31, well inside
  // the normal floats): the library's ldexp cost more than the loop it
  // scales.
  return unscaled ? 1.0f : std::bit_cast<float>((127u - (st.shift & 31u)) << 23);
}

uint32_t step_width(const WalkStep& st) {
  return st.kind <= WALK_TEXTURE_MATRIX ? 1u : input_width(st.input, st.size);
}

// Each step as the vertex loop takes it, worked out once per draw.
struct PreparedStep {
  const WalkStep* step;
  uint32_t width;         // bytes in the vertex
  const ArraySpan* span;  // indexed steps: their resolved array
  float scale;
};

// One attribute of every vertex of a draw, taken by a loop specialised for
// its input, format and component count: the specialised decode runs the
// draw attribute by attribute, each loop free of the per-step and
// per-component switches of the general walk.
struct Column;
using ColumnLoop = bool (*)(const Column& column, uint8_t* vertices, uint32_t count);

struct Column {
  ColumnLoop loop;
  const uint8_t* at;      // the attribute's bytes in the first vertex
  uint32_t stride;        // bytes of one vertex in the payload
  uint32_t part;          // bytes into the element (a part of an NBT normal)
  uint32_t target;        // byte offset of the destination in a PlanVertex
  uint32_t size;          // bytes of one element, for the array bound
  const ArraySpan* span;  // indexed: the resolved array
  float scale;
  uint32_t offset;  // of the attribute's bytes in a vertex
  uint8_t array;    // indexed: the array it reads (0: direct)
  uint8_t indexed;
  uint8_t floats;  // direct float components, which a group of columns may take (0: none)
  // A group of direct float columns: each one's bytes in a vertex (its
  // offset and part) and its destination.
  uint16_t group_at[3];
  uint16_t group_target[3];
};

// The array an indexed column reads, held in locals so that the stores into
// the vertices do not make the compiler read the column again.
struct ArrayView {
  const uint8_t* host;
  uint64_t stride;
  uint64_t available;
};

// Input 1 direct, 2 8-bit index, 3 16-bit index: the element whose bytes
// start at `at` in the vertex, or null when an index lies outside its
// array.
template <uint32_t Input>
const uint8_t* element_of(const uint8_t* at, const ArrayView& array, uint32_t size) {
  if constexpr (Input == 1) {
    return at;
  } else {
    const uint32_t index = Input == 2 ? at[0] : be16(at);
    const uint64_t start = index * array.stride;
    if (start + size > array.available) return nullptr;
    return array.host + start;
  }
}

ArrayView array_of(const Column& c) {
  if (c.span == nullptr) return {};
  return {c.span->host, c.span->stride, c.span->available};
}

template <uint32_t Input, uint32_t F, uint32_t Count>
bool component_loop(const Column& c, uint8_t* vertices, uint32_t count) {
  const ArrayView array = array_of(c);
  const uint8_t* at = c.at;
  const size_t stride = c.stride;
  const uint32_t part = c.part, size = c.size;
  const float scale = c.scale;
  uint8_t* target = vertices + c.target;
  for (uint32_t v = 0; v < count; ++v, at += stride, target += sizeof(PlanVertex)) {
    const uint8_t* element = element_of<Input>(at, array, size);
    if (element == nullptr) return false;
    element += part;
    if constexpr (F == 4) {
      copy_floats<Count>(element, target);
    } else {
      float* out = reinterpret_cast<float*>(target);
      unrolled<Count>([&](uint32_t i) { out[i] = component_of<F>(element, i, scale); });
    }
  }
  return true;
}

template <uint32_t Input, uint32_t F>
bool colour_loop(const Column& c, uint8_t* vertices, uint32_t count) {
  const ArrayView array = array_of(c);
  const uint8_t* at = c.at;
  const size_t stride = c.stride;
  const uint32_t size = c.size;
  uint8_t* target = vertices + c.target;
  for (uint32_t v = 0; v < count; ++v, at += stride, target += sizeof(PlanVertex)) {
    const uint8_t* element = element_of<Input>(at, array, size);
    if (element == nullptr) return false;
    colour_of<F>(element, reinterpret_cast<float*>(target));
  }
  return true;
}

// Up to three direct float attributes in one pass over the vertices: the
// common layouts (float positions, normals and coordinates) then pay one
// loop's steps a vertex, not one a column.
template <uint32_t N0, uint32_t N1, uint32_t N2>
bool float_group_loop(const Column& c, uint8_t* vertices, uint32_t count) {
  const uint8_t* at = c.at;
  const size_t stride = c.stride;
  const size_t a0 = c.group_at[0], a1 = c.group_at[1], a2 = c.group_at[2];
  const size_t t0 = c.group_target[0], t1 = c.group_target[1], t2 = c.group_target[2];
  uint8_t* target = vertices;
  for (uint32_t v = 0; v < count; ++v, at += stride, target += sizeof(PlanVertex)) {
    copy_floats<N0>(at + a0, target + t0);
    copy_floats<N1>(at + a1, target + t1);
    if constexpr (N2 != 0) copy_floats<N2>(at + a2, target + t2);
  }
  return true;
}

template <typename T>
bool matrix_loop(const Column& c, uint8_t* vertices, uint32_t count) {
  const uint8_t* at = c.at;
  const size_t stride = c.stride;
  uint8_t* target = vertices + c.target;
  for (uint32_t v = 0; v < count; ++v, at += stride, target += sizeof(PlanVertex)) {
    *reinterpret_cast<T*>(target) = *at;
  }
  return true;
}

// The loops by input (1-3), format (0-3, then float) and count (1-3).
template <uint32_t Input, uint32_t F>
constexpr ColumnLoop kComponentLoops[3] = {component_loop<Input, F, 1>, component_loop<Input, F, 2>,
                                           component_loop<Input, F, 3>};
template <uint32_t Input>
constexpr const ColumnLoop* kComponentsByFormat[5] = {kComponentLoops<Input, 0>, kComponentLoops<Input, 1>,
                                                      kComponentLoops<Input, 2>, kComponentLoops<Input, 3>,
                                                      kComponentLoops<Input, 4>};
constexpr const ColumnLoop* const* kComponentsByInput[3] = {kComponentsByFormat<1>, kComponentsByFormat<2>,
                                                            kComponentsByFormat<3>};
template <uint32_t Input>
constexpr ColumnLoop kColourLoops[6] = {colour_loop<Input, 0>, colour_loop<Input, 1>, colour_loop<Input, 2>,
                                        colour_loop<Input, 3>, colour_loop<Input, 4>, colour_loop<Input, 5>};
constexpr const ColumnLoop* kColoursByInput[3] = {kColourLoops<1>, kColourLoops<2>, kColourLoops<3>};
// The group loops by each member's count (1-3; the third 0 when there are
// two).
template <uint32_t N0, uint32_t N1>
constexpr ColumnLoop kFloatGroupThirds[4] = {float_group_loop<N0, N1, 0>, float_group_loop<N0, N1, 1>,
                                             float_group_loop<N0, N1, 2>, float_group_loop<N0, N1, 3>};
template <uint32_t N0>
constexpr const ColumnLoop* kFloatGroupSeconds[3] = {kFloatGroupThirds<N0, 1>, kFloatGroupThirds<N0, 2>,
                                                     kFloatGroupThirds<N0, 3>};
constexpr const ColumnLoop* const* kFloatGroups[3] = {kFloatGroupSeconds<1>, kFloatGroupSeconds<2>,
                                                      kFloatGroupSeconds<3>};

// The bits of VertexBlank::written for `bytes` at `target` in a vertex: a
// bit a word, but a bit a byte for the texture matrix indices, which are
// written one by one.
constexpr uint32_t kTexmtxAt = offsetof(PlanVertex, texture_matrix);
constexpr uint32_t kTexmtxBit = sizeof(PlanVertex) / 4;
static_assert(kTexmtxAt % 4 == 0 && kTexmtxBit + 8 < 63);
uint64_t written_bits(uint32_t target, uint32_t bytes) {
  uint64_t bits = 0;
  for (uint32_t at = target; at < target + bytes;) {
    if (at >= kTexmtxAt && at < kTexmtxAt + 8) {
      bits |= uint64_t{1} << (kTexmtxBit + at - kTexmtxAt);
      at += 1;
    } else {
      bits |= uint64_t{1} << (at / 4);
      at += 4;
    }
  }
  return bits;
}

// A walk's steps as columns; at most 26 (an unsplit NBT normal takes three).
constexpr uint32_t kMaxColumns = 26;
struct Columns {
  Column column[kMaxColumns];
  uint32_t count = 0;
  uint64_t written = 0;  // what the columns write, as VertexBlank::written
  void add(const Column& c, uint32_t bytes) {
    column[count++] = c;
    written |= written_bits(c.target, bytes);
  }
};

// Direct float columns taken three (or two) at a time by one group loop;
// the others stay as they are. Columns write apart, so their order does not
// matter.
void group_direct_floats(Columns& out) {
  uint32_t floats[kMaxColumns];
  uint32_t float_count = 0;
  Columns grouped;
  grouped.written = out.written;
  for (uint32_t k = 0; k < out.count; ++k) {
    if (out.column[k].floats != 0) {
      floats[float_count++] = k;
    } else {
      grouped.column[grouped.count++] = out.column[k];
    }
  }
  if (float_count < 2) return;
  for (uint32_t first = 0; first < float_count;) {
    const uint32_t n = std::min(float_count - first, 3u);
    if (n == 1) {
      grouped.column[grouped.count++] = out.column[floats[first]];
      break;
    }
    Column g{};
    g.stride = out.column[floats[first]].stride;
    uint32_t counts[3] = {0, 0, 0};
    for (uint32_t m = 0; m < n; ++m) {
      const Column& c = out.column[floats[first + m]];
      counts[m] = c.floats;
      g.group_at[m] = static_cast<uint16_t>(c.offset + c.part);
      g.group_target[m] = static_cast<uint16_t>(c.target);
    }
    g.loop = kFloatGroups[counts[0] - 1][counts[1] - 1][counts[2]];
    grouped.column[grouped.count++] = g;
    first += n;
  }
  out = grouped;
}

// A walk's columns, what they are for any draw of its layout: each
// attribute's offset in the vertex and, for an indexed one, the array it
// reads. False when a step cannot be taken by a column (the general walk
// then takes the draw).
bool layout_columns(const VertexWalk& walk, Columns& out) {
  out.count = 0;
  out.written = 0;
  uint32_t offset = 0;
  for (uint32_t k = 0; k < walk.step_count; ++k) {
    const WalkStep& st = walk.steps[k];
    Column c{};
    c.offset = offset;
    c.stride = walk.stride;
    c.size = st.size;
    offset += step_width(st);
    if (st.kind == WALK_POSITION_MATRIX) {
      c.loop = matrix_loop<uint32_t>;
      c.target = offsetof(PlanVertex, position_row);
      out.add(c, sizeof(uint32_t));
      continue;
    }
    if (st.kind == WALK_TEXTURE_MATRIX) {
      if (st.slot >= 8) continue;
      c.loop = matrix_loop<uint8_t>;
      c.target = static_cast<uint32_t>(offsetof(PlanVertex, texture_matrix) + st.slot);
      out.add(c, 1);
      continue;
    }
    if (st.input < 1 || st.input > 3) return false;
    if (st.input != 1) {
      c.indexed = 1;
      c.array = st.array;
    }
    c.scale = step_scale(walk, st);
    const ColumnLoop* const* by_format = kComponentsByInput[st.input - 1];
    const uint32_t format = st.format < 4 ? st.format : 4;
    const bool direct_float = st.input == 1 && format == 4;
    switch (st.kind) {
      case WALK_POSITION:
        if (st.count < 1 || st.count > 3) return false;
        c.loop = by_format[format][st.count - 1];
        c.target = offsetof(PlanVertex, position);
        c.floats = direct_float ? st.count : 0;
        out.add(c, st.count * 4u);
        break;
      case WALK_TEXCOORD:
        if (st.count < 1 || st.count > 2 || st.slot >= 8) return false;
        c.loop = by_format[format][st.count - 1];
        c.target = static_cast<uint32_t>(offsetof(PlanVertex, texcoord) + st.slot * sizeof(float[2]));
        c.floats = direct_float ? st.count : 0;
        out.add(c, st.count * 4u);
        break;
      case WALK_COLOUR:
        if (st.format > 5) return false;
        c.loop = kColoursByInput[st.input - 1][st.format];
        c.target = static_cast<uint32_t>(offsetof(PlanVertex, colour) + (st.slot & 1) * sizeof(float[4]));
        out.add(c, sizeof(float[4]));
        break;
      case WALK_NORMAL: {
        constexpr uint32_t kTargets[3] = {offsetof(PlanVertex, normal), offsetof(PlanVertex, binormal),
                                          offsetof(PlanVertex, tangent)};
        const uint32_t csize = kComponentSize[st.format & 7];
        c.loop = by_format[format][2];
        c.floats = direct_float ? 3 : 0;
        if (st.count == 9) {
          for (uint32_t part = 0; part < 3; ++part) {
            c.part = 3 * part * csize;
            c.target = kTargets[part];
            out.add(c, sizeof(float[3]));
          }
        } else {
          if (st.slot >= 3) return false;
          c.part = st.slot * 3u * csize;
          c.target = kTargets[st.slot];
          out.add(c, sizeof(float[3]));
        }
        break;
      }
      default:
        return false;
    }
  }
  group_direct_floats(out);
  return true;
}

}  // namespace

const char* gxcore_decode_vertices_general(const VertexWalk& walk, const DrawRecord& record,
                                           std::vector<PlanVertex>& out) {
  const uint8_t* payload = record.vertex_bytes().data();
  const uint64_t payload_size = record.vertex_bytes().size();
  out.assign(record.vertex_count, blank_vertex(record.state.position_matrix * 3u));
  PreparedStep steps[24];
  // The fast walk needs every vertex inside the payload and every indexed
  // array resolved; anything else takes the checked walk below, which finds
  // the first failure in vertex order.
  bool fast = uint64_t{record.vertex_count} * walk.stride <= payload_size;
  for (uint32_t k = 0; k < walk.step_count; ++k) {
    const WalkStep& st = walk.steps[k];
    PreparedStep& p = steps[k];
    p.step = &st;
    p.width = step_width(st);
    p.scale = step_scale(walk, st);
    p.span = nullptr;
    if (st.kind > WALK_TEXTURE_MATRIX && st.input != 1) {
      p.span = span_of(record, st.array);
      if (p.span == nullptr || !p.span->resolved || p.span->host == nullptr) fast = false;
    }
  }
  for (uint32_t v = 0; v < record.vertex_count; ++v) {
    PlanVertex& vx = out[v];
    uint64_t offset = uint64_t{v} * walk.stride;
    for (uint32_t k = 0; k < walk.step_count; ++k) {
      const PreparedStep& p = steps[k];
      const WalkStep& st = *p.step;
      if (!fast && offset + p.width > payload_size) return "payload overrun";
      const uint8_t* at = payload + offset;
      offset += p.width;
      if (st.kind == WALK_POSITION_MATRIX) {
        vx.position_row = at[0];
        continue;
      }
      if (st.kind == WALK_TEXTURE_MATRIX) {
        if (st.slot < 8) vx.texture_matrix[st.slot] = at[0];
        continue;
      }
      const uint8_t* element = at;
      if (st.input != 1) {
        const uint32_t index = st.input == 2 ? at[0] : be16(at);
        const ArraySpan* span = p.span;
        if (span == nullptr || !span->resolved || span->host == nullptr) {
          return "indexed attr has no resolved array";
        }
        const uint64_t start = uint64_t{index} * span->stride;
        if (start + st.size > span->available) return "indexed element outside resolved array";
        element = span->host + start;
      }
      put_attribute(st, element, p.scale, vx);
    }
  }
  return nullptr;
}

namespace {

// The columns of the last layout this thread decoded: runs of draws share
// one. Its walk is compared as its steps in use and the fields after the
// steps, up to the last (no padding in between): the columns are made of
// nothing else.
struct ColumnMemo {
  uint8_t valid = 0;
  uint8_t usable = 0;  // the layout's steps all make columns
  VertexWalk walk{};
  Columns columns;
};
thread_local ColumnMemo t_columns;
constexpr size_t kWalkTail = offsetof(VertexWalk, step_count);
constexpr size_t kWalkTailBytes =
    offsetof(VertexWalk, scale_8bit) + sizeof(VertexWalk::scale_8bit) - kWalkTail;

bool same_layout(const VertexWalk& a, const VertexWalk& b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const uint8_t*>(&b);
  if (std::memcmp(pa + kWalkTail, pb + kWalkTail, kWalkTailBytes) != 0) return false;
  const size_t steps = a.step_count < 24 ? a.step_count : 24;
  return std::memcmp(a.steps, b.steps, steps * sizeof(WalkStep)) == 0;
}

const Columns* columns_for(const VertexWalk& walk) {
  ColumnMemo& m = t_columns;
  if (!m.valid || !same_layout(m.walk, walk)) {
    m.walk = walk;
    m.usable = layout_columns(walk, m.columns) ? 1 : 0;
    m.valid = 1;
  }
  return m.usable ? &m.columns : nullptr;
}

// Column k of the layout on this draw's payload and arrays; false when its
// array is not resolved.
bool bind_column(const Column& layout, const DrawRecord& record, Column& c) {
  c = layout;
  c.at = record.vertex_bytes().data() + layout.offset;
  if (!layout.indexed) return true;
  c.span = span_of(record, layout.array);
  return c.span != nullptr && c.span->resolved && c.span->host != nullptr;
}

}  // namespace

const char* gxcore_decode_vertices(const VertexWalk& walk, const DrawRecord& record,
                                   std::vector<PlanVertex>& out, VertexBlank* blank) {
  // A payload that does not hold every vertex, a step no column takes or an
  // unresolved array: the general walk finds the failure in vertex order.
  // It writes every vertex whole, and vouches for nothing it leaves.
  auto general = [&] {
    if (blank != nullptr) *blank = VertexBlank{};
    return gxcore_decode_vertices_general(walk, record, out);
  };
  const Columns* columns = columns_for(walk);
  if (columns == nullptr || uint64_t{record.vertex_count} * walk.stride > record.vertex_bytes().size())
    return general();
  Column bound[kMaxColumns];
  for (uint32_t k = 0; k < columns->count; ++k)
    if (!bind_column(columns->column[k], record, bound[k])) return general();
  // The blank's row, where no matrix index writes it.
  constexpr uint64_t kRowBit = uint64_t{1} << (offsetof(PlanVertex, position_row) / 4);
  const uint32_t row = record.state.position_matrix * 3u;
  const VertexBlank tag{columns->written | uint64_t{1} << 63, (columns->written & kRowBit) ? 0u : row};
  // The vertices whose unwritten parts hold the blank already; the rest
  // are made blank whole.
  const size_t keep = blank != nullptr && blank->written == tag.written && blank->row == tag.row
                          ? std::min<size_t>(out.size(), record.vertex_count)
                          : 0;
  out.resize(keep);
  out.insert(out.end(), record.vertex_count - keep, blank_vertex(row));
  if (blank != nullptr) *blank = tag;
  // No vertices: nothing to place, and no storage to place it in.
  if (out.empty()) return nullptr;
  uint8_t* vertices = reinterpret_cast<uint8_t*>(out.data());
  for (uint32_t k = 0; k < columns->count; ++k) {
    const Column& c = bound[k];
    // An index outside its array: the general walk names the first such
    // failure in vertex order.
    if (!c.loop(c, vertices, record.vertex_count)) return general();
  }
  return nullptr;
}

}  // namespace gxruntime::plan
