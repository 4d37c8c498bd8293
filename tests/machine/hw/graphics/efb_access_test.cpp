// The EFB access window: peeks and pokes against the host copy, the pictures
// handed over by the renderer (sizes, reuse, sampling of large pictures,
// hand-over while the game thread peeks), the gap records and the dumps.
#include "machine/hw/graphics/efb_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "machine/diag/gap_registry.h"
#include "tests/support/guest_memory_builder.h"

namespace fs = std::filesystem;

namespace {

// Packs a pixel position into a window address: x from bit 2, y from bit 12, the kind in bits 22
// and 23. For x = 20, y = 10 the offset is 0xA000 + 0x50, which gives 0xC800A050. Kind 0 is colour
// and kind 1 depth; the tests expect 2 and 3 to be unimplemented.
constexpr uint32_t efb_address(uint32_t x, uint32_t y, uint32_t kind = 0) {
  return EFB_WINDOW_BASE | (kind << 22) | (y << 12) | (x << 2);
}

// R, G, B, A pixels whose colour says where they are: R = x, G = y, B = x ^ y.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint8_t alpha = 0xFF) {
  std::vector<uint8_t> p(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = &p[(size_t(y) * width + x) * 4];
      // The casts keep the low byte only, so the colours repeat every 256 pixels: x = 639 is
      // stored as 127 and y = 527 as 15.
      px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = uint8_t(x ^ y), px[3] = alpha;
    }
  }
  return p;
}

// The word a peek must return for a pixel of picture(). The picture's bytes run R, G, B, A, while
// the word has alpha on top: (20, 10) gives 0xFF140A1E.
uint32_t expected_word(uint32_t x, uint32_t y, uint8_t alpha = 0xFF) {
  return uint32_t(alpha) << 24 | uint32_t(uint8_t(x)) << 16 | uint32_t(uint8_t(y)) << 8 | uint8_t(x ^ y);
}

// Looks up how often a gap of the "efb" lane was recorded under this key; 0 means that there is no
// such entry.
uint64_t efb_gaps(const char* key) {
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i) {
    const GapEntry& e = gap_registry.entries[i];
    if (std::string(e.lane) == "efb" && std::string(e.key) == key) return e.count;
  }
  return 0;
}

// The tests work on the global efb_access, because efb_picture_received and efb_depth_received
// take no window argument and store into that one.
class EfbAccessTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"KV_EFB_DUMP", "KV_EFB_DUMP_FROM", "KV_EFB_DUMP_COUNT", "KV_EFB_DUMP_EVERY"}) {
      ::unsetenv(name);
    }
    // The variables are removed before the reset, so that the next lookup of the switches finds
    // none of the values an earlier test set.
    efb_switches_reset();
    efb_reset(&efb_access);
    gap_registry_reset();
  }
  void TearDown() override { efb_reset(&efb_access); }
  // Reads through the bus entry and requires that the window claims the address. The out value
  // starts as 0xDEADBEEF, so a claimed read that forgot to write its answer would not pass for 0.
  uint32_t region_read(uint32_t address, uint8_t size = 4) {
    uint64_t out = 0xDEADBEEF;
    EXPECT_TRUE(efb_region_read(&efb_access, nullptr, address, size, &out));
    return uint32_t(out);
  }
  // The pixel vector is gone when this returns, so every later peek has to be answered from the
  // copy the window made during the call.
  void deliver(uint32_t width, uint32_t height) {
    const std::vector<uint8_t> p = picture(width, height);
    EXPECT_TRUE(efb_picture_received(p.data(), width, height, nullptr));
  }
};

TEST_F(EfbAccessTest, PeeksAnswerFromTheLatestPicture) {
  // Before the first picture a colour peek gives 0 and leaves a gap record. A peek outside an
  // existing picture also gives 0, but without a record.
  EXPECT_EQ(region_read(EFB_WINDOW_BASE), 0u);
  EXPECT_EQ(efb_gaps("peek-color"), 1u);

  deliver(640, 528);
  EXPECT_EQ(region_read(efb_address(20, 10)), expected_word(20, 10));
  EXPECT_EQ(region_read(efb_address(639, 527), 1), expected_word(639, 527));  // any size: one pixel
  EXPECT_EQ(efb_access.last_x, 639);
  EXPECT_EQ(efb_access.last_y, 527);
  EXPECT_EQ(efb_access.last_color, expected_word(639, 527));
  EXPECT_EQ(efb_access.pictures, 1u);

  gap_registry_reset();
  struct Case {
    uint32_t address;
    const char* gap;  // null: no record
  } cases[] = {
      {efb_address(700, 0), nullptr},  // outside the picture
      {efb_address(0, 600), nullptr},
      {efb_address(5, 5, 2), "unimplemented"},
      {0xC8C00000, "unimplemented"},  // kind 3
  };
  for (const Case& c : cases) {
    // Two cases share the key "unimplemented", so the registry is emptied for each one; otherwise
    // the count of the first would add to the second.
    gap_registry_reset();
    EXPECT_EQ(region_read(c.address), 0u) << std::hex << c.address;
    EXPECT_EQ(gap_registry.entry_count, c.gap != nullptr ? 1u : 0u) << std::hex << c.address;
    if (c.gap != nullptr) {
      EXPECT_EQ(efb_gaps(c.gap), 1u);
    }
  }
  // Only the kind 2 and kind 3 addresses count here; the two positions outside the picture are
  // ordinary colour peeks.
  EXPECT_EQ(efb_access.other_accesses, 2u);
  // Addresses on either side of the window, 0xCC000000 above it and the last word below its base,
  // are refused, so the caller can offer them to another device.
  EXPECT_FALSE(efb_region_read(&efb_access, nullptr, 0xCC000000, 4, nullptr));
  EXPECT_FALSE(efb_region_read(&efb_access, nullptr, 0xC7FFFFFC, 4, nullptr));
}

TEST_F(EfbAccessTest, PeekLogNamesTheValueAndTheGuestCode) {
  ::setenv("KV_EFB_PEEK_LOG", "1", 1);
  // The reset comes after setenv, so that the log switch is looked up again with the new value.
  efb_switches_reset();
  deliver(640, 528);
  test_support::TestMachine machine;
  machine->cpu.pc = 0x80012340;
  machine->cpu.lr = 0x80012300;
  uint64_t out = 0;
  testing::internal::CaptureStderr();
  efb_region_read(&efb_access, machine.get(), efb_address(20, 10), 2, &out);
  efb_region_read(&efb_access, machine.get(), efb_address(20, 10), 4, nullptr);  // no out: value 0
  efb_region_read(&efb_access, nullptr, efb_address(20, 10), 4, &out);           // no machine: no line
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("KV_EFB_PEEK_LOG");
  // Without this second reset the log would stay on for the tests that follow.
  efb_switches_reset();
  // The size is printed as the guest passed it, but the value is the whole pixel: the 2-byte read
  // shows all of 0xFF140A1E.
  EXPECT_EQ(log,
            "[efb-peek] ea=0xC800A050 size=2 -> 0xFF140A1E pc=0x80012340 lr=0x80012300\n"
            "[efb-peek] ea=0xC800A050 size=4 -> 0x00000000 pc=0x80012340 lr=0x80012300\n");
}

TEST_F(EfbAccessTest, PokesChangeTheCopyWithZMaskedTo24Bits) {
  efb_poke(&efb_access, efb_address(1, 1, 1), 0x12345678);  // no pictures: recorded, Z kept unmasked
  EXPECT_EQ(efb_access.last_z, 0x12345678u);
  EXPECT_EQ(efb_gaps("poke-z"), 1u);
  efb_poke(&efb_access, efb_address(1, 1), 0xAABBCCDD);
  EXPECT_EQ(efb_gaps("poke-color"), 1u);
  EXPECT_EQ(efb_access.last_color, 0xAABBCCDDu);

  // Gives the window its colour and depth storage without any picture, so the pokes below have
  // somewhere to land and no longer leave gap records.
  ASSERT_TRUE(efb_alloc(&efb_access, 640, 528, nullptr, nullptr));
  gap_registry_reset();
  EXPECT_TRUE(efb_region_write(&efb_access, nullptr, efb_address(3, 4, 1), 2, 0x12345678));
  // With storage present the depth is cut to 24 bits, 0x12345678 & 0xFFFFFF = 0x345678, and the
  // access size of 2 plays no part.
  EXPECT_EQ(efb_access.last_z, 0x345678u);
  EXPECT_EQ(efb_peek(&efb_access, efb_address(3, 4, 1)), 0x345678u);
  efb_poke(&efb_access, efb_address(3, 4), 0x80FF0000);
  EXPECT_EQ(efb_peek(&efb_access, efb_address(3, 4)), 0x80FF0000u);
  efb_poke(&efb_access, efb_address(900, 4), 0x1);  // outside: dropped silently
  EXPECT_EQ(gap_registry.entry_count, 0u);
  // Three colour pokes: the one before the allocation, the one at (3, 4) and the dropped one at x
  // = 900. Pokes are counted whether or not they land.
  EXPECT_EQ(efb_access.color_pokes, 3u);
  EXPECT_EQ(efb_access.z_pokes, 2u);
  EXPECT_EQ(efb_access.z_peeks, 1u);
  EXPECT_EQ(efb_access.color_peeks, 1u);

  deliver(640, 528);  // the next picture overwrites the poke; depth stays
  EXPECT_EQ(efb_peek(&efb_access, efb_address(3, 4)), expected_word(3, 4));
  EXPECT_EQ(efb_peek(&efb_access, efb_address(3, 4, 1)), 0x345678u);
}

TEST_F(EfbAccessTest, PicturesOfAnotherSizeReplaceThoseOfTheSameSizeAreReused) {
  deliver(320, 240);
  EXPECT_EQ(efb_access.width, 320);
  EXPECT_EQ(efb_access.height, 240);
  // x = 330 would fit a 640 wide picture but lies outside this one, so the limits follow the
  // current size.
  EXPECT_EQ(efb_peek(&efb_access, efb_address(330, 0)), 0u);
  deliver(640, 528);
  const uint32_t* color = efb_access.color;
  EXPECT_EQ(efb_access.width, 640);
  deliver(640, 528);
  // The same pointer shows that a picture of equal size is written into the existing storage.
  EXPECT_EQ(efb_access.color, color);
  EXPECT_EQ(efb_access.pictures, 3u);

  // A null picture and a zero width are refused with false, on the inner functions as well as on
  // the entry the renderer uses.
  EXPECT_FALSE(efb_store_picture(&efb_access, nullptr, 4, 4));
  EXPECT_FALSE(efb_alloc(&efb_access, 0, 4, nullptr, nullptr));
  EXPECT_FALSE(efb_picture_received(nullptr, 4, 4, nullptr));
}

// The depth the renderer reads back beside the colour answers the Z peeks
// (24 bits kept); a depth of the colour's size keeps the colour, one of
// another size starts both afresh.
TEST_F(EfbAccessTest, TheDepthReadBackAnswersTheDepthPeeks) {
  deliver(640, 480);
  std::vector<uint32_t> depth(640 * 480);
  // The top byte is set in each sample to show that it gets masked off. The largest i * 7 is
  // 2150393, below 2^24, so the lower bits still tell all samples apart.
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = 0xFF000000u | uint32_t(i * 7);
  EXPECT_TRUE(efb_depth_received(depth.data(), 640, 480, nullptr));
  // Pixel (20, 10) is sample 10 * 640 + 20 = 6420, and 6420 * 7 = 44940 = 0xAF8C.
  EXPECT_EQ(region_read(efb_address(20, 10, 1)), uint32_t(10 * 640 + 20) * 7 & 0xFFFFFF);
  EXPECT_EQ(region_read(efb_address(20, 10)), expected_word(20, 10));  // the colour stays
  // The same buffer is now read as rows of 320, so (20, 10) becomes sample 3220. The size change
  // drops the old colour, which is why the colour peek below gives 0.
  EXPECT_TRUE(efb_depth_received(depth.data(), 320, 240, nullptr));
  EXPECT_EQ(efb_access.width, 320);
  EXPECT_EQ(region_read(efb_address(20, 10)), 0u);
  EXPECT_EQ(region_read(efb_address(20, 10, 1)), uint32_t(10 * 320 + 20) * 7 & 0xFFFFFF);
  EXPECT_FALSE(efb_depth_received(nullptr, 4, 4, nullptr));
  EXPECT_FALSE(efb_store_depth(&efb_access, depth.data(), 0, 4));
}

TEST_F(EfbAccessTest, LargerPicturesAreSampledAcrossTheirWholeArea) {
  // One size doubles both axes, two stretch a single axis, and 700x600 has no whole-number ratio,
  // which brings rounding into play.
  struct Case {
    uint32_t width, height;
  } cases[] = {{1280, 1056}, {1920, 528}, {640, 1584}, {700, 600}};
  for (const Case& c : cases) {
    deliver(c.width, c.height);
    EXPECT_EQ(efb_access.width, 640);
    EXPECT_EQ(efb_access.height, 528);
    for (uint32_t y : {0u, 1u, 263u, 527u}) {
      for (uint32_t x : {0u, 1u, 321u, 639u}) {
        // The expected source pixel is rounded down and not blended with its neighbours. At
        // 700x600, x = 639 maps to 639 * 700 / 640 = 698 and y = 527 to 527 * 600 / 528 = 598.
        const uint32_t sx = x * c.width / 640, sy = y * c.height / 528;
        EXPECT_EQ(efb_peek(&efb_access, efb_address(x, y)), expected_word(sx, sy))
            << c.width << "x" << c.height << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(EfbAccessTest, PicturesArriveSafelyWhileTheGameThreadPeeks) {
  // The alpha value tells the pictures apart: at (300, 200), which lies inside both sizes, the
  // colour bytes are the same and only 0x11 or 0x22 names the source.
  const std::vector<uint8_t> small = picture(320, 240, 0x11);
  const std::vector<uint8_t> large = picture(640, 528, 0x22);
  std::atomic<bool> stop{false};
  // Plays the renderer while the test's own thread plays the game. Alternating the sizes makes
  // each hand-over replace the storage, the moment at which a peek could otherwise meet a
  // half-changed picture.
  std::thread main_thread([&] {
    for (int i = 0; !stop.load(); ++i) {
      const bool big = i % 2 == 0;
      efb_picture_received(big ? large.data() : small.data(), big ? 640 : 320, big ? 528 : 240, nullptr);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const uint32_t v = efb_peek(&efb_access, efb_address(300, 200));
    // 0 is allowed because the first peeks can run before any picture has arrived.
    ASSERT_TRUE(v == 0 || v == expected_word(300, 200, 0x11) || v == expected_word(300, 200, 0x22))
        << std::hex << v;
  }
  // The flag has to be set before the join, as the other thread loops until it sees it.
  stop = true;
  main_thread.join();
}

// Adds a dump directory of its own, named after the process and the test, so that test processes
// running side by side do not see each other's files.
class EfbDumpTest : public EfbAccessTest {
 protected:
  void SetUp() override {
    // The base class goes first because it unsets KV_EFB_DUMP. The variable set at the end is then
    // found when the switches are next looked up.
    EfbAccessTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kv-efb-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("KV_EFB_DUMP", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"KV_EFB_DUMP", "KV_EFB_DUMP_FROM", "KV_EFB_DUMP_COUNT", "KV_EFB_DUMP_EVERY"}) {
      ::unsetenv(name);
    }
    // Forgets the dump switch before the directory goes away, so that pictures of later tests are
    // not written there.
    efb_switches_reset();
    fs::remove_all(dir_);
    EfbAccessTest::TearDown();
  }
  std::vector<std::string> dumped() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order. The numbers in the names are padded with zeros,
    // so sorting by name is sorting by picture.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(EfbDumpTest, EveryThirtiethPictureIsWrittenAsPpm) {
  for (int i = 0; i < 90; ++i) deliver(2, 2);
  // Pictures are numbered from 1, so 90 of them at the default interval give exactly the numbers
  // 30, 60 and 90.
  EXPECT_EQ(dumped(), (std::vector<std::string>{"efb_00030.ppm", "efb_00060.ppm", "efb_00090.ppm"}));
  std::ifstream in(dir_ / "efb_00030.ppm", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The pixel bytes contain zeros, so the length 12 is given explicitly. They are the R, G, B
  // triples of (0,0), (1,0), (0,1) and (1,1); alpha is left out.
  EXPECT_EQ(bytes, std::string("P6\n2 2\n255\n") + std::string("\0\0\0\1\0\1\0\1\1\1\1\0", 12));
}

TEST_F(EfbDumpTest, CountFromAndEveryShapeTheDumps) {
  // The count ends the dump after that many files, and the start only skips: from 31 the next
  // multiple of 30 is 60. At every 40th, picture 120 would be next, beyond the 90 delivered.
  struct Case {
    const char* from;
    const char* count;
    const char* every;
    std::vector<std::string> files;
  } cases[] = {
      {nullptr, "2", nullptr, {"efb_00030.ppm", "efb_00060.ppm"}},
      {"31", nullptr, nullptr, {"efb_00060.ppm", "efb_00090.ppm"}},
      {nullptr, nullptr, "40", {"efb_00040.ppm", "efb_00080.ppm"}},
      // Not a positive number: the default, never a division by zero.
      {nullptr, nullptr, "0", {"efb_00030.ppm", "efb_00060.ppm", "efb_00090.ppm"}},
      {nullptr, nullptr, "-4", {"efb_00030.ppm", "efb_00060.ppm", "efb_00090.ppm"}},
      {nullptr, nullptr, "often", {"efb_00030.ppm", "efb_00060.ppm", "efb_00090.ppm"}},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    // Also restarts the numbering of the dumped pictures; otherwise the second case would begin at
    // picture 91 and its file names would not match.
    efb_switches_reset();
    auto set = [](const char* name, const char* value) {
      if (value != nullptr)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    };
    set("KV_EFB_DUMP_FROM", c.from);
    set("KV_EFB_DUMP_COUNT", c.count);
    set("KV_EFB_DUMP_EVERY", c.every);
    for (int i = 0; i < 90; ++i) deliver(2, 2);
    EXPECT_EQ(dumped(), c.files) << (c.from ? c.from : "-") << " " << (c.count ? c.count : "-") << " "
                                 << (c.every ? c.every : "-");
  }
}

TEST_F(EfbAccessTest, BoundingBoxStartsEmpty) {
  // Two pairs whose lower bound, 1023, is above their upper bound, 0, so no pixel is inside. Index
  // 4 lies past them and gives 0.
  const uint16_t expected[] = {1023, 0, 1023, 0, 0};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(efb_bbox_value(&efb_access, i), expected[i]) << i;
  // Index 0 gives 1023 on a real window, so the 0 here is the answer for a null one.
  EXPECT_EQ(efb_bbox_value(nullptr, 0), 0);
}

}  // namespace
