// The runtime's texture tables converted, field by field, into the cache's.
#include "gxcore/textures/renderer_registration.h"

#include "gxcore/textures/texture_cache.h"

namespace {

namespace gxc = vantor::gfx::gxcore;

// Carries the runtime's hook and pack tables over to the texture cache through two functions
// published in one target table; the user value travels unchanged beside the callbacks.
void install_hooks(const TextureHooks& hooks) {
  gxc::TextureHooks table;
  table.replaceable = hooks.replaceable;
  table.make_unhashed = hooks.make_unhashed;
  table.generation = hooks.generation;
  // The one field whose name differs between the two tables.
  table.light_map = hooks.smooth_lightmap;
  table.hash_qualifies = hooks.hash_qualifies;
  table.make = hooks.make;
  table.user = hooks.user;
  gxc::gxcore_set_texture_hooks(table);
}

void install_pack(const RendererPackSource& pack) {
  gxc::TexturePackSource source;
  source.fetch = pack.fetch;
  source.state = pack.state;
  source.user = pack.user;
  gxc::gxcore_set_texture_pack(source);
}

}  // namespace

// The table is a function-local static, so the returned reference stays valid after the call.
const TextureEntryTargets& gxcore_texture_entry_targets() {
  static const TextureEntryTargets targets = {.install_hooks = install_hooks, .install_pack = install_pack};
  return targets;
}
