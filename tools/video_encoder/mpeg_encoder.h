// An MPEG-1 video encoder: RGBA pictures to an MPEG-1 program stream file
// (ISO/IEC 11172), through libavcodec's MPEG-1 video encoder and
// libavformat's program stream muxer, without sound. The title video tool
// (tools/title_video) makes "res/video/title.mpg" with it, and the tests make
// their video fixtures with it, so that the program is tested on what the
// tool makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MpegEncoding {
  uint32_t width = 0;
  uint32_t height = 0;
  // Pictures a second: one of MPEG-1's rates (24, 25, 30, 50 or 60).
  int32_t frame_rate = 25;
  // The fixed quantiser scale, 1 (best) to 31.
  int32_t quality = 3;
  // Pictures from one key frame to the next, and the B pictures between
  // the others.
  int32_t key_interval = 12;
  int32_t b_frames = 2;
};

// Asks for picture `index` (0, 1, ...): fills `rgba` with width x height x 4
// bytes, rows top first, and returns true, or returns false when there are
// no more.
using MpegPictureSource = std::function<bool(int64_t index, std::vector<uint8_t>& rgba)>;

// Writes the pictures to "<path>.tmp" and renames it over `path` once whole.
// The number of pictures written, or -1 with `error` saying why (nothing is
// left at the path or its temporary name).
int64_t encode_mpeg_video(const std::string& path, const MpegEncoding& encoding,
                          const MpegPictureSource& source, std::string* error);

// One RGBA picture as BT.601 studio-range YCbCr 4:2:0 planes (chroma
// averaged over each 2 x 2 block), the decoder's conversion reversed.
void rgba_to_ycbcr420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* y, int32_t y_stride,
                      uint8_t* cb, int32_t cb_stride, uint8_t* cr, int32_t cr_stride);
