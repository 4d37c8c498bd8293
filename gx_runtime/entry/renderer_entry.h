// Renderer entry points that the rest of the program calls without knowing
// on which thread the renderer lives. Settings are plain or atomic stores
// any thread may make; stream-ordered changes become in-band records on the
// threaded game thread, so that they take effect between the GX commands
// around them, and apply at once elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Settings -----------------------------------------------------------

// Keeps the guest RAM view and sets the front end's direct RAM window: none
// for a null pointer or while a trace is armed, the RAM while a guest-memory
// accessor is installed. Returns the window size set.
uint32_t dol_vantor_set_guest_ram(uint8_t* ram, uint32_t size);
// While on, the renderer neither paces nor shows in-between frames.
void dol_vantor_set_fast_forward(bool on);
// The following frames carry no retrace time.
void dol_vantor_set_unpaced(bool on);
// Asks for the display to be measured again; returns the previous request,
// which the next present takes.
bool dol_vantor_remeasure_display();
// Whether the display shows HDR (false without a renderer).
bool dol_vantor_display_hdr();
// The display's refresh rate in Hz as the presenter measures it.
int32_t dol_vantor_display_hz();
// The rates the frame-rate option offers (refresh_rate_list below for the
// display of the window); at most `capacity` of them.
uint32_t dol_vantor_refresh_rates(int32_t* out, uint32_t capacity);
// The photo-mode crop aspect; values not strictly between 0.1 and 10 store
// 0 (none). Returns 0.
int32_t dol_vantor_set_photo_aspect(float aspect);
float dol_vantor_photo_aspect();

// Receives the EFB read-back pixels at a frame end, on the main thread:
// width x height pixels of 4 bytes in R, G, B, A order, rows packed.
using EfbReadbackCallback = bool (*)(const uint8_t* pixels, uint32_t width, uint32_t height, void* user);
void dol_vantor_set_efb_readback_callback(EfbReadbackCallback callback, void* user);
// Receives the EFB's depth beside its colour, as 24-bit Z values in EFB
// pixels, rows packed, whenever the renderer has read one back.
using EfbDepthCallback = bool (*)(const uint32_t* depth, uint32_t width, uint32_t height, void* user);
void dol_vantor_set_efb_depth_callback(EfbDepthCallback callback, void* user);
EfbDepthCallback efb_depth_consumer(void** user);
// A guest CPU read of the EFB window: keeps read-back on for the next 120
// frames when a callback is set; the first call after the countdown ran out
// switches read-back on and requests one at once.
void dol_vantor_note_efb_peek();
// One present: the countdown of the EFB peeks; false once it ran out.
bool efb_peek_countdown_step();
// The same step, telling the presents left after it (-1: it had run out).
int32_t efb_peek_countdown_take();
// The read-back consumer and its user value (null: none).
EfbReadbackCallback efb_readback_consumer(void** user);

// The rates offered for the frame-rate option: 60, the fullscreen modes of
// at least 75 Hz, the measured display rate when above 74, ascending and
// without repeats; at most `capacity` of them.
uint32_t refresh_rate_list(const int32_t* fullscreen_rates, uint32_t fullscreen_count,
                           uint64_t display_period_ns, int32_t* out, uint32_t capacity);

// The window's icon from width x height RGBA8 pixels (rows packed); nothing
// for missing pixels, a size of 0 or no window. Main thread.
void dol_vantor_set_window_icon(const uint8_t* pixels, int32_t width, int32_t height);

// --- Stream-ordered -------------------------------------------------------

// The decoder reads guest memory from another RAM buffer (a room slot) from
// this point of the stream on.
void dol_vantor_switch_guest_ram(uint8_t* ram);
// 0 none; 1 or 2 = the held capture slot + 1.
void dol_vantor_set_split_view_state(uint32_t state);
void dol_vantor_set_split_view_params(int32_t view, const uint8_t block[36], float a, float b, float c,
                                      float d, uint8_t flag);
void dol_vantor_set_split_player2_view(uint8_t enabled, const float (*position)[3], float a, float b,
                                       float aspect, int32_t flag);

// The packed records, as they travel in the stream.
void pack_split_view(uint8_t out[60], int32_t view, const uint8_t block[36], float a, float b, float c,
                     float d, uint8_t flag);
void pack_player2_view(uint8_t out[32], uint8_t enabled, const float (*position)[3], float a, float b,
                       float aspect, int32_t flag);
// The same records read back where they are applied.
struct SplitViewRecord {
  int32_t view;
  float basis[9];
  float a, b, c, d;
  uint8_t flag;
};
SplitViewRecord unpack_split_view(const uint8_t record[60]);
struct Player2ViewRecord {
  uint8_t enabled;
  float position[3];
  float a, b, aspect;
  int32_t flag;
};
Player2ViewRecord unpack_player2_view(const uint8_t record[32]);

// Where a change lands when it applies at once (off the threaded game
// thread), and where the main loop hands the records of the stream: the
// views' side, filled when it starts.
struct SplitViewHooks {
  void (*set_split_view_state)(uint32_t state);
  void (*set_split_view_params)(const uint8_t record[60]);
  void (*set_split_player2_view)(const uint8_t record[32]);
  void (*set_guest_ram)(uint8_t* ram);
};
void split_view_hooks_install(const SplitViewHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void split_view_hooks_census(HookCensus& census);
const SplitViewHooks& split_view_hooks();
