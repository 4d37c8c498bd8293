// The small entry points; any thread.
#include "gfx/frame/entry_points.h"

#include "gfx/frame/hooks.h"
#include "gfx/window.h"
#include "gx_runtime/entry/renderer_settings.h"

#include <atomic>
#include <cmath>

namespace vantor {

namespace {

// Written by any thread, read by the present path on the worker.
std::atomic<int32_t> g_page_half{-1};
// The page half holds -1 when no half is chosen, as the menu half and close-up view below do;
// otherwise each is 0 or 1. The page state is 0, 1 or 2, worked out in set_split_page_half.
std::atomic<uint32_t> g_page_layout{0};
std::atomic<uint32_t> g_page_state{0};
std::atomic<int32_t> g_menu_half{-1};
std::atomic<uint32_t> g_menu_layout{0};
std::atomic<int32_t> g_closeup_view{-1};

gfx::ViewHooks& hooks() { return gfx::view_hooks(); }

}  // namespace

// Six separate loads, not one locked snapshot, so a writer may land between them. The braces
// evaluate left to right, so each half is read before its layout and state. The setters store in
// the opposite order, so a reader that sees a new half also sees the layout that goes with it.
SplitPresentState split_present_state() {
  return {g_page_half.load(), g_page_layout.load(), g_page_state.load(),
          g_menu_half.load(), g_menu_layout.load(), g_closeup_view.load()};
}

// Puts every word back to the default that SplitPresentState declares.
void reset_split_present_state() {
  g_page_half.exchange(-1);
  g_page_layout.exchange(0);
  g_page_state.exchange(0);
  g_menu_half.exchange(-1);
  g_menu_layout.exchange(0);
  g_closeup_view.exchange(-1);
}

void set_interp_capture(int32_t on) {
  if (hooks().set_interp_capture) hooks().set_interp_capture(on);
}

void photo_mode_on() {
  if (hooks().photo_enter) hooks().photo_enter();
}

void photo_hold_frame(int32_t frames) {
  if (hooks().photo_hold_after) hooks().photo_hold_after(frames);
}

// Without an installed hook the answer is false, so callers carry on as if no frame were held.
bool photo_frame_held() {
  return gfx::frame_hooks().photo_frame_held && gfx::frame_hooks().photo_frame_held();
}

void photo_mode_off() {
  if (hooks().photo_leave) hooks().photo_leave();
}

// A non-null block must hold at least camera.block.size() words, because the loop copies that
// many. With null, the block keeps whatever PhotoCamera starts with.
void photo_set_camera(const uint32_t* block, float a, float b, float c, float d, float e, uint8_t flag) {
  gfx::PhotoCamera camera;
  if (block != nullptr)
    for (size_t i = 0; i < camera.block.size(); ++i) camera.block[i] = block[i];
  camera.values = {a, b, c, d, e};
  camera.flag = flag;
  if (hooks().photo_set_camera) hooks().photo_set_camera(camera);
}

void photo_request_save(const char* path) {
  if (hooks().photo_set_save_path) hooks().photo_set_save_path(path);
}

uint32_t photo_saved_count() { return hooks().photo_saved_count ? hooks().photo_saved_count() : 0; }

uint32_t photo_failed_count() { return hooks().photo_failed_count ? hooks().photo_failed_count() : 0; }

void set_split_screen(int32_t on, int32_t layout) {
  if (hooks().split_store_mode) hooks().split_store_mode(on, layout);
}

// Anything but 0 or 1 clears the menu half: a caller passing -1 arrives as 0xFFFFFFFF and is
// stored as -1. Layouts other than 1 become 0.
void set_split_menu_half(uint32_t half, int32_t layout) {
  g_menu_layout.exchange(layout == 1 ? 1 : 0);
  g_menu_half.exchange(half < 2 ? int32_t(half) : -1);
}

// Derives the page state from the held view. For half 1: state 2 if both views are held; state 1
// if one view is held and the menu half is also 1; otherwise 0. Half 2 or more stores -1 with
// state 0. The menu half is read here once, so changing it later does not update the state until
// this runs again.
void set_split_page_half(uint32_t half, int32_t layout) {
  int32_t page_half = -1;
  uint32_t state = 0;
  if (half <= 1) {
    page_half = int32_t(half);
    if (hooks().split_held_view_is_both && hooks().split_held_view_is_both())
      state = 2;
    else if (hooks().split_has_held_view && hooks().split_has_held_view() && page_half == g_menu_half.load())
      state = 1;
  }
  // The half goes last, since it is the word that makes the other two count for a reader.
  g_page_layout.exchange(layout == 1 ? 1 : 0);
  g_page_state.exchange(state);
  g_page_half.exchange(page_half);
}

void set_split_view_state(int32_t state) {
  if (hooks().split_store_view_state) hooks().split_store_view_state(state);
}

void set_split_held_view(int32_t view) {
  if (hooks().split_store_held_view) hooks().split_store_held_view(view);
}

void set_split_closeup_view(uint32_t view) { g_closeup_view.exchange(view < 2 ? int32_t(view) : -1); }

void set_split_view_params(uint32_t view, const float* basis, float x, float y, float z, float zoom,
                           uint8_t flag) {
  gfx::SplitViewParams params;
  if (basis != nullptr)
    for (size_t i = 0; i < params.basis.size(); ++i) params.basis[i] = basis[i];
  params.position = {x, y, z};
  params.zoom = zoom;
  params.reserved = 0;
  params.flag = flag;
  if (hooks().split_store_view_params) hooks().split_store_view_params(view, params);
}

void set_split_player2_view(int32_t enabled, const float* position, float a, float b, float aspect,
                            int32_t flag) {
  if (hooks().split_store_player2_view)
    hooks().split_store_player2_view(enabled, position, a, b, aspect, flag);
}

void add_glow_texture(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, float strength) {
  if (hooks().add_glow_texture) hooks().add_glow_texture(format, width, height, hash, strength);
}

void set_paper_white_cap(bool on) { renderer_settings().paper_white_cap.set(on); }
bool paper_white_cap() { return renderer_settings().paper_white_cap.get(); }

uint64_t pending_lightmap_hooks() {
  return hooks().pending_lightmap_hooks ? hooks().pending_lightmap_hooks() : 0;
}
uint64_t pending_texture_hooks() {
  return hooks().pending_texture_hooks ? hooks().pending_texture_hooks() : 0;
}

// The forced ratio is applied even when the window is not resized or is fullscreen. Height is kept
// and width follows: at height 720 an aspect of 1.7778 gives 1280.02, rounded to 1280. A window
// already that wide is left alone.
void fit_window_to_aspect(float aspect, bool resize) {
  if (aspect <= 0.0f) return;
  window::set_aspect_ratio(aspect);
  if (!resize || window::is_fullscreen()) return;
  const WindowSize size = window::get_window_size();
  if (size.height == 0) return;
  const auto width = int32_t(std::lroundf(float(size.height) * aspect));
  if (width != size.width) window::set_window_size(width, size.height);
}

}  // namespace vantor
