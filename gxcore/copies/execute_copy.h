// The copy pass: every EFB or XFB copy of the GX stream ends the open EFB
// pass with a GPU copy into a texture registered by its destination address;
// an XFB copy also takes the frame's display copy, ends the 3D scene and asks
// for its YUYV bytes in guest memory. Called on the main thread (or the one
// GX thread) in stream order, by the ring consumer through the renderer-core
// table's `execute_copy` slot.
#pragma once

#include "gfx/frame/packet.h"
#include "gx_runtime/sink/efb_copy_record.h"

#include <cstdint>

void gxcore_execute_copy(const EfbCopyRecord& record);

// The EFB clear values the last copy stored, for the first pass of the next
// frame: colour 0-1 and the raw 24-bit depth (black and 0xFFFFFF before any
// copy). Fits the renderer core's `efb_clear_values` slot.
void gxcore_efb_clear_values(float colour[4], uint32_t* depth);

// The copy filter settings of a record.
vantor::gfx::CopyFilterParams gxcore_copy_filter_params(const EfbCopyRecord& record);

// The switches, read once on first use; tests set them again.
struct CopySwitches {
  bool pal_copy_480 = false;  // DOL_PAL_COPY_480: keep 480-line copies
  bool xfb_ram = true;        // DOL_XFB_RAM: XFB-to-RAM requests
  bool xfb_log = false;       // DOL_XFB_LOG
  bool glow_log = false;      // VANTOR_GLOW_LOG
};
CopySwitches& copy_switches();

// Forgets the stored clear values (tests, the cache reset).
void gxcore_copy_pass_reset();
