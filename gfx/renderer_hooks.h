// The table through which the renderer core reaches the layers above it: the
// front end's overlay back ends and the GX layer's work at frame boundaries.
// The front end fills it at start-up (frontend_renderer_hooks_install); every
// call goes through a forwarder that reads the live slot at the call and does
// nothing while the slot is empty, so the renderer also runs on its own.
//
// Installed and cleared on the main thread before the window opens and after
// it closes; the forwarders run on the main thread.
#pragma once

union SDL_Event;
class HookCensus;

struct RendererHooks {
  // Each SDL event the window pumps, before the window handles it itself.
  void (*overlay_event)(const SDL_Event* event);
  // The surface changed size: the GX layer drops its texture caches.
  void (*clear_texture_caches)();
};

// Copies every slot of `table` into the live table, or empties it for null.
void renderer_hooks_install(const RendererHooks* table);
void renderer_hooks_clear();
// The live slots by name, for the census of program entry.
void renderer_hooks_census(HookCensus& census);

void renderer_overlay_event(const SDL_Event* event);
void renderer_clear_texture_caches();
