// Depth peek: on request, a CPU copy of the EFB depth in the console's 24-bit
// Z format. A compute pass turns the depth target of an EFB pass into Z
// values in a storage buffer, copied into one of three readback slots and
// mapped after the frame's submission; the map callback keeps the latest
// result. Requests come from the GX command processor (and, forced, from the
// renderer core when a colour readback is pending); the render worker
// encodes; the callback runs on whatever thread WebGPU delivers it.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vantor::gfx {

struct DepthPeekParams {
  uint32_t dst_size[2] = {};
  uint32_t src_size[2] = {};
  float offset[2] = {0.0f, 0.0f};
  float scale[2] = {1.0f, 1.0f};
};
static_assert(sizeof(DepthPeekParams) == 32);
static_assert(offsetof(DepthPeekParams, src_size) == 8);
static_assert(offsetof(DepthPeekParams, offset) == 16);
static_assert(offsetof(DepthPeekParams, scale) == 24);

inline constexpr uint32_t kDepthPeekSlots = 3;
// At most one unforced peek per 1/30 s.
inline constexpr uint64_t kDepthPeekIntervalNs = 33'333'333;

// What the module asks of its surroundings; empty entries take the process
// defaults (the steady clock, the window's size override, the VI's EFB size,
// the render worker's thread check). Tests inject a clock. The EFB size is
// asked when a peek is requested; without a size override it is also the
// size of the result.
struct DepthPeekEnvironment {
  uint64_t (*now_ns)() = nullptr;
  std::pair<uint32_t, uint32_t> (*size_override)() = nullptr;
  std::pair<uint32_t, uint32_t> (*efb_size)() = nullptr;
  bool (*on_render_worker)() = nullptr;
};
DepthPeekEnvironment& depth_peek_environment();

struct DepthPeekResult {
  std::vector<uint32_t> values;  // one 24-bit Z a texel, row by row
  uint32_t width = 0;
  uint32_t height = 0;
  bool ready = false;
};

// The mapping from destination to source texels for an EFB of `efb` size
// stretched over the source, as the renderer draws it.
DepthPeekParams depth_peek_params(uint32_t dst_width, uint32_t dst_height, uint32_t src_width,
                                  uint32_t src_height, uint32_t efb_width, uint32_t efb_height);

void depth_peek_initialize();
// From a given device (tests); `core_features` false leaves the peek off.
void depth_peek_initialize(const wgpu::Device& device, bool core_features);
void depth_peek_shutdown();
void depth_peek_reset();
void depth_peek_request();
void depth_peek_invalidate();
// Render worker: a peek of the depth target when one is due. True when one
// was encoded.
bool depth_peek_encode(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& depth, uint32_t width,
                       uint32_t height, uint32_t sample_count);
void depth_peek_start_map();
void depth_peek_map_callback(wgpu::MapAsyncStatus status, wgpu::StringView message, uint32_t slot);

// Copied out under the module's mutex.
DepthPeekResult depth_peek_result();
// A slot's state: 0 free, 1 encoded, 2 mapping (tests).
uint8_t depth_peek_slot_state(uint32_t slot);

}  // namespace vantor::gfx
