// GX trace files ("DOLT", version 1): for a window of frames, everything the
// render side received from the game (raw gather-pipe writes, the host's
// display-list and array records, the guest memory the decoder read where it
// changed, the decoder state at the start, a frame marker and the renderer's
// statistics per frame), for offline replay and comparison. Written on the
// thread that runs the game while a trace is armed (the GX threads are off
// then); read only by tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/memory/guest_resolver.h"

inline constexpr uint32_t TRACE_VERSION = 1;
inline constexpr uint32_t TRACE_GUEST_RAM = 0x1800000;
inline constexpr uint32_t TRACE_HEADER_BYTES = 24;

enum TraceRecordType : uint8_t {
  TRACE_FRAME_BEGIN = 1,   // u32 trace frame number
  TRACE_GATHER_WRITE = 2,  // byte size, u64 value
  TRACE_DISPLAY_LIST = 3,  // u32 0, u32 n, n bytes
  TRACE_ARRAY = 4,         // byte array, u32 guest address (29 bits), u16 stride
  TRACE_MEMORY = 5,        // u32 guest address, u32 n, n bytes
  TRACE_FRAME_STATS = 6,   // u32 trace frame number, nine u32 statistics
  TRACE_FIFO_STATE = 7,    // u32 n, n bytes of GX commands
};

// The renderer's statistics of one present.
struct RendererStats {
  uint32_t values[9];  // pipelines queued, built, GPU draws, merged draws, vertex, uniform, index,
                       // storage and texture-upload bytes
};

// "A:B" with B >= A; A of 0 means 1. False for anything else.
bool trace_parse_window(const char* text, uint64_t* first, uint64_t* last);
// Arms recording from DOL_VANTOR_RECOMP_TRACE_OUT and _FRAMES; true when armed.
bool trace_arm_from_environment();
void trace_arm(const std::string& path, uint64_t first, uint64_t last);
bool trace_armed();
// The guest-memory resolver the header, the stand-alone decode and the
// memory deltas read through.
void trace_set_resolver(const GuestResolver* resolver);
// A resolver over that one that passes every read it answers through the
// memory delta: the front end reads through it while a trace is armed.
GuestResolver trace_recording_resolver();

// Whether the events now arriving belong to a recorded frame; opens the file
// and writes the frame's begin record (and once the starting state).
bool trace_record_frame();
void trace_write_gather(uint8_t size, uint64_t value);
void trace_write_display_list(const uint8_t* bytes, uint32_t n);
void trace_write_array(uint8_t array, uint32_t guest_address, uint16_t stride);
// A read of guest memory: the parts that differ from the shadow image.
void trace_note_guest_read(uint32_t address, const uint8_t* bytes, uint32_t n);
void trace_write_fifo(const uint8_t* bytes, uint32_t n);
// The present of frame `present` (1 the first): the statistics record and the
// window's bookkeeping; the file closes after the window's last frame.
void trace_present(uint64_t present, const RendererStats& stats);
// Closes an open trace with its "[trace] wrote" line (runtime shutdown).
void trace_shutdown();
// Back to the start-up state (tests).
void trace_reset();

// A trace file read back whole.
struct TraceRecord {
  uint8_t type;
  std::vector<uint8_t> payload;
};
struct TraceContents {
  uint8_t ram_head[8];
  uint32_t ram_size;
  std::vector<TraceRecord> records;
};
// Checks the header and every record's length before anything is returned;
// false with a message for a short, damaged or foreign file.
bool trace_read(const uint8_t* bytes, size_t n, TraceContents* out, std::string* error);
