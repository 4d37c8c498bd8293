// Renderer entry points that the guest machine calls: guest RAM for the
// renderer's reads, fast-forward, and the EFB read-back that feeds the
// guest's CPU view of the EFB.
#pragma once

#include <cstdint>

// Where guest main memory lies; once, by the MMIO bus start-up.
void dol_vantor_set_guest_ram(uint8_t* ram, uint32_t size);

// While on, the renderer skips frame pacing.
void dol_vantor_set_fast_forward(bool on);

// Receives the EFB read-back pixels at a frame end, on the main thread:
// width x height pixels of 4 bytes in R, G, B, A order, rows packed.
using EfbReadbackCallback = bool (*)(const uint8_t* pixels, uint32_t width, uint32_t height, void* user);
void dol_vantor_set_efb_readback_callback(EfbReadbackCallback callback, void* user);
// A guest CPU read of the EFB window: keeps read-back on for the next 120
// frames when a callback is set.
void dol_vantor_note_efb_peek();
