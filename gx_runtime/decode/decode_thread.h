// The decode thread: takes full FIFO buffers in order, feeds GX bytes and
// display lists to the stream front end (which decodes them into the render
// sink's draw and copy slots) and turns every other record into a ring slot.
// The feeding functions also run on the main thread when the GX threads are
// off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decoder state set at start-up.
struct DecoderSwitches {
  bool frontend_active;  // the default renderer path, a draw log or an armed trace
  bool renderer_up;      // array set-ups and display lists need the renderer
};
void decoder_configure(const DecoderSwitches& switches);
// Clears the failed flag, dropped-frame flag and counters: start-up, and a
// guest-memory accessor being installed.
void decoder_reset();
// The guest RAM size that a guest_ram record's buffer has.
void decoder_set_guest_ram_size(uint32_t size);
// Whether the front end has a guest-memory accessor installed.
void decoder_set_accessor_installed(bool installed);
// Frame reuse on the ring (threaded mode only): frames that repeat the
// recorded one are replayed rather than decoded.
void decoder_set_frame_reuse(bool on);

void gx_decode_thread();
void fifo_decode_records(const std::vector<uint8_t>& buffer);
void frontend_parse_fifo(const uint8_t* bytes, size_t length);
void frontend_parse_display_list(const uint8_t* bytes, uint32_t length);
void frontend_mirror_array(uint32_t attribute, uint32_t guest_address, uint32_t stride);

// What the logs, the watchdog and the tests read.
uint32_t gx_decode_failure_count();
bool decoder_frontend_failed();
bool decoder_frontend_active();
bool decoder_renderer_up();
bool decoder_accessor_installed();
// A rejected saved state turns the front end off until the next accessor.
void decoder_set_frontend_failed();
bool decoder_rest_of_frame_dropped();
// The next frame decodes again after a rejected run: the frame-end record
// clears the flag on the decode thread; the present clears it when the GX
// threads are off.
void decoder_clear_rest_of_frame_dropped();
uint64_t decoder_fifo_bytes_interval();
// The FIFO and display-list bytes since the last take; zeroes the count.
uint64_t decoder_take_fifo_bytes_interval();
uint64_t decoder_closures();
const uint8_t* decoder_guest_ram();
