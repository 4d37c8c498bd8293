// A small scene for the shadows unit on the software GPU: a sphere hanging
// over a floor, seen from the origin down -z, drawn with depth reversed as
// the renderer draws (near 1, far 0) into a 128 x 96 RGBA8 picture. The
// scene's vertex record (the gxcore layout's first 672 bytes: view rows,
// projection rows, the pixel-centre vector) stands at offset 0 of a buffer
// bound at group 1 with a dynamic offset, as the gxcore renderer binds its
// own; the sphere's vertices are 156 bytes apart with the position first,
// and the test draws it into the atlas as the caster loop would.
#pragma once

#include "post/shadows/shadow_unit.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vantor::post::test {

// The width is tied to copy_picture: a row is 128 x 4 = 512 bytes, and WebGPU wants the row pitch
// of a texture-to-buffer copy to be a multiple of 256.
inline constexpr uint32_t kWidth = 128, kHeight = 96;
inline constexpr float kFloorY = -150.0f;
// The sphere's lowest point is at y = -140, so it hangs 10 units clear of the floor at -150.
inline constexpr std::array<float, 3> kSphere = {0.0f, -120.0f, -300.0f};
inline constexpr float kSphereRadius = 20.0f;
inline constexpr std::array<float, 3> kLamp = {60.0f, 50.0f, -300.0f};
// kFx / kFy = 0.75 = kHeight / kWidth, which keeps pixels square and the sphere round; a change of
// the picture's shape needs one of the two scales refitted.
inline constexpr float kFx = 1.125f, kFy = 1.5f, kNear = 10.0f, kFar = 2000.0f;
inline constexpr uint32_t kRecordBytes = 672;

// The same device that ShadowScene makes its objects on; WebGPU objects cannot be used across
// devices, so a unit under test has to be built from this one.
inline PostDevice test_device() {
  return {gxcore_test::gpu().instance, gxcore_test::gpu().device, gxcore_test::gpu().device.GetQueue()};
}

// The pixel a view-space point lands on.
inline std::array<float, 2> pixel_of(std::array<float, 3> p) {
  // The projection and the viewport transform done on the CPU, with y turned to grow downwards.
  // The point must lie in front of the camera (z below 0). The sphere's centre gives x = 64 and y
  // = (1 + 1.5 x 120 / 300) x 48 = 76.8.
  return {(kFx * p[0] / -p[2] + 1.0f) * 0.5f * kWidth, (1.0f - kFy * p[1] / -p[2]) * 0.5f * kHeight};
}

// Holds the GPU objects of the scene, all made in the constructor. A test encodes draw() first,
// since views() hands the shadow passes the colour and depth it stores, then shadow_passes(), then
// copy_picture(); rgb_of() reads the copy after the encoder's commands are submitted.
class ShadowScene {
 public:
  explicit ShadowScene(std::array<float, 3> floor_colour) {
    const wgpu::Device& device = gxcore_test::gpu().device;
    wgpu::BindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    entry.buffer.type = wgpu::BufferBindingType::Uniform;
    // With a dynamic offset in the layout, each SetBindGroup of this group must pass exactly one
    // offset, even when it is 0.
    entry.buffer.hasDynamicOffset = true;
    entry.buffer.minBindingSize = kRecordBytes;
    wgpu::BindGroupLayoutDescriptor layout{};
    layout.entryCount = 1;
    layout.entries = &entry;
    layout_ = device.CreateBindGroupLayout(&layout);

    // The record: identity view rows, the projection (reversed depth), the
    // pixel-centre vector (0, 0, -1, 0) under which the shaders' rebuilt
    // rows are the projection rows themselves.
    record_.assign(768, 0);
    float* f = reinterpret_cast<float*>(record_.data());
    // Four floats to a row, so these are the diagonal of the first three rows: view space equals
    // world space, and the positions above serve as both.
    f[0] = f[5] = f[10] = 1.0f;
    // Depth is (a z + b) / -z: at z = -10 it is (b - 10 a) / 10 = 1, at z = -2000 it is (b - 2000
    // a) / 2000 = 0, and at the sphere's centre about 0.028.
    const float a = kNear / (kFar - kNear), b = kNear * kFar / (kFar - kNear);
    const float projection[16] = {kFx, 0, 0, 0, 0, kFy, 0, 0, 0, 0, a, b, 0, 0, -1, 0};
    // Float 24 is byte 96, just after the six view rows of the shader's Vsc.
    std::memcpy(f + 24, projection, sizeof projection);
    // The pixel-centre vector starts after 6 + 4 + 31 = 41 vectors, at float 164; this is its z.
    // It ends at byte 672, the end of the bound range.
    f[164 + 2] = -1.0f;
    // The bytes are copied here, so the record has to be complete by now; a later change to
    // record_ would not reach the GPU.
    uniforms_ = buffer(wgpu::BufferUsage::Uniform, record_);
    wgpu::BindGroupEntry group_entry{};
    group_entry.binding = 0;
    group_entry.buffer = uniforms_;
    // The binding covers 672 of the buffer's 768 bytes. Offsets must be multiples of 256, and 256
    // + 672 already runs past the end, so 0 is the one offset that fits.
    group_entry.size = kRecordBytes;
    wgpu::BindGroupDescriptor group{};
    group.layout = layout_;
    group.entryCount = 1;
    group.entries = &group_entry;
    group_ = device.CreateBindGroup(&group);

    // Both builders rely on what stands above: the pipeline's layout is made from layout_.
    build_geometry(floor_colour);
    build_pipeline();
    colour_ = texture(wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::RenderAttachment |
                                                           wgpu::TextureUsage::TextureBinding |
                                                           wgpu::TextureUsage::CopySrc);
    depth_ = texture(wgpu::TextureFormat::Depth32Float,
                     wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding);
  }

  VertexUniforms vertex_uniforms() const {
    VertexUniforms u;
    u.layout = layout_;
    // The callback captures its own reference to the group rather than `this`, so it stays valid
    // after the scene is gone.
    const wgpu::BindGroup group = group_;
    u.bind = [group](const wgpu::RenderPassEncoder& pass, uint32_t first, uint32_t) {
      // `first` goes in as the dynamic offset and the third argument is ignored; for this record
      // it has to be 0.
      pass.SetBindGroup(1, group, 1, &first);
    };
    return u;
  }

  const std::vector<uint8_t>& record() const { return record_; }

  // One tile: the sphere lit by the lamp over the floor.
  static LightingBlock block() {
    LightingBlock b{};
    b.tile_count = 1;
    CasterTile& t = b.tiles[0];
    t.used = 1;
    std::memcpy(t.center, kSphere.data(), 12);
    t.radius = kSphereRadius;
    std::memcpy(t.light, kLamp.data(), 12);
    // The floor as a plane equation, y + 150 = 0: points on the floor give 0, and the sphere's
    // centre gives -120 + 150 = 30.
    t.plane[1] = 1.0f;
    t.plane[3] = -kFloorY;
    t.weight = 1.0f;
    t.light_set_keys[0] = 1;
    t.light_set_count = 1;
    // The same identity rows as the record's view; the two must agree, or the block and the drawn
    // picture would describe different cameras.
    b.camera[0] = b.camera[5] = b.camera[10] = 1.0f;
    return b;
  }

  SceneViews views() const {
    SceneViews v;
    v.viewport = {0, 0, float(kWidth), float(kHeight)};
    v.depth_low = 0.0f;
    v.depth_high = 1.0f;
    v.colour = colour_.CreateView();
    v.depth = depth_.CreateView();
    // The scene has one sample per pixel, so this is a view of the same texture as `colour`.
    v.single = colour_.CreateView();
    v.format = wgpu::TextureFormat::RGBA8Unorm;
    v.width = kWidth;
    v.height = kHeight;
    return v;
  }

  // The scene pass: the sky, the floor and the sphere (the sphere left out
  // with `sphere` false).
  void draw(const wgpu::CommandEncoder& encoder, std::array<float, 3> sky, bool sphere = true) const {
    wgpu::RenderPassColorAttachment colour{};
    colour.view = colour_.CreateView();
    colour.loadOp = wgpu::LoadOp::Clear;
    colour.storeOp = wgpu::StoreOp::Store;
    colour.clearValue = {sky[0], sky[1], sky[2], 1.0};
    wgpu::RenderPassDepthStencilAttachment depth{};
    depth.view = depth_.CreateView();
    depth.depthLoadOp = wgpu::LoadOp::Clear;
    // The depth has to outlive the pass, because views() passes it on to the mask and the haze.
    depth.depthStoreOp = wgpu::StoreOp::Store;
    // 0 is the far plane in reversed depth; with the pipeline's Greater test, clearing to 1 would
    // reject every fragment.
    depth.depthClearValue = 0.0f;
    wgpu::RenderPassDescriptor desc{};
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &colour;
    desc.depthStencilAttachment = &depth;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
    pass.SetPipeline(pipeline_);
    const uint32_t offset = 0;
    pass.SetBindGroup(0, group_, 1, &offset);
    pass.SetVertexBuffer(0, vertices_);
    pass.SetIndexBuffer(indices_, wgpu::IndexFormat::Uint16);
    pass.DrawIndexed(6, 1, 0, 0);
    // Indices 0 to 5 are the floor and the sphere's start at 6. They already count the floor's
    // four vertices, so the base vertex stays 0.
    if (sphere) pass.DrawIndexed(sphere_indices_, 1, 6, 0);
    pass.End();
  }

  // The caster loop's draw of the sphere into the atlas pass the unit
  // opened, after its tile was set.
  void draw_caster(const wgpu::RenderPassEncoder& atlas) const {
    const uint32_t offset = 0;
    // Group 1 here, where draw() uses group 0: the same record is bound at the index
    // vertex_uniforms() uses for the unit's pipelines.
    atlas.SetBindGroup(1, group_, 1, &offset);
    atlas.SetVertexBuffer(0, vertices_);
    atlas.SetIndexBuffer(indices_, wgpu::IndexFormat::Uint16);
    atlas.DrawIndexed(sphere_indices_, 1, 6, 0);
  }

  // The caster pass, the mask and the haze as the renderer core calls them.
  void shadow_passes(ShadowUnit& unit, const wgpu::CommandEncoder& encoder,
                     const LightingBlock& block) const {
    const wgpu::RenderPassEncoder atlas = unit.encode_casters(encoder, block);
    // A fatal assertion returns from this function alone; the caller goes on and has to check for
    // the failure if later steps depend on the passes.
    ASSERT_TRUE(bool(atlas));
    for (int32_t n = 0; n < block.tile_count; ++n) {
      unit.set_tile(atlas, uint32_t(n));
      draw_caster(atlas);
    }
    // An encoder takes no other commands while a pass is open, so the atlas pass must end before
    // the mask is encoded.
    atlas.End();
    unit.encode_mask(encoder, block, views());
    unit.encode_volumetric(encoder, block, views());
  }

  // The picture as RGB rows, copied in `encoder` and read once submitted.
  wgpu::Buffer copy_picture(const wgpu::CommandEncoder& encoder) const {
    // The vector only gives the size, 128 x 96 x 4 = 49,152 bytes; a MapRead buffer is not filled
    // at creation.
    const wgpu::Buffer out = buffer(wgpu::BufferUsage::MapRead, std::vector<uint8_t>(kWidth * kHeight * 4));
    wgpu::TexelCopyTextureInfo source{};
    source.texture = colour_;
    wgpu::TexelCopyBufferInfo destination{};
    destination.buffer = out;
    destination.layout.bytesPerRow = kWidth * 4;
    destination.layout.rowsPerImage = kHeight;
    const wgpu::Extent3D size{kWidth, kHeight, 1};
    encoder.CopyTextureToBuffer(&source, &destination, &size);
    return out;
  }
  static std::vector<uint8_t> rgb_of(const wgpu::Buffer& copy) {
    const std::vector<uint8_t> rgba = gxcore_test::read_buffer(copy, kWidth * kHeight * 4);
    std::vector<uint8_t> rgb;
    // Drops each pixel's alpha, leaving 36,864 bytes. Written as i + 3 < size, the test also holds
    // for an empty read, where size - 3 would wrap round.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
  }

 private:
  static wgpu::Buffer buffer(wgpu::BufferUsage usage, const std::vector<uint8_t>& bytes) {
    wgpu::BufferDescriptor desc{};
    // A buffer mapped at creation must have a size that is a multiple of 4: 5 bytes become 8.
    desc.size = (bytes.size() + 3) & ~size_t(3);
    desc.usage =
        usage | (usage == wgpu::BufferUsage::MapRead ? wgpu::BufferUsage::CopyDst : wgpu::BufferUsage::None);
    desc.mappedAtCreation = usage != wgpu::BufferUsage::MapRead;
    const wgpu::Buffer b = gxcore_test::gpu().device.CreateBuffer(&desc);
    if (desc.mappedAtCreation) {
      std::memcpy(b.GetMappedRange(), bytes.data(), bytes.size());
      b.Unmap();
    }
    return b;
  }

  static wgpu::Texture texture(wgpu::TextureFormat format, wgpu::TextureUsage usage) {
    wgpu::TextureDescriptor desc{};
    desc.size = {kWidth, kHeight, 1};
    desc.format = format;
    desc.usage = usage;
    return gxcore_test::gpu().device.CreateTexture(&desc);
  }

  void build_geometry(std::array<float, 3> floor_colour) {
    // 39 floats are the 156 bytes of a vertex: position in floats 0 to 2, colour in 3 to 5, the
    // rest zero.
    std::vector<std::array<float, 39>> vertices;
    const auto vertex = [&](std::array<float, 3> p, std::array<float, 3> c) {
      std::array<float, 39> v{};
      std::copy(p.begin(), p.end(), v.begin());
      std::copy(c.begin(), c.end(), v.begin() + 3);
      vertices.push_back(v);
    };
    // Gives vertices 0 and 1 at the left (near, far) and 2 and 3 at the right, the order the six
    // floor indices count on. The far edge lands at row (1 + 1.5 x 150 / 1500) x 48 = 55.2, with
    // sky above it.
    for (float x : {-600.0f, 600.0f})
      for (float z : {-40.0f, -1500.0f}) vertex({x, kFloorY, z}, floor_colour);
    std::vector<uint16_t> indices = {0, 1, 3, 0, 3, 2};
    constexpr int kStacks = 16, kSlices = 24;
    for (int i = 0; i <= kStacks; ++i) {
      const float phi = float(M_PI) * float(i) / kStacks;
      // Runs to kSlices inclusive: the first and last vertex of a ring coincide, so the last slice
      // needs no wrap-around. That makes 17 rings of 25 vertices.
      for (int j = 0; j <= kSlices; ++j) {
        const float theta = 2.0f * float(M_PI) * float(j) / kSlices;
        vertex({kSphere[0] + kSphereRadius * std::sin(phi) * std::cos(theta),
                kSphere[1] + kSphereRadius * std::cos(phi),
                kSphere[2] + kSphereRadius * std::sin(phi) * std::sin(theta)},
               {0.3f, 0.3f, 0.35f});
      }
    }
    for (int i = 0; i < kStacks; ++i) {
      for (int j = 0; j < kSlices; ++j) {
        // The 4 skips the floor's corners. The last vertex is 4 + 16 x 25 + 24 = 428, well within
        // 16 bits.
        const auto at = [&](int s, int l) { return uint16_t(4 + s * (kSlices + 1) + l); };
        indices.insert(indices.end(),
                       {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
    // Leaves out the floor's six: 16 x 24 x 6 = 2,304. Taken before the padding below, so a
    // padding index would not be drawn.
    sphere_indices_ = uint32_t(indices.size() - 6);
    if (indices.size() % 2 != 0) indices.push_back(0);
    std::vector<uint8_t> vertex_bytes(vertices.size() * 156);
    std::memcpy(vertex_bytes.data(), vertices.data(), vertex_bytes.size());
    vertices_ = buffer(wgpu::BufferUsage::Vertex, vertex_bytes);
    std::vector<uint8_t> index_bytes(indices.size() * 2);
    std::memcpy(index_bytes.data(), indices.data(), index_bytes.size());
    indices_ = buffer(wgpu::BufferUsage::Index, index_bytes);
  }

  void build_pipeline() {
    // The shader's struct mirrors the record's offsets, and `skipped` fills the gap up to the last
    // vector. Rows are dotted with the point, so the matrices are stored by rows; the last
    // projection row makes w = -z.
    const wgpu::ShaderModule module = gxcore_test::make_module(R"(
struct Vsc { posnormal: array<vec4f, 6>, projection: array<vec4f, 4>, skipped: array<vec4f, 31>, pcc: vec4f }
@group(0) @binding(0) var<uniform> vsc: Vsc;
struct O { @builtin(position) pos: vec4f, @location(0) colour: vec3f }
@vertex fn vs(@location(0) raw: vec3f, @location(1) colour: vec3f) -> O {
  let p = vec4f(raw, 1.0);
  let v = vec4f(dot(vsc.posnormal[0], p), dot(vsc.posnormal[1], p), dot(vsc.posnormal[2], p), 1.0);
  var o: O;
  o.pos = vec4f(dot(vsc.projection[0], v), dot(vsc.projection[1], v), dot(vsc.projection[2], v),
                dot(vsc.projection[3], v));
  o.colour = colour;
  return o;
}
@fragment fn fs(i: O) -> @location(0) vec4f { return vec4f(i.colour, 1.0); }
)");
    wgpu::PipelineLayoutDescriptor layout{};
    layout.bindGroupLayoutCount = 1;
    layout.bindGroupLayouts = &layout_;
    wgpu::VertexAttribute attributes[2]{};
    attributes[0] = {nullptr, wgpu::VertexFormat::Float32x3, 0, 0};
    // The colour's offset of 12 follows the three position floats, as build_geometry() writes
    // them.
    attributes[1] = {nullptr, wgpu::VertexFormat::Float32x3, 12, 1};
    wgpu::VertexBufferLayout vertices{};
    vertices.arrayStride = 156;
    vertices.attributeCount = 2;
    vertices.attributes = attributes;
    wgpu::ColorTargetState target{};
    target.format = wgpu::TextureFormat::RGBA8Unorm;
    wgpu::FragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = "fs";
    fragment.targetCount = 1;
    fragment.targets = &target;
    wgpu::DepthStencilState depth{};
    depth.format = wgpu::TextureFormat::Depth32Float;
    depth.depthWriteEnabled = wgpu::OptionalBool::True;
    // Nearer surfaces have the larger depth, so the greater value wins.
    depth.depthCompare = wgpu::CompareFunction::Greater;
    // The rest stays at the defaults: a triangle list, no culling (the winding of floor and sphere
    // does not matter) and one sample, matching the targets.
    wgpu::RenderPipelineDescriptor desc{};
    desc.layout = gxcore_test::gpu().device.CreatePipelineLayout(&layout);
    desc.vertex.module = module;
    desc.vertex.entryPoint = "vs";
    desc.vertex.bufferCount = 1;
    desc.vertex.buffers = &vertices;
    desc.depthStencil = &depth;
    desc.fragment = &fragment;
    pipeline_ = gxcore_test::gpu().device.CreateRenderPipeline(&desc);
  }

  wgpu::BindGroupLayout layout_;
  // The CPU copy of the uploaded record, all 768 bytes, which record() hands out by reference; it
  // lives as long as the scene.
  std::vector<uint8_t> record_;
  wgpu::Buffer uniforms_, vertices_, indices_;
  wgpu::BindGroup group_;
  uint32_t sphere_indices_ = 0;
  wgpu::RenderPipeline pipeline_;
  wgpu::Texture colour_, depth_;
};

}  // namespace vantor::post::test
