// Encoding of a frame's recorded work on the render worker.
#include "gfx/frame/encode.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/cache/readback.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"
#include "gfx/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantor::gfx {

namespace {

// Turns the work a frame recorded into GPU commands on the packet's encoder. run_encode_op first
// brings the shared buffers and textures up to the counts its op was recorded with, then encodes a
// pass or a texture copy; the slot's copied counters remember how far earlier ops got.
// encode_render_pass wraps the replay of a pass's draws with what must come before it (palette
// conversions) and after it (glow, scene effects, readbacks, the copy out). encode_frame_packet
// sends a whole packet down the same path again, with the readbacks left out. The draw replays
// share g_bound_pipeline, which is reset as they open a pass.
constexpr LogModule kLog{"vantor::gfx"};
// Indexed by the numeric value of Slice, in step with the table in usage_of and the shared
// capacity and buffer arrays: reordering one means reordering them all.
constexpr const char* kSharedLabels[4] = {"Shared Vertex Buffer", "Shared Uniform Buffer",
                                          "Shared Index Buffer", "Shared Storage Buffer"};
// Worker only: the pipeline bound last in the pass being replayed.
uint64_t g_bound_pipeline = 0;

// WebGPU takes buffer copies and queue writes in whole words. 5 becomes 8 and 8 stays 8; the
// 64-bit argument keeps a count near the 32-bit limit from wrapping to zero.
constexpr uint64_t round_up4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

// CopyDst is on all four because both the encoder copies and the queue writes need it. The vertex
// buffer also has Storage usage, so it can be bound for shaders to read as well as fetched from.
wgpu::BufferUsage usage_of(size_t i) {
  constexpr wgpu::BufferUsage usages[4] = {
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Vertex | wgpu::BufferUsage::Storage,
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Uniform,
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Index,
      wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::Storage};
  return usages[i];
}

// Records one buffer-to-texture copy per upload. This has to happen outside a render pass, and
// ahead of the pass that samples the texture.
void copy_uploads(const wgpu::CommandEncoder& encoder, const FramePacket& packet,
                  const TextureUpload* const* uploads, size_t count) {
  // The modulo folds the index into 0 to 4, so index 7 reads staging buffer 2.
  const wgpu::Buffer& staging = shared_buffers().staging[packet.staging_index % 5];
  for (size_t i = 0; i < count; ++i) {
    const TextureUpload& upload = *uploads[i];
    wgpu::TexelCopyBufferInfo source{};
    source.buffer = upload.overflow ? upload.overflow : staging;
    // An upload with its own overflow buffer starts at byte 0 of it; the others lie in the
    // Textures slice of the staging buffer, so the slice's offset is added to theirs.
    source.layout.offset = upload.overflow ? 0 : slice_info(Slice::Textures).offset + upload.staging_offset;
    // The row spacing is derived from row_bytes here, so whoever stages the texels must lay the
    // rows out with the same upload_pitch.
    source.layout.bytesPerRow = upload_pitch(upload.row_bytes);
    source.layout.rowsPerImage = upload.rows;
    encoder.CopyBufferToTexture(&source, &upload.destination, &upload.size);
  }
}

}  // namespace

// An unnamed pass with index 3 reads "Render pass 3"; one named "Sky" reads "Sky 3".
std::string pass_label(const RenderPass& pass, uint32_t index) {
  return pass.name.empty() ? fmt::format("Render pass {}", index) : fmt::format("{} {}", pass.name, index);
}

// WebGPU rejects a scissor that leaves the attachment. The origin is clamped first so that the
// unsigned subtractions below cannot wrap: on a 640x480 target, {600, 470, 100, 100} becomes {600,
// 470, 40, 10}, and an x of 700 gives x 640 with width 0.
ScissorRect clamp_scissor(const ScissorRect& s, uint32_t width, uint32_t height) {
  const uint32_t x = std::min(s.x, width);
  const uint32_t y = std::min(s.y, height);
  return {x, y, std::min(width - x, s.width), std::min(height - y, s.height)};
}

// Offset and length must both be multiples of four. With 10 bytes copied and 21 staged, the range
// begins at 8 and runs 16 bytes to 24, so bytes 8 and 9 are sent a second time, which is harmless
// as long as staged bytes do not change.
CopyRange staging_copy_range(uint32_t copied, uint32_t staged) {
  const uint64_t begin = copied & ~uint32_t(3);
  return {begin, round_up4(staged) - begin};
}

// Bytes reach the buffer by one of two routes. Owned data goes through the queue, which takes
// effect before any command buffer submitted later; other data is copied by the encoder out of the
// staging buffer, at that point in the command stream. On either route `copied` ends equal to
// `staged`, so a repeated call with the same count does nothing.
void staging_copy(const wgpu::CommandEncoder& encoder, size_t slot, Slice slice, uint32_t& copied,
                  uint32_t staged, const uint8_t* data, bool owned) {
  if (copied >= staged) return;
  SharedBuffers& shared = shared_buffers();
  SlotState& state = frame_slot(slot);
  const size_t i = size_t(slice);
  const SliceInfo& info = slice_info(slice);
  if (shared.capacity[i] < staged) {
    // Doubling keeps a slowly growing slice from reallocating at each op. A capacity of 1000 with
    // 1500 staged grows to 2000; with 5001 staged it grows to 5004.
    const uint64_t capacity = round_up4(std::max<uint64_t>(staged, shared.capacity[i] * 2));
    log_report(kLog, LogLevel::Warning, "staging {}: growing GPU buffer {} → {} bytes", info.name,
               shared.capacity[i], capacity);
    wgpu::BufferDescriptor desc{};
    desc.label = kSharedLabels[i];
    desc.usage = usage_of(i);
    desc.size = capacity;
    shared.buffers[i] = gpu::device().CreateBuffer(&desc);
    shared.capacity[i] = capacity;
    // Bind groups refer to a particular buffer object, so those over the replaced buffer have to
    // be made anew or later draws would read the old one. An index buffer is set directly on the
    // pass and needs no such step.
    if (slice == Slice::Verts || slice == Slice::Storage) rebuild_static_bind_group();
    if (slice == Slice::Uniforms) rebuild_uniform_bind_group();
    // The new buffer starts out without the earlier bytes, so both routes send the slice from byte
    // 0 rather than just the part past `copied`.
    if (owned) {
      gpu::queue().WriteBuffer(shared.buffers[i], 0, data, round_up4(staged));
    } else {
      encoder.CopyBufferToBuffer(shared.staging[state.packet.staging_index % 5], info.offset,
                                 shared.buffers[i], 0, round_up4(staged));
    }
    copied = staged;
    return;
  }
  const auto [begin, length] = staging_copy_range(copied, staged);
  if (owned) {
    // Owned blocks are padded to whole words, so the rounded length stays inside.
    gpu::queue().WriteBuffer(shared.buffers[i], begin, data + begin, length);
  } else {
    encoder.CopyBufferToBuffer(shared.staging[state.packet.staging_index % 5], info.offset + begin,
                               shared.buffers[i], begin, length);
  }
  copied = staged;
}

// The counts in an op are running totals for the frame, not increments. An op that returns early
// here therefore loses nothing for its successors: the next op with higher totals brings the
// missing bytes along.
void run_encode_op(size_t slot, const EncodeOp& op) {
  if (op.pass == nullptr && op.copy == nullptr) return;
  SlotState& state = frame_slot(slot);
  const wgpu::CommandEncoder& encoder = state.packet.encoder;
  if (!encoder) return;
  // Any one of the five counters lagging is enough; staging_copy returns at once for the slices
  // that are already level.
  bool behind = op.upload_count > state.copied_uploads;
  for (size_t i = 0; i < 4; ++i) behind |= op.staged[i] > state.copied[i];
  if (behind) {
    // These copies are recorded before the pass opens, since an encoder accepts no copy commands
    // while a render pass is open and the draws read the data.
    for (Slice s : {Slice::Verts, Slice::Uniforms, Slice::Indices, Slice::Storage})
      staging_copy(encoder, slot, s, state.copied[size_t(s)], op.staged[size_t(s)], op.data[size_t(s)],
                   op.owned[size_t(s)]);
    if (op.upload_count > state.copied_uploads) {
      // With 3 uploads copied and an upload_count of 5, this starts at entry 3 and copies two.
      copy_uploads(encoder, state.packet, op.uploads.data() + state.copied_uploads,
                   size_t(op.upload_count - state.copied_uploads));
    }
    state.copied_uploads = op.upload_count;
  }
  if (op.kind == EncodeKind::Pass && op.pass != nullptr) {
    // A live scene pass is the frame's own output: its shadow passes read
    // the uniform bytes staged so far, which this op holds.
    const FrameHooks& hooks = frame_hooks();
    const bool record = op.pass->scene_pass && op.pass->sealed && hooks.shadow_probe_set_output != nullptr;
    if (record) {
      const size_t uniforms = size_t(Slice::Uniforms);
      hooks.shadow_probe_set_output(state.packet.serial, 3, -1, 0.0f,
                                    op.data[uniforms] != nullptr
                                        ? std::span<const uint8_t>(op.data[uniforms], op.staged[uniforms])
                                        : std::span<const uint8_t>());
    }
    encode_render_pass(encoder, state.packet, *op.pass, op.index, false);
    // The span handed over above merely views the op's bytes, so an empty one takes its place once
    // the pass is encoded.
    if (record) hooks.shadow_probe_set_output(state.packet.serial, 0, -1, 0.0f, {});
  } else if (op.copy != nullptr) {
    encoder.CopyTextureToTexture(&op.copy->source, &op.copy->destination, &op.copy->size);
  }
}

// Skips the SetPipeline call when the pipeline is already bound. On false nothing has been set, so
// a draw issued anyway would run with the previous pipeline. Code that calls SetPipeline on the
// pass by another route leaves g_bound_pipeline out of date.
bool bind_pipeline(uint64_t id, const wgpu::RenderPassEncoder& encoder) {
  // Zero is the value for "nothing bound yet" and must not count as a match, or a draw with id 0
  // at the start of a pass would go ahead without a pipeline.
  if (id == g_bound_pipeline && id != 0) return true;
  wgpu::RenderPipeline pipeline;
  // An installed hook replaces the cache lookup altogether; there is no second try in the cache
  // when the hook finds nothing.
  const bool found = frame_hooks().find_pipeline != nullptr ? frame_hooks().find_pipeline(id, &pipeline)
                                                            : lookup_pipeline(id, pipeline);
  if (!found || !pipeline) return false;
  encoder.SetPipeline(pipeline);
  g_bound_pipeline = id;
  return true;
}

namespace {

// Must run right after a pass is opened. A new pass encoder inherits no pipeline or bind groups
// from the last one, so the remembered pipeline is forgotten here too.
void bind_shared_groups(const wgpu::RenderPassEncoder& encoder) {
  g_bound_pipeline = 0;
  const FrameHooks& hooks = frame_hooks();
  if (shared_buffers().static_group) encoder.SetBindGroup(0, shared_buffers().static_group);
  if (hooks.empty_texture_bind_group)
    if (const wgpu::BindGroup* group = hooks.empty_texture_bind_group()) encoder.SetBindGroup(2, *group);
}

void replay_view_state(const wgpu::RenderPassEncoder& encoder, const PassCommand& command,
                       const RenderPass& pass) {
  if (command.type == CommandType::SetViewport) {
    const Viewport& v = command.viewport;
    // Depth is mirrored, and near and far swap places so that the minimum stays below the maximum
    // as WebGPU demands. A znear of 0 and zfar of 0.25 become the range 0.75 to 1.
    encoder.SetViewport(v.left, v.top, v.width, v.height, 1.0f - v.zfar, 1.0f - v.znear);
  } else if (command.type == CommandType::SetScissor) {
    const ScissorRect s = clamp_scissor(command.scissor, pass.width, pass.height);
    encoder.SetScissorRect(s.x, s.y, s.width, s.height);
  }
}

}  // namespace

// Runs after the main pass has ended and draws against the depth it left. The emit variant depends
// on an HDR surface, the plain one on the glow_active hook; a missing depth view or hook quietly
// drops the pass.
void encode_glow_pass(const wgpu::CommandEncoder& encoder, const RenderPass& pass, bool emit) {
  const FrameHooks& hooks = frame_hooks();
  const bool on = emit ? gpu::surface_hdr() : (hooks.glow_active && hooks.glow_active());
  if (!on || !pass.depth_view || !hooks.glow_draw_wanted || !hooks.glow_pass_targets ||
      !hooks.execute_glow_draw)
    return;
  // One test serves both to decide whether a pass is worth opening and to pick its draws, so the
  // two cannot disagree.
  auto wanted = [&](const PassCommand& c) {
    return c.type == CommandType::Draw && c.draw.kind == ShaderType::GxCore &&
           hooks.glow_draw_wanted(c.draw, emit);
  };
  // Asked before the targets are requested, so a pass without glowing draws costs no target and no
  // empty render pass.
  if (std::none_of(pass.commands.begin(), pass.commands.end(), wanted)) return;
  wgpu::TextureView view, resolve;
  bool clear = false;
  if (!hooks.glow_pass_targets(emit, pass.width, pass.height, pass.sample_count, &view, &resolve, &clear) ||
      !view)
    return;
  wgpu::RenderPassColorAttachment colour{};
  colour.view = view;
  colour.resolveTarget = resolve;
  // The hook decides about clearing. With Load, the draws add to what earlier passes left in the
  // same target.
  colour.loadOp = clear ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {0.0, 0.0, 0.0, 0.0};
  wgpu::RenderPassDepthStencilAttachment depth{};
  depth.view = pass.depth_view;
  // Read-only depth lets the scene hide glowing draws without being altered by them. WebGPU wants
  // the load and store ops left unset for a read-only aspect, which is why none are given.
  depth.depthReadOnly = true;
  depth.stencilReadOnly = pass.has_stencil;
  wgpu::RenderPassDescriptor desc{};
  desc.label = "Glow pass";
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  desc.depthStencilAttachment = &depth;
  const wgpu::RenderPassEncoder render = encoder.BeginRenderPass(&desc);
  bind_shared_groups(render);
  // Viewport and scissor commands are replayed even between skipped draws, because a later glowing
  // draw relies on the most recent ones.
  for (const PassCommand& command : pass.commands) {
    if (command.type != CommandType::Draw)
      replay_view_state(render, command, pass);
    else if (wanted(command))
      hooks.execute_glow_draw(command.draw, render);
  }
  render.End();
}

namespace {

// Key 0 stands for "casts nothing" and matches no tile. The count is capped at the array's size,
// so an oversized key_count cannot carry the search past the end.
bool tile_lists(const ShadowTiles::Tile& tile, uint32_t key) {
  const uint32_t count = std::min<uint32_t>(tile.key_count, uint32_t(tile.keys.size()));
  return key != 0 &&
         std::find(tile.keys.begin(), tile.keys.begin() + count, key) != tile.keys.begin() + count;
}

// Returns 0 for whatever is not a GXCore draw, or when the hook is absent, which tile_lists then
// turns down.
uint32_t caster_key(const FrameHooks& hooks, const PassCommand& command) {
  if (command.type != CommandType::Draw || command.draw.kind != ShaderType::GxCore ||
      !hooks.shadow_caster_key)
    return 0;
  return hooks.shadow_caster_key(command.draw);
}

// The GXCore draws of the packet's other passes whose light set a tile
// lists, pairs of (draw, tile): the casters the atlas misses because the
// scene's draws went into more than one pass.
uint32_t casters_elsewhere(const FrameHooks& hooks, const FramePacket& packet, const RenderPass& here,
                           const ShadowTiles& tiles) {
  uint32_t pairs = 0;
  // A tile count of -1 gives 0 and one above kMaxTiles gives kMaxTiles, so the index stays inside
  // the tile array.
  const auto count = uint32_t(std::clamp<int32_t>(tiles.tile_count, 0, int32_t(ShadowTiles::kMaxTiles)));
  for (const RenderPass& pass : packet.passes) {
    // Passes are told apart by address: `here` has to be the packet's own object, as a copy of it
    // would be counted as another pass.
    if (&pass == &here) continue;
    for (const PassCommand& command : pass.commands) {
      const uint32_t key = caster_key(hooks, command);
      for (uint32_t j = 0; j < count && key != 0; ++j) pairs += tile_lists(tiles.tiles[j], key) ? 1 : 0;
    }
  }
  return pairs;
}

// The shadow passes of the scene pass on the block of the view being
// encoded: the casters of every tile into the atlas, the mask and the haze,
// then the probe's dump (which also runs alone when there is nothing to
// shadow).
void encode_shadows(const wgpu::CommandEncoder& encoder, const FramePacket& packet, const RenderPass& pass) {
  const FrameHooks& hooks = frame_hooks();
  const int32_t view = hooks.shadow_current_view ? hooks.shadow_current_view() : -1;
  const SceneLighting& lighting = pass.lighting;
  // A view's own block is used just for views 0 and 1 with per_view set. View 1 with per_view 0,
  // or -1 because there is no hook, falls back to the frame's block.
  const std::vector<uint8_t>& chosen = (view == 0 || view == 1) && lighting.per_view != 0
                                           ? lighting.view_blocks[size_t(view)]
                                           : lighting.frame_block;
  // The hook fills a local block, leaving the lighting recorded in the pass as it was for a later
  // encoding of the same packet.
  std::vector<uint8_t> block;
  if (hooks.shadow_view_lighting) {
    hooks.shadow_view_lighting(&block, chosen);
  } else {
    block = chosen;
  }
  ShadowTiles tiles;
  const bool read = hooks.shadow_block_tiles && hooks.shadow_block_tiles(block, &tiles);
  const bool wanted = hooks.shadow_passes_wanted && hooks.shadow_passes_wanted();
  // Lights without tiles do not stop here: the caster loop below then has nothing to draw, but the
  // mask and haze steps still run.
  if (!read || (tiles.tile_count == 0 && tiles.light_count == 0) || !wanted || !pass.depth_view) {
    if (hooks.shadow_probe_dump) hooks.shadow_probe_dump(encoder, block);
    return;
  }
  static const bool draws_log = std::getenv("VANTOR_SHADOW_DRAWS") != nullptr;  // worker only
  // The same bound protects both the tile array and the `drawn` counters.
  const auto tile_count = uint32_t(std::clamp<int32_t>(tiles.tile_count, 0, int32_t(ShadowTiles::kMaxTiles)));
  std::array<uint32_t, ShadowTiles::kMaxTiles> drawn{};
  wgpu::RenderPassEncoder atlas;
  if (hooks.shadow_encode_casters) hooks.shadow_encode_casters(&atlas, encoder, block);
  if (atlas) {
    // The pass's commands are walked once per tile, so a draw whose key is listed by three tiles
    // is drawn three times, each time under the tile set just before.
    for (uint32_t j = 0; j < tile_count; ++j) {
      if (hooks.shadow_set_tile) hooks.shadow_set_tile(atlas, block, j);
      for (const PassCommand& command : pass.commands) {
        if (!tile_lists(tiles.tiles[j], caster_key(hooks, command))) continue;
        if (hooks.execute_shadow_caster) hooks.execute_shadow_caster(command.draw, atlas);
        ++drawn[j];
      }
    }
    // The atlas pass has to end before the mask and haze are encoded, since an encoder can have
    // just one pass open at a time.
    atlas.End();
  }
  if (draws_log) {
    std::string line = fmt::format("[shadow-draws] tiles {} passes {} elsewhere {} here", tiles.tile_count,
                                   packet.passes.size(), casters_elsewhere(hooks, packet, pass, tiles));
    for (uint32_t j = 0; j < tile_count; ++j) line += fmt::format(" {}", drawn[j]);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (hooks.shadow_encode_mask) hooks.shadow_encode_mask(encoder, block, pass);
  if (hooks.volumetric_encode) hooks.volumetric_encode(encoder, block, pass);
  if (hooks.shadow_probe_dump) hooks.shadow_probe_dump(encoder, block);
}

// The scene pass's post effects, in their fixed order.
void encode_scene_effects(const wgpu::CommandEncoder& encoder, const FramePacket& packet,
                          const RenderPass& pass) {
  // Called after the scene's render pass has ended, so each hook is free to open passes of its own
  // on the encoder. The copy for the glow comes last, once the other effects are recorded.
  const FrameHooks& hooks = frame_hooks();
  if (hooks.ssao_encode) hooks.ssao_encode(encoder, pass);
  encode_shadows(encoder, packet, pass);
  if (hooks.post_encode) hooks.post_encode(encoder, pass);
  if (pass.source_view && hooks.glow_copy_scene)
    hooks.glow_copy_scene(encoder, pass.source_view, pass.width, pass.height, pass.sample_count);
}

}  // namespace

void encode_pass_commands(const wgpu::RenderPassEncoder& encoder, const RenderPass& pass) {
  bind_shared_groups(encoder);
  const FrameHooks& hooks = frame_hooks();
  for (const PassCommand& command : pass.commands) {
    switch (command.type) {
      case CommandType::SetViewport: {
        const Viewport& v = command.viewport;
        // The same mirroring as in replay_view_state. The two must stay alike, because the glow
        // pass tests its draws against depth written here.
        encoder.SetViewport(v.left, v.top, v.width, v.height, 1.0f - v.zfar, 1.0f - v.znear);
        break;
      }
      case CommandType::SetScissor: {
        const ScissorRect s = clamp_scissor(command.scissor, pass.width, pass.height);
        encoder.SetScissorRect(s.x, s.y, s.width, s.height);
        break;
      }
      case CommandType::Draw: {
        const size_t kind = size_t(command.draw.kind);
        // A kind outside 0 to 3, or one with no hook installed, is passed over and the replay goes
        // on.
        if (kind < 4 && hooks.execute_draw[kind] != nullptr)
          hooks.execute_draw[kind](command.draw, encoder, pass.width, pass.height);
        break;
      }
    }
  }
}

// The order matters: conversions precede the draws, the effects work on the finished pass, and the
// copy out comes after them. `replay` suppresses the readbacks and the depth peek, so encoding a
// packet again does not request them twice.
void encode_render_pass(const wgpu::CommandEncoder& encoder, FramePacket& packet, RenderPass& pass,
                        uint32_t index, bool replay) {
  if (!pass.sealed) return;
  const FrameHooks& hooks = frame_hooks();
  for (const PaletteConversion& conversion : pass.palette_conversions)
    if (hooks.palette_conv_encode) hooks.palette_conv_encode(encoder, conversion);
  // The palette conversions above have been encoded by now, even for a pass that is dropped here
  // because nothing asks for its output.
  if (!pass.always_encode && !pass.copy_target && !pass.offscreen && !pass.scene_pass) return;

  wgpu::RenderPassColorAttachment colour{};
  colour.view = pass.colour_view;
  colour.resolveTarget = pass.resolve_view;
  // An explicit load op wins; zero means none was recorded, and the clear flag then chooses
  // between Clear and Load.
  colour.loadOp = pass.colour_load_op != 0
                      ? wgpu::LoadOp(pass.colour_load_op)
                      : (pass.clear_colour_flag ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load);
  colour.storeOp = wgpu::StoreOp(pass.colour_store_op);
  colour.clearValue = {pass.clear_colour[0], pass.clear_colour[1], pass.clear_colour[2],
                       pass.clear_colour[3]};
  wgpu::RenderPassDepthStencilAttachment depth{};
  if (pass.depth_view) {
    depth.view = pass.depth_view;
    // Ops are filled in just for the aspects the format has. WebGPU refuses depth or stencil ops
    // on an attachment without that aspect, so the others keep their defaults.
    if (pass.has_depth) {
      depth.depthLoadOp = pass.depth_load_op != 0
                              ? wgpu::LoadOp(pass.depth_load_op)
                              : (pass.clear_depth_flag ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load);
      depth.depthStoreOp = wgpu::StoreOp(pass.depth_store_op);
    }
    depth.depthClearValue = pass.clear_depth;
    if (pass.has_stencil) {
      depth.stencilLoadOp = wgpu::LoadOp(pass.stencil_load_op);
      depth.stencilStoreOp = wgpu::StoreOp(pass.stencil_store_op);
    }
    depth.stencilClearValue = pass.stencil_clear;
  }
  // Kept in a local because the descriptor holds a bare pointer to the text, which must still be
  // alive when the pass begins.
  const std::string label = pass_label(pass, index);
  wgpu::RenderPassDescriptor desc{};
  desc.label = label.c_str();
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  desc.depthStencilAttachment = pass.depth_view ? &depth : nullptr;
  const wgpu::RenderPassEncoder render = encoder.BeginRenderPass(&desc);
  encode_pass_commands(render, pass);
  render.End();
  // Glow belongs to passes drawn into the main colour target, recognised by comparing the
  // underlying handles. The view is checked first so that two null handles do not count as a
  // match.
  if (pass.colour_view && pass.colour_view.Get() == gpu::colour_target().view.Get()) {
    encode_glow_pass(encoder, pass, false);
    encode_glow_pass(encoder, pass, true);
  }

  if (pass.scene_pass) encode_scene_effects(encoder, packet, pass);
  if (!replay && pass.colour_readback && pass.source_texture) {
    plane_color_readback_request(encoder, pass.source_texture, pass.width, pass.height, pass.readback_key,
                                 pass.readback_info);
  }
  if (!replay && pass.depth_peek && hooks.depth_peek_encode) hooks.depth_peek_encode(encoder, pass);

  if (!pass.copy_target) return;
  const TextureRef& target = *pass.copy_target;
  const bool depth_format = is_depth_copy_format(pass.copy_format);
  if (depth_format && pass.sample_count >= 2) {
    // A multisampled depth target cannot be sampled per texel by the
    // conversions: the copy is skipped (its texture keeps its last picture)
    // rather than ending the program over an anti-aliasing setting.
    static bool warned = false;  // render worker only
    if (!warned)
      log_report(kLog, LogLevel::Warning, "Depth tex copies from multisampled EFB targets are skipped");
    warned = true;
    return;
  }
  CopyConvRequest request;
  request.copy_format = pass.copy_format;
  // The conversions sample depth through its own view; colour formats read the pass's source view.
  request.source_view = depth_format ? pass.depth_sample_view : pass.source_view;
  request.copy_rect_uniform = pass.copy_rect_uniform;
  request.copy_filter_uniform = pass.copy_filter_uniform;
  request.copy_target = pass.copy_target;
  // copy_rect holds x, y, width and height. A 640x480 rectangle into a 320x240 texture sets the
  // flag; equal sizes leave it clear.
  request.size_differs = target.width != pass.copy_rect[2] || target.height != pass.copy_rect[3];
  request.filter = pass.copy_filter;
  request.target_width = pass.width;
  request.target_height = pass.height;
  request.copy_rect = pass.copy_rect;
  // The plain texture copy is the fallback for a hook that is absent or declines. It cannot scale,
  // so the extent is cut to the smaller size: 640x480 into 320x240 takes the top-left quarter.
  if (!(hooks.copy_encode && hooks.copy_encode(encoder, request)) && pass.source_texture && target.texture) {
    wgpu::TexelCopyTextureInfo source{};
    source.texture = pass.source_texture;
    source.origin = {pass.copy_rect[0], pass.copy_rect[1], 0};
    wgpu::TexelCopyTextureInfo destination{};
    destination.texture = target.texture;
    const wgpu::Extent3D extent{std::min(pass.copy_rect[2], target.width),
                                std::min(pass.copy_rect[3], target.height), 1};
    encoder.CopyTextureToTexture(&source, &destination, &extent);
  }
  // Comes after the copy, because it is handed the target that the copy has just filled.
  if (pass.glow_copy && hooks.glow_finish_frame)
    hooks.glow_finish_frame(encoder, target.view, target.format, pass.source_view);
}

// Continues from the slot's counter and then raises it to the full count, so a second call finds
// nothing left to copy.
void copy_remaining_uploads(size_t slot) {
  SlotState& state = frame_slot(slot);
  FramePacket& packet = state.packet;
  if (!packet.encoder || packet.uploads.size() <= state.copied_uploads) return;
  std::vector<const TextureUpload*> uploads;
  for (size_t i = size_t(state.copied_uploads); i < packet.uploads.size(); ++i)
    uploads.push_back(&packet.uploads[i]);
  copy_uploads(packet.encoder, packet, uploads.data(), uploads.size());
  state.copied_uploads = packet.uploads.size();
}

// Writes from byte 0 and does not grow the buffer; the length is capped at its capacity. Rounding
// up can read three bytes past the slice's size, so its storage must be padded to a word.
void rewrite_slice(FramePacket& packet, Slice slice) {
  const ByteBuffer& bytes = packet.slice(slice);
  const size_t i = size_t(slice);
  SharedBuffers& shared = shared_buffers();
  if (bytes.size() == 0 || !shared.buffers[i] || bytes.data() == nullptr) return;
  const uint64_t length = std::min<uint64_t>(round_up4(bytes.size()), shared.capacity[i]);
  gpu::queue().WriteBuffer(shared.buffers[i], 0, bytes.data(), length);
}

void encode_frame_packet(const wgpu::CommandEncoder& encoder, FramePacket& packet, bool copy_staging) {
  if (copy_staging) {
    SharedBuffers& shared = shared_buffers();
    // Uniforms are not in this list: which uniform bytes the outputs see is settled before this
    // call, not by it. The other slices are sent whole, without regard to the slot's copied
    // counters.
    for (Slice s : {Slice::Verts, Slice::Indices, Slice::Storage}) {
      const ByteBuffer& bytes = packet.slice(s);
      const size_t i = size_t(s);
      if (bytes.size() == 0) continue;
      if (bytes.owns()) {
        rewrite_slice(packet, s);
      } else {
        encoder.CopyBufferToBuffer(shared.staging[packet.staging_index % 5], slice_info(s).offset,
                                   shared.buffers[i], 0,
                                   std::min<uint64_t>(round_up4(bytes.size()), shared.capacity[i]));
      }
    }
    std::vector<const TextureUpload*> uploads;
    for (const TextureUpload& upload : packet.uploads) uploads.push_back(&upload);
    copy_uploads(encoder, packet, uploads.data(), uploads.size());
  }
  // Ops run in recorded order, so a pass that samples an earlier pass's copy finds it done.
  for (size_t i = 0; i < packet.ops.size(); ++i) {
    const EncodeOp& op = packet.ops[i];
    if (op.kind == EncodeKind::Copy && op.copy != nullptr)
      encoder.CopyTextureToTexture(&op.copy->source, &op.copy->destination, &op.copy->size);
    else if (op.pass != nullptr)
      encode_render_pass(encoder, packet, *op.pass, op.index, true);
  }
}

}  // namespace vantor::gfx
