// The recorder: appends commands, passes, copies and uploads to the current
// frame packet and hands each sealed pass to the render worker. Main thread
// only; no lock (the worker reads a record only after the op naming it).
#include "gfx/frame/packet.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/window.h"

#include <cmath>
#include <iterator>
#include <map>
#include <utility>

namespace vantor::gfx {

namespace {

// Turns drawing calls into a list of render passes, each a vector of commands, and queues finished
// passes and texture copies as encode ops. One global recorder tracks the packet, the open pass
// and the current viewport and scissor. open_packet starts a frame; draws and state changes then
// go through append into the open pass until something such as a copy, a custom pass or
// seal_last_pass seals it. Sealing snapshots the staged data and enqueues an op, after which the
// pass must not change. A new pass gets the view state recorded again, because commands do not
// carry over between passes.
constexpr LogModule kLog{"vantor::gfx"};
// Textures past this in one frame's texture slice get a buffer of their own.
constexpr uint64_t kTextureSliceLimit = 0x2000000;

// A colour and depth pair of one size. Both are single-sampled, matching the default sample_count
// of 1 that an offscreen pass keeps.
struct OffscreenTargets {
  gpu::RenderTexture colour;
  gpu::RenderTexture depth;
};

// The recording state; main thread.
struct Recorder {
  // Null outside a frame.
  FramePacket* packet = nullptr;
  size_t slot = 0;
  // Index into packet->passes, or -1 when no pass is open. Where a pass is opened here it is
  // appended first, so the open pass is the last one in the queue.
  int32_t open = -1;
  // The last values set, not necessarily the last recorded: set_viewport and set_scissor update
  // them even if append then drops the command.
  Viewport viewport;
  ScissorRect scissor;
  bool offscreen = false;
  Viewport saved_viewport;
  ScissorRect saved_scissor;
  // The unsealed EFB pass, taken out of the packet while offscreen drawing goes on, so that its
  // commands can continue afterwards in the same pass.
  std::optional<RenderPass> held_efb_pass;
  // Keyed by width and height, so repeated offscreen passes of one size share their textures.
  std::map<std::pair<uint32_t, uint32_t>, OffscreenTargets> offscreen_cache;
  std::optional<OffscreenTargets> offscreen_targets;
  uint32_t draw_attempts = 0;
  // Scene marks.
  std::array<float, 4> saved_view{};
  float saved_znear = 0.0f;
  float saved_zfar = 1.0f;
  // Index of the pass that was open at the scene mark, -1 for no mark. split_scene_pass uses it
  // up.
  int32_t mark_pass = -1;
  // How many commands that pass held at the mark, which is also the index of the first command
  // recorded after it.
  size_t mark_commands = 0;
  Viewport mark_viewport;
  ScissorRect mark_scissor;
};

Recorder g_rec;

// May return a sealed pass; callers that modify the pass check `sealed` themselves. The pointer
// stays good while other passes are appended, but not once this pass is popped.
RenderPass* open_pass() {
  if (g_rec.packet == nullptr || g_rec.open < 0 || size_t(g_rec.open) >= g_rec.packet->passes.size())
    return nullptr;
  return &g_rec.packet->passes[size_t(g_rec.open)];
}

void append(PassCommand&& command) {
  RenderPass* pass = open_pass();
  if (pass == nullptr) {
    log_report(kLog, LogLevel::Warning, "Dropping command {}", command_name(command.type));
    return;
  }
  // Fatal rather than dropped: the worker may already be reading the command vector, and push_back
  // could reallocate it under the worker.
  if (pass->sealed) {
    log_fatal(kLog, "Attempted to append command {} to sealed render pass {}", command_name(command.type),
              g_rec.open);
  }
  pass->commands.push_back(std::move(command));
}

void record_viewport(const Viewport& viewport) {
  PassCommand command;
  command.type = CommandType::SetViewport;
  command.viewport = viewport;
  append(std::move(command));
}

void record_scissor(const ScissorRect& scissor) {
  PassCommand command;
  command.type = CommandType::SetScissor;
  command.scissor = scissor;
  append(std::move(command));
}

// Appends both commands without comparing. A new pass needs this, since set_viewport and
// set_scissor skip values equal to the tracked ones and would leave it without any state.
void record_view_state() {
  record_viewport(g_rec.viewport);
  record_scissor(g_rec.scissor);
}

// Hands an encode op to the render worker with what the packet has staged so
// far: the slices' sizes and data, and the texture uploads up to it.
void push_op(FramePacket& packet, EncodeOp op) {
  for (size_t i = 0; i < kSliceCount; ++i) {
    op.staged[i] = uint32_t(packet.slices[i].size());
    op.data[i] = packet.slices[i].data();
    op.owned[i] = packet.slices[i].owns();
  }
  // The count and the list run from the start of the packet, not from the previous op. With two
  // uploads before the first op and one more before the second, the ops carry 2 and 3, and the
  // second lists all three.
  op.upload_count = packet.uploads.size();
  for (TextureUpload& upload : packet.uploads) op.uploads.push_back(&upload);
  packet.ops.push_back(std::move(op));
  // The op must be in the queue before this call, because the worker is given only the slot and
  // the op's index, here the last one.
  enqueue_op(packet, g_rec.slot, uint32_t(packet.ops.size() - 1));
}

// Whatever the worker should see in the pass has to be written before this call, and its staged
// data too, since push_op takes the slice sizes now. `open` is left as it was.
void seal(size_t index) {
  FramePacket& packet = *g_rec.packet;
  RenderPass& pass = packet.passes[index];
  pass.sealed = true;
  EncodeOp op;
  op.kind = EncodeKind::Pass;
  op.index = uint32_t(index);
  op.pass = &pass;
  push_op(packet, std::move(op));
}

// Does nothing without an open pass or when it is already sealed, so callers need no check and a
// pass is not enqueued twice.
void seal_open() {
  if (RenderPass* pass = open_pass(); pass != nullptr && !pass->sealed) seal(size_t(g_rec.open));
}

// An answered plane-colour request is read back after this pass.
void take_plane_readback(RenderPass& pass) {
  PlaneKey key;
  const PlaneInfo* info = nullptr;
  bool answered = false;
  if (!plane_color_readback_take(&key, &info, &answered) || !answered) return;
  pass.colour_readback = true;
  pass.readback_key = key;
  pass.readback_info = info;
  pass.depth_peek = true;
  if (frame_hooks().depth_peek_invalidate) frame_hooks().depth_peek_invalidate();
}

// Points the pass at the current EFB targets. With 4 samples, drawing goes to the multisampled
// colour and later reads use the resolve target; with 1 sample the resolve view stays empty and
// reads use the colour target itself.
void apply_efb_targets(RenderPass& pass) {
  const gpu::RenderTexture& colour = gpu::colour_target();
  const gpu::RenderTexture& resolve = gpu::resolve_target();
  const gpu::RenderTexture& depth = gpu::depth_target();
  const uint32_t samples = gpu::graphics_config().msaa_samples;
  pass.colour_view = colour.view;
  pass.resolve_view = samples > 1 ? resolve.view : wgpu::TextureView{};
  pass.depth_view = depth.view;
  const gpu::RenderTexture& source = samples > 1 ? resolve : colour;
  pass.source_texture = source.texture;
  pass.source_view = source.view;
  pass.depth_sample_view = depth.view;
  pass.width = colour.width;
  pass.height = colour.height;
  pass.layers = 1;
  pass.sample_count = samples;
  pass.has_depth = true;
}

OffscreenTargets& offscreen_targets_for(uint32_t width, uint32_t height) {
  // Creates the textures only when the size is new. The returned reference survives later
  // insertions into the map, but not a clear of the cache.
  auto [it, inserted] = g_rec.offscreen_cache.try_emplace({width, height});
  if (inserted && gpu::device()) {
    auto make = [&](const char* label, wgpu::TextureFormat format, wgpu::TextureUsage usage) {
      wgpu::TextureDescriptor desc{};
      desc.label = label;
      desc.usage = usage;
      desc.size = {width, height, 1};
      desc.format = format;
      gpu::RenderTexture target;
      target.texture = gpu::device().CreateTexture(&desc);
      target.view = target.texture.CreateView();
      target.width = width;
      target.height = height;
      target.format = format;
      return target;
    };
    it->second.colour = make("Offscreen Color", gpu::graphics_config().surface_config.format,
                             wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::CopyDst |
                                 wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment);
    it->second.depth =
        make("Offscreen Depth", gpu::graphics_config().depth_format, wgpu::TextureUsage::RenderAttachment);
  }
  return it->second;
}

}  // namespace

const char* command_name(CommandType type) {
  switch (type) {
    case CommandType::SetViewport:
      return "SetViewport";
    case CommandType::SetScissor:
      return "SetScissor";
    case CommandType::Draw:
      return "Draw";
  }
  return "Unknown";
}

FramePacket* current_packet() { return g_rec.packet; }
size_t current_slot() { return g_rec.slot; }
int32_t open_pass_index() { return g_rec.open; }
uint32_t draw_attempts() { return g_rec.draw_attempts; }

void note_submitted_draw() {
  if (g_rec.packet != nullptr) ++g_rec.packet->submitted_draws;
}

void note_merged_draw() {
  if (g_rec.packet != nullptr) ++g_rec.packet->merged_draws;
}
bool offscreen_active() { return g_rec.offscreen; }

void set_viewport(const Viewport& viewport) {
  // Bitwise-equal floats only: a NaN component always records.
  if (viewport == g_rec.viewport) return;
  g_rec.viewport = viewport;
  record_viewport(viewport);
}

void set_scissor(const ScissorRect& scissor) {
  if (scissor == g_rec.scissor) return;
  g_rec.scissor = scissor;
  record_scissor(scissor);
}

void push_clear_draw(const ClearDrawData& data) { push_draw(DrawCommand::of(ShaderType::Clear, data)); }

void push_draw(const DrawCommand& draw) {
  // Counted before append, so a draw dropped for lack of an open pass is included.
  ++g_rec.draw_attempts;
  PassCommand command;
  command.type = CommandType::Draw;
  command.draw = draw;
  append(std::move(command));
}

// Looks at the very last command only, so a viewport or scissor change in between ends the match
// and a caller cannot merge draws across it. The pointer is into the command vector: use it before
// anything else is appended, which may move the storage.
DrawCommand* last_draw(ShaderType kind) {
  RenderPass* pass = open_pass();
  if (pass == nullptr || pass->commands.empty()) return nullptr;
  PassCommand& last = pass->commands.back();
  if (last.type != CommandType::Draw || last.draw.kind != kind) return nullptr;
  return &last.draw;
}

// Without an open pass the answer is the window's framebuffer size.
std::pair<uint32_t, uint32_t> current_target_size() {
  if (const RenderPass* pass = open_pass()) return {pass->width, pass->height};
  const WindowSize size = window::get_window_size();
  return {size.fb_width, size.fb_height};
}

uint32_t current_sample_count() {
  const RenderPass* pass = open_pass();
  return pass != nullptr ? pass->sample_count : 1;
}

RenderPass make_efb_pass() {
  RenderPass pass;
  pass.name = "EFB";
  pass.clear_colour_flag = true;
  pass.clear_depth_flag = true;
  apply_efb_targets(pass);
  return pass;
}

// Expects a packet with no passes yet, because the pass pushed here is taken to be index 0. Marks
// and a held pass from an earlier frame are dropped, as their indices and contents belong to
// another packet.
void open_packet(FramePacket* packet, size_t slot, const std::array<float, 4>& clear_colour,
                 float clear_depth, const Viewport& viewport, const ScissorRect& scissor) {
  g_rec.packet = packet;
  g_rec.slot = slot;
  g_rec.draw_attempts = 0;
  g_rec.held_efb_pass.reset();
  g_rec.mark_pass = -1;
  RenderPass pass = make_efb_pass();
  pass.clear_colour = clear_colour;
  pass.clear_depth = clear_depth;
  packet->passes.push_back(std::move(pass));
  g_rec.open = 0;
  g_rec.viewport = viewport;
  g_rec.scissor = scissor;
  record_view_state();
}

// The flags and the readback are set before seal_open, since the worker may read the pass as soon
// as it is enqueued. Afterwards no pass is open and further commands are dropped with a warning.
void seal_last_pass() {
  RenderPass* pass = open_pass();
  if (pass == nullptr) return;
  pass->always_encode = true;
  pass->depth_peek = true;
  take_plane_readback(*pass);
  seal_open();
  g_rec.open = -1;
}

void close_packet() {
  g_rec.packet = nullptr;
  g_rec.open = -1;
}

// Beyond what close_packet does, this also lets go of the cached offscreen textures and forgets
// the tracked view state.
void reset_recorder() {
  g_rec.packet = nullptr;
  g_rec.open = -1;
  g_rec.offscreen = false;
  g_rec.held_efb_pass.reset();
  g_rec.offscreen_targets.reset();
  g_rec.offscreen_cache.clear();
  g_rec.draw_attempts = 0;
  g_rec.mark_pass = -1;
  g_rec.viewport = {};
  g_rec.scissor = {};
}

// kNoCopyFormat, which a pass carries until a copy is set, falls to the default and gives false.
bool is_depth_copy_format(uint32_t format) {
  switch (format) {
    case 0x11:
    case 0x13:
    case 0x16:
    case 0x30:
    case 0x39:
    case 0x3A:
    case 0x3C:
      return true;
    default:
      return false;
  }
}

// Ends the open pass with a copy of its contents and continues in a new pass on the same targets.
// The clear arguments apply to that new pass, so the copy sees the image before the clear.
void finish_pass_with_copy(SharedTexture&& copy_target, const uint32_t rect[4], bool clear_colour,
                           bool clear_alpha, bool clear_depth, const float clear_colour_value[4],
                           float clear_depth_value, uint32_t copy_format, const CopyFilterParams* filter,
                           bool glow_copy) {
  RenderPass* pass = open_pass();
  if (pass == nullptr) {
    log_report(kLog, LogLevel::Warning, "Dropping EFB copy: no render pass is open");
    return;
  }
  if (pass->sealed) log_fatal(kLog, "Attempted to append EFB copy to sealed render pass {}", g_rec.open);
  pass->glow_copy = glow_copy;
  take_plane_readback(*pass);
  pass->copy_target = std::move(copy_target);
  pass->copy_rect = {rect[0], rect[1], rect[2], rect[3]};
  pass->copy_format = copy_format;
  pass->copy_filter = filter != nullptr ? *filter : CopyFilterParams{};
  const float w = float(pass->width), h = float(pass->height);
  // The copy rectangle as fractions of the target: {0, 0, 320, 240} on a 640x480 pass gives {0, 0,
  // 0.5, 0.5}. A zero dimension gives 0 instead of a division by zero.
  const float rect_uniform[4] = {w > 0 ? float(rect[0]) / w : 0.0f, h > 0 ? float(rect[1]) / h : 0.0f,
                                 w > 0 ? float(rect[2]) / w : 0.0f, h > 0 ? float(rect[3]) / h : 0.0f};
  // Both uniforms are produced before seal, because the op records how much has been staged at
  // that moment.
  pass->copy_rect_uniform = push_uniform(rect_uniform, sizeof(rect_uniform));
  pass->copy_filter_uniform = {};
  if (pass->copy_filter.filter_on && frame_hooks().copy_filter_uniforms)
    pass->copy_filter_uniform =
        frame_hooks().copy_filter_uniforms(pass->copy_filter, pass->width, pass->height, rect);
  seal(size_t(g_rec.open));

  // From here on the old pass is only read: the worker may be reading it too.
  const RenderPass& sealed = g_rec.packet->passes[size_t(g_rec.open)];
  RenderPass next;
  next.name = "EFB";
  next.colour_view = sealed.colour_view;
  next.resolve_view = sealed.resolve_view;
  next.depth_view = sealed.depth_view;
  next.source_texture = sealed.source_texture;
  next.source_view = sealed.source_view;
  next.depth_sample_view = sealed.depth_sample_view;
  next.width = sealed.width;
  next.height = sealed.height;
  next.layers = sealed.layers;
  next.sample_count = sealed.sample_count;
  next.clear_colour = {clear_colour_value[0], clear_colour_value[1], clear_colour_value[2],
                       clear_colour_value[3]};
  next.clear_depth = clear_depth_value;
  // The load op clears only when colour and alpha are both cleared; one of
  // them alone is cleared by a draw that writes just that channel group.
  next.clear_colour_flag = clear_colour && clear_alpha;
  next.clear_depth_flag = clear_depth;
  next.has_depth = sealed.has_depth;
  next.has_stencil = sealed.has_stencil;
  next.commands.reserve(2048);
  g_rec.packet->passes.push_back(std::move(next));
  // Relies on the sealed pass having been the last in the queue, so the next index is the pass
  // just pushed.
  ++g_rec.open;

  // Clearing colour but not alpha leaves clear_colour_flag false, so the old contents are loaded
  // and a draw overwrites just the colour channels. When both or neither are cleared, no draw is
  // needed.
  if (clear_colour != clear_alpha) {
    const RenderPass& opened = g_rec.packet->passes[size_t(g_rec.open)];
    clear::PipelineConfig config;
    config.sample_count = opened.sample_count;
    config.colour_write = clear_colour;
    config.alpha_write = clear_alpha;
    ClearDrawData data;
    data.pipeline =
        frame_hooks().clear_pipeline_ref ? frame_hooks().clear_pipeline_ref(config) : pipeline_ref(config);
    data.colour = {clear_colour_value[0], clear_colour_value[1], clear_colour_value[2],
                   clear_colour_value[3]};
    data.depth = 0.0f;
    // Recorded ahead of the view state, so the clear is the pass's first command and the current
    // scissor does not cut it. A WebGPU pass begins with viewport and scissor covering the whole
    // target.
    push_clear_draw(data);
  }
  record_view_state();
}

// Seals whatever pass is open and does not remember it: after end_render_pass nothing is open
// until another call opens a pass. Needs a current packet.
void begin_custom_render_pass(const CustomPassDesc& desc) {
  seal_open();
  RenderPass pass;
  // A std::string must not be built from a null pointer.
  pass.name = desc.label != nullptr ? desc.label : "";
  pass.colour_view = desc.colour_view;
  pass.resolve_view = desc.resolve_view;
  pass.depth_view = desc.depth_view;
  pass.width = desc.width;
  pass.height = desc.height;
  pass.layers = desc.layers;
  pass.sample_count = desc.sample_count;
  pass.colour_load_op = desc.colour_load_op;
  pass.colour_store_op = desc.colour_store_op;
  pass.depth_load_op = desc.depth_load_op;
  pass.depth_store_op = desc.depth_store_op;
  pass.stencil_load_op = desc.stencil_load_op;
  pass.stencil_store_op = desc.stencil_store_op;
  pass.stencil_clear = desc.stencil_clear;
  pass.clear_colour = {float(desc.clear_colour[0]), float(desc.clear_colour[1]), float(desc.clear_colour[2]),
                       float(desc.clear_colour[3])};
  pass.clear_depth = desc.depth_clear;
  // The flags repeat the load ops, so code that looks at either sees the same choice.
  pass.clear_colour_flag = desc.colour_load_op == kLoadOpClear;
  pass.clear_depth_flag = desc.depth_load_op == kLoadOpClear;
  pass.has_depth = desc.has_depth;
  pass.has_stencil = desc.has_stencil;
  pass.always_encode = desc.always_encode;
  pass.commands.reserve(128);
  g_rec.packet->passes.push_back(std::move(pass));
  g_rec.open = int32_t(g_rec.packet->passes.size() - 1);
  // Replaces the tracked view state with the full target. The earlier values are not saved, unlike
  // in start_offscreen_rendering.
  g_rec.viewport = {0, 0, float(desc.width), float(desc.height), 0.0f, 1.0f};
  g_rec.scissor = {0, 0, desc.width, desc.height};
  record_view_state();
}

void end_render_pass() {
  seal_open();
  g_rec.open = -1;
}

// Opens a pass on cached targets of the given size. An unsealed EFB pass is set aside so the
// offscreen pass is encoded ahead of it. With a sealed pass 0 and an open pass 1, pass 1 is held
// and the offscreen pass takes index 1; after the stop, the held pass returns as index 2.
void start_offscreen_rendering(uint32_t width, uint32_t height) {
  if (g_rec.packet == nullptr) return;
  if (!g_rec.offscreen) {
    RenderPass* pass = open_pass();
    // A pass with a copy target, or one already sealed, is finished and cannot be continued later,
    // so it is not held.
    if (pass != nullptr && (pass->copy_target || pass->sealed)) {
      seal_open();
    } else if (pass != nullptr && size_t(g_rec.open) + 1 == g_rec.packet->passes.size()) {
      // Popping is possible because an unsealed pass has no op pointing to it.
      g_rec.held_efb_pass = std::move(g_rec.packet->passes.back());
      g_rec.packet->passes.pop_back();
      --g_rec.open;
    }
    // Saved on the first start only; a second start would otherwise overwrite the EFB's view state
    // with the offscreen one.
    g_rec.saved_viewport = g_rec.viewport;
    g_rec.saved_scissor = g_rec.scissor;
  } else {
    // A second start while one is active: the open offscreen pass is sealed
    // so that its draws are encoded, not lost under the new pass.
    seal_open();
  }
  g_rec.offscreen_targets = offscreen_targets_for(width, height);
  const OffscreenTargets& targets = *g_rec.offscreen_targets;
  RenderPass pass;
  pass.name = "Offscreen";
  pass.colour_view = targets.colour.view;
  pass.source_texture = targets.colour.texture;
  pass.source_view = targets.colour.view;
  pass.depth_view = targets.depth.view;
  pass.depth_sample_view = targets.depth.view;
  pass.width = width;
  pass.height = height;
  pass.clear_colour_flag = true;
  pass.clear_depth_flag = true;
  pass.has_depth = true;
  pass.offscreen = true;
  g_rec.packet->passes.push_back(std::move(pass));
  g_rec.open = int32_t(g_rec.packet->passes.size() - 1);
  g_rec.offscreen = true;
  g_rec.viewport = {0, 0, float(width), float(height), 0.0f, 1.0f};
  g_rec.scissor = {0, 0, width, height};
  record_view_state();
}

// Seals the offscreen pass first, then puts the EFB pass behind it, so draws in the EFB pass can
// use the finished offscreen image.
void stop_offscreen_rendering() {
  if (g_rec.packet == nullptr) return;
  seal_open();
  g_rec.offscreen = false;
  g_rec.offscreen_targets.reset();
  RenderPass pass;
  if (g_rec.held_efb_pass) {
    pass = std::move(*g_rec.held_efb_pass);
    // Moving out of an optional leaves it engaged, so without the reset the next stop would take
    // the emptied pass for a held one.
    g_rec.held_efb_pass.reset();
  } else {
    // With no held pass a fresh one is opened. Its clear flags stay false, so what the EFB already
    // holds is kept.
    pass.name = "EFB";
  }
  // Applied to a held pass as well, so it uses the targets as they are now.
  apply_efb_targets(pass);
  g_rec.packet->passes.push_back(std::move(pass));
  g_rec.open = int32_t(g_rec.packet->passes.size() - 1);
  g_rec.viewport = g_rec.saved_viewport;
  g_rec.scissor = g_rec.saved_scissor;
  // A new pass has no state yet. In a held pass this repeats the state in force when it was set
  // aside.
  record_view_state();
}

// A copy is an op of its own between passes, so the open pass is sealed first to keep the order of
// work. No pass is open afterwards; the caller must begin one before recording draws.
void enqueue_texture_copy(wgpu::TexelCopyTextureInfo&& source, wgpu::TexelCopyTextureInfo&& destination,
                          const wgpu::Extent3D& size) {
  if (g_rec.packet == nullptr) return;
  seal_open();
  g_rec.open = -1;
  FramePacket& packet = *g_rec.packet;
  packet.copies.push_back(TextureCopy{std::move(source), std::move(destination), size});
  EncodeOp op;
  op.kind = EncodeKind::Copy;
  op.index = uint32_t(packet.copies.size() - 1);
  op.copy = &packet.copies.back();
  push_op(packet, std::move(op));
}

// Copies the rows at once, so the caller may free them on return. The open pass is not ended; the
// upload joins the list of the next op pushed and of those after it.
void stage_texture_upload(const void* rows, uint32_t row_bytes, uint32_t row_count, wgpu::Texture texture,
                          const wgpu::TexelCopyTextureInfo& destination, const wgpu::Extent3D& size) {
  if (g_rec.packet == nullptr) return;
  // The op of a sealed pass already has its upload list, so the upload would miss the pass it was
  // meant for. Having no pass open is allowed.
  if (const RenderPass* pass = open_pass(); pass != nullptr && pass->sealed)
    log_fatal(kLog, "Attempted to append texture upload to sealed render pass {}", g_rec.open);
  // WebGPU wants each row of a buffer-to-texture copy to start at a multiple of 256 bytes. A row
  // of 300 bytes takes 512, so 64 rows take 32768.
  const uint32_t pitch = upload_pitch(row_bytes);
  const uint64_t bytes = uint64_t(pitch) * row_count;
  ByteBuffer& slice = g_rec.packet->slice(Slice::Textures);
  TextureUpload upload;
  upload.row_bytes = row_bytes;
  upload.rows = row_count;
  upload.destination = destination;
  upload.destination.texture = std::move(texture);
  upload.size = size;
  const auto* src = static_cast<const uint8_t*>(rows);
  // An upload that ends exactly at the limit still goes into the slice.
  if (slice.size() + bytes > kTextureSliceLimit) {
    wgpu::BufferDescriptor desc{};
    desc.label = "Overflow Texture Upload Buffer";
    desc.usage = wgpu::BufferUsage::MapWrite | wgpu::BufferUsage::CopySrc;
    // A buffer mapped at creation must have a size that is a multiple of 4. The padded pitch
    // already gives one.
    desc.size = (bytes + 3) & ~uint64_t(3);
    desc.mappedAtCreation = true;
    upload.overflow = gpu::device().CreateBuffer(&desc);
    auto* dst = static_cast<uint8_t*>(upload.overflow.GetMappedRange());
    // Source rows are tightly packed while destination rows are a pitch apart, hence one copy per
    // row. A null mapping skips the loop.
    for (uint32_t r = 0; dst != nullptr && r < row_count; ++r)
      std::memcpy(dst + uint64_t(r) * pitch, src + uint64_t(r) * row_bytes, row_bytes);
    // WebGPU does not allow a mapped buffer to be used in a submitted copy.
    upload.overflow.Unmap();
    upload.staging_offset = 0;
  } else {
    const uint64_t offset = slice.size();
    slice.reserve(offset + bytes);
    for (uint32_t r = 0; r < row_count; ++r)
      std::memcpy(slice.data() + offset + uint64_t(r) * pitch, src + uint64_t(r) * row_bytes, row_bytes);
    check_slice(slice, Slice::Textures);
    // Kept as an offset, not a pointer, so it stays right if the slice's storage moves.
    upload.staging_offset = offset;
  }
  g_rec.packet->uploads.push_back(std::move(upload));
}

// Attached to the open pass rather than made an op, so it has to arrive before that pass is
// sealed.
void queue_palette_conversion(PaletteConversion&& conversion) {
  RenderPass* pass = open_pass();
  if (pass == nullptr) {
    log_report(kLog, LogLevel::Warning, "Dropping palette conversion: no render pass is open");
    return;
  }
  if (pass->sealed)
    log_fatal(kLog, "Attempted to append palette conversion to sealed render pass {}", g_rec.open);
  pass->palette_conversions.push_back(std::move(conversion));
}

namespace {

// Compares the view handles themselves, so a custom pass on the EFB's colour view counts too.
bool draws_into_efb(const RenderPass& pass) {
  return !g_rec.offscreen && pass.colour_view.Get() == gpu::colour_target().view.Get();
}

void make_scene_pass(RenderPass& pass, const SceneRecord& scene) {
  pass.scene_pass = true;
  pass.scene_params = scene.params;
  pass.scene_viewport = g_rec.saved_view;
  // Flips the depth range, so far becomes the lower bound: znear 0 and zfar 0.75 give {0.25, 1}.
  pass.scene_depth_range = {1.0f - g_rec.saved_zfar, 1.0f - g_rec.saved_znear};
  pass.lighting = scene.lighting;
}

}  // namespace

// Keeps the scene's viewport for make_scene_pass, which runs later, when the current viewport may
// already be another one. Call it while the scene's viewport is set.
void save_view_state() {
  g_rec.saved_view = {g_rec.viewport.left, g_rec.viewport.top, g_rec.viewport.width, g_rec.viewport.height};
  g_rec.saved_znear = g_rec.viewport.znear;
  g_rec.saved_zfar = g_rec.viewport.zfar;
}

void mark_scene_start() {
  // Cleared first, so that a refused mark does not leave an older one in place.
  g_rec.mark_pass = -1;
  const RenderPass* pass = open_pass();
  if (pass == nullptr || !draws_into_efb(*pass) || pass->sealed) return;
  g_rec.mark_pass = g_rec.open;
  g_rec.mark_commands = pass->commands.size();
  g_rec.mark_viewport = g_rec.viewport;
  g_rec.mark_scissor = g_rec.scissor;
}

// Flags the whole open pass as the scene, without cutting it. Without keep_lighting the lighting
// bytes are still copied but marked as not valid.
void mark_scene_pass(const SceneRecord& scene, bool keep_lighting) {
  RenderPass* pass = open_pass();
  if (pass == nullptr || !draws_into_efb(*pass)) return;
  make_scene_pass(*pass, scene);
  if (!keep_lighting) pass->lighting.valid = 0;
}

// Cuts the open pass at the mark: commands before it stay in the scene pass, later ones move to a
// new EFB pass. With 10 commands and the mark at 6, the scene pass keeps 6 and the new pass gets a
// viewport, a scissor and the other 4. Returns false, with the pass unchanged, when the cut is not
// possible.
bool split_scene_pass(const SceneRecord& scene) {
  // Taken and cleared in one step, so a mark serves one attempt, even a failed one.
  const int32_t mark = std::exchange(g_rec.mark_pass, -1);
  RenderPass* pass = open_pass();
  // The mark counts only while the same pass is open. An offscreen detour puts the EFB pass back
  // at a higher index, so the mark no longer matches.
  if (mark < 0 || mark != g_rec.open || pass == nullptr || pass->sealed || !draws_into_efb(*pass))
    return false;
  if (pass->commands.size() < g_rec.mark_commands) return false;
  make_scene_pass(*pass, scene);
  // The clear flags keep their default of false; the new pass must load what the scene pass drew.
  RenderPass next;
  next.name = "EFB";
  next.colour_view = pass->colour_view;
  next.resolve_view = pass->resolve_view;
  next.depth_view = pass->depth_view;
  next.source_texture = pass->source_texture;
  next.source_view = pass->source_view;
  next.depth_sample_view = pass->depth_sample_view;
  next.width = pass->width;
  next.height = pass->height;
  next.layers = pass->layers;
  next.sample_count = pass->sample_count;
  next.has_depth = pass->has_depth;
  next.has_stencil = pass->has_stencil;
  next.commands.reserve(512);
  PassCommand viewport;
  viewport.type = CommandType::SetViewport;
  // The state at the mark, not the current one: the moved commands were recorded on top of it and
  // include any later changes. That is also why the tracked view state needs no update.
  viewport.viewport = g_rec.mark_viewport;
  next.commands.push_back(viewport);
  PassCommand scissor;
  scissor.type = CommandType::SetScissor;
  scissor.scissor = g_rec.mark_scissor;
  next.commands.push_back(scissor);
  const auto cut = pass->commands.begin() + ptrdiff_t(g_rec.mark_commands);
  next.commands.insert(next.commands.end(), std::make_move_iterator(cut),
                       std::make_move_iterator(pass->commands.end()));
  // The moved-from commands must be gone before seal, or the worker would encode them in the scene
  // pass as well.
  pass->commands.erase(cut, pass->commands.end());
  seal(size_t(g_rec.open));
  g_rec.packet->passes.push_back(std::move(next));
  g_rec.open = int32_t(g_rec.packet->passes.size() - 1);
  return true;
}

void clear_size_dependent_caches() {
  // Targets in use stay alive, because offscreen_targets and the recorded passes hold their own
  // references.
  g_rec.offscreen_cache.clear();
  clear_bind_group_cache_locked();
}

}  // namespace vantor::gfx
