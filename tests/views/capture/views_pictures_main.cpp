// Split views and photo mode end to end on the software GPU, under a
// (virtual) X server. A synthetic game frame goes through the gxcore draw
// submission into the draw capture: three coloured quads before the game
// camera, a fourth tagged as the room in play's section, and a flat screen
// overlay in a corner; the frame ends with a copy of the EFB that is the
// display copy the picture is shown from.
//
//   views_pictures split DIR   split screen side by side: both halves are
//                              drawn from the one capture (player 2's view
//                              moved and turned, the tagged quad and the
//                              overlay gone from it); the shown picture is
//                              compared with DIR/split_views.png.
//   views_pictures photo DIR   photo mode holds the frame, re-draws it
//                              through a camera turned by 90 degrees while
//                              the game's frames draw nothing, and saves it:
//                              the PNG read back matches DIR/photo_turned.png;
//                              then two saves before one re-draw (the last is
//                              written, the first counts as failed), a save
//                              into a folder that is a file (nothing left
//                              behind) and a save still being written when
//                              the renderer shuts down (complete).
#include "gfx/frame/entry_points.h"
#include "tests/support/picture_compare.h"
#include "tests/views/capture/gpu_fixture.h"
#include "tests/views/capture/plan_fixture.h"
#include "textures/image_io.h"
#include "views/capture/split_settings.h"
#include "views/photo/photo_mode.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gfx = vantor::gfx;
namespace gpu = vantor::gpu;
namespace fs = std::filesystem;
using capture_test::Plan;

// The quad's corners from the vertex index, placed by the draw's position
// matrix and projection, in the colour of its first material.
constexpr const char* kQuadWgsl = R"(
struct Block { rows: array<vec4f, 43> };
@group(1) @binding(0) var<uniform> block: Block;
struct Out { @builtin(position) position: vec4f, @location(0) colour: vec4f };
@vertex fn vs(@builtin(vertex_index) i: u32) -> Out {
  var corners = array(vec2f(-0.5, -0.5), vec2f(0.5, -0.5), vec2f(0.5, 0.5),
                      vec2f(-0.5, -0.5), vec2f(0.5, 0.5), vec2f(-0.5, 0.5));
  let p = vec4f(corners[i], 0.0, 1.0);
  let world = vec4f(dot(block.rows[0], p), dot(block.rows[1], p), dot(block.rows[2], p), 1.0);
  let clip = vec4f(dot(block.rows[6], world), dot(block.rows[7], world), 0.0, dot(block.rows[9], world));
  var out: Out;
  out.position = vec4f(clip.x, clip.y, 0.5 * clip.w, clip.w);
  out.colour = vec4f(bitcast<vec4i>(block.rows[36])) / 255.0;
  return out;
}
@fragment fn fs(in: Out) -> @location(0) vec4f { return vec4f(in.colour.rgb, 1.0); }
)";

// A 4:3 camera of about 90 degrees.
constexpr float kPerspective[4][4] = {
    {0.75f, 0, 0, 0}, {0, 1.0f, 0, 0}, {0, 0, -1.0f, -0.2f}, {0, 0, -1.0f, 0}};
// The 640 x 480 screen of the game's 2D draws, y down.
constexpr float kScreen[4][4] = {{1.0f / 320, 0, 0, -1}, {0, -1.0f / 240, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};

gfx::SharedTexture g_display_copy;
gfx::SharedTexture display_copy() { return g_display_copy; }

gfx::SharedTexture make_display_copy() {
  const gpu::RenderTexture& efb = gpu::colour_target();
  auto ref = std::make_shared<gfx::TextureRef>();
  wgpu::TextureDescriptor desc{};
  desc.label = "Test display copy";
  desc.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding;
  desc.size = {efb.width, efb.height, 1};
  desc.format = efb.format;
  ref->texture = gpu::device().CreateTexture(&desc);
  ref->view = ref->texture.CreateView();
  ref->width = efb.width;
  ref->height = efb.height;
  ref->format = desc.format;
  return ref;
}

void quad(float x, float y, float z, float size, const int32_t colour[3], uint8_t tag = 0) {
  Plan draw(4);
  auto& m = draw.plan.vertex_constants.posnormalmatrix;
  m[0][0] = m[1][1] = m[2][2] = size;
  m[0][3] = x;
  m[1][3] = y;
  m[2][3] = z;
  std::memcpy(draw.plan.vertex_constants.projection, kPerspective, sizeof kPerspective);
  for (int c = 0; c < 3; ++c) draw.plan.vertex_constants.materials[2][c] = colour[c];
  if (tag != 0) {
    // A room section's mark in the matrix's low bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(&m[0][0]);
    bytes[12] = 0xD2;
    bytes[28] = tag;
    bytes[44] = 0xE5;
  }
  draw.submit();
}

// The synthetic game frame, and its copy into the display copy.
void scene() {
  constexpr int32_t kRed[3] = {230, 40, 40}, kGreen[3] = {40, 200, 60}, kBlue[3] = {50, 80, 230};
  constexpr int32_t kMagenta[3] = {220, 50, 220}, kYellow[3] = {240, 220, 40};
  quad(-1.3f, 0.2f, -4.0f, 1.0f, kRed);
  quad(0.0f, 0.0f, -5.0f, 1.4f, kGreen);
  quad(1.4f, 0.9f, -3.5f, 0.8f, kBlue);
  quad(0.2f, -1.4f, -4.0f, 0.9f, kMagenta, 0xA1);
  // The overlay: 80 x 60 screen units at the top left.
  Plan hud(4);
  auto& m = hud.plan.vertex_constants.posnormalmatrix;
  m[0][0] = 80.0f, m[1][1] = 60.0f, m[2][2] = 1.0f;
  m[0][3] = 60.0f, m[1][3] = 50.0f;
  std::memcpy(hud.plan.vertex_constants.projection, kScreen, sizeof kScreen);
  for (int c = 0; c < 3; ++c) hud.plan.vertex_constants.materials[2][c] = kYellow[c];
  hud.submit();
  const gpu::RenderTexture& efb = gpu::colour_target();
  const uint32_t rect[4] = {0, 0, efb.width, efb.height};
  const float black[4] = {0, 0, 0, 1};
  gfx::SharedTexture target = g_display_copy;
  gfx::finish_pass_with_copy(std::move(target), rect, true, true, true, black, 0.0f, gfx::kNoCopyFormat,
                             nullptr, false);
}

bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    gfx::process_events_and_sleep(2000);
  }
  return true;
}

std::vector<uint8_t> rgb_of(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
  for (size_t i = 0; i < rgba.size() / 4; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
  return rgb;
}

void compare(const char* name, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, const fs::path& dir,
             std::vector<std::string>* failures) {
  const std::string error =
      picture_compare::compare(name, rgb, int(w), int(h), dir, fs::current_path(), 24, 200);
  if (!error.empty()) failures->push_back(error);
}

int run_split(const fs::path& references, std::vector<std::string>* failures) {
  const char* folder = std::getenv("VANTOR_FRAME_DUMP");
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "views_pictures: VANTOR_FRAME_DUMP must name a folder\n");
    return 2;
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  views_gpu::install_submission();
  if (!views_gpu::start_renderer("Views split pictures", kQuadWgsl)) return 1;
  g_display_copy = make_display_copy();
  gfx::frame_hooks().display_copy = display_copy;

  // Player 2 a metre and a half to the right, turned a little towards the
  // scene; side by side.
  vantor::set_split_screen(1, 0);
  const float yaw = 0.3f;
  const float turned[9] = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
  vantor::set_split_view_params(1, turned, 1.5f, 0.0f, 0.0f, 1.0f, 1);
  constexpr int kFrames = 3;
  for (int i = 0; i < kFrames; ++i)
    if (!views_gpu::game_frame(scene)) failures->push_back("a frame never began");
  const std::string last = std::string(folder) + "/frame-0000" + std::to_string(kFrames - 1) + ".ppm";
  if (!wait_for([&] { return fs::exists(last); })) failures->push_back("no picture " + last);
  gfx::render_worker::wait_idle();
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
  if (!views_gpu::read_ppm(last, &w, &h, &pixels))
    failures->push_back("missing or malformed " + last);
  else
    compare("split_views", pixels, w, h, references, failures);
  g_display_copy.reset();
  return 0;
}

// The photo entry points reach photo mode as start-up wires them.
void install_photo_mode() {
  namespace photo = gfx::photo;
  gfx::ViewHooks& views = gfx::view_hooks();
  views.photo_enter = photo::enter;
  views.photo_hold_after = photo::hold_after;
  views.photo_leave = photo::leave;
  views.photo_set_camera = [](const gfx::PhotoCamera& c) { photo::set_camera(photo::camera_params(c)); };
  views.photo_set_save_path = photo::set_save_path;
  views.photo_saved_count = photo::saved_count;
  views.photo_failed_count = photo::failed_count;
  gfx::FrameHooks& frame = gfx::frame_hooks();
  frame.photo_frame_held = photo::frame_held;
  frame.photo_hold_pending = gfx::photo_hold_pending;
  frame.photo_prepare_frame = [](gfx::PhotoFrame* out, gfx::FramePacket& packet) {
    *out = photo::prepare_frame(packet);
  };
  frame.photo_submit_held_frame = photo::submit_held_frame;
  frame.photo_keep_frame = photo::keep_frame;
  frame.gfx_shutdown_layers = [] { photo::shutdown(); };
}

bool load_photo(const fs::path& path, std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h) {
  std::vector<uint8_t> rgba;
  if (!load_png_rgba(path.string(), rgba, *w, *h)) return false;
  *rgb = rgb_of(rgba);
  return true;
}

int run_photo(const fs::path& references, std::vector<std::string>* failures) {
  const fs::path out = fs::current_path() / "photos";
  fs::remove_all(out);
  fs::create_directories(out);
  install_photo_mode();
  views_gpu::install_submission();
  if (!views_gpu::start_renderer("Views photo pictures", kQuadWgsl)) return 1;
  g_display_copy = make_display_copy();
  gfx::frame_hooks().display_copy = display_copy;
  auto nothing = [] {};

  vantor::photo_mode_on();
  if (!views_gpu::game_frame(scene)) failures->push_back("the held frame never began");
  if (!vantor::photo_frame_held()) failures->push_back("no frame held");
  // Rolled a quarter turn about the view's axis, overlays hidden.
  const float roll[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  uint32_t block[9];
  for (int i = 0; i < 9; ++i) block[i] = std::bit_cast<uint32_t>(roll[i]);
  vantor::photo_set_camera(block, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1);
  const fs::path turned = out / "turned.png";
  vantor::photo_request_save(turned.c_str());
  if (!views_gpu::game_frame(nothing)) failures->push_back("the re-draw never began");
  if (!wait_for([] { return vantor::photo_saved_count() == 1; }))
    failures->push_back("the photo was not saved");
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
  if (!load_photo(turned, &rgb, &w, &h))
    failures->push_back("cannot read " + turned.string());
  else
    compare("photo_turned", rgb, w, h, references, failures);
  if (fs::exists(turned.string() + ".tmp")) failures->push_back("a .tmp was left beside the photo");

  // Two saves before one re-draw: the last one is written.
  const fs::path first = out / "first.png", second = out / "second.png";
  vantor::photo_request_save(first.c_str());
  vantor::photo_request_save(second.c_str());
  if (!views_gpu::game_frame(nothing)) failures->push_back("a frame never began");
  if (!wait_for([] { return vantor::photo_saved_count() == 2; }))
    failures->push_back("the second was not saved");
  if (fs::exists(first)) failures->push_back("the first of two saves was written");
  if (vantor::photo_failed_count() != 1) failures->push_back("the dropped save was not counted");
  std::vector<uint8_t> again;
  if (!load_photo(second, &again, &w, &h) || again != rgb)
    failures->push_back("the second save is not the same picture");

  // A folder that is a file: nothing written, nothing left.
  std::ofstream(out / "file") << "x";
  const fs::path nowhere = out / "file" / "photo.png";
  vantor::photo_request_save(nowhere.c_str());
  if (!views_gpu::game_frame(nothing)) failures->push_back("a frame never began");
  if (!wait_for([] { return vantor::photo_failed_count() == 2; }))
    failures->push_back("the unwritable save was not counted as failed");
  if (fs::exists(nowhere) || fs::exists(nowhere.string() + ".tmp"))
    failures->push_back("the unwritable save left a file");

  // A save still on its way when the renderer shuts down is finished first.
  const fs::path last = out / "at exit.png";
  vantor::photo_request_save(last.c_str());
  if (!views_gpu::game_frame(nothing)) failures->push_back("a frame never began");
  const std::weak_ptr<gfx::TextureRef> display = g_display_copy;
  g_display_copy.reset();
  views_gpu::stop_renderer();
  // Nothing of the held frame outlives the renderer (a texture would keep
  // its device alive).
  if (!display.expired()) failures->push_back("the held frame's display copy outlived the renderer");
  std::vector<uint8_t> at_exit;
  if (!load_photo(last, &at_exit, &w, &h) || at_exit != rgb)
    failures->push_back("the save at exit is not the complete picture");
  if (fs::exists(last.string() + ".tmp")) failures->push_back("the save at exit left its .tmp");
  if (vantor::photo_saved_count() != 3) failures->push_back("not three photos saved");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (const char* cache = std::getenv("VANTOR_CACHE_DIR"); cache != nullptr && *cache != '\0')
    fs::create_directories(cache);
  std::vector<std::string> failures;
  int code = 2;
  if (mode == "split") {
    code = run_split(argv[2], &failures);
    if (code == 0) views_gpu::stop_renderer();
  } else if (mode == "photo") {
    code = run_photo(argv[2], &failures);
  } else {
    std::fprintf(stderr, "usage: views_pictures split|photo REFERENCE-DIR\n");
    return 2;
  }
  if (code != 0) return code;
  for (const std::string& failure : failures) std::fprintf(stderr, "views_pictures: %s\n", failure.c_str());
  std::fprintf(stderr, "views_pictures %s: %s\n", mode.c_str(), failures.empty() ? "ok" : "FAILED");
  return failures.empty() ? 0 : 1;
}
