// The pipeline cache database, "pipeline_cache.db" in the cache folder: every
// configuration the renderer was asked for, so the next run can build them at
// start in the order they were first needed. Opened and read on the main
// thread at renderer start-up; afterwards only the writer thread touches it.
#pragma once

#include "gfx/cache/pipeline_cache.h"

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>

namespace vantor::gfx {

// Opens the database, merges the seed, prunes outdated rows, hands every
// stored configuration to the pipeline cache and starts the writer. The
// number of configurations handed in.
uint64_t load_pipeline_cache();
// From the pipeline cache's stop: writes what is queued, joins the writer,
// closes the database.
void shutdown_pipeline_cache_db();

bool open_pipeline_cache_db();
void enqueue_pipeline_row(PipelineCacheRow row);
bool upsert_pipeline_row(const PipelineCacheRow& row, sqlite3_stmt* statement = nullptr);
void delete_pipeline_rows(ShaderType type, std::span<const uint64_t> ids);
void disable_pipeline_cache_db();
bool pipeline_cache_db_disabled();

// The stored form of one shader type's record.
struct StoredPipelineType {
  ShaderType type;
  const char* name;  // in messages
  uint32_t version;
  uint32_t size;
  int32_t sample_count_offset;  // -1: not tested
};
const StoredPipelineType* stored_pipeline_type(ShaderType type);
// The version a seed row of this type must carry; 0 for unknown types.
uint32_t current_pipeline_version(uint32_t type);

// The seed candidates in search order for a base path (may be empty).
std::string seed_pipeline_cache_path(const std::string& base_path);
std::string pipeline_cache_db_path();

}  // namespace vantor::gfx
