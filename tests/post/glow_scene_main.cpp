// The glow and emit chain through the running renderer core on the software
// GPU, under a (virtual) X server, with WebGPU's validation on: any invalid
// call ends the run (VANTOR_WEBGPU_VALIDATION). A synthetic frame stands in
// for the game's: on a black EFB a dark scene between black bars at the top
// and bottom, a bright orange square in its middle, whose draw the glow pass
// redraws into the glow buffer (or, in HDR with glow off, the emit pass into
// the emit buffer); the scene pass ends with an EFB copy, then the HUD draws
// two rectangles (one bright, right of the square; one of the scene's own
// colour, left of it) and the display copy ends the frame. The real glow
// unit and HDR present fill the renderer core's slots; the draws are the
// test's own (the gxcore renderer's part), each a scissored triangle of one
// colour. The display copy is read back and held to the rules pixel by
// pixel (nothing in the bars, nothing on the bright HUD, untouched on the
// other, glow falling with distance beside the square) and to a reference
// picture beside this file.
//   sdr:  glow 0 (nothing made, nothing drawn), glow 1, glow 1 at scene
//         weight 0 (no "Glow scene" pass);
//   msaa: glow 1 with 4 samples: the same picture;
//   show: VANTOR_GLOW_SHOW: the first level enlarged in place of the frame;
//   hdr:  VANTOR_HDR_FORCE, glow 0, the square emitting: the chain runs,
//         nothing is composed, the HDR present adds the emit result (the
//         frame dump against its reference); at scene weight 0 "Emit bright"
//         takes the plain downsample.
// Exits 0 when every check holds.
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "post/glow.h"
#include "post/hdr_present.h"
#include "post/post_settings.h"
#include "tests/support/picture_compare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;
namespace post = vantor::post;

std::vector<std::string> g_failures;
void check(bool ok, const std::string& what) {
  if (!ok) g_failures.push_back(what);
}

// The frame's layout in a 640 x 480 EFB (scaled to the real one).
constexpr float kWidth = 640.0f, kHeight = 480.0f;
constexpr float kBarHeight = 60.0f;
constexpr float kBackground[4] = {0.12f, 0.14f, 0.18f, 1.0f};
constexpr float kSquare[4] = {1.0f, 0.45f, 0.1f, 1.0f};
constexpr float kDim[4] = {0.2f, 0.1f, 0.05f, 1.0f};  // under the threshold
constexpr float kHud[4] = {0.95f, 0.95f, 0.95f, 1.0f};
// Of the scene's own colour, within 0.02.
constexpr float kQuietHud[4] = {0.13f, 0.15f, 0.19f, 1.0f};

enum class Redraw : uint8_t { None = 0, Glow = 1, Emit = 2 };

// One of the test's draws: a rectangle of one colour, and how the glow or
// emit pass draws it again.
struct Rect {
  float x, y, w, h;  // in the 640 x 480 frame
  float colour[4];
  Redraw redraw;
};
constexpr Rect kBackgroundRect{0, kBarHeight, kWidth, kHeight - 2 * kBarHeight, {}, Redraw::None};
constexpr Rect kSquareRect{280, 200, 80, 80, {}, Redraw::None};
constexpr Rect kHudRect{370, 225, 80, 30, {}, Redraw::None};
constexpr Rect kQuietHudRect{190, 225, 80, 30, {}, Redraw::None};

Rect coloured(Rect r, const float (&colour)[4], Redraw redraw = Redraw::None) {
  std::copy(colour, colour + 4, r.colour);
  r.redraw = redraw;
  return r;
}

wgpu::RenderPipeline g_colour_pipeline, g_glow_pipeline;
gfx::SharedTexture g_scratch_copy, g_display_copy;

gfx::ScissorRect scissor_of(const Rect& r) {
  const float sx = float(gpu::colour_target().width) / kWidth;
  const float sy = float(gpu::colour_target().height) / kHeight;
  return {uint32_t(std::lround(r.x * sx)), uint32_t(std::lround(r.y * sy)), uint32_t(std::lround(r.w * sx)),
          uint32_t(std::lround(r.h * sy))};
}

void draw_rect(const wgpu::RenderPassEncoder& pass, const wgpu::RenderPipeline& pipeline, const Rect& r) {
  const gfx::ScissorRect s = scissor_of(r);
  const wgpu::Color colour{r.colour[0], r.colour[1], r.colour[2], r.colour[3]};
  pass.SetPipeline(pipeline);
  pass.SetBlendConstant(&colour);
  pass.SetScissorRect(s.x, s.y, s.width, s.height);
  pass.Draw(3);
}

// The rectangles' pipelines: the blend constant is the colour (written over
// the EFB, added into the glow and emit buffers), scissored to the
// rectangle; the depth is neither tested nor written, so the glow passes
// can take the EFB's depth read-only.
wgpu::RenderPipeline make_rect_pipeline(wgpu::TextureFormat format, bool additive) {
  static const char* const kCode = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0); }
)";
  const wgpu::ShaderModule module = post::make_wgsl_module(gpu::device(), kCode, "Test rectangle");
  wgpu::BlendState blend{};
  blend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Constant,
                 additive ? wgpu::BlendFactor::One : wgpu::BlendFactor::Zero};
  blend.alpha = additive ? wgpu::BlendComponent{wgpu::BlendOperation::Add, wgpu::BlendFactor::Zero,
                                                wgpu::BlendFactor::One}
                         : blend.color;
  wgpu::ColorTargetState target{};
  target.format = format;
  target.blend = &blend;
  target.writeMask =
      additive ? wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue
               : wgpu::ColorWriteMask::All;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs";
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::DepthStencilState depth{};
  depth.format = gpu::depth_target().format;
  depth.depthWriteEnabled = wgpu::OptionalBool::False;
  depth.depthCompare = wgpu::CompareFunction::Always;
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = "Test rectangle";
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.depthStencil = &depth;
  desc.multisample.count = gpu::graphics_config().msaa_samples;
  desc.fragment = &fragment;
  return gpu::device().CreateRenderPipeline(&desc);
}

void install_hooks(gfx::FrameHooks& h) {
  h.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = colour[1] = colour[2] = 0.0f;
    colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  h.execute_draw[size_t(gfx::ShaderType::GxCore)] =
      [](const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t, uint32_t) {
        draw_rect(pass, g_colour_pipeline, *draw.as<Rect>());
      };
  h.glow_active = post::glow_active;
  h.glow_draw_wanted = [](const gfx::DrawCommand& draw, bool emit) {
    return draw.as<Rect>()->redraw == (emit ? Redraw::Emit : Redraw::Glow);
  };
  h.glow_pass_targets = post::glow_pass_targets;
  h.execute_glow_draw = [](const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass) {
    draw_rect(pass, g_glow_pipeline, *draw.as<Rect>());
  };
  h.glow_copy_scene = post::glow_copy_scene;
  h.glow_finish_frame = post::glow_finish_frame;
  h.draw_hdr_present = post::draw_hdr_present;
  h.draw_hdr_present_plain = post::draw_hdr_present_plain;
  h.display_copy = [] { return g_display_copy; };
  h.gfx_shutdown_layers = [] {
    post::glow_shutdown();
    post::hdr_present_shutdown();
  };
}

gfx::SharedTexture make_copy_texture(const char* label) {
  auto ref = std::make_shared<gfx::TextureRef>();
  wgpu::TextureDescriptor desc{};
  desc.label = label;
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc |
               wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  desc.size = {gpu::colour_target().width, gpu::colour_target().height, 1};
  desc.format = gpu::colour_target().format;
  ref->texture = gpu::device().CreateTexture(&desc);
  ref->view = ref->texture.CreateView();
  ref->width = desc.size.width;
  ref->height = desc.size.height;
  ref->format = desc.format;
  return ref;
}

// The synthetic frame: the scene pass (background, square) ending in an EFB
// copy, then the HUD (the quiet rectangle left out on request) and the
// display copy.
void record_frame(const float (&square)[4], Redraw redraw, bool quiet_hud) {
  const gpu::RenderTexture& efb = gpu::colour_target();
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, coloured(kBackgroundRect, kBackground)));
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, coloured(kSquareRect, square, redraw)));
  gfx::mark_scene_pass(gfx::SceneRecord{}, true);
  const uint32_t rect[4] = {0, 0, efb.width, efb.height};
  const float black[4] = {0, 0, 0, 1};
  gfx::SharedTexture scratch = g_scratch_copy;
  gfx::finish_pass_with_copy(std::move(scratch), rect, false, false, false, black, 0.0f, gfx::kNoCopyFormat,
                             nullptr, false);
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, coloured(kHudRect, kHud)));
  if (quiet_hud)
    gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, coloured(kQuietHudRect, kQuietHud)));
  gfx::SharedTexture display = g_display_copy;
  gfx::finish_pass_with_copy(std::move(display), rect, true, true, true, black, 0.0f, gfx::kNoCopyFormat,
                             nullptr, true);
}

void run_frame(const float (&square)[4], Redraw redraw, bool quiet_hud = true) {
  for (;;) {
    vantor::poll_events();
    if (vantor_begin_frame()) break;
  }
  record_frame(square, redraw, quiet_hud);
  vantor::end_frame();
  gfx::render_worker::wait_idle();
}

// The display copy as 8-bit RGB rows.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The pixel at (x, y) of the 640 x 480 frame, 0..255 a channel.
  const uint8_t* at(float x, float y) const {
    const auto px = uint32_t(x * float(width) / kWidth), py = uint32_t(y * float(height) / kHeight);
    return &rgb[(size_t(py) * width + px) * 3];
  }
};

Picture read_display_copy() {
  const gfx::TextureRef& copy = *g_display_copy;
  const uint32_t bytes_per_row = (copy.width * 4 + 255) & ~255u;
  wgpu::BufferDescriptor desc{};
  desc.size = uint64_t(bytes_per_row) * copy.height;
  desc.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  const wgpu::Buffer buffer = gpu::device().CreateBuffer(&desc);
  const wgpu::CommandEncoder encoder = gpu::device().CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo source{};
  source.texture = copy.texture;
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout.bytesPerRow = bytes_per_row;
  destination.layout.rowsPerImage = copy.height;
  const wgpu::Extent3D size{copy.width, copy.height, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu::queue().Submit(1, &commands);
  bool mapped = false;
  gpu::instance().WaitAny(buffer.MapAsync(wgpu::MapMode::Read, 0, desc.size, wgpu::CallbackMode::WaitAnyOnly,
                                          [&](wgpu::MapAsyncStatus status, wgpu::StringView) {
                                            mapped = status == wgpu::MapAsyncStatus::Success;
                                          }),
                          UINT64_MAX);
  Picture p;
  if (!mapped) return p;
  p.width = copy.width;
  p.height = copy.height;
  p.rgb.resize(size_t(p.width) * p.height * 3);
  const bool bgra = copy.format == wgpu::TextureFormat::BGRA8Unorm;
  const auto* rows = static_cast<const uint8_t*>(buffer.GetConstMappedRange(0, desc.size));
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t* s = rows + size_t(y) * bytes_per_row + size_t(x) * 4;
      uint8_t* d = &p.rgb[(size_t(y) * p.width + x) * 3];
      d[0] = s[bgra ? 2 : 0];
      d[1] = s[1];
      d[2] = s[bgra ? 0 : 2];
    }
  }
  buffer.Unmap();
  return p;
}

uint8_t byte_of(float v) { return uint8_t(std::lround(v * 255.0f)); }

bool equals(const uint8_t* pixel, const float (&colour)[4], int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(pixel[c]) - int(byte_of(colour[c]))) > tolerance) return false;
  return true;
}

std::string text(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

int sum(const uint8_t* p) { return int(p[0]) + p[1] + p[2]; }

bool has_pass(const std::string& name) {
  const post::GlowChain* chain = post::program_glow_chain();
  if (chain == nullptr) return false;
  const std::vector<std::string>& passes = chain->frame_passes();
  return std::find(passes.begin(), passes.end(), name) != passes.end();
}

std::filesystem::path reference_dir() {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "reference";
}

void compare_with_reference(const std::string& name, const Picture& p) {
  const std::string outcome = picture_compare::compare(
      name, p.rgb, int(p.width), int(p.height), reference_dir(), std::filesystem::current_path(), 2, 1000);
  check(outcome.empty(), outcome);
}

// Nothing in the bars, nothing on the bright HUD (its inside: the glow's
// last blur reaches two pixels past the masked level's edge).
void check_masks(const Picture& p, const char* frame) {
  const std::string where = std::string(frame) + ": ";
  for (const float y : {2.0f, 30.0f, 55.0f, 425.0f, 450.0f, 477.0f}) {
    for (const float x : {4.0f, 300.0f, 320.0f, 360.0f, 636.0f}) {
      const uint8_t* bar = p.at(x, y);
      check(bar[0] == 0 && bar[1] == 0 && bar[2] == 0, where + "the bar at " + std::to_string(int(x)) + "," +
                                                           std::to_string(int(y)) + " is " + text(bar));
    }
  }
  for (const float x : {376.0f, 400.0f, 444.0f}) {
    for (const float y : {230.0f, 240.0f, 250.0f}) {
      const uint8_t* hud = p.at(x, y);
      check(equals(hud, kHud, 1), where + "the HUD at " + std::to_string(int(x)) + "," +
                                      std::to_string(int(y)) + " is " + text(hud));
    }
  }
}

// Glow beside the square, falling with distance (below it, where nothing
// covers it).
void check_glow(const Picture& p, const char* frame) {
  const std::string where = std::string(frame) + ": ";
  int last = 1 << 30;
  for (float y = 283.0f; y <= 343.0f; y += 6.0f) {
    const int now = sum(p.at(320, y));
    check(now <= last, where + "the glow rises at 320," + std::to_string(int(y)));
    last = now;
  }
  const uint8_t* near = p.at(320, 284);
  const uint8_t* far = p.at(320, 400);
  check(sum(near) > sum(far) + 60,
        where + "little glow beside the square: " + text(near) + " against " + text(far));
  check(equals(far, kBackground, 6), where + "far from the square the scene is " + text(far));
}

// The quiet HUD keeps the glow the frame without it has there (its own
// colour 0.01 brighter); where the bright HUD hides it, that frame glows.
void check_quiet_hud(const Picture& with, const Picture& without) {
  for (const float x : {266.0f, 274.0f}) {
    for (const float y : {230.0f, 240.0f, 250.0f}) {
      const uint8_t* a = with.at(x, y);
      const uint8_t* b = without.at(x, y);
      const std::string at = std::to_string(int(x)) + "," + std::to_string(int(y));
      check(sum(b) > 3 * int(byte_of(kBackground[1])) + 20, "no glow at " + at + " to keep: " + text(b));
      for (int c = 0; c < 3; ++c)
        check(std::abs(int(a[c]) - int(b[c])) <= 4,
              "the quiet HUD at " + at + " is " + text(a) + ", " + text(b) + " without it");
    }
  }
  const uint8_t* hidden = without.at(376, 240);
  check(sum(hidden) > sum(without.at(320, 400)) + 20, "no glow where the HUD hides it: " + text(hidden));
}

std::vector<uint8_t> read_ppm_rgb(const std::string& path, int* w, int* h) {
  std::vector<uint8_t> rgb;
  if (!picture_compare::read_ppm(path, &rgb, w, h)) rgb.clear();
  return rgb;
}

void run_sdr(bool msaa) {
  const char* mode = msaa ? "msaa" : "sdr";
  if (!msaa) {
    // Glow 0 and HDR off: the glow pass does not run, the unit makes
    // nothing and draws nothing.
    post::glow_set_strength(0.0f);
    run_frame(kSquare, Redraw::Glow);
    const post::GlowChain* chain = post::program_glow_chain();
    check(chain == nullptr || !chain->made(), "with glow off the unit made its objects");
    const Picture off = read_display_copy();
    check(equals(off.at(320, 290), kBackground, 1),
          "with glow off beside the square is " + text(off.at(320, 290)));
    check(equals(off.at(320, 240), kSquare, 1), "with glow off the square is " + text(off.at(320, 240)));
  }
  post::glow_set_strength(1.0f);
  run_frame(kSquare, Redraw::Glow);
  const Picture on = read_display_copy();
  check(has_pass("Glow scene bright") && has_pass("Glow down down-add") && has_pass("Glow cover cover") &&
            has_pass("Glow compose compose"),
        std::string(mode) + ": the chain's passes are not all there");
  check_masks(on, mode);
  check_glow(on, mode);
  compare_with_reference("glow-scene", on);
  if (msaa) return;
  run_frame(kSquare, Redraw::Glow, false);
  check_quiet_hud(on, read_display_copy());

  // Scene weight 0: only the glow buffer feeds the chain.
  post::glow_tuning().scene = 0.0f;
  run_frame(kSquare, Redraw::Glow);
  check(!has_pass("Glow scene bright") && has_pass("Glow scene copy show") && has_pass("Glow down down"),
        "at scene weight 0 the scene still feeds the glow");
  const Picture buffer_only = read_display_copy();
  check(sum(buffer_only.at(320, 284)) > sum(buffer_only.at(320, 400)) + 30, "at scene weight 0 no glow");
  check_masks(buffer_only, "scene weight 0");
  post::glow_tuning().scene = 1.0f;
}

void run_show() {
  post::glow_set_strength(1.0f);
  run_frame(kSquare, Redraw::Glow);
  const Picture shown = read_display_copy();
  check(has_pass("Glow compose show"), "the show view composed no first level");
  // The dark scene is below the threshold: black where it was grey; the
  // square and its glow bright.
  const uint8_t* scene = shown.at(100, 150);
  check(sum(scene) < 6, "the first level shows the scene at " + text(scene));
  check(sum(shown.at(320, 240)) > 300, "the first level shows the square as " + text(shown.at(320, 240)));
  compare_with_reference("glow-show", shown);
}

void run_hdr(const char* dump_folder) {
  post::glow_set_strength(0.0f);
  post::glow_set_listed_strength(0.6f);
  run_frame(kSquare, Redraw::Emit);
  check(
      has_pass("Emit bright bright") && has_pass("Glow highlights copy") && !has_pass("Glow compose compose"),
      "in HDR with glow off the emit and glow chains did not run as they should");
  check(post::glow_result().emit_active && post::glow_result().ready, "no emit result for the HDR present");
  const Picture copy = read_display_copy();
  check(equals(copy.at(320, 290), kBackground, 1),
        "in HDR something was composed: " + text(copy.at(320, 290)));

  // The HDR present added the emit result: the dumped frame glows beside
  // the square.
  const std::string first = std::string(dump_folder) + "/frame-00000.ppm";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(first) && std::chrono::steady_clock::now() < deadline)
    gfx::process_events_and_sleep(2000);
  int w = 0, h = 0;
  std::vector<uint8_t> dumped;
  for (int tries = 0; tries < 100 && dumped.empty(); ++tries) {
    dumped = read_ppm_rgb(first, &w, &h);  // written by a worker thread
    if (dumped.empty()) gfx::process_events_and_sleep(20000);
  }
  if (dumped.empty()) {
    check(false, "no frame dump " + first);
  } else {
    Picture dump{uint32_t(w), uint32_t(h), dumped};
    check(sum(dump.at(320, 284)) > sum(dump.at(320, 400)) + 6,
          "the HDR present added no emit glow: " + text(dump.at(320, 284)) + " against " +
              text(dump.at(320, 400)));
    compare_with_reference("glow-hdr", dump);
  }

  // Scene weight 0: the emit buffer is taken whole, a dim square included.
  post::glow_tuning().scene = 0.0f;
  run_frame(kDim, Redraw::Emit);
  check(has_pass("Emit bright down") && !has_pass("Glow scene bright"),
        "at scene weight 0 the emit chain filtered its buffer");
  post::glow_tuning().scene = 1.0f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "sdr";
  const char* folder = std::getenv("VANTOR_FRAME_DUMP");
  if (mode == "hdr" && (folder == nullptr || *folder == '\0')) {
    std::fprintf(stderr, "glow_scene: VANTOR_FRAME_DUMP must name a folder\n");
    return 2;
  }
  if (folder != nullptr) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  install_hooks(gfx::frame_hooks());
  vantor::InitConfig config;
  config.application_name = "Glow scene";
  config.backend = 4;
  config.msaa_samples = mode == "msaa" ? 4 : 1;
  config.allow_cpu_adapter = true;
  config.window_width = 640;
  config.window_height = 480;
  config.min_log_level = vantor::LogLevel::Info;
  const vantor::InitInfo info = vantor::init_renderer(&config);
  if (info.window == nullptr) return 1;
  check(gpu::surface_hdr() == (mode == "hdr"), "HDR is shown or not against the mode");
  g_colour_pipeline = make_rect_pipeline(gpu::colour_target().format, false);
  g_glow_pipeline = make_rect_pipeline(wgpu::TextureFormat::RGBA16Float, true);
  g_scratch_copy = make_copy_texture("Test EFB copy");
  g_display_copy = make_copy_texture("Test display copy");

  if (mode == "sdr" || mode == "msaa") {
    run_sdr(mode == "msaa");
  } else if (mode == "show") {
    run_show();
  } else if (mode == "hdr") {
    run_hdr(folder);
  } else {
    check(false, "no mode " + mode);
  }

  g_scratch_copy.reset();
  g_display_copy.reset();
  g_colour_pipeline = g_glow_pipeline = nullptr;
  vantor::shutdown_renderer();
  for (const std::string& failure : g_failures) std::fprintf(stderr, "glow_scene: %s\n", failure.c_str());
  std::fprintf(stderr, "glow_scene %s: %s\n", mode.c_str(), g_failures.empty() ? "ok" : "FAILED");
  return g_failures.empty() ? 0 : 1;
}
