// The GPU blob cache: the store Dawn keeps compiled shader and pipeline blobs
// in between runs. Dawn calls load and store from its own threads.
#pragma once

#include <cstddef>

namespace vantor::gpu::cache {

// Dawn's load function: the stored size for the key, copying the value when a
// buffer of exactly that size is given; 0 when the key is unknown.
size_t load(const void* key, size_t key_size, void* value, size_t value_size);
void store(const void* key, size_t key_size, const void* value, size_t value_size);
// Called last by the GPU shutdown.
void close();

}  // namespace vantor::gpu::cache
