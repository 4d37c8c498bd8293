// The GX layer's one register state: what the console's command processor,
// transform unit and pixel engine registers say, kept decoded, with the
// texture, palette and array bindings the layer draws with. The command
// processor's decoders are its only regular writers; the draw path, the
// texture preparation, the uniform builder and the layer's EFB copies read
// it, and the renderer core reads the clear values when a frame opens.
//
// One static record, set to its defaults before program entry runs and never
// freed. It does not own the host memory its array and texture pointers
// point to. Main thread only (the thread that runs the command processor and
// the renderer's frame); no lock.
//
// The logical viewport and scissor live with their setters in the renderer
// core, which records and scales them; they are not repeated here.
#pragma once

#include "gfx/frame/staging.h"
#include "gfx/frame/texture_ref.h"
#include "gx/shader/shader_config.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace vantor::gx {

using Colour = std::array<float, 4>;  // red, green, blue, alpha, 0-1
using Matrix3x4 = std::array<std::array<float, 4>, 3>;

inline constexpr uint32_t kTexMapCount = 8;
inline constexpr uint32_t kTlutSlotCount = 20;
inline constexpr uint32_t kTmemTlutCount = 1024;
inline constexpr uint32_t kPosMatrixCount = 10;
inline constexpr uint32_t kTexMatrixCount = 10;
inline constexpr uint32_t kPostMatrixCount = 20;
inline constexpr uint32_t kLightCount = 8;
inline constexpr uint32_t kVertexFormatCount = 8;
inline constexpr uint32_t kNoVertexFormat = 8;
inline constexpr uint32_t kNoFormat = 0xFFFFFFFF;
inline constexpr uint32_t kNoAddress = 0xFFFFFFFF;
inline constexpr uint32_t kDstAlphaOff = 0xFFFFFFFF;
inline constexpr uint8_t kReloadFlag = 0x80;
inline constexpr uint8_t kMipmapFlag = 0x01;

// A position matrix and its normal matrix (3x3, fourth column unused),
// directly behind each other as the XF loads that run on expect.
struct PosNrmMatrix {
  Matrix3x4 pos{};
  Matrix3x4 nrm{};
};

struct ChannelColours {
  Colour material{};
  Colour ambient{};
  uint32_t light_mask = 0;
};

struct Light {
  std::array<float, 4> position{};
  std::array<float, 4> direction{};
  Colour colour{};
  std::array<float, 4> cos_atten{};
  std::array<float, 4> dist_atten{};
  bool operator==(const Light&) const = default;
};

// The texture prepared for one map for the current draw.
struct TextureBinding {
  gfx::SharedTexture texture;
  uint32_t mode0 = 0;
  uint32_t mode1 = 0;
  uint32_t image0 = kNoFormat;
  uint32_t image3 = 0;
  uint32_t spare = 0;
  uint64_t host = 0;
  uint32_t width_override = 0;
  uint32_t height_override = 0;
  uint32_t format = kNoFormat;
  uint32_t tlut_slot = 0;
  uint32_t guest_address = 0;
  uint32_t version = 0;
  uint8_t flags = 0;
};

// A texture map's registers and the host's texture object for it.
struct TexObjSlot {
  uint32_t mode0 = 0;
  uint32_t mode1 = 0;
  uint32_t image0 = 0;  // width - 1 bits 0-9, height - 1 bits 10-19, format bits 20-23
  uint32_t image3 = 0;  // address
  uint32_t spare = 0;
  uint64_t host = 0;
  uint32_t width_override = 0;
  uint32_t height_override = 0;
  uint32_t format_override = kNoFormat;
  uint32_t tlut_slot = 0;
  uint32_t guest_address = 0;
  uint32_t version = 0;
  uint8_t flags = 0;  // bit 0 mipmapped, bit 7 reload needed
};

struct TlutRecord {
  uint32_t load_word = 0;     // BP 0x65
  uint32_t address_word = 0;  // BP 0x64
  uint16_t entries = 0;
  uint64_t host = 0;
  uint32_t format = 0;
  uint32_t key = 0;
  uint32_t version = 0;
  uint8_t flags = 0;  // bit 7 reload needed
};

struct TexCoordScale {
  uint16_t scale_s = 0;  // size - 1
  uint16_t scale_t = 0;
  uint8_t bias_s = 0;
  uint8_t bias_t = 0;
  uint8_t cyl_wrap_s = 0;
  uint8_t cyl_wrap_t = 0;
  uint8_t line_offset = 0;
  uint8_t point_offset = 0;
};

struct VertexAttrFormat {
  uint32_t count = 0;
  uint32_t type = 0;
  uint8_t fraction = 0;
};

struct IndMatrix {
  std::array<std::array<float, 2>, 3> rows{};  // row r from BP 6 + 3m + r
  int8_t scale_exponent = 0;                   // raw scale - 17
  uint8_t raw_scale = 0;
};

// A vertex or XF array by GX attribute.
struct ArrayRecord {
  const uint8_t* host = nullptr;
  uint32_t size = 0;  // bytes available from host
  uint8_t stride = 0;
  uint8_t host_order = 1;     // 1: host byte order, 0: big-endian guest data
  gfx::BufferRange upload{};  // this frame's upload; size 0: none
};

struct EfbCopy {
  uint32_t src_left = 0, src_top = 0, src_width = 0, src_height = 0;
  uint32_t dst_format = 0, dst_width = 0, dst_height = 0;
  uint8_t params_set = 0;
  uint64_t dst_host = 0;
  uint32_t dst_address = kNoAddress;
};

// The copy textures of EFB copies into textures: one by destination, size
// and format, with the number of copies made into it, and the texture a
// destination was last copied into with that copy's number.
struct CopyTextureKey {
  uint64_t destination = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  auto operator<=>(const CopyTextureKey&) const = default;
};
struct CopyTexture {
  gfx::SharedTexture texture;
  uint32_t copies = 0;
};

struct GxState {
  std::array<PosNrmMatrix, kPosMatrixCount> pos_mtx{};
  uint32_t current_pn_mtx = 0;
  std::array<std::array<float, 4>, 4> proj{};
  uint32_t proj_type = 0;  // 0 perspective, 1 orthographic
  uint32_t fog_type = 0;
  uint32_t fog_ortho = 0;  // 1: the projection is orthographic, the depth taken linearly
  float fog_a = 0.0f, fog_b = 0.5f, fog_c = 0.0f;
  Colour fog_color{};
  uint32_t fog_raw_a = 0, fog_raw_b_magnitude = 0, fog_raw_b_shift = 0;
  uint32_t cull_mode = 2;  // 0 none, 1 front, 2 back, 3 all
  uint8_t line_width = 0, point_size = 0;
  uint32_t line_tex_offset = 0, point_tex_offset = 0;
  uint8_t line_half_aspect = 0;
  uint32_t blend_mode = 0;  // 0 none, 1 blend, 2 logic, 3 subtract
  uint32_t blend_src = 4, blend_dst = 5;
  uint32_t logic_op = 0;
  uint32_t depth_func = 3;
  Colour clear_color{0.0f, 0.0f, 0.0f, 1.0f};
  uint32_t clear_depth = 0xFFFFFF;
  uint32_t pixel_format = 0, z_format = 0;
  uint8_t z_compare_early = 0;
  // Off until the game turns it on: a constant alpha of 0 from the start
  // would replace the alpha of every draw before BP 0x42 is written.
  uint32_t dst_alpha = kDstAlphaOff;
  uint32_t alpha_comp0 = kCompareAlways, alpha_ref0 = 0, alpha_op = 0, alpha_comp1 = kCompareAlways,
           alpha_ref1 = 0;
  std::array<Colour, 4> tev_colors{};
  std::array<Colour, 4> tev_konst_colors{};
  std::array<ColorChannelConfig, 4> chan_ctrl{};  // COLOR0, COLOR1, ALPHA0, ALPHA1
  std::array<ChannelColours, 4> chan_colors{};
  std::array<Light, kLightCount> lights{};
  std::array<TevStage, kTevStageCount> tev_stages{};
  std::array<TextureBinding, kTexMapCount> tex_binds{};
  std::array<TexObjSlot, kTexMapCount> tex_objs{};
  std::array<TlutRecord, kTlutSlotCount> tluts{};
  std::array<TlutRecord, kTmemTlutCount> loaded_tluts{};
  std::array<uint8_t, kTexMapCount> tlut_bound{};
  std::array<uint16_t, kTexMapCount> tlut_tmem{};
  std::array<uint32_t, kTexMapCount> tlut_format{};
  std::array<Matrix3x4, kTexMatrixCount> tex_mtx{};
  std::array<Matrix3x4, kPostMatrixCount> post_mtx{};
  std::array<TcgConfig, kTexGenCount> tex_gens{};
  std::array<TexCoordScale, kTexMapCount> tex_coord_scales{};
  uint16_t vtx_size_cached = 0;
  uint32_t vtx_size_fmt = kNoVertexFormat;
  std::array<uint32_t, kAttrCount> vtx_desc{};  // 0 absent, 1 direct, 2 8-bit index, 3 16-bit index
  std::array<std::array<VertexAttrFormat, kAttrCount>, kVertexFormatCount> vtx_fmts{};
  std::array<TevSwap, 4> tev_swap_tables{TevSwap{0, 1, 2, 3}, TevSwap{0, 0, 0, 3}, TevSwap{1, 1, 1, 3},
                                         TevSwap{2, 2, 2, 3}};
  std::array<IndStageConfig, kIndStageCount> ind_stages{};
  std::array<IndMatrix, 3> ind_mtx{};
  std::array<ArrayRecord, kAttrCount> arrays{};
  EfbCopy efb_copy{};
  std::map<CopyTextureKey, CopyTexture> copy_textures;
  std::unordered_map<uint64_t, CopyTexture> latest_copies;  // by destination host pointer
  uint8_t z_compare_enable = 1, z_update_enable = 1, color_update = 1, alpha_update = 1;
  uint8_t num_chans = 0, num_ind_stages = 0, num_tev_stages = 0, num_tex_gens = 0;
  uint8_t state_dirty = 1;
  std::array<uint32_t, 256> bp_regs = default_bp_regs();
  std::array<uint32_t, 26> xf_regs{};  // XF 0x1000-0x1019
  std::array<float, 5> ext_params{};   // depth bias, slope; the same when culling front faces; clamp

  static constexpr std::array<uint32_t, 256> default_bp_regs() {
    std::array<uint32_t, 256> regs{};
    regs[0xFE] = 0xFFFFFF;  // the write mask: every bit
    return regs;
  }
};

// The layer's state (main thread).
extern GxState gx_state;

// The texture binding of map 0-7, for the uniform builder.
const TextureBinding& gx_tex_bind(uint32_t map);

// Back to the start-up defaults (tests, and the fuzzing entry).
void gx_state_reset();

}  // namespace vantor::gx
