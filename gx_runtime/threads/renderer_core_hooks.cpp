// The renderer-core table the upper layers fill.
#include "gx_runtime/threads/renderer_core_hooks.h"

namespace {

RendererCoreHooks installed{};  // main thread writes before the GX threads start

}  // namespace

void renderer_core_install(const RendererCoreHooks* hooks) {
  installed = hooks != nullptr ? *hooks : RendererCoreHooks{};
}

const RendererCoreHooks& renderer_core() { return installed; }
