// Start-up of the GPU side of the copies: the conversion, filter, palette
// and depth peek modules are built on the renderer's device and entered in
// the renderer core's frame hooks and the copy pass's conversion table. Once,
// by the renderer start-up after the device; `copies_gpu_shutdown` at
// renderer shutdown.
#pragma once

void copies_gpu_install();
void copies_gpu_shutdown();
