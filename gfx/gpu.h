// The process's WebGPU objects: instance, adapter, device and queue, the
// surface made from the SDL window with its HDR variant, the three render
// targets every frame draws into (EFB colour, its single-sample resolve,
// depth), and the small fixed pipelines of the present path. Start-up,
// shutdown and every surface change run on the main thread after the render
// worker is idle; the render worker reads the state while it presents.
#pragma once

#include "gfx/frame_packet.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <span>

namespace vantor::gpu {

// A render target with the sampler used when it is read; replacing one
// releases its handles.
struct RenderTexture {
  wgpu::Texture texture;
  wgpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth_or_layers = 1;
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  wgpu::Sampler sampler;
};

struct GraphicsConfig {
  // `format` is the SDR format chosen at start-up: also the format of the
  // colour targets and of every colour pipeline, whatever HDR does.
  wgpu::SurfaceConfiguration surface_config;
  wgpu::TextureFormat depth_format = wgpu::TextureFormat::Depth32Float;
  uint32_t msaa_samples = 1;
  uint16_t texture_anisotropy = 16;
  bool dual_source_blending = false;
};

// Adapter features other parts of the renderer ask about.
struct Capabilities {
  bool core_features_and_limits = false;
  bool texture_compression_bc = false;
  bool texture_compression_astc = false;
  bool texture_component_swizzle = false;
  // The device's maxTextureDimension2D; WebGPU's default limit until the
  // device exists.
  uint32_t max_texture_side = 8192;
  // The device's maxBufferSize; WebGPU's default limit until the device
  // exists.
  uint64_t max_buffer_bytes = uint64_t{256} << 20;
};

// The renderer's backend numbers as start-up and the fallback list use them.
inline constexpr uint32_t kBackendNull = 8;
wgpu::BackendType backend_type_for(uint32_t backend_number);
// Whether this platform can have the backend at all: Direct3D (1, 2) only on
// Windows, Metal (3) only on Apple systems; the search skips the others
// rather than fail on them at every start.
bool backend_possible_here(uint32_t backend_number);
// Backends 1..7 skip a software adapter unless it is allowed; the Null
// backend is never subject to the rule.
bool refuse_cpu_adapter(uint32_t backend_number, bool allow_cpu_adapter, wgpu::AdapterType type);

// The first 8-bit RGBA/BGRA format listed decides (sRGB variants map to the
// linear one); else the first format listed.
wgpu::TextureFormat choose_surface_format(std::span<const wgpu::TextureFormat> formats);
wgpu::PresentMode choose_present_mode(std::span<const wgpu::PresentMode> modes, bool vsync,
                                      wgpu::BackendType backend);
// The picture letterboxed into the target.
gfx::Viewport fit_viewport(uint32_t target_width, uint32_t target_height, uint32_t picture_width,
                           uint32_t picture_height);

// Start-up for one backend attempt; the instance outlives failed attempts.
bool initialize(uint32_t backend_number, bool allow_cpu_adapter);
void shutdown();

bool create_surface();
void configure_surface(uint32_t fb_width, uint32_t fb_height, uint32_t pixel_width, uint32_t pixel_height,
                       bool force);
void resize(uint32_t fb_width, uint32_t fb_height, uint32_t pixel_width, uint32_t pixel_height, bool force);
bool reconfigure_surface(bool recreate);
void release_surface();

// Whether the window's display is in HDR (asked of the system at most once
// a second); always with VANTOR_HDR_FORCE, a developers' switch.
bool display_hdr();
void watch_display_hdr();
void set_hdr(bool on);
bool hdr_setting();
bool surface_hdr();

RenderTexture create_render_texture(uint32_t width, uint32_t height, bool multisampled);
const RenderTexture& present_source();
uint32_t present_sampler_mode();
float linear_white_nits();
wgpu::BindGroup make_copy_bind_group(const RenderTexture& target);
// Render worker only: the present source resampled to the viewport's size.
const RenderTexture& present_resample(const wgpu::CommandEncoder& encoder, const gfx::Viewport& destination);

const GraphicsConfig& graphics_config();
const Capabilities& capabilities();
wgpu::BackendType backend_type();
const wgpu::Instance& instance();
const wgpu::Adapter& adapter();
const wgpu::Device& device();
const wgpu::Queue& queue();
const wgpu::Surface& surface();
const wgpu::SurfaceCapabilities& surface_capabilities();
const RenderTexture& colour_target();
const RenderTexture& resolve_target();
const RenderTexture& depth_target();
// While HDR is shown on a surface that has no float format (VANTOR_HDR_FORCE
// on an SDR display): the RGBA16Float target of the surface's size that the
// present composes into and the frame dump reads, copied into the surface
// for the window. Empty otherwise: the present draws into the surface.
const RenderTexture& hdr_present_target();
const wgpu::BindGroupLayout& xfb_copy_layout();
const wgpu::RenderPipeline& xfb_copy_pipeline();
const wgpu::RenderPipeline& xfb_premultiplied_alpha_copy_pipeline();
// The format the surface is configured with: the SDR format, or the float
// format while HDR is shown. The XFB copy drawing into a target of that
// format, and into any other target (the SDR format's).
wgpu::TextureFormat present_format();
const wgpu::RenderPipeline& xfb_copy_pipeline_for(wgpu::TextureFormat target);
const wgpu::RenderPipeline& xfb_premultiplied_alpha_copy_pipeline_for(wgpu::TextureFormat target);
bool ready();

}  // namespace vantor::gpu
