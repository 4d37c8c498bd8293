// Frame dumps: presented pictures written as small P6 PPM files into the
// folder that VANTOR_FRAME_DUMP names, for looking at a run afterwards. The
// presenter copies the surface texture into a readback buffer; when it is
// mapped, the pixels are point-sampled down, turned into 8-bit RGB and a
// detached thread writes the file.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::gfx::frame_dump {

struct Settings {
  std::string folder;  // empty: off
  uint32_t first = 0;
  uint32_t count = 600;
  uint32_t step = 1;
  int32_t width = 320;
  float paper_nits = 140.0f;
  float hdr_scale = 1.0f;
};
// Read once from the environment on first use.
const Settings& settings();
Settings settings_from(const char* folder, const char* first, const char* count, const char* step,
                       const char* width, const char* paper_nits, const char* hdr_scale);
bool should_dump(const Settings& settings, uint32_t n);

enum class PixelKind : uint8_t { Rgba8, Bgra8, Rgb10a2Pq, Rgba16Float };
// Point-samples `rows` (bytes_per_row apart) down by width / target width
// into packed RGB; `out_width`, `out_height` receive the output size.
std::vector<uint8_t> convert(const uint8_t* rows, uint32_t width, uint32_t height, uint32_t bytes_per_row,
                             PixelKind kind, const Settings& settings, uint32_t* out_width,
                             uint32_t* out_height);
// "P6\n{w} {h}\n255\n" and the pixels, written to `<path>.tmp` and renamed.
bool write_ppm(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);

// Worker: after composing into `surface`, records the readback when this
// presented picture is due; `map_pending` after the submit maps it.
void record(const wgpu::CommandEncoder& encoder, const wgpu::Texture& surface);
void map_pending();
void release();

}  // namespace vantor::gfx::frame_dump
