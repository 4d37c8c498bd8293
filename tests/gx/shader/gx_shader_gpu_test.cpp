// Generated GX shaders on the software GPU: a corpus of configurations
// (every TEV op, swap tables, every fog type, bump and indirect stages,
// lines, points, indexed colours) compiles without an error and makes a
// pipeline; a few draw a full-target triangle from test-filled vertex,
// array and uniform buffers into a 4 x 4 target whose pixels equal a C++
// evaluation of the same TEV, fog and alpha test; a module that does not
// compile is logged with its label and comes back empty.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gfx/gpu_pipelines.h"
#include "gfx/log.h"
#include "gx/processor/layer_calls.h"
#include "gx/shader/config_check.h"
#include "gx/shader/gx_shader.h"
#include "gx/shader/gx_uniforms.h"
#include "gx/state/gx_state.h"
#include "tests/gx/gx_gpu.h"
#include "tests/gx/shader/shader_fixture.h"

namespace {

using namespace gx_shader_test;
using vantor::gx::gx_state;

// Filled by capture and shared by the tests here. Whoever reads it clears it first, since messages
// from earlier work would otherwise count as its own.
std::vector<std::string> g_errors;
// Keeps messages of level Error and above and drops the rest. The text is copied by its length, so
// the entry outlives the logger's buffer.
void capture(vantor::LogLevel level, const char*, const char* message, uint32_t length) {
  if (level >= vantor::LogLevel::Error) g_errors.emplace_back(message, length);
}

bool gpu_ready() { return static_cast<bool>(gx_gpu::gpu().device); }

// Group 0 the two storage buffers, group 1 the uniform block, group 2 the
// sampled maps' textures and samplers.
struct Layouts {
  // The group layouts are kept beside the pipeline layout because draw makes its bind groups from
  // the same objects.
  wgpu::BindGroupLayout buffers, uniforms, textures;
  wgpu::PipelineLayout pipeline;
};

// Builds the three group layouts for one shader. Bit n of sampled_maps gives map n its texture at
// binding 2n and its sampler at 2n + 1, so a mask of 5 (maps 0 and 2) yields bindings 0, 1, 4 and
// 5. The numbers do not close up over unused maps, and the loop in draw that fills the group has
// to follow the same rule.
Layouts make_layouts(uint32_t sampled_maps) {
  const wgpu::Device& device = gx_gpu::gpu().device;
  Layouts l;
  wgpu::BindGroupLayoutEntry storage[2] = {};
  for (uint32_t b = 0; b < 2; ++b) {
    storage[b].binding = b;
    storage[b].visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    storage[b].buffer.type = wgpu::BufferBindingType::ReadOnlyStorage;
  }
  const wgpu::BindGroupLayoutDescriptor buffers{.entryCount = 2, .entries = storage};
  l.buffers = device.CreateBindGroupLayout(&buffers);
  wgpu::BindGroupLayoutEntry uniform{};
  uniform.binding = 0;
  uniform.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  uniform.buffer.type = wgpu::BufferBindingType::Uniform;
  const wgpu::BindGroupLayoutDescriptor uniforms{.entryCount = 1, .entries = &uniform};
  l.uniforms = device.CreateBindGroupLayout(&uniforms);
  std::vector<wgpu::BindGroupLayoutEntry> textures;
  for (uint32_t n = 0; n < 8; ++n) {
    if ((sampled_maps & (1u << n)) == 0) continue;
    wgpu::BindGroupLayoutEntry t{};
    t.binding = 2 * n;
    t.visibility = wgpu::ShaderStage::Fragment;
    t.texture.sampleType = wgpu::TextureSampleType::Float;
    textures.push_back(t);
    wgpu::BindGroupLayoutEntry s{};
    s.binding = 2 * n + 1;
    s.visibility = wgpu::ShaderStage::Fragment;
    s.sampler.type = wgpu::SamplerBindingType::Filtering;
    textures.push_back(s);
  }
  // Taken once the vector is complete, since a push_back may move its storage. With no sampled map
  // the group is empty but still present, so the pipeline layout has three groups in either case.
  const wgpu::BindGroupLayoutDescriptor texture_desc{.entryCount = textures.size(),
                                                     .entries = textures.data()};
  l.textures = device.CreateBindGroupLayout(&texture_desc);
  const wgpu::BindGroupLayout groups[3] = {l.buffers, l.uniforms, l.textures};
  const wgpu::PipelineLayoutDescriptor pipeline{.bindGroupLayoutCount = 3, .bindGroupLayouts = groups};
  l.pipeline = device.CreatePipelineLayout(&pipeline);
  return l;
}

// Gives a null pipeline when the module did not compile. No vertex buffers are described, because
// the shader fetches its vertices from the storage buffer in group 0, and the topology is left at
// the default triangle list. The target format has to match the texture that draw renders into.
wgpu::RenderPipeline make_pipeline(const ShaderConfig& config, const Layouts& layouts) {
  const wgpu::ShaderModule module =
      vantor::gx::create_gx_shader_module(&config, gx_gpu::gpu().device, gx_gpu::gpu().instance);
  if (!module) return nullptr;
  wgpu::ColorTargetState target{.format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::FragmentState fragment{
      .module = module, .entryPoint = "fs_main", .targetCount = 1, .targets = &target};
  wgpu::RenderPipelineDescriptor desc{};
  desc.layout = layouts.pipeline;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.fragment = &fragment;
  return gx_gpu::gpu().device.CreateRenderPipeline(&desc);
}

// Everything a configuration needs to be made, in an error scope.
std::string pipeline_errors(const ShaderConfig& config) {
  const wgpu::Device& device = gx_gpu::gpu().device;
  // Opened before the layouts are made, so a validation error in a layout or in the pipeline is
  // collected here and does not reach the device's own error handler.
  device.PushErrorScope(wgpu::ErrorFilter::Validation);
  g_errors.clear();
  const Layouts layouts = make_layouts(vantor::gx::build_shader_info(config).sampledTextures);
  const wgpu::RenderPipeline pipeline = make_pipeline(config, layouts);
  std::string message;
  // The pop is asynchronous and its callback writes to the local message by reference. Waiting
  // here makes sure the text is complete before it is read and that the callback cannot run after
  // the function has returned.
  gxcore_test::wait(gx_gpu::gpu().instance, device.PopErrorScope(wgpu::CallbackMode::WaitAnyOnly,
                                                                 [&](wgpu::PopErrorScopeStatus,
                                                                     wgpu::ErrorType, wgpu::StringView text) {
                                                                   message.assign(text.data, text.length);
                                                                 }));
  // Compile errors arrive through the log and not through this scope, so they are added to the
  // message.
  for (const std::string& e : g_errors) message += e;
  // A null pipeline with no text would otherwise look like success to the caller, which compares
  // with an empty string.
  if (!pipeline && message.empty()) message = "no pipeline";
  return message;
}

// Installs the log capture and starts from a reset GX state. The destructor undoes the three
// globals a test here may change: the log settings, gx_state and the layer calls, which draw
// replaces.
class GxShaderGpuTest : public testing::Test {
 protected:
  GxShaderGpuTest() {
    vantor::set_log_settings(capture, vantor::LogLevel::Debug);
    vantor::gx::gx_state_reset();
  }
  ~GxShaderGpuTest() override {
    vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
    vantor::gx::gx_state_reset();
    vantor::gx::gx_layer_calls() = vantor::gx::gx_default_layer_calls();
  }
};

// The corpus: one row a feature.
std::vector<std::pair<std::string, ShaderConfig>> corpus() {
  std::vector<std::pair<std::string, ShaderConfig>> rows;
  // 0 adds, 1 subtracts and 8 to 15 are the compare operations. The values between are not
  // operations; the configuration check refuses 3, for example.
  for (uint32_t op : {0u, 1u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    ShaderConfig c = triangle_config();
    colour_inputs(c.tevStages[0], KONST, CPREV, HALF, C0);
    alpha_inputs(c.tevStages[0], AKONST, APREV, A0, AZERO);
    c.tevStages[0].kcSel = 12;
    c.tevStages[0].kaSel = 16;
    c.tevStages[0].colorOp = op;
    c.tevStages[0].alphaOp = op;
    rows.emplace_back("tev op " + std::to_string(op), c);
  }
  {
    ShaderConfig c = triangle_config();
    sample_texture0(c);
    colour_inputs(c.tevStages[0], TEXC, RASC, TEXA, RASA);
    alpha_inputs(c.tevStages[0], ATEX, ARAS, AZERO, AZERO);
    c.tevStages[0].channelId = 4;
    // The stage picks a table by index for each source. Table 2 reverses the texture's components,
    // so red reads alpha and alpha reads red. Table 1 spreads the rasterised red over all three
    // colours and keeps alpha in place.
    c.tevStages[0].tevSwapTex = 2;
    c.tevStages[0].tevSwapRas = 1;
    c.tevSwapTable[2] = {3, 2, 1, 0};
    c.tevSwapTable[1] = {0, 0, 0, 3};
    c.colorChannels[0].matSrc = 1;
    // The colour follows a position of three floats and a coordinate of two, 20 bytes in all; its
    // own four bytes bring the stride to 24.
    c.attrs[11] = {1, 1, 5, 20, 0, 0, 0, 0};
    c.vtxStride = 24;
    rows.emplace_back("swap tables, texture and vertex colour", c);
  }
  for (uint32_t fog : {2u, 4u, 5u, 6u, 7u, 10u, 12u, 13u, 14u, 15u}) {
    ShaderConfig c = triangle_config(ONE, AZERO);
    c.fogType = static_cast<uint8_t>(fog);
    rows.emplace_back("fog " + std::to_string(fog), c);
  }
  {
    ShaderConfig c = triangle_config();
    // Nine 16-bit values take 18 bytes after the 12 of the position, so the texture coordinate
    // starts at 30.
    c.attrs[10] = {1, 9, 3, 12, 0, 14, 0, 0};  // normal, binormal, tangent as S16
    c.attrs[13] = {1, 2, 4, 30, 0, 0, 0, 0};
    c.vtxStride = 38;
    c.tcgs[0].src = 4;
    // Bump types start at 2 for light 0. Coordinate 1 is derived from coordinate 0, named by
    // embossSource, and so needs coordinate 0 to be generated as well.
    c.tcgs[1].type = 2 + 3;  // bump with light 3 from coordinate 0
    c.tcgs[1].embossSource = 0;
    sample_texture0(c);
    // Set again after sample_texture0, so the layout holds whatever that helper wrote: two floats
    // at 30 end at 38, the stride.
    c.attrs[13].offset = 30;
    c.vtxStride = 38;
    c.tevStageCount = 2;
    colour_inputs(c.tevStages[0], ZERO, ZERO, ZERO, TEXC);
    colour_inputs(c.tevStages[1], ZERO, ZERO, ZERO, TEXC);
    c.tevStages[1].texCoord = 1;
    c.tevStages[1].texMap = 1;
    c.colorChannels[0].lightingEnabled = 1;
    c.colorChannels[0].diffFn = 2;
    c.colorChannels[0].attnFn = 1;
    c.colorChannels[2].lightingEnabled = 1;
    c.colorChannels[2].attnFn = 0;
    c.tevStages[1].colorA = RASC;
    c.tevStages[1].channelId = 0;
    rows.emplace_back("bump and lit channels", c);
  }
  {
    ShaderConfig c = triangle_config();
    sample_texture0(c);
    c.indStageCount = 2;
    c.indStages[0] = {0, 1, 2, 8};
    c.indStages[1] = {0, 2, 0, 0};
    c.tevStageCount = 3;
    for (uint32_t s = 0; s < 3; ++s) {
      TevStage& t = c.tevStages[s];
      colour_inputs(t, ZERO, ZERO, ZERO, TEXC);
      alpha_inputs(t, AZERO, AZERO, AZERO, ARAS);
      t.texCoord = 0;
      t.texMap = 0;
      // Stages 0 and 2 share indirect stage 0 while stage 1 uses the other, so sharing and
      // switching are both generated. The format runs through 0, 1 and 2 along with the stage.
      t.indTexStage = s % 2;
      t.indTexFormat = s;
      t.indTexBias = 7;
    }
    // The three matrix selectors are of different kinds: 1 is a plain indirect matrix, 6 one of
    // the S group and 11 one of the T group. The wraps stay below 7, which the configuration check
    // refuses.
    c.tevStages[0].indTexMtx = 1;
    c.tevStages[0].indTexWrapS = 3;
    c.tevStages[1].indTexMtx = 6;
    c.tevStages[1].indTexAddPrev = 1;
    // Channels 7 and 8 feed the bump alpha of the indirect lookup to the rasterised input, which
    // is why these two stages choose an alpha source with indTexAlphaSel. 8 is the highest channel
    // the check takes.
    c.tevStages[1].channelId = 7;
    c.tevStages[1].indTexAlphaSel = 2;
    c.tevStages[2].indTexMtx = 11;
    c.tevStages[2].indTexWrapT = 6;
    c.tevStages[2].channelId = 8;
    c.tevStages[2].indTexAlphaSel = 1;
    rows.emplace_back("indirect stages", c);
  }
  for (uint32_t mode : {1u, 2u, 3u}) {
    ShaderConfig c = triangle_config(ONE, AZERO);
    c.primitiveMode = static_cast<uint8_t>(mode);
    sample_texture0(c);
    // Post matrices start at 64 and take three rows each, so index 19 gives 121, the last one. The
    // next step, 124, is among the values the configuration check refuses.
    c.tcgs[0].postMtx = 64 + 3 * 19;
    c.tcgs[0].type = 0;
    rows.emplace_back("lines and points " + std::to_string(mode), c);
  }
  {
    ShaderConfig c = triangle_config(RASC, ARAS);
    c.tevStages[0].channelId = 5;
    // The offsets pack the vertex without gaps: the position takes bytes 0 to 11, this 16-bit
    // index 12 and 13, the matrix index 14, and the three normal indices 15 to 17. That makes the
    // stride 18.
    c.attrs[12] = {3, 1, 0, 12, 2, 0, 1, 0};  // colour 1 as RGB565 by a 16-bit index into a host-order array
    c.attrs[0] = {1, 1, 0xFF, 14, 0, 0, 0, 0};
    c.attrs[10] = {2, 9, 1, 15, 9, 6, 0, 1};  // three 8-bit indices
    c.vtxStride = 18;
    // Channels 1 and 3 are the colour and the alpha of the second colour, so both have to take
    // their material from the vertex for channelId 5 to use the attribute fully.
    c.colorChannels[1].matSrc = 1;
    c.colorChannels[3].matSrc = 1;
    c.tevStageCount = 2;
    c.tevStages[1].colorA = KONST;
    c.tevStages[1].kcSel = 31;
    c.tevStages[1].colorOutReg = 2;
    c.tevStages[1].alphaOutReg = 3;
    // Alpha above 10, exclusive-or alpha unequal to 200. An alpha of 200 passes (true, false), 100
    // fails (true, true) and 5 passes (false, true).
    c.alphaCompare = {4, 10, {}, 2, 5, 200, {}};
    rows.emplace_back("indexed colours, matrix index, NBT3", c);
  }
  return rows;
}

TEST_F(GxShaderGpuTest, EveryConfigurationOfTheCorpusMakesAPipeline) {
  if (!gpu_ready()) GTEST_SKIP() << "no software GPU";
  for (const auto& [name, config] : corpus()) {
    SCOPED_TRACE(name);
    // Fatal, because the generator aborts on a configuration the check would refuse, and that
    // would end the whole test program.
    ASSERT_EQ(vantor::gx::gx_config_problem(config), std::nullopt);
    EXPECT_EQ(pipeline_errors(config), "");
  }
}

// ---- Drawing ----

struct Pixel {
  int r, g, b, a;
};

// Render and logical size are equal and match the 4 x 4 target, so no scaling enters the uniforms.
void view_sizes(float render[2], float logical[2]) {
  render[0] = logical[0] = 4.0f;
  render[1] = logical[1] = 4.0f;
}

// GX vertex data is big-endian and the shader swaps it while fetching, so the test has to store
// its floats high byte first whatever the host's order.
std::vector<uint8_t> big_endian_floats(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes;
  for (float f : values) {
    const uint32_t w = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(w >> s));
  }
  return bytes;
}

// The size is rounded up to a multiple of 16, so 36 bytes of vertices get a buffer of 48. CopyDst
// is added because WriteBuffer needs it. The byte count written has to be a multiple of 4, a
// WebGPU rule that the callers' data meets.
wgpu::Buffer buffer_of(const std::vector<uint8_t>& bytes, wgpu::BufferUsage usage) {
  const wgpu::Device& device = gx_gpu::gpu().device;
  const wgpu::BufferDescriptor desc{.usage = usage | wgpu::BufferUsage::CopyDst,
                                    .size = (bytes.size() + 15) / 16 * 16};
  const wgpu::Buffer buffer = device.CreateBuffer(&desc);
  device.GetQueue().WriteBuffer(buffer, 0, bytes.data(), bytes.size());
  return buffer;
}

// The full-target triangle drawn once into a cleared 4 x 4 target: its
// pixel 1,1 (all sixteen are the same).
Pixel draw(const ShaderConfig& config, const gxcore_test::Gpu& g) {
  // The layer calls and the state below have to be in place before build_gx_uniforms, which turns
  // them into the uniform block. The caller sets colours and fog before calling draw. The replaced
  // layer calls stay in force until the fixture's destructor.
  vantor::gx::GxLayerCalls calls = vantor::gx::gx_default_layer_calls();
  calls.view_sizes = view_sizes;
  vantor::gx::gx_layer_calls() = calls;
  // Identity position matrix 0 and projection; the triangle's z of -0.5
  // comes out at depth 0.5.
  gx_state.pos_mtx[0].pos = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  gx_state.proj = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // The lighting switches exist in the configuration and in the global state. Copying them keeps
  // the uniforms in step with the shader generated from the same configuration.
  for (uint32_t k = 0; k < 4; ++k) gx_state.chan_ctrl[k] = config.colorChannels[k];
  const vantor::gx::ShaderInfo info = vantor::gx::build_shader_info(config);
  const uint32_t arrays[12] = {};
  const std::span<const uint8_t> block = vantor::gx::build_gx_uniforms(info, 0, arrays);

  std::vector<uint8_t> vertices;
  // One triangle with corners at -1 and 3 covers the whole clip square, so each pixel is shaded
  // and no diagonal edge crosses the target.
  for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{3.0f, -1.0f}, std::pair{-1.0f, 3.0f}}) {
    // Position and texture coordinate take 20 bytes, of which the first vtxStride are used: 12
    // keeps the position alone, 20 keeps both. A case with a stride above 20 would read past the
    // end of v.
    const std::vector<uint8_t> v = big_endian_floats({x, y, -0.5f, 0.5f, 0.5f});
    vertices.insert(vertices.end(), v.begin(), v.begin() + config.vtxStride);
  }
  const wgpu::Buffer vbuf = buffer_of(vertices, wgpu::BufferUsage::Storage);
  // No drawn case reads an indexed attribute, but the layout declares binding 1, so a bind group
  // without a buffer there would be invalid.
  const wgpu::Buffer abuf = buffer_of(std::vector<uint8_t>(16, 0), wgpu::BufferUsage::Storage);
  const wgpu::Buffer ubuf = buffer_of({block.begin(), block.end()}, wgpu::BufferUsage::Uniform);

  const Layouts layouts = make_layouts(info.sampledTextures);
  const wgpu::RenderPipeline pipeline = make_pipeline(config, layouts);
  const wgpu::BindGroupEntry buffer_entries[2] = {{.binding = 0, .buffer = vbuf},
                                                  {.binding = 1, .buffer = abuf}};
  const wgpu::BindGroupDescriptor buffers{
      .layout = layouts.buffers, .entryCount = 2, .entries = buffer_entries};
  const wgpu::BindGroupEntry uniform_entry{.binding = 0, .buffer = ubuf};
  const wgpu::BindGroupDescriptor uniforms{
      .layout = layouts.uniforms, .entryCount = 1, .entries = &uniform_entry};
  // A 1 x 1 texture of (10, 200, 30, 255) for every sampled map.
  const wgpu::TextureDescriptor texture_desc{
      .usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst,
      .size = {1, 1, 1},
      .format = wgpu::TextureFormat::RGBA8Unorm};
  const wgpu::Texture texel = g.device.CreateTexture(&texture_desc);
  const uint8_t colour[4] = {10, 200, 30, 255};
  const wgpu::TexelCopyTextureInfo to{.texture = texel};
  const wgpu::TexelCopyBufferLayout layout{.bytesPerRow = 256};
  const wgpu::Extent3D one{1, 1, 1};
  g.device.GetQueue().WriteTexture(&to, colour, 4, &layout, &one);
  const wgpu::Sampler sampler = g.device.CreateSampler();
  std::vector<wgpu::BindGroupEntry> texture_entries;
  // Has to visit the same maps with the same binding numbers as make_layouts, since a bind group
  // must match its layout entry for entry.
  for (uint32_t n = 0; n < 8; ++n) {
    if ((info.sampledTextures & (1u << n)) == 0) continue;
    texture_entries.push_back({.binding = 2 * n, .textureView = texel.CreateView()});
    texture_entries.push_back({.binding = 2 * n + 1, .sampler = sampler});
  }
  const wgpu::BindGroupDescriptor textures{
      .layout = layouts.textures, .entryCount = texture_entries.size(), .entries = texture_entries.data()};

  const wgpu::TextureDescriptor target_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = {4, 4, 1},
      .format = wgpu::TextureFormat::RGBA8Unorm};
  const wgpu::Texture target = g.device.CreateTexture(&target_desc);
  // Cleared to zero in all four channels, so a discarded triangle reads back as 0, 0, 0, 0, which
  // is what the test expects for it.
  wgpu::RenderPassColorAttachment attachment{.view = target.CreateView(),
                                             .loadOp = wgpu::LoadOp::Clear,
                                             .storeOp = wgpu::StoreOp::Store,
                                             .clearValue = {0, 0, 0, 0}};
  const wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1, .colorAttachments = &attachment};
  const wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, g.device.CreateBindGroup(&buffers));
  pass.SetBindGroup(1, g.device.CreateBindGroup(&uniforms));
  pass.SetBindGroup(2, g.device.CreateBindGroup(&textures));
  pass.Draw(3);
  pass.End();
  gx_gpu::submit(encoder);
  const std::vector<uint8_t> pixels = gx_gpu::copy_texels(target, 4, 4, 4);
  if (pixels.size() < 4 * 4 * 4) return {-1, -1, -1, -1};
  // Pixel 1,1 in rows of four pixels with four bytes each: (1 * 4 + 1) * 4 = byte 20.
  const uint8_t* p = &pixels[(1 * 4 + 1) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// ---- The same in C++: one TEV stage, fog, the overflow wrap, the alpha test ----

struct Colour4 {
  // Holds values before they are clamped or rounded, so components may lie outside 0 to 1, unlike
  // the bytes in Pixel.
  float r, g, b, a;
};

// Keeps the low eight bits of a value counted in 255ths. 1.0 is 255 and stays; 2.0 is 510, less
// 256 gives 254, so about 0.996; -1/255 wraps round to 1.0. The fraction below one step is kept,
// so 0.5 stays 0.5.
float wrap8(float x) {
  const float b = x * 255.0f;
  return (b - std::floor(b / 256.0f) * 256.0f) / 255.0f;
}

// A stage's colour and alpha inputs for the few sources the drawn cases use.
struct Sources {
  // The texture default is the texel that draw uploads; change the two together. The other sources
  // start at zero, and the test fills in the ones it needs.
  Colour4 prev{0, 0, 0, 0}, reg0{0, 0, 0, 0}, konst{0, 0, 0, 0}, ras{0, 0, 0, 0},
      tex{10 / 255.f, 200 / 255.f, 30 / 255.f, 1};
};

// Konst inputs: selector 0 is the constant 1, 12 (colour) and 28 (alpha)
// the first konst colour.
float colour_input(uint32_t input, uint32_t kc_sel, const Sources& s, int c) {
  // The member pointers let one function serve red, green and blue, with c from 0 to 2. An input
  // not listed counts as zero, which is right for ZERO; a new drawn case with another source needs
  // its own entry here.
  const float Colour4::* component[3] = {&Colour4::r, &Colour4::g, &Colour4::b};
  switch (input) {
    case CPREV:
      return s.prev.*component[c];
    case C0:
      return s.reg0.*component[c];
    case TEXC:
      return s.tex.*component[c];
    case RASC:
      return s.ras.*component[c];
    case ONE:
      return 1.0f;
    case HALF:
      return 0.5f;
    case KONST:
      return kc_sel == 12 ? s.konst.*component[c] : 1.0f;
    default:
      return 0.0f;
  }
}

float alpha_input(uint32_t input, uint32_t ka_sel, const Sources& s) {
  switch (input) {
    case APREV:
      return s.prev.a;
    case A0:
      return s.reg0.a;
    case ATEX:
      return s.tex.a;
    case ARAS:
      return s.ras.a;
    case AKONST:
      return ka_sel == 28 ? s.konst.a : 1.0f;
    default:
      return 0.0f;
  }
}

// Computes d plus or minus the mix of a and b by c, then bias, then scale, then the clamp. a, b
// and c are wrapped to eight bits while d keeps its full range, so a register of 2.0 passes
// through d. For the subtract case, a 1, b 0.5, c 0.5, d 1: the mix is 0.75, 1 - 0.75 = 0.25, the
// bias makes 0.75 and the halving 0.375, byte 96. Operations other than 1 are treated as an add,
// so compare operations cannot be evaluated here.
float combine(uint32_t op, uint32_t bias, uint32_t scale, bool clamp01, float a, float b, float c, float d) {
  const float mixed = wrap8(a) * (1 - wrap8(c)) + wrap8(b) * wrap8(c);
  float v = (op == 1 ? -mixed : mixed) + d;
  v += bias == 1 ? 0.5f : bias == 2 ? -0.5f : 0.0f;
  v *= scale == 1 ? 2.0f : scale == 2 ? 4.0f : scale == 3 ? 0.5f : 1.0f;
  return clamp01 ? std::clamp(v, 0.0f, 1.0f) : std::clamp(v, -4.0f, 4.0f);
}

// Null: discarded.
std::optional<Pixel> evaluate(const ShaderConfig& config, const Sources& s, float depth) {
  // Evaluates the first TEV stage alone, so a drawn case has to keep to one stage.
  const TevStage& t = config.tevStages[0];
  Colour4 out{};
  float* rgb[3] = {&out.r, &out.g, &out.b};
  for (int c = 0; c < 3; ++c)
    *rgb[c] = combine(t.colorOp, t.colorBias, t.colorScale, t.colorClamp != 0,
                      colour_input(t.colorA, t.kcSel, s, c), colour_input(t.colorB, t.kcSel, s, c),
                      colour_input(t.colorC, t.kcSel, s, c), colour_input(t.colorD, t.kcSel, s, c));
  out.a = combine(t.alphaOp, t.alphaBias, t.alphaScale, t.alphaClamp != 0, alpha_input(t.alphaA, t.kaSel, s),
                  alpha_input(t.alphaB, t.kaSel, s), alpha_input(t.alphaC, t.kaSel, s),
                  alpha_input(t.alphaD, t.kaSel, s));
  // Linear fog on reversed depth. With a 0.25, b 1, c 0 and depth 0.5 the factor is 0.25 / (1 -
  // 0.5) = 0.5, so konst red 0.2 moves half way to fog red 1 and gives 0.6. Alpha is left alone.
  // The fog values come from gx_state, so they must still be those the draw used.
  if (config.fogType == 2) {
    const vantor::gx::GxState& g = gx_state;
    const float f = std::clamp(g.fog_a / (g.fog_b - (1.0f - depth)) - g.fog_c, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) *rgb[c] = *rgb[c] * (1 - f) + g.fog_color[c] * f;
  }
  // The wrap comes after the fog and before the alpha test, so the test compares the wrapped
  // alpha.
  out = {wrap8(out.r), wrap8(out.g), wrap8(out.b), wrap8(out.a)};
  const vantor::gx::AlphaCompareConfig& ac = config.alphaCompare;
  const auto passes = [](uint32_t comp, uint32_t ref, uint32_t alpha) {
    // Indexed by the GX comparison number, from 0 (never) to 7 (always).
    const bool results[8] = {false, alpha<ref, alpha == ref, alpha <= ref, alpha> ref, alpha != ref,
                             alpha >= ref, true};
    return results[comp];
  };
  // The references are bytes, so alpha is rounded to one first: 0.75 becomes 191 and 0.25 becomes
  // 64.
  const auto alpha8 = static_cast<uint32_t>(std::lround(std::clamp(out.a, 0.0f, 1.0f) * 255.0f));
  const bool a = passes(ac.comp0, ac.ref0, alpha8);
  const bool b = passes(ac.comp1, ac.ref1, alpha8);
  // Operators 0 to 3 are and, or, exclusive-or and its opposite.
  const bool pass = ac.op == 0 ? a && b : ac.op == 1 ? a || b : ac.op == 2 ? a != b : a == b;
  if (!pass) return std::nullopt;
  const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return Pixel{byte(out.r), byte(out.g), byte(out.b), byte(out.a)};
}

// The first stage's colour from konst colour 0, its alpha from register 0.
void konst_colour_register_alpha(ShaderConfig& c) {
  c.tevStages[0].colorD = KONST;
  c.tevStages[0].kcSel = 12;
  c.tevStages[0].alphaD = A0;
}

TEST_F(GxShaderGpuTest, DrawnPixelsEqualTheCppEvaluation) {
  if (!gpu_ready()) GTEST_SKIP() << "no software GPU";
  gxcore_test::Gpu& g = gx_gpu::gpu();
  // These numbers feed both sides: set_state copies them into gx_state for the shader, and
  // evaluate reads them directly. A value changed in one place alone would show up as a difference
  // in pixels.
  Sources s;
  s.konst = {0.2f, 0.4f, 0.6f, 0.25f};
  s.reg0 = {2.0f, 1.0f, 0.5f, 0.75f};
  s.ras = {0.1f, 0.7f, 0.3f, 1.0f};
  const auto set_state = [&] {
    gx_state.tev_konst_colors[0] = {s.konst.r, s.konst.g, s.konst.b, s.konst.a};
    // TEV colour 0 is the previous-stage register, so register 0 sits at index 1.
    gx_state.tev_colors[1] = {s.reg0.r, s.reg0.g, s.reg0.b, s.reg0.a};
    gx_state.chan_colors[0].material = {s.ras.r, s.ras.g, s.ras.b, s.ras.a};
    // Channel 2 is the alpha of colour 0; together with channel 0 it makes up what channelId 4
    // reads.
    gx_state.chan_colors[2].material = {s.ras.r, s.ras.g, s.ras.b, s.ras.a};
    gx_state.fog_color = {1.0f, 0.0f, 0.0f, 1.0f};
    gx_state.fog_a = 0.25f;
    gx_state.fog_b = 1.0f;
    gx_state.fog_c = 0.0f;
    gx_state.tex_binds[0].width_override = 1;
    gx_state.tex_binds[0].height_override = 1;
  };
  const auto linear_fog = [](ShaderConfig& c) {
    konst_colour_register_alpha(c);
    c.fogType = 2;
  };
  const struct {
    const char* name;
    std::function<void(ShaderConfig&)> change;
    float fog_a = 0.25f;
  } cases[] = {
      {"konst colour and alpha",
       [](ShaderConfig& c) {
         c.tevStages[0].colorD = KONST;
         c.tevStages[0].alphaD = AKONST;
         c.tevStages[0].kcSel = 12;
         c.tevStages[0].kaSel = 28;
       }},
      {"subtract, bias and scale",
       [](ShaderConfig& c) {
         colour_inputs(c.tevStages[0], ONE, HALF, HALF, ONE);
         alpha_inputs(c.tevStages[0], AZERO, AZERO, AZERO, A0);
         c.tevStages[0].colorOp = 1;
         c.tevStages[0].colorBias = 1;
         c.tevStages[0].colorScale = 3;
       }},
      {"register past 1 without clamp wraps",
       [](ShaderConfig& c) {
         // Red 2.0 reaches the end unclamped and wraps from 510 to 254, green 1.0 stays 255 and
         // blue 0.5 becomes 128. With the clamp on, red would be 255, which the tolerance of 1
         // could not tell from 254; this case mainly proves that wrapping does not throw the value
         // far off.
         c.tevStages[0].colorD = C0;
         c.tevStages[0].alphaD = A0;
         c.tevStages[0].colorClamp = 0;
       }},
      {"linear fog", linear_fog},
      {"fog with a and c 0 changes nothing", linear_fog, 0.0f},
      {"rasterised material colour",
       [](ShaderConfig& c) {
         c.tevStages[0].colorD = RASC;
         c.tevStages[0].alphaD = ARAS;
         c.tevStages[0].channelId = 4;
       }},
      {"texture colour",
       [](ShaderConfig& c) {
         sample_texture0(c);
         c.tevStages[0].colorD = TEXC;
         c.tevStages[0].alphaD = A0;
       }},
      {"alpha test passes",
       [](ShaderConfig& c) {
         konst_colour_register_alpha(c);
         // Alpha greater than 128, and always. Register alpha 0.75 is 191, so the pixel is kept.
         c.alphaCompare = {4, 128, {}, 0, 7, 0, {}};
       }},
      {"alpha test discards",
       [](ShaderConfig& c) {
         c.tevStages[0].colorD = KONST;
         c.tevStages[0].alphaD = AKONST;
         // Selects the first konst colour's alpha, 0.25. That is 64 and not above 128, so the
         // pixel is dropped and the clear colour remains.
         c.tevStages[0].kaSel = 28;
         c.alphaCompare = {4, 128, {}, 0, 7, 0, {}};
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ShaderConfig config = triangle_config();
    k.change(config);
    // The order matters: the reset clears what the previous case left, set_state fills in the
    // shared values, and the case's own fog_a comes last because set_state writes that field too.
    vantor::gx::gx_state_reset();
    set_state();
    gx_state.fog_a = k.fog_a;
    const Pixel got = draw(config, g);
    // Runs after the draw on the same state. 0.5 is the depth at which the triangle's z of -0.5
    // comes out.
    const std::optional<Pixel> want = evaluate(config, s, 0.5f);
    const Pixel expect = want.value_or(Pixel{0, 0, 0, 0});
    // One step of tolerance allows for the GPU rounding a value that falls between two bytes
    // differently from lround.
    EXPECT_NEAR(got.r, expect.r, 1);
    EXPECT_NEAR(got.g, expect.g, 1);
    EXPECT_NEAR(got.b, expect.b, 1);
    EXPECT_NEAR(got.a, expect.a, 1);
  }
}

TEST_F(GxShaderGpuTest, AModuleThatDoesNotCompileIsLoggedAndEmpty) {
  if (!gpu_ready()) GTEST_SKIP() << "no software GPU";
  g_errors.clear();
  // The parameter list is never closed, so the WGSL parser rejects the source.
  const wgpu::ShaderModule module = vantor::gpu::make_checked_module(
      gx_gpu::gpu().device, gx_gpu::gpu().instance, "GX Shader 1f", "fn broken( -> { return 1; }");
  EXPECT_FALSE(module);
  // Exactly one entry: the failure is reported once, with the label given above.
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("Shader module \"GX Shader 1f\" failed to compile: "), std::string::npos)
      << g_errors[0];
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0) << "the error stays in the module's own scope";
}

}  // namespace
