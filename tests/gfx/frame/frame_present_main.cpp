// The frame pipeline end to end on the software GPU: each frame clears the
// EFB to orange, copies it into a texture, opens a custom pass on the EFB
// that clears it to blue, draws the copy into its left half and a colour
// pushed as uniforms (green) into its right half, and presents. With
// VANTOR_FRAME_DUMP set, the dumped pictures must show orange on the left
// and green on the right; the last frames are drawn as split view 0 alone,
// which must leave them orange on the left and black on the right. Run under
// a (virtual) X server. The last frame is presented three times (in-between,
// live, repeat) and reads its copy back as an XFB.
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/render_worker.h"
#include "gfx/frame/staging.h"
#include "gfx/gpu.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;

constexpr int kFrames = 10;
// After the plain frames, frames drawn as split view 0 of a side-by-side
// layout: the view shows the display copy (orange) in the left half and
// clears the rest to black, and the live call keeps what the view drew.
constexpr int kSplitFrames = 2;
// The last frame is shown three times (an in-between frame, the live frame
// and a repeat) and asks for its copy back as an XFB in guest memory.
constexpr int kLastFramePictures = 3;
constexpr int kPictures = kFrames + kSplitFrames + kLastFramePictures;
uint32_t g_green_offset = 0;  // where this frame's green uniforms went
gfx::SharedTexture g_display_copy;
gfx::SharedTexture g_xfb_texture;
bool g_split = false;
bool g_last = false;
std::atomic<bool> g_xfb_stored{false};
uint8_t g_xfb_pixel[4] = {};

// The upper layers' start-up and shutdown calls in the order they came.
std::vector<std::string> g_order;
std::atomic<int> g_imgui_passes{0};

void install_lifecycle_hooks(gfx::FrameHooks& hooks) {
  hooks.gfx_initialize_layers = [] { g_order.push_back("layers up"); };
  hooks.ui_initialize = [](const vantor::WindowSize&, void (*)(const vantor::WindowSize*)) {
    g_order.push_back("ui up");
  };
  hooks.input_init_subsystems = [] { g_order.push_back("input up"); };
  hooks.ui_shutdown = [] { g_order.push_back("ui down"); };
  hooks.gfx_shutdown_layers = [] { g_order.push_back("layers down"); };
  hooks.input_shutdown = [] { g_order.push_back("input down"); };
  hooks.imgui_render = [](const wgpu::RenderPassEncoder&, const gfx::UiFrame&, wgpu::TextureFormat) {
    g_imgui_passes.fetch_add(1);
  };
}

std::vector<gfx::XfbReadbackRequest> take_xfb_readbacks() {
  if (!g_last) return {};
  return {gfx::XfbReadbackRequest{g_xfb_texture, 64, 48, nullptr}};
}

void store_xfb_ram(const uint8_t* rows, uint32_t, bool bgra, const gfx::XfbReadbackRequest&) {
  g_xfb_pixel[0] = rows[bgra ? 2 : 0];
  g_xfb_pixel[1] = rows[1];
  g_xfb_pixel[2] = rows[bgra ? 0 : 2];
  g_xfb_stored.store(true);
}

gfx::SharedTexture display_copy() { return g_display_copy; }

std::vector<gfx::FrameOutput> plan_views(std::span<const float>) {
  if (g_last) {
    std::vector<gfx::FrameOutput> outputs(3);
    outputs[0].type = 0;
    auto red = std::make_shared<std::vector<uint8_t>>(size_t(g_green_offset) + 16);
    const float colour[4] = {1, 0, 0, 1};
    std::memcpy(red->data() + g_green_offset, colour, sizeof(colour));
    outputs[0].uniforms = red;
    outputs[1].type = 1;
    outputs[2].type = 3;
    return outputs;
  }
  if (!g_split) return {};
  std::vector<gfx::FrameOutput> outputs(2);
  outputs[0].type = 4;
  outputs[0].view = 0;
  outputs[0].layout = 0;
  outputs[1].type = 1;
  return outputs;
}
constexpr uint8_t kOrange[3] = {255, 128, 64};
constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kGreen[3] = {0, 255, 0};
constexpr uint8_t kRed[3] = {255, 0, 0};
// The last frame spills its uniform slice (48 MB) with a large push before
// the green one, and its in-between frame overwrites the shared uniforms
// with red: the live frame and its repeat must still show green.
constexpr uint64_t kSpillBytes = 0x3000000 + 4096;

// The test's one draw: the copy texture through the XFB copy pipeline.
struct CopyDraw {
  uint64_t bind_group;
};

void execute_copy_draw(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t,
                       uint32_t) {
  const wgpu::BindGroup group = gfx::lookup_bind_group(draw.as<CopyDraw>()->bind_group);
  if (!group) return;
  pass.SetPipeline(gpu::xfb_copy_pipeline());
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
}

// The test's second draw: a colour read from the shared uniform buffer at the
// offset it was pushed to, covering the right half. It proves the pushes
// reach the GPU through the staging slices.
struct UniformDraw {
  uint32_t offset;
};
wgpu::RenderPipeline g_uniform_pipeline;

constexpr const char* kUniformColourWgsl = R"(
struct Colour { value: vec4f };
@group(1) @binding(0) var<uniform> colour: Colour;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  var corners = array(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(corners[i], 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4f { return colour.value; }
)";

void make_uniform_pipeline() {
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = kUniformColourWgsl;
  wgpu::ShaderModuleDescriptor module_desc{};
  module_desc.nextInChain = &wgsl;
  const wgpu::ShaderModule module = gpu::device().CreateShaderModule(&module_desc);
  const wgpu::BindGroupLayout layouts[2] = {gfx::shared_buffers().static_layout,
                                            gfx::shared_buffers().uniform_layout};
  wgpu::PipelineLayoutDescriptor layout_desc{};
  layout_desc.bindGroupLayoutCount = 2;
  layout_desc.bindGroupLayouts = layouts;
  wgpu::ColorTargetState target{};
  target.format = gpu::colour_target().format;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs";
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = "Test uniform colour";
  desc.layout = gpu::device().CreatePipelineLayout(&layout_desc);
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs";
  desc.fragment = &fragment;
  g_uniform_pipeline = gpu::device().CreateRenderPipeline(&desc);
}

void execute_uniform_draw(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t,
                          uint32_t) {
  const uint32_t offset = draw.as<UniformDraw>()->offset;
  pass.SetPipeline(g_uniform_pipeline);
  pass.SetBindGroup(1, gfx::shared_buffers().uniform_group, 1, &offset);
  pass.Draw(3, 1);
}

void orange_clear(float colour[4], uint32_t* depth) {
  colour[0] = 1.0f, colour[1] = 0.5f, colour[2] = 0.25f, colour[3] = 1.0f;
  *depth = 0xFFFFFF;
}

gfx::SharedTexture make_copy_texture(uint32_t width, uint32_t height) {
  auto ref = std::make_shared<gfx::TextureRef>();
  wgpu::TextureDescriptor desc{};
  desc.label = "Test copy target";
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  desc.size = {width, height, 1};
  desc.format = gpu::colour_target().format;
  ref->texture = gpu::device().CreateTexture(&desc);
  ref->view = ref->texture.CreateView();
  ref->width = width;
  ref->height = height;
  ref->format = desc.format;
  return ref;
}

void record_frame(const gfx::SharedTexture& copy) {
  const gpu::RenderTexture& efb = gpu::colour_target();
  const uint32_t rect[4] = {0, 0, efb.width, efb.height};
  const float black[4] = {0, 0, 0, 1};
  gfx::SharedTexture target = copy;
  gfx::finish_pass_with_copy(std::move(target), rect, true, true, true, black, 0.0f, gfx::kNoCopyFormat,
                             nullptr, false);

  gfx::CustomPassDesc desc;
  desc.label = "Test custom";
  desc.colour_view = efb.view;
  desc.width = efb.width;
  desc.height = efb.height;
  desc.colour_load_op = gfx::kLoadOpClear;
  desc.clear_colour = {0.0, 0.0, 1.0, 1.0};
  desc.always_encode = true;
  gfx::begin_custom_render_pass(desc);
  gfx::set_viewport({0, 0, float(efb.width) / 2, float(efb.height), 0.0f, 1.0f});
  gpu::RenderTexture source;
  source.texture = copy->texture;
  source.view = copy->view;
  source.sampler = gpu::present_source().sampler;
  // The same entries the GPU layer's copy bind group names, through the cache:
  // every frame after the first finds the bind group made by the first.
  wgpu::BindGroupEntry e[2]{};
  e[0].binding = 0;
  e[0].sampler = source.sampler;
  e[1].binding = 1;
  e[1].textureView = source.view;
  wgpu::BindGroupDescriptor bg{};
  bg.layout = gpu::xfb_copy_layout();
  bg.entryCount = 2;
  bg.entries = e;
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::Gx, CopyDraw{gfx::cached_bind_group(bg)}));
  if (g_last) {
    const std::vector<uint8_t> filler(kSpillBytes, 0);
    gfx::push_uniform(filler.data(), filler.size());
  }
  const float green[4] = {0, 1, 0, 1};
  g_green_offset = gfx::push_uniform(green, sizeof(green)).offset;
  gfx::set_viewport({float(efb.width) / 2, 0, float(efb.width) / 2, float(efb.height), 0.0f, 1.0f});
  gfx::push_draw(gfx::DrawCommand::of(gfx::ShaderType::GxCore, UniformDraw{g_green_offset}));
  gfx::end_render_pass();
}

bool read_ppm(const std::string& path, uint32_t* w, uint32_t* h, std::vector<uint8_t>* pixels) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(file >> magic >> *w >> *h >> max) || magic != "P6" || max != 255) return false;
  file.get();
  pixels->assign(std::istreambuf_iterator<char>(file), {});
  return pixels->size() == size_t(*w) * *h * 3;
}

bool near(const uint8_t* p, const uint8_t* want) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(p[c]) - int(want[c])) > 3) return false;
  return true;
}

}  // namespace

int main() {
  const char* folder = std::getenv("VANTOR_FRAME_DUMP");
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "frame_present: VANTOR_FRAME_DUMP must name a folder\n");
    return 2;
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  gfx::FrameHooks& hooks = gfx::frame_hooks();
  hooks.efb_clear_values = orange_clear;
  hooks.execute_draw[size_t(gfx::ShaderType::Gx)] = execute_copy_draw;
  hooks.execute_draw[size_t(gfx::ShaderType::GxCore)] = execute_uniform_draw;
  install_lifecycle_hooks(hooks);

  vantor::InitConfig config;
  config.application_name = "Vantor frame present";
  config.backend = 4;
  config.msaa_samples = 1;
  config.allow_cpu_adapter = true;
  config.window_width = 640;
  config.window_height = 480;
  config.min_log_level = vantor::LogLevel::Info;
  const vantor::InitInfo info = vantor::init_renderer(&config);
  if (info.window == nullptr) return 1;

  const gpu::RenderTexture& efb = gpu::colour_target();
  const gfx::SharedTexture copy = make_copy_texture(efb.width, efb.height);
  make_uniform_pipeline();
  hooks.display_copy = display_copy;
  hooks.plan_views = plan_views;
  hooks.take_xfb_readbacks = take_xfb_readbacks;
  hooks.store_xfb_ram = store_xfb_ram;
  g_xfb_texture = copy;
  int frames = 0;
  constexpr int kAllFrames = kFrames + kSplitFrames + 1;
  for (int turn = 0; turn < kAllFrames * 10 && frames < kAllFrames; ++turn) {
    vantor::poll_events();
    if (!vantor_begin_frame()) continue;
    g_split = frames >= kFrames && frames < kFrames + kSplitFrames;
    g_last = frames == kAllFrames - 1;
    // With a display copy and no XFB the picture is that copy, so the plain
    // frames have none and show the live EFB.
    g_display_copy = g_split ? copy : nullptr;
    record_frame(copy);
    vantor::end_frame();
    ++frames;
  }
  gfx::render_worker::wait_idle();
  g_display_copy.reset();
  g_xfb_texture.reset();
  g_uniform_pipeline = nullptr;

  std::vector<std::string> failures;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto path_of = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%05d.ppm", n);
    return std::string(folder) + name;
  };
  while ((!std::filesystem::exists(path_of(kPictures - 1)) || !g_xfb_stored.load()) &&
         std::chrono::steady_clock::now() < deadline) {
    gfx::process_events_and_sleep(2000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (frames != kAllFrames) failures.push_back("not every frame began");
  if (std::filesystem::exists(path_of(kPictures))) failures.push_back("more pictures than presents");
  if (!g_xfb_stored.load())
    failures.push_back("the XFB readback never reached guest memory");
  else if (!near(g_xfb_pixel, kOrange))
    failures.push_back("the XFB readback is " + std::to_string(g_xfb_pixel[0]) + "," +
                       std::to_string(g_xfb_pixel[1]) + "," + std::to_string(g_xfb_pixel[2]));
  for (int n = 0; n < kPictures; ++n) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!read_ppm(path_of(n), &w, &h, &pixels)) {
      failures.push_back("missing or malformed " + path_of(n));
      continue;
    }
    const uint8_t* left = &pixels[(size_t(h / 2) * w + w / 4) * 3];
    const uint8_t* right = &pixels[(size_t(h / 2) * w + 3 * w / 4) * 3];
    if (!near(left, kOrange))
      failures.push_back(path_of(n) + ": left half is " + std::to_string(left[0]) + "," +
                         std::to_string(left[1]) + "," + std::to_string(left[2]));
    const bool split = n >= kFrames && n < kFrames + kSplitFrames;
    const bool between = n == kPictures - 3;  // the in-between frame's uniforms are red
    if (!near(right, split ? kBlack : between ? kRed : kGreen))
      failures.push_back(path_of(n) + ": right half is " + std::to_string(right[0]) + "," +
                         std::to_string(right[1]) + "," + std::to_string(right[2]));
  }
  vantor::shutdown_renderer();
  const std::vector<std::string> order{"layers up", "ui up",       "input up",
                                       "ui down",   "layers down", "input down"};
  if (g_order != order) {
    std::string got;
    for (const std::string& step : g_order) got += step + "; ";
    failures.push_back("start-up and shutdown ran as " + got);
  }
  if (g_imgui_passes.load() != kPictures)
    failures.push_back("the ImGui pass was not drawn into every picture");
  for (const std::string& failure : failures) std::fprintf(stderr, "frame_present: %s\n", failure.c_str());
  std::fprintf(stderr, "frame_present: %s\n", failures.empty() ? "ok" : "FAILED");
  return failures.empty() ? 0 : 1;
}
