// The VI state that the renderer reads: the sizes of the current render mode.
// Written by the GX runtime from the guest's VI configuration (main thread),
// read by the renderer's window and target-size code on the main thread.
#pragma once

#include <cstdint>

namespace vantor::gfx {

struct EfbSize {
  uint32_t width;
  uint32_t height;
};

// The EFB size of the current render mode; 640 x 480 while none has been set.
EfbSize efb_size();

}  // namespace vantor::gfx
