// The GX host path's continuation state (the 'HLGX' quick-state block) and
// its two continuations, which the dispatcher runs at their sentinels, plus
// the per-run records the hook installer resets.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

// Host order, saved and loaded whole.
struct HlgxState {
  uint8_t dl_pending;  // 1 while a GXCallDisplayList continuation runs
  uint8_t dl_stage;    // 0 start, 1 dirty state flushed, 2 flush primitive sent
  uint8_t zero_2[2];
  uint32_t dl_return;
  uint32_t dl_address;
  uint32_t dl_size;
  uint8_t begin_pending;
  uint8_t begin_stage;
  uint8_t begin_primitive;
  uint8_t begin_vertex_format;
  uint16_t begin_vertex_count;
  uint8_t zero_22[2];
  uint32_t begin_return;
};
inline constexpr size_t HLE_GX_STATE_SIZE = 28;
static_assert(sizeof(HlgxState) == HLE_GX_STATE_SIZE);
static_assert(offsetof(HlgxState, dl_stage) == 1);
static_assert(offsetof(HlgxState, dl_return) == 4);
static_assert(offsetof(HlgxState, dl_address) == 8);
static_assert(offsetof(HlgxState, dl_size) == 12);
static_assert(offsetof(HlgxState, begin_pending) == 16);
static_assert(offsetof(HlgxState, begin_stage) == 17);
static_assert(offsetof(HlgxState, begin_primitive) == 18);
static_assert(offsetof(HlgxState, begin_vertex_format) == 19);
static_assert(offsetof(HlgxState, begin_vertex_count) == 20);
static_assert(offsetof(HlgxState, begin_return) == 24);

extern HlgxState hlgx_state;

// Guest addresses of the GX library's internal flushes, resolved at install.
extern uint32_t gx_set_dirty_state_address;
extern uint32_t gx_send_flush_prim_address;

// Continuations at 0x7FFF0010 and 0x7FFF0020; each returns to the saved
// caller and disarms itself when done.
void hle_gx_call_display_list_resume(Machine* m);
void hle_gx_begin_resume(Machine* m);

// The five host functions of the host path: replace rows GXSetArray, GXBegin
// and GXCallDisplayList, notify rows GXLoadTexObj and GXLoadTlut. Each runs
// the game's own code when the gather pipe does not feed the GX FIFO.
void hle_gx_set_array(Machine* m);
void hle_gx_begin(Machine* m);
void hle_gx_call_display_list(Machine* m);
void hle_gx_load_tex_obj(Machine* m);
void hle_gx_load_tlut(Machine* m);

// Bytes of a texture object of the format (the SDK's tile shapes).
uint32_t gx_texture_object_bytes(uint32_t width, uint32_t height, uint32_t format);

// GXBegin calls through the host path so far (the diagnostics' begin count).
uint32_t gx_host_path_begins();

// Forgets the texture-object and TLUT slot records, counters and last-seen
// values of the GX and VI emulation.
void gx_emulation_reset_run_state();
