// The GX stream front end: walks GX command bytes (the game's FIFO stream,
// display lists, saved state) command by command, keeps a shadow of the CP,
// XF and BP registers and the vertex layouts, resolves the guest memory that
// commands point at, and queues one StreamEvent per thing a render sink must
// know; the queue then becomes StreamPackets for the sink.
//
// There is one front end in the process. It is not thread-safe: the decode
// thread drives it while the GX threads run; the state save and load and the
// trace code only while the decode thread is idle or not running.
#pragma once

#include <cstdint>
#include <vector>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/frontend/stream_packet.h"
#include "machine/memory/guest_resolver.h"

inline constexpr uint32_t FRONTEND_WINDOW_BYTES = 262144;
inline constexpr uint32_t FRONTEND_MAX_EVENTS = 8192;
// A batch is dispatched mid-walk from here on: 64 below the queue size, room
// for the events of one more command.
inline constexpr uint32_t FRONTEND_FLUSH_EVENTS = 8128;
// ... and once this many XF records were made for it: the batch's draws hold
// theirs until it is dispatched, and fewer of them stay in the cache and
// come back to the recycler for the next draws.
inline constexpr uint32_t FRONTEND_FLUSH_XF_RECORDS = 16;
// ... and once it holds this many draws: the sink copies their vertex bytes
// soon after the walk passed them, close behind where the stream is read.
inline constexpr uint32_t FRONTEND_FLUSH_DRAWS = 32;
inline constexpr uint32_t FRONTEND_MAX_DEPTH = 4;
// The counts of folded events beside a queued event: a field of this many
// bits for each kind that folds, and their sum in the bits from
// FRONTEND_FOLD_TOTAL_SHIFT up.
inline constexpr uint32_t FRONTEND_FOLD_BITS = 5;
inline constexpr uint32_t FRONTEND_FOLD_TOTAL_SHIFT = 25;

// Purpose tags of the front end's and the sinks' resolves.
enum GxResolveTag : uint32_t {
  GX_TAG_DISPLAY_LIST = 2,
  GX_TAG_VERTEX_ARRAY = 3,
  GX_TAG_TEXTURE = 4,
  GX_TAG_TLUT = 5,
  GX_TAG_COPY_DESTINATION = 6,
};

struct CpArray {
  uint8_t base_written;
  uint8_t stride_written;
  uint32_t base;
  uint32_t stride;
};

struct TextureUnitRecord {
  uint8_t valid;
  uint8_t unit;
  uint16_t width;
  uint16_t height;
  uint32_t format;
  uint32_t address;
  uint32_t size;
  GuestSpan span;
};

struct TlutRecord {
  uint8_t valid;
  uint8_t small_offset;  // the TMEM offset when below 16, else 255
  uint16_t tmem;
  uint32_t format;
  uint16_t entries;
  uint32_t address;
  uint32_t size;
  GuestSpan span;
};

struct TlutBinding {
  uint8_t written;
  uint16_t tmem;
  uint32_t format;
};

struct CopyState {
  uint32_t source_x, source_y;
  uint32_t width, height;
  uint32_t destination;
  uint8_t destination_written;
  uint32_t stride;
  uint8_t stride_written;
  uint32_t scale;
  uint8_t scale_written;
  // The last copy.
  uint32_t format;
  uint32_t bytes;
  uint32_t clear;
  uint32_t lines;
  uint8_t lines_valid;
  uint8_t depth;
  GuestSpan span;
  uint8_t span_valid;
};

// The regions of the XF shadow, each stamped at every write into it.
enum XfRegion : uint32_t {
  XF_REGION_POSITION,
  XF_REGION_NORMAL,
  XF_REGION_LIGHT,
  XF_REGION_REGISTERS_1009,
  XF_REGION_TEXTURE,
  XF_REGION_REGISTERS_1018,
  XF_REGION_POST,
  XF_REGION_DUAL_TEXTURE,
  XF_REGION_COUNT,
};

struct XfShadow {
  uint32_t position[10][12];
  uint16_t position_mask[10];
  uint8_t position_complete[10];
  uint16_t complete_matrix_mask;  // bit m: position_complete[m]
  uint32_t texture[11][12];
  uint16_t texture_mask[11];
  uint32_t normal[11][9];
  uint16_t normal_mask[11];
  uint32_t light[8][16];
  uint16_t light_mask[8];
  uint32_t post[64][4];
  uint8_t post_mask[64];
  uint32_t registers_1009[9];
  uint32_t registers_1009_mask;
  uint32_t dual_texture;
  uint8_t dual_texture_written;
  uint32_t registers_1018[64];
  uint64_t registers_1018_mask;
  uint32_t viewport[6];
  uint8_t viewport_written;
  uint32_t projection[6];
  uint8_t projection_written;
  uint32_t projection_type;
  uint32_t last_load_address;
  uint32_t last_load_count;
  int32_t change_counter;
  // The stamp of each region's last write, from one process-wide clock; 0:
  // not written since the shadow was zeroed, so the region is all zero.
  uint64_t region_stamps[XF_REGION_COUNT];
  // The same for each position and normal matrix, which draws load one at a
  // time.
  uint64_t position_stamps[10];
  uint64_t normal_stamps[11];
};

struct FrontendError {
  const char* message;  // null for a failure without one
  uint8_t opcode;
  uint64_t offset;
  uint32_t detail[4];
};

struct RetailFrontendContext {
  GuestResolver resolver;
  uint32_t window_fill;  // of a FRONTEND_WINDOW_BYTES window, wrapping to 0
  // CP
  CpArray arrays[16];
  uint32_t vcd_low, vcd_high;
  uint8_t vcd_low_written, vcd_high_written;
  uint32_t vat[8][3];
  uint8_t vat_written[8][3];
  uint32_t matrix_index;
  uint8_t matrix_index_written;
  uint32_t position_matrix;
  VertexLayout layouts[8];
  // Textures, TLUTs and copies
  TextureUnitRecord units[8];
  TlutRecord tluts[1024];
  TlutBinding tlut_bindings[8];
  CopyState copy;
  // BP
  uint32_t bp[256];
  uint8_t bp_written[256];
  uint8_t cull_all;
  uint32_t tev_colour[8][2];  // [register - 0xE0][bit 23]
  uint8_t tev_colour_written[8][2];
  XfShadow xf;
  // Event queue
  StreamEvent events[FRONTEND_MAX_EVENTS];
  // Beside each queued event, the counts of the events folded just before
  // it (see folded_kinds), FRONTEND_FOLD_BITS a kind and their sum; 0 for
  // none.
  uint32_t folded_before[FRONTEND_MAX_EVENTS];
  uint32_t event_count;
  uint8_t queue_overflow;  // an event found the queue full; the walk fails
  // Batch control
  uint8_t streaming;
  gxruntime::vantor_recomp::VantorRenderSink* flush_sink;
  // Kinds the flush sink only counts (bit n: kind n): they are counted as
  // they come, and the counts since the last queued event go beside the next
  // one (or, once a count nears its field's top or at the dispatch, beside a
  // count event of their own), rather than an event each.
  uint32_t folded_kinds;
  uint32_t folded_counts;     // FRONTEND_FOLD_BITS a kind, as folded_before
  uint32_t folded_totals[5];  // the batch's folded events, kind by kind
  uint32_t first_dispatch;
  uint32_t dispatch_start;
  StreamPacket packet;
  int32_t packet_counter;
  // Positions
  uint64_t stream_position;
  uint64_t command_offset;
  uint8_t in_display_list;
  uint64_t display_list_offset;
  // Counters
  uint64_t draws_decoded;
  uint64_t empty_draws;
  FrontendError error;
};

// The context as the state code, traces and tests read it.
const RetailFrontendContext& frontend_context();

// Zeroes the whole context and empties the pending bytes and the pools.
void frontend_reset();
// Zeroes the shadows, window and queue and installs a copy of the resolver
// (or none).
void frontend_attach_resolver(const GuestResolver* resolver);
// 1 streaming (every dispatch empties the batch), 0 accumulating.
void frontend_set_streaming(uint8_t on);
// Appends bytes to the pending buffer; false for none.
bool frontend_append_bytes(const uint8_t* bytes, size_t length);
// Walks the pending bytes (an incomplete command stays for the next call)
// and dispatches the new events to the sink (none: only walks).
bool frontend_parse_pending(gxruntime::vantor_recomp::VantorRenderSink* sink);
// The two above in one for bytes that live only for the call: walked in
// place while nothing is pending, and only an incomplete command at their
// end is copied to wait for the next call.
bool frontend_parse_bytes(const uint8_t* bytes, size_t length,
                          gxruntime::vantor_recomp::VantorRenderSink* sink);
// Runs one whole display list handed over by the SDK; it must decode to its
// last byte.
bool frontend_run_display_list(const uint8_t* bytes, size_t length,
                               gxruntime::vantor_recomp::VantorRenderSink* sink);
// Runs a complete buffer of commands; every byte must decode.
bool frontend_run_bytes(const uint8_t* bytes, size_t length,
                        gxruntime::vantor_recomp::VantorRenderSink* sink);
// After a rejected walk: drops the pending bytes and the batch.
void frontend_drop_pending();
// Mirrors an array set-up of the SDK: CP 0xA0+array and 0xB0+array.
bool frontend_set_array(uint8_t array, uint32_t base, uint32_t stride);
StreamEvent* frontend_events(uint32_t* count);
// Points the resolver's direct RAM window at a guest RAM buffer (null: none).
void frontend_set_ram_override(uint8_t* ram, uint32_t size);
// Pending bytes not yet walked.
size_t frontend_pending_bytes();
// The low 29 bits of a guest address.
inline uint32_t gx_guest_address(uint32_t address) { return address & 0x1FFFFFFF; }

// Runs a complete buffer of commands with a front end of its own (a fresh
// state over `resolver`), leaving the live front end as it was.
bool frontend_run_standalone(const uint8_t* bytes, size_t length, const GuestResolver* resolver,
                             gxruntime::vantor_recomp::VantorRenderSink* sink);

// The register state as GX commands that rebuild it when run through a reset
// front end: CP loads, XF loads and BP writes, big-endian.
std::vector<uint8_t> frontend_serialize_state();
void byte_vector_push_u32_be(std::vector<uint8_t>& bytes, uint32_t value);

// Byte size of a texture of the format (tile table); false for a zero side
// or an unknown format.
bool gx_texture_byte_size(uint16_t width, uint16_t height, uint32_t format, uint32_t* bytes);
// Lines an EFB copy of `height` lines gives with the 9-bit vertical scale
// (0 means 256; 256 is 1:1), clamped to 1..1024.
uint32_t gx_scaled_copy_lines(uint32_t height, uint32_t scale, uint8_t enlarge);

// The fuzzing entry: one byte of split seed, then a FIFO stream.
int gx_frontend_fuzz_one(const uint8_t* data, size_t size);

// Draw decoding, also used by the tests on their own.
bool frontend_build_vertex_layout(uint8_t format);
bool frontend_decode_draw(uint8_t opcode, const uint8_t* payload, uint16_t count, uint64_t stream_offset);
