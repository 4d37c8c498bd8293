// Frame recording: the records a frame's render passes are made of, and the
// caches that depend on the render-target size.
#pragma once

namespace vantor::gfx {

// A viewport in target pixels with its depth range.
struct Viewport {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float znear = 0.0f;
  float zfar = 0.0f;
  bool operator==(const Viewport&) const = default;
};

// Empties the offscreen target cache and the bind-group cache: a
// reconfiguration replaces the render targets whose views they may name.
// Main thread, render worker idle.
void clear_size_dependent_caches();

}  // namespace vantor::gfx
