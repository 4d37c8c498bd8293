// The copies' entries in the renderer core's frame hook table.
#include "gxcore/copies/copy_install.h"

#include "gfx/frame/hooks.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/xfb_sync.h"
#include "gxcore/copies/copy_registry.h"
#include "gxcore/copies/execute_copy.h"

#include <memory>

namespace {

using vantor::gfx::SharedTexture;

SharedTexture copied(const SharedTexture* texture) { return texture ? *texture : nullptr; }

SharedTexture display_copy() { return copied(gxcore_display_copy()); }
SharedTexture copy_for_address(uint32_t xfb) { return copied(gxcore_copy_for_address(xfb)); }
SharedTexture xfb_ram_texture(uint32_t xfb) { return copied(gxcore_xfb_ram_texture(xfb)); }

// The presenter reads `texture` at width x height and hands the request back
// with the rows; the geometry rides along in `record`.
std::vector<vantor::gfx::XfbReadbackRequest> take_xfb_readbacks() {
  std::vector<vantor::gfx::XfbReadbackRequest> out;
  for (XfbReadbackRequest& request : gxcore_take_xfb_readbacks()) {
    vantor::gfx::XfbReadbackRequest r;
    r.texture = std::move(request.source);
    r.width = request.geometry.width;
    r.height = request.geometry.height;
    r.record = std::make_shared<XfbReadbackGeometry>(request.geometry);
    out.push_back(std::move(r));
  }
  return out;
}

void store_xfb_ram(const uint8_t* rows, uint32_t bytes_per_row, bool bgra,
                   const vantor::gfx::XfbReadbackRequest& request) {
  const auto* geometry = static_cast<const XfbReadbackGeometry*>(request.record.get());
  if (geometry != nullptr) gxcore_store_xfb_ram(rows, bytes_per_row, bgra, *geometry);
}

// With the GX threads running, the call queues behind the commands already
// sent; on one thread it runs where it is.
void run_on_main(const std::function<void()>* call) {
  if (gx_threads_running()) {
    fifo_call_and_wait(call);
  } else {
    (*call)();
  }
}

}  // namespace

void gxcore_execute_copy_slot(const EfbCopyRecord* record) {
  if (record != nullptr) gxcore_execute_copy(*record);
}

void gxcore_copies_install() {
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  hooks.efb_clear_values = gxcore_efb_clear_values;
  hooks.display_copy = display_copy;
  hooks.copy_for_address = copy_for_address;
  hooks.xfb_ram_texture = xfb_ram_texture;
  hooks.xfb_copy_count = gxcore_xfb_copy_count;
  hooks.xfb_ram_texture_count = gxcore_xfb_ram_texture_count;
  hooks.take_xfb_readbacks = take_xfb_readbacks;
  hooks.store_xfb_ram = store_xfb_ram;
  XfbSyncHooks sync;
  sync.copy_number = gxcore_xfb_copy_number;
  sync.wait_ram = gxcore_wait_xfb_ram;
  sync.move_copy = gxcore_move_xfb_copy;
  sync.run_on_main = run_on_main;
  xfb_sync_install(&sync);
}
