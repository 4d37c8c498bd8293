// The table of host functions through which the SDK emulation and the
// hardware models reach the GX runtime, video, pads and audio output. The GX
// runtime installs its bodies at start-up and clears them at shutdown; every
// caller goes through a forwarder that reads the live slot at the call and
// answers a fixed value while the slot is empty, so the guest side also runs
// with an empty table.
//
// Installed and cleared on the main thread while no game thread runs; the
// forwarders run on the game thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;
class HookCensus;

// Slot 13's function: how the renderer resolves a guest range into a host
// pointer with the bytes available from it; false when it cannot.
using GuestMemoryAccessFn = bool (*)(Machine* context, uint32_t address, uint32_t size, uint32_t kind,
                                     uint32_t tag, uint8_t** host, uint32_t* available);

// Four pad states of 12 bytes each, as the pad read hands them over.
inline constexpr uint32_t HOST_PAD_STATES_BYTES = 48;

// Slots by number. The paired slots (5/6, 7/8, 9/10, 11/12) are one call with
// and without the guest address; the forwarder prefers the one with it.
struct HostHooks {
  bool (*quit_requested)();                                   // 0: the window was closed or a menu quit
  void (*frame_end)();                                        // 1: VIFlush ended a frame
  void (*gx_begin)();                                         // 2: a GXBegin went through the host path
  void (*fifo_write)(uint64_t value, uint32_t size);          // 3: gather-pipe bytes, most significant first
  void (*display_list)(const uint8_t* bytes, uint32_t size);  // 4
  void (*set_array_no_base)(uint32_t attribute, const uint8_t* host, uint32_t size, uint8_t stride);  // 5
  uint32_t (*set_array)(uint32_t attribute, uint32_t guest_base, const uint8_t* host, uint32_t size,
                        uint8_t stride);  // 6
  void (*texture_slot_no_address)(uint8_t slot, const uint8_t* host, uint32_t width, uint32_t height,
                                  uint32_t format, uint32_t tlut_name, uint8_t flag, uint32_t id,
                                  uint32_t version);  // 7
  void (*texture_slot)(uint8_t slot, uint32_t guest_address, const uint8_t* host, uint32_t width,
                       uint32_t height, uint32_t format, uint32_t tlut_name, uint8_t flag, uint32_t id,
                       uint32_t version);  // 8
  void (*tlut_slot_no_address)(uint8_t index, const uint8_t* host, uint32_t format, uint16_t entries,
                               uint32_t id, uint32_t version);  // 9
  void (*tlut_slot)(uint8_t index, uint32_t guest_address, const uint8_t* host, uint32_t format,
                    uint16_t entries, uint32_t id, uint32_t version);         // 10
  uint32_t (*copy_tex_no_address)(uint8_t* host);                             // 11
  uint32_t (*copy_tex)(uint32_t guest_address, uint8_t* host);                // 12
  void (*set_memory_access)(GuestMemoryAccessFn function, Machine* context);  // 13
  void (*vi_configure)(uint32_t tv_mode, uint16_t fb_width, uint16_t efb_height, uint16_t xfb_height,
                       uint16_t vi_width, uint16_t vi_height);  // 14
  uint32_t (*vi_next_framebuffer)(uint32_t address);   // 15: physical address of the next frame buffer
  void (*vi_flush)();                                  // 16: commit the VI settings as VIFlush does
  void (*vi_black)(bool black);                        // 17
  bool (*pad_init)();                                  // 18: a pad back end is available
  uint32_t (*pad_read)(uint8_t* states);               // 19: HOST_PAD_STATES_BYTES; port bits
  bool (*pad_reset)(uint32_t port_mask);               // 20
  bool (*pad_recalibrate)(uint32_t port_mask);         // 21
  void (*pad_motor)(uint32_t port, uint32_t command);  // 22
  void (*pad_set_spec)(uint32_t spec);                 // 23
  void (*audio_rate)(uint32_t sample_rate);            // 24
  void (*audio_push)(const int16_t* samples, uint32_t frames);  // 25: interleaved stereo
};
inline constexpr size_t HOST_HOOK_SLOTS = 26;
static_assert(sizeof(HostHooks) == HOST_HOOK_SLOTS * sizeof(void*));
static_assert(offsetof(HostHooks, set_memory_access) == 13 * sizeof(void*));
static_assert(offsetof(HostHooks, audio_push) == 25 * sizeof(void*));

// Withdraws the old table's guest-memory access (slot 13 with none) and then
// copies every slot of `table` into the live table, or empties it for null.
void host_hooks_install(const HostHooks* table);
void host_hooks_clear();
// The live table's slots by name, for the census of program entry.
void host_hooks_census(HookCensus& census);

// The forwarders, one per slot or slot pair. Empty answers: false for 0 and
// 18, true for 20 and 21, 0 for the values passed back, nothing otherwise.
bool host_quit_requested();  // the run loop asks before every block
void host_frame_end();
void host_gx_begin();
// One store of the write-gather pipe (1, 2, 4 or 8 bytes).
void host_fifo_write(uint64_t value, uint32_t size);
// Nothing for a null pointer or a size of 0.
void host_display_list(const uint8_t* bytes, uint32_t size);
uint32_t host_set_array(uint32_t attribute, uint32_t guest_base, const uint8_t* host, uint32_t size,
                        uint8_t stride);
void host_texture_slot(uint8_t slot, uint32_t guest_address, const uint8_t* host, uint32_t width,
                       uint32_t height, uint32_t format, uint32_t tlut_name, uint8_t flag, uint32_t id,
                       uint32_t version);
void host_tlut_slot(uint8_t index, uint32_t guest_address, const uint8_t* host, uint32_t format,
                    uint16_t entries, uint32_t id, uint32_t version);
uint32_t host_copy_tex(uint32_t guest_address, uint8_t* host);
// Hands the renderer its guest-memory access function; called with none it
// withdraws it, after which the renderer no longer calls the old one.
void host_set_memory_access(GuestMemoryAccessFn function, Machine* context);
void host_vi_configure(uint32_t tv_mode, uint16_t fb_width, uint16_t efb_height, uint16_t xfb_height,
                       uint16_t vi_width, uint16_t vi_height);
uint32_t host_vi_next_framebuffer(uint32_t address);
void host_vi_flush();
void host_vi_black(bool black);
bool host_pad_init();
// Empty: the 48 bytes are zeroed and no port answers.
uint32_t host_pad_read(uint8_t* states);
bool host_pad_reset(uint32_t port_mask);
bool host_pad_recalibrate(uint32_t port_mask);
void host_pad_motor(uint32_t port, uint32_t command);
void host_pad_set_spec(uint32_t spec);
void host_audio_rate(uint32_t sample_rate);
void host_audio_push(const int16_t* samples, uint32_t frames);
