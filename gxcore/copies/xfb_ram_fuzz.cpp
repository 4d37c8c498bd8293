// The fuzzing entry of the one reader of guest-written bytes here: the
// game's own XFB turned into a picture (`gxcore_xfb_ram_texture`). The input's
// first five bytes give the VI's XFB width (2 bytes), its height (2 bytes)
// and the last XFB copy's stride in 32-byte units (1 byte); the rest is guest
// memory at the XFB's address. Called by the libFuzzer target and the tests.
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_registry.h"

#include <cstddef>
#include <memory>

namespace {

constexpr uint32_t kFuzzAddress = 0x100000;

// The one input being read (fuzzing thread only).
const uint8_t* g_guest = nullptr;
size_t g_guest_size = 0;
uint32_t g_width = 0;
uint32_t g_height = 0;

bool resolve(uint32_t address, uint32_t size, GuestSpan* span) {
  if (address != kFuzzAddress || g_guest_size == 0) return false;
  span->host = const_cast<uint8_t*>(g_guest);
  span->address = address;
  span->size = size;
  span->available = static_cast<uint32_t>(g_guest_size);
  return true;
}

vantor::gfx::SharedTexture bare_texture(uint32_t width, uint32_t height, const uint8_t* rgba, const char*) {
  auto t = std::make_shared<vantor::gfx::TextureRef>();
  t->width = width;
  t->height = height;
  // Every texel is touched, as an upload would.
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < size_t{width} * height * 4; ++i) sum = sum + rgba[i];
  return t;
}

}  // namespace

int gxcore_xfb_ram_fuzz_one(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  g_width = uint32_t{data[0]} << 8 | data[1];
  g_height = uint32_t{data[2]} << 8 | data[3];
  const uint32_t stride = uint32_t{data[4]} * 32;
  g_guest = data + 5;
  g_guest_size = size - 5;
  gxcore_copy_registry_reset();
  CopyHooks& hooks = copy_hooks();
  hooks.resolve_guest = resolve;
  hooks.xfb_size = [] { return std::pair<uint32_t, uint32_t>{g_width, g_height}; };
  hooks.new_static_texture = bare_texture;
  gxcore_set_last_xfb_layout(stride, 0);
  gxcore_xfb_ram_texture(kFuzzAddress);
  gxcore_xfb_ram_texture(kFuzzAddress);  // the same bytes again: the kept texture
  return 0;
}
