// Disc image reader: path look-up, entry info, reads into guest memory, and
// images that are refused at open.
#include "machine/boot/disc_image.h"

#include "machine/cpu/machine.h"
#include "tests/support/disc_image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::DiscImageBuilder;
using test_support::get_be32;
using test_support::put_be32;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class DiscImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "disc_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            ".iso";
    ram_.assign(0x100000, 0xAA);
    machine_.ram = ram_.data();
    machine_.ram_size = uint32_t(ram_.size());
  }
  void TearDown() override {
    disc_close();
    std::remove(path_.c_str());
  }
  static DiscImageBuilder sample() {
    DiscImageBuilder b;
    b.add_file("opening.bnr", bytes_of("banner"))
        .add_file("Audio/Voice.dsp", bytes_of("voice-data"))
        .add_file("Audio/music/theme.adp", bytes_of("theme"))
        .add_file("Audio/Voicex.dsp", bytes_of("other"))
        .add_file("data.bin", bytes_of("DATA"));
    return b;
  }
  std::string path_;
  std::vector<uint8_t> ram_;
  Machine machine_{};
};

TEST_F(DiscImageTest, PathLookups) {
  ASSERT_TRUE(disc_open(sample().write(path_).c_str()));
  // Entries: 0 root, 1 opening.bnr, 2 Audio, 3 Voice.dsp, 4 music, 5 theme.adp, 6 Voicex.dsp, 7 data.bin
  struct Case {
    const char* path;
    uint32_t entry;
  } cases[] = {
      {"/", 0},
      {"", 0},
      {".", 0},
      {"./", 0},
      {"..", 0},  // the root's parent word
      {"opening.bnr", 1},
      {"/opening.bnr", 1},
      {"//opening.bnr", 1},
      {"audio/VOICE.DSP", 3},
      {"Audio", 2},
      {"Audio/", 2},
      {"Audio/music/../Voice.dsp", 3},
      {"Audio/./music/theme.adp", 5},
      {"Audio/Voicex.dsp", 6},
      {"Audio/Voice", kDiscNoEntry},       // a prefix of a name
      {"Audio/Voice.dsp2", kDiscNoEntry},  // a name that is a prefix of the component
      {"opening.bnr/x", kDiscNoEntry},     // a file named as a directory
      {"data.bin", 7},
      {"missing", kDiscNoEntry},
  };
  for (const Case& c : cases) EXPECT_EQ(disc_path_to_entry(c.path), c.entry) << c.path;
  EXPECT_EQ(disc_path_to_entry(nullptr), kDiscNoEntry);
}

TEST_F(DiscImageTest, EntryInfo) {
  const DiscImageBuilder b = sample();
  ASSERT_TRUE(disc_open(b.write(path_).c_str()));
  uint32_t offset = 0, length = 0;
  ASSERT_TRUE(disc_entry_info(3, &offset, &length));
  EXPECT_EQ(offset, b.file_offset("Audio/Voice.dsp"));
  EXPECT_EQ(length, 10u);
  EXPECT_TRUE(disc_entry_info(3, nullptr, nullptr));
  offset = length = 77;
  EXPECT_FALSE(disc_entry_info(2, &offset, &length));  // a directory
  EXPECT_EQ(offset, 77u);
  EXPECT_EQ(length, 77u);
  EXPECT_FALSE(disc_entry_info(8, &offset, &length));
  EXPECT_FALSE(disc_entry_info(0xFFFFFFF0u, &offset, &length));
}

// A copy cut short still opens; each file past its end is named once, with
// its folders, and the files wholly inside stay unnamed.
TEST_F(DiscImageTest, FilesPastTheEndOfACutImageAreNamed) {
  DiscImageBuilder b = sample();
  std::vector<uint8_t> bytes = b.build();
  const uint32_t theme = b.file_offset("Audio/music/theme.adp");
  ASSERT_LT(b.file_offset("Audio/Voice.dsp"), theme);
  bytes.resize(theme + 2);  // inside theme.adp: it and what follows it are cut
  DiscImageBuilder::write_bytes(path_, bytes);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(disc_open(path_.c_str()));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[dvd] " + path_ + " is cut short at " + std::to_string(theme + 2) +
                     " bytes: its file Audio/music/theme.adp (bytes " + std::to_string(theme) + " to " +
                     std::to_string(theme + 5) + ") lies past the end, and reads of it give zeros\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Voice.dsp"), std::string::npos) << log;
  EXPECT_EQ(log.find("opening.bnr"), std::string::npos) << log;
  disc_close();

  testing::internal::CaptureStderr();
  ASSERT_TRUE(disc_open(sample().write(path_).c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("cut short"), std::string::npos);
}

TEST_F(DiscImageTest, ReadsIntoGuestMemory) {
  const DiscImageBuilder b = sample();
  ASSERT_TRUE(disc_open(b.write(path_).c_str()));
  disc_read(&machine_, 0x80000000, 0, 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ram_.data()), 6), "GKVP01");
  EXPECT_EQ(get_be32(ram_, 0x1C), kDiscMagic);
  EXPECT_EQ(ram_[32], 0xAA);

  disc_read(&machine_, 0xC0000100, b.file_offset("data.bin"), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ram_.data() + 0x100), 4), "DATA");

  // Past the end of the image: the missing bytes read as 0.
  const uint32_t image_size = uint32_t(b.build().size());
  disc_read(&machine_, 0x80000200, image_size - 2, 8);
  EXPECT_EQ(ram_[0x200 + 1], 0);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(ram_[0x200 + i], 0) << i;
  EXPECT_EQ(ram_[0x208], 0xAA);
}

TEST_F(DiscImageTest, ReadAcrossTheEndOfMemoryGoesBytewise) {
  ASSERT_TRUE(disc_open(sample().write(path_).c_str()));
  const uint32_t last = 0x80000000u + machine_.ram_size - 2;
  disc_read(&machine_, last, 0, 4);  // the two bytes past RAM go to the memory layer
  EXPECT_EQ(ram_[ram_.size() - 2], 'G');
  EXPECT_EQ(ram_[ram_.size() - 1], 'K');
}

TEST_F(DiscImageTest, ReadsPastMappedMemoryAreClampedWithOneWarning) {
  ASSERT_TRUE(disc_open(sample().write(path_).c_str()));
  const uint32_t last = 0x80000000u + machine_.ram_size - 2;
  testing::internal::CaptureStderr();
  disc_read(&machine_, last, 0, 0x10000000);  // far past the end of memory
  disc_read(&machine_, last, 0, 4);
  disc_read(&machine_, 0xCC000000, 0, 4);  // hardware registers: nothing written
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ram_[ram_.size() - 2], 'G');
  EXPECT_EQ(ram_[ram_.size() - 1], 'K');
  size_t warnings = 0;
  for (size_t at = printed.find("[dvd] read to"); at != std::string::npos;
       at = printed.find("[dvd] read to", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u);
}

TEST_F(DiscImageTest, ClosedReaderAnswersNothing) {
  EXPECT_FALSE(disc_is_open());
  EXPECT_EQ(disc_path_to_entry("/"), kDiscNoEntry);
  EXPECT_FALSE(disc_entry_info(0, nullptr, nullptr));
  disc_read(&machine_, 0x80000000, 0, 32);
  EXPECT_EQ(ram_[0], 0xAA);
}

TEST_F(DiscImageTest, BrokenImagesAreRefused) {
  const std::vector<uint8_t> good = sample().build();
  const uint32_t fst = 0x2000;
  const uint32_t count = get_be32(good, fst + 8);
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&, uint32_t fst, uint32_t count);
  } cases[] = {
      {"truncated header", [](std::vector<uint8_t>& d, uint32_t, uint32_t) { d.resize(0x100); }},
      {"bad magic", [](std::vector<uint8_t>& d, uint32_t, uint32_t) { put_be32(d, 0x1C, 0x12345678); }},
      {"FST too small", [](std::vector<uint8_t>& d, uint32_t, uint32_t) { put_be32(d, 0x428, 8); }},
      {"FST too large", [](std::vector<uint8_t>& d, uint32_t, uint32_t) { put_be32(d, 0x428, 0x4000001); }},
      {"FST past the end",
       [](std::vector<uint8_t>& d, uint32_t, uint32_t) { put_be32(d, 0x424, 0x7FFFFF00); }},
      {"count too large",
       [](std::vector<uint8_t>& d, uint32_t f, uint32_t) { put_be32(d, f + 8, 0x100000); }},
      {"name outside the strings",
       [](std::vector<uint8_t>& d, uint32_t f, uint32_t) { put_be32(d, f + 12, 0x00FFFFF0); }},
      {"subtree past its parent",  // Audio (entry 2) claims to end beyond the table
       [](std::vector<uint8_t>& d, uint32_t f, uint32_t c) { put_be32(d, f + 2 * 12 + 8, c + 1); }},
      {"directory ending at itself",  // would make the search stand still
       [](std::vector<uint8_t>& d, uint32_t f, uint32_t) { put_be32(d, f + 2 * 12 + 8, 2); }},
      {"parent after the directory",
       [](std::vector<uint8_t>& d, uint32_t f, uint32_t) { put_be32(d, f + 4 * 12 + 4, 6); }},
      {"root parent out of range",
       [](std::vector<uint8_t>& d, uint32_t f, uint32_t) { put_be32(d, f + 4, 0x7FFFFFFF); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.spoil(bad, fst, count);
    DiscImageBuilder::write_bytes(path_, bad);
    EXPECT_FALSE(disc_open(path_.c_str())) << c.what;
    EXPECT_FALSE(disc_is_open()) << c.what;
  }
  EXPECT_FALSE(disc_open(nullptr));
  EXPECT_FALSE(disc_open(""));
  EXPECT_FALSE(disc_open((path_ + ".missing").c_str()));
}

// An image of a header and an FST, nothing else: `entries` file entries
// after the root, each named at `name_offset`, then a string table of one
// name `name_length` bytes long.
std::vector<uint8_t> one_name_image(uint32_t entries, uint32_t name_length, uint32_t name_offset = 0) {
  const uint32_t fst = 0x440;
  const uint32_t count = entries + 1;
  std::vector<uint8_t> d(fst + size_t(count) * 12 + name_length + 1, 0);
  put_be32(d, 0x1C, kDiscMagic);
  put_be32(d, kDiscFstOffset, fst);
  put_be32(d, kDiscFstSize, uint32_t(d.size() - fst));
  d[fst] = 1;  // the root directory, its own parent
  put_be32(d, fst + 8, count);
  for (uint32_t i = 1; i < count; ++i) put_be32(d, fst + i * 12, name_offset);
  std::fill(d.begin() + fst + count * 12, d.end() - 1, 'n');
  return d;
}

// The table is checked in one pass: a table of many entries sharing one long
// name, which once took seconds to minutes, opens at once; tables whose
// directories point back are refused with the reason, as fast.
TEST_F(DiscImageTest, LargeTablesAreCheckedInOnePass) {
  // A pass over 64 MB under the sanitizers on a busy machine takes a few
  // seconds; the quadratic check it replaced took minutes.
#ifdef __SANITIZE_ADDRESS__
  constexpr auto kOnePassLimit = std::chrono::seconds(8);
#else
  constexpr auto kOnePassLimit = std::chrono::seconds(2);
#endif
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const char* reason;  // null: opens
  };
  std::vector<Case> cases;
  cases.push_back({"4 MB table, one 2 MB name", one_name_image(174'762, 2 << 20), nullptr});
  cases.push_back(
      {"64 MB table, one name", one_name_image((kDiscFstMaxSize - (32 << 20)) / 12 - 1, 32 << 20), nullptr});
  // The name's NUL is the last byte: an offset past it has no end.
  cases.push_back({"a name past the last NUL", one_name_image(1000, 4096, 4097),
                   "an FST name lies outside the string table"});
  std::vector<uint8_t> back = one_name_image(100'000, 16);
  const uint32_t fst = 0x440;
  back[fst + 50'000 * 12] = 1;  // a directory whose subtree ends before itself
  put_be32(back, fst + 50'000 * 12 + 4, 0);
  put_be32(back, fst + 50'000 * 12 + 8, 40'000);
  cases.push_back(
      {"a directory ending before itself", back, "an FST directory's subtree runs past its parent"});
  std::vector<uint8_t> parent = one_name_image(100'000, 16);
  parent[fst + 60'000 * 12] = 1;  // a directory whose parent is itself
  put_be32(parent, fst + 60'000 * 12 + 4, 60'000);
  put_be32(parent, fst + 60'000 * 12 + 8, 60'001);
  cases.push_back(
      {"a directory its own parent", parent, "an FST directory's parent does not come before it"});
  std::vector<uint8_t> cut = one_name_image(1000, 16);
  cut.resize(cut.size() - 1);
  cases.push_back({"table cut short", cut, "the FST lies past the end of the image"});

  for (const Case& c : cases) {
    DiscImageBuilder::write_bytes(path_, c.image);
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const bool opened = disc_open(path_.c_str());
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = ::testing::internal::GetCapturedStderr();
    disc_close();
    EXPECT_LT(took, kOnePassLimit) << c.what;
    EXPECT_EQ(opened, c.reason == nullptr) << c.what << ": " << said;
    if (c.reason != nullptr) {
      EXPECT_EQ(said, "[dvd] " + path_ + ": " + c.reason + "\n[dvd] no readable GameCube disc image at '" +
                          path_ + "'\n")
          << c.what;
    }
  }
}

}  // namespace

// A name holding a NUL byte would end at it in the table, where a look-up of
// the shorter name would find it in place of the file of that name: the
// builder refuses it.
TEST(DiscImageBuilderTest, ANameHoldingANulIsRefused) {
  test_support::DiscImageBuilder builder;
  builder.add_file(std::string("a\0b", 3), {1});
  builder.add_file("a", {1, 2});
  EXPECT_THROW(builder.build(), std::invalid_argument);
}
