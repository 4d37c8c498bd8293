// The BP registers that make the front end look at guest memory: texture
// images, TLUT loads and EFB copies to textures or to the external frame
// buffer.
#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

#include "gx_runtime/frontend/frontend_internal.h"

namespace {

// Turns BP register writes into records of the guest memory they name. frontend_bp_write stores
// each word in the shadow and queues its register event first, then acts on the register. Size,
// stride, scale and destination registers only fill the copy state, which a write to 0x52 then
// uses to make the copy. An image register resolves its texture once the other register of its
// pair has been written, and 0x65 loads a TLUT from the source left in 0x64. Results land in the
// shared context and, while the event queue has room, in events.
struct TileSize {
  uint32_t format;
  uint8_t block_w, block_h, bytes;
};

constexpr TileSize TILE_TABLE[] = {
    {0x0, 8, 8, 32},  {0x8, 8, 8, 32},  {0xE, 8, 8, 32},  {0x20, 8, 8, 32}, {0x30, 8, 8, 32},
    {0x1, 8, 4, 32},  {0x2, 8, 4, 32},  {0x9, 8, 4, 32},  {0x11, 8, 4, 32}, {0x22, 8, 4, 32},
    {0x27, 8, 4, 32}, {0x28, 8, 4, 32}, {0x29, 8, 4, 32}, {0x2A, 8, 4, 32}, {0x39, 8, 4, 32},
    {0x3A, 8, 4, 32}, {0x3, 4, 4, 32},  {0x4, 4, 4, 32},  {0x5, 4, 4, 32},  {0xA, 4, 4, 32},
    {0x13, 4, 4, 32}, {0x23, 4, 4, 32}, {0x2B, 4, 4, 32}, {0x2C, 4, 4, 32}, {0x3C, 4, 4, 32},
    {0x6, 4, 4, 64},  {0x16, 4, 4, 64},
};

// The table by format, each block side as a shift (they are powers of two),
// for the lookup of every texture a draw binds.
struct TileShift {
  uint8_t known, shift_w, shift_h, bytes;
};
// Built at compile time and indexed by format; a format that TILE_TABLE lacks keeps known at 0,
// which gx_texture_byte_size takes as a refusal.
constexpr auto TILE_SHIFTS = [] {
  std::array<TileShift, 64> shifts{};
  for (const TileSize& t : TILE_TABLE)
    shifts[t.format] = {1, static_cast<uint8_t>(std::countr_zero(t.block_w)),
                        static_cast<uint8_t>(std::countr_zero(t.block_h)), t.bytes};
  return shifts;
}();
// A block side that is no power of two would still get a shift from countr_zero, but block counts
// made with it would be wrong, so a bad table entry stops the build.
static_assert(std::all_of(std::begin(TILE_TABLE), std::end(TILE_TABLE), [](const TileSize& t) {
  return t.format < 64 && std::has_single_bit(t.block_w) && std::has_single_bit(t.block_h);
}));

// Both copy tables are indexed by the four-bit f of frontend_efb_copy, which replaces values above
// 12 before they can index past the end.
constexpr uint32_t COLOUR_COPY_FORMATS[13] = {0x20, 0x28, 0x22, 0x23, 0x4,  0x5, 0x6,
                                              0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C};
constexpr uint32_t DEPTH_COPY_FORMATS[13] = {0x30, 0x11, 0x16, 0x13, 0x16, 0x16, 0x16,
                                             0x16, 0x11, 0x39, 0x3A, 0x16, 0x3C};

// Not a format of TILE_TABLE, so it has no tile size: the XFB path works out its bytes from lines
// and stride instead.
constexpr uint32_t XFB_COPY_FORMAT = 15;

bool is_palette_format(uint32_t format) { return format == 0x8 || format == 0x9 || format == 0xA; }

bool frontend_resolve_texture(uint8_t unit, uint32_t image0, uint32_t image3) {
  RetailFrontendContext& c = frontend_mutable_context();
  TextureUnitRecord& record = c.units[unit];
  // Both sides are stored less one, so 0 means 1 and 0x3FF means 1024. An image0 of 0x507CFF gives
  // width 256, height 32 and format 5: 64 x 8 blocks of 32 bytes, 16384 bytes.
  const auto width = static_cast<uint16_t>((image0 & 0x3FF) + 1);
  const auto height = static_cast<uint16_t>(((image0 >> 10) & 0x3FF) + 1);
  const uint32_t format = (image0 >> 20) & 0xF;
  const uint32_t address = (image3 << 5) & 0x1FFFFFE0;
  uint32_t size = 0;
  GuestSpan span{};
  if (!gx_texture_byte_size(width, height, format, &size) ||
      !guest_resolve(&c.resolver, address, size, GUEST_KIND_PHYSICAL, GX_TAG_TEXTURE, &span)) {
    // Only the valid flag is cleared; the other fields still describe the unit's previous texture,
    // so readers must test valid first.
    record.valid = 0;
    return false;
  }
  record = TextureUnitRecord{1, unit, width, height, format, address, size, span};
  StreamEvent* e = frontend_queue_event(EVENT_TEXTURE);
  // A full queue loses the event but not the texture: the unit's record is already up to date.
  if (e == nullptr) return true;
  e->a = unit;
  e->b = address;
  e->c = size;
  e->d = format;
  e->e = width;
  e->f = height;
  const TlutBinding& binding = c.tlut_bindings[unit];
  // The TLUT is the one bound at this moment, and it must have been loaded at exactly the bound
  // tmem. A binding written later does not change this event. The range test keeps the index
  // inside the 1024 records.
  if (is_palette_format(format) && binding.written && binding.tmem <= 1023 && c.tluts[binding.tmem].valid) {
    const TlutRecord& tlut = c.tluts[binding.tmem];
    e->h = uint64_t{tlut.address} | uint64_t{binding.format} << 32;
    e->i = tlut.entries;
  }
  return true;
}

bool frontend_load_tlut(uint16_t tmem, uint32_t source, uint32_t format, uint16_t entries) {
  if (entries == 0 || tmem > 1023) return false;
  RetailFrontendContext& c = frontend_mutable_context();
  const uint32_t address = (source << 5) & 0x1FFFFFE0;
  const uint32_t size = 2u * entries;
  GuestSpan span{};
  // Resolved before the record is touched, so a failed load leaves the TLUT loaded earlier at this
  // tmem in place.
  if (!guest_resolve(&c.resolver, address, size, GUEST_KIND_PHYSICAL, GX_TAG_TLUT, &span)) return false;
  c.tluts[tmem] =
      TlutRecord{1, static_cast<uint8_t>(tmem < 16 ? tmem : 255), tmem, format, entries, address, size, span};
  if (StreamEvent* e = frontend_queue_event(EVENT_TLUT)) {
    e->a = tmem;
    e->b = address;
    e->c = size;
    e->d = format;
  }
  return true;
}

bool frontend_resolve_copy_destination(uint32_t address, uint32_t bytes) {
  RetailFrontendContext& c = frontend_mutable_context();
  GuestSpan span{};
  // On failure span_valid is left alone; both callers clear it first, so that the span of an
  // earlier copy cannot pass for this one's.
  if (!guest_resolve(&c.resolver, address, bytes, GUEST_KIND_PHYSICAL, GX_TAG_COPY_DESTINATION, &span))
    return false;
  c.copy.span = span;
  c.copy.span_valid = 1;
  return true;
}

void queue_copy_event(uint32_t address, uint32_t bytes, uint32_t format, uint32_t clear, uint32_t width,
                      uint32_t height) {
  const CopyState& copy = frontend_mutable_context().copy;
  if (StreamEvent* e = frontend_queue_event(EVENT_COPY_DESTINATION)) {
    e->a = address;
    e->b = bytes;
    e->c = format;
    e->d = clear;
    e->e = copy.source_x;
    e->f = copy.source_y;
    e->g = width << 16 | height;
  }
}

// Width and height of a copy, at least 1, halved (rounding up) for a
// half-scale copy.
void copy_size(uint32_t command, uint32_t* width, uint32_t* height) {
  const CopyState& copy = frontend_mutable_context().copy;
  *width = std::max(copy.width, 1u);
  *height = std::max(copy.height, 1u);
  if (command & (1u << 9)) {
    *width = (*width + 1) >> 1;
    *height = (*height + 1) >> 1;
  }
}

bool frontend_xfb_copy(uint32_t command, uint32_t clear) {
  CopyState& copy = frontend_mutable_context().copy;
  uint32_t width = 0, height = 0;
  copy_size(command, &width, &height);
  // An unwritten scale counts as 256, which is one output line per source line.
  const uint32_t scale = copy.scale_written ? copy.scale : 256;
  copy.lines = gx_scaled_copy_lines(height, scale, static_cast<uint8_t>((command >> 10) & 1));
  copy.lines_valid = 1;
  // A line takes at least two bytes a pixel, so a width of 640 needs 1280 bytes even if the stride
  // register holds less or was never written.
  const uint32_t stride = std::max(2 * width, copy.stride_written ? copy.stride : 0u);
  const uint32_t address = copy.destination_written ? copy.destination : 0;
  // The product is taken in 64 bits, since 1024 lines of the largest stride overflow 32, and is
  // then capped. Address 0 gives zero bytes, which skips the resolve but still queues the event.
  const uint64_t bytes64 = address != 0 ? uint64_t{copy.lines} * stride : 0;
  const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes64, UINT32_MAX));
  copy.format = XFB_COPY_FORMAT;
  copy.bytes = bytes;
  copy.clear = clear;
  copy.depth = 0;
  copy.span_valid = 0;
  // A destination the resolver does not know is no error for the XFB: the
  // render side keeps its own copy of the picture.
  if (address != 0 && bytes != 0) frontend_resolve_copy_destination(address, bytes);
  queue_copy_event(address, bytes, XFB_COPY_FORMAT, clear, width, height);
  return true;
}

bool frontend_efb_copy(uint32_t command) {
  RetailFrontendContext& c = frontend_mutable_context();
  CopyState& copy = c.copy;
  const uint32_t clear = (command >> 11) & 1;
  if (command & (1u << 14)) return frontend_xfb_copy(command, clear);
  if (!copy.destination_written) return false;
  uint32_t width = 0, height = 0;
  copy_size(command, &width, &height);
  const bool depth = c.bp_written[0x43] && (c.bp[0x43] & 7) == 3;
  // Bit 3 stays in place and bits 4-6 become the low three bits: a command with 0x28 in its low
  // byte gives f = 8 + 2 = 10, which is 0x2A for colour and 0x3A for depth.
  const uint32_t f = (command & 8) | ((command >> 4) & 7);
  uint32_t format = 0;
  // Depth is tested first, so bit 15 has no effect on it. For colour, bit 15 keeps an f of 0-3 as
  // the format itself, where the table would give 0x20, 0x28, 0x22 or 0x23.
  if (depth)
    format = f > 12 ? 0x16 : DEPTH_COPY_FORMATS[f];
  else if ((command & (1u << 15)) && f < 4)
    format = f;
  else
    format = f > 12 ? 6 : COLOUR_COPY_FORMATS[f];
  uint32_t bytes = 0;
  if (!gx_texture_byte_size(static_cast<uint16_t>(width), static_cast<uint16_t>(height), format, &bytes))
    return false;
  copy.width = width;
  copy.height = height;
  copy.format = format;
  copy.bytes = bytes;
  copy.clear = clear;
  copy.depth = depth ? 1 : 0;
  copy.span_valid = 0;
  // Unlike an XFB copy, this one fails without a known destination: no copy event is queued,
  // though the copy state already describes the attempt.
  if (!frontend_resolve_copy_destination(copy.destination, bytes)) return false;
  queue_copy_event(copy.destination, bytes, format, clear, width, height);
  return true;
}

// Which texture unit a register of the two banks names, or -1.
int unit_of(uint32_t reg, uint32_t first_low, uint32_t first_high) {
  // With banks 0x88 and 0xA8, register 0x8A is unit 2 and 0xA9 is unit 5. image_register goes the
  // other way, from unit 5 to 0xB5 for banks 0x94 and 0xB4.
  if (reg >= first_low && reg < first_low + 4) return static_cast<int>(reg - first_low);
  if (reg >= first_high && reg < first_high + 4) return static_cast<int>(reg - first_high + 4);
  return -1;
}

uint32_t image_register(int unit, uint32_t first_low, uint32_t first_high) {
  return unit < 4 ? first_low + static_cast<uint32_t>(unit) : first_high + static_cast<uint32_t>(unit - 4);
}

}  // namespace

bool gx_texture_byte_size(uint16_t width, uint16_t height, uint32_t format, uint32_t* bytes) {
  if (width == 0 || height == 0 || format >= TILE_SHIFTS.size() || !TILE_SHIFTS[format].known) return false;
  const TileShift& t = TILE_SHIFTS[format];
  // Partial blocks count whole: 10 x 5 in format 1, with its 8 x 4 blocks, takes 2 x 2 blocks, 128
  // bytes.
  const uint32_t blocks_w = (width + (1u << t.shift_w) - 1u) >> t.shift_w;
  const uint32_t blocks_h = (height + (1u << t.shift_h) - 1u) >> t.shift_h;
  if (bytes != nullptr) *bytes = blocks_w * blocks_h * t.bytes;
  return true;
}

uint32_t gx_scaled_copy_lines(uint32_t height, uint32_t scale, uint8_t enlarge) {
  scale &= 0x1FF;
  if (scale == 0) scale = 256;
  uint64_t lines = 0;
  if (height == 0) {
    lines = 1;
  } else if (scale == 256) {
    lines = height;
  } else if (enlarge) {
    // Height is at least 1 and scale is not 0 here, so neither the subtraction nor the division
    // can go wrong.
    const uint64_t f = (uint64_t{height} * 256 - 256) / scale;
    if (scale <= 128 || scale >= 256) {
      lines = f + 1;
    } else {
      // d is the odd part of the scale, and a height it divides gets one more line. At scale 192 d
      // is 3: height 9 gives 10 + 1 + 1 = 12 lines, height 10 gives 12 + 1 = 13.
      const uint32_t d = scale >> std::countr_zero(scale);
      lines = f + 1 + (height % d == 0 ? 1 : 0);
    }
  } else {
    // Scale 128 halves the picture: height 480 gives (128 x 479 >> 8) + 1 = 240 lines.
    lines = ((uint64_t{scale} * (height - 1)) >> 8) + 1;
  }
  return static_cast<uint32_t>(std::clamp<uint64_t>(lines, 1, 1024));
}

bool frontend_bp_write(uint32_t word) {
  RetailFrontendContext& c = frontend_mutable_context();
  const uint32_t reg = word >> 24;
  const uint32_t value = word & 0xFFFFFF;
  // The shadow is written before anything else, whether or not the queue has room, because later
  // registers read their partners from it.
  c.bp[reg] = value;
  c.bp_written[reg] = 1;
  if (StreamEvent* e = frontend_queue_event(EVENT_BP_REG)) {
    e->a = reg;
    e->b = value;
  }
  if (reg == 0) {
    c.cull_all = (value & 0xC000) == 0xC000 ? 1 : 0;
    if (StreamEvent* e = frontend_queue_event(EVENT_CULL_ALL)) e->a = c.cull_all;
  }
  if (reg >= 0xE0 && reg <= 0xE7) {
    const uint32_t type = (value >> 23) & 1;
    // One register carries two values, told apart by bit 23; each is kept, since the shadow holds
    // just the last word and frontend_serialize_state writes out both.
    c.tev_colour[reg - 0xE0][type] = value;
    c.tev_colour_written[reg - 0xE0][type] = 1;
  }
  CopyState& copy = c.copy;
  switch (reg) {
    case 0x49:
      copy.source_x = value & 0x3FF;
      copy.source_y = (value >> 10) & 0x3FF;
      return true;
    case 0x4A:
      copy.width = (value & 0x3FF) + 1;
      copy.height = ((value >> 10) & 0x3FF) + 1;
      return true;
    case 0x4B:
      copy.destination = value << 5;
      copy.destination_written = 1;
      return true;
    case 0x4D:
      copy.stride = value << 5;
      copy.stride_written = 1;
      return true;
    case 0x4E:
      copy.scale = value & 0x1FF;
      copy.scale_written = 1;
      return true;
    case 0x52:
      // The one case that can return false; failed textures and TLUT loads are not reported to the
      // caller.
      return frontend_efb_copy(value);
    case 0x65: {
      // The count is in units of 16 entries: 0x4010 loads 256 entries, 512 bytes, at tmem 0x10.
      // The largest, 0x7FF x 16 = 32752, still fits 16 bits.
      const auto count = static_cast<uint16_t>((value >> 10) & 0x7FF);
      if (count != 0 && c.bp_written[0x64])
        frontend_load_tlut(static_cast<uint16_t>(value & 0x3FF), c.bp[0x64], 0,
                           static_cast<uint16_t>(count * 16));
      return true;
    }
    default:
      break;
  }
  // Whichever register of the pair comes second resolves the texture, and rewriting either one
  // later resolves it again with the other's shadowed value.
  if (int unit = unit_of(reg, 0x88, 0xA8); unit >= 0) {
    const uint32_t image3 = image_register(unit, 0x94, 0xB4);
    if (c.bp_written[image3]) frontend_resolve_texture(static_cast<uint8_t>(unit), value, c.bp[image3]);
  } else if (int unit3 = unit_of(reg, 0x94, 0xB4); unit3 >= 0) {
    const uint32_t image0 = image_register(unit3, 0x88, 0xA8);
    if (c.bp_written[image0]) frontend_resolve_texture(static_cast<uint8_t>(unit3), c.bp[image0], value);
  } else if (int bound = unit_of(reg, 0x98, 0xB8); bound >= 0) {
    // A binding is only stored and resolves nothing, so it has to come before the image registers
    // for their texture event to carry the TLUT.
    c.tlut_bindings[bound] = TlutBinding{1, static_cast<uint16_t>(value & 0x3FF), (value >> 10) & 3};
  }
  return true;
}
