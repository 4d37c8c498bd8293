// The default renderer end to end on the software GPU, started the way
// program entry starts it: the GX layer's EFB clear pipeline and texture
// constructors behind the gxcore copy pass. One frame records the EFB copies
// the GX runtime would hand over: one that clears colour and alpha, one that
// clears colour but not alpha (drawn by the clear pipeline), a converted
// copy and an XFB copy. The EFB read back after the frame must hold the
// second clear colour with the first one's alpha, and every copy texture must
// come from the constructors (their usages, the view its own second view).
// A second frame makes the XFB picture from guest memory at the frame's end,
// after its last pass: its bytes must still reach the texture. Pipelines are
// built where they are asked for (VANTOR_SYNC_PIPELINES). The renderer's
// device skips validation; the constructors and the clear pipeline are
// validated by their own tests on a validating device. Run under a
// (virtual) X server.
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/renderer.h"
#include "gx_runtime/sink/efb_copy_record.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_registry.h"
#include "gxcore/copies/execute_copy.h"
#include "gxcore/copies/xfb_pixels.h"
#include "program/start.h"
#include "tests/gx/gx_gpu.h"
#include "textures/gx_texture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace gpu = vantor::gpu;
using vantor::gfx::SharedTexture;

constexpr uint32_t kCleared = 0x00100000;     // clears colour and alpha
constexpr uint32_t kColourOnly = 0x00200000;  // clears colour, keeps alpha
constexpr uint32_t kConverted = 0x00300000;   // an I8 copy, converted on the GPU
constexpr uint32_t kXfb = 0x00400000;         // the display copy
constexpr uint32_t kRamXfb = 0x00500000;      // an XFB only in guest memory
constexpr uint32_t kRamWidth = 16, kRamLines = 8;

std::vector<std::string> g_failures;

void fail(const std::string& what) { g_failures.push_back(what); }

EfbCopyRecord copy(uint32_t destination, uint32_t format, bool clear, bool alpha, const uint8_t colour[4]) {
  EfbCopyRecord r = efb_copy_record_default();
  r.destination = destination;
  r.format = format;
  r.width = 640;
  r.height = 480;
  r.clear = clear ? 1 : 0;
  r.alpha_write = alpha ? 1 : 0;
  r.clear_red = colour[0];
  r.clear_green = colour[1];
  r.clear_blue = colour[2];
  r.clear_alpha = colour[3];
  return r;
}

// The guest's XFB in memory: YUYV pairs of one colour.
std::vector<uint8_t> g_guest_xfb(size_t{kRamWidth} * 2 * kRamLines);

bool resolve_guest(uint32_t address, uint32_t size, GuestSpan* span) {
  if (address != kRamXfb || size > g_guest_xfb.size()) return false;
  span->host = g_guest_xfb.data();
  span->address = address;
  span->size = size;
  span->available = static_cast<uint32_t>(g_guest_xfb.size());
  return true;
}

bool begin_frame() {
  for (int turn = 0; turn < 200; ++turn) {
    vantor::poll_events();
    if (vantor_begin_frame()) return true;
  }
  return false;
}

// A copy texture made by the constructors: a render target that is sampled
// and copied into (never copied from), in the given format, its view its own
// second view. (The renderer's device skips validation, so the labels are
// checked by the constructors' own tests on a validating device.)
void check_made(const SharedTexture* texture, const char* label, wgpu::TextureFormat format,
                bool conversion) {
  if (texture == nullptr || !*texture) return fail(std::string("no texture ") + label);
  const vantor::gfx::TextureRef& t = **texture;
  // A conversion target is drawn into only; a copy target is copied into too.
  wgpu::TextureUsage usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  // Copy targets are read back as well (a photo reads the display copy).
  if (!conversion) usage |= wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc;
  if (t.texture.GetUsage() != usage) fail(std::string(label) + ": not made by the constructors (usage)");
  if (t.format != format || t.texture.GetFormat() != format) fail(std::string(label) + ": another format");
  if (!t.second_view || t.second_view.Get() != t.view.Get()) fail(std::string(label) + ": no second view");
}

void check_efb(const uint8_t colour[3], uint8_t alpha) {
  const gpu::RenderTexture& efb = gpu::colour_target();
  const std::vector<uint8_t> pixels = gx_gpu::copy_texels(
      efb.texture, efb.width, efb.height, 4, wgpu::TextureAspect::All, gpu::device(), gpu::instance());
  if (pixels.size() != size_t{efb.width} * efb.height * 4) return fail("the EFB could not be read");
  const bool bgra = efb.format == wgpu::TextureFormat::BGRA8Unorm;
  for (size_t at = 0; at < pixels.size(); at += 4) {
    const uint8_t rgba[4] = {pixels[at + (bgra ? 2 : 0)], pixels[at + 1], pixels[at + (bgra ? 0 : 2)],
                             pixels[at + 3]};
    const uint8_t want[4] = {colour[0], colour[1], colour[2], alpha};
    for (int c = 0; c < 4; ++c) {
      if (std::abs(int(rgba[c]) - int(want[c])) > 1) {
        return fail("EFB texel " + std::to_string(at / 4) + " is " + std::to_string(rgba[0]) + "," +
                    std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "," + std::to_string(rgba[3]));
      }
    }
  }
}

}  // namespace

int main() {
  install_renderer_core();
  // Vulkan on the software adapter, one sample, a 640 x 480 EFB.
  const vantor::InitConfig config{
      .backend = 4, .allow_cpu_adapter = true, .window_width = 640, .window_height = 480};
  if (vantor::init_renderer(&config).window == nullptr) return 1;
  start_gxcore_renderer();

  if (!begin_frame()) return 1;
  const uint8_t first[4] = {0, 0, 0, 128};
  const uint8_t second[4] = {64, 128, 191, 255};
  gxcore_execute_copy(copy(kCleared, GX_TF_RGBA8, true, true, first));
  gxcore_execute_copy(copy(kColourOnly, GX_TF_RGBA8, true, false, second));
  gxcore_execute_copy(copy(kConverted, GX_TF_I8, false, true, second));
  EfbCopyRecord xfb = copy(kXfb, COPY_FORMAT_XFB, false, true, second);
  xfb.to_xfb = 1;
  xfb.xfb_stride = 1280;
  xfb.xfb_bytes = 1280 * 480;
  gxcore_execute_copy(xfb);
  vantor::end_frame();
  vantor::gfx::render_worker::wait_idle();
  check_efb(second, first[3]);
  const EfbCopyEntry* plain = gxcore_efb_copy_entry(kColourOnly);
  const EfbCopyEntry* converted = gxcore_efb_copy_entry(kConverted);
  const wgpu::TextureFormat efb_format = gpu::colour_target().format;
  check_made(plain ? &plain->texture : nullptr, "GXCore Copy", efb_format, false);
  // An I8 copy is converted on the GPU into an RGBA8 conversion target.
  check_made(converted ? &converted->texture : nullptr, "GXCore Copy Conv", wgpu::TextureFormat::RGBA8Unorm,
             true);
  check_made(gxcore_display_copy(), "GXCore Display Copy", efb_format, false);
  check_made(&gxcore_xfb_copy_slot(kXfb), "GXCore XFB", efb_format, false);

  // The XFB picture from guest memory is made at the frame's end, after the
  // frame's last pass has been sealed.
  for (size_t i = 0; i < g_guest_xfb.size(); i += 4) {
    const uint8_t pair[4] = {82, 90, 82, 240};
    std::copy(pair, pair + 4, g_guest_xfb.begin() + i);
  }
  CopyHooks& hooks = copy_hooks();
  hooks.resolve_guest = resolve_guest;
  hooks.xfb_size = [] { return std::pair<uint32_t, uint32_t>{kRamWidth, kRamLines}; };
  gxcore_set_last_xfb_layout(kRamWidth * 2, kRamLines);
  if (!begin_frame()) return 1;
  vantor::gfx::finish();
  const SharedTexture* picture = gxcore_xfb_ram_texture(kRamXfb);
  vantor::end_frame();
  vantor::gfx::render_worker::wait_idle();
  if (picture == nullptr || !*picture) {
    fail("no XFB picture from guest memory");
  } else {
    std::vector<uint8_t> rgba(size_t{kRamWidth} * kRamLines * 4);
    gx_yuyv_to_rgba(g_guest_xfb.data(), kRamWidth, kRamLines, kRamWidth * 2, rgba.data());
    const std::vector<int32_t> texels = gx_gpu::load_texels(**picture, 0, gpu::device(), gpu::instance());
    if (texels.size() != rgba.size()) {
      fail("the XFB picture could not be read");
    } else {
      for (size_t i = 0; i < texels.size(); ++i) {
        if (texels[i] != rgba[i]) {
          fail("XFB picture byte " + std::to_string(i) + " is " + std::to_string(texels[i]) + ", not " +
               std::to_string(rgba[i]));
          break;
        }
      }
    }
  }

  vantor::shutdown_renderer();
  for (const std::string& failure : g_failures) std::fprintf(stderr, "copy_textures: %s\n", failure.c_str());
  std::fprintf(stderr, "copy_textures: %s\n", g_failures.empty() ? "ok" : "FAILED");
  return g_failures.empty() ? 0 : 1;
}
