// The renderer entry points while no renderer runs: the values are kept, and
// with no frames there is nothing to read back or pace.
#include "gx_runtime/renderer_entry.h"

#include <atomic>

namespace {

// Written by start-up and the game thread, read by the main thread's frame end.
std::atomic<uint8_t*> guest_ram{nullptr};
std::atomic<uint32_t> guest_ram_size{0};
std::atomic<bool> fast_forward{false};
std::atomic<EfbReadbackCallback> readback_callback{nullptr};
std::atomic<void*> readback_user{nullptr};
std::atomic<int32_t> efb_peek_frames{0};

}  // namespace

void dol_vantor_set_guest_ram(uint8_t* ram, uint32_t size) {
  guest_ram.store(ram);
  guest_ram_size.store(size);
}

void dol_vantor_set_fast_forward(bool on) { fast_forward.store(on); }

void dol_vantor_set_efb_readback_callback(EfbReadbackCallback callback, void* user) {
  readback_user.store(user);
  readback_callback.store(callback);
}

void dol_vantor_note_efb_peek() {
  if (readback_callback.load() != nullptr) efb_peek_frames.store(120);
}
