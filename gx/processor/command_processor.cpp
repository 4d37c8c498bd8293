// The GX layer's command processor (see command_processor.h): the opcode
// walk, display-list calls, indexed XF loads, the host extension commands
// and the failure rules for host and guest bytes.
#include "gx/processor/command_processor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "gfx/log.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/guest_memory.h"
#include "gx/state/gx_state.h"
#include "gx/state/register_decode.h"
#include "gx/state/vertex_size.h"

namespace vantor::gx {

namespace {

constexpr LogModule kLog{"vantor::gx::fifo"};
constexpr uint32_t kMaxListDepth = 16;
// The display-list bytes one buffer (a frame) may walk. The depth limit
// alone does not bound the work: a list that calls itself twice runs 2^16
// times. A frame of the game walks a few megabytes.
constexpr uint64_t kListBytesPerBuffer = 16u << 20;
uint64_t list_bytes_per_buffer = kListBytesPerBuffer;
constexpr uint32_t kMaxSizedVertices = 65536;
constexpr uint8_t kTriangles = 0x90;
constexpr uint32_t kFirstIndexedXfArray = 21;

// Main thread: the display lists being run, and whether this buffer's first
// refused extension command has been logged (one line a buffer, that is a
// frame, however many a broken stream holds).
uint32_t list_depth = 0;
bool refusal_logged = false;
uint64_t list_bytes_left = list_bytes_per_buffer;
bool list_budget_logged = false;
// A list calling itself skips one call at the depth limit; a list calling
// itself often skips a great many, of which the first few are logged.
constexpr uint32_t kLoggedRecursionSkips = 16;
uint32_t recursion_skips = 0;
// The unmeasurable vertex attributes and types already said (attribute << 8
// | type), for the whole run.
std::set<uint32_t> unmeasured_logged;

void start_buffer() {
  refusal_logged = false;
  list_bytes_left = list_bytes_per_buffer;
  list_budget_logged = false;
  recursion_skips = 0;
}

enum class Origin : uint8_t { Host, Guest };

// One run of commands: positions [pos, end) of a buffer of `length` bytes.
// Operands are read only after `has` said they lie before `end`.
struct Run {
  const uint8_t* bytes;
  uint32_t length;
  uint32_t end;
  bool big_endian;
  Origin origin;
  const char* what;  // what a guest failure drops the rest of
  uint32_t pos;

  bool has(uint64_t n) const { return uint64_t{pos} + n <= end; }
  template <typename T>
  T take() {
    T value;
    std::memcpy(&value, bytes + pos, sizeof(T));
    pos += sizeof(T);
    return big_endian ? std::byteswap(value) : value;
  }
  uint8_t u8() { return bytes[pos++]; }
  uint16_t u16() { return take<uint16_t>(); }
  uint32_t u32() { return take<uint32_t>(); }
  uint64_t u64() { return take<uint64_t>(); }
  float f32() { return std::bit_cast<float>(u32()); }
};

// The bytes around `at`, the one at `at` in brackets.
std::string hex_dump(const Run& r, uint32_t at, uint32_t after, uint32_t* first, uint32_t* last) {
  *first = at > 16 ? at - 16 : 0;
  const uint32_t stop = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + after, r.length));
  *last = stop == 0 ? 0 : stop - 1;
  std::string text;
  for (uint32_t i = *first; i < stop; ++i)
    text += i == at ? fmt::format("[{:02x}]", r.bytes[i]) : fmt::format(" {:02x}", r.bytes[i]);
  return text;
}

// A malformed command: the hex dump, then fatal for host bytes, or the rest
// of the guest run dropped. Always false: the run stops.
template <typename... Args>
bool refuse(const Run& r, uint32_t at, uint32_t dump_after, const char* dump_label,
            fmt::format_string<Args...> format, Args&&... args) {
  uint32_t first = 0;
  uint32_t last = 0;
  const std::string dump = hex_dump(r, at, dump_after, &first, &last);
  log_report(kLog, LogLevel::Error, "  {} (pos {}-{}):{}", dump_label, first, last, dump);
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  if (r.origin == Origin::Host) log_fatal(kLog, "{}", message);
  log_report(kLog, LogLevel::Error, "{}: the rest of the guest {} dropped ({} bytes)", message, r.what,
             r.end - at);
  return false;
}

bool operands_overrun(const Run& r, uint32_t at, uint64_t need) {
  return refuse(r, at, 32, "hex dump around cmd",
                "command operands overrun: opcode 0x{:02X} needs {} bytes at pos {}, have {}", r.bytes[at],
                need, r.pos, r.end);
}

void run_commands(Run r);

void call_display_list(const Run& from, uint32_t address, uint32_t size) {
  if (size == 0) return;
  if (list_depth >= kMaxListDepth) {
    if (recursion_skips++ < kLoggedRecursionSkips)
      log_report(kLog, LogLevel::Warning,
                 "Skipping GX_CMD_CALL_DL recursion at depth {} (address=0x{:08X}, size={})", list_depth,
                 address, size);
    return;
  }
  const uint8_t* host = nullptr;
  uint32_t available = 0;
  if (!gx_resolve_guest_memory(address, size, GUEST_ACCESS_ANY, GUEST_PURPOSE_DISPLAY_LIST, &host,
                               &available) ||
      available < size) {
    log_report(kLog, LogLevel::Warning, "Unable to resolve GX_CMD_CALL_DL address=0x{:08X} size={}", address,
               size);
    return;
  }
  if (size > list_bytes_left) {
    if (!list_budget_logged) {
      list_budget_logged = true;
      log_report(
          kLog, LogLevel::Warning,
          "Skipping GX_CMD_CALL_DL address=0x{:08X} size={}: this frame's display lists already walked {} "
          "bytes",
          address, size, list_bytes_per_buffer - list_bytes_left);
    }
    return;
  }
  list_bytes_left -= size;
  ++list_depth;
  run_commands({host, size, size, from.big_endian, Origin::Guest, "display list", 0});
  --list_depth;
}

void indexed_xf_load(uint8_t op, uint16_t index, uint16_t header, bool big_endian) {
  const uint32_t array = kFirstIndexedXfArray + (op - 0x20) / 8;
  const uint32_t count = (header >> 12) + 1u;
  const uint32_t bytes = count * 4;
  const ArrayRecord& a = gx_state.arrays[array];
  const uint64_t offset = uint64_t{index} * a.stride;
  if (a.host == nullptr || uint64_t{a.size} < bytes + offset) {
    log_report(kLog, LogLevel::Warning,
               "Skipping indexed XF load outside array {} (index={}, stride={}, bytes={}, available={})",
               array, index, a.stride, bytes, a.size);
    return;
  }
  gx_decode_xf_load(header & 0xFFF, count, a.host + offset, big_endian);
}

bool draw(Run& r, uint32_t at, uint8_t op) {
  if (!r.has(2)) return operands_overrun(r, at, 2);
  const uint16_t count = r.u16();
  const uint8_t format = op & 7;
  uint32_t size = 0;
  uint32_t attr = 0;
  uint32_t type = 0;
  if (r.origin == Origin::Host) {
    size = gx_vertex_size(format);
  } else if (!gx_vertex_size_known(format, &size, &attr, &type)) {
    // Vertices that cannot be measured hide where the next command starts:
    // the draw goes, and the rest of its span with it. The game repeats
    // such a state every frame; it is said once.
    if (unmeasured_logged.insert(attr << 8 | type).second)
      log_report(
          kLog, LogLevel::Warning,
          "Skipping a guest draw with vertex attribute {} of component type {}, which has no size: the "
          "rest of the guest {} dropped",
          attr, type, r.what);
    return false;
  }
  const uint64_t bytes = uint64_t{size} * count;
  if (!r.has(bytes))
    return refuse(r, at, 32, "hex dump around draw cmd",
                  "draw vertex data overrun: need {} bytes at pos {}, have {}", bytes, r.pos, r.end);
  gx_layer_calls().draw(op & 0xF8, format, count, r.bytes + r.pos, static_cast<uint32_t>(bytes), r.big_endian,
                        r.origin == Origin::Host ? DrawOrigin::Host : DrawOrigin::Guest);
  r.pos += static_cast<uint32_t>(bytes);
  return true;
}

// ---- Host extension commands (opcode 0x50) ----

constexpr uint16_t kArraySetUpFirst = 0x0010;

bool set_viewport_unscaled(Run& r, uint16_t, uint32_t) {
  gfx::Viewport v;
  v.left = r.f32();
  v.top = r.f32();
  v.width = r.f32();
  v.height = r.f32();
  v.znear = r.f32();
  v.zfar = r.f32();
  gx_layer_calls().set_viewport_unscaled(v);
  return true;
}

bool set_scissor_unscaled(Run& r, uint16_t, uint32_t) {
  GxScissor s;
  s.left = static_cast<int32_t>(r.u32());
  s.top = static_cast<int32_t>(r.u32());
  s.width = static_cast<int32_t>(r.u32());
  s.height = static_cast<int32_t>(r.u32());
  gx_layer_calls().set_scissor_unscaled(s);
  return true;
}

// Repeated set-ups of the same array change nothing, so they do not mark
// the state dirty.
bool set_up_array(Run& r, uint16_t sub, uint32_t) {
  const uint32_t attr = sub - kArraySetUpFirst + 9;
  const auto* host = reinterpret_cast<const uint8_t*>(r.u64());
  const uint32_t size = r.u32();
  const uint8_t host_order = r.u8() == 1 ? 1 : 0;
  ArrayRecord& a = gx_state.arrays[attr];
  if (a.host == host && a.size == size && a.host_order == host_order) return true;
  a.host = host;
  a.size = size;
  a.host_order = host_order;
  a.upload = {};
  gx_state.state_dirty = 1;
  return true;
}

bool skip_text(Run& r, uint16_t, uint32_t at) {
  const uint16_t n = r.u16();
  if (!r.has(n)) return operands_overrun(r, at, n);
  r.pos += n;
  return true;
}

bool nothing(Run&, uint16_t, uint32_t) { return true; }

bool texture_object(Run& r, uint16_t, uint32_t) {
  const uint8_t slot = r.u8();
  TexObjSlot t;
  t.host = r.u64();
  t.width_override = r.u32();
  t.height_override = r.u32();
  t.format_override = r.u32();
  t.tlut_slot = r.u32();
  const uint8_t mipmap = r.u8();
  t.guest_address = r.u32();
  t.version = r.u32();
  if (slot >= kTexMapCount) {
    log_report(kLog, LogLevel::Warning, "Ignoring a texture object for slot {}", slot);
    return true;
  }
  TexObjSlot& to = gx_state.tex_objs[slot];
  to.host = t.host;
  to.width_override = t.width_override;
  to.height_override = t.height_override;
  to.format_override = t.format_override;
  to.tlut_slot = t.tlut_slot;
  to.guest_address = t.guest_address;
  to.version = t.version;
  to.flags = mipmap != 0 ? kMipmapFlag : 0;  // the reload bit cleared
  gx_state.state_dirty = 1;
  return true;
}

bool tlut_object(Run& r, uint16_t, uint32_t) {
  const uint8_t slot = r.u8();
  const uint64_t host = r.u64();
  const uint32_t format = r.u32();
  const uint16_t entries = r.u16();
  const uint32_t key = r.u32();
  const uint32_t version = r.u32();
  if (slot >= kTlutSlotCount) {
    log_report(kLog, LogLevel::Warning, "Ignoring a TLUT for slot {}", slot);
    return true;
  }
  TlutRecord& t = gx_state.tluts[slot];
  t.host = host;
  t.format = format;
  t.entries = entries;
  t.key = key;
  t.version = version;
  t.flags &= static_cast<uint8_t>(~kReloadFlag);
  gx_state.state_dirty = 1;
  return true;
}

bool invalidate_texture(Run& r, uint16_t, uint32_t) {
  gx_layer_calls().invalidate_texture(r.u32());
  return true;
}
bool invalidate_tlut(Run& r, uint16_t, uint32_t) {
  gx_layer_calls().invalidate_tlut(r.u32());
  return true;
}
bool destroy_texture_object(Run& r, uint16_t, uint32_t) {
  gx_layer_calls().destroy_texture_object(r.u64());
  return true;
}

bool copy_source(Run& r, uint16_t, uint32_t) {
  EfbCopy& c = gx_state.efb_copy;
  c.src_left = r.u32();
  c.src_top = r.u32();
  c.src_width = r.u32();
  c.src_height = r.u32();
  return true;
}

bool copy_destination_format(Run& r, uint16_t, uint32_t) {
  EfbCopy& c = gx_state.efb_copy;
  c.dst_width = r.u32();
  c.dst_height = r.u32();
  c.dst_format = r.u32();
  ++r.pos;  // a byte the writers leave unused
  c.params_set = 1;
  return true;
}

bool copy_destination_pointer(Run& r, uint16_t, uint32_t) {
  gx_state.efb_copy.dst_host = r.u64();
  return true;
}

bool depth_peek(Run&, uint16_t, uint32_t) {
  gx_layer_calls().depth_peek_request();
  return true;
}

bool start_offscreen(Run& r, uint16_t, uint32_t) {
  const uint32_t width = r.u32();
  const uint32_t height = r.u32();
  gx_layer_calls().start_offscreen(width, height);
  return true;
}

bool stop_offscreen(Run&, uint16_t, uint32_t) {
  gx_layer_calls().stop_offscreen();
  return true;
}

bool draw_sized(Run& r, uint16_t, uint32_t at) {
  const uint8_t op = r.u8();
  const uint32_t bytes = r.u32();
  if (!r.has(bytes)) return operands_overrun(r, at, bytes);
  if (bytes == 0) return true;
  const uint32_t size = gx_vertex_size(op & 7);
  if (size == 0 || bytes % size != 0)
    log_fatal(kLog, "GX_VANTOR_DRAW_SIZED: {} bytes is not a whole number of size-{} vertices", bytes, size);
  const uint32_t count = bytes / size;
  if (count >= kMaxSizedVertices) log_fatal(kLog, "GX_VANTOR_DRAW_SIZED: too many vertices ({})", count);
  gx_layer_calls().draw(op & 0xF8, op & 7, static_cast<uint16_t>(count), r.bytes + r.pos, bytes, r.big_endian,
                        DrawOrigin::Host);
  r.pos += bytes;
  return true;
}

// Host-built geometry with its own indices: staged as it stands and drawn
// as one draw of its own, never merged with another.
bool draw_indexed(Run& r, uint16_t, uint32_t at) {
  const uint8_t op = r.u8();
  const uint16_t vertex_count = r.u16();
  const uint32_t index_count = r.u32();
  if ((op & 0xF8) != kTriangles)
    log_fatal(kLog, "GX_VANTOR_DRAW_INDEXED: primitive must be GX_TRIANGLES, got {}", op & 0xF8);
  const uint64_t index_bytes = uint64_t{index_count} * 2;
  if (!r.has(index_bytes)) return operands_overrun(r, at, index_bytes);
  const uint8_t* indices = r.bytes + r.pos;
  r.pos += static_cast<uint32_t>(index_bytes);
  const uint8_t format = op & 7;
  const uint64_t vertex_bytes = uint64_t{gx_vertex_size(format)} * vertex_count;
  if (!r.has(vertex_bytes)) return operands_overrun(r, at, vertex_bytes);
  const uint8_t* vertices = r.bytes + r.pos;
  r.pos += static_cast<uint32_t>(vertex_bytes);
  if (index_count == 0) return true;  // nothing to draw
  uint32_t extents[kAttrCount];
  gx_array_extents(format, vertex_count, vertices, r.big_endian, extents);
  const GxLayerCalls& calls = gx_layer_calls();
  const gfx::BufferRange index_range = calls.push_indices(indices, index_bytes, 4);
  const gfx::BufferRange vertex_range = calls.push_verts(vertices, vertex_bytes, 4);
  calls.record_draw(kTriangles, format, vertex_count, vertex_range, index_range, index_count, extents);
  return true;
}

bool depth_bias(Run& r, uint16_t, uint32_t) {
  for (float& p : gx_state.ext_params) p = r.f32();
  gx_state.state_dirty = 1;
  return true;
}

// One row per subcommand range: the fixed payload after the subcommand
// (variable parts are measured by the action) and the action.
struct ExtensionCommand {
  uint16_t first;
  uint16_t last;
  uint32_t payload;
  bool (*act)(Run& r, uint16_t subcommand, uint32_t at);
};
constexpr ExtensionCommand kExtensionCommands[] = {
    {0x0001, 0x0001, 24, set_viewport_unscaled},
    {0x0002, 0x0002, 16, set_scissor_unscaled},
    {0x0010, 0x001F, 13, set_up_array},
    {0x0020, 0x0020, 2, skip_text},
    {0x0021, 0x0021, 0, nothing},
    {0x0022, 0x0022, 2, skip_text},
    {0x0030, 0x0030, 34, texture_object},
    {0x0031, 0x0031, 23, tlut_object},
    {0x0032, 0x0032, 4, invalidate_texture},
    {0x0033, 0x0033, 4, invalidate_tlut},
    {0x0034, 0x0034, 8, destroy_texture_object},
    {0x0035, 0x0035, 16, copy_source},
    {0x0036, 0x0036, 13, copy_destination_format},
    {0x0037, 0x0037, 8, copy_destination_pointer},
    {0x0038, 0x0038, 0, depth_peek},
    {0x0039, 0x0039, 8, start_offscreen},
    {0x003A, 0x003A, 0, stop_offscreen},
    {0x0040, 0x0040, 5, draw_sized},
    {0x0041, 0x0041, 7, draw_indexed},
    {0x1000, 0x1000, 20, depth_bias},
};

bool extension(Run& r, uint32_t at) {
  if (r.origin == Origin::Guest) {
    // Its operands are host pointers; from the guest they would be any
    // address it likes.
    if (!refusal_logged) {
      refusal_logged = true;
      log_report(
          kLog, LogLevel::Warning,
          "host extension command 0x50 in guest bytes at pos {} refused: the rest of the guest {} dropped",
          at, r.what);
    }
    return false;
  }
  if (!r.has(2)) return operands_overrun(r, at, 2);
  const uint16_t sub = r.u16();
  for (const ExtensionCommand& c : kExtensionCommands) {
    if (sub < c.first || sub > c.last) continue;
    if (!r.has(c.payload)) return operands_overrun(r, at, c.payload);
    return c.act(r, sub, at);
  }
  log_report(kLog, LogLevel::Error, "Unknown Vantor subcommand: {:04X}", sub);
  return true;
}

// One command at `at` (the opcode already taken); false stops the run.
bool command(Run& r, uint32_t at, uint8_t op) {
  switch (op & 0xF8) {
    case 0x00:
    case 0x48:
      return true;
    case 0x08: {
      if (!r.has(5)) return operands_overrun(r, at, 5);
      const uint8_t reg = r.u8();
      gx_decode_cp_write(reg, r.u32());
      return true;
    }
    case 0x10: {
      if (!r.has(4)) return operands_overrun(r, at, 4);
      const uint32_t header = r.u32();
      const uint32_t count = (header >> 16) + 1;
      if (!r.has(uint64_t{count} * 4)) return operands_overrun(r, at, uint64_t{count} * 4);
      gx_decode_xf_load(header & 0xFFFF, count, r.bytes + r.pos, r.big_endian);
      r.pos += count * 4;
      return true;
    }
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38: {
      if (!r.has(4)) return operands_overrun(r, at, 4);
      const uint16_t index = r.u16();
      indexed_xf_load(op & 0xF8, index, r.u16(), r.big_endian);
      return true;
    }
    case 0x40: {
      if (!r.has(8)) return operands_overrun(r, at, 8);
      const uint32_t address = r.u32();
      call_display_list(r, address, r.u32());
      return true;
    }
    case 0x50:
      return extension(r, at);
    case 0x60:
      if (!r.has(4)) return operands_overrun(r, at, 4);
      gx_decode_bp_write(r.u32());
      return true;
    default:
      if (op >= 0x80 && op <= 0xBF) return draw(r, at, op);
      return refuse(r, at, 17, "hex dump", "command_processor: unknown opcode 0x{:02X} at pos {}", op, at);
  }
}

void run_commands(Run r) {
  while (r.pos < r.end) {
    const uint32_t at = r.pos;
    const uint8_t op = r.u8();
    if (!command(r, at, op)) return;
  }
}

}  // namespace

void command_processor(const uint8_t* bytes, uint32_t length, bool big_endian) {
  if (bytes == nullptr || length == 0) return;
  start_buffer();
  run_commands({bytes, length, length, big_endian, Origin::Host, "span", 0});
}

void command_processor_spans(const uint8_t* bytes, uint32_t length, bool big_endian,
                             std::span<const GxEmitSpan> guest_spans) {
  if (bytes == nullptr || length == 0) return;
  start_buffer();
  uint32_t pos = 0;
  for (const GxEmitSpan& span : guest_spans) {
    const uint64_t start = std::max<uint64_t>(span.offset, pos);
    const uint64_t stop = std::min<uint64_t>(uint64_t{span.offset} + span.length, length);
    if (start >= stop) continue;
    if (pos < start)
      run_commands({bytes, length, static_cast<uint32_t>(start), big_endian, Origin::Host, "span", pos});
    run_commands({bytes, length, static_cast<uint32_t>(stop), big_endian, Origin::Guest, "span",
                  static_cast<uint32_t>(start)});
    pos = static_cast<uint32_t>(stop);
  }
  if (pos < length) run_commands({bytes, length, length, big_endian, Origin::Host, "span", pos});
}

void command_processor_set_list_budget(uint64_t bytes) {
  list_bytes_per_buffer = bytes != 0 ? bytes : kListBytesPerBuffer;
}

}  // namespace vantor::gx
