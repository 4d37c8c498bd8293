// The GX layer's texture preparation and its caches (see texture_cache.h).
#include "gx/textures/texture_cache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <span>
#include <unordered_map>

#include "gfx/frame/packet.h"
#include "gfx/log.h"
#include "gx/gx_textures.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/guest_memory.h"
#include "textures/gx_texture.h"
#include "textures/registries/texture_registries.h"

namespace vantor::gx {

namespace {

constexpr LogModule kLog{"vantor::gx"};
constexpr uint64_t kNoHostData = 0xFFFF;  // host pointers up to this are none
constexpr uint32_t kNoTexture = GX_TF_RGBA8;
constexpr uint32_t kUnknownSourceFormat = GX_TF_RGBA8_PC;

// Textures converted from guest data, by guest address.
struct StaticEntry {
  gfx::SharedTexture texture;
  uint32_t version = 0;
  uint32_t tlut_key = 0;
  uint32_t tlut_version = 0;
};

// A palette texture made on the GPU from a copy texture's indices. The
// index texture is held, so that its address stays its own.
struct DynamicKey {
  const gfx::TextureRef* index = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  auto operator<=>(const DynamicKey&) const = default;
};
struct DynamicEntry {
  gfx::SharedTexture index;
  gfx::SharedTexture texture;
  uint32_t copies = 0;
  uint32_t tlut_version = 0;
  bool converted = false;
};

// One palette: its "Loaded TLUT" texture and version, the palette textures
// made on the GPU with it, and the static textures converted with it.
struct PaletteEntry {
  gfx::SharedTexture tlut_texture;
  uint32_t tlut_version = 0;
  std::map<DynamicKey, DynamicEntry> dynamic;
  std::set<uint32_t> addresses;
};

// Main thread.
std::unordered_map<uint32_t, StaticEntry> static_cache;
std::unordered_map<uint32_t, PaletteEntry> palette_cache;
bool reload_requested = false;

// The host data last refused on each map, so that an object drawn again
// and again is said once.
struct Refusal {
  uint64_t host = 0;
  uint64_t need = 0;
  bool operator==(const Refusal&) const = default;
};
std::array<Refusal, kTexMapCount> texture_refusals{};
std::array<Refusal, kTexMapCount> palette_refusals{};

// The bytes behind a host object's pointer: host code hands over a pointer
// and a size, and nothing is read before the two agree.
uint64_t bytes_behind(uint64_t host) {
  const GxLayerCalls& calls = gx_layer_calls();
  return calls.host_data_bytes != nullptr ? calls.host_data_bytes(host) : 0;
}

bool mip_filter(uint32_t mode0) {
  const uint32_t min_filter = (mode0 >> 5) & 7;
  return min_filter == 1 || min_filter == 2 || min_filter == 5 || min_filter == 6;
}

// The bytes the levels of a texture take behind its pointer: the console
// formats in whole tiles level after level, the host formats by their own
// level sizes.
uint32_t level_bytes(uint32_t width, uint32_t height, uint32_t format, uint32_t levels) {
  const GxFormatInfo* info = gx_format_info(format);
  if (info != nullptr && info->kind == GxFormatKind::host) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
      total += gx_host_level_size(format, std::max(width >> i, 1u), std::max(height >> i, 1u));
    }
    return total > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(total);
  }
  return gx_texture_buffer_size(width, height, format, levels > 1, levels);
}

void drop_converted_textures() {
  static_cache.clear();
  for (auto& [key, entry] : palette_cache) {
    entry.dynamic.clear();
    entry.addresses.clear();
  }
}

// The replacement registry's request is served once, at the first
// preparation that would look at the static cache.
void serve_reload_request() {
  if (!reload_requested) return;
  reload_requested = false;
  drop_converted_textures();
}

void remove_static(uint32_t address) {
  const auto it = static_cache.find(address);
  if (it == static_cache.end()) return;
  const auto palette = palette_cache.find(it->second.tlut_key);
  if (it->second.tlut_key != 0 && palette != palette_cache.end()) {
    palette->second.addresses.erase(address);
    if (palette->second.addresses.empty() && palette->second.dynamic.empty()) palette_cache.erase(palette);
  }
  static_cache.erase(it);
}

// The static textures converted with a palette go with it.
void drop_palette_textures(PaletteEntry& entry) {
  for (uint32_t address : entry.addresses) static_cache.erase(address);
  entry.addresses.clear();
}

uint32_t slot_format(const TexObjSlot& slot) {
  return slot.format_override != kNoFormat ? slot.format_override : (slot.image0 >> 20) & 0xF;
}

void bind(uint32_t map, const TexObjSlot& slot, gfx::SharedTexture texture) {
  TextureBinding& b = gx_state.tex_binds[map];
  b.format = texture == nullptr            ? kNoTexture
             : texture->source_format >= 0 ? static_cast<uint32_t>(texture->source_format)
                                           : kUnknownSourceFormat;
  b.texture = std::move(texture);
  b.mode0 = slot.mode0;
  b.mode1 = slot.mode1;
  b.image0 = slot.image0;
  b.image3 = slot.image3;
  b.spare = slot.spare;
  b.host = slot.host;
  b.width_override = slot.width_override;
  b.height_override = slot.height_override;
  b.tlut_slot = slot.tlut_slot;
  b.guest_address = slot.guest_address;
  b.version = slot.version;
  b.flags = slot.flags;
}

std::span<const uint8_t> host_bytes(uint64_t host, uint32_t bytes) {
  return {reinterpret_cast<const uint8_t*>(host), bytes};
}

std::optional<TextureReplacement> find_replacement(const TextureData& data, bool paletted) {
  TextureReplacementKey key;
  key.width = data.width;
  key.height = data.height;
  key.format = data.format;
  key.paletted = paletted ? 1 : 0;
  return paletted ? texture_replacement_find_with_tlut(key) : texture_replacement_find(key);
}

gfx::SharedTexture colour_texture(const TexObjSlot& slot, const TextureData& data) {
  serve_reload_request();
  if (slot.guest_address != 0) {
    const auto it = static_cache.find(slot.guest_address);
    if (it != static_cache.end() && it->second.texture != nullptr && it->second.version == slot.version &&
        it->second.tlut_key == 0)
      return it->second.texture;
  }
  if (const auto replacement = find_replacement(data, false); replacement && replacement->texture)
    return replacement->texture;
  gfx::SharedTexture texture =
      gx_layer_calls().new_static_texture(data.width, data.height, data.levels, data.format,
                                          host_bytes(slot.host, data.bytes), false, "GX Static Texture");
  if (texture != nullptr && (slot.flags & kReloadFlag) == 0 && slot.guest_address != 0)
    static_cache[slot.guest_address] = {texture, slot.version, 0, 0};
  return texture;
}

// A host object whose levels need more than lies behind its pointer (or
// whose size and format make no texture) is drawn untextured: one warning a
// map until another object comes.
bool host_texture_refused(uint32_t map, const TexObjSlot& slot, const TextureData& data) {
  const uint64_t behind = bytes_behind(slot.host);
  if (data.bytes != 0 && data.bytes <= behind) return false;
  const Refusal refusal{slot.host, data.bytes};
  if (texture_refusals[map] != refusal) {
    texture_refusals[map] = refusal;
    if (data.bytes == 0) {
      log_report(kLog, LogLevel::Warning,
                 "Drawing map {} untextured: its host texture object of {}x{} in format {} is no texture",
                 map, data.width, data.height, data.format);
    } else {
      log_report(kLog, LogLevel::Warning,
                 "Drawing map {} untextured: its host texture object ({}x{}, format {}, {} levels) needs {} "
                 "bytes, {} lie behind its pointer",
                 map, data.width, data.height, data.format, data.levels, data.bytes, behind);
    }
  }
  return true;
}

bool host_palette_refused(uint32_t map, const TlutRecord& tlut) {
  const uint64_t need = uint64_t{tlut.entries} * 2;
  const uint64_t behind = bytes_behind(tlut.host);
  if (need <= behind) return false;
  const Refusal refusal{tlut.host, need};
  if (palette_refusals[map] != refusal) {
    palette_refusals[map] = refusal;
    log_report(
        kLog, LogLevel::Warning,
        "Drawing map {} untextured: its palette of {} entries needs {} bytes, {} lie behind its pointer", map,
        tlut.entries, need, behind);
  }
  return true;
}

// The palette a palette-format slot draws with: a TLUT loaded into TMEM for
// a slot of the registers alone, the host's TLUT slot otherwise. A loaded
// TLUT was resolved with the bytes its entries take; a host one is
// `from_host`, to be measured before it is read.
bool find_palette(uint32_t map, const TexObjSlot& slot, TlutRecord* out, bool* from_host) {
  *from_host = false;
  if (slot.guest_address == 0 && gx_loaded_tlut_for_map(map, out)) return true;
  if (slot.tlut_slot < kTlutSlotCount && gx_state.tluts[slot.tlut_slot].host != 0) {
    *out = gx_state.tluts[slot.tlut_slot];
    *from_host = true;
    return true;
  }
  return gx_loaded_tlut_for_map(map, out);
}

// The TLUT register has room for a fourth palette format, which has no
// entry layout: such a palette colours nothing (said once).
bool palette_for(uint32_t map, const TexObjSlot& slot, TlutRecord* out) {
  bool from_host = false;
  if (!find_palette(map, slot, out, &from_host)) return false;
  if (from_host && host_palette_refused(map, *out)) return false;
  if (out->format <= GX_TL_RGB5A3) return true;
  static bool said = false;
  if (!said) {
    said = true;
    log_report(kLog, LogLevel::Warning, "Drawing textures of palette format {} untextured: no such format",
               out->format);
  }
  return false;
}

gfx::SharedTexture make_tlut_texture(const TlutRecord& tlut) {
  return gx_layer_calls().new_static_texture(
      tlut.entries, 1, 1, tlut_texture_format(static_cast<GXTlutFmt>(tlut.format)),
      host_bytes(tlut.host, uint32_t{tlut.entries} * 2), true, "Loaded TLUT");
}

// The GPU path: the indices are a copy texture, the palette a texture row.
gfx::SharedTexture gpu_palette_texture(const TextureData& data, const TlutRecord& tlut,
                                       const CopyTexture& copy) {
  const GxLayerCalls& calls = gx_layer_calls();
  gfx::SharedTexture tlut_texture;
  PaletteEntry& entry = palette_cache[tlut.key];
  if (tlut.key == 0) {
    tlut_texture = make_tlut_texture(tlut);  // this draw's only
  } else {
    if (entry.tlut_texture == nullptr || entry.tlut_version != tlut.version) {
      entry.dynamic.clear();
      drop_palette_textures(entry);
      entry.tlut_texture = make_tlut_texture(tlut);
      entry.tlut_version = tlut.version;
    }
    tlut_texture = entry.tlut_texture;
  }
  if (tlut_texture == nullptr || copy.texture == nullptr) return nullptr;
  const DynamicKey key{copy.texture.get(), data.width, data.height, data.format};
  DynamicEntry& dynamic = entry.dynamic[key];
  if (dynamic.texture == nullptr) {
    dynamic = DynamicEntry{};
    dynamic.index = copy.texture;
    dynamic.texture = calls.new_conversion_texture(copy.texture->width, copy.texture->height, GX_TF_RGBA8,
                                                   "GX Dynamic Palette Texture");
    if (dynamic.texture == nullptr) return nullptr;
  }
  if (!dynamic.converted || dynamic.copies != copy.copies || dynamic.tlut_version != tlut.version) {
    gfx::PaletteConversion conversion;
    conversion.kind = data.format == GX_TF_C4 ? 2 : 1;
    conversion.textures = {copy.texture, dynamic.texture, tlut_texture};
    gfx::queue_palette_conversion(std::move(conversion));
    dynamic.copies = copy.copies;
    dynamic.tlut_version = tlut.version;
    dynamic.converted = true;
  }
  return dynamic.texture;
}

// The CPU path: the indices are in host memory, converted with the palette.
gfx::SharedTexture cpu_palette_texture(const TexObjSlot& slot, const TextureData& data,
                                       const TlutRecord& tlut) {
  if (slot.host <= kNoHostData) return nullptr;
  serve_reload_request();
  if (slot.guest_address != 0) {
    const auto it = static_cache.find(slot.guest_address);
    if (it != static_cache.end() && it->second.texture != nullptr && it->second.version == slot.version &&
        it->second.tlut_key == tlut.key && it->second.tlut_version == tlut.version)
      return it->second.texture;
  }
  if (const auto replacement = find_replacement(data, true); replacement && replacement->texture)
    return replacement->texture;
  const ConvertedTexture converted = convert_texture_with_tlut(
      data.format, data.width, data.height, data.levels, host_bytes(slot.host, data.bytes), tlut.format,
      tlut.entries, host_bytes(tlut.host, uint32_t{tlut.entries} * 2));
  if (!converted.has_texture() || converted.data == nullptr) return nullptr;
  gfx::SharedTexture texture = gx_layer_calls().new_static_texture(
      converted.width, converted.height, converted.mip_count, GX_TF_RGBA8_PC, converted.bytes(), false,
      "GX Static Palette Texture");
  if (texture == nullptr) return nullptr;
  texture->custom_mips = converted.custom_mips != 0;
  if ((slot.flags & kReloadFlag) == 0 && (tlut.flags & kReloadFlag) == 0 && slot.guest_address != 0) {
    static_cache[slot.guest_address] = {texture, slot.version, tlut.key, tlut.version};
    palette_cache[tlut.key].addresses.insert(slot.guest_address);
  }
  return texture;
}

void prepare_map(uint32_t map) {
  TexObjSlot slot = gx_state.tex_objs[map];
  // Host code handed the data over (a slot of the registers alone is
  // resolved below with the size its levels take).
  const bool host_object = slot.host > kNoHostData;
  TextureData data;
  gx_resolve_texture_data(slot, &data);
  const TextureBinding& current = gx_state.tex_binds[map];
  if (slot.guest_address != 0 && slot.guest_address == current.guest_address &&
      slot.version == current.version)
    return;
  const auto latest = gx_state.latest_copies.find(slot.host);
  const CopyTexture* copy = latest != gx_state.latest_copies.end() ? &latest->second : nullptr;
  const uint32_t format = data.format;
  if (!gx_is_paletted_format(format)) {
    if (copy != nullptr) return bind(map, slot, copy->texture);
    if (slot.host <= kNoHostData) return bind(map, slot, nullptr);
    if (host_object && host_texture_refused(map, slot, data)) return bind(map, slot, nullptr);
    return bind(map, slot, colour_texture(slot, data));
  }
  TlutRecord tlut;
  if (!palette_for(map, slot, &tlut)) return bind(map, slot, nullptr);
  if (copy != nullptr) return bind(map, slot, gpu_palette_texture(data, tlut, *copy));
  if (host_object && host_texture_refused(map, slot, data)) return bind(map, slot, nullptr);
  bind(map, slot, cpu_palette_texture(slot, data, tlut));
}

}  // namespace

bool gx_resolve_texture_data(TexObjSlot& slot, TextureData* data) {
  const uint32_t width = slot.width_override != 0 ? slot.width_override : (slot.image0 & 0x3FF) + 1;
  const uint32_t height =
      slot.height_override != 0 ? slot.height_override : ((slot.image0 >> 10) & 0x3FF) + 1;
  // A host object says itself whether it has levels (its mipmap flag); a
  // slot of the registers alone has them when its filter uses them.
  const bool host_object = slot.host > kNoHostData;
  const bool mipmapped = (slot.flags & kMipmapFlag) != 0 || (!host_object && mip_filter(slot.mode0));
  // The levels the maximum LOD reaches: LOD 16 a level, the top one
  // always, no more than the size halves down to one texel.
  uint32_t levels = 1;
  if (mipmapped) {
    const uint32_t max_lod = (slot.mode1 >> 8) & 0xFF;
    levels =
        std::min<uint32_t>(max_lod / 16 + 1, static_cast<uint32_t>(std::bit_width(std::max(width, height))));
  }
  data->width = width;
  data->height = height;
  data->format = slot_format(slot);
  data->levels = levels;
  data->bytes = width >= 1 && width <= 65535 && height >= 1 && height <= 65535
                    ? level_bytes(width, height, data->format, levels)
                    : 0;
  if (host_object) return true;
  if (slot.image0 == 0xFFFFFFFF || data->bytes == 0) return false;
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return false;
  const uint8_t* host = nullptr;
  uint32_t available = 0;
  if (!gx_resolve_guest_memory((slot.image3 << 5) & 0x3FFFFE0, data->bytes, GUEST_ACCESS_PHYSICAL,
                               GUEST_PURPOSE_TEXTURE, &host, &available))
    return false;
  slot.host = reinterpret_cast<uint64_t>(host);
  slot.guest_address = 0;
  slot.version = 0;
  slot.flags |= kReloadFlag;
  if (mip_filter(slot.mode0)) slot.flags |= kMipmapFlag;
  return true;
}

void gx_prepare_textures(const ShaderInfo& info) {
  for (uint32_t map = 0; map < kTexMapCount; ++map)
    if ((info.sampledTextures & (1u << map)) != 0) prepare_map(map);
}

bool gx_loaded_tlut_for_map(uint32_t map, TlutRecord* out) {
  if (map >= kTexMapCount || gx_state.tlut_bound[map] != 1 || gx_state.tlut_tmem[map] >= kTmemTlutCount)
    return false;
  *out = gx_state.loaded_tluts[gx_state.tlut_tmem[map]];
  out->format = gx_state.tlut_format[map];
  return out->host != 0 && out->entries != 0;
}

void gx_invalidate_texture(uint32_t guest_address) {
  remove_static(guest_address);
  for (TexObjSlot& slot : gx_state.tex_objs)
    if (slot.guest_address == guest_address) slot.flags |= kReloadFlag;
}

void gx_invalidate_tlut(uint32_t key) {
  const auto it = palette_cache.find(key);
  if (it != palette_cache.end()) {
    drop_palette_textures(it->second);
    palette_cache.erase(it);
  }
  for (TlutRecord& t : gx_state.tluts)
    if (t.key == key) t.flags |= kReloadFlag;
  for (TlutRecord& t : gx_state.loaded_tluts)
    if (t.key == key) t.flags |= kReloadFlag;
}

void gx_destroy_texture_object(uint64_t key) {
  gx_state.latest_copies.erase(key);
  std::erase_if(gx_state.copy_textures, [key](const auto& entry) { return entry.first.destination == key; });
}

void gx_request_texture_reload() { reload_requested = true; }

void gx_release_textures() {
  static_cache.clear();
  palette_cache.clear();
  reload_requested = false;
  texture_refusals = {};
  palette_refusals = {};
  GxState& s = gx_state;
  s.tex_binds = {};
  s.tex_objs = {};
  s.tluts = {};
  s.loaded_tluts = {};
  s.tlut_bound = {};
  s.tlut_tmem = {};
  s.tlut_format = {};
  gx_clear_texture_caches();
}

size_t gx_static_texture_count() { return static_cache.size(); }
size_t gx_palette_entry_count() { return palette_cache.size(); }

}  // namespace vantor::gx

void gx_clear_texture_caches() {
  using namespace vantor::gx;
  gx_state.latest_copies.clear();
  gx_state.copy_textures.clear();
  for (auto& [key, entry] : palette_cache) entry.dynamic.clear();
}
