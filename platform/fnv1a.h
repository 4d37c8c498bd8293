// FNV-1a, the hash of the program's small keys, signatures and file checks
// (the memory card container's checks, the gap registry's tuples, the glyph
// and prompt signatures, trace lines). One step folds one value in whole and
// multiplies by the prime; over bytes that is the standard FNV-1a. A caller
// that starts from a basis of its own passes it as the starting hash; a hash
// goes on from where an earlier call left it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint32_t FNV1A32_BASIS = 0x811C9DC5u;
inline constexpr uint32_t FNV1A32_PRIME = 0x01000193u;
inline constexpr uint64_t FNV1A64_BASIS = 0xCBF29CE484222325ull;
inline constexpr uint64_t FNV1A64_PRIME = 0x100000001B3ull;

constexpr uint32_t fnv1a32_step(uint32_t hash, uint32_t value) { return (hash ^ value) * FNV1A32_PRIME; }
constexpr uint64_t fnv1a64_step(uint64_t hash, uint64_t value) { return (hash ^ value) * FNV1A64_PRIME; }

constexpr uint32_t fnv1a32(const uint8_t* bytes, size_t length, uint32_t hash = FNV1A32_BASIS) {
  for (size_t i = 0; i < length; ++i) hash = fnv1a32_step(hash, bytes[i]);
  return hash;
}

constexpr uint64_t fnv1a64(const uint8_t* bytes, size_t length, uint64_t hash = FNV1A64_BASIS) {
  for (size_t i = 0; i < length; ++i) hash = fnv1a64_step(hash, bytes[i]);
  return hash;
}

constexpr uint64_t fnv1a64(std::string_view text, uint64_t hash = FNV1A64_BASIS) {
  for (char c : text) hash = fnv1a64_step(hash, static_cast<uint8_t>(c));
  return hash;
}
