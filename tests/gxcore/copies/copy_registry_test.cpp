// The copy registry: XFB images into guest memory through the resolver, the
// game thread's wait, display copies and their moves, and pictures made from
// the game's own XFB bytes.
#include "copy_fixture.h"

#include "gxcore/copies/xfb_pixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using copy_test::install;
using copy_test::world;
using copy_test::xfb_record;

class CopyRegistry : public ::testing::Test {
 protected:
  void SetUp() override { install(); }
};

constexpr uint32_t kXfb = 0x180000;

// Read-back rows of a solid colour with 256-byte aligned rows.
std::vector<uint8_t> rows_of(uint32_t width, uint32_t height, uint32_t bytes_per_row,
                             std::array<uint8_t, 4> px) {
  std::vector<uint8_t> rows(size_t{bytes_per_row} * height, 0);
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t x = 0; x < width; ++x) std::memcpy(&rows[r * bytes_per_row + 4 * x], px.data(), 4);
  }
  return rows;
}

XfbReadbackGeometry geometry(uint32_t width, uint32_t height, uint32_t lines, uint32_t stride,
                             uint64_t number) {
  return {0, 0, width, height, lines, stride, number, kXfb};
}

const uint8_t* guest_at(uint32_t address) { return world().guest.data() + (address - world().guest_base); }

TEST_F(CopyRegistry, WaitGetsTheImageOnceStoredAndWritesIt) {
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 574));
  const std::vector<XfbReadbackRequest> requests = gxcore_take_xfb_readbacks();
  ASSERT_EQ(requests.size(), 1u);
  const uint64_t number = gxcore_xfb_copy_number(kXfb);
  // The map callback runs on another thread while the game thread waits;
  // the rows are BGRA red, made beforehand. The limit leaves room for the
  // store's conversion on a loaded machine under the sanitizers.
  const std::vector<uint8_t> rows = rows_of(640, 480, 2560, {0, 0, 255, 255});
  std::thread callback([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gxcore_store_xfb_ram(rows.data(), 2560, true, requests[0].geometry);
  });
  const int32_t waited = gxcore_wait_xfb_ram(kXfb, number, 2000);
  callback.join();
  EXPECT_GE(waited, 20);
  EXPECT_LT(waited, 2000);
  const uint8_t* bytes = guest_at(kXfb);
  EXPECT_EQ(bytes[0], 82);
  EXPECT_EQ(bytes[1], 90);
  EXPECT_EQ(bytes[3], 240);
  const uint32_t last = 574 * 1280 - 4;  // 734,720 bytes written
  EXPECT_EQ(bytes[last], 82);
  EXPECT_EQ(bytes[last + 4], 0);
}

TEST_F(CopyRegistry, DroppedRequestTimesOutAndWritesThePreviousImage) {
  const std::vector<uint8_t> rows = rows_of(640, 480, 2560, {255, 255, 255, 255});
  gxcore_store_xfb_ram(rows.data(), 2560, false, geometry(640, 480, 480, 1280, 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gxcore_wait_xfb_ram(kXfb, 2, 200), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(guest_at(kXfb)[0], 235);  // the older picture
}

TEST_F(CopyRegistry, AddressWithoutImageWaitsAndWritesNothing) {
  EXPECT_EQ(gxcore_xfb_copy_number(0x1C0000), 0u);
  EXPECT_EQ(gxcore_wait_xfb_ram(0x1C0000, 0, 50), -1);
  EXPECT_EQ(guest_at(0x1C0000)[0], 0);
}

TEST_F(CopyRegistry, KeptImageOfTheSameLayoutIsWrittenAtTheNextCopy) {
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));
  const auto first = gxcore_take_xfb_readbacks();
  const std::vector<uint8_t> rows = rows_of(640, 480, 2560, {0, 0, 0, 255});
  gxcore_store_xfb_ram(rows.data(), 2560, false, first[0].geometry);
  EXPECT_EQ(guest_at(kXfb)[0], 0);  // stored, not yet written
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));
  EXPECT_EQ(guest_at(kXfb)[0], 16);
  std::fill(world().guest.begin(), world().guest.end(), 0);
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 528));  // another layout
  EXPECT_EQ(guest_at(kXfb)[0], 0);
}

TEST_F(CopyRegistry, TooWideOrUnresolvableImagesStoreNothing) {
  const std::vector<uint8_t> rows = rows_of(704, 2, 2816, {255, 255, 255, 255});
  gxcore_store_xfb_ram(rows.data(), 2816, false, geometry(704, 2, 2, 1408, 1));
  EXPECT_EQ(gxcore_wait_xfb_ram(kXfb, 1, 0), -1);
  // An address outside guest memory resolves to nothing.
  XfbRamImage image;
  image.bytes.assign(16, 1);
  image.geometry.lines = 2;
  image.geometry.stride = 8;
  gxcore_write_xfb_ram(0x10, image);
  image.geometry.lines = 3;  // more lines than bytes
  gxcore_write_xfb_ram(kXfb, image);
  EXPECT_EQ(guest_at(kXfb)[0], 0);
}

TEST_F(CopyRegistry, DisplayCopiesAndTheirMove) {
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));
  const SharedTexture display = *gxcore_display_copy();
  EXPECT_EQ(*gxcore_copy_for_address(kXfb | 0x80000000), display);  // 25-bit address
  EXPECT_EQ(*gxcore_copy_for_address(0x1C0000), display);           // the latest one
  gxcore_move_xfb_copy(kXfb, 0x1C0000);
  MovedXfbCopy* moved = gxcore_moved_xfb_copy(0x1C0000);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->texture, display);
  EXPECT_EQ(moved->width, 640u);
  EXPECT_EQ(*gxcore_copy_for_address(kXfb), display);  // the latest display copy still
  gxcore_move_xfb_copy(0x1A0000, 0x1D0000);            // no display copy there: only drops
  EXPECT_EQ(gxcore_moved_xfb_copy(0x1C0000), nullptr);
  EXPECT_EQ(gxcore_moved_xfb_copy(0x1D0000), nullptr);
}

TEST_F(CopyRegistry, XfbRamTextureFromGuestBytes) {
  // The game's own XFB at an address without an XFB copy.
  const uint32_t address = 0x1C0000;
  world().xfb = {640, 480};
  uint8_t* bytes = world().guest.data() + (address - world().guest_base);
  for (size_t i = 0; i < size_t{1280} * 480; i += 4) {
    bytes[i] = 82, bytes[i + 1] = 90, bytes[i + 2] = 82, bytes[i + 3] = 240;
  }
  const SharedTexture* first = gxcore_xfb_ram_texture(address);
  ASSERT_NE(first, nullptr);
  const SharedTexture kept = *first;
  EXPECT_EQ(kept->width, 640u);
  EXPECT_EQ(kept->height, 480u);
  EXPECT_EQ(*gxcore_xfb_ram_texture(address), kept);  // unchanged bytes: the same texture
  EXPECT_EQ(gxcore_xfb_ram_texture_count(), 2u);
  bytes[0] = 16;
  EXPECT_NE(*gxcore_xfb_ram_texture(address), kept);
  EXPECT_EQ(gxcore_xfb_ram_texture(0), nullptr);
  world().xfb = {720, 480};
  EXPECT_NE(gxcore_xfb_ram_texture(address), nullptr);  // 720 is shown
  world().xfb = {640, 600};
  EXPECT_EQ(gxcore_xfb_ram_texture(address), nullptr);  // beyond 576 lines
  // An XFB copy texture is preferred to guest memory.
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));
  const size_t made = world().made.size();
  EXPECT_EQ((*gxcore_xfb_ram_texture(kXfb))->height, 480u);
  EXPECT_EQ(world().made.size(), made);
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <iterator>

int gxcore_xfb_ram_fuzz_one(const uint8_t* data, size_t size);

namespace {

TEST_F(CopyRegistry, KeptImageIsHandedToThePlaneColourReadback) {
  static size_t stored = 0;
  stored = 0;
  copy_hooks().plane_color_readback_last_key = [](vantor::gfx::PlaneKey* key) {
    key->a = 7;
    return true;
  };
  copy_hooks().plane_color_readback_store = [](const vantor::gfx::PlaneKey& key, const uint8_t*,
                                               size_t length) {
    EXPECT_EQ(key.a, 7);
    stored = length;
  };
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));
  const auto first = gxcore_take_xfb_readbacks();
  const std::vector<uint8_t> rows = rows_of(640, 480, 2560, {0, 0, 0, 255});
  gxcore_store_xfb_ram(rows.data(), 2560, false, first[0].geometry);
  EXPECT_EQ(stored, 0u);
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));
  EXPECT_EQ(stored, size_t{1280} * 480);
}

TEST(XfbRamFuzzEntry, SeedsRunThrough) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path corpus = std::filesystem::path(source) / "../../fuzz/corpus/xfb_ram";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    EXPECT_EQ(gxcore_xfb_ram_fuzz_one(bytes.data(), bytes.size()), 0) << entry.path();
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
  // The picture of the first seed is made and then kept.
  EXPECT_EQ(gxcore_xfb_ram_fuzz_one(nullptr, 0), 0);
  copy_hooks_reset();
}

}  // namespace
