// A photo's way from the GPU to its file: the readback of the shown picture
// into a mappable buffer (rows padded to 256 bytes), its rows turned into
// 8-bit RGB (from RGBA16Float, BGRA or RGBA), and the writer thread that
// writes the PNG picture through "<path>.tmp". The counts of saved and failed
// pictures live here, where a save ends. The render worker starts readbacks;
// the map callback may run on any thread.
#pragma once

#include "gfx/frame/texture_ref.h"

#include <webgpu/webgpu_cpp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor::gfx::photo {

struct PhotoReadback {
  wgpu::Buffer buffer;
  std::string path;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_row = 0;
  uint64_t size = 0;
  bool half_float = false;  // RGBA16Float pixels
  bool blue_first = false;  // BGRA8 pixels
};

// The bytes of one pixel of the picture (8 for RGBA16Float, else 4) and of
// one row of the readback: a multiple of 256.
uint32_t readback_pixel_bytes(wgpu::TextureFormat format);
uint32_t readback_row_bytes(uint32_t width, wgpu::TextureFormat format);
// One half-float channel as an 8-bit value: 0 for a negative one, 255 from
// 1.0 up (the top exponent counts as 1.0).
uint8_t half_to_unorm8(uint16_t half);
// The mapped rows as width x height RGB pixels, alpha dropped.
std::vector<uint8_t> readback_rgb(const uint8_t* rows, uint32_t width, uint32_t height,
                                  uint32_t bytes_per_row, bool half_float, bool blue_first);

// Copies the picture into a new readback buffer with `encoder` (worker);
// null without a picture (counted as a failed save, and logged).
std::unique_ptr<PhotoReadback> save(const wgpu::CommandEncoder& encoder, const SharedTexture& picture,
                                    const std::string& path);
// After the encoder's submit: maps the buffer; its callback hands the pixels
// to a writer thread.
void start_readback(std::unique_ptr<PhotoReadback> readback);
// Writes the picture on a thread of its own; the counts follow its result.
void write_picture(std::string path, std::vector<uint8_t> rgb, uint32_t width, uint32_t height);

// A save that will write nothing, with why.
void save_failed(const std::string& path, const char* why);
uint32_t saved_pictures();
uint32_t failed_saves();
// Waits until no readback and no writer is left, at most `bound`,
// processing the GPU's events meanwhile; false when some were still going.
bool wait_for_saves(std::chrono::milliseconds bound);
void reset_counts();

}  // namespace vantor::gfx::photo
