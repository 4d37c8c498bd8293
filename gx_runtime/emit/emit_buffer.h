// GX bytes that host code writes for the GX layer's command processor
// (mirrored arrays, copy parameters, texture and TLUT objects, host-set GX
// state), big-endian like the console's FIFO, with the host extension
// commands under opcode 0x50. While a display list is being recorded, the
// host's bytes go into the list's own buffer instead. In the GX-layer mode the guest's own GX bytes
// (write-gather bytes and display lists) are appended too, each run marked
// as a guest span, in which the command processor obeys no host extension
// command. The renderer's frame end hands the whole buffer to the command
// processor once a frame. One thread: the main thread when the GX threads
// run, else the game thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint8_t GX_HOST_EXTENSION_OPCODE = 0x50;

enum GxHostSubcommand : uint16_t {
  HOST_SET_ARRAY = 0x10,  // + array 0-11
  HOST_TEXTURE_OBJECT = 0x30,
  HOST_TLUT_OBJECT = 0x31,
  HOST_COPY_TEXTURE = 0x37,
};

// One value, big-endian, into the open display list or the buffer.
void gx_emit_u8(uint8_t value);
void gx_emit_u16(uint16_t value);
void gx_emit_u32(uint32_t value);
void gx_emit_u64(uint64_t value);
// One host command's bytes, big-endian, appended together by emit(): an open
// display list without room for all of them drops the command whole, never
// a part of it (a cut command would misread the rest of the list).
class GxCommand {
 public:
  GxCommand& u8(uint8_t value);
  GxCommand& u16(uint16_t value);
  GxCommand& u32(uint32_t value);
  GxCommand& u64(uint64_t value);
  void emit() const;

 private:
  uint8_t bytes_[48] = {};  // the longest host command, a texture object, takes 37
  uint32_t length_ = 0;
};
// The slow path of an append: capacity becomes the larger of twice itself
// and what the bytes need.
void gx_emit_grow_append(const void* bytes, uint32_t n);
// Bytes the guest wrote, appended as they are and marked as a guest span,
// joined to the span before when nothing came between; a display list is a
// span of its own, so that a bad one loses only its own rest. While a
// display list is open they go into it, as every append does.
void gx_emit_guest_bytes(const void* bytes, uint32_t n);
void gx_emit_guest_list(const void* bytes, uint32_t n);
// Runs the command processor over the buffer and empties it (capacity kept);
// nothing for an empty buffer.
void gx_emit_flush();
// Empties the buffer without running it (capacity kept): the commands of a
// frame that will not end, such as one the program's stop cut in half.
void gx_emit_discard();

// The display-list recording target: from begin to end every host append
// (the emit helpers, the host calls, a display list the SDK hands over)
// goes into `buffer` instead of the EmitBuffer, and one that does not fit
// whole in the room left is dropped. A second begin replaces the first.
void gx_emit_begin_display_list(uint8_t* buffer, uint32_t capacity);
// The bytes the list holds; 0 when none was open.
uint32_t gx_emit_end_display_list();
bool gx_emit_display_list_open();
// attribute: 9-20 for position .. texture coordinate 7, 25 for the
// normal-binormal-tangent array.
void gx_emit_set_array(uint32_t attribute, uint64_t host, uint32_t bytes, uint32_t stride, uint8_t flag);
void gx_set_num_tex_gens(uint8_t n);

// A run of guest-written bytes inside the buffer.
struct GxEmitSpan {
  uint32_t offset;
  uint32_t length;
  bool operator==(const GxEmitSpan&) const = default;
};

// The GX layer's guest-memory resolver as the runtime registers it:
// (context, guest address, length, access, purpose, out host pointer, out
// bytes available there) -> whether the range resolved.
using GxGuestResolverFn = bool (*)(void* context, uint32_t address, uint32_t length, uint32_t access,
                                   int32_t purpose, const uint8_t** host, uint32_t* available);

// The GX layer's side, filled when it starts: its command processor and its
// host register shadow's texgen count.
struct GxLayerHooks {
  // The buffer's bytes with its guest spans (sorted, not overlapping).
  void (*run_commands)(const uint8_t* bytes, uint32_t length, bool big_endian, const GxEmitSpan* guest_spans,
                       uint32_t span_count);
  void (*set_tex_gen_count)(uint8_t n);
  // The untextured state of the force-untextured diagnostic, set through
  // the layer's own GX calls on either side of the texgen count of 0: cull
  // none, depth always without update, no blending, colour and alpha
  // updates on; then one colour channel and one TEV stage passing colour 0
  // with its alpha.
  void (*untextured_before_texgens)();
  void (*untextured_after_texgens)();
  // The "[gfx]" lines of the layer's current state (without the topic), which
  // the frame end prints with the gfx log on.
  void (*state_lines)(std::vector<std::string>& lines);
  // The layer's guest reads: the runtime registers its resolver while a
  // guest-memory accessor is installed and clears it when none is.
  void (*set_guest_resolver)(GxGuestResolverFn resolver, void* context);
  void (*clear_guest_resolver)();
};
// Replacing the hooks clears the resolver of the layer before and gives the
// new one the runtime's resolver when an accessor is installed.
void gx_emit_set_layer_hooks(const GxLayerHooks* hooks);
// Registers the runtime's resolver with the layer (installed) or clears it.
void gx_emit_layer_resolver(bool installed);
class HookCensus;
// The live slots by name, for the census of program entry.
void gx_layer_hooks_census(HookCensus& census);
// The GX layer's untextured state, with no texture coordinate generators.
void gx_emit_untextured_state();
// The layer's state lines as "[gfx]" lines; nothing without a layer.
void gx_layer_log_state();

// The buffer as tests read it.
const uint8_t* gx_emit_data();
uint32_t gx_emit_length();
uint32_t gx_emit_capacity();
const std::vector<GxEmitSpan>& gx_emit_guest_spans();
void gx_emit_reset();
