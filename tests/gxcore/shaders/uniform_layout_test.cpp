// The uniform blocks as the module declares them, laid out by the GPU: a
// compute harness binds each block over words that hold their own index and
// reads every member back, so each member's offset is the one the submission
// writes at: each expected offset is taken from the planner's C++ block.
#include "gxcore/shaders/shader_source.h"

#include "gx_runtime/plan/layout/uniform_blocks.h"
#include "tests/gxcore/shaders/config_table.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <format>

namespace vantor::gfx::gxcore {
namespace {

// Ties a scalar as the shader names it to two independent offsets, the C++ compiler's and a
// literal. The test compares the two with each other and then the shader's read with the first, so
// a mismatch tells which side moved.
struct Member {
  const char* block;  // vsc, vxf or psc
  const char* expr;   // a 32-bit scalar of the member
  size_t offset;      // in the C++ block
  size_t table;       // where the submission's table puts it
};

// Word index i holds 0x40000000 | i: normal floats whatever the member type.
constexpr uint32_t kTag = 0x40000000u;

// Offsets are in bytes and must be multiples of 4, because the check divides them by 4. Where an
// array is listed by its first and last element, the pair fixes its stride as well as its start:
// lights[7].dir.w at 1660 is 1024 + 7 * 80 + 64 + 12, which only a light of 80 bytes satisfies.
constexpr Member kMembers[] = {
    {"vsc", "posnormalmatrix[0].x", offsetof(VertexShaderConstants, posnormalmatrix[0][0]), 0},
    {"vsc", "posnormalmatrix[5].w", offsetof(VertexShaderConstants, posnormalmatrix[5][3]), 92},
    {"vsc", "projection[0].x", offsetof(VertexShaderConstants, projection[0][0]), 96},
    {"vsc", "texmatrices[0].x", offsetof(VertexShaderConstants, texmatrices[0][0]), 160},
    {"vsc", "texmatrices[23].w", offsetof(VertexShaderConstants, texmatrices[23][3]), 540},
    {"vsc", "materials[0].x", offsetof(VertexShaderConstants, materials[0][0]), 544},
    {"vsc", "cached_normal.x", offsetof(VertexShaderConstants, cached_normal[0]), 608},
    {"vsc", "cached_tangent.x", offsetof(VertexShaderConstants, cached_tangent[0]), 624},
    {"vsc", "cached_binormal.x", offsetof(VertexShaderConstants, cached_binormal[0]), 640},
    {"vsc", "pixelcentercorrection.x", offsetof(VertexShaderConstants, pixelcentercorrection[0]), 656},
    {"vsc", "viewport_size.w", offsetof(VertexShaderConstants, viewport_size[3]), 684},
    {"vxf", "transformmatrices[0].x", offsetof(VertexSharedConstants, transformmatrices[0][0]), 0},
    {"vxf", "transformmatrices[63].w", offsetof(VertexSharedConstants, transformmatrices[63][3]), 1020},
    {"vxf", "lights[0].color.x", offsetof(VertexSharedConstants, lights[0].color[0]), 1024},
    {"vxf", "lights[0].cosatt.x", offsetof(VertexSharedConstants, lights[0].cosatt[0]), 1040},
    {"vxf", "lights[0].distatt.x", offsetof(VertexSharedConstants, lights[0].distatt[0]), 1056},
    {"vxf", "lights[0].pos.x", offsetof(VertexSharedConstants, lights[0].pos[0]), 1072},
    {"vxf", "lights[0].dir.x", offsetof(VertexSharedConstants, lights[0].dir[0]), 1088},
    {"vxf", "lights[7].dir.w", offsetof(VertexSharedConstants, lights[7].dir[3]), 1660},
    {"vxf", "posttransformmatrices[0].x", offsetof(VertexSharedConstants, posttransformmatrices[0][0]), 1664},
    {"vxf", "posttransformmatrices[63].w", offsetof(VertexSharedConstants, posttransformmatrices[63][3]),
     2684},
    {"psc", "colors[0].x", offsetof(PixelShaderConstants, colors[0][0]), 0},
    {"psc", "kcolors[0].x", offsetof(PixelShaderConstants, kcolors[0][0]), 64},
    {"psc", "alpha_ref.x", offsetof(PixelShaderConstants, alpha_ref[0]), 128},
    {"psc", "fogcolor.x", offsetof(PixelShaderConstants, fogcolor[0]), 144},
    {"psc", "fogi.x", offsetof(PixelShaderConstants, fogi[0]), 160},
    {"psc", "fogf.x", offsetof(PixelShaderConstants, fogf[0]), 176},
    {"psc", "fogrange[0].x", offsetof(PixelShaderConstants, fogrange[0][0]), 192},
    {"psc", "fogrange[2].w", offsetof(PixelShaderConstants, fogrange[2][3]), 236},
    {"psc", "indtexscale[0].x", offsetof(PixelShaderConstants, indtexscale[0][0]), 240},
    {"psc", "indtexmtx[0].x", offsetof(PixelShaderConstants, indtexmtx[0][0]), 272},
    {"psc", "texdims[0].x", offsetof(PixelShaderConstants, texdims[0][0]), 368},
    {"psc", "zslope.x", offsetof(PixelShaderConstants, zslope[0]), 496},
    {"psc", "efbscale.x", offsetof(PixelShaderConstants, efbscale[0]), 512},
    {"psc", "zbias[0].x", offsetof(PixelShaderConstants, zbias[0][0]), 528},
    {"psc", "zbias[1].w", offsetof(PixelShaderConstants, zbias[1][3]), 556},
};

// A record that declares every optional member.
ShaderConfig everything_declared() {
  // The harness names each entry of kMembers in WGSL, and a name absent from the generated structs
  // would stop the module from compiling. The flags below therefore have to cover whatever the
  // table lists.
  ShaderConfig c = gxcore_test::base_config();
  c.dual_tex = 1;
  c.num_texgens = 1;
  c.ztex_op = 1;
  c.num_ind_stages = 1;
  return c;
}

TEST(GxCoreUniformLayout, MembersSitAtTheirOffsets) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  const ShaderConfig config = everything_declared();
  // The generated structs come first; the bindings appended next use their type names.
  std::string code = gxcore_uniform_structs(config);
  code +=
      "@group(0) @binding(0) var<storage, read_write> out: array<u32>;\n"
      "@group(0) @binding(1) var<uniform> vsc: VertexShaderConstants;\n"
      "@group(0) @binding(2) var<uniform> vxf: VertexSharedConstants;\n"
      "@group(0) @binding(3) var<uniform> psc: PixelShaderConstants;\n"
      "@compute @workgroup_size(1) fn main() {\n";
  const uint32_t count = std::size(kMembers);
  for (uint32_t i = 0; i < count; ++i) {
    // The bitcast keeps the bits whether the member is float or integer, so one output type serves
    // all of them. Entry 1 becomes out[1] = bitcast<u32>(vsc.posnormalmatrix[5].w). The output
    // index is the table index, which the final loop relies on.
    code += std::format("  out[{}] = bitcast<u32>({}.{});\n", i, kMembers[i].block, kMembers[i].expr);
  }
  code += "}\n";

  wgpu::ComputePipelineDescriptor desc{};
  desc.compute.module = gxcore_test::make_module(code);
  desc.compute.entryPoint = "main";
  // The counter is shared with other tests, so the later check compares with this starting value
  // instead of with zero.
  const int errors = gxcore_test::g_device_errors.load();
  const wgpu::ComputePipeline pipeline = g.device.CreateComputePipeline(&desc);
  // Sized by the largest block, as each upload below takes its bytes from the start of this one
  // vector. With 2688 bytes it holds 672 words, so an index never reaches the tag bit.
  std::vector<uint32_t> words(sizeof(VertexSharedConstants) / 4);
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = kTag | i;
  auto buffer = [&](uint64_t size, wgpu::BufferUsage usage) {
    wgpu::BufferDescriptor d{.usage = usage, .size = size};
    return g.device.CreateBuffer(&d);
  };
  const uint64_t sizes[3] = {sizeof(VertexShaderConstants), sizeof(VertexSharedConstants),
                             sizeof(PixelShaderConstants)};
  wgpu::Buffer blocks[3];
  // All three blocks receive the same words, so a value read back gives the position inside its
  // block and not which block it came from.
  for (int b = 0; b < 3; ++b) {
    blocks[b] = buffer(sizes[b], wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst);
    g.device.GetQueue().WriteBuffer(blocks[b], 0, words.data(), sizes[b]);
  }
  const uint64_t out_size = uint64_t{count} * 4;
  const wgpu::Buffer out = buffer(out_size, wgpu::BufferUsage::Storage | wgpu::BufferUsage::CopySrc);
  // WebGPU lets a MapRead buffer have only CopyDst beside it, so the storage buffer the shader
  // writes cannot be mapped and its content is copied here first.
  const wgpu::Buffer read = buffer(out_size, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead);
  const wgpu::BindGroupEntry entries[4] = {{.binding = 0, .buffer = out, .size = out_size},
                                           {.binding = 1, .buffer = blocks[0], .size = sizes[0]},
                                           {.binding = 2, .buffer = blocks[1], .size = sizes[1]},
                                           {.binding = 3, .buffer = blocks[2], .size = sizes[2]}};
  // The layout is derived from the shader and contains only bindings that main() uses. The table
  // must keep at least one entry for each of vsc, vxf and psc, or these four entries would no
  // longer match the layout.
  wgpu::BindGroupDescriptor group_desc{
      .layout = pipeline.GetBindGroupLayout(0), .entryCount = 4, .entries = entries};
  const wgpu::BindGroup group = g.device.CreateBindGroup(&group_desc);
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::ComputePassEncoder pass = encoder.BeginComputePass();
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.DispatchWorkgroups(1);
  // The pass has to end before the encoder accepts the copy that follows.
  pass.End();
  encoder.CopyBufferToBuffer(out, 0, read, 0, out_size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(read, out_size);
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors) << code;
  // Fatal on purpose: the memcpy in the loop would read past a short result.
  ASSERT_EQ(bytes.size(), out_size);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(kMembers[i].offset, kMembers[i].table) << kMembers[i].block << "." << kMembers[i].expr;
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + 4 * i, 4);
    // For lights[7].dir.w, byte 1660 is word 415, so the shader must have read 0x4000019F. Any
    // other value gives the place the shader really used, once the tag is removed and the rest
    // multiplied by 4.
    EXPECT_EQ(word, kTag | (kMembers[i].offset / 4))
        << kMembers[i].block << "." << kMembers[i].expr << " expected at byte " << kMembers[i].offset;
  }
}

}  // namespace
}  // namespace vantor::gfx::gxcore
