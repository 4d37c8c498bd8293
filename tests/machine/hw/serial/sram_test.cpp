// The SRAM behind EXI channel 0, device 1: commands, data phases that walk
// the image, saves on deselection, and the SRAM file with its checksums.
#include "machine/hw/serial/sram.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/hw/interrupts.h"
#include "machine/hw/serial/exi.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/guest_memory_builder.h"

namespace fs = std::filesystem;

namespace {

using test_support::GuestMemoryBuilder;
using test_support::TestMachine;

// The tests drive the SRAM as a guest would, through the registers of EXI channel 0: STATUS picks
// the device, DATA and CONTROL run immediate transfers, and the two DMA registers describe a block
// move.
constexpr uint32_t STATUS = 0xCC006800, DMA_ADDRESS = 0xCC006804, DMA_LENGTH = 0xCC006808,
                   CONTROL = 0xCC00680C, DATA = 0xCC006810;
// Each device has its own select bit: bit 7 for device 0, bit 8 for device 1, the SRAM. Writing 0
// selects neither.
constexpr uint32_t SELECT_SRAM = 0x100, SELECT_DEVICE0 = 0x080;

// A missing file reads as an empty vector, so callers check the size before they look at the
// bytes.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the next sram_load.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each test starts with the default image, no SRAM file and an empty folder of its own. Tests that
// want a file call sram_load with a path themselves.
class SramTest : public testing::Test {
 protected:
  void SetUp() override {
    exi_reset(&exi_registers);
    exi_attach_device(&exi_registers, sram_transfer, nullptr);
    sram_reset();
    sram_load(nullptr);
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("kv-sram-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "kv-GKVP01.sram";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(uint32_t address, uint32_t value) {
    exi_region_write(&exi_registers, machine.get(), address, 4, value);
  }
  uint32_t read(uint32_t address) {
    uint64_t out = 0;
    exi_region_read(&exi_registers, machine.get(), address, 4, &out);
    return uint32_t(out);
  }
  // Selects the SRAM and sends the command word. After an accepted command, further immediate
  // writes are data, so a test deselects before it sends another one.
  void command(uint32_t word) {
    write(STATUS, SELECT_SRAM);
    immediate(EXI_WRITE, 4, word);
  }
  void immediate(uint32_t type, uint32_t length, uint32_t data) {
    // DATA has to be filled first, because the CONTROL write starts the transfer.
    write(DATA, data);
    // Bit 0 starts the transfer, the type sits from bit 2 and the length less one from bit 4, so 4
    // bytes put 0x30 there. Shorter transfers use the top bytes of DATA.
    write(CONTROL, ((length - 1) << 4) | (type << 2) | 1);
  }
  void dma(uint32_t type, uint32_t address, uint32_t length) {
    write(DMA_ADDRESS, address);
    write(DMA_LENGTH, length);
    // The 3 is the start bit plus the DMA bit. The length comes from DMA_LENGTH, so the length
    // field of CONTROL stays 0.
    write(CONTROL, (type << 2) | 3);
  }

  TestMachine machine;
  fs::path dir_;
  fs::path file_;
};

TEST_F(SramTest, DefaultImageCarriesMatchingChecksums) {
  uint16_t sum = 0, inverse = 0;
  sram_checksums(sram_state.image, &sum, &inverse);
  EXPECT_EQ(sum, 0x0044);
  // The sum and its inverse add up to 0xFFFC, which is what four halfwords and their complements
  // leave in 16 bits: 4 * 0xFFFF = 0x3FFFC.
  EXPECT_EQ(inverse, 0xFFB8);
  EXPECT_EQ(be_load16(sram_state.image), 0x0044);
  EXPECT_EQ(be_load16(sram_state.image + 2), 0xFFB8);
}

TEST_F(SramTest, ImmediateWriteStoresBytesAndDeselectionSavesOnce) {
  sram_load(file_.c_str());
  command(0xA0000100);  // the write flag in bit 31 does not change the address
  immediate(EXI_WRITE, 4, 0x11223344);
  EXPECT_EQ(std::vector<uint8_t>(sram_state.image, sram_state.image + 4),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(sram_state.dirty, 1);

  write(STATUS, SELECT_SRAM);  // the same selection again: no save
  EXPECT_FALSE(fs::exists(file_));
  write(STATUS, SELECT_DEVICE0);
  EXPECT_EQ(sram_state.dirty, 0);
  const std::vector<uint8_t> saved = read_file(file_);
  ASSERT_EQ(saved.size(), 64u);
  EXPECT_EQ(std::memcmp(saved.data(), sram_state.image, 64), 0);
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));

  // With the file gone, a second save would show by creating it again.
  fs::remove(file_);
  write(STATUS, 0);  // another deselection without a change: nothing to save
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SramTest, DataPhasesWalkTheImageAcrossTransfers) {
  // Filling the image directly does not mark it dirty, which the last check of this test relies
  // on.
  for (uint32_t i = 0; i < 64; ++i) sram_state.image[i] = uint8_t(0xA0 + i);
  struct Case {
    // The byte offset starts at bit 6, above the base 0x20000100: 0x20001080 is 0xF80 further, and
    // 0xF80 / 64 = 62.
    uint32_t command;
    uint32_t length;
    uint32_t expected_data;
  } cases[] = {
      {0x20000100, 4, 0xA0A1A2A3},  // byte 0
      {0x20001080, 4, 0xDEDF0000},  // offset 62: two bytes, then zeros
      {0x20000140, 2, 0xA1A20000},  // offset 1, two bytes
      {0x20001100, 4, 0x55555555},  // offset 64: the data register is left alone
  };
  for (const Case& c : cases) {
    write(STATUS, 0);
    command(c.command);
    // The 0x55 pattern tells the two outcomes apart: a read that reaches the image zeroes the
    // unused bytes of DATA, one that starts beyond it leaves the pattern.
    immediate(EXI_READ, c.length, 0x55555555);
    EXPECT_EQ(read(DATA), c.expected_data) << std::hex << c.command;
  }

  write(STATUS, 0);
  command(0x20000100);
  immediate(EXI_READ, 2, 0);
  EXPECT_EQ(read(DATA), 0xA0A10000u);
  immediate(EXI_READ, 2, 0);  // continues at offset 2
  EXPECT_EQ(read(DATA), 0xA2A30000u);

  write(STATUS, 0);
  command(0x20001100);  // beyond the image: writes change nothing
  immediate(EXI_WRITE, 4, 0x01020304);
  EXPECT_EQ(sram_state.dirty, 0);
  EXPECT_EQ(sram_state.image[0], 0xA0);
}

TEST_F(SramTest, CommandsNeedAnImmediateFourByteWrite) {
  // Selects by hand, since the command helper would send a valid command at once.
  write(STATUS, SELECT_SRAM);
  immediate(EXI_READ, 4, 0x20000100);   // not a command
  immediate(EXI_WRITE, 2, 0x20000100);  // not a command either
  EXPECT_EQ(sram_state.command_received, 0);
  immediate(EXI_WRITE, 4, 0x20000100);
  EXPECT_EQ(sram_state.command_received, 1);
  EXPECT_EQ(sram_state.offset, 0u);
  immediate(EXI_READ_WRITE, 4, 0x99999999);  // read-and-write moves nothing
  EXPECT_EQ(read(DATA), 0x99999999u);
  EXPECT_EQ(sram_state.offset, 0u);
}

TEST_F(SramTest, DmaWriteTakesGuestBytesAndTheFileRoundTrips) {
  GuestMemoryBuilder mem(*machine);
  for (uint32_t i = 0; i < 64; ++i) mem.u8(0x80002000 + i, uint8_t(i * 3));
  sram_load(file_.c_str());
  command(0xA0000100);
  dma(EXI_WRITE, 0x2000, 64);  // a physical DMA address reaches the cached mirror
  write(STATUS, 0);
  std::vector<uint8_t> expected(64);
  // Byte 0x11 is written as 0x33, with bit 6 clear, so the load turns it into 0x73 and renews the
  // checksums.
  for (uint32_t i = 0; i < 64; ++i) expected[i] = uint8_t(i * 3);
  expected[0x11] |= 0x40;  // forced on at load
  uint16_t sum = 0, inverse = 0;
  sram_checksums(expected.data(), &sum, &inverse);
  EXPECT_EQ(read_file(file_).size(), 64u);

  // Reset and load again, so that the image compared below comes from the file and not from the
  // DMA.
  sram_reset();
  sram_load(file_.c_str());
  // The checksums replace the first four data bytes, 0, 3, 6 and 9, only after they have been
  // computed.
  be_store16(expected.data(), sum);
  be_store16(expected.data() + 2, inverse);
  EXPECT_EQ(std::vector<uint8_t>(sram_state.image, sram_state.image + 64), expected);
}

TEST_F(SramTest, LoadFixesBitSixAndItsChecksumsOnly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint8_t byte11;
    uint16_t sum;
    uint16_t inverse;
  } cases[] = {
      {"bit 6 clear, zero data", std::vector<uint8_t>(64, 0), 0x40, 0x0040, 0xFFBC},
      {"bit 6 set, stale checksums kept",
       [] {
         std::vector<uint8_t> f(64, 0);
         // 0x41 already has bit 6 set, so the load has nothing to fix and keeps 0x1234 and 0x5678,
         // although they do not match the data.
         f[0] = 0x12, f[1] = 0x34, f[2] = 0x56, f[3] = 0x78, f[0x11] = 0x41;
         return f;
       }(),
       0x41, 0x1234, 0x5678},
      {"short file: default image", std::vector<uint8_t>(63, 0xEE), 0x40, 0x0044, 0xFFB8},
  };
  for (const Case& c : cases) {
    sram_reset();
    write_file(file_, c.file);
    // The short file makes the load print a message. It is captured to keep the test output quiet
    // and is checked in the next test.
    testing::internal::CaptureStderr();
    sram_load(file_.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sram_state.image[0x11], c.byte11) << c.name;
    EXPECT_EQ(be_load16(sram_state.image), c.sum) << c.name;
    EXPECT_EQ(be_load16(sram_state.image + 2), c.inverse) << c.name;
  }

  sram_reset();
  // The short file may already have been moved aside; removing a missing file is not an error.
  fs::remove(file_);
  sram_load(file_.c_str());  // missing: default image, path kept for the first save
  EXPECT_EQ(be_load16(sram_state.image), 0x0044);
  EXPECT_STREQ(sram_state.path, file_.c_str());
}

// A file that is not an SRAM image is said, and kept aside before the first
// save writes the default image in its place; an earlier copy stays.
TEST_F(SramTest, AFileOfTheWrongSizeIsSaidAndKeptAside) {
  const std::string aside = file_.string() + ".damaged";
  struct Case {
    size_t size;
    // The folder is not emptied between the cases: the 100-byte file takes the plain name, so the
    // 63-byte one has to move on to ".2".
    std::string kept_as;
  } cases[] = {{100, aside}, {63, aside + ".2"}};
  for (const Case& c : cases) {
    sram_reset();
    write_file(file_, std::vector<uint8_t>(c.size, 0xEE));
    testing::internal::CaptureStderr();
    sram_load(file_.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[sram] " + file_.string() + ": " + std::to_string(c.size) +
                  " bytes, not 64; the console's defaults are used and the file is kept as " + c.kept_as +
                  "\n");
    EXPECT_EQ(be_load16(sram_state.image), 0x0044);
    EXPECT_EQ(read_file(c.kept_as), std::vector<uint8_t>(c.size, 0xEE));
    EXPECT_FALSE(fs::exists(file_));
  }
  // The second load must not have overwritten the first copy.
  EXPECT_EQ(read_file(aside).size(), 100u);

  sram_reset();
  testing::internal::CaptureStderr();
  // This device never reaches an end of file, so the load has to stop reading by itself. The
  // message names no kept copy.
  sram_load("/dev/zero");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sram] /dev/zero: more than 64 bytes (not a regular file); an SRAM image is at most 64; the "
            "console's defaults are used\n");
}

TEST_F(SramTest, AFailedSaveKeepsTheChangeForTheNextDeselection) {
  const fs::path folder = dir_ / "later";
  const fs::path target = folder / "sram.bin";
  sram_load(target.c_str());
  command(0xA0000100);
  // One byte is taken from the top of the word, so 0x7F lands in byte 0.
  immediate(EXI_WRITE, 1, 0x7F000000);
  testing::internal::CaptureStderr();
  write(STATUS, 0);  // the folder is missing: the save fails
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sram] could not save"), std::string::npos) << log;
  EXPECT_EQ(sram_state.dirty, 1);
  EXPECT_FALSE(fs::exists(target));

  fs::create_directories(folder);
  // Saving is tried when the selection goes away, so the SRAM is selected once more; no new
  // command or data is needed.
  write(STATUS, SELECT_SRAM);
  write(STATUS, 0);  // the retry succeeds
  EXPECT_EQ(sram_state.dirty, 0);
  const std::vector<uint8_t> saved = read_file(target);
  ASSERT_EQ(saved.size(), 64u);
  EXPECT_EQ(saved[0], 0x7F);
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

TEST_F(SramTest, ATooLongPathKeepsNoFileRatherThanAShortenedOne) {
  // Folders that exist down to beyond the limit, so the shortened path
  // would name a file that could be created.
  std::string long_path;
  // If the cut falls right after a slash, the shortened path names a folder and proves nothing.
  // The second name is one character longer and moves every later slash by one, so one of the two
  // fits.
  for (const char* first : {"a", "ab"}) {
    fs::path folder = dir_ / first;
    while (folder.string().size() < SRAM_PATH_MAX + 16) folder /= "nested-folder";
    long_path = (folder / "sram.bin").string();
    if (long_path[SRAM_PATH_MAX - 1] != '/') {
      fs::create_directories(folder);
      break;
    }
  }
  const std::string shortened = long_path.substr(0, SRAM_PATH_MAX);
  // Without this folder a file could not be created at the shortened path, and the check below
  // would pass for the wrong reason.
  ASSERT_TRUE(fs::is_directory(fs::path(shortened).parent_path()));
  testing::internal::CaptureStderr();
  sram_load(long_path.c_str());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sram] the SRAM file path is longer than 1023 characters"), std::string::npos) << log;
  EXPECT_STREQ(sram_state.path, "");
  command(0xA0000100);
  immediate(EXI_WRITE, 4, 0x01020304);
  write(STATUS, 0);
  EXPECT_FALSE(fs::exists(shortened));
  EXPECT_FALSE(fs::exists(long_path));
}

TEST_F(SramTest, WithoutAFileAChangeIsNotKeptPending) {
  command(0xA0000100);
  immediate(EXI_WRITE, 4, 0x01020304);
  write(STATUS, 0);
  // Unlike a failed save, a change with no file to go to is not retried: the flag clears and the
  // image keeps the bytes.
  EXPECT_EQ(sram_state.dirty, 0);
  EXPECT_EQ(sram_state.image[0], 0x01);
}

}  // namespace
