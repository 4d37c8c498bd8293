// The GPU blob cache: the store Dawn keeps compiled shader and pipeline blobs
// in between runs, "dawn_cache.db" in the cache folder, values compressed with
// zstd when that makes them smaller. Dawn calls load and store from its own
// threads; one mutex serialises every operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantor::gpu::cache {

// Dawn's load function: the stored size for the key, copying the value when a
// buffer of exactly that size is given; 0 when the key is unknown.
size_t load(const void* key, size_t key_size, void* value, size_t value_size);
void store(const void* key, size_t key_size, const void* value, size_t value_size);
// Asks for the prune of blobs no recent run used; it runs at close, so blobs
// first needed later in this run are kept.
void prune();
// Called last by the GPU shutdown.
void close();
bool ensure_open();
// Lets the next operation try to open again after a failed opening; for a
// harness that opens many databases in one process.
void forget_failure();

// Rows kept by the prune: used in this run or in the runs before it, up to
// this many runs in all, or copied from the seed.
inline constexpr int64_t kKeepRuns = 4;

// Turns one stored row into Dawn's bytes: `stored` is the row's value column,
// `size` its size column, `compressed` its flag. Writes exactly `out.size()`
// bytes and returns true only when the row decodes to exactly that many;
// a row whose bytes disagree with its size is refused, never over-read.
bool decode_blob_value(std::span<const uint8_t> stored, int64_t size, bool compressed,
                       std::span<uint8_t> out);

// The 16-byte row key of Dawn's key bytes: XXH3-128 (seed 0), low half then
// high half, each little-endian.
void blob_key(const void* key, size_t key_size, uint8_t out[16]);

}  // namespace vantor::gpu::cache
