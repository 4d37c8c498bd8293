// WebGPU instance, adapter, device and surface start-up, surface
// configuration with its HDR variant, and the render targets. Called by the
// renderer's start-up and shutdown, the window's size updates and the surface
// user event, all on the main thread.
#include "gfx/gpu.h"

#include "gfx/cache/gpu_cache.h"
#include "gfx/cache/gpu_prof.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu_names.h"
#include "gfx/gpu_pipelines.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "gfx/renderer_hooks.h"
#include "gfx/window.h"
#include "gx_runtime/runtime_signals.h"

#include <dawn/native/DawnNative.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vantor::gpu {

namespace {

// Brings WebGPU up in a fixed order: instance, surface, adapter, device, then pipelines, surface
// configuration and render targets. The results live in the variables below, which the accessors
// at the end hand out by reference. The main thread waits for the render worker to go idle before
// it replaces what the worker reads. A failed start-up attempt drops everything but the instance,
// so another backend can be tried. HDR changes do not touch the surface directly: they push a user
// event, and the next configuration settles the present format.
constexpr LogModule kLog{"vantor::gpu"};
// Adapter and device requests get five seconds each.
constexpr uint64_t kRequestTimeoutNs = 5'000'000'000ull;
// Display HDR is asked at most this often, and surface HDR changes requested
// at most this often.
constexpr uint64_t kHdrCheckIntervalMs = 1000;

// Everything below is written on the main thread while the render worker is
// idle; the worker reads it while it presents.
wgpu::Instance g_instance;
wgpu::Adapter g_adapter;
wgpu::AdapterInfo g_adapter_info;
wgpu::Device g_device;
wgpu::Queue g_queue;
wgpu::Surface g_surface;
// Filled for one pairing of surface and adapter. When cleared, its format count is 0, so
// surface_lists finds nothing.
wgpu::SurfaceCapabilities g_surface_caps;
Capabilities g_caps;
wgpu::BackendType g_backend_type = wgpu::BackendType::Undefined;
// Its surface_config keeps the SDR format even while HDR is shown; the render targets and the
// return to SDR depend on that.
GraphicsConfig g_config;
// Drawn with the configured sample count; g_resolve has the same size but always one sample per
// pixel.
RenderTexture g_colour;
RenderTexture g_resolve;
RenderTexture g_depth;
// Used only to log the present format when it changes, not at every configuration.
wgpu::TextureFormat g_last_present_format = wgpu::TextureFormat::Undefined;
// What the surface was last configured for, which can lag behind the setting and the display until
// the next configuration.
bool g_surface_hdr = false;
// Dawn reports unconfiguring a surface that was never configured as an error.
bool g_surface_configured = false;
Pipelines g_pipelines;
// The XFB copy for a surface configured in another format than the SDR one
// (HDR's float format): the present draws into the surface with these.
XfbCopyPipelines g_present_pipelines;
wgpu::TextureFormat g_present_format = wgpu::TextureFormat::Undefined;
RenderTexture g_resample_target;  // render worker only
// Initially whether VANTOR_HDR is set; changed by set_hdr on the main thread.
bool g_hdr_setting = std::getenv("VANTOR_HDR") != nullptr;
// A developers' switch: the display counts as in HDR whatever the system
// says (a virtual X server never does), so that the HDR output path runs.
const bool g_force_display_hdr = std::getenv("VANTOR_HDR_FORCE") != nullptr;
// While HDR is shown on a surface without a float format (as forced): the
// target the present composes into, copied into the surface afterwards.
RenderTexture g_hdr_target;
uint64_t g_last_hdr_request_ms = 0;
// Tells a first request from a repeated one, so that a change in the first second after start is
// not held back by the zero time above.
bool g_hdr_request_pushed = false;

// Read by Dawn's callbacks on whatever thread it calls them.
std::atomic<bool> g_ready{false};
// -1 not yet known, 0 off, 1 on; with the time it was last asked.
std::atomic<int> g_display_hdr{-1};
std::atomic<uint64_t> g_display_hdr_checked_ms{0};

LogLevel message_level(wgpu::LoggingType type) {
  const auto value = static_cast<uint32_t>(type);
  // Dawn's types 1 to 4 become levels 0 to 3, so a warning, 3, becomes 2. The cast relies on both
  // enums listing their levels in the same order. A value outside the range counts as fatal.
  if (value >= 1 && value <= 4) return static_cast<LogLevel>(value - 1);
  return LogLevel::Fatal;
}

void on_webgpu_message(wgpu::LoggingType type, wgpu::StringView message) {
  // A plain report, not log_fatal: only a callback that ends the process on
  // level 4 stops it.
  log_report(kLog, message_level(type), "WebGPU message: {}", message);
}

// A window another program destroyed, or a display that went away, takes
// the GPU's surface with it, and the device with that: the program then
// stops as it does for a closed window, and what the GPU says of it is no
// fault of the renderer's.
bool lost_with_the_window() {
  if (!window::gone()) return false;
  // The answer has a side effect: it also asks the program to quit. Call it only where a lost
  // window should end the run.
  gx_request_quit(QuitCause::window_destroyed);
  return true;
}

void on_uncaptured_error(const wgpu::Device&, wgpu::ErrorType type, wgpu::StringView message) {
  // The ready flag is tested first, so errors during start-up or shutdown neither ask for a quit
  // nor end the program; they are logged as warnings. Once ready, an error is fatal unless the
  // window has gone.
  const bool with_the_window = g_ready.load() && lost_with_the_window();
  if (g_ready.load() && !with_the_window)
    log_fatal(kLog, "WebGPU error {}: {}", static_cast<uint32_t>(type), message);
  log_report(kLog, with_the_window ? LogLevel::Info : LogLevel::Warning, "WebGPU error {}: {}",
             static_cast<uint32_t>(type), message);
}

void on_device_lost(const wgpu::Device&, wgpu::DeviceLostReason, wgpu::StringView message) {
  // Same rule as for uncaptured errors. Shutdown clears the ready flag before it lets the device
  // go, which keeps an intended loss from being treated as fatal.
  const bool with_the_window = g_ready.load() && lost_with_the_window();
  if (g_ready.load() && !with_the_window) log_fatal(kLog, "Device lost: {}", message);
  log_report(kLog, with_the_window ? LogLevel::Info : LogLevel::Warning, "Device lost: {}", message);
}

void drop_surface() {
  // The surface is unconfigured before its reference is dropped. The flag is reset with it, so a
  // second call does nothing.
  if (g_surface && g_surface_configured) g_surface.Unconfigure();
  g_surface_configured = false;
  g_surface = nullptr;
}

// The result is a view of the caller's text or of a literal, so the adapter information must
// outlive its use.
std::string_view or_unknown(wgpu::StringView view) {
  std::string_view text = to_string_view(view);
  return text.empty() ? std::string_view("Unknown") : text;
}

// A failed attempt leaves nothing that refers to the window the caller is
// about to destroy.
void release_attempt() {
  // The surface goes first, while the device it may be configured with still exists. The instance
  // is kept for the next attempt.
  drop_surface();
  g_surface_caps = {};
  g_queue = nullptr;
  // The device and the adapter must be emptied: the request functions judge success by whether
  // these handles are set, and a leftover one would make a failed retry look successful.
  g_device = nullptr;
  g_adapter = nullptr;
}

bool create_instance() {
  log_report(kLog, LogLevel::Info, "Creating WebGPU instance");
  // Waiting with a time limit, as both requests do, needs this instance feature.
  static const wgpu::InstanceFeatureName kTimedWait = wgpu::InstanceFeatureName::TimedWaitAny;
  dawn::native::DawnInstanceDescriptor dawn_desc;
  // This turns off the validation layers of the native graphics API. WebGPU's own validation is a
  // separate matter, decided when the device is requested.
  dawn_desc.backendValidationLevel = dawn::native::BackendValidationLevel::Disabled;
  dawn_desc.SetLoggingCallback(
      [](wgpu::LoggingType type, wgpu::StringView message) { on_webgpu_message(type, message); });
  wgpu::InstanceDescriptor desc{};
  // The chained descriptor is a local and has to live until CreateInstance returns.
  desc.nextInChain = &dawn_desc;
  desc.requiredFeatureCount = 1;
  desc.requiredFeatures = &kTimedWait;
  g_instance = wgpu::CreateInstance(&desc);
  if (!g_instance) {
    log_report(kLog, LogLevel::Error, "Failed to create WebGPU instance");
    return false;
  }
  return true;
}

bool request_adapter(wgpu::BackendType backend) {
  wgpu::RequestAdapterOptions options{};
  options.featureLevel = wgpu::FeatureLevel::Compatibility;
  options.powerPreference = wgpu::PowerPreference::HighPerformance;
  options.forceFallbackAdapter = false;
  options.backendType = backend;
  // The adapter must be able to present to this surface, which is why the surface is created
  // before the adapter is asked for.
  options.compatibleSurface = g_surface;
  log_report(kLog, LogLevel::Debug,
             "Requesting adapter\n  Feature level: {}\n  Power preference: {}\n  Backend: {}\n  Compatible "
             "surface: {}",
             feature_level_name(options.featureLevel), power_preference_name(options.powerPreference),
             backend_type_name(backend), static_cast<bool>(g_surface));

  // Shared with the callback: after a timed-out wait Dawn still calls it,
  // cancelled, when the instance goes, long after this frame has returned.
  struct Outcome {
    bool ran = false;
    wgpu::RequestAdapterStatus status{};
    std::string message;
  };
  const auto outcome = std::make_shared<Outcome>();
  // In this mode the callback runs inside WaitAny on the calling thread, so a successful answer
  // has set g_adapter by the time the wait returns.
  wgpu::Future future = g_instance.RequestAdapter(
      &options, wgpu::CallbackMode::WaitAnyOnly,
      [outcome](wgpu::RequestAdapterStatus status, wgpu::Adapter adapter, wgpu::StringView message) {
        outcome->ran = true;
        outcome->status = status;
        // Copied because the message is only valid during the callback, while the logging below
        // happens after it.
        outcome->message = std::string(to_string_view(message));
        if (status == wgpu::RequestAdapterStatus::Success) {
          g_adapter = std::move(adapter);
        } else {
          log_report(kLog, LogLevel::Debug, "Adapter request failed: {}: {}",
                     request_adapter_status_name(status), outcome->message);
        }
      });
  const wgpu::WaitStatus wait = g_instance.WaitAny(future, kRequestTimeoutNs);
  const bool ran = outcome->ran;
  if (wait != wgpu::WaitStatus::Success) {
    if (ran) {
      log_report(kLog, LogLevel::Debug,
                 "Failed to create adapter: wait status {}, request status {}, message: {}",
                 wait_status_name(wait), request_adapter_status_name(outcome->status), outcome->message);
    } else {
      log_report(kLog, LogLevel::Debug,
                 "Failed to create adapter: wait status {}, request callback did not complete",
                 wait_status_name(wait));
    }
    return false;
  }
  // A successful wait only means that the request finished. It may still have been refused, and
  // then no adapter was stored.
  if (!g_adapter) {
    if (ran) {
      log_report(kLog, LogLevel::Debug, "Failed to create adapter: request status {}, message: {}",
                 request_adapter_status_name(outcome->status), outcome->message);
    } else {
      log_report(kLog, LogLevel::Debug, "Failed to create adapter: request callback did not complete");
    }
    return false;
  }
  return true;
}

// Builds the limits to ask the device for. The result points at compat through its chain, so the
// caller must keep compat alive until the device request is over; initialize holds both as locals.
wgpu::Limits required_limits(const wgpu::Limits& supported, wgpu::CompatibilityModeLimits& compat) {
  // A limit the adapter reports as 0 is passed on as undefined, which leaves it at the default.
  auto defined = [](uint32_t value) { return value == 0 ? wgpu::kLimitU32Undefined : value; };
  wgpu::Limits limits{};
  limits.maxTextureDimension1D = defined(supported.maxTextureDimension1D);
  limits.maxTextureDimension2D = defined(supported.maxTextureDimension2D);
  limits.maxTextureDimension3D = defined(supported.maxTextureDimension3D);
  limits.maxTextureArrayLayers = defined(supported.maxTextureArrayLayers);
  limits.maxStorageBuffersPerShaderStage = 2;
  // For alignments a smaller value is the stronger demand, so the larger of the two is taken. An
  // adapter that supports 16 is asked for 64, and one that needs 256 is asked for 256. The storage
  // alignment works the same way with a floor of 16.
  limits.minUniformBufferOffsetAlignment = std::max<uint32_t>(supported.minUniformBufferOffsetAlignment, 64);
  limits.minStorageBufferOffsetAlignment = std::max<uint32_t>(supported.minStorageBufferOffsetAlignment, 16);
  // The compatibility-level storage-buffer limits of the vertex and fragment stages.
  compat.maxStorageBuffersInVertexStage = 2;
  compat.maxStorageTexturesInVertexStage = wgpu::kLimitU32Undefined;
  compat.maxStorageBuffersInFragmentStage = 2;
  compat.maxStorageTexturesInFragmentStage = wgpu::kLimitU32Undefined;
  limits.nextInChain = &compat;
  return limits;
}

// Picks from the adapter's features those the renderer uses, so the device is never asked for one
// the adapter lacks. It resets the capabilities first to clear the flags of an earlier attempt, so
// values such as the largest texture side must be filled in after this call.
std::vector<wgpu::FeatureName> required_features() {
  g_caps = {};
  const bool timestamps = std::getenv("VANTOR_GPU_TIME_LOG") != nullptr;
  wgpu::SupportedFeatures supported;
  g_adapter.GetFeatures(&supported);
  std::vector<wgpu::FeatureName> features;
  for (size_t i = 0; i < supported.featureCount; ++i) {
    const wgpu::FeatureName feature = supported.features[i];
    switch (feature) {
      case wgpu::FeatureName::CoreFeaturesAndLimits:
        g_caps.core_features_and_limits = true;
        break;
      case wgpu::FeatureName::TextureCompressionBC:
        g_caps.texture_compression_bc = true;
        break;
      case wgpu::FeatureName::TextureCompressionASTC:
        g_caps.texture_compression_astc = true;
        break;
      case wgpu::FeatureName::TextureComponentSwizzle:
        g_caps.texture_component_swizzle = true;
        break;
      // Requested without a capability flag. Dual-source blending is looked up on the finished
      // device instead.
      case wgpu::FeatureName::DualSourceBlending:
      case wgpu::FeatureName::ImplicitDeviceSynchronization:
        break;
      case wgpu::FeatureName::TimestampQuery:
        // The continue belongs to the loop and skips the push_back below, whereas a break leaves
        // only the switch and adds the feature. Timestamps are requested only when time logging is
        // switched on.
        if (!timestamps) continue;
        break;
      default:
        continue;
    }
    features.push_back(feature);
  }
  return features;
}

bool request_device(const std::vector<wgpu::FeatureName>& features, const wgpu::Limits& limits) {
  // Robustness stays on: generated shaders index arrays with values the game
  // supplies, and an out-of-range index must not read or write outside a
  // binding.
  // WebGPU's validation is skipped for speed; VANTOR_WEBGPU_VALIDATION keeps
  // it on, so that a test run reports every invalid call (each one ends the
  // program once the renderer is up).
  static const bool validate = std::getenv("VANTOR_WEBGPU_VALIDATION") != nullptr;
  std::vector<const char*> enabled = {
      "use_dxc",
      "use_user_defined_labels_in_backend",
      "allow_unsafe_apis",
      "disable_symbol_renaming",
      "enable_immediate_error_handling",
      "gl_allow_context_on_multi_threads",
  };
  // Must come before the pointer to the list is taken below, since adding an entry can move the
  // vector's storage.
  if (!validate) enabled.push_back("skip_validation");
  // With quantization off, GPU timestamps come back at full resolution rather than rounded.
  static const char* const kDisabledToggles[] = {"timestamp_quantization"};
  wgpu::DawnCacheDeviceDescriptor cache_desc;
  // Dawn offers its compiled blobs through these two callbacks, which capture nothing and only
  // pass keys and bytes to the cache. The cache must therefore stay usable as long as the device
  // exists.
  cache_desc.SetDawnLoadCacheDataCallback(
      [](std::span<const std::byte> key, std::span<std::byte> value) -> size_t {
        return cache::load(key.data(), key.size(), value.data(), value.size());
      });
  cache_desc.SetDawnStoreCacheDataCallback(
      [](std::span<const std::byte> key, std::span<const std::byte> value) {
        cache::store(key.data(), key.size(), value.data(), value.size());
      });
  wgpu::DawnTogglesDescriptor toggles;
  toggles.enabledToggleCount = enabled.size();
  toggles.enabledToggles = enabled.data();
  toggles.disabledToggleCount = std::size(kDisabledToggles);
  toggles.disabledToggles = kDisabledToggles;
  toggles.nextInChain = &cache_desc;

  wgpu::DeviceDescriptor desc{};
  // The chain runs from the device descriptor to the toggles to the cache callbacks. All three are
  // locals that stay in place until the wait below has ended.
  desc.nextInChain = &toggles;
  desc.requiredFeatureCount = features.size();
  desc.requiredFeatures = features.data();
  desc.requiredLimits = &limits;
  // A device loss can be reported at any moment and on any thread, not just inside a wait. That is
  // why the handler checks an atomic flag.
  desc.SetDeviceLostCallback(wgpu::CallbackMode::AllowSpontaneous, on_device_lost);
  desc.SetUncapturedErrorCallback(on_uncaptured_error);

  wgpu::Future future = g_adapter.RequestDevice(
      &desc, wgpu::CallbackMode::WaitAnyOnly,
      [](wgpu::RequestDeviceStatus status, wgpu::Device device, wgpu::StringView message) {
        if (status == wgpu::RequestDeviceStatus::Success) {
          g_device = std::move(device);
        } else {
          log_report(kLog, LogLevel::Warning, "Device request failed: {}", message);
        }
      });
  const wgpu::WaitStatus wait = g_instance.WaitAny(future, kRequestTimeoutNs);
  if (wait != wgpu::WaitStatus::Success) {
    log_report(kLog, LogLevel::Error, "Failed to create device: {}", wait_status_name(wait));
    return false;
  }
  // The wait can succeed although the request was refused; the stored device decides.
  return static_cast<bool>(g_device);
}

// Linear filtering with clamped edges, so sampling at the border of a target does not wrap to the
// other side. The targets made here have a single mip level, so the mipmap filter and the wide
// level range have no visible effect.
wgpu::Sampler make_target_sampler(const char* label) {
  wgpu::SamplerDescriptor desc{};
  desc.label = label;
  desc.addressModeU = wgpu::AddressMode::ClampToEdge;
  desc.addressModeV = wgpu::AddressMode::ClampToEdge;
  desc.addressModeW = wgpu::AddressMode::ClampToEdge;
  desc.magFilter = wgpu::FilterMode::Linear;
  desc.minFilter = wgpu::FilterMode::Linear;
  desc.mipmapFilter = wgpu::MipmapFilterMode::Linear;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 1000.0f;
  desc.maxAnisotropy = 1;
  return g_device.CreateSampler(&desc);
}

RenderTexture create_depth_target(uint32_t width, uint32_t height) {
  RenderTexture depth;
  wgpu::TextureDescriptor desc{};
  desc.label = "Depth texture";
  desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  desc.dimension = wgpu::TextureDimension::e2D;
  desc.size = {width, height, 1};
  desc.format = g_config.depth_format;
  desc.mipLevelCount = 1;
  // Attachments of one render pass must agree in size and sample count, so this follows the same
  // setting as the multisampled colour target.
  desc.sampleCount = g_config.msaa_samples;
  depth.texture = g_device.CreateTexture(&desc);
  wgpu::TextureViewDescriptor view_desc{};
  view_desc.label = "Depth texture view";
  view_desc.dimension = wgpu::TextureViewDimension::e2D;
  depth.view = depth.texture.CreateView(&view_desc);
  depth.width = width;
  depth.height = height;
  depth.format = desc.format;
  depth.sampler = make_target_sampler("Depth sampler");
  return depth;
}

uint64_t ticks_ms() { return SDL_GetTicks(); }

// Whether the surface offers the format. Without a surface, or before its capabilities are read,
// the answer is no.
bool surface_lists(wgpu::TextureFormat format) {
  for (size_t i = 0; i < g_surface_caps.formatCount; ++i) {
    if (g_surface_caps.formats[i] == format) return true;
  }
  return false;
}

// What the platform says about HDR on the window's display. SDL knows it
// where the window system tells (Wayland colour management, macOS, Windows);
// elsewhere, X11 among them, the display counts as not in HDR.
bool platform_display_hdr(SDL_Window* window) {
  if (window == nullptr) return false;
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  // SDL returns 0 for a display or property set it cannot give; both cases count as no HDR.
  if (display == 0) return false;
  const SDL_PropertiesID props = SDL_GetDisplayProperties(display);
  if (props == 0) return false;
  return SDL_GetBooleanProperty(props, SDL_PROP_DISPLAY_HDR_ENABLED_BOOLEAN, false);
}

}  // namespace

// Maps the numbered backend choice to Dawn's type. Numbers outside 1 to 7, 0 included, give the
// Null backend.
wgpu::BackendType backend_type_for(uint32_t backend_number) {
  switch (backend_number) {
    case 1:
      return wgpu::BackendType::D3D11;
    case 2:
      return wgpu::BackendType::D3D12;
    case 3:
      return wgpu::BackendType::Metal;
    case 4:
      return wgpu::BackendType::Vulkan;
    case 5:
      return wgpu::BackendType::OpenGL;
    case 6:
      return wgpu::BackendType::OpenGLES;
    case 7:
      return wgpu::BackendType::WebGPU;
    default:
      return wgpu::BackendType::Null;
  }
}

// Rules out at compile time the backends tied to another system: both Direct3D versions need
// Windows and Metal needs an Apple system. Everything else counts as possible, though requesting
// an adapter can still fail.
bool backend_possible_here(uint32_t backend_number) {
  switch (backend_type_for(backend_number)) {
    case wgpu::BackendType::D3D11:
    case wgpu::BackendType::D3D12:
#if defined(_WIN32)
      return true;
#else
      return false;
#endif
    case wgpu::BackendType::Metal:
#if defined(__APPLE__)
      return true;
#else
      return false;
#endif
    default:
      return true;
  }
}

// A software adapter is refused for backends 1 to 7 unless the caller allows it. Example: backend
// 4 with a CPU adapter is refused, while number 0, which maps to the Null backend, is let through.
bool refuse_cpu_adapter(uint32_t backend_number, bool allow_cpu_adapter, wgpu::AdapterType type) {
  return backend_number >= 1 && backend_number <= 7 && !allow_cpu_adapter && type == wgpu::AdapterType::CPU;
}

// The first 8-bit RGBA or BGRA entry wins in the surface's own order, and its sRGB form is turned
// into the plain one so that no sRGB encoding is applied on write. Example: BGRA8UnormSrgb
// followed by RGBA8Unorm gives BGRA8Unorm. Without such an entry the first format is taken, and an
// empty list gives Undefined.
wgpu::TextureFormat choose_surface_format(std::span<const wgpu::TextureFormat> formats) {
  for (wgpu::TextureFormat format : formats) {
    switch (format) {
      case wgpu::TextureFormat::RGBA8Unorm:
      case wgpu::TextureFormat::RGBA8UnormSrgb:
        return wgpu::TextureFormat::RGBA8Unorm;
      case wgpu::TextureFormat::BGRA8Unorm:
      case wgpu::TextureFormat::BGRA8UnormSrgb:
        return wgpu::TextureFormat::BGRA8Unorm;
      default:
        break;
    }
  }
  return formats.empty() ? wgpu::TextureFormat::Undefined : formats.front();
}

// Fifo is the last resort on both paths, because every surface supports it. Example: with vsync
// off and only Fifo and Mailbox listed, Vulkan gets Mailbox, but Metal skips it and ends with
// Fifo.
wgpu::PresentMode choose_present_mode(std::span<const wgpu::PresentMode> modes, bool vsync,
                                      wgpu::BackendType backend) {
  auto listed = [&](wgpu::PresentMode mode) { return std::ranges::find(modes, mode) != modes.end(); };
  if (vsync)
    return listed(wgpu::PresentMode::FifoRelaxed) ? wgpu::PresentMode::FifoRelaxed : wgpu::PresentMode::Fifo;
  if (backend != wgpu::BackendType::Metal && listed(wgpu::PresentMode::Mailbox))
    return wgpu::PresentMode::Mailbox;
  if (listed(wgpu::PresentMode::Immediate)) return wgpu::PresentMode::Immediate;
  return wgpu::PresentMode::Fifo;
}

// Centres the largest picture of the given shape in the target. Example: 640x480 in 1920x1080
// would need a height of 1440 at full width, so the height becomes 1080, the width 1440 and the
// left edge 240. In a 1000x1000 target the height is 750 and the top edge 125. A zero size gives a
// default viewport.
gfx::Viewport fit_viewport(uint32_t target_width, uint32_t target_height, uint32_t picture_width,
                           uint32_t picture_height) {
  if (target_width == 0 || target_height == 0 || picture_width == 0 || picture_height == 0) return {};
  uint32_t width = target_width;
  auto height = static_cast<uint32_t>(
      std::max<long>(1, std::lround(double(target_width) * double(picture_height) / double(picture_width))));
  if (height >= target_height) {
    height = target_height;
    // The clamp keeps the width from 1 to the target width, so the unsigned subtraction for the
    // left edge cannot wrap.
    width = static_cast<uint32_t>(
        std::clamp<long>(std::lround(double(picture_width) * double(target_height) / double(picture_height)),
                         1, long(target_width)));
  }
  // The integer halving keeps the origin on a whole pixel; an odd leftover pixel ends up on the
  // right or at the bottom.
  return gfx::Viewport{float((target_width - width) / 2),
                       float((target_height - height) / 2),
                       float(width),
                       float(height),
                       0.0f,
                       1.0f};
}

// One start-up attempt with one backend. On false the surface, adapter and device are gone, so the
// caller can call again with another backend; an instance made earlier is reused. Errors stay
// warnings until the very end, when the ready flag is set.
bool initialize(uint32_t backend_number, bool allow_cpu_adapter) {
  if (!g_instance && !create_instance()) return false;

  const wgpu::BackendType backend = backend_type_for(backend_number);
  log_report(kLog, LogLevel::Debug, "Attempting to initialize {}", backend_type_name(backend));

  if (!create_surface()) return false;
  if (!request_adapter(backend)) {
    release_attempt();
    return false;
  }

  g_adapter_info = {};
  g_adapter.GetInfo(&g_adapter_info);
  if (refuse_cpu_adapter(backend_number, allow_cpu_adapter, g_adapter_info.adapterType)) {
    log_report(kLog, LogLevel::Warning, "Ignoring CPU adapter: {}", or_unknown(g_adapter_info.device));
    g_adapter_info = {};
    release_attempt();
    return false;
  }
  // Taken from the adapter, not from the request, since the present mode choice depends on the
  // backend really in use.
  g_backend_type = g_adapter_info.backendType;
  log_report(kLog, LogLevel::Info, "Graphics adapter information\n  API: {}\n  Device: {} ({})\n  Driver: {}",
             backend_type_name(g_backend_type), or_unknown(g_adapter_info.device),
             adapter_type_name(g_adapter_info.adapterType), or_unknown(g_adapter_info.description));

  wgpu::Limits supported{};
  g_adapter.GetLimits(&supported);
  wgpu::CompatibilityModeLimits compat;
  const wgpu::Limits limits = required_limits(supported, compat);
  log_report(
      kLog, LogLevel::Info,
      "Using limits:\n  maxTextureDimension1D: {}\n  maxTextureDimension2D: {}\n  maxTextureDimension3D: {}\n"
      "  maxTextureArrayLayers: {}\n  maxStorageBuffersPerShaderStage: {}\n"
      "  minUniformBufferOffsetAlignment: {}\n  minStorageBufferOffsetAlignment: {}",
      limits.maxTextureDimension1D, limits.maxTextureDimension2D, limits.maxTextureDimension3D,
      limits.maxTextureArrayLayers, limits.maxStorageBuffersPerShaderStage,
      limits.minUniformBufferOffsetAlignment, limits.minStorageBufferOffsetAlignment);

  const std::vector<wgpu::FeatureName> features = required_features();
  // Pictures larger than this are refused before they are decoded for the GPU.
  if (supported.maxTextureDimension2D != 0) g_caps.max_texture_side = supported.maxTextureDimension2D;
  std::string feature_list;
  for (wgpu::FeatureName feature : features) {
    feature_list += "\n  ";
    feature_list += feature_name(feature);
  }
  log_report(kLog, LogLevel::Info, "Enabling features: {}", feature_list);

  if (!request_device(features, limits)) {
    release_attempt();
    return false;
  }
  // The callback set on the instance does not cover the device's messages, so the device gets its
  // own with the same handler.
  g_device.SetLoggingCallback(
      [](wgpu::LoggingType type, wgpu::StringView message) { on_webgpu_message(type, message); });
  g_queue = g_device.GetQueue();
  // The largest buffer the device takes caps what one picture may hold.
  wgpu::Limits granted{};
  if (g_device.GetLimits(&granted) == wgpu::Status::Success && granted.maxBufferSize != 0 &&
      granted.maxBufferSize != wgpu::kLimitU64Undefined)
    g_caps.max_buffer_bytes = granted.maxBufferSize;

  g_surface_caps = {};
  const wgpu::Status caps_status = g_surface.GetCapabilities(g_adapter, &g_surface_caps);
  if (caps_status != wgpu::Status::Success) {
    log_report(kLog, LogLevel::Error, "Failed to get surface capabilities: {}", status_name(caps_status));
    release_attempt();
    return false;
  }
  // An empty list would make the format choice return Undefined, which no pipeline or surface can
  // use. The attempt ends here instead.
  if (g_surface_caps.formatCount == 0) {
    log_report(kLog, LogLevel::Error, "Surface has no formats");
    release_attempt();
    return false;
  }
  if (g_surface_caps.presentModeCount == 0) {
    log_report(kLog, LogLevel::Error, "Surface has no present modes");
    release_attempt();
    return false;
  }

  const InitConfig& config = renderer_state().config;
  const wgpu::TextureFormat format =
      choose_surface_format({g_surface_caps.formats, g_surface_caps.formatCount});
  const wgpu::PresentMode present_mode = choose_present_mode(
      {g_surface_caps.presentModes, g_surface_caps.presentModeCount}, config.vsync, g_backend_type);
  log_report(kLog, LogLevel::Info, "Using surface format {}, present mode {}", texture_format_name(format),
             present_mode_name(present_mode));

  const WindowSize size = window::get_window_size();
  // A reference into g_config, so these writes are what configure_surface later starts from.
  wgpu::SurfaceConfiguration& surface_config = g_config.surface_config;
  surface_config = {};
  surface_config.device = g_device;
  surface_config.format = format;
  surface_config.usage = wgpu::TextureUsage::RenderAttachment;
  // Frame dumps read the surface back, which needs copy usage. It is not asked for otherwise.
  if (std::getenv("VANTOR_FRAME_DUMP") != nullptr) surface_config.usage |= wgpu::TextureUsage::CopySrc;
  surface_config.width = size.native_fb_width;
  surface_config.height = size.native_fb_height;
  surface_config.alphaMode = wgpu::CompositeAlphaMode::Auto;
  surface_config.presentMode = present_mode;
  // A setting of 0 means one sample per pixel here, and for anisotropy on the next line it means
  // 16.
  g_config.msaa_samples = config.msaa_samples == 0 ? 1 : config.msaa_samples;
  g_config.texture_anisotropy = config.max_anisotropy == 0 ? 16 : config.max_anisotropy;
  // Asks the device rather than the adapter, because only granted features may be used.
  g_config.dual_source_blending = g_device.HasFeature(wgpu::FeatureName::DualSourceBlending);
  if (g_config.dual_source_blending) {
    log_report(kLog, LogLevel::Info, "DualSourceBlending enabled (U8 constant dst-alpha)");
  } else {
    log_report(kLog, LogLevel::Warning,
               "DualSourceBlending unavailable — dst-alpha uses single-source fallback");
  }

  // Must precede configure_surface, which takes the copy layout from here when it builds the HDR
  // variants.
  g_pipelines = create_pipelines(g_device, format);
  webgpu::gpu_prof::initialize();

  gfx::render_worker::wait_idle();
  // Forced, because the window's pixel size was already written into the configuration above and
  // must not make this first call look like no change.
  configure_surface(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, true);
  g_ready.store(true);
  return true;
}

void shutdown() {
  // Device loss during release is only a warning from here on.
  g_ready.store(false);
  // The worker may still be presenting with the objects released below.
  gfx::render_worker::wait_idle();
  webgpu::gpu_prof::shutdown();
  g_pipelines = {};
  g_present_pipelines = {};
  g_present_format = wgpu::TextureFormat::Undefined;
  g_hdr_target = {};
  g_resample_target = {};
  g_colour = {};
  g_resolve = {};
  g_depth = {};
  g_queue = nullptr;
  // Comes before the device is let go, so that the surface can be unconfigured while its device
  // exists.
  drop_surface();
  g_surface_caps = {};
  // The configuration holds a reference of its own; without this line the device would outlive the
  // release on the next line.
  g_config.surface_config.device = nullptr;
  g_device = nullptr;
  g_adapter_info = {};
  g_adapter = nullptr;
  // Goes after everything created from it. An adapter callback left over from a timed-out wait can
  // run here, and it touches only its shared outcome and the log.
  g_instance = nullptr;
  g_last_present_format = wgpu::TextureFormat::Undefined;
  g_surface_hdr = false;
  // Closed after the device is released, since Dawn can reach the cache through the device's
  // callbacks until then. The HDR setting is not reset and carries over to a later start.
  cache::close();
}

bool create_surface() {
  SDL_Window* window = window::get_sdl_window();
  if (window == nullptr) {
    log_report(kLog, LogLevel::Error, "Failed to create surface: no window");
    return false;
  }
  // The native window comes from the window properties SDL gives for the
  // video driver in use.
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view driver_name = driver != nullptr ? driver : "";
  // Both are declared out here because the descriptor points at one of them until CreateSurface
  // has run.
  wgpu::SurfaceSourceXlibWindow xlib;
  wgpu::SurfaceSourceWaylandSurface wayland;
  wgpu::SurfaceDescriptor desc{};
  desc.label = "Surface";
  if (driver_name == "x11") {
    xlib.display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    xlib.window = static_cast<uint64_t>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (xlib.display != nullptr && xlib.window != 0) desc.nextInChain = &xlib;
  } else if (driver_name == "wayland") {
    wayland.display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr);
    wayland.surface = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr);
    if (wayland.display != nullptr && wayland.surface != nullptr) desc.nextInChain = &wayland;
  }
  // Any other video driver, an unknown one, or missing handles end here. The old surface is still
  // untouched at this point.
  if (desc.nextInChain == nullptr) {
    log_report(kLog, LogLevel::Error, "Failed to create surface: no native window for video driver {}",
               driver_name);
    return false;
  }
  // The old surface is let go before a new one is made for the same window, so the two never hold
  // it at once.
  drop_surface();
  g_surface = g_instance.CreateSurface(&desc);
  if (!g_surface) {
    log_report(kLog, LogLevel::Error, "Failed to create surface");
    return false;
  }
  return true;
}

// Applies sizes, present format and targets. It does not wait for the render worker, so each
// caller must do that first. Pixel sizes belong to the surface and the fb sizes to the render
// targets.
void configure_surface(uint32_t fb_width, uint32_t fb_height, uint32_t pixel_width, uint32_t pixel_height,
                       bool force) {
  // A zero size, as a minimised window can report, leaves the previous configuration as it is.
  if (!g_surface || !g_device || fb_width == 0 || fb_height == 0 || pixel_width == 0 || pixel_height == 0)
    return;
  wgpu::SurfaceConfiguration& surface_config = g_config.surface_config;
  bool flush_caches = true;
  // With all four sizes unchanged, an unforced call ends here. A forced one goes on but keeps the
  // caches, as nothing in them depends on anything that changed. Any difference in size flushes
  // them.
  if (pixel_width == surface_config.width && pixel_height == surface_config.height &&
      fb_width == g_colour.width) {
    if (fb_height == g_colour.height) {
      if (!force) return;
      flush_caches = false;
    }
  }
  if (flush_caches) {
    renderer_clear_texture_caches();
    gfx::clear_size_dependent_caches();
  }
  surface_config.width = pixel_width;
  surface_config.height = pixel_height;

  g_surface_hdr = g_hdr_setting ? display_hdr() : false;
  // The HDR format goes into this copy only, so that g_config keeps the SDR format.
  wgpu::SurfaceConfiguration configured = surface_config;
  const wgpu::TextureFormat present =
      g_surface_hdr ? wgpu::TextureFormat::RGBA16Float : surface_config.format;
  // Can be true only when HDR is forced by the environment, because otherwise display_hdr says no
  // for a surface without the float format. The surface then keeps its SDR format and the float
  // picture is composed in a target of its own.
  const bool offscreen = g_surface_hdr && !surface_lists(wgpu::TextureFormat::RGBA16Float);
  if (!offscreen) configured.format = present;
  if (present != g_last_present_format) {
    log_report(kLog, LogLevel::Info, "Present format {} (HDR {}{})", texture_format_name(present),
               g_surface_hdr ? "on" : "off", offscreen ? ", composed apart from the surface" : "");
    g_last_present_format = present;
  }
  // Rebuilt only for a new format. The set is kept when HDR goes off, so switching it on again
  // costs no pipeline creation.
  if (present != surface_config.format && g_present_pipelines.format != present)
    g_present_pipelines = create_xfb_copy_pipelines(g_device, g_pipelines.xfb_copy_layout, present);
  g_present_format = present;
  // Emptied at each configuration and made again only when needed, so an empty texture tells
  // readers that the present draws straight into the surface.
  g_hdr_target = {};
  if (offscreen) {
    wgpu::TextureDescriptor desc{};
    desc.label = "HDR present target";
    desc.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding |
                 wgpu::TextureUsage::CopySrc;
    desc.size = {pixel_width, pixel_height, 1};
    desc.format = present;
    g_hdr_target.texture = g_device.CreateTexture(&desc);
    g_hdr_target.view = g_hdr_target.texture.CreateView();
    g_hdr_target.width = pixel_width;
    g_hdr_target.height = pixel_height;
    g_hdr_target.format = present;
    g_hdr_target.sampler = make_target_sampler("HDR present target sampler");
  }
  g_surface.Configure(&configured);
  g_surface_configured = true;

  // The targets are replaced at every configuration, even at the same size. Views and bind groups
  // made from the old ones no longer show what is drawn.
  g_colour = create_render_texture(fb_width, fb_height, true);
  g_resolve = create_render_texture(fb_width, fb_height, false);
  g_depth = create_depth_target(fb_width, fb_height);
}

// Waits for the worker even if nothing turns out to have changed, because the comparison happens
// inside configure_surface.
void resize(uint32_t fb_width, uint32_t fb_height, uint32_t pixel_width, uint32_t pixel_height, bool force) {
  gfx::render_worker::wait_idle();
  configure_surface(fb_width, fb_height, pixel_width, pixel_height, force);
}

// Brings the surface in line with the window again. True means a surface exists, even if a zero
// window size kept it from being configured just now.
bool reconfigure_surface(bool recreate) {
  gfx::render_worker::wait_idle();
  if (!g_instance || !g_device) return false;
  // A window that cannot be shown gives up its surface. A later call finds none and creates it
  // anew, even without recreate.
  if (!window::window_presentable()) {
    drop_surface();
    return false;
  }
  if ((!g_surface || recreate) && !create_surface()) return false;
  const WindowSize size = window::get_window_size();
  if (size.fb_width != 0 && size.fb_height != 0) {
    configure_surface(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, true);
  }
  return true;
}

// Only the surface goes; the device, the pipelines and the render targets stay, so
// reconfigure_surface can pick up from here.
void release_surface() {
  gfx::render_worker::wait_idle();
  drop_surface();
}

// Answers from a stored value and asks SDL at most once a second. Example: after a check at 5000
// ms, a call at 5600 uses the stored answer and one at 6000 asks again. A surface without the
// float format gives no without asking, unless HDR is forced.
bool display_hdr() {
  if (g_force_display_hdr) return true;
  if (!surface_lists(wgpu::TextureFormat::RGBA16Float)) return false;
  const uint64_t now = ticks_ms();
  if (g_display_hdr.load() < 0 || now - g_display_hdr_checked_ms.load() >= kHdrCheckIntervalMs) {
    g_display_hdr_checked_ms.store(now);
    const int answer = platform_display_hdr(window::get_sdl_window()) ? 1 : 0;
    // The first check always differs from the initial -1, so it logs the state once even when HDR
    // is off.
    if (g_display_hdr.exchange(answer) != answer) {
      log_report(kLog, LogLevel::Info, "Display HDR {}", answer ? "on" : "off");
    }
  }
  return g_display_hdr.load() == 1;
}

// Meant to be called repeatedly: it compares the wanted state with the configured one and does
// nothing while they agree.
void watch_display_hdr() {
  if (!g_device || !g_surface) return;
  const bool wanted = g_hdr_setting ? display_hdr() : false;
  if (wanted == g_surface_hdr) return;
  const uint64_t now = ticks_ms();
  // The mismatch lasts until the event has been handled, so without this limit each call in
  // between would queue another request.
  if (g_hdr_request_pushed && now - g_last_hdr_request_ms < kHdrCheckIntervalMs) return;
  g_hdr_request_pushed = true;
  g_last_hdr_request_ms = now;
  window::push_user_event(1);
}

void set_hdr(bool on) {
  if (on == g_hdr_setting) return;
  g_hdr_setting = on;
  log_report(kLog, LogLevel::Info, "HDR {} (setting)", on ? "on" : "off");
  // Before a device exists the value is only stored, and the first configuration reads it. Unlike
  // the display watch, this request is not limited in rate.
  if (g_device) window::push_user_event(1);
}

bool hdr_setting() { return g_hdr_setting; }
// The setting and this state can differ, for example when HDR is wanted but the display is not in
// HDR.
bool surface_hdr() { return g_surface_hdr; }

RenderTexture create_render_texture(uint32_t width, uint32_t height, bool multisampled) {
  // The SDR format, even while HDR is on, since surface_config never holds the float one.
  const wgpu::TextureFormat format = g_config.surface_config.format;
  if (width == 0 || height == 0) {
    log_fatal(kLog, "Invalid render texture size! {}x{}, multisampled {}, format {}", width, height,
              multisampled, static_cast<uint32_t>(format));
  }
  RenderTexture target;
  wgpu::TextureDescriptor desc{};
  desc.label = "Render texture";
  desc.usage = wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::CopyDst |
               wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  desc.dimension = wgpu::TextureDimension::e2D;
  desc.size = {width, height, 1};
  desc.format = format;
  desc.mipLevelCount = 1;
  // With one sample configured, a multisampled request also gives a plain texture, which
  // present_source relies on.
  desc.sampleCount = multisampled ? g_config.msaa_samples : 1;
  target.texture = g_device.CreateTexture(&desc);
  wgpu::TextureViewDescriptor view_desc{};
  view_desc.label = "Render texture view";
  target.view = target.texture.CreateView(&view_desc);
  target.width = width;
  target.height = height;
  target.format = format;
  target.sampler = make_target_sampler("Render sampler");
  return target;
}

// A multisampled texture cannot go through the filtering samplers used here, so the resolved copy
// is shown. With one sample the colour target can be read directly.
const RenderTexture& present_source() { return g_config.msaa_samples > 1 ? g_resolve : g_colour; }
uint32_t present_sampler_mode() { return 0; }
float linear_white_nits() { return 80.0f; }

// Pairs a target's sampler and view for the XFB copy. The HDR copy pipelines are built with the
// same layout, so the bind group fits both sets.
wgpu::BindGroup make_copy_bind_group(const RenderTexture& target) {
  wgpu::BindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].sampler = target.sampler;
  entries[1].binding = 1;
  entries[1].textureView = target.view;
  wgpu::BindGroupDescriptor desc{};
  desc.layout = g_pipelines.xfb_copy_layout;
  desc.entryCount = 2;
  desc.entries = entries;
  return g_device.CreateBindGroup(&desc);
}

// Records a pass that scales the present source to the destination's size and returns the result.
// Nothing is submitted here; that is left to the owner of the encoder. The target is reused
// between frames, so the returned reference shows new contents after the next call.
const RenderTexture& present_resample(const wgpu::CommandEncoder& encoder, const gfx::Viewport& destination) {
  // Rounded to whole pixels and at least 1: 1439.6 becomes 1440 and 0.2 becomes 1.
  const auto w = static_cast<uint32_t>(std::max<long>(1, std::lroundf(std::max(destination.width, 1.0f))));
  const auto h = static_cast<uint32_t>(std::max<long>(1, std::lroundf(std::max(destination.height, 1.0f))));
  const RenderTexture& source = present_source();
  if (!g_resample_target.texture || g_resample_target.width != w || g_resample_target.height != h ||
      g_resample_target.format != source.format) {
    g_resample_target = create_render_texture(w, h, false);
  }
  if (!gfx::render_worker::on_worker_thread()) {
    log_fatal(kLog, "Present resample queue write must run on the render worker");
  }
  const ResampleUniforms uniforms{present_sampler_mode() == 1 ? 1u : 0u, float(w), float(h)};
  // A queue write takes effect before any command submitted later, not at this place in the
  // encoder. Two resamples in one submission would therefore both see the values written last.
  g_queue.WriteBuffer(g_pipelines.resample_uniforms, 0, &uniforms, sizeof(uniforms));

  wgpu::BindGroupEntry entries[3]{};
  entries[0].binding = 0;
  entries[0].buffer = g_pipelines.resample_uniforms;
  entries[0].offset = 0;
  entries[0].size = kResampleUniformBufferSize;
  entries[1].binding = 1;
  entries[1].sampler = source.sampler;
  entries[2].binding = 2;
  entries[2].textureView = source.view;
  wgpu::BindGroupDescriptor bind_desc{};
  bind_desc.layout = g_pipelines.resample_layout;
  bind_desc.entryCount = 3;
  bind_desc.entries = entries;
  // Made for each call because the source view changes whenever the targets are recreated.
  const wgpu::BindGroup bind_group = g_device.CreateBindGroup(&bind_desc);

  wgpu::RenderPassColorAttachment attachment{};
  attachment.view = g_resample_target.view;
  attachment.loadOp = wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  attachment.clearValue = {0.0, 0.0, 0.0, 0.0};
  wgpu::RenderPassDescriptor pass_desc{};
  pass_desc.label = "Present resample render pass";
  pass_desc.colorAttachmentCount = 1;
  pass_desc.colorAttachments = &attachment;
  pass_desc.timestampWrites = webgpu::gpu_prof::pass_timestamp_writes("Present resample");
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(g_pipelines.resample);
  pass.SetBindGroup(0, bind_group);
  // Fills the whole target. The destination's position is not used here and is left to the pass
  // that draws the result.
  pass.SetViewport(0.0f, 0.0f, float(w), float(h), 0.0f, 1.0f);
  // One triangle without a vertex buffer.
  pass.Draw(3, 1);
  pass.End();
  return g_resample_target;
}

// The accessors from here on return references to the variables themselves, so what a caller sees
// changes with a reconfiguration or a shutdown. Copy the handle to keep an object alive.
const GraphicsConfig& graphics_config() { return g_config; }
const Capabilities& capabilities() { return g_caps; }
wgpu::BackendType backend_type() { return g_backend_type; }
const wgpu::Instance& instance() { return g_instance; }
const wgpu::Adapter& adapter() { return g_adapter; }
const wgpu::Device& device() { return g_device; }
const wgpu::Queue& queue() { return g_queue; }
const wgpu::Surface& surface() { return g_surface; }
const wgpu::SurfaceCapabilities& surface_capabilities() { return g_surface_caps; }
const RenderTexture& colour_target() { return g_colour; }
const RenderTexture& resolve_target() { return g_resolve; }
const RenderTexture& depth_target() { return g_depth; }
// Its texture is empty unless HDR is being composed apart from the surface.
const RenderTexture& hdr_present_target() { return g_hdr_target; }
const wgpu::BindGroupLayout& xfb_copy_layout() { return g_pipelines.xfb_copy_layout; }
const wgpu::RenderPipeline& xfb_copy_pipeline() { return g_pipelines.xfb_copy; }
const wgpu::RenderPipeline& xfb_premultiplied_alpha_copy_pipeline() {
  return g_pipelines.xfb_copy_premultiplied;
}
wgpu::TextureFormat present_format() {
  // Before the first configuration the plain surface format stands in.
  return g_present_format != wgpu::TextureFormat::Undefined ? g_present_format
                                                            : g_config.surface_config.format;
}
// Returns the HDR variant only for the exact format it was built for; any other target gets the
// SDR pipeline. A pipeline must match the format of the attachment it draws into.
const wgpu::RenderPipeline& xfb_copy_pipeline_for(wgpu::TextureFormat target) {
  return target == g_present_pipelines.format ? g_present_pipelines.opaque : g_pipelines.xfb_copy;
}
const wgpu::RenderPipeline& xfb_premultiplied_alpha_copy_pipeline_for(wgpu::TextureFormat target) {
  return target == g_present_pipelines.format ? g_present_pipelines.premultiplied
                                              : g_pipelines.xfb_copy_premultiplied;
}
// True from the end of a successful initialize until shutdown begins.
bool ready() { return g_ready.load(); }

}  // namespace vantor::gpu
