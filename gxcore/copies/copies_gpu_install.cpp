// The GPU copy modules' entries in the hook tables.
#include "gxcore/copies/copies_gpu_install.h"

#include "gfx/conversions/depth_peek.h"
#include "gfx/conversions/palette_conv.h"
#include "gfx/frame/hooks.h"
#include "gxcore/copies/copy_conv.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/efb_readback.h"

namespace vantor::gfx {
namespace {

// Connects the copy conversion, palette, depth peek and colour readback code to the frame hooks
// and the conversion table. Installing builds the modules and then enters their functions; two
// small adapters give the depth peek and the readback the shapes the hooks call.
void encode_depth_peek(const wgpu::CommandEncoder& encoder, const RenderPass& pass) {
  depth_peek_encode(encoder, pass.depth_sample_view, pass.width, pass.height, pass.sample_count);
}

// After the frame's submission: the colour readback's copy, then the maps.
void start_readback_maps() {
  efb_readback_encode();
  depth_peek_start_map();
}

}  // namespace
}  // namespace vantor::gfx

void copies_gpu_install() {
  using namespace vantor::gfx;
  // The modules are initialised before the tables point at them, so a hook taken from the table
  // finds its pipelines built.
  copy_conv_initialize();
  palette_conv_initialize();
  depth_peek_initialize();
  copy_conversion_hooks().available = copy_conv_available;
  FrameHooks& hooks = frame_hooks();
  hooks.copy_filter_uniforms = copy_filter_uniforms;
  hooks.copy_encode = copy_encode;
  hooks.palette_conv_encode = palette_conv_encode;
  hooks.depth_peek_encode = encode_depth_peek;
  hooks.depth_peek_invalidate = depth_peek_invalidate;
  hooks.start_readback_maps = start_readback_maps;
}

void copies_gpu_shutdown() {
  using namespace vantor::gfx;
  // The availability entry is withdrawn before the conversion module it queries is emptied; the
  // modules then go down in reverse order of their start.
  copy_conversion_hooks().available = nullptr;
  depth_peek_shutdown();
  palette_conv_shutdown();
  copy_conv_shutdown();
}
