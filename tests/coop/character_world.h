// What the tests of player 2's character share: the players' choices as the
// settings give them (through the SDK's upper hooks, for one scope), a disc
// image of synthetic packs opened for one scope, and game packs laid in
// guest memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "machine/boot/disc_image.h"
#include "sdk/upper_hooks.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/guest_memory_builder.h"

namespace character_test {

inline int32_t chosen_character[2] = {};
inline int64_t chosen_costume[2] = {};

// The players' characters and costumes for one scope.
struct ScopedChoices {
  ScopedChoices(int32_t p1, int64_t p1_costume, int32_t p2, int64_t p2_costume) {
    set(p1, p1_costume, p2, p2_costume);
    SdkUpperHooks hooks{};
    hooks.player_character = [](int player) { return chosen_character[player == 1 ? 1 : 0]; };
    hooks.player_costume = [](int player) { return chosen_costume[player == 1 ? 1 : 0]; };
    sdk_upper_hooks_install(&hooks);
  }
  void set(int32_t p1, int64_t p1_costume, int32_t p2, int64_t p2_costume) {
    chosen_character[0] = p1;
    chosen_character[1] = p2;
    chosen_costume[0] = p1_costume;
    chosen_costume[1] = p2_costume;
  }
  ~ScopedChoices() {
    const SdkUpperHooks none{};
    sdk_upper_hooks_install(&none);
  }
  ScopedChoices(const ScopedChoices&) = delete;
  ScopedChoices& operator=(const ScopedChoices&) = delete;
};

// A costume mask with form `form` for character `character`.
inline int64_t costume(int32_t character, int32_t form) {
  return static_cast<int64_t>(static_cast<uint64_t>(form) << (4 * (character - 1)));
}

// A disc of the given files, open for one scope.
struct ScopedDisc {
  explicit ScopedDisc(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    test_support::DiscImageBuilder disc;
    for (const auto& [path, bytes] : files) disc.add_file(path, bytes);
    path = (std::filesystem::temp_directory_path() / ("kv-character-" + std::to_string(::getpid()) + ".iso"))
               .string();
    disc.write(path);
    disc_open(path.c_str());
  }
  ~ScopedDisc() {
    disc_close();
    std::filesystem::remove(path);
  }
  ScopedDisc(const ScopedDisc&) = delete;
  ScopedDisc& operator=(const ScopedDisc&) = delete;
  std::string path;
};

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A character pack: a 1024-byte header whose entry table (at 64) names each
// part, then the parts' data; each part's tracks move the bones given.
struct PackPart {
  uint16_t part;
  std::vector<uint16_t> bones;
};
inline std::vector<uint8_t> char_pack(const std::vector<PackPart>& parts, uint32_t count_claimed = 0) {
  std::vector<uint8_t> b(1024, 0);
  const uint32_t count = count_claimed != 0 ? count_claimed : static_cast<uint32_t>(parts.size());
  put32(b, 16, count);
  put32(b, 20, 64);
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t at = b.size();
    const uint32_t tracks = static_cast<uint32_t>(parts[i].bones.size());
    std::vector<uint8_t> data(32 + 296 * tracks, 0);
    put16(data, 20, static_cast<uint16_t>(tracks));
    put32(data, 24, 32);
    for (uint32_t t = 0; t < tracks; ++t) put16(data, 32 + 296 * t + 6, parts[i].bones[t]);
    b.insert(b.end(), data.begin(), data.end());
    if (64 + 16 * i + 16 <= 1024) {
      put32(b, 64 + 16 * i, static_cast<uint32_t>(at));
      put32(b, 64 + 16 * i + 4, static_cast<uint32_t>(data.size()));
      put16(b, 64 + 16 * i + 8, parts[i].part);
    }
  }
  return b;
}

inline std::string pack_path(int32_t model) {
  char path[32];
  std::snprintf(path, sizeof path, "Chars/char%04d.cpk", static_cast<int>(model));
  return path;
}

// A game pack at `pack`: {count 1, 1717, child}, its child body table at
// `table` with `bodies` entries {pointer (an offset from the table unless
// absolute), size}.
inline void game_pack(test_support::GuestMemoryBuilder& g, uint32_t pack, uint32_t table,
                      const std::vector<std::pair<uint32_t, uint32_t>>& bodies, bool absolute) {
  g.words(pack, {1, 1717, absolute ? table : table - pack, 0});
  g.words(table, {static_cast<uint32_t>(bodies.size()), 1717});
  for (size_t i = 0; i < bodies.size(); ++i) {
    const uint32_t at = table + 8 + 8 * static_cast<uint32_t>(i);
    g.u32(at, bodies[i].first).u32(at + 4, bodies[i].second);
  }
}

}  // namespace character_test
