// Frame submission and presentation on the render worker: the end-frame
// task, the present closure's body (compose, readbacks, submit, pacing,
// present, surface-loss handling, refresh measurement), and the display
// timing helpers.
#pragma once

#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/log.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantor::gfx {

void run_end_frame(size_t slot, uint64_t staging, uint64_t serial, const PresentCallback& present,
                   const std::vector<FrameOutput>& outputs, const PhotoFrame& photo);
void release_presenter();

// The refresh measurement's verdict over 24 present times and the
// nanoseconds the presenter waited in the acquire and present of each: the
// measured interval in ns, or none with the two half means in `l`, `m`. It
// is a display's rate only when it lies within 23-500 Hz, the two halves
// agree within 3 percent, the gaps spread no wider than 5 percent (their
// standard deviation against their mean) and the display held the presents
// back (the waits are at least a quarter of the time measured): a game that
// presents slower than its display, or a server without a retrace, shows
// its own rate, not the display's. `spread` (may be null) gets the gaps'
// spread in percent.
std::optional<uint64_t> accept_refresh_burst(std::span<const uint64_t> times, std::span<const uint64_t> waits,
                                             uint64_t* l, uint64_t* m, double* spread = nullptr);
// The period a measured interval (0: none) snaps to, or the display's period
// (0: unknown, then 60 Hz).
double frame_period_for(double measured_ns, double display_period_ns);

enum class SurfaceAction : uint8_t { None, Reconfigure, Release, DropHandle };
struct SurfaceVerdict {
  LogLevel level;
  std::string_view message;  // empty: nothing logged
  SurfaceAction action;
};
// What to do about a surface texture that could not be used.
SurfaceVerdict surface_status_verdict(uint32_t status, bool window_presentable);
std::string_view surface_status_name(uint32_t status);

}  // namespace vantor::gfx

namespace vantor {

// The captured state of one present closure (the values end_frame chose).
struct PresentState {
  gfx::Viewport letterbox;
  gfx::Viewport full_surface;
  bool black = false;
  gfx::SharedTexture picture;  // empty: the live EFB
  gfx::SharedTexture display_copy;
  // The split flags of the frame.
  bool held_while_state = false;
  bool held_without_state = false;
  bool state_is_2 = false;
  bool both = false;
  int32_t page_half = -1;
  uint32_t page_layout = 0;
  uint32_t page_state = 0;
  std::vector<gfx::XfbReadbackRequest> xfb_readbacks;
  gfx::SharedTexture ui_layer;  // the RmlUi layer, when there is one
  bool ui_overlay = false;      // set: drawn over the picture; clear: it is the picture
  gfx::UiFrame ui_frame;        // the ImGui lists of the frame, drawn last
};

// Half `i` of a W x H surface: layout 1 above and below, else side by side.
gfx::Viewport surface_half(uint32_t i, uint32_t layout, float width, float height);
// A w x h picture letterboxed within `half`; the whole half when w or h is 0.
gfx::Viewport letterbox_in(const gfx::Viewport& half, float w, float h);

void present_output(wgpu::CommandEncoder& encoder, const gfx::PresentInfo& info, const PresentState& state);
void compose_frame(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& surface_view,
                   const PresentState& state, bool live);
// With the split views' surface texture (`from_split`), the page and menu
// modes of split screen decide what each half shows.
void compose_frame_into(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& surface_view,
                        const PresentState& state, bool live, bool from_split, const gfx::PresentInfo& info);
void release_split_pictures();
bool present_surface();
void set_window_title(const char* title);
// Main thread: true once after the worker found the surface lost or broken.
bool take_surface_release_request();
void set_pass_view_rect(const wgpu::RenderPassEncoder& pass, const gfx::Viewport& rect, uint32_t target_width,
                        uint32_t target_height);
double display_frame_period();
// The refresh rates above 74 Hz of the fullscreen modes at the desktop size,
// once each in SDL's order; empty unless the window is fullscreen outside a
// handheld session.
std::vector<int32_t> fullscreen_refresh_rates();
std::vector<int32_t> high_refresh_rates(std::span<const float> rates);
void request_refresh_measurement();
uint64_t measured_refresh_interval();
void set_present_interval(uint64_t ns);

}  // namespace vantor
