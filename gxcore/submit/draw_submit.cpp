// Draw submission (see draw_submit.h): rejection, EFB scale, viewport and
// scissor, the texture bind group through the texture key cache, the
// uniform blocks through their once-per-frame caches, the pipeline through
// the last-pipeline cache, the merge into the previous draw, and recording.
#include "gxcore/submit/draw_submit.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/staging.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/view/gx_view.h"
#include "gfx/view/target_size.h"
#include "gx_runtime/plan/decode/plan_geometry.h"
#include "gxcore/pipeline/layouts.h"
#include "gxcore/scene/aspect.h"
#include "gxcore/scene/scene_bookkeeping.h"
#include "gxcore/scene/scene_diagnostics.h"
#include "gxcore/scene/scene_services.h"
#include "gxcore/submit/uniform_reuse.h"
#include "gxcore/textures/cache_reset.h"
#include "gxcore/textures/glow_list.h"
#include "gxcore/textures/sampler.h"
#include "gxcore/textures/texture_cache.h"
#include "gxcore/textures/texture_keys.h"
#include "platform/log_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vantor::gfx::gxcore {

namespace {

constexpr LogModule kLog{"gxcore"};

// Byte offset of the projection matrix (4 x 4 floats, by rows) in the
// vertex constants.
constexpr size_t kProjectionOffset = 96;
// The most vertices one 16-bit indexed draw can address.
constexpr uint32_t kMaxMergedVertices = 65535;

// Reads one projection term straight from the raw constant bytes; row 3, column 2 sits at byte 96
// + 14 * 4 = 152. The memcpy is there because a byte pointer promises no float alignment.
float projection(const PlanView& plan, int row, int column) {
  float v;
  std::memcpy(&v, plan.vertex_constants + kProjectionOffset + (row * 4 + column) * 4, 4);
  return v;
}

// Folds two values into one cache key. The final OR with 1 keeps the result from ever being 0,
// because 0 means "no key" throughout this code and switches the caches to other comparisons.
uint64_t mix64(uint64_t a, uint64_t b) {
  uint64_t x = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return x | 1;
}

// --- State, main thread only ---

struct TextureKeyCache {
  bool valid_entry = false;  // something is stored
  uint32_t frame = 0;
  uint32_t copy_count = 0;
  std::vector<uint64_t> words;
  uint64_t group = 0;
  bool valid = false;  // the stored set resolved
};

// One slot of the shared-constants table. The range holds for the frame it was pushed in, which is
// why the frame is stored and compared next to the key.
struct SharedEntry {
  bool used = false;
  uint32_t frame = 0;
  uint64_t key = 0;
  BufferRange range{};
};

// The pipeline chosen last and its glow variant. A key of 0 means the plan had no config key, and
// the stored config is then compared byte by byte instead.
struct LastPipeline {
  bool valid = false;
  uint64_t key = 0;
  PipelineConfig config{};
  uint64_t pipeline = 0;
  uint64_t glow = 0;
};

// The last draw that may still be extended, with what the fast merge
// compares against.
struct LastDrawRecord {
  bool valid = false;
  uint32_t frame = 0;
  uint32_t copy_count = 0;
  uint64_t config_key = 0, vertex_key = 0, shared_key = 0, pixel_key = 0;
  uint32_t vertex_offset = 0;
  uint8_t viewport_valid = 0;
  float viewport[6] = {};
  uint8_t scissor_valid = 0;
  uint8_t scissor_count = 0;
  int32_t first_rect[4] = {};
  DrawTexture textures[8] = {};
  SamplerState samplers[8] = {};
  DrawTextureImage single{};
  SamplerState single_sampler{};
};

// All the mutable state of submission except the log and merge switches. Nothing here is locked.
// The ranges, bind groups and pipelines remembered below come from calls made through `backend`,
// so they mean something only to the backend that produced them.
struct SubmitState {
  SubmitBackend backend = gxcore_default_submit_backend();
  LastDrawRecord last_draw;
  TextureKeyCache texture_key;
  UniformReuse vertex_constants;
  UniformReuse pixel_constants;
  std::array<SharedEntry, 64> shared{};
  LastPipeline last_pipeline;
  std::pair<uint32_t, uint32_t> efb_logical{0, 0};
  std::pair<uint32_t, uint32_t> efb_target{0, 0};
  // Scratch for indices moved behind the previous draw's vertices; it is kept between draws so
  // that its capacity is reused.
  std::vector<uint16_t> rebased;
  SubmitStats stats;
  std::unordered_set<uint64_t> uv2_printed;  // lives for the run
};

bool g_uv2_log_forced = false;

SubmitState& state() {
  static SubmitState s;
  return s;
}

// The environment is read once, at the first draw that asks. After gxcore_reload_merge_setting has
// run, g_merge_reload stays set and merging() uses the reloaded value instead of this one.
bool merge_on() {
  static bool on = gxcore_merge_setting(std::getenv("VANTOR_GXCORE_MERGE"));
  return on;
}
bool g_merge_reload = false;
bool g_merge_value = true;
bool merging() { return g_merge_reload ? g_merge_value : merge_on(); }

// Without a frame counter in the backend every draw appears to be in frame 0, so the frame
// comparisons in the caches below always match and stop expiring entries.
uint32_t frame_now() {
  const SubmitBackend& b = state().backend;
  return b.current_frame ? b.current_frame() : 0;
}

// --- Textures ---

void push_sampler_words(std::vector<uint64_t>& words, const SamplerState& s) {
  // Fields are packed at 8-bit steps, so each must fit in 8 bits or it would run into its
  // neighbour and two different samplers could give the same word.
  words.push_back(uint64_t(s.set) | uint64_t(s.wrap_s) << 8 | uint64_t(s.wrap_t) << 16 |
                  uint64_t(s.mag_linear) << 24 | uint64_t(s.min_linear) << 32 |
                  uint64_t(s.mipmap_filter) << 40 | uint64_t(s.anisotropy) << 48);
  // The LOD limits go in as raw bits, since the words are compared as integers. 0.0 and -0.0
  // therefore count as different, which costs no more than a cache miss.
  uint32_t lo, hi;
  std::memcpy(&lo, &s.lod_min, 4);
  std::memcpy(&hi, &s.lod_max, 4);
  words.push_back(uint64_t(lo) | uint64_t(hi) << 32);
}

// Describes an image in a fixed eight words, for either DrawTexture or DrawTextureImage. Pixel and
// palette data enter as addresses, not as contents, so equal words do not prove equal texels; the
// frame and copy count checked in resolve_textures bound how long a match is believed.
template <typename T>
void push_texture_words(std::vector<uint64_t>& words, const T& t) {
  words.push_back(uint64_t(t.address) | uint64_t(t.byte_size) << 32);
  words.push_back(uint64_t(t.format) | uint64_t(t.width) << 32);
  words.push_back(uint64_t(t.height) | uint64_t(t.readable) << 32);
  words.push_back(reinterpret_cast<uintptr_t>(t.data));
  words.push_back(uint64_t(t.valid) | uint64_t(t.tlut_valid) << 8 | uint64_t(t.tlut_format) << 32);
  words.push_back(uint64_t(t.tlut_address) | uint64_t(t.tlut_entries) << 32);
  words.push_back(reinterpret_cast<uintptr_t>(t.tlut_data));
  words.push_back(t.tlut_readable);
}

// A sampler set on the texture itself wins over the plan's sampler for that map. Both arrays must
// be present, which submit() checks whenever the map mask is not 0.
const SamplerState& applying_sampler(const PlanView& plan, uint32_t map) {
  return plan.textures[map].sampler.set ? plan.textures[map].sampler : plan.samplers[map];
}

// Lifts the single image into the type that the texture lookup takes. The sampler part stays at
// its defaults; the single texture's sampler travels separately, through single_sampler_of.
DrawTexture as_draw_texture(const DrawTextureImage& image) {
  DrawTexture t{};
  t.valid = image.valid;
  t.address = image.address;
  t.byte_size = image.byte_size;
  t.format = image.format;
  t.width = image.width;
  t.height = image.height;
  t.data = image.data;
  t.readable = image.readable;
  t.tlut_valid = image.tlut_valid;
  t.tlut_address = image.tlut_address;
  t.tlut_format = image.tlut_format;
  t.tlut_entries = image.tlut_entries;
  t.tlut_data = image.tlut_data;
  t.tlut_readable = image.tlut_readable;
  return t;
}

// A regular generator fed by the vertex's second texture coordinate set.
bool map_is_light_map(const ShaderConfig& shader, uint32_t map) {
  for (uint32_t k = 0; k < std::min<uint32_t>(shader.num_tev_stages, 16); ++k) {
    // Looks for a stage that samples this map through a matching generator. Stages whose
    // coordinate index is at or above the generator count are skipped: with two generators,
    // texcoord 2 has no generator behind it and cannot mark the map.
    const TevStageConfig& stage = shader.stages[k];
    if (!stage.tex_enabled || (stage.texmap & 7) != map) continue;
    if (stage.texcoord >= std::min<uint32_t>(shader.num_texgens, 8)) continue;
    const TexGenConfig& gen = shader.texgens[stage.texcoord];
    if (gen.type == 0 && gen.source == 6) return true;
  }
  return false;
}

// DOL_GXCORE_UV2_LOG: each distinct light-map texture once per run.
void log_light_map(const DrawTexture& t) {
  static const bool on = std::getenv("DOL_GXCORE_UV2_LOG") != nullptr;
  if (!on && !g_uv2_log_forced) return;
  if (!texture_format_hashed(t.format) || !t.data) return;
  // The hash reads `size` bytes, so the computed size must fit both the declared byte size and the
  // readable span. A size of 0 means there is nothing to hash.
  const uint64_t size = texture_block_bytes(t.format, t.width, t.height);
  if (size == 0 || size > t.byte_size || size > t.readable) return;
  const uint64_t hash = XXH64(t.data, size_t(size), 0);
  // insert reports false in `second` when the hash was already in the set. Identity is the pixel
  // contents, so the same image at two addresses is logged once, with the address seen first.
  if (!state().uv2_printed.insert(hash).second) return;
  log_topic("uv2", "tex1_%ux%u_%016llx_%u address=%08X", t.width, t.height,
            static_cast<unsigned long long>(hash), t.format, t.address);
}

SharedTexture placeholder_texture() {
  SubmitState& s = state();
  ++s.stats.placeholders;
  // The counter rises with each placeholder handed out, but the warning appears only when it
  // reaches 1. Later cases stay silent until gxcore_reset_submit_state clears the statistics.
  if (s.stats.placeholders == 1)
    log_report(kLog, LogLevel::Warning, "a textured draw's texture did not resolve; a placeholder is bound");
  return gxcore_texture_cache().placeholder("unresolved draw texture");
}

void add_texture_entries(std::vector<wgpu::BindGroupEntry>& entries, uint32_t map,
                         const SharedTexture& texture, const SamplerState& sampler_state) {
  const SubmitBackend& b = state().backend;
  // The sampler is adjusted to the mip count of the texture actually bound, not the one the plan
  // describes; a null texture counts as having one level.
  const SamplerState applied = gxcore_sampler_for_mips(sampler_state, texture ? texture->mip_count : 1);
  const wgpu::SamplerDescriptor desc = gxcore_sampler_descriptor(applied);
  wgpu::BindGroupEntry view{};
  // Each map owns two neighbouring bindings, the view at the even number and the sampler after it:
  // map 0 uses 0 and 1, map 3 uses 6 and 7. The bind group layout chosen by the mask has to number
  // them the same way.
  view.binding = 2 * map;
  if (texture) view.textureView = texture->view;
  wgpu::BindGroupEntry sampler{};
  sampler.binding = 2 * map + 1;
  sampler.sampler = b.sampler ? b.sampler(desc) : wgpu::Sampler{};
  entries.push_back(view);
  entries.push_back(sampler);
}

const DrawTextureImage& single_of(const PlanView& plan) {
  // Returned by reference, so it has to be static; a local object would be gone before the caller
  // reads it.
  static constexpr DrawTextureImage kNone{};
  return plan.single_texture ? *plan.single_texture : kNone;
}
const SamplerState& single_sampler_of(const PlanView& plan) {
  static constexpr SamplerState kNone{};
  return plan.single_sampler ? *plan.single_sampler : kNone;
}

// The texture bind group id; false rejects the draw.
bool resolve_textures(const PlanView& plan, uint64_t* group) {
  SubmitState& s = state();
  const SubmitBackend& b = s.backend;
  *group = 0;
  if (!plan.shader->textured) return true;

  std::vector<uint64_t> words;
  // The mask leads the list because the words after it do not say which map they belong to. Mask
  // 0b101 gives 1 + 2 * 10 = 21 words, and so does 0b011; the first word tells them apart.
  words.push_back(plan.texture_map_mask);
  if (plan.texture_map_mask != 0) {
    for (uint32_t j = 0; j < 8; ++j) {
      if (!(plan.texture_map_mask & (1u << j))) continue;
      push_texture_words(words, plan.textures[j]);
      push_sampler_words(words, applying_sampler(plan, j));
    }
  } else {
    push_texture_words(words, single_of(plan));
    push_sampler_words(words, single_sampler_of(plan));
  }
  const uint32_t frame = frame_now();
  TextureKeyCache& cache = s.texture_key;
  if (cache.valid_entry && cache.frame == frame && cache.copy_count == gxcore_copy_count() &&
      cache.words == words) {
    *group = cache.group;
    return cache.valid;
  }
  // The entry is claimed before the textures are looked up, and at this point `group` and `valid`
  // still belong to the previous set. Each way out below must therefore write both.
  cache.valid_entry = true;
  cache.frame = frame;
  cache.copy_count = gxcore_copy_count();
  cache.words = std::move(words);

  std::vector<wgpu::BindGroupEntry> entries;
  // The single-texture path binds its texture as map 0, hence mask 1 and bindings 0 and 1.
  uint32_t layout_mask = 1;
  if (plan.texture_map_mask != 0) {
    layout_mask = plan.texture_map_mask;
    for (uint32_t j = 0; j < 8; ++j) {
      if (!(plan.texture_map_mask & (1u << j))) continue;
      SharedTexture texture;
      const bool light_map = map_is_light_map(*plan.shader, j);
      if (light_map) log_light_map(plan.textures[j]);
      if (plan.textures[j].valid == 1 && b.lookup_texture)
        texture = b.lookup_texture(plan.textures[j], light_map);
      if (!texture) {
        // Records the failure under the new words. Leaving the old values here would let the next
        // identical draw hit the cache and use another draw's bind group.
        cache.group = 0;
        cache.valid = false;
        return false;
      }
      add_texture_entries(entries, j, texture, applying_sampler(plan, j));
    }
  } else {
    SharedTexture texture;
    if (single_of(plan).valid == 1 && b.lookup_texture)
      texture = b.lookup_texture(as_draw_texture(single_of(plan)), false);
    // The pipeline's layout has the texture group whatever happened: a draw
    // without one could not be encoded, so the placeholder stands in.
    if (!texture) texture = placeholder_texture();
    add_texture_entries(entries, 0, texture, single_sampler_of(plan));
  }
  cache.group = b.texture_group ? b.texture_group(layout_mask, entries.data(), entries.size()) : 0;
  cache.valid = true;
  *group = cache.group;
  return true;
}

// --- Uniforms ---

// The key of a vertex-constants block squeezed by `scale` and shifted by
// `shift`: 0 (compare bytes) when the plan's block has no key.
uint64_t squeezed_key(uint64_t key, float scale, float shift) {
  // A missing key must stay 0. Mixing it would turn all unkeyed blocks squeezed by the same scale
  // and shift into one nonzero key, and different blocks would then pass for the same one.
  if (key == 0) return 0;
  uint32_t scale_bits, shift_bits;
  std::memcpy(&scale_bits, &scale, 4);
  std::memcpy(&shift_bits, &shift, 4);
  return mix64(mix64(key, scale_bits), shift_bits);
}

// Uploads the constant blocks, or reuses ranges already pushed this frame, and stores the ranges
// in `draw`. try_merge later compares their offsets, so reuse here is what lets consecutive draws
// merge. False means the plan has no shared constants, and the caller rejects the draw.
bool push_uniforms(const PlanView& plan, float scale, float shift, GxCoreDrawData& draw) {
  SubmitState& s = state();
  const SubmitBackend& b = s.backend;
  const uint32_t frame = frame_now();
  // Exact float comparison is intended: an unadjusted draw carries exactly 1 and 0. This path
  // pushes the plan's bytes under the plan's own key and skips the copy below.
  if (scale == 1.0f && shift == 0.0f) {
    draw.vertex_constants =
        gxcore_push_uniform_once(s.vertex_constants, plan.vertex_constants, kVertexConstantsSize,
                                 plan.vertex_constants_key, frame, b.push_uniform);
  } else {
    // Row 0 of the projection: every term squeezed, the last one shifted.
    std::array<uint8_t, kVertexConstantsSize> block;
    // The change is made in a copy because the plan's block is const and belongs to the caller.
    std::memcpy(block.data(), plan.vertex_constants, kVertexConstantsSize);
    // With scale 0.75 and shift 0.1 a row of (1.5, 0, 0, 0.2) becomes (1.125, 0, 0, 0.25). The
    // shift is added after the scaling, so it is not squeezed itself.
    for (int column = 0; column < 4; ++column) {
      float v = projection(plan, 0, column) * scale;
      if (column == 3) v += shift;
      std::memcpy(block.data() + kProjectionOffset + column * 4, &v, 4);
    }
    draw.vertex_constants = gxcore_push_uniform_once(s.vertex_constants, block.data(), kVertexConstantsSize,
                                                     squeezed_key(plan.vertex_constants_key, scale, shift),
                                                     frame, b.push_uniform);
  }
  if (!plan.shared_constants) return false;
  uint64_t key = plan.shared_constants_key;
  // A plan without a key gets one from the contents. The OR with 1 keeps it nonzero, in line with
  // the rule that 0 means no key.
  if (key == 0) key = XXH3_64bits(plan.shared_constants, kSharedConstantsSize) | 1;
  // Direct-mapped by the low six bits: keys 5 and 69 both land in slot 5, and the later one
  // replaces the earlier. The full key is compared before use, so a collision costs a second
  // upload and never returns the wrong block.
  SharedEntry& entry = s.shared[key & 63];
  if (!(entry.used && entry.frame == frame && entry.key == key)) {
    entry.used = true;
    entry.frame = frame;
    entry.key = key;
    entry.range = b.push_uniform(plan.shared_constants, kSharedConstantsSize);
  }
  draw.shared_constants = entry.range;
  if (plan.shader->full_tev) {
    draw.pixel_constants =
        gxcore_push_uniform_once(s.pixel_constants, plan.pixel_constants, kPixelConstantsSize,
                                 plan.pixel_constants_key, frame, b.push_uniform);
  }
  return true;
}

// --- Pipelines ---

void choose_pipelines(const PlanView& plan, bool scene, GxCoreDrawData& draw) {
  SubmitState& s = state();
  const SubmitBackend& b = s.backend;
  const uint32_t samples = b.sample_count ? b.sample_count() : 1;
  const PipelineConfig config = make_pipeline_config(*plan.shader, samples);
  // The sample count is mixed in because the plan's key covers just the plan: the same shader
  // setup at 1 and at 4 samples needs two pipelines.
  const uint64_t key = plan.config_key != 0 ? mix64(plan.config_key, samples) : 0;
  LastPipeline& last = s.last_pipeline;
  // Keyed draws match by key and unkeyed ones by config bytes. The two kinds never match each
  // other, so a keyed draw following an unkeyed one with the same config asks for the pipeline
  // again.
  const bool hit =
      last.valid && ((key != 0 && key == last.key) ||
                     (key == 0 && last.key == 0 && std::memcmp(&config, &last.config, sizeof config) == 0));
  const bool glow = b.glow_active && b.glow_active();
  const ShaderConfig& sh = config.shader;
  if (hit) {
    draw.pipeline = last.pipeline;
    draw.glow_pipeline = last.glow;
  } else {
    draw.pipeline = b.pipeline_ref ? b.pipeline_ref(config) : 0;
    // Replaces the whole entry with the glow id at 0 first, so a glow variant of the previous
    // pipeline cannot be handed to this one on a later hit.
    last = {true, key, config, draw.pipeline, 0};
    if (glow && sh.blend_enable && !sh.blend_subtract && !sh.logic_blend && sh.color_write && !sh.dst_alpha &&
        sh.blend_dst == 1) {
      last.glow = b.pipeline_ref ? b.pipeline_ref(glow_variant_of(config)) : 0;
      draw.glow_pipeline = last.glow;
    }
  }
  // Spell-rim draws glow although their blend is not additive.
  if (draw.glow_pipeline == 0 && glow && scene && gxcore_renderer_spell_rim() && !sh.depth_write &&
      sh.blend_enable && sh.color_write && plan.single_texture && plan.single_texture->width == 63 &&
      plan.single_texture->height == 63) {
    // Not written to the last-pipeline entry. This choice depends on the texture size and on the
    // draw being a scene draw, neither of which is part of the match, so storing it would make
    // other draws with the same pipeline glow.
    draw.glow_pipeline = b.pipeline_ref ? b.pipeline_ref(glow_variant_of(config)) : 0;
  }
  // A draw of a listed texture emits while HDR is shown with glow off: the
  // emit pass redraws it for the HDR present.
  if (b.emit_active && b.emit_active() && gxcore_first_texture_glows(plan, frame_now())) {
    // Emit needs a glow pipeline for its extra pass. One chosen above is kept, and a variant is
    // requested only when there is none.
    draw.emit = 1;
    if (draw.glow_pipeline == 0)
      draw.glow_pipeline = b.pipeline_ref ? b.pipeline_ref(glow_variant_of(config)) : 0;
  }
}

// --- The previous-draw record ---

template <typename T>
bool same_image(const T& a, const T& b) {
  return a.valid == b.valid && a.address == b.address && a.byte_size == b.byte_size && a.format == b.format &&
         a.width == b.width && a.height == b.height && a.data == b.data && a.readable == b.readable &&
         a.tlut_valid == b.tlut_valid && a.tlut_address == b.tlut_address && a.tlut_format == b.tlut_format &&
         a.tlut_entries == b.tlut_entries && a.tlut_data == b.tlut_data && a.tlut_readable == b.tlut_readable;
}

// Compares field by field, so padding bytes do not matter. A NaN among the floats makes a sampler
// unequal even to itself, which merely prevents the fast merge.
bool same_sampler(const SamplerState& a, const SamplerState& b) {
  return a.set == b.set && a.wrap_s == b.wrap_s && a.wrap_t == b.wrap_t && a.mag_linear == b.mag_linear &&
         a.min_linear == b.min_linear && a.mip_mode == b.mip_mode && a.diagonal_lod == b.diagonal_lod &&
         a.max_aniso_code == b.max_aniso_code && a.lod_clamp == b.lod_clamp &&
         a.lod_bias_raw == b.lod_bias_raw && a.min_lod_raw == b.min_lod_raw &&
         a.max_lod_raw == b.max_lod_raw && a.address_s == b.address_s && a.address_t == b.address_t &&
         a.eff_mag_linear == b.eff_mag_linear && a.eff_min_linear == b.eff_min_linear &&
         a.mipmap_filter == b.mipmap_filter && a.lod_min == b.lod_min && a.lod_max == b.lod_max &&
         a.lod_bias == b.lod_bias && a.anisotropy == b.anisotropy && a.anisotropic == b.anisotropic &&
         a.mip_levels == b.mip_levels;
}

bool same_texture(const DrawTexture& a, const DrawTexture& b) {
  return same_image(a, b) && same_sampler(a.sampler, b.sampler);
}

// Copies what fast_merge will compare, because the plan's pointers belong to the caller and may be
// gone by the next draw. `vertex_offset` must be the start of the command that now holds the
// vertices, which for a merged draw is the start of the earlier command. The texture and sampler
// arrays, when present, must have eight elements.
void record_last_draw(const PlanView& plan, uint32_t vertex_offset) {
  LastDrawRecord& r = state().last_draw;
  r = LastDrawRecord{};
  r.valid = true;
  r.frame = frame_now();
  r.copy_count = gxcore_copy_count();
  r.config_key = plan.config_key;
  r.vertex_key = plan.vertex_constants_key;
  r.shared_key = plan.shared_constants_key;
  r.pixel_key = plan.pixel_constants_key;
  r.vertex_offset = vertex_offset;
  r.viewport_valid = plan.viewport_valid;
  std::memcpy(r.viewport, plan.viewport, sizeof r.viewport);
  r.scissor_valid = plan.scissor_valid;
  r.scissor_count = plan.scissor_valid ? plan.scissor_count : 0;
  if (r.scissor_count != 0) std::memcpy(r.first_rect, plan.scissor[0], sizeof r.first_rect);
  if (plan.textures) std::copy(plan.textures, plan.textures + 8, r.textures);
  if (plan.samplers) std::copy(plan.samplers, plan.samplers + 8, r.samplers);
  // An image that is not valid is left as the default. fast_merge normalises its side the same
  // way, so leftover fields in two unused images do not block a merge.
  if (plan.single_texture && plan.single_texture->valid == 1) r.single = *plan.single_texture;
  if (plan.single_sampler) r.single_sampler = *plan.single_sampler;
}

// The fast merge: a draw equal in keys, view, textures and samplers to the
// recorded one is appended without resolving anything again.
bool fast_merge(const PlanView& plan) {
  SubmitState& s = state();
  const SubmitBackend& b = s.backend;
  const LastDrawRecord& r = s.last_draw;
  if (!merging() || !r.valid) return false;
  // Orthographic draws that the 2D edge shift may move are never fast
  // merged.
  if (gxcore_edge_shift_enabled() && gxcore_draw_orthographic(plan) && projection(plan, 0, 0) > 0.0f)
    return false;
  // A new frame invalidates the recorded ranges. A changed copy count means a texture may hold new
  // contents behind the same address, which the comparisons below cannot see.
  if (r.frame != frame_now() || r.copy_count != gxcore_copy_count()) return false;
  // A key of 0 says nothing about the contents, so two zeros must not count as equal.
  if (plan.config_key == 0 || plan.vertex_constants_key == 0 || plan.shared_constants_key == 0) return false;
  if (plan.config_key != r.config_key || plan.vertex_constants_key != r.vertex_key ||
      plan.shared_constants_key != r.shared_key)
    return false;
  if (plan.shader->full_tev && plan.pixel_constants_key != r.pixel_key) return false;
  if (plan.viewport_valid != r.viewport_valid ||
      std::memcmp(plan.viewport, r.viewport, sizeof r.viewport) != 0)
    return false;
  if (plan.scissor_valid != r.scissor_valid) return false;
  if (plan.scissor_valid) {
    // A draw with two or more rectangles is recorded as one command per rectangle, and appending
    // to the last of them would draw the new geometry in that rectangle alone.
    if (plan.scissor_count != r.scissor_count || r.scissor_count >= 2) return false;
    if (r.scissor_count == 1 && std::memcmp(plan.scissor[0], r.first_rect, sizeof r.first_rect) != 0)
      return false;
  } else if (r.scissor_count != 0) {
    return false;
  }
  for (uint32_t j = 0; j < 8; ++j) {
    if (!plan.textures || !plan.samplers) return false;
    if (!same_texture(plan.textures[j], r.textures[j]) || !same_sampler(plan.samplers[j], r.samplers[j]))
      return false;
  }
  DrawTextureImage single{};
  if (plan.single_texture && plan.single_texture->valid == 1) single = *plan.single_texture;
  if (!same_image(single, r.single) || !plan.single_sampler ||
      !same_sampler(*plan.single_sampler, r.single_sampler))
    return false;
  // The record describes a command by its vertex offset. If another command has been recorded
  // since, the offsets differ and the normal path takes over.
  GxCoreDrawData* last = b.last_draw ? b.last_draw() : nullptr;
  if (!last || last->vertices.offset != r.vertex_offset) return false;
  if (last->vertices.size % kPlanVertexSize != 0) return false;
  // Added in 64 bits so that a huge count cannot wrap past the limit. 65,000 vertices plus 535
  // still fit, with 65,534 as the highest index; one more goes to the normal path.
  if (uint64_t(last->vertices.size / kPlanVertexSize) + plan.vertex_count > kMaxMergedVertices) return false;
  const BufferRange verts = b.push_verts(plan.vertices, uint64_t(plan.vertex_count) * kPlanVertexSize, 4);
  // Merging works only if the new bytes directly follow the old ones, since one command covers one
  // unbroken range. With 4 vertices already there, the indices 0, 1, 2 are rebased to 4, 5, 6.
  if (verts.offset == last->vertices.offset + last->vertices.size) {
    const uint32_t base = last->vertices.size / kPlanVertexSize;
    s.rebased.resize(plan.index_count);
    for (uint32_t i = 0; i < plan.index_count; ++i) s.rebased[i] = uint16_t(plan.indices[i] + base);
    // The last argument is 2 here and 4 for a fresh command. Taken as an alignment, it lets an odd
    // index count continue: three indices at offset 100 end at 106, where a 4-byte step would skip
    // to 108 and break the range.
    const BufferRange idx = b.push_indices(s.rebased.data(), uint64_t(plan.index_count) * 2, 2);
    if (idx.offset == last->indices.offset + last->indices.size) {
      last->vertices.size += verts.size;
      last->indices.size += idx.size;
      last->index_count += plan.index_count;
      ++s.stats.merged;
      note_merged_draw();
      return true;
    }
  }
  // The bytes did not line up, so a second command repeats the last one's state. The vertices
  // already pushed are used as they are, while the indices go in again without rebasing because
  // this command starts at its own vertex 0.
  GxCoreDrawData draw = *last;
  draw.vertices = verts;
  draw.indices = b.push_indices(plan.indices, uint64_t(plan.index_count) * 2, 4);
  draw.index_count = plan.index_count;
  b.push_draw(draw);
  // Points the record at the new command, so that the next equal draw can still take the fast
  // path.
  s.last_draw.vertex_offset = verts.offset;
  return true;
}

// --- Merge and recording ---

// Appends the plan's geometry to `last` when its bytes land right after;
// else records a new command with the last draw's other data.
// A shifted draw is not remembered for the fast merge, which would repeat
// the shift without asking for it.
void append_or_record(const PlanView& plan, GxCoreDrawData& last, bool shifted) {
  SubmitState& s = state();
  const SubmitBackend& b = s.backend;
  const uint32_t vertex_bytes = plan.vertex_count * kPlanVertexSize;
  const uint32_t last_vertices = last.vertices.size / kPlanVertexSize;
  const BufferRange verts = b.push_verts(plan.vertices, vertex_bytes, 4);
  if (verts.offset == last.vertices.offset + last.vertices.size) {
    s.rebased.resize(plan.index_count);
    for (uint32_t i = 0; i < plan.index_count; ++i) s.rebased[i] = uint16_t(plan.indices[i] + last_vertices);
    const BufferRange idx = b.push_indices(s.rebased.data(), uint64_t(plan.index_count) * 2, 2);
    if (idx.offset == last.indices.offset + last.indices.size) {
      last.vertices.size += verts.size;
      last.indices.size += idx.size;
      last.index_count += plan.index_count;
      ++s.stats.merged;
      note_merged_draw();
      if (!shifted) record_last_draw(plan, last.vertices.offset);
      return;
    }
  }
  // Copied before push_draw, which adds a command and may move the one `last` refers to. The
  // last-draw record is left alone here; its offset no longer matches the newest command, so the
  // next draw takes the normal path.
  GxCoreDrawData draw = last;
  draw.vertices = verts;
  draw.indices = b.push_indices(plan.indices, uint64_t(plan.index_count) * 2, 4);
  draw.index_count = plan.index_count;
  b.push_draw(draw);
}

// The slower merge, for draws whose state has been resolved. Pipeline ids, bind group and uniform
// offsets stand in for the state itself: equal offsets mean that both draws read the same block.
bool try_merge(const PlanView& plan, const GxCoreDrawData& draw, bool shifted) {
  const SubmitBackend& b = state().backend;
  GxCoreDrawData* last = b.last_draw ? b.last_draw() : nullptr;
  if (!last) return false;
  if (last->pipeline != draw.pipeline || last->has_pixel_constants != draw.has_pixel_constants ||
      last->texture_group != draw.texture_group ||
      last->vertex_constants.offset != draw.vertex_constants.offset ||
      last->shared_constants.offset != draw.shared_constants.offset ||
      last->shadow_set_key != draw.shadow_set_key || last->glow_pipeline != draw.glow_pipeline ||
      last->emit != draw.emit)
    return false;
  // The pixel block's offset counts only when the shader reads it; otherwise the field was not set
  // for this draw.
  if (draw.has_pixel_constants && last->pixel_constants.offset != draw.pixel_constants.offset) return false;
  if (last->vertices.size % kPlanVertexSize != 0) return false;
  if (uint64_t(last->vertices.size / kPlanVertexSize) + plan.vertex_count > kMaxMergedVertices) return false;
  append_or_record(plan, *last, shifted);
  return true;
}

}  // namespace

// Only the exact text "0" turns merging off. An unset variable, "00" or "off" leaves it on.
bool gxcore_merge_setting(const char* value) { return !(value && std::strcmp(value, "0") == 0); }

void gxcore_force_light_map_log(bool on) { g_uv2_log_forced = on; }

void gxcore_reload_merge_setting() {
  g_merge_reload = true;
  g_merge_value = gxcore_merge_setting(std::getenv("VANTOR_GXCORE_MERGE"));
}

// Tests the bottom row of the projection: -1 in column 2 makes w the negated view depth. The
// comparison is exact, and a matrix may be neither this nor orthographic, for instance when row 3
// is all zeros.
bool gxcore_draw_perspective(const PlanView& plan) { return projection(plan, 3, 2) == -1.0f; }

bool gxcore_draw_orthographic(const PlanView& plan) {
  return projection(plan, 3, 2) == 0.0f && projection(plan, 3, 3) == 1.0f;
}

// Separates main-view draws from small perspective viewports. v[0] is half the width, so 160 gives
// 320 and passes while 159 gives 318 and does not; fabs accepts mirrored viewports.
bool gxcore_scene_draw(const PlanView& plan) {
  return gxcore_draw_perspective(plan) && plan.viewport_valid && 2.0f * std::fabs(plan.viewport[0]) >= 320.0f;
}

bool gxcore_first_texture_glows(const PlanView& plan, uint32_t frame) {
  const auto glows = [&](const auto& t) {
    return t.valid == 1 && gxcore_texture_glows(t.address, t.format, t.width, t.height, t.data, t.readable,
                                                t.tlut_data, t.tlut_entries, t.tlut_readable, frame);
  };
  // Only the first texture decides: the single one, or the lowest map in the mask. Mask 0b0110
  // asks about map 1 alone, even if map 2 is a listed texture.
  if (plan.texture_map_mask == 0) return plan.single_texture && glows(*plan.single_texture);
  for (uint32_t j = 0; j < 8; ++j) {
    if (plan.texture_map_mask & (1u << j)) return plan.textures && glows(plan.textures[j]);
  }
  return false;
}

// Turns half extents and a centre into an edge and a size. With v[0] = 320 and v[3] = 320 +
// kGxOffset the left edge is 0 and the width 640. v[1] is normally negative, so -240 gives a
// height of 480. The depth values are divided by 2^24 - 1: v[5] = v[2] = 16777215 gives the range
// 0 to 1.
Viewport gxcore_plan_viewport(const float v[6]) {
  Viewport out;
  out.left = v[3] - v[0] - kGxOffset;
  out.top = v[4] + v[1] - kGxOffset;
  out.width = 2.0f * v[0];
  out.height = -2.0f * v[1];
  out.znear = (v[5] - v[2]) / 16777215.0f;
  out.zfar = v[5] / 16777215.0f;
  return out;
}

// Connects submission to the real renderer. push_verts, push_indices, push_uniform and push_draw
// are called without a check, so a replacement backend must supply them; the other hooks may be
// left empty and are tested before use.
SubmitBackend gxcore_default_submit_backend() {
  SubmitBackend b;
  b.current_frame = current_frame;
  b.push_verts = push_verts;
  b.push_indices = push_indices;
  b.push_uniform = push_uniform;
  b.push_draw = [](const GxCoreDrawData& draw) {
    push_draw(DrawCommand::of(ShaderType::GxCore, draw));
    note_submitted_draw();
  };
  b.last_draw = []() -> GxCoreDrawData* {
    DrawCommand* command = last_draw(ShaderType::GxCore);
    return command ? command->as<GxCoreDrawData>() : nullptr;
  };
  b.sample_count = current_sample_count;
  b.pipeline_ref = [](const PipelineConfig& config) { return pipeline_ref(config); };
  b.lookup_texture = gxcore_lookup_texture;
  b.sampler = cached_sampler;
  b.texture_group = [](uint32_t mask, const wgpu::BindGroupEntry* entries, size_t count) {
    wgpu::BindGroupDescriptor desc{};
    desc.label = "GXCore Texture Bind Group";
    desc.layout = gxcore_texture_layout(vantor::gpu::device(), uint8_t(mask));
    desc.entryCount = count;
    desc.entries = entries;
    return cached_bind_group(desc);
  };
  b.offscreen_active = offscreen_active;
  b.target_size = current_target_size;
  b.logical_size = logical_target_size;
  b.set_viewport = vantor::gx::gx_set_viewport;
  b.set_scissor = vantor::gx::gx_set_scissor;
  b.set_efb_scale = gxruntime::plan::gxcore_set_efb_scale;
  b.save_view_state = save_view_state;
  b.glow_active = gxcore_glow_active;
  b.emit_active = gxcore_emit_active;
  return b;
}

// Swaps the hooks and nothing else. Bind groups, pipelines and ranges remembered from the old
// backend stay in the caches until gxcore_reset_submit_state is called, which keeps the backend
// set here.
void gxcore_set_submit_backend(const SubmitBackend& backend) { state().backend = backend; }
const SubmitBackend& gxcore_submit_backend() { return state().backend; }
const SubmitStats& gxcore_submit_stats() { return state().stats; }

void gxcore_reset_submit_state() {
  // Copied out first because the next line replaces the whole state, including the backend, with
  // defaults. Statistics and the set of logged light maps are cleared too.
  const SubmitBackend backend = state().backend;
  state() = SubmitState{};
  state().backend = backend;
}

// The view passes these structures on as raw bytes and the uploads use the constants as lengths,
// so a size that drifts apart would cut a block short or read past its end.
static_assert(sizeof(gxruntime::plan::PlanVertex) == kPlanVertexSize);
static_assert(sizeof(VertexShaderConstants) == kVertexConstantsSize);
static_assert(sizeof(VertexSharedConstants) == kSharedConstantsSize);
static_assert(sizeof(PixelShaderConstants) == kPixelConstantsSize);

// Builds a view that borrows nearly everything from the plan, so the plan must stay alive and
// unchanged while the view is in use. Viewport and scissor rectangles are copied.
PlanView gxcore_plan_view(const DrawPlan& plan) {
  PlanView v;
  v.ok = plan.ok;
  v.config_key = plan.config_key;
  v.vertex_constants_key = plan.vertex_constants_key;
  v.shared_constants_key = plan.shared_constants_key;
  v.pixel_constants_key = plan.pixel_constants_key;
  v.shader = &plan.shader;
  v.vertex_constants = reinterpret_cast<const uint8_t*>(&plan.vertex_constants);
  v.shared_constants = reinterpret_cast<const uint8_t*>(plan.shared_constants);
  v.pixel_constants = reinterpret_cast<const uint8_t*>(&plan.pixel_constants);
  // Limited to the vertices actually stored, because the upload length is computed from this
  // count.
  v.vertex_count = std::min<uint32_t>(plan.vertex_count, uint32_t(plan.vertices.size()));
  v.vertices = reinterpret_cast<const uint8_t*>(plan.vertices.data());
  v.indices = plan.indices.data();
  v.index_count = uint32_t(plan.indices.size());
  v.viewport_valid = plan.viewport_valid;
  std::memcpy(v.viewport, plan.viewport, sizeof v.viewport);
  v.scissor_valid = plan.scissor_valid;
  v.scissor_count = std::min<uint8_t>(plan.scissor_count, 8);
  for (uint32_t i = 0; i < v.scissor_count; ++i) {
    const gxruntime::plan::ScissorRect& r = plan.scissor_rects[i];
    v.scissor[i][0] = r.x0;
    v.scissor[i][1] = r.y0;
    v.scissor[i][2] = r.x1;
    v.scissor[i][3] = r.y1;
  }
  v.single_texture = &plan.single_texture;
  v.single_sampler = &plan.single_sampler;
  v.texture_map_mask = plan.texture_map_mask;
  v.textures = plan.textures;
  v.samplers = plan.samplers;
  return v;
}

namespace {

// The submission's steps; `full` is the planned draw behind `plan` that the
// scene bookkeeping watches (null: a bare view, no bookkeeping, no squeeze).
// The draw capture sees every planned draw that reaches the pass, with the
// uniform blocks it is drawn with.
void capture_draw(const DrawPlan* full, const GxCoreDrawData* draw) {
  const auto record = scene_services().draw_capture_record_draw;
  if (full != nullptr && draw != nullptr && record != nullptr)
    record(*full, draw->vertex_constants.offset, draw->shared_constants.offset);
}

bool submit(const PlanView& plan, const DrawPlan* full) {
  SubmitState& s = state();
  const SubmitBackend& b = s.backend;
  // 1. Rejections.
  if (plan.ok != 1 || plan.vertex_count == 0 || plan.index_count == 0 || !plan.shader ||
      !plan.vertex_constants || !plan.vertices || !plan.indices ||
      (plan.texture_map_mask != 0 && (!plan.textures || !plan.samplers))) {
    ++s.stats.rejected;
    return false;
  }
  const bool scene = gxcore_scene_draw(plan);
  DrawFacts facts;
  facts.frame = frame_now();
  facts.perspective = gxcore_draw_perspective(plan);
  facts.orthographic = gxcore_draw_orthographic(plan);
  facts.scene_draw = scene;
  facts.offscreen = b.offscreen_active && b.offscreen_active();

  // 2. Scene bookkeeping; a dropped draw counts as submitted.
  uint32_t shadow_set_key = 0;
  // Comes before the fast merge so that the bookkeeping also sees draws that end up merged, and
  // can still drop them.
  if (full) {
    const SceneDrawResult seen = gxcore_scene_observe_draw(*full, facts);
    if (seen.drop) return true;
    shadow_set_key = seen.shadow_set_key;
  }

  // 3. The fast merge: the draw uses the blocks of the draw before.
  if (fast_merge(plan)) {
    // A merged draw has no data of its own; the capture gets the command it was merged into, whose
    // uniform blocks it shares.
    capture_draw(full, b.last_draw ? b.last_draw() : nullptr);
    return true;
  }

  // 4. EFB scale.
  if (!facts.offscreen && b.logical_size && b.target_size && b.set_efb_scale) {
    const auto logical = b.logical_size();
    const auto target = b.target_size();
    // The scale is set again only when one of the sizes changes. A logical 640 x 480 on a 1280 x
    // 960 target gives 2 and 2. The zero tests protect the divisions.
    if (logical.first != 0 && logical.second != 0 && (logical != s.efb_logical || target != s.efb_target)) {
      s.efb_logical = logical;
      s.efb_target = target;
      b.set_efb_scale(float(target.first) / float(logical.first),
                      float(target.second) / float(logical.second));
    }
  }

  // 5. Viewport and scissor.
  if (plan.viewport_valid) {
    if (b.set_viewport) b.set_viewport(gxcore_plan_viewport(plan.viewport));
    if (scene && b.save_view_state) b.save_view_state();
  }
  const uint32_t rects = plan.scissor_valid ? std::min<uint32_t>(plan.scissor_count, 8) : 0;
  // Rectangles are stored as edges and the scissor call takes a size. The origin is clamped first
  // and the size measured from it: (-8, 16, 100, 50) becomes x 0, y 16, width 100, height 34. An
  // inverted rectangle gives size 0 instead of wrapping around as an unsigned number.
  const auto scissor_of = [&](uint32_t i) {
    const int32_t* r = plan.scissor[i];
    const int32_t x = std::max(r[0], 0), y = std::max(r[1], 0);
    return ScissorRect{uint32_t(x), uint32_t(y), uint32_t(std::max(0, r[2] - x)),
                       uint32_t(std::max(0, r[3] - y))};
  };
  if (rects == 1 && b.set_scissor) b.set_scissor(scissor_of(0));

  // 6. Textures.
  GxCoreDrawData draw;
  if (!resolve_textures(plan, &draw.texture_group)) {
    ++s.stats.rejected;
    return false;
  }
  // 7. Uniforms, the projection squeezed and shifted for the output aspect.
  float scale = 1.0f, shift = 0.0f;
  // The edge shift takes the scale as an input, so the order matters. A bare view keeps 1 and 0
  // and uploads its constants unchanged.
  if (full) {
    scale = gxcore_draw_aspect_scale(*full, facts);
    shift = gxcore_draw_edge_shift(*full, facts, scale);
  }
  if (!push_uniforms(plan, scale, shift, draw)) {
    ++s.stats.rejected;
    return false;
  }
  draw.has_pixel_constants = plan.shader->full_tev ? 1 : 0;
  draw.shadow_set_key = shadow_set_key;
  // 8. The uniform offsets.
  if (full) gxcore_scene_take_uniforms(facts, draw.vertex_constants.offset, draw.shared_constants.offset);
  capture_draw(full, &draw);
  // 9. Pipelines.
  choose_pipelines(plan, scene, draw);
  // 10. The draw dump and the blend counts.
  if (full) gxcore_scene_after_pipelines(*full, facts, draw.glow_pipeline != 0);

  // 11. Merge into the previous draw.
  if (merging() && rects < 2 && try_merge(plan, draw, shift != 0.0f)) return true;

  // 12. Record.
  draw.vertices = b.push_verts(plan.vertices, uint64_t(plan.vertex_count) * kPlanVertexSize, 4);
  draw.indices = b.push_indices(plan.indices, uint64_t(plan.index_count) * 2, 4);
  draw.index_count = plan.index_count;
  // With several rectangles the geometry is uploaded once and drawn once for each, with the
  // scissor changed in between. Such a draw is neither merged nor remembered for the fast merge.
  if (rects < 2) {
    b.push_draw(draw);
    // Remembers the draw only if the backend's last command carries this draw's vertex constants.
    // A backend without last_draw leaves the record untouched.
    if (const GxCoreDrawData* last = b.last_draw ? b.last_draw() : nullptr;
        last && last->vertex_constants.offset == draw.vertex_constants.offset)
      record_last_draw(plan, last->vertices.offset);
  } else {
    for (uint32_t i = 0; i < rects; ++i) {
      if (b.set_scissor) b.set_scissor(scissor_of(i));
      b.push_draw(draw);
    }
  }
  return true;
}

}  // namespace

bool gxcore_submit_draw(const DrawRecord*, const DrawPlan* plan) {
  return plan != nullptr && submit(gxcore_plan_view(*plan), plan);
}

bool gxcore_submit_plan(const PlanView& plan) { return submit(plan, nullptr); }

}  // namespace vantor::gfx::gxcore
