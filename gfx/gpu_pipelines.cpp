// WGSL and pipeline state of the present path's fixed programs.
#include "gfx/gpu_pipelines.h"

#include <initializer_list>
#include <string>

#include "gfx/log.h"

namespace vantor::gpu {

namespace {

// Builds the shader modules, bind-group layouts and pipelines that draw one picture over a whole
// colour target. create_pipelines makes the full set for one format and gets its copy pair from
// create_xfb_copy_pipelines, which can be called again with the same layout for another format.
// Both WGSL programs share one vertex stage, and the small helpers below them fill in the
// descriptors. make_checked_module stands apart: it blocks until the compile messages are in and
// reports failure to its caller, which the fixed programs do not do. Nothing is kept here; the
// handles belong to whoever receives them.
constexpr LogModule kShaderLog{"vantor::gpu"};
// Compilation finishes long before this; a wait that runs out finds the
// module as it is.
constexpr uint64_t kCompileWaitNs = 10'000'000'000;

}  // namespace

// Collects errors from two places, the module's compilation messages and a validation error scope,
// and treats either as failure. It blocks the calling thread, and `instance` has to allow timed
// waits, since both WaitAny calls pass a nonzero timeout.
wgpu::ShaderModule make_checked_module(const wgpu::Device& device, const wgpu::Instance& instance,
                                       const char* label, std::string_view code) {
  wgpu::ShaderSourceWGSL source{};
  // The length is passed along, so `code` need not end in a NUL.
  source.code = wgpu::StringView(code.data(), code.size());
  wgpu::ShaderModuleDescriptor desc{};
  // The descriptor holds just a pointer to `source`, which therefore has to live until
  // CreateShaderModule returns.
  desc.nextInChain = &source;
  desc.label = label;
  // The module's own error goes to this scope, not to the device's
  // uncaptured-error handler, which ends the program.
  device.PushErrorScope(wgpu::ErrorFilter::Validation);
  // WebGPU returns a handle even for WGSL that does not compile, so testing the module for null
  // would not reveal a failure.
  wgpu::ShaderModule module = device.CreateShaderModule(&desc);
  std::string first_error;
  // With WaitAnyOnly the callback runs inside a WaitAny call on the waiting thread, so
  // `first_error` needs no lock.
  instance.WaitAny(module.GetCompilationInfo(
                       wgpu::CallbackMode::WaitAnyOnly,
                       [&](wgpu::CompilationInfoRequestStatus status, const wgpu::CompilationInfo* info) {
                         if (status != wgpu::CompilationInfoRequestStatus::Success || info == nullptr) return;
                         // Stops at the first error; warnings and notes are passed over and do not
                         // make the module fail.
                         for (size_t i = 0; i < info->messageCount && first_error.empty(); ++i) {
                           const wgpu::CompilationMessage& m = info->messages[i];
                           if (m.type != wgpu::CompilationMessageType::Error) continue;
                           first_error =
                               fmt::format("{}:{}: {}", m.lineNum, m.linePos, to_string_view(m.message));
                         }
                       }),
                   kCompileWaitNs);
  std::string scope_error;
  // Takes off the scope pushed above. A return added between the push and this pop would leave the
  // scope in place, and it would then swallow later validation errors.
  instance.WaitAny(
      device.PopErrorScope(wgpu::CallbackMode::WaitAnyOnly,
                           [&](wgpu::PopErrorScopeStatus, wgpu::ErrorType type, wgpu::StringView message) {
                             if (type != wgpu::ErrorType::NoError)
                               scope_error = std::string(to_string_view(message));
                           }),
      kCompileWaitNs);
  // Also taken when a wait ran out, since neither callback has stored a text by then.
  if (first_error.empty() && scope_error.empty()) return module;
  // The compiler's message is preferred because it carries a position; the scope's text is used
  // when no error message was listed. log_report returns, so the program goes on.
  log_report(kShaderLog, LogLevel::Error, "Shader module \"{}\" failed to compile: {}", label,
             first_error.empty() ? scope_error : first_error);
  return nullptr;
}

// One triangle that covers the whole target; texture coordinates run 0..1
// across the visible part.
#define KV_FULL_TARGET_TRIANGLE                                                                  \
  "struct VertexOut {\n"                                                                         \
  "    @builtin(position) position: vec4f,\n"                                                    \
  "    @location(0) uv: vec2f,\n"                                                                \
  "};\n"                                                                                         \
  "@vertex fn vs_main(@builtin(vertex_index) index: u32) -> VertexOut {\n"                       \
  "    var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));\n" \
  "    var uvs = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));\n"          \
  "    var out: VertexOut;\n"                                                                    \
  "    out.position = vec4f(positions[index], 0.0, 1.0);\n"                                      \
  "    out.uv = uvs[index];\n"                                                                   \
  "    return out;\n"                                                                            \
  "}\n"

// The triangle's corner at x = 3 has u = 2, so u = (x + 1) / 2 and v = (1 - y) / 2: the target's
// bottom right corner (1, -1) samples (1, 1). fs_opaque sets alpha to 1 whatever the source holds,
// while fs_premultiplied_alpha passes it on for blending. The bindings must match xfb_copy_layout.
const char* const kXfbCopyWgsl =
    "@group(0) @binding(0) var efb_sampler: sampler;\n"
    "@group(0) @binding(1) var efb_texture: texture_2d<f32>;\n" KV_FULL_TARGET_TRIANGLE
    "@fragment fn fs_opaque(in: VertexOut) -> @location(0) vec4f {\n"
    "    return vec4f(textureSample(efb_texture, efb_sampler, in.uv).rgb, 1.0);\n"
    "}\n"
    "@fragment fn fs_premultiplied_alpha(in: VertexOut) -> @location(0) vec4f {\n"
    "    return textureSample(efb_texture, efb_sampler, in.uv);\n"
    "}\n";

// Mode 1 averages the source pixels under each output pixel, weighted by the
// area they cover; at most 16 x 16 of them, which bounds the cost of a
// strong reduction.
const char* const kPresentResampleWgsl =
    "struct Uniforms {\n"
    "    sampler_mode: u32,\n"
    "    frame_width: f32,\n"
    "    frame_height: f32,\n"
    "};\n"
    "@group(0) @binding(0) var<uniform> uniforms: Uniforms;\n"
    "@group(0) @binding(1) var s: sampler;\n"
    "@group(0) @binding(2) var t: texture_2d<f32>;\n" KV_FULL_TARGET_TRIANGLE
    "@fragment fn fs_main(in: VertexOut) -> @location(0) vec4f {\n"
    "    if (uniforms.sampler_mode != 1u) {\n"
    "        return vec4f(textureSample(t, s, in.uv).rgb, 1.0);\n"
    "    }\n"
    "    let frame = vec2f(max(uniforms.frame_width, 1.0), max(uniforms.frame_height, 1.0));\n"
    "    let size = vec2f(textureDimensions(t));\n"
    "    let lo = clamp((in.position.xy - 0.5) / frame, vec2f(0.0), vec2f(1.0)) * size;\n"
    "    let hi = clamp((in.position.xy + 0.5) / frame, vec2f(0.0), vec2f(1.0)) * size;\n"
    "    let first = vec2i(floor(lo));\n"
    "    let last = vec2i(textureDimensions(t)) - vec2i(1);\n"
    "    var sum = vec4f(0.0);\n"
    "    var weight = 0.0;\n"
    "    for (var y = 0; y < 16; y++) {\n"
    "        let py = first.y + y;\n"
    "        let h = min(hi.y, f32(py + 1)) - max(lo.y, f32(py));\n"
    "        if (h <= 0.0) { break; }\n"
    "        for (var x = 0; x < 16; x++) {\n"
    "            let px = first.x + x;\n"
    "            let w = min(hi.x, f32(px + 1)) - max(lo.x, f32(px));\n"
    "            if (w <= 0.0) { break; }\n"
    "            let texel = textureLoad(t, clamp(vec2i(px, py), vec2i(0), last), 0);\n"
    "            sum += texel * (w * h);\n"
    "            weight += w * h;\n"
    "        }\n"
    "    }\n"
    "    return vec4f(sum.rgb / max(weight, 0.000001), 1.0);\n"
    "}\n";

#undef KV_FULL_TARGET_TRIANGLE

namespace {

// Opens no error scope of its own, so a mistake in the WGSL reaches the device's uncaptured-error
// handler unless a caller has pushed one. `code` must end in a NUL.
wgpu::ShaderModule make_module(const wgpu::Device& device, const char* label, const char* code) {
  wgpu::ShaderSourceWGSL source{};
  source.code = code;
  wgpu::ShaderModuleDescriptor desc{};
  desc.nextInChain = &source;
  desc.label = label;
  return device.CreateShaderModule(&desc);
}

// State shared by the fixed pipelines: no vertex buffers, no depth and one colour target, whose
// format must equal that of the pass's attachment. The descriptors point at locals, which is
// enough because they are read during the create call.
wgpu::RenderPipeline make_pipeline(const wgpu::Device& device, const char* label,
                                   const wgpu::ShaderModule& module, const wgpu::PipelineLayout& layout,
                                   const char* fragment_entry, wgpu::TextureFormat format,
                                   const wgpu::BlendState* blend) {
  wgpu::ColorTargetState target{};
  target.format = format;
  // Null turns blending off, and the fragment's colour replaces what was there.
  target.blend = blend;
  target.writeMask = wgpu::ColorWriteMask::All;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = fragment_entry;
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = label;
  desc.layout = layout;
  desc.vertex.module = module;
  // Both WGSL programs get this entry point from the shared triangle text; a module without it
  // cannot be used here.
  desc.vertex.entryPoint = "vs_main";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  // A pass with a multisampled attachment cannot use these pipelines, as the sample counts have to
  // agree.
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

// The one layout becomes group 0, the group that both WGSL programs declare their bindings in.
wgpu::PipelineLayout make_layout(const wgpu::Device& device, const wgpu::BindGroupLayout& group) {
  wgpu::PipelineLayoutDescriptor desc{};
  desc.bindGroupLayoutCount = 1;
  desc.bindGroupLayouts = &group;
  return device.CreatePipelineLayout(&desc);
}

// Fragment-stage bind-group entries of the fixed pipelines.
wgpu::BindGroupLayoutEntry uniform_entry(uint32_t binding) {
  wgpu::BindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Fragment;
  // Filling in the buffer part is what makes this a buffer slot; the sampler and texture parts
  // stay unused. The two helpers below work the same way.
  e.buffer.type = wgpu::BufferBindingType::Uniform;
  return e;
}

wgpu::BindGroupLayoutEntry sampler_entry(uint32_t binding) {
  wgpu::BindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Fragment;
  e.sampler.type = wgpu::SamplerBindingType::Filtering;
  return e;
}

wgpu::BindGroupLayoutEntry texture_entry(uint32_t binding) {
  wgpu::BindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Fragment;
  // Float means a filterable format, as textureSample with a filtering sampler requires.
  e.texture.sampleType = wgpu::TextureSampleType::Float;
  e.texture.viewDimension = wgpu::TextureViewDimension::e2D;
  return e;
}

wgpu::BindGroupLayout make_bind_group_layout(const wgpu::Device& device,
                                             std::initializer_list<wgpu::BindGroupLayoutEntry> entries) {
  wgpu::BindGroupLayoutDescriptor desc{};
  desc.entryCount = entries.size();
  // The list's storage lives until the caller's full expression ends, so the pointer outlasts the
  // call.
  desc.entries = entries.begin();
  return device.CreateBindGroupLayout(&desc);
}

}  // namespace

// The caller supplies the bind-group layout so that one bind group works with the pairs of every
// format made from it. Each call compiles the module once and uses it for both pipelines.
XfbCopyPipelines create_xfb_copy_pipelines(const wgpu::Device& device, const wgpu::BindGroupLayout& layout,
                                           wgpu::TextureFormat format) {
  XfbCopyPipelines p;
  p.format = format;
  const wgpu::PipelineLayout copy_layout = make_layout(device, layout);
  const wgpu::ShaderModule copy_module = make_module(device, "XFB Copy Module", kXfbCopyWgsl);
  p.opaque =
      make_pipeline(device, "XFB Copy Pipeline", copy_module, copy_layout, "fs_opaque", format, nullptr);
  // Result = source + destination * (1 - source alpha). A source of 0.3 with alpha 0.6 over 0.5
  // gives 0.3 + 0.5 * 0.4 = 0.5. The source colour must already be multiplied by its alpha, or it
  // comes out too bright.
  wgpu::BlendState premultiplied{};
  premultiplied.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One,
                         wgpu::BlendFactor::OneMinusSrcAlpha};
  // With the same factors an opaque destination stays opaque: 0.6 + 1 * 0.4 = 1.
  premultiplied.alpha = premultiplied.color;
  p.premultiplied = make_pipeline(device, "XFB Premultiplied Alpha Copy Pipeline", copy_module, copy_layout,
                                  "fs_premultiplied_alpha", format, &premultiplied);
  return p;
}

Pipelines create_pipelines(const wgpu::Device& device, wgpu::TextureFormat format) {
  Pipelines p;

  // Made before the copy pipelines, which are built on it, and returned so that bind groups can be
  // made from it.
  p.xfb_copy_layout = make_bind_group_layout(device, {sampler_entry(0), texture_entry(1)});
  const XfbCopyPipelines copies = create_xfb_copy_pipelines(device, p.xfb_copy_layout, format);
  p.xfb_copy = copies.opaque;
  p.xfb_copy_premultiplied = copies.premultiplied;

  // Here the uniforms take slot 0, so sampler and texture sit one higher than in the copy layout.
  p.resample_layout = make_bind_group_layout(device, {uniform_entry(0), sampler_entry(1), texture_entry(2)});
  // For mode 1, reducing a 400 texel width to a frame of 100, output pixel 10 has its centre at
  // 10.5 and covers texels 40 to 44, so four columns of weight 1 are averaged. The position is
  // divided by the frame size alone, so the picture has to start at the target's pixel 0.
  const wgpu::ShaderModule resample_module =
      make_module(device, "Present Resample Module", kPresentResampleWgsl);
  p.resample = make_pipeline(device, "Present Resample Pipeline", resample_module,
                             make_layout(device, p.resample_layout), "fs_main", format, nullptr);

  // CopyDst lets the values be written later. WebGPU clears new buffers to zero, so until then the
  // shader reads mode 0 and takes its plain sampling path.
  wgpu::BufferDescriptor buffer_desc{};
  buffer_desc.label = "Present Resample Uniform Buffer";
  buffer_desc.size = kResampleUniformBufferSize;
  buffer_desc.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
  p.resample_uniforms = device.CreateBuffer(&buffer_desc);
  return p;
}

}  // namespace vantor::gpu
