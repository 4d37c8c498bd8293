// The memory-card container file: the empty card's bytes, what survives a
// reload, the loader's refusals (each leaves the file as it was), a save
// whose replace fails, and the container fuzz seeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/memory/guest_memory.h"
#include "sdk/card/card.h"
#include "sdk/card/card_container.h"
#include "tests/support/kill_points.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reports failure as rename() does and moves nothing, so the temporary file is still there for the
// save to remove.
int failing_rename(const char*, const char*) { return -1; }

class CardContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder. It is
    // cleared first, since a process that died may have left files under the same id.
    folder_ = fs::temp_directory_path() / ("kv-card-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "slot-a.dolcard").string();
  }
  void TearDown() override {
    // The replacement set by card_container_set_rename outlasts the test, so it is taken back here
    // even when an assertion ended the test early.
    card_container_set_rename(nullptr);
    fs::remove_all(folder_);
  }
  CardConfig config(uint16_t size_mbit = 4) const {
    // The config borrows the characters of path_. It must be built again after path_ changes and
    // not be kept beyond the fixture.
    return {path_.c_str(), size_mbit, 0, {'G', 'K', 'V', 'P'}, {'0', '1'}, 0};
  }
  // Loading alone doesn't mount the card, and the tests that create, read or write files use it
  // mounted. Returns null when the loader refuses.
  MemoryCard* load_mounted() {
    MemoryCard* card = card_container_load(config());
    if (card != nullptr) card_mount(card);
    return card;
  }
  // A valid container holding files of the given lengths (numbers 0, 1, ...).
  std::vector<uint8_t> container_with(std::vector<uint32_t> lengths, uint16_t size_mbit = 4) {
    // Builds the image in memory and checks no limits, so it can also produce a card that is too
    // full. The serial is fixed so that a test can recognise it after loading. File i is filled
    // with the byte i.
    MemoryCard card{};
    card.size_mbit = size_mbit;
    card.serial = 0x1122334455667788;
    for (size_t i = 0; i < lengths.size(); ++i) {
      CardFile& f = card.files[i];
      f.in_use = 1;
      std::snprintf(f.name, sizeof f.name, "file%zu", i);
      f.length = lengths[i];
      f.data.assign(lengths[i], uint8_t(i));
    }
    return card_container_image(&card);
  }
  fs::path folder_;
  std::string path_;
};

// Loading a path with no file creates the card and writes it out at once. With no files the
// container is just its header, whose numbers are big-endian. The load leaves last_result at -3,
// as the card isn't mounted yet.
TEST_F(CardContainerTest, AnEmptyCardIsFortyBytes) {
  MemoryCard* card = card_container_load(config());
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->serial, 0u);
  EXPECT_EQ(card->last_result, -3);
  const std::vector<uint8_t> bytes = read_file(path_);
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(std::memcmp(bytes.data(), "DOLCARD1", 8), 0);
  EXPECT_EQ(be_load32(&bytes[8]), 1u);
  EXPECT_EQ(be_load16(&bytes[12]), 4u);
  EXPECT_EQ(be_load32(&bytes[16]), 8192u);
  EXPECT_EQ(be_load64(&bytes[20]), card->serial);
  EXPECT_EQ(be_load32(&bytes[28]), 0u);
  EXPECT_EQ(be_load32(&bytes[32]), 0u);
  // This is the starting value of 32-bit FNV-1a, which is what the hash gives for zero bytes of
  // payload.
  EXPECT_EQ(be_load32(&bytes[36]), 0x811C9DC5u);
  // A save goes to a .tmp file beside the container and is then renamed over it. A finished save
  // leaves no such file behind.
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  card_container_free(card);
}

// There is no explicit save before the card is freed: what the second load finds was stored by the
// create, write and status calls. The name has 32 characters to show that one of that length comes
// back whole.
TEST_F(CardContainerTest, CreateWriteAndStatusSurviveAReload) {
  MemoryCard* card = load_mounted();
  ASSERT_NE(card, nullptr);
  const uint64_t serial = card->serial;
  const std::string long_name(32, 'n');
  int32_t number = -1;
  ASSERT_EQ(card_create(card, long_name.c_str(), 8192, &number), 0);
  const uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(card_write(card, uint32_t(number), 100, data, 4), 0);
  CardStatus status{};
  status.banner_format = 1;
  status.image_offset = 0;
  status.icon_formats = 0x0005;
  status.icon_param = 3;
  status.record_offset = 8128;
  ASSERT_EQ(card_set_status(card, uint32_t(number), &status), 0);
  card_container_free(card);

  card = load_mounted();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->serial, serial);
  uint32_t length = 0;
  int32_t found = -1;
  ASSERT_EQ(card_find(card, long_name.c_str(), &found, &length), 0);
  EXPECT_EQ(found, number);
  EXPECT_EQ(length, 8192u);
  uint8_t back[6] = {};
  // Reads one byte more on each side than was written. A new file is filled with 0xFF, so the
  // neighbours show that the write touched its four bytes and nothing else.
  ASSERT_EQ(card_read(card, uint32_t(found), 99, back, 6), 0);
  const uint8_t want[6] = {0xFF, 1, 2, 3, 4, 0xFF};
  EXPECT_EQ(std::memcmp(back, want, 6), 0);
  CardStatus got{};
  ASSERT_EQ(card_get_status(card, uint32_t(found), &got), 0);
  EXPECT_STREQ(got.name, long_name.c_str());
  EXPECT_EQ(got.banner_format, 1);
  EXPECT_EQ(got.image_offset, 0u);
  EXPECT_EQ(got.icon_formats, 5);
  EXPECT_EQ(got.icon_param, 3);
  EXPECT_EQ(got.record_offset, 8128u);
  // The test didn't set the attributes: 4 is what a created file has, and card_set_status leaves
  // it.
  EXPECT_EQ(got.attributes, 4);
  card_container_free(card);
}

TEST_F(CardContainerTest, DamagedContainersAreRefusedAndLeftInPlace) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // After the 40-byte header each file follows as a 68-byte header and then its data. The offsets
  // below rest on file 0 having 100 bytes: its data starts at 108 and the header of file 1 at 208.
  const std::vector<uint8_t> good = container_with({100, 8192});
  cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 39)});
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  cases.push_back({"one byte longer", longer});
  cases.push_back({"one byte shorter", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> flipped = good;
  flipped[40 + 68 + 5] ^= 1;  // a data byte: the payload check fails
  cases.push_back({"corrupted data", flipped});
  std::vector<uint8_t> magic = good;
  magic[0] = 'X';
  cases.push_back({"magic", magic});
  std::vector<uint8_t> size = good;
  // 5 is not a card size the program accepts, and the config is held to the same rule.
  be_store16(&size[12], 5);
  cases.push_back({"size", size});
  // Two headers with file number 0: the payload is rebuilt with a valid check.
  std::vector<uint8_t> twice = good;
  be_store16(&twice[40 + 68 + 100], 0);
  // The check covers what follows the 40-byte header. Without the new value this case would be
  // refused for a bad check and the repeated number would go untested.
  be_store32(&twice[36], card_fnv1a32(twice.data() + 40, twice.size() - 40));
  cases.push_back({"file number twice", twice});
  // 4 Mbit is 524288 bytes or 64 blocks of 8192, of which 59 can hold files. This image is valid
  // in each other respect and one block too large.
  cases.push_back({"60 blocks on 4 Mbit", container_with(std::vector<uint32_t>(60, 8192))});

  // The file is written anew for each case and compared byte for byte afterwards: a refused
  // container must be neither repaired nor replaced by an empty card.
  for (const Case& c : cases) {
    write_file(path_, c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(card_container_load(config()), nullptr) << c.what;
    const std::string printed = testing::internal::GetCapturedStderr();
    // The card's own reason, on the line that names it.
    EXPECT_NE(printed.find("[card] " + path_ + ": "), std::string::npos) << c.what;
    EXPECT_NE(printed.find("; not a card container this program can use, the file is left as it is\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(read_file(path_), c.bytes) << c.what;
    EXPECT_FALSE(fs::exists(path_ + ".tmp")) << c.what;
  }
}

TEST_F(CardContainerTest, TheLoaderAcceptsEdgesOfTheFormat) {
  // 59 blocks on 4 Mbit, and a file of length 0.
  std::vector<uint32_t> lengths(59, 8192);
  // The 59 blocks are used up already. A file of length 0 takes no block, so it still fits, as
  // number 59.
  lengths.push_back(0);
  write_file(path_, container_with(lengths));
  MemoryCard* card = card_container_load(config());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->files[59].in_use, 1);
  EXPECT_EQ(card->files[59].length, 0u);
  card_container_free(card);

  // The header's size wins over the slot's.
  write_file(path_, container_with({8192}, 16));
  card = card_container_load(config(4));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->size_mbit, 16);
  EXPECT_EQ(card->serial, 0x1122334455667788u);
  card_container_free(card);

  // An invalid size in the config is refused before any file is touched.
  fs::remove(path_);
  EXPECT_EQ(card_container_load(config(5)), nullptr);
  EXPECT_FALSE(fs::exists(path_));
}

// A change that can't be stored must not remain in memory either: card_create returns -5 and the
// free blocks are as before. The replacement is set after the first load, because that load has to
// save the new card.
TEST_F(CardContainerTest, AFailedReplaceLeavesTheOldContainerAndNoTemporary) {
  MemoryCard* card = load_mounted();
  ASSERT_NE(card, nullptr);
  const std::vector<uint8_t> before = read_file(path_);
  card_container_set_rename(failing_rename);
  uint32_t free_before = 0, free_after = 0;
  ASSERT_EQ(card_free_blocks(card, &free_before, nullptr), 0);
  int32_t number = -1;
  EXPECT_EQ(card_create(card, "save", 8192, &number), -5);
  EXPECT_EQ(card_result(card), -5);
  ASSERT_EQ(card_free_blocks(card, &free_after, nullptr), 0);
  EXPECT_EQ(free_after, free_before);
  EXPECT_EQ(read_file(path_), before);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  card_container_free(card);
}

// A new card that cannot be written says why, after its path.
TEST_F(CardContainerTest, ACardThatCannotBeCreatedSaysWhy) {
  CardConfig cfg = config();
  const std::string path = path_ + ".missing/card.dolcard";
  // The config holds just the pointer, so the string above has to live until the load is done.
  cfg.path = path.c_str();
  testing::internal::CaptureStderr();
  EXPECT_EQ(card_container_load(cfg), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[card] could not create card container: " + path +
                                                        " (creating " + path +
                                                        ".tmp: No such file or directory)\n");
}

TEST_F(CardContainerTest, AContainerThatCannotBeReadIsNotReplaced) {
  // Something is at the path but cannot be read as a file: only a missing
  // file makes a new card.
  fs::create_directories(path_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(card_container_load(config()), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[card] " + path_ + ": unreadable (Is a directory)"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

// A card can only be so large; a file past that (a device, a huge sparse
// file) is refused from its size, before anything is read into memory.
TEST_F(CardContainerTest, AFileLargerThanAnyCardIsRefusedWithBothSizes) {
  {
    std::ofstream(path_, std::ios::binary).close();
    // Growing the file by resizing makes it 6 GiB long without writing the data. 6 x 2^30 is the
    // 6442450944 in the message.
    fs::resize_file(path_, uint64_t(6) << 30);
  }
  struct Case {
    std::string path;
    std::string problem;
  } cases[] = {
      {path_, "6442450944 bytes; a card container is at most 16744932"},
      {"/dev/zero", "more than 16744932 bytes (not a regular file); a card container is at most 16744932"},
  };
  // The device has no length to report and no end, so its message can only say "more than" the
  // limit. It also shows that the loader gives up on such a path.
  for (const Case& c : cases) {
    CardConfig cfg = config();
    cfg.path = c.path.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(card_container_load(cfg), nullptr) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[card] " + c.path + ": " + c.problem +
                  "; not a card container this program can use, the file is left as it is\n");
  }
  EXPECT_EQ(fs::file_size(path_), uint64_t(6) << 30);
  // The limit is the 40-byte header, 127 file headers of 68 bytes and the 2043 usable blocks of
  // the largest card: 40 + 8636 + 16736256 = 16744932.
  static_assert(CARD_CONTAINER_MAX_SIZE == 40 + 127 * 68 + 2043 * 8192);
}

// A save killed at any point leaves the previous container whole: it loads,
// and its file is one save's, every byte of it.
TEST_F(CardContainerTest, ASaveKilledAtAnyPointLeavesThePreviousCardWhole) {
  const std::string folder = test_support::kill_test_folder("card");
  // Moves the fixture to the folder of the kill test. config() then points there too, so the
  // writer and the check use the same container.
  path_ = folder + "/slot-a.dolcard";
  MemoryCard card{};
  card.path = path_;
  card.size_mbit = 16;
  card.serial = 0x1122334455667788;
  std::memcpy(card.game_code, "GKVP", 4);
  std::memcpy(card.company, "01", 2);
  CardFile& f = card.files[0];
  f.in_use = 1;
  std::snprintf(f.name, sizeof f.name, "save");
  const std::string failures = test_support::kill_writer_at_random_points(
      200,
      [&](uint64_t n) {
        // Length and contents follow from the number in time. For n = 205 the file has 3 blocks
        // and 5 bytes, each byte 205. The check can thus judge a container without knowing which
        // save it came from: parts of two saves would not agree.
        f.time = static_cast<uint32_t>(n);
        f.length = 3 * CARD_BLOCK_SIZE + static_cast<uint32_t>(n % 100);
        f.data.assign(f.length, static_cast<uint8_t>(n));
        card_container_save(&card);
      },
      [&]() -> std::string {
        // Has to come before the load, which would create a new card at an empty path and so hide
        // the loss.
        if (!fs::exists(path_)) return "the container is gone";
        testing::internal::CaptureStderr();
        MemoryCard* loaded = card_container_load(config(16));
        const std::string said = testing::internal::GetCapturedStderr();
        if (loaded == nullptr) return "refused: " + said;
        const CardFile& got = loaded->files[0];
        std::string problem;
        if (got.length != 3 * CARD_BLOCK_SIZE + got.time % 100 ||
            std::any_of(got.data.begin(), got.data.end(), [&](uint8_t b) { return b != uint8_t(got.time); }))
          problem = "a file of two saves";
        card_container_free(loaded);
        return problem;
      });
  // TearDown removes folder_, which is a different folder.
  fs::remove_all(folder);
  EXPECT_EQ(failures, "");
}

TEST(CardContainerFuzz, SeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  fs::path seeds = fs::path(source) / ".." / ".." / "fuzz" / "corpus" / "card_container";
  int count = 0, valid = 0;
  for (const auto& entry : fs::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(card_container_fuzz_one(bytes.data(), bytes.size()), 0);
    // Each seed gets a fresh card, so nothing parsed from one file reaches the next.
    MemoryCard* card = new MemoryCard{};
    std::string error;
    valid += card_container_parse(bytes.data(), bytes.size(), card, &error);
    delete card;
    ++count;
  }
  EXPECT_GE(count, 3);
  // The fuzzing entry returns 0 whether or not it could parse the bytes, so the seeds are parsed
  // here once more to show that they are accepted.
  EXPECT_EQ(valid, count);  // the seeds are containers the loader takes
  EXPECT_EQ(card_container_fuzz_one(nullptr, 0), 0);
}

}  // namespace
