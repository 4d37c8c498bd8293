// What the copy pass and the copy registry ask of the layers around them:
// the renderer core's recorder and textures, guest memory, and the texture
// cache and draw submission of this renderer, whose state they must not
// reach directly. `copy_hooks()` starts with the process defaults (the
// renderer core's functions and the GX runtime's resolver); the texture
// cache, the draw submission and the GX layer's texture constructors fill
// their entries at start-up, tests fill any entry with a fake. An empty entry
// means "nothing there": the step is skipped or reads as false or 0.
//
// The conversion pipelines are built on the renderer's device at start-up,
// which fills `copy_conversion_hooks()` with them (copies_gpu_install).
#pragma once

#include "gfx/frame/packet.h"
#include "gx_runtime/threads/guest_access.h"

#include <cstdint>
#include <utility>

struct CopyHooks {
  // --- Renderer core (defaults: the recorder and the GPU targets) ---
  void (*finish_pass_with_copy)(vantor::gfx::SharedTexture&& target, const uint32_t rect[4],
                                bool clear_colour, bool clear_alpha, bool clear_depth,
                                const float clear_colour_value[4], float clear_depth_value,
                                uint32_t copy_format, const vantor::gfx::CopyFilterParams* filter,
                                bool glow_copy) = nullptr;
  // The size of the texture that frames are presented and copied from.
  std::pair<uint32_t, uint32_t> (*present_source_size)() = nullptr;
  // The guest's logical picture size, and a rectangle of it scaled to the
  // render target in place (x, y, width, height).
  std::pair<uint32_t, uint32_t> (*logical_target_size)() = nullptr;
  void (*scale_to_target)(uint32_t rect[4]) = nullptr;
  // The GX layer's texture constructors: a copy target in the EFB colour
  // format recording `format`, a conversion texture for the copy format, a
  // static RGBA8 texture of width x height x 4 bytes.
  vantor::gfx::SharedTexture (*new_copy_target_texture)(uint32_t width, uint32_t height, uint32_t format,
                                                        const char* label) = nullptr;
  vantor::gfx::SharedTexture (*new_conversion_texture)(uint32_t width, uint32_t height, uint32_t format,
                                                       const char* label) = nullptr;
  vantor::gfx::SharedTexture (*new_static_texture)(uint32_t width, uint32_t height, const uint8_t* rgba,
                                                   const char* label) = nullptr;
  // Lets pending WebGPU callbacks run (the XFB wait asks for it).
  void (*process_events)() = nullptr;

  // --- Guest memory: `size` bytes at a physical address, for writing ---
  bool (*resolve_guest)(uint32_t address, uint32_t size, GuestSpan* span) = nullptr;
  // The VI's XFB width and height.
  std::pair<uint32_t, uint32_t> (*xfb_size)() = nullptr;

  // --- Texture cache: every copy empties its hash memo and counts itself ---
  void (*note_copy)() = nullptr;

  // --- Plane-colour readback of the renderer core: whether it runs, the key
  // of its last answered request, and the guest bytes handed to it ---
  bool (*plane_color_readback_enabled)() = nullptr;
  bool (*plane_color_readback_last_key)(vantor::gfx::PlaneKey* key) = nullptr;
  void (*plane_color_readback_store)(const vantor::gfx::PlaneKey& key, const uint8_t* bytes,
                                     size_t length) = nullptr;

  // --- Draw submission's scene bookkeeping (read and cleared at each XFB
  // copy): whether a scene draw was recorded since the last XFB copy,
  // whether no 2D draw followed the last one, and their count ---
  bool (*scene_drawn)() = nullptr;
  bool (*frame_ends_in_3d)() = nullptr;
  uint32_t (*scene_draw_count)() = nullptr;
  void (*clear_scene_flags)() = nullptr;
  // A scene effect is on (glow, occlusion, post, shadows, volumetrics, lamps).
  bool (*scene_effect_on)() = nullptr;
  // Fills the scene record's lighting for the frame (the lighting blocks'
  // build); the record is then marked or split off as the scene pass.
  vantor::gfx::SceneRecord* (*build_scene_lighting)() = nullptr;
};

CopyHooks& copy_hooks();
// Puts the process defaults back (tests).
void copy_hooks_reset();

struct CopyConversionHooks {
  // The format has a GPU conversion: its copy target is a conversion texture.
  bool (*available)(uint32_t format) = nullptr;
};

CopyConversionHooks& copy_conversion_hooks();

class HookCensus;
// The live slots of both tables by name, for the census of program entry.
void copy_hooks_census(HookCensus& census);
