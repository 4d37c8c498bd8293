// Program entry's renderer side: the GX runtime's configuration, the renderer
// core behind the runtime with the GX layer's EFB clear pipeline, the gxcore
// renderer with its texture makers and copies (whose textures the GX layer's
// constructors make), and the scene and texture entry points.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "frontend/frontend_host.h"
#include "frontend/settings.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/runtime_bridge.h"
#include "gfx/frame/texture_ref.h"
#include "gfx/gpu.h"
#include "gfx/window.h"
#include "gx/gpu/efb_clear.h"
#include "gx/gx_layer.h"
#include "gx/shader/pipeline_install.h"
#include "gx/textures/texture_constructors.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/gx_quick_state.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gx_runtime/entry/scene_entry_hooks.h"
#include "gx_runtime/entry/texture_entry.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_install.h"
#include "gxcore/copies/copy_registry.h"
#include "gxcore/pipeline/draw_execute.h"
#include "gxcore/pipeline/pipeline_create.h"
#include "gxcore/scene/aspect.h"
#include "gxcore/scene/room_lights.h"
#include "gxcore/scene/scene_copy_hooks.h"
#include "gxcore/shaders/shader_source.h"
#include "gxcore/submit/draw_submit.h"
#include "gxcore/textures/cache_reset.h"
#include "gxcore/textures/texture_cache.h"
#include "program/start.h"
#include "textures/copies/copies_install.h"
#include "textures/gx_texture.h"
#include "textures/packs/pack_loader.h"
#include "textures/packs/pack_upload.h"
#include "textures/renderer_registration.h"
#include "textures/texture_settings.h"

namespace {

// The texture cache's textures through the pack uploader: every level one
// after another in `bytes`, each half the size of the one before.
vantor::gfx::SharedTexture shared_texture(const wgpu::Texture& texture, uint32_t width, uint32_t height,
                                          uint32_t levels) {
  if (!texture) return nullptr;
  auto ref = std::make_shared<vantor::gfx::TextureRef>();
  ref->texture = texture;
  ref->view = texture.CreateView();
  ref->width = width;
  ref->height = height;
  ref->format = texture.GetFormat();
  ref->mip_count = levels;
  return ref;
}

// RGBA8: the levels the bytes hold; the rest are left out.
vantor::gfx::SharedTexture upload_rgba8_levels(const char*, uint32_t width, uint32_t height, uint32_t levels,
                                               const uint8_t* bytes, size_t size) {
  if (width == 0 || height == 0 || !vantor::gpu::ready()) return nullptr;
  uint32_t fit = 0;
  while (fit < std::min(std::max(levels, 1u), 32u) &&
         pack_image_byte_count(width, height, fit + 1, kPackImageRgba8) <= size) {
    ++fit;
  }
  if (fit == 0) return nullptr;
  const PackPicture picture{
      bytes, pack_image_byte_count(width, height, fit, kPackImageRgba8), width, height, fit, kPackImageRgba8};
  return shared_texture(create_pack_texture(vantor::gpu::device(), picture), width, height, fit);
}

// Block-compressed levels (1 BC1, 2 BC2, 3 BC3, other BC7).
vantor::gfx::SharedTexture upload_block_levels(uint32_t block_format, uint32_t width, uint32_t height,
                                               uint32_t levels, const uint8_t* bytes, size_t size) {
  if (!vantor::gpu::ready()) return nullptr;
  const uint32_t kind = block_format >= 1 && block_format <= 3 ? block_format : uint32_t(kPackImageBc7);
  const PackPicture picture{bytes, size, width, height, std::max(levels, 1u), kind};
  return shared_texture(create_pack_texture(vantor::gpu::device(), picture), width, height,
                        picture.mip_count);
}

// The GX runtime's room-light entries and 2D edge switch reach the scene
// bookkeeping; the lamps are copied into the renderer's own record type.
void forward_room_lights(int32_t view, uint32_t enabled, const VantorRoomLamp* lamps, int32_t count,
                         const float* origin, const float* cell_size, const int32_t* dimensions,
                         const uint8_t* cells) {
  namespace gxc = vantor::gfx::gxcore;
  static_assert(sizeof(VantorRoomLamp) == sizeof(gxc::RoomLamp));
  gxc::RoomLamp copied[gxc::kMaxRoomLamps];
  const int32_t n = lamps == nullptr ? 0 : std::clamp<int32_t>(count, 0, int32_t(gxc::kMaxRoomLamps));
  for (int32_t i = 0; i < n; ++i) {
    const VantorRoomLamp& l = lamps[i];
    copied[i] = {l.x, l.y, l.z, l.r, l.g, l.b, l.power};
  }
  const gxc::RoomLamp* list = n > 0 ? copied : nullptr;
  if (view == 0) {
    gxc::gxcore_set_room_lights(list, n, origin, cell_size, dimensions, cells);
  } else {
    gxc::gxcore_set_room_lights_other(enabled, list, n, origin, cell_size, dimensions, cells);
  }
}

// The copy pass's textures come from the GX layer's constructors: copy
// targets in the EFB colour format, conversion targets by copy format, and
// the XFB picture read from guest memory as a static RGBA8 texture.
void install_copy_texture_constructors() {
  CopyHooks& hooks = copy_hooks();
  hooks.new_copy_target_texture = [](uint32_t width, uint32_t height, uint32_t format, const char* label) {
    return vantor::gx::new_copy_target_texture(width, height,
                                               vantor::gpu::graphics_config().surface_config.format, format,
                                               label != nullptr ? label : "");
  };
  hooks.new_conversion_texture = [](uint32_t width, uint32_t height, uint32_t format, const char* label) {
    return vantor::gx::new_conversion_texture(width, height, format, label != nullptr ? label : "");
  };
  hooks.new_static_texture = [](uint32_t width, uint32_t height, const uint8_t* rgba, const char* label) {
    return vantor::gx::new_static_texture_2d(width, height, 1, GX_TF_RGBA8_PC,
                                             std::span(rgba, size_t{width} * height * 4), false,
                                             label != nullptr ? label : "");
  };
}

}  // namespace

// The settings come first: they size MSAA and anisotropy.
GxRuntimeConfig renderer_config() {
  GxRuntimeConfig config{};
  config.title = "Kaelvane";
  config.width = 1280;
  config.height = 960;
  config.vsync = !env_set("KV_NO_VSYNC");
  config.texture_dump = env_set("KV_TEXTURE_DUMP");
  config.renderer_log = env_set("KV_VANTOR_LOG");
  config.gfx_log = env_set("KV_GFX_LOG");
  config.force_untextured = env_set("KV_GFX_FORCE_UNTEXTURED");
  config.font_loader = load_overlay_fonts;
  config.msaa_samples = settings.anti_aliasing != 0 ? 4 : 1;
  const int32_t anisotropy = std::clamp(settings.anisotropy, 0, 4);
  config.max_anisotropy = 1u << anisotropy;
  return config;
}

// The renderer core fills the runtime's table; the gxcore renderer then takes
// its draw, copy and aspect slots. The clear draws the renderer core records
// get their pipeline builder and executor, and the GX pipelines their builder
// and check, before the pipeline cache loads its stored rows.
void install_renderer_core() {
  vantor::gx::gx_efb_clear_install();
  vantor::gx::gx_pipelines_install();
  if (!vantor::gfx::install_runtime_renderer()) return;
  RendererCoreHooks hooks = renderer_core();
  hooks.submit_draw = vantor::gfx::gxcore::gxcore_submit_draw;
  hooks.execute_copy = gxcore_execute_copy_slot;
  hooks.take_aspect_vote = vantor::gfx::gxcore::gxcore_take_aspect_vote;
  hooks.set_aspect_scale = vantor::gfx::gxcore::gxcore_set_aspect_scale;
  renderer_core_install(&hooks);
}

void install_scene_entry_hooks() {
  SceneEntryHooks hooks;
  hooks.set_edge_shift_enabled = vantor::gfx::gxcore::gxcore_set_edge_shift_enabled;
  hooks.set_room_lights = [](const VantorRoomLamp* lamps, int32_t count, const float* origin,
                             const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
    forward_room_lights(0, 1, lamps, count, origin, cell_size, dimensions, cells);
  };
  hooks.set_room_lights_other = [](uint32_t enabled, const VantorRoomLamp* lamps, int32_t count,
                                   const float* origin, const float* cell_size, const int32_t* dimensions,
                                   const uint8_t* cells) {
    forward_room_lights(1, enabled, lamps, count, origin, cell_size, dimensions, cells);
  };
  hooks.set_lights_per_view = vantor::gfx::gxcore::gxcore_set_lights_per_view;
  scene_entry_hooks_install(&hooks);
}

// The texture entry points reach the gxcore texture cache once it exists;
// then the renderer's BC support goes to the texture features, before the
// pack workers start.
void install_texture_entry() {
  if (vantor::gpu::ready()) {
    texture_entry_targets_install(&gxcore_texture_entry_targets());
    dol_vantor_set_bc_textures_supported(texture_device_caps().bc_compression);
  }
  push_texture_bc_support(dol_vantor_bc_textures_supported());
}

// Once the device exists: the gxcore renderer's pipelines, shader source,
// texture cache with the console decoders, and the copies with their GPU side.
void start_gxcore_renderer() {
  if (!vantor::gpu::ready()) return;
  namespace gxc = vantor::gfx::gxcore;
  gxc::gxcore_set_shader_source(
      static_cast<std::string (*)(const gxc::ShaderConfig&, bool)>(gxc::gxcore_shader_source));
  gxc::gxcore_install_pipelines();
  gxcore_copies_install();
  install_copy_texture_constructors();
  gxc::gxcore_scene_install_copy_hooks();
  gxc::gxcore_texture_cache_install();
  gxc::TextureMakers makers = gxc::gxcore_default_texture_makers();
  makers.is_paletted = gx_is_paletted_format;
  makers.decode_rgba8 = gx_decode_texture_rgba8;
  makers.decode_paletted = gx_decode_paletted_texture;
  makers.make_rgba8 = upload_rgba8_levels;
  makers.make_block_compressed = upload_block_levels;
  gxc::gxcore_texture_cache().set_makers(makers);
  copies_gpu_install();
}

// What the settings and quick states hand on to the renderer once it is up:
// HDR, fullscreen and the internal render height to the renderer core, spell
// rim to the gxcore renderer, and after a quick-state load the emptied
// caches of the gxcore renderer (the runtime itself drops the audio queue and
// stops the rumble).
void install_renderer_entry_hooks() {
  if (!vantor::gpu::ready()) return;
  const RendererSettingHooks settings_hooks{
      vantor::gpu::set_hdr,
      vantor::window::set_fullscreen,
      [](int32_t height) {
        vantor::window::set_resolution_scale(0.0f);
        vantor::window::set_fixed_height(height > 0 ? height : 0);
      },
      vantor::gfx::gxcore::gxcore_renderer_set_spell_rim,
  };
  renderer_setting_hooks_install(&settings_hooks);
  // The texture cache's requests still waiting, for the views' frame
  // planning (the pack's decodes and the hooks' makes).
  vantor::gfx::ViewHooks& views = vantor::gfx::view_hooks();
  views.pending_texture_hooks = [] { return vantor::gfx::gxcore::gxcore_texture_cache().pending_packs(); };
  views.pending_lightmap_hooks = [] { return vantor::gfx::gxcore::gxcore_texture_cache().pending_hooks(); };
  gx_quick_state_set_loaded_hook([] {
    namespace gxc = vantor::gfx::gxcore;
    const size_t textures = gxc::gxcore_texture_cache().size();
    const size_t copies = gxcore_copy_registry_entries();
    gxc::gxcore_reset_caches();
    std::fprintf(stderr, "[quick] renderer caches emptied: textures %zu -> %zu, copies %zu -> %zu\n",
                 textures, gxc::gxcore_texture_cache().size(), copies, gxcore_copy_registry_entries());
  });
}

// The runtime's EmitBuffer reaches the GX layer's command processor and host
// GX calls, and the frame end hands the buffer over and empties it once a
// frame, whichever renderer draws.
void install_gx_layer() {
  gx_emit_set_layer_hooks(&vantor::gx::gx_layer_hooks());
  vantor::gfx::frame_hooks().gx_emit_flush = gx_emit_flush;
}

// After the runtime chose its renderer: on the GX-layer path the frame opens
// with the layer's clear values; on the gxcore path they stay the copies'.
void start_gx_layer() {
  if (gx_runtime_layer_path())
    vantor::gfx::frame_hooks().efb_clear_values = vantor::gx::gx_layer_efb_clear_values;
}
