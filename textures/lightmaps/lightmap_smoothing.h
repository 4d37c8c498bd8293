// Lightmap smoothing behind the texture hooks: the lightmap test and make
// slots, the low-priority workers that run the filters, and the store of
// finished pictures (the 256 most recent). The renderer's thread calls the
// test and make; shutdown joins the workers.
#pragma once

#include <cstddef>
#include <cstdint>

bool lightmap_hook_test(uint32_t format, uint32_t width, uint32_t height);
// 1 given (*out_pixels a malloc block of 4w x 4h RGBA8, the caller's), or 2
// pending; the first call starts the workers.
int lightmap_make(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                  uint32_t* out_width, uint32_t* out_height);
// The sharp_shadows setting, pushed by the settings layer (any thread).
void lightmap_set_sharp_shadows(bool on);
// XXH3 of the bytes, seeded with the size.
uint64_t lightmap_key(const uint8_t* pixels, uint32_t width, uint32_t height);
// Stops and joins the workers and drops queued jobs and stored results; a
// result finished after this is dropped. The next make starts them again.
void lightmap_shutdown();
// Tests: run without workers and make queued jobs on the calling thread.
void lightmap_use_workers(bool on);
bool lightmap_work_one();
size_t lightmap_stored_count();

inline constexpr size_t kLightmapStoredMax = 256;
