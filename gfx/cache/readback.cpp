// The plane-colour readback with its switch off: nothing is recorded, mapped
// or stored, and no answer is ever reported.
#include "gfx/cache/readback.h"

#include <mutex>

namespace vantor::gfx {

namespace {

// Guards the bookkeeping below; main thread and render worker both ask.
std::mutex g_mutex;
const bool g_enabled = false;  // nothing in this system turns it on
PlaneKey g_last_key;
bool g_last_present = false;
size_t g_buffers = 0;

}  // namespace

bool plane_color_readback_enabled() {
  std::lock_guard lock(g_mutex);
  return g_enabled;
}

void plane_color_readback_request(const wgpu::CommandEncoder&, const wgpu::Texture&, uint32_t, uint32_t,
                                  const PlaneKey&, const PlaneInfo*) {
  std::lock_guard lock(g_mutex);
}

void plane_color_readback_start_maps() { std::lock_guard lock(g_mutex); }

void plane_color_readback_store(const PlaneKey&, const uint8_t*, size_t) { std::lock_guard lock(g_mutex); }

bool plane_color_readback_take(PlaneKey*, const PlaneInfo**, bool* answered) {
  std::lock_guard lock(g_mutex);
  if (answered != nullptr) *answered = false;
  return false;
}

bool plane_color_readback_last_key(PlaneKey* key) {
  std::lock_guard lock(g_mutex);
  if (!g_last_present) return false;
  if (key != nullptr) *key = g_last_key;
  return true;
}

size_t plane_color_readback_buffers() {
  std::lock_guard lock(g_mutex);
  return g_buffers;
}

}  // namespace vantor::gfx
