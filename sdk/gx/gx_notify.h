// Notify hooks on the SDK's GX and VI functions: each runs just before the
// game's own function, which then runs unchanged. They hand the GX runtime
// what the FIFO stream does not carry (video configuration, framebuffer
// changes, frame ends, copies to textures), drive the pixel-engine
// interrupts, tag the position matrices of some draws with the split-screen
// half they belong to, and keep the GX path's per-frame diagnostics.
// Game thread only.
#pragma once

#include <cstdint>

struct Machine;

void hle_gx_set_draw_done(Machine* m);          // GXSetDrawDone
void hle_gx_set_draw_sync(Machine* m);          // GXSetDrawSync
void hle_gx_enable_break_pt(Machine* m);        // GXEnableBreakPt
void hle_ppc_mtwpar(Machine* m);                // PPCMtwpar
void hle_gx_copy_disp(Machine* m);              // GXCopyDisp
void hle_gx_copy_tex(Machine* m);               // GXCopyTex
void hle_gx_load_pos_mtx_imm(Machine* m);       // GXLoadPosMtxImm
void hle_vi_wait_for_retrace(Machine* m);       // VIWaitForRetrace
void hle_vi_configure(Machine* m);              // VIConfigure
void hle_vi_flush(Machine* m);                  // VIFlush
void hle_vi_set_next_frame_buffer(Machine* m);  // VISetNextFrameBuffer
void hle_vi_set_black(Machine* m);              // VISetBlack

// The GX host path's vertex-array uploads of the current frame; it adds to
// them, GXCopyDisp reports and resets them.
struct GxArrayUploads {
  uint32_t calls;
  uint64_t bytes;
  uint64_t peak_bytes;
};
extern GxArrayUploads gx_array_uploads;

// A position matrix's translation words, at byte offsets 12, 28 and 44,
// marking its draws for one half of the split screen: h 0 is player 2's half,
// 1 player 1's.
inline constexpr uint32_t PLAYER_HALF_TAG_FIRST = 0x0C8000D2;
inline constexpr uint32_t PLAYER_HALF_TAG_SECOND = 0x0C8000A0;  // + h
inline constexpr uint32_t PLAYER_HALF_TAG_THIRD = 0x0C8000E5;

// Writes the tag into the 3x4 matrix at `address` (whole words, or with
// `low_bytes` only the low byte of each of the three words, 0xA0 + half
// modulo 256 in the second); nothing unless 48 bytes of main memory lie
// there.
void tag_player_half(Machine* m, uint32_t address, uint32_t half, bool low_bytes);

// What the GX diagnostics share with the GX host path: the guest frame
// number (time base / 675,000), the return address `depth` frames up the
// guest's back chain (0 when the chain leaves main memory), whether the
// frame lies in KV_GLOW_PROBE's range ("first,last", read once), and whether
// KV_BALL_STATE_LOG is set and the call comes from the game's ball code (LR,
// or a return address within 24 frames up the chain).
uint64_t gx_guest_frame(Machine* m);
uint32_t gx_back_chain_return(Machine* m, int depth);
bool gx_glow_probe_frame(Machine* m);
bool gx_ball_state_draw(Machine* m);

// The counters and switches the hooks keep for the run; forgotten at hook
// installation.
void gx_notify_reset();
