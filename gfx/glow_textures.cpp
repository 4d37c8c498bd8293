// The glow texture list lives for the run; repeated registrations of the
// same texture (every settings apply sends all three) add nothing.
#include "gfx/glow_textures.h"

#include "gfx/frame/entry_points.h"
#include "gx_runtime/entry/renderer_settings.h"

#include <vector>

namespace vantor {

namespace {
std::vector<GlowTexture> listed;
}  // namespace

void add_glow_texture(int32_t format, int32_t width, int32_t height, uint64_t hash, float strength) {
  renderer_settings().listed_glow.set(strength);
  for (const GlowTexture& t : listed) {
    if (t.format == format && t.width == width && t.height == height && t.hash == hash) return;
  }
  listed.push_back({format, width, height, hash});
  // The renderer's glow test reads its own list, filled through the entry
  // point of the views' registration (the overload of unsigned sizes).
  add_glow_texture(uint32_t(format), uint32_t(width), uint32_t(height), hash, strength);
}

size_t glow_texture_count() { return listed.size(); }
const GlowTexture* glow_textures() { return listed.data(); }
float glow_listed_strength() { return renderer_settings().listed_glow.get(); }
void clear_glow_textures() { listed.clear(); }

}  // namespace vantor
