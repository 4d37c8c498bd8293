// The GX host path: with KV_GX_HLE, GXSetArray, GXBegin and GXCallDisplayList
// are taken over and GXLoadTexObj and GXLoadTlut noted, so that the GX
// runtime receives arrays, display lists, textures and TLUTs as host
// pointers through the host hook table. GXBegin and GXCallDisplayList first
// let the game's GX library flush its pending state, as continuations that
// call two of its internal functions and come back through sentinels.
// Game thread only.
#include "sdk/gx/gx_hle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "platform/fnv1a.h"
#include "platform/log_line.h"
#include "sdk/gx/gx_notify.h"

// Carries the guest's GX calls over to the host hook table. Loading a texture or TLUT fills a slot
// record; the next GXBegin or GXCallDisplayList sends the slots whose version is still unsent,
// ahead of its own draw. Those two calls park their arguments and return address in hlgx_state,
// send the guest into up to two library flushes, and are re-entered through their resume functions
// until neither flush is due. The records and counters in host last for one run, while hlgx_state
// belongs to the quick state.
HlgxState hlgx_state;
uint32_t gx_set_dirty_state_address;
uint32_t gx_send_flush_prim_address;

namespace {

// The SDK's GX library keeps its state record behind this small-data slot.
constexpr uint32_t GX_STATE_POINTER = 0x6840;  // below r13
constexpr uint32_t GX_STATE_DIRTY = 0x4F4;
constexpr uint32_t GX_FIFO = 0xCC008000;
// Warning at 6 MiB leaves 2 MiB below the 8 MiB limit. ARRAY_STORAGE_BYTES is quoted in the
// message and not enforced here.
constexpr uint32_t ARRAY_WARNING_BYTES = 0x600000;
constexpr uint32_t ARRAY_STORAGE_BYTES = 0x800000;
// The game's movie decoder's planes and frame number.
constexpr uint32_t MOVIE_LUMA = 0x8032F15C;
constexpr uint32_t MOVIE_CHROMA_A = 0x8032F160;
constexpr uint32_t MOVIE_CHROMA_B = 0x8032F164;
constexpr uint32_t MOVIE_FRAME = 0x8032F168;

// Filled by position in hle_gx_load_tex_obj, as TlutSlotRecord is in hle_gx_load_tlut, so
// inserting or moving a field means changing that initializer too.
struct TextureSlotRecord {
  uint8_t active;
  uint32_t id;
  uint32_t data;
  uint32_t width, height;
  uint32_t format;
  uint32_t tlut_name;
  uint32_t version;
  // Zero after each load, which keeps the slot pending until push_changed_slots copies version
  // here.
  uint32_t sent_version;
  uint32_t bytes;
  uint32_t hash;
  uint8_t flags;
};

struct TlutSlotRecord {
  uint8_t active;
  uint32_t id;
  uint32_t data;
  uint32_t format;
  uint32_t version;
  uint32_t sent_version;
  uint32_t bytes;
  uint32_t hash;
  uint16_t entries;
};

struct HostPath {
  TextureSlotRecord textures[8];
  TlutSlotRecord tluts[20];
  uint32_t begins;
  bool array_warned;
  uint32_t array_log_calls;
  uint32_t texture_watch_begin;  // the begin count of the last watch line, +1
  uint32_t movie_loads;
  uint32_t movie_draws;
};
HostPath host{};

// FNV-1a steps over the little-endian bytes of each value, in order.
uint32_t digest(std::initializer_list<uint32_t> values) {
  // Shifting the bytes out keeps the result independent of the host's byte order: 0x11223344 is
  // fed as 44, 33, 22, 11.
  uint32_t hash = FNV1A32_BASIS;
  for (uint32_t v : values)
    for (int k = 0; k < 4; ++k) hash = fnv1a32_step(hash, (v >> (8 * k)) & 0xFF);
  return hash;
}

// The mapped content's hash: 1 stands for a hash of 0, 0 for unmapped memory.
uint32_t content_hash(const uint8_t* host_bytes, uint32_t n) {
  if (host_bytes == nullptr) return 0;
  const uint32_t hash = fnv1a32(host_bytes, n);
  return hash != 0 ? hash : 1;
}

// The low 21 bits of the word count 32-byte units; the mask drops whatever lies above them, and
// the result is a cached main memory address. 0x94012345 gives 0x802468A0.
uint32_t data_address(uint32_t image_word) { return ((image_word * 32) & 0x3FFFFE0) | 0x80000000; }

const char* texture_watch() {
  static const char* value = std::getenv("KV_TEXTURE_WATCH");
  return value;
}

// Restores lr along with pc, because flush_guest_state may have left a sentinel in lr.
void return_to(Machine* m, uint32_t address) { m->cpu.lr = m->cpu.pc = address; }

// The steps both continuations share: let the game's GX library flush its
// dirty state and its pending primitive first. True when the guest was sent
// into one of them.
bool flush_guest_state(Machine* m, uint8_t* stage, uint32_t sentinel) {
  // The stage makes each flush run at most once per call, even if its condition still holds when
  // the guest comes back. Stage 0 may pass straight to the second test when nothing is dirty,
  // hence the <= 1 there. The record is read anew on each entry, since the first flush can change
  // what the second test sees. A flush whose address is 0 is skipped.
  const uint32_t state = mem_read32(m, m->cpu.gpr[13] - GX_STATE_POINTER);
  if (*stage == 0 && mem_read32(m, state + GX_STATE_DIRTY) != 0 && gx_set_dirty_state_address != 0) {
    *stage = 1;
    m->cpu.lr = sentinel;
    m->cpu.pc = gx_set_dirty_state_address;
    return true;
  }
  if (*stage <= 1 && mem_read32(m, state) == 0 && gx_send_flush_prim_address != 0) {
    *stage = 2;
    m->cpu.lr = sentinel;
    m->cpu.pc = gx_send_flush_prim_address;
    return true;
  }
  return false;
}

// The bytes of a texture as its texels count them (not its tiles): one a
// texel for I8, IA4 and C8, half for I4, C4 and CMPR, four for RGBA8, two
// for the others.
uint32_t texel_bytes(uint32_t width, uint32_t height, uint32_t format) {
  // The product is taken in 64 bits and the result saturates. Half-byte formats round up: 5x3
  // texels of CMPR are 15 texels and give 8 bytes.
  const uint64_t texels = uint64_t{width} * height;
  uint64_t bytes = texels * 2;
  if (format == 1 || format == 2 || format == 9) bytes = texels;
  if (format == 0 || format == 8 || format == 14) bytes = (texels + 1) / 2;
  if (format == 6) bytes = texels * 4;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

// The first draw's textures: what their bytes hold, to tell a texture that
// never arrived (all zero) from one drawn wrong.
void log_texture_data(uint8_t slot, const TextureSlotRecord& t, const uint8_t* h, uint32_t available) {
  const uint32_t bytes = h == nullptr ? 0 : std::min(texel_bytes(t.width, t.height, t.format), available);
  uint32_t nonzero = 0;
  for (uint32_t k = 0; k < bytes; ++k) nonzero += h[k] != 0;
  log_topic("gfx", "tex-data slot=%u bytes=%u nonzero=%u hash=%08X", slot, bytes, nonzero, fnv1a32(h, bytes));
}

// Sends each pending slot once and marks it sent. TLUTs go first, so a paletted texture is handed
// over after the table its tlut_name may refer to. Host pointers are resolved here and not kept
// from the load, so they match the guest mapping at the time of the draw.
void push_changed_slots(Machine* m) {
  for (uint8_t index = 0; index < 20; ++index) {
    TlutSlotRecord& t = host.tluts[index];
    if (!t.active || t.version == t.sent_version) continue;
    uint32_t available = 0;
    const uint8_t* h = guest_to_host(m, t.data, &available);
    host_tlut_slot(index, t.data, h, t.format, t.entries, t.id, t.version);
    t.sent_version = t.version;
  }
  for (uint8_t slot = 0; slot < 8; ++slot) {
    TextureSlotRecord& t = host.textures[slot];
    if (!t.active || t.version == t.sent_version) continue;
    uint32_t available = 0;
    const uint8_t* h = guest_to_host(m, t.data, &available);
    if (hle_switches.gfx_log && host.begins == 1) log_texture_data(slot, t, h, available);
    if (hle_switches.movie_log && t.format == 1) {
      const uint32_t count = ++host.movie_draws;
      if (count < 96 || count % 60 == 0)
        log_topic("movie",
                  "draw-tex slot=%u data=0x%08X %ux%u fmt=I8 bytes=%u hash=%08X ver=%u begin=%u seq=%u", slot,
                  t.data, t.width, t.height, t.bytes, t.hash, t.version, host.begins, count);
    }
    if (hle_switches.gfx_log && host.begins <= 11)
      log_topic("gfx", "tex slot=%u obj=0x%08X data=0x%08X host=%p %ux%u fmt=%u tlut=%u flags=0x%02X ver=%u",
                slot, t.id, t.data, static_cast<const void*>(h), t.width, t.height, t.format, t.tlut_name,
                t.flags, t.version);
    host_texture_slot(slot, t.data, h, t.width, t.height, t.format, t.tlut_name, t.flags & 1, t.id,
                      t.version);
    t.sent_version = t.version;
  }
}

// Asked when a hooked call enters, not in the resume functions: a continuation that has begun
// finishes on the host path.
bool through_host() { return cpu_fifo_is_gp_fifo(); }

}  // namespace

// Counts whole tiles, so partial tiles at the edges cost full ones. 100x50 in format 14 has 8x8
// tiles: 13 across and 7 down, 91 tiles of 32 bytes, 2912 bytes. Width and height must be at least
// 1, since 0 would wrap in the subtraction; hle_gx_load_tex_obj ensures this by adding 1 to both
// fields.
uint32_t gx_texture_object_bytes(uint32_t width, uint32_t height, uint32_t format) {
  uint32_t tile_w = 4, tile_h = 4;
  switch (format) {
    case 0:
    case 8:
    case 14:
    case 32:
    case 48:
      tile_w = tile_h = 8;
      break;
    case 1:
    case 2:
    case 9:
    case 17:
    case 34:
    case 39:
    case 40:
    case 41:
    case 42:
    case 57:
    case 58:
      tile_w = 8;
      break;
    default:
      break;
  }
  const uint32_t tile_bytes = format == 6 || format == 22 ? 64 : 32;
  const uint64_t tiles = uint64_t{(width - 1) / tile_w + 1} * ((height - 1) / tile_h + 1);
  const uint64_t bytes = tiles * tile_bytes;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

void hle_gx_set_array(Machine* m) {
  if (!through_host()) {
    hook_flags.run_guest = 1;
    return;
  }
  const uint32_t attribute = m->cpu.gpr[3], base = m->cpu.gpr[4];
  const auto stride_byte = static_cast<uint8_t>(m->cpu.gpr[5]);
  // A stride of 0 counts as 1 for the size limit below, while the host still receives the original
  // 0.
  const uint32_t stride = stride_byte != 0 ? stride_byte : 1;
  uint32_t available = 0;
  const uint8_t* h = guest_to_host(m, base, &available);
  // The call carries no array length, so the size is all that is mapped from base on, unless
  // KV_MAX_ARRAY_VERTS limits it: 4096 vertices of stride 12 give 49152 bytes. The comparison is
  // made in 64 bits, after which the 32-bit product cannot overflow.
  uint32_t size = available;
  const uint32_t cap = hle_switches.max_array_verts;
  if (cap != 0 && uint64_t{cap} * stride < size) size = cap * stride;
  if (hle_switches.gfx_log && (host.array_log_calls++ < 24 || size > 500000))
    log_topic("gfx", "array attr=%u guest=0x%08X host=%p size=%u stride=%u available=%u", attribute, base,
              static_cast<const void*>(h), size, stride, available);
  // GXCopyDisp reports the frame's uploads and starts the next frame's.
  GxArrayUploads& uploads = gx_array_uploads;
  uploads.bytes += size;
  ++uploads.calls;
  if (cap != 0 && uploads.bytes > ARRAY_WARNING_BYTES && !host.array_warned) {
    host.array_warned = true;
    log_topic("gfx",
              "WARNING: indexed-array uploads this frame reached %llu bytes, nearing Vantor's %u-byte "
              "per-frame storage limit. Lower KV_MAX_ARRAY_VERTS (currently %u) if this scene aborts.",
              static_cast<unsigned long long>(uploads.bytes), ARRAY_STORAGE_BYTES, cap);
  }
  host_set_array(attribute, base, h, size, stride_byte);
}

void hle_gx_begin(Machine* m) {
  if (!through_host()) {
    hook_flags.run_guest = 1;
    return;
  }
  // The saved arguments and return address of the pending call must not be overwritten, so a
  // nested call is logged and goes no further.
  if (hlgx_state.begin_pending) {
    log_topic("gx", "nested GXBegin host continuation");
    return;
  }
  ++host.begins;
  const uint32_t primitive = m->cpu.gpr[3] & 0xFF, format = m->cpu.gpr[4] & 0xFF,
                 count = m->cpu.gpr[5] & 0xFFFF;
  if (hle_switches.gfx_log && host.begins <= 12)
    log_topic("gfx", "begin #%u prim=%u fmt=%u count=%u lr=0x%08X", host.begins, primitive, format, count,
              m->cpu.lr);
  // The quads the glow is drawn with.
  if (count == 4 && gx_glow_probe_frame(m)) {
    log_topic("glow", "begin 4 prim %u fmt %u lr 0x%08X back 0x%08X 0x%08X 0x%08X (frame %llu)", primitive,
              format, m->cpu.lr, gx_back_chain_return(m, 0), gx_back_chain_return(m, 1),
              gx_back_chain_return(m, 2), static_cast<unsigned long long>(gx_guest_frame(m)));
  }
  if (gx_ball_state_draw(m)) {
    log_topic("ball-draw", "guest-frame=%llu begin=%u prim=%u fmt=%u count=%u lr=0x%08X",
              static_cast<unsigned long long>(gx_guest_frame(m)), host.begins, primitive, format, count,
              m->cpu.lr);
  }
  // Everything the resume needs is saved now, because the guest flushes are free to overwrite r3
  // to r5 and flush_guest_state replaces lr.
  hlgx_state.begin_pending = 1;
  hlgx_state.begin_stage = 0;
  hlgx_state.begin_primitive = static_cast<uint8_t>(m->cpu.gpr[3]);
  hlgx_state.begin_vertex_format = static_cast<uint8_t>(m->cpu.gpr[4]);
  hlgx_state.begin_vertex_count = static_cast<uint16_t>(m->cpu.gpr[5]);
  hlgx_state.begin_return = m->cpu.lr;
  hook_flags.pc_set = 1;
  hle_gx_begin_resume(m);
}

// Runs once directly from hle_gx_begin and again after each flush. The slots go out before the
// draw command, so the draw sees the textures loaded before it.
void hle_gx_begin_resume(Machine* m) {
  if (flush_guest_state(m, &hlgx_state.begin_stage, GX_BEGIN_RESUME)) return;
  push_changed_slots(m);
  host_gx_begin();
  // The draw command is one byte, the primitive in the high bits and the vertex format in the low
  // three, followed by a 16-bit vertex count: 0x90 with format 1 is written as 0x91. The vertices
  // come from the guest after the return.
  mem_write8(m, GX_FIFO, hlgx_state.begin_primitive | hlgx_state.begin_vertex_format);
  mem_write16(m, GX_FIFO, hlgx_state.begin_vertex_count);
  return_to(m, hlgx_state.begin_return);
  hlgx_state.begin_pending = 0;
}

void hle_gx_call_display_list(Machine* m) {
  if (!through_host()) {
    hook_flags.run_guest = 1;
    return;
  }
  if (hlgx_state.dl_pending) {
    log_topic("gx", "nested GXCallDisplayList host continuation");
    return;
  }
  hlgx_state.dl_pending = 1;
  hlgx_state.dl_stage = 0;
  hlgx_state.dl_return = m->cpu.lr;
  hlgx_state.dl_address = m->cpu.gpr[3];
  hlgx_state.dl_size = m->cpu.gpr[4];
  hook_flags.pc_set = 1;
  hle_gx_call_display_list_resume(m);
}

// Same scheme as hle_gx_begin_resume, but the whole list is handed over by pointer. A list that is
// not mapped for its full size is logged and dropped; the guest still returns to its caller and
// the continuation is disarmed.
void hle_gx_call_display_list_resume(Machine* m) {
  if (flush_guest_state(m, &hlgx_state.dl_stage, GX_DL_RESUME)) return;
  uint32_t available = 0;
  const uint8_t* h = guest_to_host(m, hlgx_state.dl_address, &available);
  if (h != nullptr && available >= hlgx_state.dl_size) {
    push_changed_slots(m);
    fifo_dump_mark("call-display-list", hlgx_state.dl_address, hlgx_state.dl_size);
    host_display_list(h, hlgx_state.dl_size);
  } else {
    log_topic("gx", "GXCallDisplayList unresolved address=0x%08X size=%u available=%u", hlgx_state.dl_address,
              hlgx_state.dl_size, available);
  }
  return_to(m, hlgx_state.dl_return);
  hlgx_state.dl_pending = 0;
}

// Reads the guest's texture object and records it without sending anything, so a map loaded twice
// before a draw sends only the later object.
void hle_gx_load_tex_obj(Machine* m) {
  const uint32_t map = m->cpu.gpr[4];
  if (map > 7 || !through_host()) return;
  const uint32_t object = m->cpu.gpr[3];
  const uint32_t size_word = mem_read32(m, object + 8);
  const uint32_t image_word = mem_read32(m, object + 12);
  const uint32_t format = mem_read32(m, object + 20);
  const uint32_t tlut_name = mem_read32(m, object + 24);
  const uint8_t flags = mem_read8(m, object + 31);
  // Both fields hold the dimension less one, ten bits each: 0x67DFF has 511 and 415, a texture of
  // 512x416.
  const uint32_t width = (size_word & 0x3FF) + 1, height = ((size_word >> 10) & 0x3FF) + 1;
  const uint32_t data = data_address(image_word);
  uint32_t available = 0;
  const uint8_t* h = guest_to_host(m, data, &available);
  uint32_t bytes = gx_texture_object_bytes(width, height, format);
  if (bytes > available) bytes = available;

  const int32_t movie_frame = static_cast<int32_t>(mem_read32(m, MOVIE_FRAME));
  // A plane must match in format, size and address, and the frame number must not be negative;
  // otherwise the texture is hashed like any other.
  const bool movie_plane =
      format == 1 && movie_frame >= 0 &&
      ((width == 512 && height == 416 && data == mem_read32(m, MOVIE_LUMA)) ||
       (width == 256 && height == 208 &&
        (data == mem_read32(m, MOVIE_CHROMA_A) || data == mem_read32(m, MOVIE_CHROMA_B))));
  TextureSlotRecord& slot = host.textures[map];
  // Kept for the movie log, which compares the new load with the one it replaces.
  const TextureSlotRecord before = slot;
  uint32_t hash = 0, id = 0;
  if (movie_plane) {
    // A movie frame changes every frame: its identity is the frame, not the
    // bytes, which are not hashed.
    hash = digest({data, image_word, static_cast<uint32_t>(movie_frame), width, height});
    id = data;
  } else {
    hash = content_hash(h, bytes);
  }
  const uint32_t version = digest({width, height, format, tlut_name, flags, bytes, hash});
  // An ordinary texture is identified by its content and shape, so the same picture at another
  // address keeps its id and changed bytes give a new one. A movie plane keeps its address as id
  // while its version moves with the frame.
  if (!movie_plane) id = version;
  slot = TextureSlotRecord{1, id, data, width, height, format, tlut_name, version, 0, bytes, hash, flags};

  // At most one line per begin count. The stored count is one higher, so that 0 can mean no line
  // yet.
  if (const char* watch = texture_watch(); watch != nullptr && std::strtoul(watch, nullptr, 0) == data &&
                                           host.texture_watch_begin != host.begins + 1) {
    host.texture_watch_begin = host.begins + 1;
    log_topic("texture-watch",
              "begin=%u slot=%u obj=%08X data=%08X %ux%u fmt=%u flags=%02X hash=%08X id=%08X "
              "version=%08X",
              host.begins, map, object, data, width, height, format, flags, hash, id, version);
  }
  if (hle_switches.movie_log && format == 1) {
    const uint32_t count = ++host.movie_loads;
    const uint32_t changed = before.active && before.id == id && before.version == version ? 0 : 1;
    if (count < 97 || count % 60 == 0 || changed)
      log_topic("movie",
                "GXLoadTexObj slot=%u obj=0x%08X data=0x%08X %ux%u fmt=%u bytes=%u hash=%08X changed=%u "
                "ver=%u seq=%u gen=%u cache=0x%08X lr=0x%08X",
                map, object, data, width, height, format, bytes, hash, changed, version, count,
                static_cast<uint32_t>(movie_frame), image_word, m->cpu.lr);
  }
}

// Each entry takes two bytes, so 256 entries hash 512 bytes, or fewer if the mapping ends sooner.
// The id is the version itself: equal tables share it whatever their address.
void hle_gx_load_tlut(Machine* m) {
  const uint32_t index = m->cpu.gpr[4];
  if (index >= 20 || !through_host()) return;
  const uint32_t object = m->cpu.gpr[3];
  const uint32_t format = (mem_read32(m, object) >> 10) & 3;
  const uint32_t data = data_address(mem_read32(m, object + 4));
  const uint16_t entries = mem_read16(m, object + 8);
  uint32_t available = 0;
  const uint8_t* h = guest_to_host(m, data, &available);
  const uint32_t bytes = h == nullptr || entries == 0 ? 0 : std::min<uint32_t>(available, entries * 2u);
  const uint32_t hash = content_hash(h, bytes);
  const uint32_t version = digest({format, entries, bytes, hash});
  host.tluts[index] = TlutSlotRecord{1, version, data, format, version, 0, bytes, hash, entries};
}

uint32_t gx_host_path_begins() { return host.begins; }

// Leaves hlgx_state and the two flush addresses alone. Afterwards no slot is active until the
// guest loads it again.
void gx_emulation_reset_run_state() {
  gx_notify_reset();
  host = HostPath{};
}
