// The EFB colour readback: a CPU copy of the frame's colour picture for
// games that read the EFB pixel by pixel. The main thread asks for one (once
// or every frame); the render worker copies the present source into a
// mappable buffer (kept from frame to frame) after the frame's submission;
// the map callback packs the rows as tight RGBA8 under the readback mutex; the main thread copies the
// result out at its next frame end.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <vector>

// Main thread: a one-shot request, and the per-frame mode (on also requests).
void efb_readback_request_once();
void efb_readback_set_active(bool on);
bool efb_readback_active();

// Render worker, after the frame's submission: copies the present source.
void efb_readback_encode();
// The same from a given texture and device (tests and the worker above).
void efb_readback_encode_from(const wgpu::Device& device, const wgpu::Texture& source, uint32_t width,
                              uint32_t height, wgpu::TextureFormat format);
// The buffer map's callback.
void efb_readback_map_done(wgpu::MapAsyncStatus status, wgpu::StringView message);

// The latest pixels (RGBA8, tight rows) copied out under the mutex; false
// until a readback has completed. Each out place may be null.
bool efb_readback_result(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height);

// How many mappable buffers the readbacks have made since the last reset:
// one while the picture keeps its size.
uint64_t efb_readback_buffers_made();

// Forgets requests, buffer and result (tests).
void efb_readback_reset();
// The renderer's shutdown, before the device goes: a readback still mapping
// is ended now (its callback runs here), then everything is forgotten, so
// that no buffer outlives the device.
void efb_readback_shutdown();
