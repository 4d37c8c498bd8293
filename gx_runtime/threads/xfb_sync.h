// The GX runtime's answers to a game read of its own XFB (the book's photo):
// the latest XFB copy made readable in guest memory, and kept as a texture.
// Game thread.
#pragma once

#include <cstdint>

// Makes the latest XFB copy readable in guest memory at `address`, waiting
// up to 200 ms; true when the copy was read back.
bool dol_vantor_xfb_ram_sync(uint32_t address);
// Keeps the XFB copy at `address` as a texture (`reader_r4`: the reader's r4).
void dol_vantor_xfb_texture(uint32_t address, uint32_t reader_r4);
