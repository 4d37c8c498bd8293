// Name tables for WebGPU values, indexed by their webgpu.h numbers.
#include "gfx/gpu_names.h"

#include <cstdint>
#include <span>

namespace vantor::gpu {

namespace {

// Turns a WebGPU enumeration value into its name by using the number as an index into a constant
// array. The public functions at the end of the file each hand their own array to one shared
// lookup, which gives back an empty view when the number is past the end. A name's position is its
// whole link to the value, so an entry added or dropped in the middle shifts every name after it.
// The arrays hold string literals, so a returned view stays valid for the life of the program.
template <typename Enum>
std::string_view lookup(std::span<const std::string_view> table, Enum value) {
  // As the index is unsigned, one upper bound test is enough; there is no negative case.
  const auto index = static_cast<uint32_t>(value);
  return index < table.size() ? table[index] : std::string_view{};
}

// Numbered as in webgpu.h, not as the renderer numbers its backends: Null is 1 here, while the
// renderer's kBackendNull is 8, which in this table reads OpenGLES. A renderer number has to go
// through backend_type_for first.
constexpr std::string_view kBackendTypes[] = {"Undefined", "Null",   "WebGPU", "D3D11",   "D3D12",
                                              "Metal",     "Vulkan", "OpenGL", "OpenGLES"};
// This enumeration starts at 1, so the empty first entry keeps the later names in step: CPU is
// found at 3.
constexpr std::string_view kAdapterTypes[] = {"", "DiscreteGPU", "IntegratedGPU", "CPU", "Unknown"};
constexpr std::string_view kPowerPreferences[] = {"Undefined", "LowPower", "HighPerformance"};
constexpr std::string_view kFeatureLevels[] = {"Undefined", "Compatibility", "Core"};
constexpr std::string_view kWaitStatuses[] = {"", "Success", "TimedOut", "Error"};
// CallbackCancelled at 2 moves Error to 4, so this table cannot be shared with the wait statuses,
// where Error is 3.
constexpr std::string_view kRequestStatuses[] = {"", "Success", "CallbackCancelled", "Unavailable", "Error"};
constexpr std::string_view kStatuses[] = {"", "Success", "Error"};
constexpr std::string_view kPresentModes[] = {"Undefined", "Fifo", "FifoRelaxed", "Immediate", "Mailbox"};
// 23 entries: the empty one at 0, then 1 to 22. TextureComponentSwizzle is 22; the value 23
// already fails the bound test.
constexpr std::string_view kFeatures[] = {
    "",
    "CoreFeaturesAndLimits",
    "DepthClipControl",
    "Depth32FloatStencil8",
    "TextureCompressionBC",
    "TextureCompressionBCSliced3D",
    "TextureCompressionETC2",
    "TextureCompressionASTC",
    "TextureCompressionASTCSliced3D",
    "TimestampQuery",
    "IndirectFirstInstance",
    "ShaderF16",
    "RG11B10UfloatRenderable",
    "BGRA8UnormStorage",
    "Float32Filterable",
    "Float32Blendable",
    "ClipDistances",
    "DualSourceBlending",
    "Subgroups",
    "TextureFormatsTier1",
    "TextureFormatsTier2",
    "PrimitiveIndex",
    "TextureComponentSwizzle",
};
// Two names to a row, so row n counted from 0 holds the values 2n and 2n + 1: RGBA8Unorm opens row
// 11 and is 22. Keeping the pairs makes a position easy to check.
constexpr std::string_view kTextureFormats[] = {
    "Undefined",       "R8Unorm",
    "R8Snorm",         "R8Uint",
    "R8Sint",          "R16Unorm",
    "R16Snorm",        "R16Uint",
    "R16Sint",         "R16Float",
    "RG8Unorm",        "RG8Snorm",
    "RG8Uint",         "RG8Sint",
    "R32Float",        "R32Uint",
    "R32Sint",         "RG16Unorm",
    "RG16Snorm",       "RG16Uint",
    "RG16Sint",        "RG16Float",
    "RGBA8Unorm",      "RGBA8UnormSrgb",
    "RGBA8Snorm",      "RGBA8Uint",
    "RGBA8Sint",       "BGRA8Unorm",
    "BGRA8UnormSrgb",  "RGB10A2Uint",
    "RGB10A2Unorm",    "RG11B10Ufloat",
    "RGB9E5Ufloat",    "RG32Float",
    "RG32Uint",        "RG32Sint",
    "RGBA16Unorm",     "RGBA16Snorm",
    "RGBA16Uint",      "RGBA16Sint",
    "RGBA16Float",     "RGBA32Float",
    "RGBA32Uint",      "RGBA32Sint",
    "Stencil8",        "Depth16Unorm",
    "Depth24Plus",     "Depth24PlusStencil8",
    "Depth32Float",    "Depth32FloatStencil8",
    "BC1RGBAUnorm",    "BC1RGBAUnormSrgb",
    "BC2RGBAUnorm",    "BC2RGBAUnormSrgb",
    "BC3RGBAUnorm",    "BC3RGBAUnormSrgb",
    "BC4RUnorm",       "BC4RSnorm",
    "BC5RGUnorm",      "BC5RGSnorm",
    "BC6HRGBUfloat",   "BC6HRGBFloat",
    "BC7RGBAUnorm",    "BC7RGBAUnormSrgb",
    "ETC2RGB8Unorm",   "ETC2RGB8UnormSrgb",
    "ETC2RGB8A1Unorm", "ETC2RGB8A1UnormSrgb",
    "ETC2RGBA8Unorm",  "ETC2RGBA8UnormSrgb",
    "EACR11Unorm",     "EACR11Snorm",
    "EACRG11Unorm",    "EACRG11Snorm",
    "ASTC4x4Unorm",    "ASTC4x4UnormSrgb",
    "ASTC5x4Unorm",    "ASTC5x4UnormSrgb",
    "ASTC5x5Unorm",    "ASTC5x5UnormSrgb",
    "ASTC6x5Unorm",    "ASTC6x5UnormSrgb",
    "ASTC6x6Unorm",    "ASTC6x6UnormSrgb",
    "ASTC8x5Unorm",    "ASTC8x5UnormSrgb",
    "ASTC8x6Unorm",    "ASTC8x6UnormSrgb",
    "ASTC8x8Unorm",    "ASTC8x8UnormSrgb",
    "ASTC10x5Unorm",   "ASTC10x5UnormSrgb",
    "ASTC10x6Unorm",   "ASTC10x6UnormSrgb",
    "ASTC10x8Unorm",   "ASTC10x8UnormSrgb",
    "ASTC10x10Unorm",  "ASTC10x10UnormSrgb",
    "ASTC12x10Unorm",  "ASTC12x10UnormSrgb",
    "ASTC12x12Unorm",  "ASTC12x12UnormSrgb",
};
// The values run from 0 to 101, so a lost or extra entry stops the build. Two swapped names would
// still pass.
static_assert(std::size(kTextureFormats) == 102);

}  // namespace

// The array converts to a span that carries its own length, so the bound tested is that of this
// table.
std::string_view backend_type_name(wgpu::BackendType type) { return lookup(kBackendTypes, type); }
std::string_view adapter_type_name(wgpu::AdapterType type) { return lookup(kAdapterTypes, type); }
std::string_view power_preference_name(wgpu::PowerPreference preference) {
  return lookup(kPowerPreferences, preference);
}
std::string_view feature_level_name(wgpu::FeatureLevel level) { return lookup(kFeatureLevels, level); }
std::string_view wait_status_name(wgpu::WaitStatus status) { return lookup(kWaitStatuses, status); }
std::string_view request_adapter_status_name(wgpu::RequestAdapterStatus status) {
  return lookup(kRequestStatuses, status);
}
std::string_view status_name(wgpu::Status status) { return lookup(kStatuses, status); }
std::string_view present_mode_name(wgpu::PresentMode mode) { return lookup(kPresentModes, mode); }
std::string_view texture_format_name(wgpu::TextureFormat format) { return lookup(kTextureFormats, format); }
std::string_view feature_name(wgpu::FeatureName feature) { return lookup(kFeatures, feature); }

}  // namespace vantor::gpu
