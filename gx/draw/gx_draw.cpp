// The GX layer's draws (see gx_draw.h): measuring and staging, the merge
// with the draw before, the primitives' indices, the array uploads and the
// pipeline configuration.
#include "gx/draw/gx_draw.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "gfx/cache/pipeline_cache.h"
#include "gfx/log.h"
#include "gx/shader/config_check.h"
#include "gx/shader/gx_uniforms.h"
#include "gx/shader/shader_info.h"
#include "gx/shader/vertex_formats.h"
#include "gx/state/gx_state.h"
#include "gx/state/vertex_size.h"
#include "gx/textures/texture_binding.h"
#include "gx/textures/texture_cache.h"

namespace vantor::gx {

namespace {

constexpr LogModule kLog{"vantor::gx"};
constexpr uint32_t kFirstArrayAttr = GX_VA_POS;
constexpr uint32_t kLastArrayAttr = GX_VA_TEX7;
constexpr uint32_t kLastVertexAttr = GX_VA_TEX7;
// The cull mode that leaves nothing to draw: gx_draw, record and gx_record_draw each test for it
// before building any GPU draw.
constexpr uint32_t kCullAll = 3;
constexpr uint32_t kNbt3 = 2;

// The order of the values matters: populate_pipeline_config takes everything above DESC_INDEX16 as
// invalid with a single comparison.
enum VtxDesc : uint32_t { DESC_NONE = 0, DESC_DIRECT = 1, DESC_INDEX8 = 2, DESC_INDEX16 = 3 };

// The index scratch: one array for new draws, one for merges; main thread.
std::vector<uint16_t> new_indices;
// merge empties it on entry and again on exit, so its contents never outlive one call while its
// capacity is reused.
std::vector<uint16_t> merge_indices;

// What guest bytes already got their warning (main thread): a fault the
// game repeats every frame is said once.
std::set<std::string> warned;

// The whole text is the key, so a message that carries a value is logged once for each different
// value: primitive types 0xC0 and 0xC8 give two warnings, a thousand draws of 0xC0 give one.
void warn_once(const std::string& text) {
  if (warned.insert(text).second) log_report(kLog, LogLevel::Warning, "{}", text);
}

// The merge test asks this because a merged draw never goes through stage_arrays: added vertices
// could index further into an array than the bytes staged for the draw before.
bool indexed_arrays_in_use() {
  for (uint32_t attr = kFirstArrayAttr; attr <= kLastArrayAttr; ++attr)
    if (gx_state.vtx_desc[attr] == DESC_INDEX8 || gx_state.vtx_desc[attr] == DESC_INDEX16) return true;
  return false;
}

std::string attr_type_name(uint32_t type) {
  switch (type) {
    case DESC_NONE:
      return "GX_NONE";
    case DESC_DIRECT:
      return "GX_DIRECT";
    case DESC_INDEX8:
      return "GX_INDEX8";
    case DESC_INDEX16:
      return "GX_INDEX16";
    default:
      return fmt::format("GXAttrType({})", type);
  }
}

// Lines and points draw one quad per instance: 6 vertices are 3 separate lines, 5 joined lines as
// a strip, or 6 points. The test for 0 keeps an empty strip from wrapping to 0xFFFFFFFF instances.
// Triangle classes draw all their vertices in one instance.
uint32_t instance_count(uint8_t primitive, uint32_t count) {
  switch (primitive) {
    case GX_LINES:
      return count / 2;
    case GX_LINESTRIP:
      return count == 0 ? 0 : count - 1;
    case GX_POINTS:
      return count;
    default:
      return 1;
  }
}

// A configuration the shader generator or the pipeline builder cannot take:
// fatal in host bytes, one warning (per problem) and the draw skipped in
// guest bytes.
bool config_refused(const PipelineConfig& config, DrawOrigin origin) {
  const std::optional<std::string> problem = gx_pipeline_config_problem(config);
  if (!problem) return false;
  if (origin == DrawOrigin::Host) log_fatal(kLog, "GX draw with a state no pipeline takes: {}", *problem);
  warn_once(fmt::format("Skipping GX draws with a state no pipeline takes: {}", *problem));
  return true;
}

// Stages the arrays the draw indexes (once a frame, up to what it reaches)
// and gives the offsets of their ranges for the uniform block.
void stage_arrays(const uint32_t* extents, uint32_t offsets[kArrayStartCount]) {
  const GxLayerCalls& calls = gx_layer_calls();
  for (uint32_t k = 0; k < kArrayStartCount; ++k) {
    const uint32_t attr = kFirstArrayAttr + k;
    ArrayRecord& a = gx_state.arrays[attr];
    const uint32_t desc = gx_state.vtx_desc[attr];
    if (desc == DESC_INDEX8 || desc == DESC_INDEX16) {
      // What the indices reach is capped at the array's own size, so an index past the end never
      // makes the copy read beyond the array.
      const uint32_t needed = std::min(extents[attr], a.size);
      // A range staged earlier is reused as long as it is big enough. With 100 bytes staged, a
      // draw needing 80 keeps that range, while one needing 140 stages the array again from its
      // start and replaces the range for later draws.
      if ((a.upload.size == 0 || a.upload.size < needed) && needed != 0 && a.host != nullptr)
        a.upload = calls.push_storage(a.host, needed);
    }
    // Written for attributes without an index as well, so no slot of the offsets reaches the
    // uniform block unset.
    offsets[k] = a.upload.offset;
  }
}

void record(uint8_t primitive, uint8_t format, uint32_t vertex_count, gfx::BufferRange vertices,
            gfx::BufferRange indices, uint32_t index_count, const uint32_t* extents,
            const PipelineConfig& config, DrawOrigin origin, bool joinable) {
  if (gx_state.cull_mode == kCullAll) return;
  uint32_t array_offsets[kArrayStartCount];
  // Has to run before fill_gx_uniforms, which takes the array offsets found here.
  stage_arrays(extents, array_offsets);
  const ShaderInfo info = build_shader_info(config.shader);
  gx_prepare_textures(info);
  GxDrawData data;
  data.bind_group = gx_texture_bind_group(info, origin);
  const GxLayerCalls& calls = gx_layer_calls();
  data.pipeline = calls.gx_pipeline(config);
  data.vertices = vertices;
  data.indices = indices;
  data.uniforms = fill_gx_uniforms(info, vertices.offset, array_offsets);
  data.vertex_count = vertex_count;
  data.index_count = index_count;
  data.instance_count = instance_count(primitive, vertex_count);
  data.format = format;
  data.primitive_class = primitive_class(primitive);
  data.dst_alpha = gx_state.dst_alpha;
  data.joinable = joinable ? 1 : 0;
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::Gx, data));
  gfx::note_submitted_draw();
}

// The draw before may take this one's vertices: the state is the same
// (nothing marked dirty, so the same configuration and uniform block), its
// vertices are read directly, the pipeline, format and primitive class
// match, the draw before is drawn once, it is not host-built geometry with
// indices of its own, and the joined vertices stay addressable by 16-bit
// indices.
GxDrawData* merge_target(uint8_t primitive, uint8_t format, uint32_t count, uint64_t pipeline) {
  if (gx_state.state_dirty != 0 || indexed_arrays_in_use()) return nullptr;
  if (primitive_class(primitive) != PrimitiveClass::Triangles) return nullptr;
  gfx::DrawCommand* last = gfx::last_draw(gfx::ShaderType::Gx);
  if (last == nullptr) return nullptr;
  GxDrawData* prev = last->as<GxDrawData>();
  // The sum is taken in 64 bits so it cannot wrap. A draw of 65000 vertices can take 535 more but
  // not 536; at the full 65535 the highest index is 65534.
  if (prev->joinable == 0 || prev->instance_count != 1 ||
      prev->primitive_class != PrimitiveClass::Triangles || prev->format != format ||
      prev->pipeline != pipeline || uint64_t{prev->vertex_count} + count > kMaxDrawVertices)
    return nullptr;
  return prev;
}

void merge(GxDrawData& prev, uint8_t primitive, uint32_t count, const uint8_t* vertices, uint32_t bytes) {
  const GxLayerCalls& calls = gx_layer_calls();
  // Only the size of prev.vertices grows below, its offset stays, so the new bytes must lie
  // directly behind the ones the draw already has. That is why 0 is passed here and not the 4 a
  // new draw uses.
  const gfx::BufferRange added = calls.push_verts(vertices, bytes, 0);
  const bool had_indices = prev.index_count != 0;
  merge_indices.clear();
  // A draw without indices is a plain triangle list. Before anything but another triangle list can
  // join, its vertices need indices of their own: 3 vertices followed by a quad give 0, 1, 2 and
  // then 3, 4, 5, 5, 6, 3, an index count of 9.
  if (primitive != GX_TRIANGLES && !had_indices) {
    for (uint32_t i = 0; i < prev.vertex_count; ++i) merge_indices.push_back(static_cast<uint16_t>(i));
    prev.index_count = prev.vertex_count;
  }
  // Still 0 only when both draws are plain triangle lists; the joined draw then goes on without
  // indices.
  if (prev.index_count != 0) {
    // The base is the vertex count before this merge, so prev.vertex_count must not be raised
    // until the indices are built. The result counts the new indices alone; those of the earlier
    // vertices were counted above.
    const uint32_t n =
        gx_build_indices(merge_indices, primitive, static_cast<uint16_t>(prev.vertex_count), count);
    const uint32_t size = static_cast<uint32_t>(merge_indices.size() * sizeof(uint16_t));
    // Added indices must follow the existing ones without a gap, as only the size of the range
    // grows. A first index range starts afresh and holds the earlier vertices' indices together
    // with the new ones.
    const gfx::BufferRange range = calls.push_indices(merge_indices.data(), size, had_indices ? 0 : 4);
    if (had_indices) {
      prev.indices.size += range.size;
    } else {
      prev.indices = range;
    }
    prev.index_count += n;
  }
  prev.vertices.size += added.size;
  prev.vertex_count += count;
  merge_indices.clear();
  gfx::note_merged_draw();
}

}  // namespace

// Quads, strips and fans share a class with triangles because gx_build_indices turns them all into
// triangle lists, which lets them join one another in merge.
PrimitiveClass primitive_class(uint8_t primitive) {
  switch (primitive) {
    case GX_QUADS:
    case GX_TRIANGLES:
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
      return PrimitiveClass::Triangles;
    case GX_LINES:
    case GX_LINESTRIP:
      return PrimitiveClass::Lines;
    case GX_POINTS:
      return PrimitiveClass::Points;
    default:
      return PrimitiveClass::Unsupported;
  }
}

uint32_t gx_build_indices(std::vector<uint16_t>& out, uint8_t primitive, uint16_t base, uint32_t count) {
  const size_t start = out.size();
  // The index is cut to 16 bits, so base plus count must stay within kMaxDrawVertices;
  // merge_target checks this for merges, and gx_draw starts at 0 with a 16-bit count.
  const auto at = [&](uint32_t offset) { out.push_back(static_cast<uint16_t>(base + offset)); };
  switch (primitive) {
    case GX_QUADS:
      // Only whole quads are taken: 10 vertices give two quads, 12 indices, and the last 2
      // vertices go unused. Each quad is split along the diagonal between its corners 0 and 2.
      for (uint32_t g = 0; g + 4 <= count; g += 4) {
        for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) at(g + k);
      }
      break;
    case GX_TRIANGLES:
      for (uint32_t v = 0; v < count; ++v) at(v);
      break;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
      if (count <= 2) {
        for (uint32_t v = 0; v < count; ++v) at(v);
        break;
      }
      at(0);
      at(1);
      at(2);
      for (uint32_t v = 3; v < count; ++v) {
        // Every further fan triangle starts at the first vertex: vertex 4 adds 0, 3, 4.
        if (primitive == GX_TRIANGLEFAN) {
          at(0);
          at(v - 1);
          at(v);
        } else if ((v & 1) != 0) {
          // Every second strip triangle runs the other way round, so its first two corners are
          // swapped to give all triangles the same winding for culling: vertex 3 adds 2, 1, 3 and
          // vertex 4 adds 2, 3, 4.
          at(v - 1);
          at(v - 2);
          at(v);
        } else {
          at(v - 2);
          at(v - 1);
          at(v);
        }
      }
      break;
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS:
      // Neither base nor count plays a part: the same six indices serve every instance, and the
      // vertex count takes effect through instance_count.
      for (uint16_t k : {0, 1, 3, 3, 2, 0}) out.push_back(k);
      break;
    default:
      log_fatal(kLog, "unsupported primitive type {}", primitive);
  }
  // Counts only what this call appended, since merge may pass a vector that already holds indices.
  return static_cast<uint32_t>(out.size() - start);
}

void populate_pipeline_config(PipelineConfig& config, uint8_t primitive, uint8_t format) {
  const GxState& s = gx_state;
  ShaderConfig& c = config.shader;
  format &= 7;
  c.fogType = static_cast<uint8_t>(s.fog_type);
  c.fogOrtho = static_cast<uint8_t>(s.fog_ortho);
  // Running byte offset within one vertex. Attributes are packed in attribute order without
  // padding, so the final value is the vertex stride.
  uint32_t offset = 0;
  for (uint32_t attr = 0; attr <= kLastVertexAttr; ++attr) {
    VtxAttrConfig& a = c.attrs[attr];
    const uint32_t desc = s.vtx_desc[attr];
    if (desc == DESC_NONE) {
      a = VtxAttrConfig{};
      continue;
    }
    if (desc > DESC_INDEX16)
      log_fatal(kLog, "populate_pipeline_config: Invalid vertex type {}", attr_type_name(desc));
    const VertexAttrFormat& f = s.vtx_fmts[format][attr];
    // A normal in this form carries three separate indices per vertex when it is indexed, which
    // triples its size in the vertex below.
    const bool three = attr == GX_VA_NRM && f.count == kNbt3;
    a.type = static_cast<uint8_t>(desc);
    a.cnt = comp_cnt_count(attr, f.count);
    a.compType = static_cast<uint8_t>(f.type);
    a.offset = static_cast<uint8_t>(offset);
    a.frac = f.fraction;
    a.nbt3 = three ? 1 : 0;
    if (desc == DESC_DIRECT) {
      // Direct data reads no array, so stride and byte order are set to 0; otherwise leftover
      // array settings would make equal draws differ in configuration.
      a.arrayStride = 0;
      a.littleEndian = 0;
      offset += uint32_t{a.cnt} * comp_type_size(attr, f.type);
    } else {
      a.arrayStride = s.arrays[attr].stride;
      a.littleEndian = s.arrays[attr].host_order;
      // Here the vertex holds indices, not values: an 8-bit index takes 1 byte, and a three-index
      // normal with 16-bit indices takes 2 * 3 = 6.
      offset += (desc == DESC_INDEX8 ? 1u : 2u) * (three ? 3u : 1u);
    }
  }
  c.vtxStride = static_cast<uint8_t>(offset);
  const PrimitiveClass kind = primitive_class(primitive);
  const uint8_t mode = primitive == GX_LINES       ? 1
                       : primitive == GX_LINESTRIP ? 2
                       : primitive == GX_POINTS    ? 3
                                                   : 0;
  // Only the low two bits hold the mode; the other bits of the field are kept.
  c.primitiveMode = static_cast<uint8_t>((c.primitiveMode & ~3u) | mode);
  for (uint32_t i = 0; i < 4; ++i) c.tevSwapTable[i] = s.tev_swap_tables[i];
  // The clamp keeps the copy inside the stage arrays, while the count stored after the loop is the
  // unclamped one from the state. Stages past the count keep their defaults, so stale settings
  // there do not change the configuration.
  const uint32_t stages = std::min<uint32_t>(s.num_tev_stages, kTevStageCount);
  for (uint32_t i = 0; i < stages; ++i) c.tevStages[i] = s.tev_stages[i];
  c.tevStageCount = s.num_tev_stages;
  for (uint32_t i = 0; i < 4; ++i) {
    const ColorChannelConfig& from = s.chan_ctrl[i];
    if (from.lightingEnabled != 0) {
      c.colorChannels[i] = from;
    } else {
      // Without lighting only the material source is carried over, so leftover light settings do
      // not lead to separate pipelines.
      c.colorChannels[i] = ColorChannelConfig{};
      c.colorChannels[i].matSrc = from.matSrc;
    }
  }
  const uint32_t texgens = std::min<uint32_t>(s.num_tex_gens, kTexGenCount);
  for (uint32_t i = 0; i < texgens; ++i) c.tcgs[i] = s.tex_gens[i];
  if (s.alpha_comp0 != kCompareAlways || s.alpha_comp1 != kCompareAlways) {
    c.alphaCompare.comp0 = s.alpha_comp0;
    c.alphaCompare.ref0 = static_cast<uint8_t>(s.alpha_ref0);
    c.alphaCompare.op = s.alpha_op;
    c.alphaCompare.comp1 = s.alpha_comp1;
    c.alphaCompare.ref1 = static_cast<uint8_t>(s.alpha_ref1);
  }
  const uint32_t ind = std::min<uint32_t>(s.num_ind_stages, kIndStageCount);
  for (uint32_t i = 0; i < ind; ++i) c.indStages[i] = s.ind_stages[i];
  c.indStageCount = s.num_ind_stages;

  config.depthFunc = s.depth_func;
  // The quads built for lines and points are never culled, whatever the state says.
  config.cullMode = kind == PrimitiveClass::Triangles ? s.cull_mode : 0;
  config.blendMode = s.blend_mode;
  config.blendSrc = s.blend_src;
  config.blendDst = s.blend_dst;
  config.logicOp = s.logic_op;
  config.dstAlpha = s.dst_alpha;
  // Reads the cull mode just stored in config, not the one in the state, so lines and points
  // always take the first pair of bias values. Mode 1 takes the second pair; the clamp is shared
  // by both.
  const bool front = config.cullMode == 1;
  config.depthBiasBits = std::bit_cast<uint32_t>(s.ext_params[front ? 2 : 0]);
  config.depthBiasSlopeBits = std::bit_cast<uint32_t>(s.ext_params[front ? 3 : 1]);
  config.depthBiasClampBits = std::bit_cast<uint32_t>(s.ext_params[4]);
  config.version = kPipelineConfigVersion;
  config.sampleCount = gfx::current_sample_count();
  config.depthTest = s.z_compare_enable;
  config.depthWrite = s.z_update_enable;
  config.alphaWrite = s.alpha_update;
  config.colorWrite = s.color_update;
}

void gx_draw(uint8_t primitive, uint8_t format, uint16_t count, const uint8_t* vertices, uint32_t bytes,
             bool big_endian, DrawOrigin origin) {
  // Masked here as well as in populate_pipeline_config because the value is also recorded with the
  // draw and compared by merge_target.
  format &= 7;
  if (primitive_class(primitive) == PrimitiveClass::Unsupported) {
    if (origin == DrawOrigin::Host) log_fatal(kLog, "unsupported primitive type {}", primitive);
    warn_once(fmt::format("Skipping GX draws of unsupported primitive type 0x{:02X}", primitive));
    return;
  }
  if (count == 0) return;
  const GxLayerCalls& calls = gx_layer_calls();
  if (gx_state.cull_mode == kCullAll) {
    calls.push_verts(vertices, bytes, 4);  // staged as any draw's, never drawn
    return;
  }
  PipelineConfig config;
  populate_pipeline_config(config, primitive, format);
  // Refused before anything is staged, so a skipped draw leaves no bytes in the vertex or index
  // slices.
  if (config_refused(config, origin)) return;
  uint32_t extents[kAttrCount];
  gx_array_extents(format, count, vertices, big_endian, extents);

  // Only a draw that could join the one before asks for its pipeline id
  // here; the others get it when they are recorded.
  if (gx_state.state_dirty == 0 && gfx::last_draw(gfx::ShaderType::Gx) != nullptr &&
      primitive_class(primitive) == PrimitiveClass::Triangles) {
    if (GxDrawData* prev = merge_target(primitive, format, count, calls.gx_pipeline(config))) {
      merge(*prev, primitive, count, vertices, bytes);
      return;
    }
  }
  const gfx::BufferRange vertex_range = calls.push_verts(vertices, bytes, 4);
  gfx::BufferRange index_range{};
  uint32_t index_count = 0;
  // Plain triangles need no indices: the empty range and a count of 0 mark the draw as unindexed,
  // which merge later checks.
  if (primitive != GX_TRIANGLES) {
    new_indices.clear();
    index_count = gx_build_indices(new_indices, primitive, 0, count);
    index_range = calls.push_indices(new_indices.data(), new_indices.size() * sizeof(uint16_t), 4);
    new_indices.clear();
  }
  record(primitive, format, count, vertex_range, index_range, index_count, extents, config, origin, true);
}

void gx_record_draw(uint8_t primitive, uint8_t format, uint32_t vertex_count, gfx::BufferRange vertices,
                    gfx::BufferRange indices, uint32_t index_count, const uint32_t* extents) {
  if (gx_state.cull_mode == kCullAll) return;
  PipelineConfig config;
  populate_pipeline_config(config, primitive, format);
  // The result is not needed: with the host as origin, a problem goes to log_fatal inside the
  // call.
  config_refused(config, DrawOrigin::Host);
  record(primitive, format, vertex_count, vertices, indices, index_count, extents, config, DrawOrigin::Host,
         false);
}

// With the sizes back at 0, stage_arrays stages each array again the next time a draw indexes it,
// and no offset from the ended frame is reused.
void gx_forget_staged_arrays() {
  for (ArrayRecord& a : gx_state.arrays) a.upload = {};
}

}  // namespace vantor::gx
