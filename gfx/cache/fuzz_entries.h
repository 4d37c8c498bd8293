// Entry points for the fuzzing harness: each takes one input of arbitrary
// bytes, never crashes on it, and returns 0 (libFuzzer's convention).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::gfx::cache {

// One stored blob-cache row: bytes 0..7 the size column (little-endian,
// signed), byte 8 the compressed flag, the rest the value column.
int blob_value_fuzz_one(const uint8_t* data, size_t size);

// The bytes as both cache databases of a run: the pipeline cache loads them
// and the blob cache opens them and looks a key up. A file that is not a
// database is set aside; the run goes on either way.
int cache_database_fuzz_one(const uint8_t* data, size_t size);

// The bytes as the bundled seed of a fresh cache: "initial_pipeline_cache.db"
// read through the read-only SDL file layer and merged into a new pipeline
// cache; "dawn_cache_seed.db" attached to a new blob cache and copied in.
int pipeline_seed_fuzz_one(const uint8_t* data, size_t size);
int dawn_seed_fuzz_one(const uint8_t* data, size_t size);

}  // namespace vantor::gfx::cache
