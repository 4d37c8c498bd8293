// Start-up of the copies: the renderer core's frame hooks that the copy
// registry answers (clear values, display copy and XFB pictures, the XFB
// readbacks), the GX runtime's copy slot and its answers to the game's XFB
// reads. Once, by program start-up, on
// the main thread, before the first frame.
#pragma once

#include "gx_runtime/sink/efb_copy_record.h"

void gxcore_copies_install();
// Fits the renderer-core table's `execute_copy` slot.
void gxcore_execute_copy_slot(const EfbCopyRecord* record);
