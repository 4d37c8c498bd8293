// A copy pass without a GPU: texture constructors that make bare records,
// a recorder that keeps every ended pass, guest memory as a byte vector
// behind a fake resolver, and a logical picture size the test chooses.
#pragma once

#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_registry.h"
#include "gxcore/copies/efb_readback.h"
#include "gxcore/copies/execute_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace copy_test {

// Replaces the GPU side of a copy with records that a test can inspect. install() puts a new World
// in place and points the copy hooks at it; the code under test then makes textures, ends passes
// and resolves guest addresses through those hooks, and World keeps what happened. Tests call
// install() first and change World's sizes or switches afterwards, because installing resets them.
struct MadeTexture {
  std::string label;
  uint32_t width, height, format;
};

// Holds the arguments by value, as the rectangle, colour and filter reach the hook as pointers.
// Without a filter, the filter field is a default one and has_filter is false.
struct EndedPass {
  vantor::gfx::SharedTexture target;
  std::array<uint32_t, 4> rect;
  bool clear_colour, clear_alpha, clear_depth;
  std::array<float, 4> colour;
  float depth;
  uint32_t format;
  bool has_filter;
  vantor::gfx::CopyFilterParams filter;
  bool glow;
};

// The guest memory covers physical addresses 0x100000 to 0x2FFFFF.
struct World {
  std::vector<MadeTexture> made;
  std::vector<EndedPass> passes;
  std::vector<uint8_t> guest = std::vector<uint8_t>(0x200000, 0);
  uint32_t guest_base = 0x100000;  // physical address of guest[0]
  std::pair<uint32_t, uint32_t> logical{640, 480};
  std::pair<uint32_t, uint32_t> present{640, 480};
  std::pair<uint32_t, uint32_t> xfb{640, 480};
  bool fail_textures = false;
  int copies_noted = 0;
};

// One instance that hooks without captures can reach.
inline World& world() {
  static World w;
  return w;
}

inline vantor::gfx::SharedTexture bare(uint32_t width, uint32_t height, uint32_t format, const char* label) {
  World& w = world();
  // Returns before the record is made, so the list holds only textures that were handed out.
  if (w.fail_textures) return nullptr;
  w.made.push_back({label, width, height, format});
  auto t = std::make_shared<vantor::gfx::TextureRef>();
  t->width = width;
  t->height = height;
  t->source_format = static_cast<int32_t>(format);
  return t;
}

inline void install() {
  // Replaces the guest vector as well, so host pointers taken before this call no longer hold.
  world() = World{};
  // The resets come before the hooks are set below, or they would wipe them.
  copy_hooks_reset();
  gxcore_copy_registry_reset();
  gxcore_copy_pass_reset();
  efb_readback_reset();
  // Claims 0 to 4 and 32 to 44 as convertible; a depth format such as 17 is refused.
  copy_conversion_hooks().available = [](uint32_t format) {
    return format <= 4 || (format >= 32 && format <= 44);
  };
  copy_switches() = CopySwitches{};
  CopyHooks& h = copy_hooks();
  h.finish_pass_with_copy = [](vantor::gfx::SharedTexture&& target, const uint32_t rect[4], bool colour,
                               bool alpha, bool depth, const float value[4], float depth_value,
                               uint32_t format, const vantor::gfx::CopyFilterParams* filter, bool glow) {
    // The target is copied, not moved, so the kept pass shares ownership and the texture stays
    // alive for the test.
    EndedPass p{target,
                {rect[0], rect[1], rect[2], rect[3]},
                colour,
                alpha,
                depth,
                {value[0], value[1], value[2], value[3]},
                depth_value,
                format,
                filter != nullptr,
                filter ? *filter : vantor::gfx::CopyFilterParams{},
                glow};
    world().passes.push_back(p);
  };
  h.present_source_size = [] { return world().present; };
  h.logical_target_size = [] { return world().logical; };
  h.scale_to_target = nullptr;
  h.new_copy_target_texture = bare;
  h.new_conversion_texture = bare;
  // Ignores the pixels and records the texture as format 6.
  h.new_static_texture = [](uint32_t width, uint32_t height, const uint8_t*, const char* label) {
    return bare(width, height, 6, label);
  };
  h.process_events = nullptr;
  h.resolve_guest = [](uint32_t address, uint32_t size, GuestSpan* span) {
    World& w = world();
    // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
    // address.
    if (address < w.guest_base || address - w.guest_base >= w.guest.size()) return false;
    const uint32_t offset = address - w.guest_base;
    span->host = w.guest.data() + offset;
    span->address = address;
    span->size = size;
    // The bytes left up to the end of memory, which can be fewer than the size asked for: 32 bytes
    // at 0x2FFFF0 resolve with 16 available.
    span->available = static_cast<uint32_t>(w.guest.size() - offset);
    return true;
  };
  h.xfb_size = [] { return world().xfb; };
  h.note_copy = [] { ++world().copies_noted; };
}

// A record as the render sink makes it for a copy with untouched registers.
inline EfbCopyRecord record(uint32_t destination, uint32_t format, uint32_t width, uint32_t height) {
  EfbCopyRecord r = efb_copy_record_default();
  r.destination = destination;
  r.format = format;
  r.width = width;
  r.height = height;
  return r;
}

// The stride is in bytes, so 1280 by 480 lines makes xfb_bytes 614400.
inline EfbCopyRecord xfb_record(uint32_t destination, uint32_t width, uint32_t height, uint32_t stride,
                                uint32_t lines) {
  EfbCopyRecord r = record(destination, COPY_FORMAT_XFB, width, height);
  r.to_xfb = 1;
  r.xfb_stride = stride;
  r.xfb_bytes = stride * lines;
  return r;
}

}  // namespace copy_test
