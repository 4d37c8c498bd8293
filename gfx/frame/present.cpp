// The end-frame task and the present path, on the render worker.
#include "gfx/frame/present.h"

#include "gfx/frame/bind_groups.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/frame_dump.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/window.h"
#include "platform/log_line.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vantor::gfx {

namespace {

// Turns encoded frames into pictures on the window and paces them. The end-frame function walks a
// frame's outputs, encodes the extra ones and hands each encoder to a present callback, with the
// live frame after them. The present path draws a split view into its half, or composes the whole
// picture, submits the commands and shows the surface. Which picture lands in which half depends
// on pictures kept from earlier calls, so the order of calls matters. Atomics carry requests and
// results between the worker and other threads.
constexpr LogModule kLog{"vantor::gfx"};
constexpr std::string_view kStatusNames[] = {
    "", "SuccessOptimal", "SuccessSuboptimal", "Timeout", "Outdated", "Lost", "Error"};

}  // namespace

// Index 0 and any number past the table both give an empty name, so a status can be logged without
// a range check by the caller.
std::string_view surface_status_name(uint32_t status) {
  return status < std::size(kStatusNames) ? kStatusNames[status] : std::string_view{};
}

// Pure mapping from an acquire status to a log line and an action, carried out by act_on_status.
// The numbers are positions in kStatusNames, so 2 is SuccessSuboptimal and 4 is Outdated; the two
// must stay in step.
SurfaceVerdict surface_status_verdict(uint32_t status, bool presentable) {
  switch (status) {
    case 2:
    case 4:
      return {LogLevel::Info, "Surface texture is {}, reconfiguring swapchain", SurfaceAction::Reconfigure};
    case 3:
      return {LogLevel::Warning, "Surface texture acquisition timed out", SurfaceAction::None};
    case 5:
      return {LogLevel::Warning, "Surface texture is {}, releasing surface", SurfaceAction::Release};
    case 6:
      return {LogLevel::Warning, "Surface texture is {}, dropping surface", SurfaceAction::DropHandle};
    // Status 1 also lands here, as does any number outside the table. An empty message means that
    // nothing is logged, so a window that can't be presented to gives up its surface quietly.
    default:
      if (presentable) return {LogLevel::Error, "Failed to get surface texture: {}", SurfaceAction::None};
      return {LogLevel::Debug, "", SurfaceAction::Release};
  }
}

// Decides whether 24 present times show the display's own refresh. The first eight gaps are left
// out as settling time; the rest is averaged in two runs, of 8 gaps (`l`) and 7 gaps (`m`). Both
// must be valid pointers, while `spread` may be null. They are filled even when the burst is
// rejected, so that the caller can log why. The times must not decrease, since the differences are
// unsigned.
std::optional<uint64_t> accept_refresh_burst(std::span<const uint64_t> t, std::span<const uint64_t> waits,
                                             uint64_t* l, uint64_t* m, double* spread) {
  *l = *m = 0;
  if (spread != nullptr) *spread = 0;
  if (t.size() != 24 || waits.size() != 24) return std::nullopt;
  *l = (t[16] - t[8]) / 8;
  *m = (t[23] - t[16]) / 7;
  const uint64_t diff = *l > *m ? *l - *m : *m - *l;
  const uint64_t average = (t[23] - t[8]) / 15;
  double deviation = 0;
  uint64_t waited = 0;
  // Starts at 9 so that each gap t[i] - t[i-1] lies within the 15 averaged ones, and the waits
  // summed belong to those same presents.
  for (size_t i = 9; i < 24; ++i) {
    const double gap = double(t[i] - t[i - 1]) - double(average);
    deviation += gap * gap;
    waited += waits[i];
  }
  // Standard deviation as a percentage of the average gap. A zero average gives 100, which fails
  // the 5 percent test below instead of dividing by zero.
  const double relative = average > 0 ? 100.0 * std::sqrt(deviation / 15) / double(average) : 100.0;
  if (spread != nullptr) *spread = relative;
  // 23 Hz to 500 Hz.
  const bool a_rate = average >= 2'000'000 && average <= 43'478'260;
  // The two runs may differ by 3 percent of the longer one. With runs of 16.6 ms and 17.0 ms the
  // difference is 0.4 ms against a limit of 0.51 ms, so they pass.
  const bool steady = diff * 100 <= std::max(*l, *m) * 3 && relative <= 5.0;
  // At least a quarter of the span must have been spent waiting in acquire and present. At 60 Hz
  // the 15 gaps last 250 ms, so the waits must reach 62.5 ms. With less waiting, the gaps may show
  // how fast frames were made and not how fast the display took them.
  const bool held = waited * 4 >= t[23] - t[8];
  if (a_rate && steady && held) return average;
  return std::nullopt;
}

// Snaps a measured period `c` in nanoseconds to a common refresh rate. Without a measurement it
// returns the display mode's period, and without that the period of 60 Hz.
double frame_period_for(double c, double display_period) {
  if (c <= 0) return display_period > 0 ? display_period : 16666666.666666666;
  static constexpr double kRates[] = {50,     59.94, 60,     72,  75,  90,  100,
                                      119.88, 120,   143.86, 144, 165, 175, 240};
  // Starting at 0.04 means a rate must lie within 4 percent of `c` to replace it. For 16,700,000
  // ns, 59.94 Hz is 0.10 percent away and 60 Hz 0.20 percent, so 59.94 Hz wins. For 30,000,000 ns
  // no listed rate is near enough and the measured value comes back unchanged.
  double best = c, best_diff = 0.04;
  for (double rate : kRates) {
    const double p = 1e9 / rate;
    const double diff = std::fabs(p - c) / c;
    if (diff < best_diff) {
      best = p;
      best_diff = diff;
    }
  }
  return best;
}

}  // namespace vantor::gfx

namespace vantor {

namespace {

constexpr LogModule kLog{"vantor::gfx"};

// Shared with the entry points on any thread.
std::atomic<uint64_t> g_present_interval{0};
// A countdown in live presents: 0 is idle, 1 starts a measurement at the next live present, and a
// larger value is lowered by one at each of them.
std::atomic<uint32_t> g_refresh_request{0};
// Rejected bursts since the last request; note_refresh_present uses it to end the retries.
std::atomic<uint32_t> g_refresh_failures{0};
// Nanoseconds, 0 until a burst has been accepted. A later failed burst leaves the earlier value in
// place.
std::atomic<uint64_t> g_measured_interval{0};
// Taken just before the present call, after any pacing delay, so intervals run from one present's
// start to the next. Zero means nothing has been presented yet, and the first present isn't
// delayed.
uint64_t g_last_present = 0;  // worker only
// Set by the worker when the surface must go; taken by the main thread.
std::atomic<bool> g_surface_release_requested{false};

// The presenter's split-view state; worker only.
struct FrameSurface {
  wgpu::Texture texture;
  wgpu::TextureView view;  // what the views draw into: the surface's, or the HDR target's
  uint32_t status = 6;
};
// Holds one acquired surface texture from the first split view of a frame until present_output
// takes it over and resets it. It is also set when the acquire failed, with a null view, so that
// later views don't try again and the failure status reaches present_output.
std::optional<FrameSurface> g_frame_surface;
// The newest picture of each split view. g_held_picture has the one before it: after pictures A, B
// and C of a view, C is here and B is held, drawn into the texture that A had used.
gfx::SharedTexture g_view_picture[2];
gfx::SharedTexture g_held_picture[2];
// While set, split views take no surface and draw nothing to it, and present_output drops ordinary
// in-between presents. Each split view sets it anew, and a live frame without a split layout
// clears it.
bool g_suppress = false;
uint32_t g_views_without_picture = 0;
// The menu pictures kept per held capture slot, with a ring of 8 filled by
// the in-between calls of a held frame; worker only.
gfx::SharedTexture g_menu_kept[2];
gfx::SharedTexture g_menu_ring[2][8];
// Entries written since the last live call. At that call the count moves to g_ring_fill_copy and
// this starts again at 0, so readers use the count of the finished round while a new round is
// being filled.
uint32_t g_ring_fill[2] = {};
uint32_t g_ring_fill_copy[2] = {};
// Entry that the next in-between present shows; present_output moves it on after composing.
uint32_t g_ring_position = 0;

// The kept menu picture of `slot` as a call shows it: on calls that are not
// live, the ring entry at the ring position while there is one.
const gfx::TextureRef* kept_menu_picture(uint32_t slot, bool live) {
  // The position can run past the entries that were filled, or past the ring's eight. Both cases,
  // and an entry whose texture couldn't be made, fall back to the kept picture.
  if (!live && g_ring_position < g_ring_fill_copy[slot] && g_ring_position < 8 &&
      g_menu_ring[slot][g_ring_position])
    return g_menu_ring[slot][g_ring_position].get();
  return g_menu_kept[slot].get();
}

// A steady clock, so the differences taken for pacing and measuring can't go negative when the
// system time is changed.
uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

bool acquire(wgpu::SurfaceTexture* texture) {
  *texture = {};
  // Set before the early return, so a caller that reads the status after a skipped acquire sees
  // Error and not a default value. A suboptimal texture also makes this return false; its status
  // then leads to a reconfigure.
  texture->status = wgpu::SurfaceGetCurrentTextureStatus::Error;
  if (!window::window_presentable() || !gpu::surface()) return false;
  gpu::surface().GetCurrentTexture(texture);
  return texture->status == wgpu::SurfaceGetCurrentTextureStatus::SuccessOptimal && texture->texture;
}

// The target the present composes into while HDR is shown on a surface
// without a float format; null: the surface itself.
const gpu::RenderTexture* hdr_target() {
  const gpu::RenderTexture& target = gpu::hdr_present_target();
  return gpu::surface_hdr() && target.texture ? &target : nullptr;
}

// Makes a texture of the size of `like` but in the surface's configured format. The stored width
// and height are those of `like` even if zero, so the size test in keep_picture still matches,
// while the texture itself is at least 1 by 1 as WebGPU requires. Returns null when creation
// fails.
gfx::SharedTexture make_held_texture(const gfx::TextureRef& like, const char* label) {
  auto ref = std::make_shared<gfx::TextureRef>();
  wgpu::TextureDescriptor desc{};
  desc.label = label;
  desc.usage =
      wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  desc.size = {std::max(like.width, 1u), std::max(like.height, 1u), 1};
  desc.format = gpu::graphics_config().surface_config.format;
  ref->texture = gpu::device().CreateTexture(&desc);
  if (!ref->texture) return {};
  ref->view = ref->texture.CreateView();
  ref->width = like.width;
  ref->height = like.height;
  ref->format = desc.format;
  ref->source_format = like.source_format;
  return ref;
}

// `target` is the format of the attachment drawn into: the present's (float
// while HDR is shown) or a held picture's. Into the present's while HDR is
// shown the picture goes through the HDR present, else (and while that has
// no pipeline) through the copy pipeline.
void draw_picture(const wgpu::RenderPassEncoder& pass, const gfx::TextureRef* picture,
                  const gpu::RenderTexture* resampled, wgpu::TextureFormat target,
                  gfx::PresentPicture kind = gfx::PresentPicture::Kept) {
  // make_copy_bind_group takes a RenderTexture, so a picture is wrapped in one for the call.
  // `picture` wins when it is given; when it is null, `resampled` must not be, because it is
  // dereferenced below.
  gpu::RenderTexture source;
  if (picture != nullptr) {
    source.texture = picture->texture;
    source.view = picture->view;
    source.width = picture->width;
    source.height = picture->height;
    source.format = picture->format;
    source.sampler = gpu::present_source().sampler;
  }
  const wgpu::BindGroup group = gpu::make_copy_bind_group(picture != nullptr ? source : *resampled);
  const gfx::FrameHooks& hooks = gfx::frame_hooks();
  // Comparing with present_format() keeps HDR conversion out of held pictures and readbacks drawn
  // into another format. A hook that returns false has not drawn, and the plain copy below takes
  // over.
  if (gpu::surface_hdr() && target == gpu::present_format() && hooks.draw_hdr_present &&
      hooks.draw_hdr_present(pass, group, kind))
    return;
  pass.SetPipeline(gpu::xfb_copy_pipeline_for(target));
  pass.SetBindGroup(0, group);
  // No vertex buffer is bound. The viewport and scissor set by the caller decide where the picture
  // lands; a pass without them is covered whole.
  pass.Draw(3, 1);
}

// A page over the picture (premultiplied alpha), the HDR present's plain
// form while HDR is shown.
void draw_page(const wgpu::RenderPassEncoder& pass, const gfx::TextureRef& page) {
  gpu::RenderTexture layer;
  layer.texture = page.texture;
  layer.view = page.view;
  layer.sampler = gpu::present_source().sampler;
  const wgpu::BindGroup group = gpu::make_copy_bind_group(layer);
  const gfx::FrameHooks& hooks = gfx::frame_hooks();
  if (gpu::surface_hdr() && hooks.draw_hdr_present_plain && hooks.draw_hdr_present_plain(pass, group)) return;
  pass.SetPipeline(gpu::xfb_premultiplied_alpha_copy_pipeline_for(gpu::present_format()));
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
}

// The ImGui lists while HDR is shown: drawn into a layer of the SDR format
// (ImGui's pipelines are made for it), which the HDR present's plain form
// puts over the picture; without its pipeline the layer is not shown.
gpu::RenderTexture g_imgui_layer;  // "ImGui HDR layer", worker only

void draw_imgui_hdr(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& target, uint32_t width,
                    uint32_t height, const gfx::UiFrame& frame) {
  const gfx::FrameHooks& hooks = gfx::frame_hooks();
  const wgpu::TextureFormat format = gpu::graphics_config().surface_config.format;
  if (width == 0 || height == 0) return;
  // The layer is kept between frames and remade when the surface size or format changes, since
  // ImGui's pipelines have to match the attachment's format.
  if (!g_imgui_layer.texture || g_imgui_layer.width != width || g_imgui_layer.height != height ||
      g_imgui_layer.format != format) {
    wgpu::TextureDescriptor desc{};
    desc.label = "ImGui HDR layer";
    desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
    desc.size = {width, height, 1};
    desc.format = format;
    // Emptied before creating, so that a failure leaves no old texture with the wrong size and the
    // next call tries again.
    g_imgui_layer = {};
    g_imgui_layer.texture = gpu::device().CreateTexture(&desc);
    if (!g_imgui_layer.texture) return;
    g_imgui_layer.view = g_imgui_layer.texture.CreateView();
    g_imgui_layer.width = width;
    g_imgui_layer.height = height;
    g_imgui_layer.format = format;
    g_imgui_layer.sampler = gpu::present_source().sampler;
  }
  wgpu::RenderPassColorAttachment layer{};
  layer.view = g_imgui_layer.view;
  layer.loadOp = wgpu::LoadOp::Clear;
  layer.storeOp = wgpu::StoreOp::Store;
  // Transparent black, so that places ImGui doesn't draw let the picture below show through.
  layer.clearValue = {0.0, 0.0, 0.0, 0.0};
  wgpu::RenderPassDescriptor layer_desc{};
  layer_desc.label = "ImGui render pass";
  layer_desc.colorAttachmentCount = 1;
  layer_desc.colorAttachments = &layer;
  const wgpu::RenderPassEncoder lists = encoder.BeginRenderPass(&layer_desc);
  lists.SetViewport(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
  hooks.imgui_render(lists, frame, format);
  // The first pass must end before the second begins: a texture can't be a colour attachment and
  // be sampled within the same pass.
  lists.End();
  wgpu::RenderPassColorAttachment over{};
  over.view = target;
  over.loadOp = wgpu::LoadOp::Load;
  over.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor over_desc{};
  over_desc.label = "ImGui HDR overlay";
  over_desc.colorAttachmentCount = 1;
  over_desc.colorAttachments = &over;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&over_desc);
  set_pass_view_rect(pass, {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f}, width, height);
  if (hooks.draw_hdr_present_plain)
    hooks.draw_hdr_present_plain(pass, gpu::make_copy_bind_group(g_imgui_layer));
  pass.End();
}

// Draws the display copy into `target`, remaking it first when its size or
// format no longer matches.
void keep_picture(const wgpu::CommandEncoder& encoder, gfx::SharedTexture& target,
                  const gfx::TextureRef& copy, const char* label) {
  if (!target || target->width != copy.width || target->height != copy.height ||
      target->format != copy.format)
    target = make_held_texture(copy, label);
  // A remade target has the surface's format, which may still differ from the copy's. In that
  // case, and when creation failed, nothing is drawn.
  if (!target || target->format != copy.format) return;
  wgpu::RenderPassColorAttachment colour{};
  colour.view = target->view;
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor desc{};
  desc.label = label;
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  draw_picture(pass, &copy, nullptr, target->format);
  pass.End();
}

// XFB RAM readbacks: a slot passes to its map callback through `in_use`,
// which the worker sets and the callback clears last.
struct XfbSlot {
  wgpu::Buffer buffer;
  uint64_t size = 0;
  uint32_t bytes_per_row = 0;
  bool bgra = false;
  gfx::XfbReadbackRequest request;
  std::atomic<bool> in_use{false};
  bool pending_map = false;  // worker only
};
XfbSlot g_xfb_slots[3];
gpu::RenderTexture g_xfb_texture;  // "XFB RAM readback texture", worker only

// Draws each requested picture at its requested size, then copies it into a buffer the CPU can
// read. The copies run when present_output submits this encoder; map_xfb_readbacks then starts the
// mapping. Requests with no picture or a zero size are skipped.
void encode_xfb_readbacks(const wgpu::CommandEncoder& encoder, const PresentState& state) {
  static const bool presented = std::getenv("DOL_XFB_RAM_PRESENTED") != nullptr;
  if (!gpu::xfb_copy_pipeline()) return;
  const wgpu::TextureFormat format = gpu::graphics_config().surface_config.format;
  for (const gfx::XfbReadbackRequest& request : state.xfb_readbacks) {
    // With DOL_XFB_RAM_PRESENTED set, the presented picture replaces the requested texture as the
    // source, while the size still comes from the request.
    const gfx::SharedTexture& texture = presented && state.picture ? state.picture : request.texture;
    if (!texture || request.width == 0 || request.height == 0 || !texture->view) continue;
    XfbSlot* slot = nullptr;
    for (XfbSlot& candidate : g_xfb_slots) {
      if (!candidate.in_use.load()) {
        slot = &candidate;
        break;
      }
    }
    // All three slots are still waiting for their callbacks. The request is dropped so that the
    // worker doesn't stall on the GPU.
    if (slot == nullptr) continue;
    // One texture serves all requests of the loop. That works because each draw and its copy are
    // recorded in order, so a request's pixels are in its own buffer before the next one draws
    // over them.
    if (!g_xfb_texture.texture || g_xfb_texture.width != request.width ||
        g_xfb_texture.height != request.height || g_xfb_texture.format != format) {
      wgpu::TextureDescriptor desc{};
      desc.label = "XFB RAM readback texture";
      desc.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc;
      desc.size = {request.width, request.height, 1};
      desc.format = format;
      g_xfb_texture.texture = gpu::device().CreateTexture(&desc);
      g_xfb_texture.view = g_xfb_texture.texture.CreateView();
      g_xfb_texture.width = request.width;
      g_xfb_texture.height = request.height;
      g_xfb_texture.format = format;
    }
    wgpu::RenderPassColorAttachment colour{};
    colour.view = g_xfb_texture.view;
    colour.loadOp = wgpu::LoadOp::Clear;
    colour.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor desc{};
    desc.label = "XFB RAM readback pass";
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &colour;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
    pass.SetViewport(0, 0, float(request.width), float(request.height), 0, 1);
    draw_picture(pass, texture.get(), nullptr, format);
    pass.End();
    // WebGPU wants the row pitch of a texture-to-buffer copy to be a multiple of 256. A width of
    // 640 needs 2560 bytes and stays so; a width of 650 needs 2600 and becomes 2816. The store
    // hook is given this pitch to step over the padding.
    const uint32_t bytes_per_row = (request.width * 4 + 255) & ~255u;
    const uint64_t size = uint64_t(bytes_per_row) * request.height;
    if (!slot->buffer || slot->size != size) {
      wgpu::BufferDescriptor buffer{};
      buffer.label = "XFB RAM readback buffer";
      buffer.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
      buffer.size = size;
      slot->buffer = gpu::device().CreateBuffer(&buffer);
      slot->size = size;
    }
    slot->bytes_per_row = bytes_per_row;
    slot->bgra = format == wgpu::TextureFormat::BGRA8Unorm || format == wgpu::TextureFormat::BGRA8UnormSrgb;
    slot->request = request;
    // Claimed while encoding, before any mapping starts, so that a second request in this loop
    // can't pick the same slot.
    slot->in_use.store(true);
    // Mapping has to wait for the submit, because a buffer that is mapped or being mapped can't be
    // used by submitted commands.
    slot->pending_map = true;
    wgpu::TexelCopyTextureInfo source{};
    source.texture = g_xfb_texture.texture;
    wgpu::TexelCopyBufferInfo destination{};
    destination.buffer = slot->buffer;
    destination.layout.bytesPerRow = bytes_per_row;
    destination.layout.rowsPerImage = request.height;
    const wgpu::Extent3D extent{request.width, request.height, 1};
    encoder.CopyTextureToBuffer(&source, &destination, &extent);
  }
}

// Call it after the submit that contains the copies. The callback may run on another thread or
// inside a later WebGPU call, so it touches just its own slot and the hook.
void map_xfb_readbacks() {
  for (XfbSlot& slot : g_xfb_slots) {
    if (!slot.pending_map) continue;
    slot.pending_map = false;
    // Points into a global array, so it stays valid however late the callback runs.
    XfbSlot* s = &slot;
    slot.buffer.MapAsync(wgpu::MapMode::Read, 0, slot.size, wgpu::CallbackMode::AllowSpontaneous,
                         [s](wgpu::MapAsyncStatus status, wgpu::StringView) {
                           // A failed map has no data to read and nothing to unmap, but the slot
                           // is still freed below; otherwise three failures would end all
                           // readbacks.
                           if (status == wgpu::MapAsyncStatus::Success) {
                             const auto* rows =
                                 static_cast<const uint8_t*>(s->buffer.GetConstMappedRange(0, s->size));
                             if (rows != nullptr && gfx::frame_hooks().store_xfb_ram)
                               gfx::frame_hooks().store_xfb_ram(rows, s->bytes_per_row, s->bgra, s->request);
                             s->buffer.Unmap();
                           }
                           // Cleared before `in_use`, since the worker may fill the slot with a
                           // new request as soon as the flag is down. Any texture the request
                           // holds is let go here too.
                           s->request = {};
                           s->in_use.store(false);
                         });
  }
}

// The composed HDR picture into the SDR surface the window shows (values
// above 1 clip).
void copy_into_surface(const wgpu::CommandEncoder& encoder, const gpu::RenderTexture& composed,
                       const wgpu::TextureView& surface_view) {
  wgpu::RenderPassColorAttachment colour{};
  colour.view = surface_view;
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor desc{};
  desc.label = "HDR present copy";
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  // The surface's own format is passed here and not the present format, so draw_picture uses the
  // plain copy and the HDR conversion isn't applied a second time.
  draw_picture(pass, nullptr, &composed, gpu::graphics_config().surface_config.format);
  pass.End();
}

// Composes the picture for the surface texture: into the surface, or while
// HDR is shown on a surface without a float format into the HDR target,
// which is then copied into the surface. The texture composed into (which
// the frame dump reads).
wgpu::Texture compose_for_surface(const wgpu::CommandEncoder& encoder, const wgpu::Texture& surface,
                                  const PresentState& state, bool live, bool from_split,
                                  const gfx::PresentInfo& info) {
  const wgpu::TextureView surface_view = surface.CreateView();
  const gpu::RenderTexture* apart = hdr_target();
  compose_frame_into(encoder, apart != nullptr ? apart->view : surface_view, state, live, from_split, info);
  if (apart == nullptr) return surface;
  copy_into_surface(encoder, *apart, surface_view);
  return apart->texture;
}

// The refresh measurement: the times of the next 24 presents after a
// request (in-between ones too, so that a display faster than the game
// still shows its own rate), and how long the presenter waited in each
// one's acquire and present. No present is added for it, so it never holds
// a frame back.
struct RefreshProbe {
  bool active = false;
  std::vector<uint64_t> times, waits;
};
RefreshProbe g_refresh_probe;  // worker only

// Also restarts a burst that is still being collected. present_output calls it after noting its
// own present, so the first time recorded is that of the following present.
void start_refresh_measurement() {
  g_refresh_probe.active = true;
  g_refresh_probe.times.clear();
  g_refresh_probe.waits.clear();
}

// A present done at `now` after `waited` ns in its acquire and present.
void note_refresh_present(uint64_t now, uint64_t waited) {
  RefreshProbe& probe = g_refresh_probe;
  if (!probe.active) return;
  probe.times.push_back(now);
  probe.waits.push_back(waited);
  // accept_refresh_burst takes exactly 24 entries. The probe is switched off before judging, so a
  // burst is judged once.
  if (probe.times.size() < 24) return;
  probe.active = false;
  uint64_t l = 0, m = 0;
  double spread = 0;
  if (const std::optional<uint64_t> average =
          gfx::accept_refresh_burst(probe.times, probe.waits, &l, &m, &spread)) {
    g_measured_interval.store(*average);
    log_topic("display", "refresh measured: %.3f ms (%.2f Hz)", double(*average) / 1e6,
              1e9 / double(*average));
    return;
  }
  // Tried again 60 live presents later, at most three times; only the last
  // try says so.
  if (g_refresh_failures.fetch_add(1) <= 2) {
    // fetch_add gives the count before this failure, so failures one, two and three (0, 1, 2) come
    // here and the fourth falls through to the log line.
    g_refresh_request.store(60);
    return;
  }
  log_topic("display", "refresh not measured: gaps %.3f / %.3f ms, spread %.1f%%; keeping %.2f Hz",
            double(l) / 1e6, double(m) / 1e6, spread, 1e9 / display_frame_period());
}

// The GPU time log's sums over 60 completed frames; taken by whichever
// thread delivers the work-done callback, so under a mutex.
std::mutex g_gpu_time_mutex;
struct GpuTimes {
  double submit_to_done = 0, worst = 0, done_to_done = 0;
  uint64_t last_done = 0;
  uint32_t count = 0;
} g_gpu_times;

// Adds one frame's times, both from now_ns. Submit-to-done covers the queue wait and the GPU work;
// done-to-done is the gap between completions, which shows the rate at which frames really finish.
void record_gpu_time(uint64_t submitted, uint64_t done) {
  std::lock_guard lock(g_gpu_time_mutex);
  GpuTimes& t = g_gpu_times;
  const double ms = double(done - submitted) / 1e6;
  t.submit_to_done += ms;
  t.worst = std::max(t.worst, ms);
  if (t.last_done != 0) t.done_to_done += double(done - t.last_done) / 1e6;
  t.last_done = done;
  if (++t.count == 60) {
    log_topic("gpu-time", "submit-to-done=%.2fms worst=%.2fms done-to-done=%.2fms", t.submit_to_done / 60,
              t.worst, t.done_to_done / 60);
    // The last completion time is carried over, so the gap that spans two windows is counted in
    // the second.
    t = GpuTimes{0, 0, 0, t.last_done, 0};
  }
}

// Reached from present_output when a present was wanted but no surface texture came. The
// reconfigure is passed on as a window event and not done on the worker.
void act_on_status(uint32_t status) {
  const bool presentable = window::window_presentable();
  const gfx::SurfaceVerdict verdict = gfx::surface_status_verdict(status, presentable);
  if (!verdict.message.empty())
    log_report(kLog, verdict.level, fmt::runtime(verdict.message), gfx::surface_status_name(status));
  switch (verdict.action) {
    case gfx::SurfaceAction::Reconfigure:
      window::push_user_event(1);
      break;
    case gfx::SurfaceAction::Release:
    case gfx::SurfaceAction::DropHandle:
      // The surface belongs to the main thread: the next frame it opens
      // releases it first and then makes a new one.
      g_surface_release_requested.store(true);
      break;
    case gfx::SurfaceAction::None:
      break;
  }
}

}  // namespace

// Drops the worker's textures, readback buffers and split state, so that the next frame finds
// nothing to reuse and makes what it needs from the device of that time. Sizes and counts are
// reset along with the handles, because the reuse tests compare them.
void release_split_pictures() {
  g_frame_surface.reset();
  g_imgui_layer = {};
  for (uint32_t slot = 0; slot < 2; ++slot) {
    g_menu_kept[slot].reset();
    for (gfx::SharedTexture& entry : g_menu_ring[slot]) entry.reset();
    g_ring_fill[slot] = g_ring_fill_copy[slot] = 0;
  }
  g_ring_position = 0;
  g_xfb_texture = {};
  for (XfbSlot& slot : g_xfb_slots) {
    slot.buffer = nullptr;
    slot.size = 0;
    slot.request = {};
    slot.pending_map = false;
    slot.in_use.store(false);
  }
  for (int i = 0; i < 2; ++i) {
    g_view_picture[i].reset();
    g_held_picture[i].reset();
  }
  g_suppress = false;
}

// Reads and clears in one step, so each request is taken once and one stored by the worker
// meanwhile isn't lost.
bool take_surface_release_request() { return g_surface_release_requested.exchange(false); }

// Least time between presents in nanoseconds; 0 turns the delay off. The worker reads it at each
// present, so a change applies from the next one.
void set_present_interval(uint64_t ns) { g_present_interval.store(ns); }

// The failure count is reset before the request is stored, so a worker that sees the request also
// starts with a fresh set of retries.
void request_refresh_measurement() {
  g_refresh_failures.store(0);
  g_refresh_request.store(1);
}

uint64_t measured_refresh_interval() { return g_measured_interval.load(); }

// A measured interval takes precedence over the display mode's rate, since frame_period_for looks
// at the mode only when the first value is 0. A mode with a rate of 1 Hz or less counts as
// unknown.
double display_frame_period() {
  double display = 0;
  if (SDL_Window* w = window::get_sdl_window()) {
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(w));
        mode != nullptr && mode->refresh_rate > 1.0f)
      display = 1e9 / double(mode->refresh_rate);
  }
  return gfx::frame_period_for(double(g_measured_interval.load()), display);
}

// Rounds, then keeps whole rates of 75 and above, once each and in the order found. From 59.94,
// 74.97, 119.88 and 120 the result is 75 and 120.
std::vector<int32_t> high_refresh_rates(std::span<const float> rates) {
  std::vector<int32_t> out;
  for (float rate : rates) {
    const auto r = int32_t(std::lround(rate));
    if (r > 74 && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  }
  return out;
}

std::vector<int32_t> fullscreen_refresh_rates() {
  SDL_Window* window = window::get_sdl_window();
  // Inside a nested compositor the display modes are the compositor's.
  if (window == nullptr || !window::is_fullscreen() || std::getenv("GAMESCOPE_WAYLAND_DISPLAY") != nullptr)
    return {};
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display);
  if (desktop == nullptr) return {};
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
  std::vector<float> rates;
  // Modes of another size are left out, so that choosing a rate doesn't change the resolution. The
  // list may be null on failure, which leaves `rates` empty.
  for (int i = 0; modes != nullptr && i < count; ++i)
    if (modes[i]->w == desktop->w && modes[i]->h == desktop->h) rates.push_back(modes[i]->refresh_rate);
  SDL_free(modes);
  return high_refresh_rates(rates);
}

// Sets the viewport exactly and the scissor to the whole pixels around it, clamped to the target
// because WebGPU rejects a scissor outside the attachment. With left 10.5 and width 100.2 the
// scissor runs from 10 to 111. `tw` and `th` must be the attachment's size.
void set_pass_view_rect(const wgpu::RenderPassEncoder& pass, const gfx::Viewport& r, uint32_t tw,
                        uint32_t th) {
  pass.SetViewport(r.left, r.top, r.width, r.height, r.znear, r.zfar);
  auto clampf = [](float v, uint32_t hi) { return uint32_t(std::clamp(v, 0.0f, float(hi))); };
  const uint32_t x0 = clampf(std::floor(r.left), tw), y0 = clampf(std::floor(r.top), th);
  const uint32_t x1 = clampf(std::ceil(r.left + r.width), tw), y1 = clampf(std::ceil(r.top + r.height), th);
  pass.SetScissorRect(x0, y0, x1 - x0, y1 - y0);
}

bool present_surface() {
  if (!window::window_presentable() || !gpu::surface()) return false;
  const bool ok = gpu::surface().Present() == wgpu::Status::Success;
  static const bool interp_log = std::getenv("DOL_INTERP_LOG") != nullptr;
  if (interp_log) {
    // Worker only.
    static uint64_t started = 0;
    static uint32_t count = 0;
    const uint64_t now = now_ns();
    if (started == 0) started = now;
    ++count;
    // Logs once at least a second has passed and divides by the true time, so a late present
    // doesn't inflate the rate.
    if (now - started >= 1'000'000'000ull) {
      log_topic("screen", "%.1f pictures a second", double(count) / (double(now - started) / 1e9));
      started = now;
      count = 0;
    }
  }
  return ok;
}

void set_window_title(const char* title) { window::set_title(title); }

// Draws one picture in one of four ways, tested in this order: a page in one half, a menu in one
// half, views already on the surface, or the whole picture. An opaque UI layer rules out the first
// three. An overlay page and then ImGui go on top in each case. `picture` and `resampled` can't
// both be null unless the UI layer is the picture.
void compose_frame_into(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& surface_view,
                        const PresentState& state, bool live, bool from_split, const gfx::PresentInfo& info) {
  (void)info;
  const SplitPresentState split = split_present_state();
  // A UI layer without the overlay flag is the picture itself.
  const bool ui_is_picture = state.ui_layer && !state.ui_overlay;
  const bool layer_usable = !state.ui_layer || state.ui_overlay;
  // With `both` set, this frame takes half 0 and the kept picture of slot 1 goes into half 1,
  // whatever menu half is set.
  const int32_t menu_half = state.both ? 0 : split.menu_half;
  const gfx::TextureRef* picture = state.picture.get();
  if (!ui_is_picture && state.held_without_state) {
    const uint32_t slot = state.both ? 0 : (split.menu_half == 1 ? 1 : 0);
    if (g_menu_kept[slot]) picture = kept_menu_picture(slot, live);
  }
  const gpu::RenderTexture* resampled = nullptr;
  // This is given the encoder and so has to run before the render pass opens; an encoder can't
  // record other work while a pass is open.
  if (picture == nullptr && !ui_is_picture) resampled = &gpu::present_resample(encoder, state.letterbox);
  const bool page_mode =
      (state.page_half == 0 || state.page_half == 1) && !state.held_while_state && layer_usable;
  const bool menu_mode = !page_mode && (menu_half == 0 || menu_half == 1) && !from_split && layer_usable;
  const bool load_mode = !page_mode && !menu_mode && from_split && layer_usable;
  wgpu::RenderPassColorAttachment colour{};
  colour.view = surface_view;
  // The split views were submitted to this same texture earlier, and a clear would erase them.
  colour.loadOp = load_mode ? wgpu::LoadOp::Load : wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {0.0, 0.0, 0.0, 1.0};
  wgpu::RenderPassDescriptor desc{};
  desc.label = state.picture ? "XFB present render pass" : "EFB copy render pass";
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  const float w = state.full_surface.width, h = state.full_surface.height;
  const auto tw = uint32_t(w), th = uint32_t(h);
  // Pictures of other frames are drawn without this frame's glow.
  auto draw_in = [&](const gfx::Viewport& rect, const gfx::TextureRef* picture,
                     const gpu::RenderTexture* live_efb,
                     gfx::PresentPicture kind = gfx::PresentPicture::Kept) {
    set_pass_view_rect(pass, rect, tw, th);
    draw_picture(pass, picture, live_efb, gpu::present_format(), kind);
  };
  constexpr gfx::PresentPicture kFrame = gfx::PresentPicture::Frame;
  // Prefers the older of the two pictures kept for a view, and uses the newest when there is no
  // older one.
  auto other_half_picture = [&](uint32_t o) -> const gfx::TextureRef* {
    if (g_held_picture[o]) return g_held_picture[o].get();
    return g_view_picture[o].get();
  };
  if (page_mode) {
    const auto p = uint32_t(state.page_half), o = 1 - p;
    const gfx::Viewport half_o = surface_half(o, state.page_layout, w, h);
    const gfx::Viewport half_p = surface_half(p, state.page_layout, w, h);
    // State 2 puts the other half's kept menu picture there, letterboxed. State 1 takes the newest
    // view picture, and other states the older one. View pictures fill the half without bars.
    if (state.page_state == 2) {
      if (const gfx::TextureRef* kept = g_menu_kept[o].get())
        draw_in(letterbox_in(half_o, float(kept->width), float(kept->height)), kept, nullptr);
    } else if (const gfx::TextureRef* other =
                   state.page_state == 1 ? g_view_picture[o].get() : other_half_picture(o)) {
      draw_in(half_o, other, nullptr);
    }
    if (state.page_state > 0 && g_menu_kept[p]) {
      const gfx::TextureRef* kept = g_menu_kept[p].get();
      draw_in(letterbox_in(half_p, float(kept->width), float(kept->height)), kept, nullptr, kFrame);
    } else if (!state.black) {
      draw_in(letterbox_in(half_p, state.letterbox.width, state.letterbox.height), picture, resampled,
              kFrame);
    }
  } else if (menu_mode) {
    // `m` is the half for this frame's picture and `o` the other one, which shows a kept picture.
    const auto m = uint32_t(menu_half), o = 1 - m;
    const gfx::Viewport half_o = surface_half(o, split.menu_layout, w, h);
    if (state.both) {
      if (const gfx::TextureRef* kept = kept_menu_picture(1, live))
        draw_in(letterbox_in(half_o, float(kept->width), float(kept->height)), kept, nullptr);
    } else if (const gfx::TextureRef* other = (state.held_without_state || state.held_while_state)
                                                  ? g_view_picture[o].get()
                                                  : other_half_picture(o)) {
      draw_in(half_o, other, nullptr);
    }
    // A letterbox without a size would make letterbox_in return the whole half and stretch the
    // picture, so nothing is drawn in that case.
    if (!state.black && state.letterbox.width > 0 && state.letterbox.height > 0)
      draw_in(letterbox_in(surface_half(m, split.menu_layout, w, h), state.letterbox.width,
                           state.letterbox.height),
              picture, resampled, kFrame);
  } else if (!load_mode) {
    if (ui_is_picture)
      draw_in(state.full_surface, state.ui_layer.get(), nullptr, gfx::PresentPicture::Page);
    else if (!state.black)
      draw_in(state.letterbox, picture, resampled, kFrame);
  }
  if (state.ui_layer && state.ui_overlay) {
    set_pass_view_rect(pass, state.full_surface, tw, th);
    draw_page(pass, *state.ui_layer);
  }
  pass.End();
  // While HDR is shown, ImGui can't draw straight into the float target, so it takes the detour
  // through its own layer. Otherwise a second pass loads the finished picture and draws over it.
  if (gfx::frame_hooks().imgui_render && gpu::surface_hdr()) {
    draw_imgui_hdr(encoder, surface_view, tw, th, state.ui_frame);
  } else if (gfx::frame_hooks().imgui_render) {
    wgpu::RenderPassColorAttachment imgui{};
    imgui.view = surface_view;
    imgui.loadOp = wgpu::LoadOp::Load;
    imgui.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor imgui_desc{};
    imgui_desc.label = "ImGui render pass";
    imgui_desc.colorAttachmentCount = 1;
    imgui_desc.colorAttachments = &imgui;
    const wgpu::RenderPassEncoder imgui_pass = encoder.BeginRenderPass(&imgui_desc);
    gfx::frame_hooks().imgui_render(imgui_pass, state.ui_frame, gpu::present_format());
    imgui_pass.End();
  }
  (void)live;
}

void compose_frame(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& surface_view,
                   const PresentState& state, bool live) {
  compose_frame_into(encoder, surface_view, state, live, false, gfx::PresentInfo{});
}

// Layout 1 stacks the halves and any other value puts them side by side. On a 1920 by 1080
// surface, half 1 starts at y 540 in layout 1 and at x 960 otherwise.
gfx::Viewport surface_half(uint32_t i, uint32_t layout, float width, float height) {
  if (layout == 1) return {0.0f, float(i) * height / 2, width, height / 2, 0.0f, 1.0f};
  return {float(i) * width / 2, 0.0f, width / 2, height, 0.0f, 1.0f};
}

// Largest centred rectangle with the shape w:h. For 640 by 480 in a half of 960 by 1080 the scale
// is min(1.5, 2.25) = 1.5, giving 960 by 720 with 180 above and below. An empty size returns the
// half unchanged.
gfx::Viewport letterbox_in(const gfx::Viewport& half, float w, float h) {
  if (w <= 0 || h <= 0) return half;
  const float s = std::min(half.width / w, half.height / h);
  return {half.left + (half.width - w * s) * 0.5f,
          half.top + (half.height - h * s) * 0.5f,
          w * s,
          h * s,
          0.0f,
          1.0f};
}

namespace {

// One split view drawn into its half of the frame's surface texture; a split
// view never presents.
void present_split_view(wgpu::CommandEncoder& encoder, const gfx::PresentInfo& info,
                        const PresentState& state) {
  const SplitPresentState split = split_present_state();
  const uint32_t view = info.view;
  // The kept pictures have two entries, so a higher view number is mapped to 0 here, and the `view
  // < 2` tests below keep it from storing anything.
  const uint32_t slot = view < 2 ? view : 0;
  // A reference to the array entry and not to the texture, so it has to be read before the swap
  // further down changes what the entry holds.
  const gfx::SharedTexture& picture =
      view < 2 && g_held_picture[slot] ? g_held_picture[slot] : g_view_picture[view < 2 ? slot : 0];
  // The close-up view shows its kept picture in place of the new one, and that new one isn't kept
  // either, so the picture stays still.
  const bool show_kept = split.closeup_view == int32_t(view) && picture;
  g_suppress = split.menu_half == -1 ? false : (state.held_while_state || state.held_without_state);
  // View 0 opens the frame's surface and the later views share it. A later view acquires one
  // itself if view 0 left none.
  if (!g_suppress && (view == 0 || !g_frame_surface)) {
    wgpu::SurfaceTexture texture;
    FrameSurface surface;
    if (acquire(&texture)) {
      surface.texture = texture.texture;
      const gpu::RenderTexture* apart = hdr_target();
      surface.view = apart != nullptr ? apart->view : texture.texture.CreateView();
    }
    surface.status = uint32_t(texture.status);
    g_frame_surface = std::move(surface);
  }
  const float w = state.full_surface.width, h = state.full_surface.height;
  if (!g_suppress && g_frame_surface && g_frame_surface->view) {
    wgpu::RenderPassColorAttachment colour{};
    colour.view = g_frame_surface->view;
    // The first view clears the whole surface; the next must load, or it would wipe the half
    // already drawn. The pass is opened even with nothing to draw, so that the clear still
    // happens.
    colour.loadOp = view == 0 ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
    colour.storeOp = wgpu::StoreOp::Store;
    colour.clearValue = {0.0, 0.0, 0.0, 1.0};
    wgpu::RenderPassDescriptor desc{};
    desc.label = "Split-screen view";
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &colour;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
    const gfx::SharedTexture& source = show_kept ? picture : state.display_copy;
    if (source && (!state.black || show_kept)) {
      set_pass_view_rect(pass, surface_half(view, info.layout, w, h), uint32_t(w), uint32_t(h));
      draw_picture(pass, source.get(), nullptr, gpu::present_format());
    }
    pass.End();
  }
  // In-between views are not kept unless the frame is held without state, so the kept pictures
  // normally come from real frames.
  if (state.display_copy && view < 2 && !state.black && !show_kept &&
      (info.between == 0 || state.held_without_state)) {
    // The newest picture becomes the held one, and the old held texture is reused as the target of
    // the next copy.
    std::swap(g_held_picture[view], g_view_picture[view]);
    keep_picture(encoder, g_view_picture[view], *state.display_copy, "Split-screen held view");
  }
  wgpu::CommandBufferDescriptor desc{};
  desc.label = "Split-screen view command buffer";
  const wgpu::CommandBuffer commands = encoder.Finish(&desc);
  // Submitted without a present. These commands reach the queue before the final compose, which
  // loads what they drew.
  gpu::queue().Submit(1, &commands);
}

}  // namespace

namespace {

// The menu pictures a held split frame keeps to show in the other half.
void keep_menu_picture(const wgpu::CommandEncoder& encoder, const gfx::PresentInfo& info,
                       const PresentState& state) {
  const SplitPresentState split = split_present_state();
  const bool live = info.live == 1;
  const uint32_t slot = state.state_is_2 ? 1 : 0;
  if (state.page_half == -1 && state.display_copy && !state.black &&
      (state.both || split.menu_half == 0 || split.menu_half == 1)) {
    gfx::SharedTexture* target = nullptr;
    // A live call updates the kept picture. In-between calls fill the ring, and once its eight
    // entries are used a further one goes to the kept picture.
    if (state.held_while_state) {
      target = &g_menu_kept[slot];
      if (!live && g_ring_fill[slot] < 8) target = &g_menu_ring[slot][g_ring_fill[slot]++];
    } else if (live && state.held_without_state && !state.both && split.menu_half >= 0) {
      // The picture goes in as the other half's newest view; compose_frame_into reads exactly that
      // entry in menu mode for a held frame.
      target = &g_view_picture[1 - split.menu_half];
    }
    if (target != nullptr) keep_picture(encoder, *target, *state.display_copy, "Split-screen menu kept");
  }
  // run_end_frame handles a frame's extra outputs before its live one, so the live call is where a
  // round of ring entries is complete.
  if (live && state.held_while_state) {
    g_ring_fill_copy[slot] = g_ring_fill[slot];
    g_ring_fill[slot] = 0;
  }
}

}  // namespace

// Handles one encoder: keep pictures, get a surface texture, compose, submit, start the maps, then
// wait and present. The commands are submitted even if no surface texture was had, so that kept
// pictures and readbacks still go ahead. A view other than 0xFF goes to present_split_view and
// stops there.
void present_output(wgpu::CommandEncoder& encoder, const gfx::PresentInfo& info, const PresentState& state) {
  if (info.view != 0xFF) {
    present_split_view(encoder, info, state);
    return;
  }
  // Returns before Finish, so the commands of this encoder are not submitted. The ring position
  // and the kept pictures stay as they were.
  if (g_suppress && info.present == 1 && info.live == 0 && !state.held_while_state &&
      !state.held_without_state)
    return;
  // Held views mean the window keeps its last picture: no surface is acquired, and the missing one
  // is neither logged nor acted on.
  const bool views_held =
      state.held_while_state || (info.layout != 0xFF && g_suppress && !state.held_without_state);
  if (info.live == 1 && info.layout == 0xFF && !state.held_while_state) g_suppress = false;
  if (info.layout != 0xFF && !g_frame_surface && !views_held && !state.held_without_state) {
    if (g_views_without_picture++ % 60 == 0)
      log_topic("split", "views drawn but no picture to show them in (%u so far)", g_views_without_picture);
  }
  // Has to come before composing, which may draw the very pictures stored here.
  keep_menu_picture(encoder, info, state);
  wgpu::SurfaceTexture texture;
  bool acquired = false;
  uint64_t acquire_wait = 0;
  bool from_split = false;
  uint32_t status = 6;
  // The split views already hold this frame's surface texture, so it is taken over; a second
  // acquire before the present would be wrong. If their acquire failed, its status is kept for
  // act_on_status.
  if (info.layout != 0xFF && g_frame_surface) {
    if (info.present == 1 && g_frame_surface->view) {
      texture.texture = g_frame_surface->texture;
      acquired = true;
      from_split = true;
    }
    status = g_frame_surface->status;
  } else if (info.present == 1 && !views_held) {
    const uint64_t acquire_start = now_ns();
    acquired = acquire(&texture);
    acquire_wait = now_ns() - acquire_start;
    status = uint32_t(texture.status);
  }
  // `texture` keeps its own reference, so the stored one can go. Leaving it would let the next
  // frame draw into a texture that has already been presented.
  g_frame_surface.reset();
  if (acquired) {
    const wgpu::Texture composed =
        compose_for_surface(encoder, texture.texture, state, info.live == 1, from_split, info);
    gfx::frame_dump::record(encoder, composed);
  } else if (info.present == 1 && !views_held) {
    log_report(kLog, LogLevel::Info, "Skipping present; window not presentable");
  }
  if (info.live == 1) encode_xfb_readbacks(encoder, state);
  // Moved on after composing, so after a live present the first in-between present reads entry 0
  // and the second entry 1.
  if (info.present == 1 && state.held_without_state)
    g_ring_position = info.live == 1 ? 0 : g_ring_position + 1;
  wgpu::CommandBufferDescriptor desc{};
  desc.label = "Redraw command buffer";
  const wgpu::CommandBuffer commands = encoder.Finish(&desc);
  gpu::queue().Submit(1, &commands);
  // The maps come after the submit, as their buffers are copy targets in the commands just sent.
  gfx::frame_dump::map_pending();
  map_xfb_readbacks();
  static const bool gpu_time_log = std::getenv("VANTOR_GPU_TIME_LOG") != nullptr;
  if (info.live == 1 && gpu_time_log) {
    const uint64_t submitted = now_ns();
    gpu::queue().OnSubmittedWorkDone(
        wgpu::CallbackMode::AllowSpontaneous,
        [submitted](wgpu::QueueWorkDoneStatus, wgpu::StringView) { record_gpu_time(submitted, now_ns()); });
  }
  if (acquired && gpu::surface()) {
    const uint64_t interval = g_present_interval.load();
    if (interval > 0 && g_last_present != 0) {
      // Aims slightly early, by an eighth of the interval but at most 1 ms, to leave time for the
      // present itself. An interval of 16,666,667 ns waits until 15,666,667 ns after the last
      // present, and one of 4,000,000 ns until 3,500,000 ns.
      const uint64_t target = g_last_present + interval - std::min<uint64_t>(interval / 8, 1'000'000);
      const uint64_t now = now_ns();
      if (target > now) SDL_DelayPrecise(target - now);
    }
    g_last_present = now_ns();
    const bool presented = present_surface();
    // Only the time inside acquire and present counts as waiting. The pacing delay is left out,
    // because it says nothing about the display.
    if (presented) note_refresh_present(now_ns(), acquire_wait + (now_ns() - g_last_present));
    if (presented) {
      gfx::record_present_time();
    } else {
      log_report(kLog, LogLevel::Warning, "Surface present failed");
      g_surface_release_requested.store(true);
    }
    // Counted on live presents, so in-between ones don't shorten the 60-present pause before a
    // retry.
    if (info.live == 1) {
      const uint32_t request = g_refresh_request.load();
      if (request > 1) {
        g_refresh_request.store(request - 1);
      } else if (request == 1) {
        g_refresh_request.store(0);
        start_refresh_measurement();
      }
    }
  } else if (!acquired && info.present == 1 && !views_held && gpu::surface()) {
    act_on_status(status);
  }
  if (info.live == 1) gfx::start_readback_maps();
}

}  // namespace vantor

namespace vantor::gfx {

namespace {

// With DOL_INTERP_LOG, what the frame's extra outputs cost, summed over 60
// frames: the split views' encoding and their submitting and showing, the
// whole walk over the outputs, and how many there were. Worker only.
struct SplitCost {
  uint64_t encoding = 0, showing = 0, walk = 0, outputs = 0;
  uint32_t frames = 0;

  // Dividing by 60e6 averages over 60 frames and turns nanoseconds into milliseconds at once: a
  // sum of 90,000,000 ns prints as 1.50 ms.
  void end_frame(uint64_t walk_ns, size_t count) {
    walk += walk_ns;
    outputs += count;
    if (++frames < 60) return;
    log_topic("split-cost",
              "per frame: %.1f outputs, encoding %.2f ms, submitting and showing %.2f ms, all views %.2f ms",
              double(outputs) / 60.0, double(encoding) / 60e6, double(showing) / 60e6, double(walk) / 60e6);
    *this = SplitCost{};
  }
};

}  // namespace

// Finishes one frame: applies replaced uniforms, unmaps the staging buffer, plays the extra
// outputs, then presents the live frame and its repeats, and at last frees the slot. `outputs` are
// handled in list order, except that types 2 and 3 just set what happens to the live frame later.
void run_end_frame(size_t slot, uint64_t staging, uint64_t serial, const PresentCallback& present,
                   const std::vector<FrameOutput>& outputs, const PhotoFrame& photo) {
  SlotState& state = frame_slot(slot);
  FramePacket& packet = state.packet;
  ByteBuffer& uniforms = packet.slice(Slice::Uniforms);
  bool live_uniforms_replaced = false;
  // Done before the unmap, as the uniform slice may lie in the mapped staging memory. The copy is
  // cut to the smaller size, and with several type 1 outputs the last one stays.
  for (const FrameOutput& output : outputs) {
    if (output.type == 1 && output.uniforms && !output.uniforms->empty() && uniforms.data() != nullptr) {
      std::memcpy(uniforms.data(), output.uniforms->data(),
                  std::min<uint64_t>(output.uniforms->size(), uniforms.size()));
      live_uniforms_replaced = true;
    }
  }
  SharedBuffers& shared = shared_buffers();
  // A mapped buffer can't be used by a submit, so this comes before the first output is presented.
  // There are five staging buffers used in turn.
  shared.staging[staging % 5].Unmap();
  shared.map_state[staging % 5].store(0);

  const FrameHooks& hooks = frame_hooks();
  bool first = true, live_presents = true, extra_encoded = false;
  uint32_t repeats = 0, split_views = 0;
  uint8_t last_layout = 0xFF;
  // Queue writes and submits take effect in the order they are made. Each output therefore writes
  // its uniforms and is submitted before the next one writes over the same buffer.
  auto write_uniforms = [&](const FrameOutput& output) {
    if (output.uniforms && !output.uniforms->empty() && shared.buffers[1])
      gpu::queue().WriteBuffer(shared.buffers[1], 0, output.uniforms->data(),
                               (output.uniforms->size() + 3) & ~size_t(3));
  };
  auto make_encoder = [](const char* label) {
    wgpu::CommandEncoderDescriptor desc{};
    desc.label = label;
    return gpu::device().CreateCommandEncoder(&desc);
  };
  static const bool interp_log = std::getenv("DOL_INTERP_LOG") != nullptr;
  static SplitCost cost;
  const uint64_t walk_start = interp_log ? now_ns() : 0;
  for (const FrameOutput& output : outputs) {
    // Read anew for each output, because a newer frame can end while this walk is going on.
    // In-between and kept pictures are then skipped, but the split views of type 4 are still
    // drawn.
    const bool stale = last_ended_serial() > serial;
    switch (output.type) {
      case 0:
      case 5:
        if (stale || !present) break;
        [[fallthrough]];
      case 4: {
        if (!present) break;
        wgpu::CommandEncoder encoder = make_encoder(output.type == 0   ? "Between-frame encoder"
                                                    : output.type == 4 ? "Split-screen view encoder"
                                                                       : "Split-screen between encoder");
        write_uniforms(output);
        // The shadow probe's kinds: 1 a split view, 2 a split in-between
        // frame, 3 an in-between frame of the whole picture.
        const bool view = output.type != 0;
        const int32_t kind = output.type == 4 ? 1 : output.type == 5 ? 2 : 3;
        if (hooks.shadow_probe_set_output)
          hooks.shadow_probe_set_output(
              serial, kind, view ? int32_t(output.view) : -1, output.type == 4 ? 1.0f : 0.0f,
              output.uniforms ? std::span<const uint8_t>(*output.uniforms) : std::span<const uint8_t>());
        // Per-view settings hold just for the encoding below and are put back afterwards; the live
        // frame and whole-picture outputs would otherwise inherit one view's values.
        if (view) {
          if (hooks.ssao_set_view_scale) hooks.ssao_set_view_scale(output.projection_scale, output.aspect);
          if (hooks.shadow_set_current_view) hooks.shadow_set_current_view(int32_t(output.view));
        }
        const uint64_t encode_start = interp_log ? now_ns() : 0;
        encode_frame_packet(encoder, packet, first);
        const uint64_t encoded = interp_log ? now_ns() : 0;
        if (view) {
          if (hooks.shadow_set_current_view) hooks.shadow_set_current_view(-1);
          if (hooks.ssao_set_view_scale) hooks.ssao_set_view_scale(1.0f, 0.0f);
        }
        first = false;
        extra_encoded = true;
        // The fields are present, between, live, view and layout. A whole in-between frame is
        // presented at once, while split views are just drawn and wait for a later call with view
        // 0xFF.
        const PresentInfo info = output.type == 0   ? PresentInfo{1, 0, 0, 0xFF, 0xFF}
                                 : output.type == 4 ? PresentInfo{0, 0, 0, output.view, output.layout}
                                                    : PresentInfo{0, 1, 0, output.view, output.layout};
        present(encoder, info);
        if (interp_log && output.type != 0) {
          cost.encoding += encoded - encode_start;
          cost.showing += now_ns() - encoded;
        }
        if (hooks.shadow_probe_start_maps) hooks.shadow_probe_start_maps(encoder);
        if (output.type == 4) {
          last_layout = output.layout;
          ++split_views;
        }
        // The first encoder was used up by the view's present, so a new one is needed. Passing the
        // layout makes present_output take over the surface that the views drew into.
        if (output.type == 5 && output.second_present == 1) {
          wgpu::CommandEncoder again = make_encoder("Split-screen between encoder");
          present(again, PresentInfo{1, 0, 0, 0xFF, output.layout});
        }
        break;
      }
      case 2:
        // The live frame is still submitted and its readbacks still run; it just isn't shown.
        live_presents = false;
        break;
      case 3:
        ++repeats;
        break;
      case 6:
        // Shows a picture again without encoding the scene, so it neither writes uniforms nor
        // counts as an extra encoding.
        if (!stale && present) {
          wgpu::CommandEncoder encoder = make_encoder("Kept picture encoder");
          present(encoder, PresentInfo{1, 0, 0, 0xFF, 0xFF});
        }
        break;
      default:
        break;
    }
  }
  if (interp_log) cost.end_frame(now_ns() - walk_start, outputs.size());
  if (hooks.photo_submit_held_frame) hooks.photo_submit_held_frame(photo);
  // The extra outputs wrote their own uniforms over the shared buffer, and
  // uniforms staged from a spilled slice went through the queue before
  // them: the live frame's own uniforms are written back before its submit.
  // Likewise when the live frame's uniforms were replaced after a spilled
  // slice had already been written out.
  if ((extra_encoded || live_uniforms_replaced) && packet.slice(Slice::Uniforms).owns())
    rewrite_slice(packet, Slice::Uniforms);
  copy_remaining_uploads(slot);
  // Moved out before the slot is reset below. An empty encoder means there is nothing to submit,
  // and the repeats are skipped too.
  wgpu::CommandEncoder encoder = std::move(packet.encoder);
  set_last_frame_stats(
      {packet.draw_attempts, packet.submitted_draws, packet.staged_sizes, packet.merged_draws});
  if (hooks.photo_keep_frame) hooks.photo_keep_frame(photo, packet);
  if (present && encoder) {
    present(encoder, PresentInfo{uint8_t(live_presents ? 1 : 0), 0, 1, 0xFF,
                                 split_views > 0 ? last_layout : uint8_t(0xFF)});
    // The live scene passes' probe copies went into the frame's own encoder.
    if (hooks.shadow_probe_start_maps) hooks.shadow_probe_start_maps(encoder);
    for (uint32_t i = 0; i < repeats; ++i) {
      wgpu::CommandEncoder repeat = make_encoder("Repeat-frame encoder");
      present(repeat, PresentInfo{1, 0, 0, 0xFF, 0xFF});
    }
  }
  // Read before the slot is released, since another frame may start once it is free. The state is
  // cleared first for the same reason.
  const uint32_t frame = current_frame();
  state = SlotState{};
  frame_slots().release(slot);
  prune_bind_groups(frame);
  uint32_t expected = 0;
  // Goes from 0 to 1 in one step, so the map is requested here only if no other caller has already
  // claimed this buffer.
  if (shared.map_state[staging % 5].compare_exchange_strong(expected, 1))
    request_staging_map(staging % 5, true);
  // Lets WebGPU deliver callbacks that have become ready, such as finished maps.
  if (gpu::instance()) gpu::instance().ProcessEvents();
}

void release_presenter() {
  frame_dump::release();
  vantor::release_split_pictures();
}

}  // namespace vantor::gfx
