// The shadow atlas and what is made with it, the caster pass, and the unit's
// making and release.
#include "post/shadows/shadow_unit.h"

#include <cstring>

namespace vantor::post {

namespace {

// The gxcore renderer's shared vertex record: the position's three floats
// first.
constexpr uint64_t kVertexStride = 156;
// The part of a tile's slot that the vertex shader sees. The layout's minimum size and each
// group's binding size both use it, while the slots themselves lie kTileSlotBytes apart.
constexpr uint64_t kTileMatBytes = 64;

}  // namespace

// Makes nothing on the GPU; that waits for the first encode_casters.
ShadowUnit::ShadowUnit(const PostDevice& device, VertexUniforms uniforms)
    : device_(device), uniforms_(std::move(uniforms)) {}

ShadowUnit::~ShadowUnit() { release(); }

// Makes the atlas and all that the caster pass needs, once. A set atlas_ marks success and
// atlas_failed_ marks failure, so later calls return at once either way.
bool ShadowUnit::make_atlas() {
  if (atlas_ || atlas_failed_) return bool(atlas_);
  // A missing device or uniform layout also counts as failure for good, so both must be there
  // before the first caster pass.
  if (!device_.device || !uniforms_.layout) {
    atlas_failed_ = true;
    return false;
  }
  const wgpu::Device& device = device_.device;
  // Everything is made under one check, so a single result decides whether the whole set is used.
  const bool made = make_checked(device_, "Shadow atlas", [&] {
    wgpu::TextureDescriptor atlas{};
    atlas.label = "Shadow atlas";
    atlas.size = {kAtlasWidth, kAtlasHeight, 1};
    atlas.format = wgpu::TextureFormat::Depth32Float;
    // The caster pass renders into the atlas, and the binding usage lets shaders read it
    // afterwards.
    atlas.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
    atlas_ = device.CreateTexture(&atlas);
    wgpu::TextureViewDescriptor atlas_view{};
    atlas_view.label = "Shadow atlas";
    atlas_view_ = atlas_.CreateView(&atlas_view);

    wgpu::BufferDescriptor tiles{};
    tiles.label = "Shadow tiles";
    tiles.size = kTileBufferBytes;
    // CopyDst is what allows encode_casters to write the tiles from the command stream.
    tiles.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    tiles_ = device.CreateBuffer(&tiles);
    wgpu::BufferDescriptor params{};
    params.label = "Shadow";
    params.size = sizeof(ShadowParams);
    params.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    for (wgpu::Buffer& buffer : params_) buffer = device.CreateBuffer(&params);

    wgpu::SamplerDescriptor sampler{};
    sampler.label = "Shadow";
    sampler.addressModeU = wgpu::AddressMode::ClampToEdge;
    sampler.addressModeV = wgpu::AddressMode::ClampToEdge;
    sampler.addressModeW = wgpu::AddressMode::ClampToEdge;
    sampler.magFilter = wgpu::FilterMode::Linear;
    sampler.minFilter = wgpu::FilterMode::Linear;
    sampler.mipmapFilter = wgpu::MipmapFilterMode::Nearest;
    sampler.lodMinClamp = 0.0f;
    sampler.lodMaxClamp = 32.0f;
    sampler.maxAnisotropy = 1;
    sampler_ = device.CreateSampler(&sampler);

    wgpu::BindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = wgpu::ShaderStage::Vertex;
    entry.buffer.type = wgpu::BufferBindingType::Uniform;
    entry.buffer.minBindingSize = kTileMatBytes;
    wgpu::BindGroupLayoutDescriptor layout{};
    layout.label = "Shadow caster";
    layout.entryCount = 1;
    layout.entries = &entry;
    caster_layout_ = device.CreateBindGroupLayout(&layout);
    // One group per tile, all over the same buffer, so changing tile during the pass is only a
    // change of group. Tile 3 reads from three slots in. WebGPU wants uniform offsets aligned to
    // the device's limit, so the slot size must be a multiple of it.
    for (uint32_t n = 0; n < kMaxTiles; ++n) {
      wgpu::BindGroupEntry group_entry{};
      group_entry.binding = 0;
      group_entry.buffer = tiles_;
      group_entry.offset = uint64_t(kTileSlotBytes) * n;
      group_entry.size = kTileMatBytes;
      wgpu::BindGroupDescriptor group{};
      group.label = "Shadow caster";
      group.layout = caster_layout_;
      group.entryCount = 1;
      group.entries = &group_entry;
      caster_groups_[n] = device.CreateBindGroup(&group);
    }

    // The order sets the shader's group numbers: 0 for the tile, which set_tile binds, and 1 for
    // the vertex uniforms, which whoever draws in the pass must bind.
    const wgpu::BindGroupLayout groups[2] = {caster_layout_, uniforms_.layout};
    wgpu::PipelineLayoutDescriptor pipeline_layout{};
    pipeline_layout.label = "Shadow caster";
    pipeline_layout.bindGroupLayoutCount = 2;
    pipeline_layout.bindGroupLayouts = groups;
    const wgpu::PipelineLayout caster_pipeline_layout = device.CreatePipelineLayout(&pipeline_layout);
    const std::string code = shadow_caster_wgsl();
    wgpu::ShaderSourceWGSL source{};
    source.code = wgpu::StringView(code.data(), code.size());
    wgpu::ShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source;
    module_desc.label = "Shadow caster";
    const wgpu::ShaderModule module = device.CreateShaderModule(&module_desc);
    wgpu::VertexAttribute position{};
    position.format = wgpu::VertexFormat::Float32x3;
    position.offset = 0;
    position.shaderLocation = 0;
    wgpu::VertexBufferLayout vertices{};
    // Steps over the whole shared record although only its first 12 bytes are read, so the
    // renderer's vertex buffers serve as they are.
    vertices.arrayStride = kVertexStride;
    vertices.stepMode = wgpu::VertexStepMode::Vertex;
    vertices.attributeCount = 1;
    vertices.attributes = &position;
    wgpu::DepthStencilState depth{};
    depth.format = wgpu::TextureFormat::Depth32Float;
    depth.depthWriteEnabled = wgpu::OptionalBool::True;
    // With the clear to 1, Less keeps the depth nearest to the light; a surface at exactly 1
    // leaves no mark.
    depth.depthCompare = wgpu::CompareFunction::Less;
    wgpu::RenderPipelineDescriptor pipeline{};
    pipeline.label = "Shadow caster";
    pipeline.layout = caster_pipeline_layout;
    pipeline.vertex.module = module;
    // There is no fragment stage: the pass has no colour target and writes depth alone.
    pipeline.vertex.entryPoint = "vs";
    pipeline.vertex.bufferCount = 1;
    pipeline.vertex.buffers = &vertices;
    pipeline.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
    // Both faces cast, so thin or open meshes throw a shadow whichever way their triangles wind.
    pipeline.primitive.cullMode = wgpu::CullMode::None;
    pipeline.depthStencil = &depth;
    pipeline.multisample.count = 1;
    pipeline.multisample.mask = 0xFFFFFFFFu;
    caster_pipeline_ = device.CreateRenderPipeline(&pipeline);

    wgpu::TextureDescriptor blank{};
    blank.label = "Shadow blank";
    // A single texel that nothing here writes; WebGPU gives unwritten textures as zeros.
    blank.size = {1, 1, 1};
    blank.format = wgpu::TextureFormat::R8Unorm;
    blank.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
    blank_ = device.CreateTexture(&blank);
    wgpu::TextureViewDescriptor blank_view{};
    blank_view.label = "Shadow blank";
    blank_view_ = blank_.CreateView(&blank_view);
  });
  if (!made || !caster_pipeline_) {
    // Logged once by the making; the shadows stay off for the run.
    atlas_ = nullptr;
    atlas_failed_ = true;
    return false;
  }
  return true;
}

// Returns an open pass, or null when the atlas can't be made, which the caller must test. The
// caller then calls set_tile before the draws of each tile and ends the pass itself.
wgpu::RenderPassEncoder ShadowUnit::encode_casters(const wgpu::CommandEncoder& encoder,
                                                   const LightingBlock& block) {
  if (!make_atlas()) return nullptr;
  // Into the command stream, not the queue: a frame encoded again for
  // another output before this one is submitted writes its own tiles.
  const std::vector<uint8_t> tiles = tile_buffer_bytes(block);
  // Must come before the pass begins, as the encoder takes no other commands while a pass is open.
  encoder.WriteBuffer(tiles_, 0, tiles.data(), tiles.size());
  wgpu::RenderPassDepthStencilAttachment depth{};
  depth.view = atlas_view_;
  depth.depthLoadOp = wgpu::LoadOp::Clear;
  depth.depthStoreOp = wgpu::StoreOp::Store;
  // The clear covers the whole atlas, so a tile without casters reads as farthest depth and needs
  // no clear of its own.
  depth.depthClearValue = 1.0f;
  wgpu::RenderPassDescriptor desc{};
  desc.label = "Shadow casters";
  desc.colorAttachmentCount = 0;
  desc.depthStencilAttachment = &depth;
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  pass.SetPipeline(caster_pipeline_);
  ++counts_.caster_passes;
  return pass;
}

// Points the draws that follow at one tile: its square of the atlas and its slot in the tile
// buffer. Both come from the same index, so tile n here must be tile n in the block given to
// encode_casters.
void ShadowUnit::set_tile(const wgpu::RenderPassEncoder& atlas, uint32_t tile) {
  // A tile out of range changes nothing: the pass keeps the previous tile's viewport and group,
  // and the count stays.
  if (tile >= kMaxTiles || !caster_groups_[tile]) return;
  // Tiles fill the atlas row by row: with four columns, tile 6 would lie in column 2 of row 1,
  // counting from 0.
  const uint32_t x = (tile % kAtlasColumns) * kAtlasTile, y = (tile / kAtlasColumns) * kAtlasTile;
  atlas.SetViewport(float(x), float(y), float(kAtlasTile), float(kAtlasTile), 0.0f, 1.0f);
  // Holds writes to the same square as the viewport, so no caster marks a neighbouring tile.
  atlas.SetScissorRect(x, y, kAtlasTile, kAtlasTile);
  atlas.SetBindGroup(0, caster_groups_[tile]);
  ++counts_.tiles_set;
}

// Drops every reference the unit holds, and may run twice, as the destructor calls it again after
// an explicit release. The device and uniforms go too, so the unit can't make its atlas again
// afterwards; a new unit is needed.
void ShadowUnit::release() {
  probe_target_ = nullptr;
  probe_view_ = nullptr;
  probe_.reset();
  shade_group_ = apply_group_ = vol_group_ = soften_x_group_ = soften_y_group_ = add_group_ = probe_group_ =
      nullptr;
  mask_ = air_a_ = air_b_ = nullptr;
  mask_view_ = air_a_view_ = air_b_view_ = nullptr;
  kept_depth_ = kept_colour_ = nullptr;
  made_for_depth_ = made_for_colour_ = nullptr;
  target_width_ = target_height_ = 0;
  shade_ = apply_ = vol_ = soften_ = add_ = probe_cell_ = nullptr;
  screen_layout_ = nullptr;
  built_samples_ = 0;
  built_format_ = wgpu::TextureFormat::Undefined;
  caster_pipeline_ = nullptr;
  caster_groups_ = {};
  caster_layout_ = nullptr;
  sampler_ = nullptr;
  params_ = {};
  tiles_ = nullptr;
  blank_view_ = nullptr;
  blank_ = nullptr;
  atlas_view_ = nullptr;
  atlas_ = nullptr;
  uniforms_ = {};
  device_ = {};
}

}  // namespace vantor::post
