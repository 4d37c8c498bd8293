// The gxcore texture cache's lookup over textures as a game's registers and
// memory describe them: any format, size, byte count and palette, with the
// real decoders behind it and textures made as plain records. The first 12
// bytes choose the parameters, the rest are the texture's bytes (and its
// palette's); every input looks up twice, once after the memo is forgotten.
#include "fuzz/fuzz_input.h"
#include "gxcore/textures/texture_cache.h"
#include "textures/gx_texture.h"

#include <memory>

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

namespace {

SharedTexture make_rgba8(const char*, uint32_t width, uint32_t height, uint32_t, const uint8_t*, size_t) {
  auto t = std::make_shared<TextureRef>();
  t->width = width;
  t->height = height;
  return t;
}
SharedTexture make_raw(uint32_t format, uint32_t width, uint32_t height, const uint8_t*, size_t) {
  auto t = make_rgba8(nullptr, width, height, 1, nullptr, 0);
  t->source_format = int32_t(format);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TextureCache* cache = [] {
    auto* c = new TextureCache;
    TextureMakers makers;
    makers.is_paletted = gx_is_paletted_format;
    makers.decode_rgba8 = gx_decode_texture_rgba8_into;
    makers.decode_paletted = gx_decode_paletted_texture_into;
    makers.make_rgba8 = make_rgba8;
    makers.make_raw = make_raw;
    c->set_makers(makers);
    c->set_dump("", false);
    return c;
  }();
  FuzzBytes in{data, size};
  DrawTexture t{};
  t.valid = 1;
  t.format = in.take(1) % 16;
  t.width = in.take(2) % 1025;
  t.height = in.take(2) % 1025;
  t.address = in.take(2) << 5;
  t.byte_size = in.take(2) << 4;
  t.tlut_valid = in.take(1) & 1;
  t.tlut_format = in.take(1) % 3;
  t.tlut_entries = in.take(1) * 64;
  const size_t palette_bytes = t.tlut_valid ? std::min<size_t>(in.size / 2, 2ull * t.tlut_entries) : 0;
  t.data = in.size - palette_bytes ? in.data : nullptr;
  t.readable = uint32_t(in.size - palette_bytes);
  t.tlut_data = palette_bytes ? in.data + t.readable : nullptr;
  t.tlut_readable = uint32_t(palette_bytes);
  cache->lookup(t, false);
  cache->forget_hashes();
  cache->lookup(t, true);
  if (cache->size() > 4096) cache->reset();
  return 0;
}
