// GX bytes that host code writes for the GX layer's command processor
// (mirrored arrays, copy parameters, texture and TLUT objects, host-set GX
// state), big-endian like the console's FIFO, with the host extension
// commands under opcode 0x50. In the GX-layer mode the guest's own GX bytes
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

void gx_emit_u8(uint8_t value);
void gx_emit_u16(uint16_t value);
void gx_emit_u32(uint32_t value);
void gx_emit_u64(uint64_t value);
// The slow path of an append: capacity becomes the larger of twice itself
// and what the bytes need.
void gx_emit_grow_append(const void* bytes, uint32_t n);
// Bytes the guest wrote, appended as they are and marked as a guest span,
// joined to the span before when nothing came between; a display list is a
// span of its own, so that a bad one loses only its own rest.
void gx_emit_guest_bytes(const void* bytes, uint32_t n);
void gx_emit_guest_list(const void* bytes, uint32_t n);
// Runs the command processor over the buffer and empties it (capacity kept);
// nothing for an empty buffer.
void gx_emit_flush();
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
};
void gx_emit_set_layer_hooks(const GxLayerHooks* hooks);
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
