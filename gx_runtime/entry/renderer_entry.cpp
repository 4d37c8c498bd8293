// The renderer entry points of the settings and stream-ordered classes.
#include "gx_runtime/entry/renderer_entry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/threads/guest_access.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gx_runtime/trace/gx_trace.h"
#include "platform/hook_census.h"

namespace {

// Written by start-up and the game thread, read by the main thread's frame end.
std::atomic<uint8_t*> guest_ram{nullptr};
std::atomic<uint32_t> guest_ram_size{0};
std::atomic<EfbReadbackCallback> readback_callback{nullptr};
std::atomic<void*> readback_user{nullptr};
// Frames for which the guest is still taken to be looking at the EFB; 0 when it is not.
std::atomic<int32_t> efb_peek_frames{0};
std::atomic<EfbDepthCallback> depth_callback{nullptr};
std::atomic<void*> depth_user{nullptr};
// 0 stands for no aspect set.
std::atomic<float> photo_aspect{0};
SplitViewHooks split_hooks{};  // set before the threads start

// Decides how the stream-ordered setters below act: as a FIFO record, which takes effect in order
// with the GX commands around it, or as a direct call to the hook when the GX threads are off or
// the caller is another thread.
bool in_stream() { return gx_on_game_thread && gx_threads_running(); }

// Host byte order, through memcpy because the target is a plain byte array with no alignment
// promised. The unpack functions read the same way.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put_float(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace

uint32_t dol_vantor_set_guest_ram(uint8_t* ram, uint32_t size) {
  guest_ram.store(ram);
  guest_ram_size.store(ram != nullptr ? size : 0);
  decoder_set_guest_ram_size(ram != nullptr ? size : 0);
  gx_set_guest_ram_view(ram, size);
  // The front end gets the RAM window only with an accessor installed and no trace armed. The test
  // is made once, here, so an accessor installed later needs another call. The result is the
  // window's size, not the RAM's: 0 tells the caller that the window is off even though the RAM
  // itself was registered.
  const bool window = ram != nullptr && !trace_armed() && decoder_accessor_installed();
  frontend_set_ram_override(window ? ram : nullptr, window ? size : 0);
  return window ? size : 0;
}

void dol_vantor_set_fast_forward(bool on) { frame_timing_set_fast_forward(on); }
void dol_vantor_set_unpaced(bool on) { fifo_set_unpaced(on); }

// The request the in-between-frame step takes at the next present.
bool dol_vantor_remeasure_display() { return frame_timing_request_remeasure(); }

bool dol_vantor_display_hdr() {
  return renderer_core().display_hdr != nullptr && renderer_core().display_hdr();
}

int32_t dol_vantor_display_hz() {
  const uint64_t period = frame_timing_display_period_ns();
  // Rounded, not truncated: a period of 16,683,333 ns is 59.94 Hz and gives 60. An unknown period
  // of 0 gives 0 instead of a division by zero.
  return period != 0 ? static_cast<int32_t>(std::lround(1e9 / static_cast<double>(period))) : 0;
}

uint32_t dol_vantor_refresh_rates(int32_t* out, uint32_t capacity) {
  int32_t fullscreen[64];
  // The count is capped at the array's size, so the list below is never read past its 64 entries.
  const uint32_t n = std::min<uint32_t>(frame_timing_fullscreen_rates(fullscreen, 64), 64);
  return refresh_rate_list(fullscreen, n, frame_timing_display_period_ns(), out, capacity);
}

int32_t dol_vantor_set_photo_aspect(float aspect) {
  // Both bounds are exclusive, and NaN fails both comparisons, so it is stored as 0 like any other
  // unusable value.
  photo_aspect.store(aspect > 0.1f && aspect < 10.0f ? aspect : 0.0f);
  return 0;
}

float dol_vantor_photo_aspect() { return photo_aspect.load(); }

void dol_vantor_set_efb_readback_callback(EfbReadbackCallback callback, void* user) {
  readback_user.store(user);
  readback_callback.store(callback);
}

void dol_vantor_set_efb_depth_callback(EfbDepthCallback callback, void* user) {
  depth_user.store(user);
  depth_callback.store(callback);
}

EfbDepthCallback efb_depth_consumer(void** user) {
  // A caller that wants only the callback passes null.
  if (user != nullptr) *user = depth_user.load();
  return depth_callback.load();
}

void dol_vantor_note_efb_peek() {
  // Without a consumer there is nobody to read back for, so the countdown is not started. A
  // further peek sets it to 120 again rather than adding to it.
  if (readback_callback.load() == nullptr) return;
  // The renderer's read-back switch and request come with the frame end; the
  // countdown says how long the guest keeps looking.
  efb_peek_frames.store(120);
}

// Takes a count just as efb_peek_countdown_take does, so a frame should use one of the two, not
// both.
bool efb_peek_countdown_step() { return efb_peek_countdown_take() >= 0; }

// Gives the count left after this step, or -1 when none was running. After a peek the first call
// returns 119, the 120th returns 0 and the next one -1, which is why the step above tests for >=
// 0: the last frame still counts.
int32_t efb_peek_countdown_take() {
  int32_t left = efb_peek_frames.load();
  // A failed exchange reloads `left`, so a peek that sets 120 in between is counted down from
  // there and not overwritten with the older value less one.
  while (left > 0 && !efb_peek_frames.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0 ? left - 1 : -1;
}

EfbReadbackCallback efb_readback_consumer(void** user) {
  if (user != nullptr) *user = readback_user.load();
  return readback_callback.load();
}

uint32_t refresh_rate_list(const int32_t* fullscreen_rates, uint32_t fullscreen_count,
                           uint64_t display_period_ns, int32_t* out, uint32_t capacity) {
  // 60 is in the list whatever the display reports. Fullscreen rates of 60, 120 and 144 with a
  // period of 6,944,444 ns give 60, 120, 144: the reported 60 is below 75 and the measured 144 is
  // already there.
  std::vector<int32_t> rates{60};
  auto add = [&rates](int32_t rate) {
    if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
  };
  for (uint32_t k = 0; k < fullscreen_count; ++k)
    if (fullscreen_rates[k] >= 75) add(fullscreen_rates[k]);
  if (display_period_ns != 0) {
    const auto measured = static_cast<int32_t>(std::lround(1e9 / static_cast<double>(display_period_ns)));
    if (measured > 74) add(measured);
  }
  std::sort(rates.begin(), rates.end());
  // Cut after sorting, so a short capacity loses the highest rates. The count returned is the one
  // after the cut, also when `out` is null.
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(rates.size()), capacity);
  if (out != nullptr) std::copy(rates.begin(), rates.begin() + count, out);
  return count;
}

void pack_split_view(uint8_t out[60], int32_t view, const uint8_t block[36], float a, float b, float c,
                     float d, uint8_t flag) {
  // Zeroed first, so that a null block reads as zeros and the three bytes after the flag at 56
  // have a fixed value.
  std::memset(out, 0, 60);
  put32(out, static_cast<uint32_t>(view));
  if (block != nullptr) std::memcpy(out + 4, block, 36);
  put_float(out + 40, a);
  put_float(out + 44, b);
  put_float(out + 48, c);
  put_float(out + 52, d);
  out[56] = flag;
}

void pack_player2_view(uint8_t out[32], uint8_t enabled, const float (*position)[3], float a, float b,
                       float aspect, int32_t flag) {
  // Bytes 1 to 3 stay zero, which keeps the floats and the flag after them on 4-byte offsets.
  std::memset(out, 0, 32);
  out[0] = enabled;
  // A null position is sent as the origin.
  for (int k = 0; k < 3; ++k) put_float(out + 4 + 4 * k, position != nullptr ? (*position)[k] : 0.0f);
  put_float(out + 16, a);
  put_float(out + 20, b);
  put_float(out + 24, aspect);
  put32(out + 28, static_cast<uint32_t>(flag));
}

// Exact reverse of pack_split_view; an offset changed in one must change in the other. Copies
// field by field, so the record may lie at any alignment.
SplitViewRecord unpack_split_view(const uint8_t record[60]) {
  SplitViewRecord out{};
  std::memcpy(&out.view, record, 4);
  std::memcpy(out.basis, record + 4, 36);
  std::memcpy(&out.a, record + 40, 4);
  std::memcpy(&out.b, record + 44, 4);
  std::memcpy(&out.c, record + 48, 4);
  std::memcpy(&out.d, record + 52, 4);
  out.flag = record[56];
  return out;
}

// Mirrors pack_player2_view, with the position as 12 bytes in one copy.
Player2ViewRecord unpack_player2_view(const uint8_t record[32]) {
  Player2ViewRecord out{};
  out.enabled = record[0];
  std::memcpy(out.position, record + 4, 12);
  std::memcpy(&out.a, record + 16, 4);
  std::memcpy(&out.b, record + 20, 4);
  std::memcpy(&out.aspect, record + 24, 4);
  std::memcpy(&out.flag, record + 28, 4);
  return out;
}

void dol_vantor_switch_guest_ram(uint8_t* ram) {
  if (in_stream()) {
    // The record carries only the address, widened to 64 bits, and no size. The memory must
    // therefore stay valid until the record has been taken from the stream.
    const auto pointer = reinterpret_cast<uint64_t>(ram);
    fifo_append_record(FIFO_GUEST_RAM, &pointer, sizeof pointer);
  } else if (split_hooks.set_guest_ram != nullptr) {
    split_hooks.set_guest_ram(ram);
  }
}

void dol_vantor_set_split_view_state(uint32_t state) {
  if (in_stream())
    fifo_append_record(FIFO_SPLIT_MODE, &state, sizeof state);
  else if (split_hooks.set_split_view_state != nullptr)
    split_hooks.set_split_view_state(state);
}

void dol_vantor_set_split_view_params(int32_t view, const uint8_t block[36], float a, float b, float c,
                                      float d, uint8_t flag) {
  uint8_t record[60];
  // Packed before the path is chosen, so the stream and the direct hook are given the same 60-byte
  // layout.
  pack_split_view(record, view, block, a, b, c, d, flag);
  if (in_stream())
    fifo_append_record(FIFO_SPLIT_VIEW, record, sizeof record);
  else if (split_hooks.set_split_view_params != nullptr)
    split_hooks.set_split_view_params(record);
}

void dol_vantor_set_split_player2_view(uint8_t enabled, const float (*position)[3], float a, float b,
                                       float aspect, int32_t flag) {
  uint8_t record[32];
  pack_player2_view(record, enabled, position, a, b, aspect, flag);
  if (in_stream())
    fifo_append_record(FIFO_PLAYER2_VIEW, record, sizeof record);
  else if (split_hooks.set_split_player2_view != nullptr)
    split_hooks.set_split_player2_view(record);
}

void split_view_hooks_install(const SplitViewHooks* hooks) {
  // Null empties every slot, and the setters then do nothing outside the stream. This is a plain
  // copy without a lock, hence the rule that it is done before the threads start.
  split_hooks = hooks != nullptr ? *hooks : SplitViewHooks{};
}

// A reference to the live hooks, so a later install shows through it.
const SplitViewHooks& split_view_hooks() { return split_hooks; }

void split_view_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(SplitViewHooks, set_split_view_state),
      HOOK_SLOT(SplitViewHooks, set_split_view_params),
      HOOK_SLOT(SplitViewHooks, set_split_player2_view),
      HOOK_SLOT(SplitViewHooks, set_guest_ram),
  };
  static_assert(hook_slots_cover<SplitViewHooks>(slots));
  census.add("SplitViewHooks", split_hooks, slots);
}

void dol_vantor_set_window_icon(const uint8_t* pixels, int32_t width, int32_t height) {
  // Only null and empty sizes are caught here. The pointer goes on without a byte count, so the
  // caller's pixels must really cover width by height.
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  if (renderer_core().set_window_icon != nullptr) renderer_core().set_window_icon(pixels, width, height);
}
