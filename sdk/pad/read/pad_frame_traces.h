// The pad read's per-frame traces of room changes and of game words: the
// room-change timing report (KV_CHANGE_TIME), the change-hold rows
// (KV_CHANGE_HOLD) and the memory watch (KV_COOP_WATCH), which keeps
// snapshots of the game's words around a B press and reports the words that
// changed during it and went back after. None changes what the game reads.
// Game thread.
#pragma once

#include <cstdint>

struct Machine;
struct PadCoopView;

inline constexpr uint32_t WATCH_GLOBAL_BASE = 0x80500000;
inline constexpr uint32_t WATCH_GLOBAL_BYTES = 1310720;
inline constexpr uint32_t WATCH_NODE_BYTES = 512;
inline constexpr uint32_t WATCH_OBJECT_BYTES = 2048;
inline constexpr uint32_t WATCH_ACTOR_BYTES = 1024;
inline constexpr uint32_t WATCH_REPORT_MAX = 300;
inline constexpr uint32_t CHANGE_TICKET_COUNT_WORD = 0x8058AFFC;

// First thing of a normal read: the stamp the timing report ends on.
void pad_change_time_stamp();
void pad_trace_change_time(uint64_t frame);
void pad_trace_change_hold(Machine* m, uint64_t frame, const PadCoopView& v);
// After the four-port read, with port 0's buttons and main stick.
void pad_trace_watch(Machine* m, const PadCoopView& v, uint16_t buttons, int8_t stick_x, int8_t stick_y);
void pad_frame_traces_reset();
