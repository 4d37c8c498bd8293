// The Tome's Options plaques as program entry wires them (the layers'
// tables filled as at start-up, the picture art's rows as its start-up fills
// them): the Tome Options hook on the guest-memory fixture hands the game's
// 432x480 CMPR page picture to the plaques, writes the markers the plaques
// make with a signature word carrying their version, and the texture hooks
// meet those markers and give the drawn plaques.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "art/art_start.h"
#include "art/tome/plaques.h"
#include "coop/menus/tome_options.h"
#include "machine/hle/hooks.h"
#include "tests/support/cmpr_builder.h"
#include "tests/support/coop_fixture.h"
#include "textures/hooks/hook_table.h"

namespace {

using test_support::CoopMachine;
using test_support::RoutineDouble;
using test_support::TplPicture;

// The page's game routines, recording doubles.
constexpr uint32_t kRoutines[] = {0x801DD354, 0x801117F4, 0x801E1B74, 0x8019D178, 0x8019C7C8, 0x8019D1A4,
                                  0x8019C9C8, 0x8019CC10, 0x801DB374, 0x801DA8CC, 0x801DA9CC, 0x801DA4D8};
constexpr uint32_t kHook = 0x80101980;
constexpr uint32_t kSelection = 0x80901000, kBank = 0x80A00000, kPageData = 0x80B00000;
constexpr uint32_t kMarkerBank = 0x822F1000;

// The plaque's worker has stored it (30 s at most).
bool drawn(uint32_t i) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (plaque_slot(i).ready == 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(PlaquesWiring, TheTomeOptionsHookHandsThePageToThePlaquesAndPlacesTheirMarkers) {
  plaques_reset();
  picture_art_start();
  CoopMachine m;
  std::vector<std::unique_ptr<RoutineDouble>> routines;
  for (const uint32_t address : kRoutines)
    routines.push_back(std::make_unique<RoutineDouble>(m.get(), address));
  hook_place_replace(kHook, tome_options_draw_hook);
  m.memory().u32(CoopMachine::sdata(-24304), kHook).u32(CoopMachine::sdata(-24544), kSelection);
  m.memory().u32(kSelection + 12, 6).u32(CoopMachine::sdata(-24316), kBank);
  std::vector<TplPicture> pictures(28, {64, 64, 14, kPageData});
  pictures[27] = {480, 432, 14, kPageData};
  test_support::tpl_bank(m.memory(), kBank, pictures);
  // The page: paper with a dark band, as the game stores it.
  std::vector<uint8_t> page(432 * 480 * 4, 200);
  for (size_t i = 0; i < page.size(); i += 4) {
    if ((i / 4) / 432 % 60 < 6) page[i] = page[i + 1] = page[i + 2] = 40;
    page[i + 3] = 255;
  }
  const std::vector<uint8_t> cmpr = test_support::encode_cmpr(page, 432, 480);
  ASSERT_EQ(cmpr.size(), kOptionsPageCmprBytes);
  m.memory().bytes(kPageData, cmpr);

  m.cpu().pc = kHook;
  m.cpu().lr = 0x80101000;
  m.cpu().gpr[3] = 0x80900000;
  ASSERT_TRUE(hle_dispatch(m.get(), kHook));

  // The page picture reached the plaques, rows reversed.
  const std::vector<uint8_t> kept = options_page_picture();
  const std::vector<uint8_t> decoded = decode_plaque_page(cmpr.data());
  ASSERT_EQ(kept.size(), decoded.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + 432 * 4, decoded.end() - 432 * 4));
  // The markers are the plaques' own, and the signature carries their version.
  EXPECT_EQ(m.memory().get32(kMarkerBank + 0xF0), (uint32_t(plaques_version()) << 8) ^ TOME_SIGNATURE_KEY);
  EXPECT_EQ(texture_features().plaques_version, &plaques_version);
  for (uint32_t i = 0; i < kPlaqueCount; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> expected(kPlaqueMarkerBytes);
    make_plaque_marker(i, expected.data());
    const uint8_t* placed = m.memory().host(0x822F1100 + kPlaqueMarkerBytes * i, kPlaqueMarkerBytes);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), placed));
    // The texture hooks meet the marker as the renderer would.
    const uint64_t hash = XXH64(placed, kPlaqueMarkerBytes, 0);
    EXPECT_TRUE(texture_hook_size_test(14, 280, 64, nullptr));
    EXPECT_TRUE(texture_hook_hash_test(14, 280, 64, hash, nullptr));
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> transparent(280 * 64 * 4, 0);
    EXPECT_EQ(texture_hook_make(transparent.data(), 280, 64, hash, &out, &w, &h, nullptr), 2);
    ASSERT_TRUE(drawn(i));
    ASSERT_EQ(texture_hook_make(transparent.data(), 280, 64, hash, &out, &w, &h, nullptr), 1);
    EXPECT_EQ(w, kPlaqueWidth);
    EXPECT_EQ(h, kPlaqueHeight);
    std::free(out);
  }
  reset_texture_features();
}

}  // namespace
