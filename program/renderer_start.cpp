// Program entry's renderer side: the GX runtime's configuration, the renderer
// core behind the runtime with the GX layer's EFB clear pipeline, the gxcore
// renderer with its texture makers and copies (whose textures the GX layer's
// constructors make), and the scene and texture entry points.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "frontend/frontend_host.h"
#include "frontend/settings.h"
#include "gfx/conversions/depth_peek.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/runtime_bridge.h"
#include "gfx/frame/texture_ref.h"
#include "gfx/gpu.h"
#include "gfx/view/gx_view.h"
#include "gfx/window.h"
#include "gx/draw/gx_pipeline.h"
#include "gx/gpu/efb_clear.h"
#include "gx/gx_layer.h"
#include "gx/processor/layer_calls.h"
#include "gx/textures/texture_binding.h"
#include "gx/textures/texture_cache.h"
#include "gx/textures/texture_constructors.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/gx_quick_state.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gx_runtime/entry/scene_entry_hooks.h"
#include "gx_runtime/entry/texture_entry.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gxcore/copies/copies_gpu_install.h"
#include "gxcore/copies/copy_conv.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_install.h"
#include "gxcore/copies/copy_registry.h"
#include "gxcore/copies/efb_readback.h"
#include "gxcore/pipeline/draw_execute.h"
#include "gxcore/pipeline/layouts.h"
#include "gxcore/pipeline/pipeline_create.h"
#include "gxcore/scene/aspect.h"
#include "gxcore/scene/room_lights.h"
#include "gxcore/scene/scene_copy_hooks.h"
#include "gxcore/scene/scene_services.h"
#include "gxcore/shaders/shader_source.h"
#include "gxcore/submit/draw_submit.h"
#include "gxcore/textures/cache_reset.h"
#include "gxcore/textures/pack_upload.h"
#include "gxcore/textures/renderer_registration.h"
#include "gxcore/textures/texture_cache.h"
#include "platform/log_line.h"
#include "post/glow.h"
#include "post/hdr_present.h"
#include "post/pass/post_pass.h"
#include "post/post_settings.h"
#include "post/shadow_lamps.h"
#include "post/shadow_tiles.h"
#include "post/shadows/shadow_passes.h"
#include "post/ssao/ssao.h"
#include "program/start.h"
#include "textures/gx_texture.h"
#include "textures/image_io.h"
#include "textures/packs/pack_loader.h"
#include "textures/registries/texture_registries.h"
#include "textures/texture_settings.h"
#include "views/capture/draw_capture.h"
#include "views/capture/plan_views.h"
#include "views/capture/split_settings.h"
#include "views/photo/photo_mode.h"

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

// The game side's shadow lamps into the post effects' list.
int32_t store_shadow_lamps(const VantorShadowLamp* lamps, const uint8_t* view_masks, int32_t count) {
  vantor::post::ShadowLamp copied[vantor::post::kMaxShadowLamps];
  const int32_t n =
      lamps == nullptr ? 0 : std::clamp<int32_t>(count, 0, int32_t(vantor::post::kMaxShadowLamps));
  for (int32_t i = 0; i < n; ++i) {
    const VantorShadowLamp& l = lamps[i];
    copied[i] = {l.x, l.y, l.z, l.r, l.g, l.b, l.negative_radius};
  }
  return vantor::post::set_shadow_lamps(copied, n, view_masks);
}

// The GX layer's command processor sets its viewport and scissor through the
// setters that scale them to the render target. Its scissors may start left
// of or above the frame: the part outside is cut off first, which is what
// the scaling's clamp would do.
vantor::gfx::ScissorRect inside_frame(const vantor::gx::GxScissor& s) {
  const int64_t right = int64_t(s.left) + s.width, bottom = int64_t(s.top) + s.height;
  const int64_t left = std::max<int64_t>(s.left, 0), top = std::max<int64_t>(s.top, 0);
  return {uint32_t(left), uint32_t(top), uint32_t(std::max<int64_t>(right - left, 0)),
          uint32_t(std::max<int64_t>(bottom - top, 0))};
}

void install_gx_layer_view_calls() {
  vantor::gx::GxLayerCalls& calls = vantor::gx::gx_layer_calls();
  calls.set_viewport = vantor::gx::gx_set_viewport;
  calls.set_viewport_unscaled = vantor::gx::gx_set_viewport_unscaled;
  calls.set_scissor = [](const vantor::gx::GxScissor& s) { vantor::gx::gx_set_scissor(inside_frame(s)); };
  calls.set_scissor_unscaled = [](const vantor::gx::GxScissor& s) {
    vantor::gx::gx_set_scissor_unscaled(inside_frame(s));
  };
  // EFB copies the copy conversions convert get conversion targets.
  calls.copy_conv_available = vantor::gfx::copy_conv_available;
  // The uniform block's viewport sizes: as recorded and as the game set it.
  calls.view_sizes = [](float render[2], float logical[2]) {
    const vantor::gx::ViewRects& rects = vantor::gx::view_rects();
    render[0] = rects.viewport_scaled.width;
    render[1] = rects.viewport_scaled.height;
    logical[0] = rects.viewport.width;
    logical[1] = rects.viewport.height;
  };
}

// The GPU objects of the layers above the renderer core come up last in its
// graphics start-up, once its bind group layouts exist: the GX layer's,
// then the UI's (the RmlUi back end's, when it is built).
void initialize_renderer_layers() { vantor::gx::gx_initialize(); }

// The GPU helpers of the layers above the renderer core go down with it,
// inside its shutdown, before the device: the copies' modules, the texture
// replacement registry, the GX layer's objects, then the pipelines' shared
// layouts. Each of them keeps the device alive, and a device that outlives
// the window never destroys its last swap chain.
void shutdown_renderer_layers() {
  // Photo mode's held frame holds GPU objects, and a picture still being
  // saved is waited for.
  vantor::gfx::photo::shutdown();
  efb_readback_shutdown();
  copies_gpu_shutdown();
  texture_registry_shutdown();
  vantor::gx::gx_shutdown();
  vantor::post::glow_shutdown();
  vantor::post::hdr_present_shutdown();
  vantor::post::shadows_shutdown();
  vantor::post::ssao_shutdown();
  vantor::post::post_pass_shutdown();
  vantor::gfx::gxcore::reset_gxcore_layouts();
  vantor::gfx::gxcore::reset_gxcore_vertex_uniform_layout();
}

}  // namespace

// The settings come first: they size MSAA and anisotropy.
GxRuntimeConfig renderer_config() {
  GxRuntimeConfig config{};
  config.title = "Kaelvane";
  // The window opens at the shape the picture will keep (the aspect setting:
  // 1 is 4:3, 2 16:9, 4 21:9), so that the first frames are drawn at it and
  // the window does not change its shape under the user once the game shows
  // its first frame; the height stays the console's doubled 480 lines.
  const double ratio = settings.aspect == 2 ? 16.0 / 9.0 : settings.aspect == 4 ? 21.0 / 9.0 : 4.0 / 3.0;
  config.height = 960;
  config.width = static_cast<uint32_t>(std::lround(config.height * ratio));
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

// The views' draw capture, split settings, view planning and photo mode
// behind the renderer core's frame, its entry points and the stream's split
// records, and the gxcore renderer's draws and questions into them.
void install_view_capture() {
  namespace gfx = vantor::gfx;
  gfx::FrameHooks& frame = gfx::frame_hooks();
  frame.draw_capture_active = gfx::draw_capture_active;
  frame.draw_capture_copy_payload = gfx::draw_capture_copy_payload;
  frame.draw_capture_frame_start = gfx::draw_capture_begin_frame;
  frame.plan_views = gfx::plan_views;
  gfx::ViewHooks& views = gfx::view_hooks();
  views.split_store_mode = gfx::split_store_mode;
  views.split_store_view_state = gfx::split_store_view_state;
  views.split_store_held_view = gfx::split_store_held_view;
  views.split_store_view_params = gfx::split_store_view_params;
  views.split_store_player2_view = gfx::split_store_player2_view;
  views.split_has_view_state = gfx::split_has_view_state;
  views.split_view_state_index = gfx::split_view_state_index;
  views.split_has_held_view = gfx::split_has_held_view;
  views.split_held_view_is_both = gfx::split_held_view_is_both;
  views.set_interp_capture = gfx::set_interp_capture;
  // Photo mode's render side: the entry points, the frame end's step and
  // the worker's re-draw and keep.
  namespace photo = gfx::photo;
  views.photo_enter = photo::enter;
  views.photo_hold_after = photo::hold_after;
  views.photo_leave = photo::leave;
  views.photo_set_camera = [](const gfx::PhotoCamera& camera) {
    photo::set_camera(photo::camera_params(camera));
  };
  views.photo_set_save_path = photo::set_save_path;
  views.photo_saved_count = photo::saved_count;
  views.photo_failed_count = photo::failed_count;
  frame.photo_frame_held = photo::frame_held;
  frame.photo_hold_pending = gfx::photo_hold_pending;
  frame.photo_prepare_frame = [](gfx::PhotoFrame* out, gfx::FramePacket& packet) {
    *out = photo::prepare_frame(packet);
  };
  frame.photo_submit_held_frame = photo::submit_held_frame;
  frame.photo_keep_frame = photo::keep_frame;
  gfx::gxcore::SceneServices& scene = gfx::gxcore::scene_services();
  scene.draw_capture_split_on = gfx::draw_capture_split_on;
  scene.captured_draw_matches_pattern = gfx::captured_draw_matches_pattern;
  scene.split_has_view_state = gfx::split_has_view_state;
  scene.split_held_view = gfx::split_held_view;
  scene.draw_capture_record_draw = gfx::draw_capture_record_draw;
  // The stream's records land where the entry points' calls do.
  SplitViewHooks split = split_view_hooks();
  split.set_split_view_state = [](uint32_t state) { vantor::set_split_view_state(int32_t(state)); };
  split.set_split_view_params = [](const uint8_t record[60]) {
    const SplitViewRecord r = unpack_split_view(record);
    vantor::set_split_view_params(uint32_t(r.view), r.basis, r.a, r.b, r.c, r.d, r.flag);
  };
  split.set_split_player2_view = [](const uint8_t record[32]) {
    const Player2ViewRecord r = unpack_player2_view(record);
    vantor::set_split_player2_view(r.enabled, r.position, r.a, r.b, r.aspect, r.flag);
  };
  split_view_hooks_install(&split);
}

// The renderer core fills the runtime's table; the gxcore renderer then takes
// its draw, copy, aspect, EFB read-back and cache slots. The clear draws the
// renderer core records get their pipeline builder and executor, and the GX
// draws theirs with the configuration check, before the pipeline cache loads
// its stored rows; the GX layer's GPU objects start with the renderer's. Every frame opens with the GX
// viewport and scissor scaled to its target, so the frame-view slot is filled before the runtime begins the
// first frame.
void install_renderer_core() {
  vantor::gx::gx_efb_clear_install();
  vantor::gx::gx_pipelines_install();
  if (!vantor::gfx::install_runtime_renderer()) return;
  vantor::gfx::install_runtime_frame_timing();
  FrameTimingHooks replay{};
  replay.get_replay_stats = [](ReplayStats* out) {
    if (out != nullptr) *out = vantor::gfx::replay_stats();
  };
  frame_timing_add(&replay);
  namespace gxc = vantor::gfx::gxcore;
  RendererCoreHooks hooks = renderer_core();
  hooks.submit_draw = gxc::gxcore_submit_draw;
  hooks.execute_copy = gxcore_execute_copy_slot;
  hooks.take_aspect_vote = gxc::gxcore_take_aspect_vote;
  hooks.set_aspect_scale = gxc::gxcore_set_aspect_scale;
  hooks.efb_readback_set_active = efb_readback_set_active;
  hooks.efb_readback_result = efb_readback_result;
  hooks.efb_depth_result = [](std::vector<uint32_t>* depth, uint32_t* width, uint32_t* height) {
    vantor::gfx::depth_peek_request();
    vantor::gfx::DepthPeekResult peek = vantor::gfx::depth_peek_result();
    if (!peek.ready || peek.width == 0 || peek.height == 0) return false;
    *depth = std::move(peek.values);
    *width = peek.width;
    *height = peek.height;
    return true;
  };
  hooks.reset_caches = gxc::gxcore_reset_caches;
  renderer_core_install(&hooks);

  install_gx_layer_view_calls();
  vantor::gfx::FrameHooks& frame = vantor::gfx::frame_hooks();
  frame.frame_view = vantor::gx::gx_frame_view;
  frame.glow_active = gxc::gxcore_glow_active;
  // The scene pass's caster loop: the lighting block's tiles, whether the
  // shadow passes have work, and the gxcore draws as casters.
  frame.shadow_block_tiles = vantor::post::shadow_block_tiles;
  frame.shadow_passes_wanted = vantor::post::shadow_passes_wanted;
  frame.shadow_caster_key = gxc::gxcore_shadow_caster_key;
  frame.execute_shadow_caster = gxc::gxcore_execute_shadow_caster_command;
  // The shadows unit: the view being encoded and its lighting, the caster
  // pass and its tiles, the mask and apply, the air, the probe.
  frame.shadow_current_view = vantor::post::shadow_current_view;
  frame.shadow_set_current_view = vantor::post::shadow_set_current_view;
  frame.shadow_view_lighting = vantor::post::shadow_view_lighting;
  frame.shadow_encode_casters = vantor::post::shadow_encode_casters;
  frame.shadow_set_tile = vantor::post::shadow_set_tile;
  frame.shadow_encode_mask = vantor::post::shadow_encode_mask;
  frame.volumetric_encode = vantor::post::volumetric_encode;
  frame.shadow_probe_dump = vantor::post::shadow_probe_dump;
  frame.shadow_probe_set_output = vantor::post::shadow_probe_set_output;
  frame.shadow_probe_start_maps = vantor::post::shadow_probe_start_maps;
  // The strengths the scene bookkeeping asks: with character shadows above
  // 0 it drops the game's own shadow flats and their darkening quad, which
  // the mask draws in their place.
  gxc::scene_services().char_shadows_strength = vantor::post::char_shadows_strength;
  gxc::scene_services().contact_shadows_strength = vantor::post::contact_shadows_strength;
  gxc::scene_services().volumetric_strength = vantor::post::volumetric_strength;
  // The glow and emit chains: the glow passes' buffers, the scene's bright
  // part after its other effects, the chain at the display copy.
  frame.glow_pass_targets = vantor::post::glow_pass_targets;
  frame.glow_copy_scene = vantor::post::glow_copy_scene;
  frame.glow_finish_frame = vantor::post::glow_finish_frame;
  // While HDR is shown the present draws through the HDR present.
  frame.draw_hdr_present = vantor::post::draw_hdr_present;
  frame.draw_hdr_present_plain = vantor::post::draw_hdr_present_plain;
  // The scene pass's SSAO, with a replayed view's projection scale.
  frame.ssao_encode = vantor::post::ssao_encode;
  frame.ssao_set_view_scale = vantor::post::ssao_set_view_scale;
  // The post pass: light shafts, SMAA and sharpening.
  frame.post_encode = vantor::post::post_encode;
  frame.gfx_initialize_layers = initialize_renderer_layers;
  frame.gfx_shutdown_layers = shutdown_renderer_layers;
  texture_registry_set_reload_hook(vantor::gx::gx_request_texture_reload);
  gxc::scene_services().glow_active = gxc::gxcore_glow_active;
  gxc::scene_services().ssao_strength = vantor::post::ssao_strength;
  gxc::scene_services().post_active = vantor::post::post_active;
  vantor::gfx::ViewHooks& views = vantor::gfx::view_hooks();
  views.add_glow_texture = vantor::post::glow_add_texture;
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
  hooks.set_shadow_lamps = store_shadow_lamps;
  scene_entry_hooks_install(&hooks);

  // The post effects' shadow lamps, as the scene bookkeeping reads them.
  namespace gxc = vantor::gfx::gxcore;
  gxc::scene_services().has_shadow_lamps = vantor::post::has_shadow_lamps;
  gxc::scene_services().get_shadow_lamps = [](gxc::ShadowLamp* out, uint32_t capacity) {
    vantor::post::ShadowLamp lamps[vantor::post::kMaxShadowLamps];
    uint8_t masks[vantor::post::kMaxShadowLamps];
    const uint32_t n =
        vantor::post::get_shadow_lamps(lamps, masks, std::min(capacity, vantor::post::kMaxShadowLamps));
    for (uint32_t i = 0; i < n; ++i) {
      const vantor::post::ShadowLamp& l = lamps[i];
      out[i] = {{l.x, l.y, l.z, l.r, l.g, l.b, l.negative_radius}, masks[i]};
    }
    return n;
  };
}

// The texture entry points reach the gxcore texture cache once it exists;
// then the renderer's BC support goes to the texture features, before the
// pack workers start.
void install_texture_entry() {
  if (vantor::gpu::ready()) {
    texture_entry_targets_install(&gxcore_texture_entry_targets());
    const TextureDeviceCaps caps = vantor::gx::texture_device_caps();
    dol_vantor_set_bc_textures_supported(caps.bc_compression);
    set_gpu_picture_side(caps.max_texture_side);
    set_gpu_picture_bytes(caps.max_buffer_bytes);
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
  makers.decode_rgba8 = gx_decode_texture_rgba8_into;
  makers.decode_paletted = gx_decode_paletted_texture_into;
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
    log_topic("quick", "renderer caches emptied: textures %zu -> %zu, copies %zu -> %zu", textures,
              gxc::gxcore_texture_cache().size(), copies, gxcore_copy_registry_entries());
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
  if (!gx_runtime_layer_path()) return;
  vantor::gfx::frame_hooks().efb_clear_values = vantor::gx::gx_layer_efb_clear_values;
  // The draw capture is the gxcore renderer's: no draw of this path reaches it.
  vantor::gfx::draw_capture_set_gxcore(false);
}
