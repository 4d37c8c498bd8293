// Picture files: PNG read and write through libpng, DDS read, and the BC
// block decoders for callers that need plain pixels. The font, glyph and pack
// loaders, the front end and the picture art read pictures here; photo mode,
// the portrait makers and the prompt sheet's dump write them. Every function is stateless and safe on any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The largest side a picture file may declare for a use that stays on the
// processor (portraits, the picture art, the window icon); anything larger
// is refused before a byte is allocated for it.
inline constexpr uint32_t kMaxPictureSide = 16384;
// The largest side for a picture that becomes a texture (pack textures,
// font sheets, glyphs): the device's largest 2D texture (WebGPU's default,
// 8192, until the device exists), never above kMaxPictureSide. A larger
// picture could never be uploaded, so it is refused before it is decoded.
uint32_t gpu_picture_side();
// The device's largest 2D texture side, once the device exists (program
// entry, on the main thread); 0 changes nothing.
void set_gpu_picture_side(uint32_t side);

// The device's largest buffer (WebGPU's default, 256 MB, until the device
// exists): no picture for the GPU may hold more. 0 changes nothing.
uint64_t gpu_picture_bytes();
void set_gpu_picture_bytes(uint64_t bytes);

enum PackImageKind : uint32_t {
  kPackImageRgba8 = 0,
  kPackImageBc1 = 1,
  kPackImageBc2 = 2,
  kPackImageBc3 = 3,
  kPackImageBc7 = 7,
};

// What a picture file says of itself in its header, before a pixel of it is
// decoded: its sides, the kind of its pixels once read (RGBA8 for a PNG)
// and the levels it holds.
struct PictureShape {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t kind = kPackImageRgba8;
  uint32_t levels = 1;
};
// The bytes of a full RGBA8 level chain of these sides, down to 1 x 1.
uint64_t rgba8_chain_bytes(uint32_t width, uint32_t height);

// A reader's limits and its answer, for callers that budget their memory
// (the texture pack): the header is checked against `max_side`, then handed
// to `admit`, which may refuse the picture (saying why in its second
// argument) before any memory is taken for it. On false, `error` says why
// the picture was not read; the reader logs nothing itself.
struct PictureRequest {
  uint32_t max_side = kMaxPictureSide;
  std::function<bool(const PictureShape&, std::string&)> admit;
  // The pixels' vector is made large enough at once for the level chain the
  // caller will append (RGBA8 only), so that it never moves.
  bool room_for_levels = false;
  std::string error;
};

// Any PNG (palette, grey, 16-bit, with or without alpha) as RGBA8 with
// straight alpha, rows from the top. On failure width and height are left as
// they were; pixels are left as they were when the file is missing or not a
// PNG, and emptied when decoding fails part way. A file whose sides pass
// `max_side`, or a damaged one, is logged with its name and refused.
bool load_png_rgba(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   uint32_t max_side = kMaxPictureSide);
// The same under a request's limits; nothing is logged.
bool load_png_rgba(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   PictureRequest& request);

// Writes width x height RGB pixels (rows from the top) as a compressed PNG.
// The picture is made in memory, written to "<path>.tmp" and renamed over
// the path only when every byte reached the device (file_replace), so a
// failed write leaves any earlier file untouched and no temporary file. A
// failure of the PNG library or of the write is logged with the path.
bool png_write_rgb(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                   uint32_t height);
// The same for RGBA pixels, as an 8-bit RGBA PNG.
bool png_write_rgba(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                    uint32_t height);

// One texture-pack picture: every level one after another, level 0 first,
// each tightly packed (RGBA8, or 4 x 4 blocks of 8 bytes for BC1 and 16 for
// the others, with each side of a level at least 1).
struct PackImage {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_count = 1;
  uint32_t kind = kPackImageRgba8;
};

// Reads a DDS file: DXT1/3/5 and DX10 BC1/2/3/7 keep their blocks and all the
// levels the file holds; 32-bit uncompressed files give one RGBA8 level. On
// false, `error` (when given) says why, for the caller's log.
// Sides past `max_side` are refused before any level is read.
bool dds_read(const std::string& path, PackImage& image, std::string* error = nullptr,
              uint32_t max_side = kMaxPictureSide);
// The same under a request's limits (`room_for_levels` aside: a DDS file
// brings its own levels).
bool dds_read(const std::string& path, PackImage& image, PictureRequest& request);

// Decode one block into 4 x 4 RGBA8 pixels, four rows `stride` bytes apart.
void bc1_decode_block(const uint8_t* block, uint8_t* dst, size_t stride, bool force_four_colour);
void bc2_decode_block(const uint8_t* block, uint8_t* dst, size_t stride);
void bc3_decode_block(const uint8_t* block, uint8_t* dst, size_t stride);
void bc7_decode_block(const uint8_t* block, uint8_t* dst, size_t stride);

// The top level as width x height x 4 RGBA8 bytes; false when the image holds
// fewer bytes than its top level needs.
bool pack_image_to_rgba8(const PackImage& image, std::vector<uint8_t>& rgba);
