// The SMAA area and search textures as the build made them (kv-smaa-lookups
// writes their (count, byte) pairs into the build tree), and their
// expansion for the upload on the post pass's first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantor::post {

inline constexpr uint32_t kSmaaAreaWidth = 160, kSmaaAreaHeight = 560;    // RG8
inline constexpr uint32_t kSmaaSearchWidth = 64, kSmaaSearchHeight = 16;  // R8

std::span<const uint8_t> smaa_area_runs();
std::span<const uint8_t> smaa_search_runs();

// The bytes of (count, byte) pairs; empty unless they come to `size` bytes.
std::vector<uint8_t> expand_runs(std::span<const uint8_t> runs, size_t size);

}  // namespace vantor::post
