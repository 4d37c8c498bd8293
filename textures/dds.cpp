// DDS input for texture packs: block-compressed files keep their blocks and
// every level the file holds; uncompressed 32-bit files give one RGBA8 level.
// Pack files come from users, so the header is checked whole and the sides
// capped before any pixel memory is taken, and only the bytes the kept levels
// need are read.
#include "textures/image_io.h"
#include "textures/texel_codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>

using textures_detail::load_le32;

namespace {

// The start of a DDS file: magic, the 124-byte header, and the extended
// header that follows when the FourCC is "DX10". All fields little-endian.
struct DdsFileHeader {
  uint32_t magic;
  uint32_t header_size;
  uint32_t flags;
  uint32_t height;
  uint32_t width;
  uint32_t pitch_or_linear_size;
  uint32_t depth;
  uint32_t mip_count;
  uint32_t reserved1[11];
  uint32_t format_size;
  uint32_t format_flags;
  uint32_t fourcc;
  uint32_t rgb_bit_count;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
  uint32_t alpha_mask;
  uint32_t caps[4];
  uint32_t reserved2;
  // Extended header
  uint32_t dxgi_format;
  uint32_t resource_dimension;
  uint32_t misc_flags;
  uint32_t array_size;
  uint32_t misc_flags2;
};
// The struct is filled by one memcpy from 37 packed words, so it may hold no padding: 4 bytes of
// magic, 124 of header and 20 of extended header make 148. The offset checks below pin the fields
// the reader depends on.
static_assert(sizeof(DdsFileHeader) == 148);
static_assert(offsetof(DdsFileHeader, header_size) == 4);
static_assert(offsetof(DdsFileHeader, flags) == 8);
static_assert(offsetof(DdsFileHeader, height) == 12);
static_assert(offsetof(DdsFileHeader, width) == 16);
static_assert(offsetof(DdsFileHeader, mip_count) == 28);
static_assert(offsetof(DdsFileHeader, format_flags) == 80);
static_assert(offsetof(DdsFileHeader, fourcc) == 84);
static_assert(offsetof(DdsFileHeader, rgb_bit_count) == 88);
static_assert(offsetof(DdsFileHeader, red_mask) == 92);
static_assert(offsetof(DdsFileHeader, dxgi_format) == 128);

// Where the pixels start when there is no extended header. A DX10 file's pixels start at the
// larger offset below.
constexpr size_t kBasicHeaderBytes = 128;
constexpr size_t kExtendedHeaderBytes = 148;
// Unless this bit is set in flags, mip_count is ignored and the file counts as having one level.
constexpr uint32_t kMipCountValid = 0x20000;
constexpr uint32_t kHasFourcc = 0x4;

// Packs the first character into the lowest byte, which matches a little-endian load of the same
// four bytes: "DXT1" gives 0x31545844. The array parameter rejects literals of any other length at
// compile time.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Fills the header from file bytes field by field; bytes past `length` stay 0.
DdsFileHeader parse_header(const uint8_t* bytes, size_t length) {
  uint32_t words[sizeof(DdsFileHeader) / 4] = {};
  // Only whole words are taken. With 130 bytes the last word read is number 31, which ends at byte
  // 128, and the two odd bytes are dropped. Loading word by word also keeps the result independent
  // of the host's byte order.
  for (size_t i = 0; i * 4 + 4 <= std::min(length, sizeof words); ++i) words[i] = load_le32(bytes + i * 4);
  DdsFileHeader header;
  std::memcpy(&header, words, sizeof header);
  return header;
}

// Undoes fourcc() for error messages, lowest byte first. Bytes outside printable ASCII become '?',
// so a damaged file cannot put control characters into the text.
std::string fourcc_text(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = char((code >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

// The outcome of the format choice: the image kind and the byte where the first level starts. The
// offset also tells a legacy file from a DX10 one when the channel order is settled after the
// read.
struct Layout {
  uint32_t kind;
  size_t data_offset;
};

// Returns false so that a rejection is a single return statement; with a null error the message is
// dropped.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// Forwards to the request form with the side limit set. The message is moved out only on failure,
// so after a success the caller's error string keeps whatever it held.
bool dds_read(const std::string& path, PackImage& image, std::string* error, uint32_t max_side) {
  PictureRequest request;
  request.max_side = max_side;
  const bool ok = dds_read(path, image, request);
  if (!ok && error != nullptr) *error = std::move(request.error);
  return ok;
}

// Works from cheap checks to costly ones: file size, header, format, sides, level sizes, the
// caller's consent, then pixels. The image is written only after the last step that can fail, so a
// failed read leaves it as it was.
bool dds_read(const std::string& path, PackImage& image, PictureRequest& request) {
  request.error.clear();
  std::string* error = &request.error;
  uint32_t max_side = request.max_side;
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(error, "cannot open the file");
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  // tellg gives -1 on failure, which would turn into a huge size in the unsigned conversion below.
  if (end < 0) return fail(error, "cannot read the file's size");
  const uint64_t file_size = uint64_t(end);
  // A file of exactly 128 bytes is refused too, since it has a header but no pixels. This also
  // keeps the later subtraction of the data offset from wrapping.
  if (file_size <= kBasicHeaderBytes)
    return fail(error, fmt::format("{} bytes is too short for a DDS file", file_size));

  uint8_t head[kExtendedHeaderBytes] = {};
  // A valid legacy file can be shorter than the extended header: one 4x4 DXT1 level makes 136
  // bytes. In such files the bytes after 128 are pixels that land in the extended fields, which
  // are looked at only for DX10.
  const size_t head_length = size_t(std::min<uint64_t>(file_size, kExtendedHeaderBytes));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(head), std::streamsize(head_length))) {
    return fail(error, "short read of the header");
  }
  const DdsFileHeader h = parse_header(head, head_length);
  if (h.magic != fourcc("DDS ")) return fail(error, "not a DDS file");
  if (h.header_size != 124) return fail(error, fmt::format("header size {}, expected 124", h.header_size));

  // A count of 0 with the flag set still means one level, so the level loop always has a reachable
  // end count.
  const uint32_t declared_levels = (h.flags & kMipCountValid) ? std::max(h.mip_count, 1u) : 1;

  Layout layout{};
  if (h.format_flags & kHasFourcc) {
    if (h.fourcc == fourcc("DXT1"))
      layout = {kPackImageBc1, kBasicHeaderBytes};
    else if (h.fourcc == fourcc("DXT3"))
      layout = {kPackImageBc2, kBasicHeaderBytes};
    else if (h.fourcc == fourcc("DXT5"))
      layout = {kPackImageBc3, kBasicHeaderBytes};
    else if (h.fourcc == fourcc("DX10")) {
      // Without this test the subtraction of the 148-byte offset could wrap. A file of exactly 148
      // bytes passes here and fails below, where no level fits.
      if (file_size < kExtendedHeaderBytes) return fail(error, "file ends inside the DX10 header");
      switch (h.dxgi_format) {
        // Both numbers of a pair lead to the same kind, so the image does not record which of the
        // two the file named.
        case 71:
        case 72:
          layout = {kPackImageBc1, kExtendedHeaderBytes};
          break;
        case 74:
        case 75:
          layout = {kPackImageBc2, kExtendedHeaderBytes};
          break;
        case 77:
        case 78:
          layout = {kPackImageBc3, kExtendedHeaderBytes};
          break;
        case 98:
        case 99:
          layout = {kPackImageBc7, kExtendedHeaderBytes};
          break;
        case 28:
        case 29:
          layout = {kPackImageRgba8, kExtendedHeaderBytes};
          break;
        default:
          return fail(error, fmt::format("unsupported DXGI format {}", h.dxgi_format));
      }
    } else {
      return fail(error, fmt::format("unsupported FourCC '{}'", fourcc_text(h.fourcc)));
    }
  } else if (h.rgb_bit_count == 32) {
    layout = {kPackImageRgba8, kBasicHeaderBytes};
  } else {
    return fail(error, fmt::format("uncompressed {}-bit pixels (only 32-bit is read)", h.rgb_bit_count));
  }

  if (h.width == 0 || h.height == 0)
    return fail(error, fmt::format("empty picture {}x{}", h.width, h.height));
  // The caller can lower the limit but not raise it above the reader's own cap.
  max_side = std::min(max_side, kMaxPictureSide);
  if (h.width > max_side || h.height > max_side) {
    return fail(
        error, fmt::format("{}x{} is larger than the limit of {}x{}", h.width, h.height, max_side, max_side));
  }
  const uint64_t available = file_size - layout.data_offset;

  uint64_t data_bytes = 0;
  uint32_t levels = 0;
  if (layout.kind == kPackImageRgba8) {
    // Widening the first factor makes the whole product 64-bit.
    data_bytes = uint64_t(h.width) * h.height * 4;
    if (available < data_bytes) {
      return fail(error, fmt::format("{}x{} needs {} pixel bytes, the file holds {}", h.width, h.height,
                                     data_bytes, available));
    }
    levels = 1;  // further levels of an uncompressed file are not used
  } else {
    // Only the first level has to be made of whole blocks; smaller levels are rounded up to them
    // below.
    if (h.width % 4 != 0 || h.height % 4 != 0) {
      return fail(error, fmt::format("{}x{} is not a multiple of 4 on both sides", h.width, h.height));
    }
    const uint64_t block_bytes = layout.kind == kPackImageBc1 ? 8 : 16;
    for (uint32_t i = 0;; ++i) {
      const uint32_t w = h.width >> i, hh = h.height >> i;
      // Partial blocks count as whole ones. A 16x8 BC1 picture has levels of 64, 16, 8, 8 and 8
      // bytes, 104 in all; the last one has a shifted height of 0, which max turns into 1.
      const uint64_t level = uint64_t((std::max(w, 1u) + 3) / 4) * ((std::max(hh, 1u) + 3) / 4) * block_bytes;
      // A chain cut short keeps its complete levels: with 70 bytes for that 16x8 picture, the
      // first level fits and the second would need 80, so one level is kept.
      if (data_bytes + level > available) break;
      data_bytes += level;
      ++levels;
      // Stopping at 1x1 bounds the loop whatever level count the header declares, and keeps the
      // shift below 32.
      if ((w <= 1 && hh <= 1) || levels == declared_levels) break;
    }
    if (levels == 0) return fail(error, "the file ends before the first level is complete");
  }

  // The caller is asked once the shape and level count are known but before the pixel buffer
  // exists, so a refusal costs no pixel memory. Its reason becomes the error text.
  if (request.admit) {
    std::string why;
    if (!request.admit(PictureShape{h.width, h.height, layout.kind, levels}, why)) return fail(error, why);
  }
  std::vector<uint8_t> pixels(data_bytes);
  file.seekg(std::streamoff(layout.data_offset));
  if (!file.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(data_bytes))) {
    return fail(error, "short read of the pixel data");
  }
  // Legacy uncompressed files with red in bits 16-23 are stored B, G, R, A.
  if (layout.kind == kPackImageRgba8 && layout.data_offset == kBasicHeaderBytes && h.red_mask == 0x00FF0000) {
    // In little-endian order that mask puts red in the third byte, so exchanging bytes 0 and 2
    // gives R, G, B, A. DX10 files skip this because their format number already fixes the order.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  }

  image.pixels = std::move(pixels);
  image.width = h.width;
  image.height = h.height;
  image.mip_count = levels;
  image.kind = layout.kind;
  return true;
}
