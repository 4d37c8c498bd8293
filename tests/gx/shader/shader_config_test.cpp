// The stored shader configuration and pipeline record: a default
// configuration's bytes (written over memory that was not zero, so that
// every padding byte is seen to be set), and the record's place in the
// pipeline cache.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

#include "gx/shader/shader_config.h"

namespace {

using vantor::gx::PipelineConfig;
using vantor::gx::ShaderConfig;

// Constructs configurations with placement new in byte buffers and compares the stored bytes at
// literal offsets, so a moved, resized or unset field fails an expectation. Words are read through
// a memcpy in host byte order, which needs no uint32_t object at that address. The second test
// looks at the enclosing pipeline record in the same way, then hashes two records as raw bytes.
uint32_t u32_at(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}

TEST(ShaderConfig, ADefaultConfigurationHasTheDefaultBytesAndZeroPadding) {
  // A plain byte array has alignment 1, while placement new needs an address aligned for
  // ShaderConfig.
  alignas(ShaderConfig) uint8_t storage[sizeof(ShaderConfig)];
  std::memset(storage, 0xAA, sizeof(storage));
  new (storage) ShaderConfig();
  const uint8_t* b = storage;
  EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
  // The 26 entries of 8 bytes start at 4 and end at 4 + 8 * 26 = 212, where the next group begins.
  for (size_t a = 0; a < 26; ++a) {
    const uint8_t* attr = b + 4 + 8 * a;
    const uint8_t expected[8] = {0, 0xFF, 0xFF, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(attr, expected, 8), 0) << "attribute " << a;
  }
  for (size_t i = 0; i < 4; ++i) {
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(u32_at(b, 212 + 16 * i + 4 * c), c);
  }
  for (size_t s = 0; s < 16; ++s) {
    // Stage 15 starts at 276 + 132 * 15 = 2256 and ends at 2388, the word checked after the loop.
    const size_t t = 276 + 132 * s;
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(u32_at(b, t + 4 * k), 15u);
    for (size_t k = 4; k < 8; ++k) EXPECT_EQ(u32_at(b, t + 4 * k), 7u);
    EXPECT_EQ(u32_at(b, t + 48), 1u) << "colour clamp with its zero padding";
    EXPECT_EQ(u32_at(b, t + 68), 1u);
    EXPECT_EQ(u32_at(b, t + 80), 255u);
    EXPECT_EQ(u32_at(b, t + 84), 255u);
    EXPECT_EQ(u32_at(b, t + 88), 255u);
    EXPECT_EQ(u32_at(b, t + 128), 0u) << "the two indirect bytes and the padding";
  }
  EXPECT_EQ(u32_at(b, 2388), 0u);
  for (size_t c = 0; c < 4; ++c) {
    const size_t at = 2392 + 20 * c;
    EXPECT_EQ(u32_at(b, at + 12), 2u);
    EXPECT_EQ(u32_at(b, at + 16), 0u);
  }
  for (size_t g = 0; g < 8; ++g) {
    const size_t at = 2472 + 20 * g;
    EXPECT_EQ(u32_at(b, at), 1u);
    EXPECT_EQ(u32_at(b, at + 4), 21u);
    EXPECT_EQ(u32_at(b, at + 8), 60u);
    EXPECT_EQ(u32_at(b, at + 12), 125u);
    EXPECT_EQ(u32_at(b, at + 16), 0u);
  }
  const uint32_t alpha[5] = {7, 0, 0, 7, 0};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(u32_at(b, 2632 + 4 * k), alpha[k]);
  for (size_t at = 2652; at < 2720; ++at) EXPECT_EQ(b[at], 0) << at;
  // Placement new has no matching delete, so the destructor is called by hand; launder gives a
  // pointer to the object living in the byte array.
  std::launder(reinterpret_cast<ShaderConfig*>(storage))->~ShaderConfig();
}

TEST(ShaderConfig, ThePipelineRecordIsTheCachesGxType) {
  alignas(PipelineConfig) uint8_t storage[sizeof(PipelineConfig)];
  std::memset(storage, 0xAA, sizeof(storage));
  new (storage) PipelineConfig();
  EXPECT_EQ(u32_at(storage, 0), 13u);
  EXPECT_EQ(u32_at(storage, 4), 1u);
  for (size_t at = 2728; at < sizeof(PipelineConfig); ++at) EXPECT_EQ(storage[at], 0) << at;
  static_assert(vantor::gfx::PipelineRecordTraits<PipelineConfig>::kType == vantor::gfx::ShaderType::Gx);
  // Equal configurations are one pipeline.
  const PipelineConfig a;
  PipelineConfig b;
  // The id is taken over the object's raw bytes, so leftover padding would split equal
  // configurations into two pipelines.
  EXPECT_EQ(
      vantor::gfx::pipeline_id(vantor::gfx::ShaderType::Gx, {reinterpret_cast<const uint8_t*>(&a), sizeof a}),
      vantor::gfx::pipeline_id(vantor::gfx::ShaderType::Gx,
                               {reinterpret_cast<const uint8_t*>(&b), sizeof b}));
  b.shader.tevStages[3].kcSel = 12;
  EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
