// The GX layer's draw path end to end on the software GPU, started the way
// program entry starts it on the GX-layer path (DOL_GX_CORE=0): one frame of
// guest GX bytes through the command processor (a textured quad; two
// colour strips that join into one draw; a C8 texture with its palette
// loaded into TMEM; an EFB copy of the textured quad that a later quad
// samples) drawn into the EFB at the sample count given (1 or 4), which is
// read back and compared with the reference picture beside this file,
// within 2 a channel. The renderer's device skips validation; the layer's
// pipelines, copies and clears at four samples are validated by their own
// tests on a validating device. KV_UPDATE_REFERENCE=1 writes the picture instead.
// Pipelines are built where they are asked for (VANTOR_SYNC_PIPELINES), so
// that no draw is skipped while its pipeline builds. Run under a (virtual)
// X server.
#include "gfx/frame/entry.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/renderer.h"
#include "gx/gx_layer.h"
#include "gx/processor/command_processor.h"
#include "gx_runtime/threads/guest_access.h"
#include "program/start.h"
#include "tests/gx/gx_gpu.h"
#include "tests/support/gx_stream_builder.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace gpu = vantor::gpu;

// Guest memory (physical addresses): the checker, the C8 indices, their
// palette and the copy's destination.
constexpr uint32_t kChecker = 0x1000;  // 8 x 8 RGB565
constexpr uint32_t kIndices = 0x2000;  // 8 x 8 C8
constexpr uint32_t kPalette = 0x3000;  // 4 entries RGB565
constexpr uint32_t kCopy = 0x10000;    // 240 x 160 RGB565
std::vector<uint8_t> g_ram(0x40000);

bool ram_access(Machine*, uint32_t address, uint32_t size, uint32_t, uint32_t, uint8_t** host,
                uint32_t* available) {
  const uint32_t offset = address & 0x3FFFFFFF;
  if (offset >= g_ram.size() || size > g_ram.size() - offset) return false;
  *host = g_ram.data() + offset;
  *available = static_cast<uint32_t>(g_ram.size() - offset);
  return true;
}

void put16(uint32_t at, uint16_t v) {
  g_ram[at] = uint8_t(v >> 8);
  g_ram[at + 1] = uint8_t(v);
}

// The guest's textures: an RGB565 checker of red and white 2 x 2 squares
// (8 x 8 texels in 4 x 4 tiles), and C8 indices of four bands whose palette
// gives blue, green, yellow and magenta.
void lay_out_textures() {
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t tile = (y / 4) * 2 + x / 4;
      const uint32_t at = kChecker + tile * 32 + ((y % 4) * 4 + x % 4) * 2;
      put16(at, ((x / 2 + y / 2) % 2) != 0 ? 0xFFFF : 0xF800);
    }
  }
  // C8 tiles are 8 x 4: two tiles of 8 x 4 for 8 x 8.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) g_ram[kIndices + (y / 4) * 32 + (y % 4) * 8 + x] = uint8_t(x / 2);
  const uint16_t palette[4] = {0x001F, 0x07E0, 0xFFE0, 0xF81F};
  for (uint32_t i = 0; i < 4; ++i) put16(kPalette + 2 * i, palette[i]);
}

void f32(std::vector<uint8_t>& out, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(bits >> shift));
}

// The frame's fixed state: identity matrices, an orthographic projection
// of the 640 x 480 EFB, the viewport and scissor over it, no depth test,
// colour and alpha written, no blending, no culling.
void common_state(GxStreamBuilder& s) {
  s.xf(0x0000, {std::bit_cast<uint32_t>(1.0f), 0, 0, 0, 0, std::bit_cast<uint32_t>(1.0f), 0, 0, 0, 0,
                std::bit_cast<uint32_t>(1.0f), 0});
  const uint32_t identity_textures = 60u << 6 | 60u << 12 | 60u << 18 | 60u << 24;
  s.cp(0x30, identity_textures).xf(0x1018, {identity_textures, 60u | 60u << 6 | 60u << 12 | 60u << 18});
  const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
  // Left = ox - sx - 340, top = oy + sy - 340.
  s.xf(0x101A, {f(320.0f), f(-240.0f), f(16777215.0f), f(660.0f), f(580.0f), f(16777215.0f)});
  s.xf(0x1020, {f(2.0f / 640.0f), f(-1.0f), f(-2.0f / 480.0f), f(1.0f), f(-1.0f), f(-1.0f), 1});
  s.bp(0x20, 342u | 342u << 12).bp(0x21, (342u + 479) | (342u + 639) << 12);
  s.bp(0x40, 0).bp(0x41, 1u << 3 | 1u << 4);
}

// Texture map 0 through texture coordinate 0 replaces the colour:
// positions and coordinates as f32, 20 bytes a vertex, format 0.
void textured_state(GxStreamBuilder& s) {
  s.cp(0x50, 1u << 9).cp(0x60, 1).cp(0x70, 1u | 4u << 1 | 1u << 21 | 4u << 22);
  s.xf(0x1008, {1u << 4}).xf(0x1009, {0}).xf(0x103F, {1}).xf(0x1040, {5u << 7});
  s.bp(0x00, 1u | 0u << 4 | 0u << 10);
  s.bp(0x28, 0u | 0u << 3 | 1u << 6 | 7u << 7);
  s.bp(0xC0, 8u | 15u << 4 | 15u << 8 | 15u << 12 | 1u << 19);
  s.bp(0xC1, 4u << 4 | 7u << 7 | 7u << 10 | 7u << 13 | 1u << 19);
}

// The vertex colour: positions f32 and colour 0 as RGBA8, 16 bytes a
// vertex, format 1.
void coloured_state(GxStreamBuilder& s) {
  s.cp(0x50, 1u << 9 | 1u << 13).cp(0x60, 0).cp(0x71, 1u | 4u << 1 | 1u << 13 | 5u << 14);
  s.xf(0x1008, {1u}).xf(0x1009, {1}).xf(0x100E, {1}).xf(0x1010, {1}).xf(0x103F, {0});
  s.bp(0x00, 0u | 1u << 4 | 0u << 10);
  s.bp(0x28, 0u | 0u << 3 | 0u << 6 | 0u << 7);
  s.bp(0xC0, 10u | 15u << 4 | 15u << 8 | 15u << 12 | 1u << 19);
  s.bp(0xC1, 5u << 4 | 7u << 7 | 7u << 10 | 7u << 13 | 1u << 19);
}

// Map 0 from the registers: nearest filtering, clamped, one level.
void texture_registers(GxStreamBuilder& s, uint32_t width, uint32_t height, uint32_t format,
                       uint32_t address) {
  s.bp(0x80, 0).bp(0x84, 0).bp(0x88, (width - 1) | (height - 1) << 10 | format << 20).bp(0x94, address >> 5);
}

// A textured quad over [x0, x1] x [y0, y1], the texture once over it.
void textured_quad(GxStreamBuilder& s, float x0, float y0, float x1, float y1) {
  std::vector<uint8_t> v;
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
  for (const auto& c : corners) {
    f32(v, c[0]);
    f32(v, c[1]);
    f32(v, -0.5f);
    f32(v, c[2]);
    f32(v, c[3]);
  }
  s.draw(0x80, 4, v);
}

// A strip of two triangles over [x0, x1] x [y0, y1], `left` on the left
// edge and `right` on the right (RGBA8).
void colour_strip(GxStreamBuilder& s, float x0, float y0, float x1, float y1, uint32_t left, uint32_t right) {
  std::vector<uint8_t> v;
  const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
  for (int i = 0; i < 4; ++i) {
    f32(v, corners[i][0]);
    f32(v, corners[i][1]);
    f32(v, -0.5f);
    const uint32_t c = i < 2 ? left : right;
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(uint8_t(c >> shift));
  }
  s.draw(0x98 | 1, 4, v);
}

GxStreamBuilder frame_stream() {
  GxStreamBuilder s;
  common_state(s);
  // The textured quad, then its copy (RGB565, not cleared) into guest
  // memory at kCopy.
  textured_state(s);
  texture_registers(s, 8, 8, 4, kChecker);  // RGB565
  textured_quad(s, 40, 40, 280, 200);
  s.bp(0x49, 40u | 40u << 10).bp(0x4A, 239u | 159u << 10).bp(0x4B, kCopy >> 5).bp(0x4D, 240 * 2 / 32);
  s.bp(0x52, 4u << 4);
  // Two strips, nothing changed between them: one draw.
  coloured_state(s);
  colour_strip(s, 320, 40, 600, 110, 0xFF0000FF, 0x00FF00FF);
  colour_strip(s, 320, 130, 600, 200, 0x0000FFFF, 0xFFFFFFFF);
  // The C8 texture, its four palette entries loaded into TMEM 3 and bound
  // to map 0 as RGB565.
  textured_state(s);
  s.bp(0x64, kPalette >> 5).bp(0x65, 3u | 1u << 10);
  s.bp(0x98, 3u | 1u << 10);
  texture_registers(s, 8, 8, 9, kIndices);  // C8
  textured_quad(s, 40, 260, 280, 440);
  // The copy, sampled from where it went.
  texture_registers(s, 240, 160, 4, kCopy);
  textured_quad(s, 320, 260, 600, 440);
  return s;
}

bool begin_frame() {
  for (int turn = 0; turn < 200; ++turn) {
    vantor::poll_events();
    if (vantor_begin_frame()) return true;
  }
  return false;
}

// Every second pixel of every second row of the EFB (the single-sample
// resolve of a multisampled one) as RGB: the picture at half its size, so
// that the reference stays small; the scene's edges lie on even pixels.
std::vector<uint8_t> read_efb(uint32_t* width, uint32_t* height) {
  const gpu::RenderTexture& efb =
      gpu::graphics_config().msaa_samples > 1 ? gpu::resolve_target() : gpu::colour_target();
  *width = efb.width / 2;
  *height = efb.height / 2;
  const std::vector<uint8_t> pixels = gx_gpu::copy_texels(
      efb.texture, efb.width, efb.height, 4, wgpu::TextureAspect::All, gpu::device(), gpu::instance());
  std::vector<uint8_t> rgb;
  if (pixels.size() != size_t{efb.width} * efb.height * 4) return rgb;
  const bool bgra = efb.format == wgpu::TextureFormat::BGRA8Unorm;
  for (uint32_t y = 0; y < *height; ++y) {
    for (uint32_t x = 0; x < *width; ++x) {
      const size_t at = (size_t{y} * 2 * efb.width + size_t{x} * 2) * 4;
      rgb.push_back(pixels[at + (bgra ? 2 : 0)]);
      rgb.push_back(pixels[at + 1]);
      rgb.push_back(pixels[at + (bgra ? 0 : 2)]);
    }
  }
  return rgb;
}

std::string compare_with_reference(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  const std::string path = std::string(KV_RENDERER_RUN_REFERENCE_DIR) + "/gx-layer-stream.ppm";
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (std::getenv("KV_UPDATE_REFERENCE") != nullptr) {
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    return out ? "" : "cannot write " + path;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() != header.size() + rgb.size() || bytes.compare(0, header.size(), header) != 0)
    return "the picture is not the size of " + path;
  for (size_t i = 0; i < rgb.size(); ++i) {
    const int want = static_cast<uint8_t>(bytes[header.size() + i]);
    if (std::abs(int(rgb[i]) - want) > 2) {
      const size_t pixel = i / 3;
      return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") channel " +
             std::to_string(i % 3) + " is " + std::to_string(rgb[i]) + ", not " + std::to_string(want);
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t samples = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 1;
  install_gx_layer();
  install_renderer_core();
  // Vulkan on the software adapter, the 640 x 480 EFB at the sample count.
  const vantor::InitConfig config{.backend = 4,
                                  .msaa_samples = samples,
                                  .allow_cpu_adapter = true,
                                  .window_width = 320,
                                  .window_height = 240};
  if (vantor::init_renderer(&config).window == nullptr) return 1;
  start_gxcore_renderer();
  vantor::gfx::frame_hooks().efb_clear_values = vantor::gx::gx_layer_efb_clear_values;
  gx_set_memory_accessor(ram_access, nullptr);
  lay_out_textures();

  // A dark grey clear for the frame the stream draws into.
  GxStreamBuilder clear;
  clear.bp(0x4F, 0xFF20).bp(0x50, 0x2020).bp(0x51, 0xFFFFFF);
  vantor::gx::command_processor(clear.data().data(), static_cast<uint32_t>(clear.size()), true);
  if (!begin_frame()) return 1;
  const GxStreamBuilder stream = frame_stream();
  const GxEmitSpan span{0, static_cast<uint32_t>(stream.size())};
  vantor::gx::command_processor_spans(stream.data().data(), static_cast<uint32_t>(stream.size()), true,
                                      {&span, 1});
  vantor::end_frame();
  vantor::gfx::render_worker::wait_idle();

  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgb = read_efb(&width, &height);
  std::string failure =
      rgb.size() == size_t{width} * height * 3 && !rgb.empty() ? "" : "the EFB could not be read";
  if (failure.empty()) failure = compare_with_reference(rgb, width, height);
  vantor::shutdown_renderer();
  std::fprintf(stderr, "gx_layer_stream (%u samples): %s\n", samples,
               failure.empty() ? "ok" : failure.c_str());
  return failure.empty() ? 0 : 1;
}
