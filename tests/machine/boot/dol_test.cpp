// DOL loading from files the tests build (sections, BSS, entry; truncated,
// out-of-range and overlapping ones), and the boot block words.
#include "machine/boot/dol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/memory/guest_memory.h"
#include "tests/support/dol_builder.h"

namespace {

using test_support::byte_run;
using test_support::DolBuilder;
using test_support::write_file_bytes;
using testing::HasSubstr;

// Room for every section the tests place, and quick to fill and scan.
constexpr uint32_t SMALL_RAM = 0x00400000;

// Gives each test its own guest RAM, zeroed machine and temporary file. A test builds DOL bytes,
// passes them to load(), then inspects ram_, header_ and err_.
class DolTest : public testing::Test {
 protected:
  void SetUp() override {
    // The file is named after the running test, so two tests of this fixture never write to the
    // same path.
    path_ =
        testing::TempDir() + "dol_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".dol";
    use_ram(SMALL_RAM);
  }
  // Tests that never write a file pass through here too; std::remove then just returns an error,
  // which is ignored.
  void TearDown() override { std::remove(path_.c_str()); }
  // Refills all of RAM and may reallocate the vector, so the machine's pointer and size have to be
  // set again after assign(). Resizing ram_ anywhere else could leave m_.ram dangling. Tests that
  // loop over cases call this each round so that bytes from the previous case can't satisfy the
  // next one.
  void use_ram(uint32_t size) {
    ram_.assign(size, 0xEE);  // not zero, so cleared and untouched bytes differ
    m_.ram = ram_.data();
    m_.ram_size = size;
  }
  // Loads `bytes` from a file; the loader's stderr goes to `err_`.
  bool load(const std::vector<uint8_t>& bytes) {
    write_file_bytes(path_, bytes);
    // Capture starts after the file is written and ends before load() returns, so err_ holds the
    // output of load_dol alone. GoogleTest allows one stderr capture at a time, so a test must not
    // call load() while its own capture is open.
    testing::internal::CaptureStderr();
    const bool ok = load_dol(&m_, path_.c_str(), &header_);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  // Clearing the top bit turns a 0x80000000-based address into an index: 0x80003100 becomes
  // 0x3100. There is no range check, so the address must lie inside the current RAM size.
  uint8_t at(uint32_t address) const { return ram_[address & 0x7FFFFFFF]; }
  uint32_t word(uint32_t address) const { return be_load32(ram_.data() + (address & 0x7FFFFFFF)); }
  // Relies on the 0xEE fill from use_ram(). A stray write of 0xEE itself would go unnoticed, so
  // section bytes in tests that use this should have other values.
  bool ram_untouched() const {
    return std::all_of(ram_.begin(), ram_.end(), [](uint8_t b) { return b == 0xEE; });
  }

  std::string path_;
  std::vector<uint8_t> ram_;
  Machine m_{};
  DolHeader header_{};
  std::string err_;
};

TEST_F(DolTest, LoadsSectionsAndClearsBssFirst) {
  DolBuilder dol;
  // Uses the first and last slot of each kind, text 0 and 6 and data 0 and 10, so a loop that
  // stops one short shows up. byte_run takes a length and a first value, and each byte is one
  // higher than the last: 0x40 bytes from 0x10 end in 0x4F.
  dol.text(0, 0x80003100, byte_run(0x40, 0x10))
      .text(6, 0x80006000, byte_run(0x21, 0x80))
      .data(0, 0x80240000, byte_run(0x10, 0x30))
      .data(10, 0x80250000, byte_run(0x08, 0x50))
      .bss(0x80240000, 0x100)  // data 0 lies inside the BSS
      .entry(0x80005308);
  ASSERT_TRUE(load(dol.build())) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(at(0x80003100), 0x10);
  EXPECT_EQ(at(0x8000313F), 0x4F);
  // One byte past text 0, which covers 0x3100 to 0x313F; the fill value shows that the copy stops
  // at the section's size.
  EXPECT_EQ(at(0x80003140), 0xEE);
  // Text 6 has the odd length 0x21, so its last byte is at offset 0x20 with value 0x80 + 0x20 =
  // 0xA0. A copy rounded down to whole words would miss it.
  EXPECT_EQ(at(0x80006020), 0xA0);
  EXPECT_EQ(at(0x80240000), 0x30);  // the data section keeps its bytes over the BSS
  EXPECT_EQ(at(0x8024000F), 0x3F);
  EXPECT_EQ(at(0x80240010), 0x00);  // the rest of the BSS is cleared
  EXPECT_EQ(at(0x802400FF), 0x00);
  EXPECT_EQ(at(0x80240100), 0xEE);
  EXPECT_EQ(at(0x80250007), 0x57);
  EXPECT_EQ(header_.entry, 0x80005308u);
  EXPECT_EQ(header_.text_address[6], 0x80006000u);
  EXPECT_EQ(header_.text_size[6], 0x21u);
  EXPECT_EQ(header_.text_offset[6], dol.text_offset(6));
  EXPECT_EQ(header_.data_address[10], 0x80250000u);
  EXPECT_EQ(header_.data_size[10], 8u);
  EXPECT_EQ(header_.bss_address, 0x80240000u);
  EXPECT_EQ(header_.bss_size, 0x100u);
}

// Sections over the same bytes are no error: they are copied in header order
// (text 0-6, then data 0-10), so the later one wins where they meet.
TEST_F(DolTest, OverlappingSectionsLoadInHeaderOrder) {
  DolBuilder dol;
  // Text 0 covers 0x3100-0x313F, text 1 covers 0x3120-0x315F, and data 0 covers the four bytes
  // 0x313C-0x313F. The value at an address therefore tells which section was copied there last.
  dol.text(0, 0x80003100, byte_run(0x40, 0x10))
      .text(1, 0x80003120, byte_run(0x40, 0x60))
      .data(0, 0x8000313C, byte_run(4, 0xA0));
  ASSERT_TRUE(load(dol.build())) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(at(0x8000311F), 0x2F);  // text 0 alone
  EXPECT_EQ(at(0x80003120), 0x60);  // text 1 over text 0
  EXPECT_EQ(at(0x8000313C), 0xA0);  // data 0 over both
  EXPECT_EQ(at(0x8000313F), 0xA3);
  // Offset 0x20 into text 1, so 0x60 + 0x20 = 0x80. It lies just past data 0, which must not spill
  // over.
  EXPECT_EQ(at(0x80003140), 0x80);  // text 1 again
}

// Range ends are exclusive: a section or BSS may end exactly where the file, RAM or the next
// section ends. These are the largest values that must still load; an off-by-one in a bounds check
// would refuse them.
TEST_F(DolTest, EdgesThatFit) {
  struct Case {
    const char* name;
    uint32_t ram_size;
    DolBuilder dol;
  };
  DolBuilder ends_at_file_end;
  ends_at_file_end.text(0, 0x80003100, byte_run(0x20, 1));
  DolBuilder ends_at_ram_end;
  // The data fills the last 0x20 bytes of RAM and the BSS the last 0x40, so both end on the limit
  // and the data overlays the upper half of the BSS.
  ends_at_ram_end.data(0, 0x80000000 + RAM_SIZE_DEFAULT - 0x20, byte_run(0x20, 1))
      .bss(0x80000000 + RAM_SIZE_DEFAULT - 0x40, 0x40);
  DolBuilder ends_at_large_ram_end;
  // Ends at the limit of the larger RAM, far past the default size, so it loads only if the check
  // uses the machine's ram_size and not a fixed constant.
  ends_at_large_ram_end.data(0, 0x80000000 + RAM_SIZE_ROOM_SLOTS - 4, byte_run(4, 1));
  DolBuilder sections_touch;
  sections_touch.text(0, 0x80003100, byte_run(0x20, 1)).text(1, 0x80003120, byte_run(0x20, 2));
  const Case cases[] = {
      {"header only", RAM_SIZE_DEFAULT, DolBuilder{}},
      {"section ends at the file's end", RAM_SIZE_DEFAULT, ends_at_file_end},
      {"section and BSS end at RAM's end", RAM_SIZE_DEFAULT, ends_at_ram_end},
      {"section ends at the end of 56 MB", RAM_SIZE_ROOM_SLOTS, ends_at_large_ram_end},
      {"adjacent sections", RAM_SIZE_DEFAULT, sections_touch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_ram(c.ram_size);
    const std::vector<uint8_t> bytes = c.dol.build();
    EXPECT_TRUE(load(bytes)) << err_;
    EXPECT_EQ(err_, "");
  }
  // A DOL without sections is the header alone, 256 bytes. Adding one 0x20-byte section gives
  // 0x120, which confirms that the section above really ends at the file's end with no padding
  // behind it.
  EXPECT_EQ(DolBuilder{}.build().size(), 256u);
  EXPECT_EQ(ends_at_file_end.build().size(), 0x120u);
}

// Every case holds a valid text 0 next to the one bad range. Untouched RAM therefore shows that
// all ranges are checked before the BSS is cleared or the first section is copied.
TEST_F(DolTest, RefusedWithoutTouchingGuestMemory) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // Returns a new builder on each call, so a case can spoil one header field without affecting the
  // others.
  const auto good = [] {
    DolBuilder d;
    d.text(0, 0x80003100, byte_run(0x40, 1)).data(0, 0x80240000, byte_run(0x40, 2)).bss(0x80250000, 0x1000);
    return d;
  };
  std::vector<uint8_t> truncated = good().build();
  // Data 0 comes last in the file, so losing a single byte breaks its range and leaves text 0
  // whole; the message has to name data[0].
  truncated.resize(truncated.size() - 1);

  // The wrapping cases need sums wider than 32 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look
  // in range. RAM here ends at 0x80400000, so 0x803FFFF0 + 0x20 passes it by 0x10. The address
  // cases point at file offset 0x100, which is valid, so that the file range check does not refuse
  // them first.
  const Case cases[] = {
      {"truncated data section", truncated, "error: DOL data[0] file range out of bounds\n"},
      {"file offset past the end", good().text_header(3, 0x10000, 0x80004000, 4).build(),
       "error: DOL text[3] file range out of bounds\n"},
      {"offset + size wraps 32 bits", good().text_header(1, 0xFFFFFFF0, 0x80004000, 0x20).build(),
       "error: DOL text[1] file range out of bounds\n"},
      {"physical address", good().data_header(2, 0x100, 0x00003100, 0x40).build(),
       "error: DOL data[2] address 0x00003100+0x40 does not fit in RAM\n"},
      {"past the end of RAM", good().data_header(1, 0x100, 0x803FFFF0, 0x20).build(),
       "error: DOL data[1] address 0x803FFFF0+0x20 does not fit in RAM\n"},
      {"address + size wraps 32 bits", good().data_header(1, 0x100, 0xFFFFFFF0, 0x20).build(),
       "error: DOL data[1] address 0xFFFFFFF0+0x20 does not fit in RAM\n"},
      {"uncached mirror", good().data_header(1, 0x100, 0xC0001000, 0x20).build(),
       "error: DOL data[1] address 0xC0001000+0x20 does not fit in RAM\n"},
      {"BSS past the end of RAM", good().bss(0x803FF000, 0x2000).build(),
       "error: BSS 0x803FF000+0x2000 does not fit in RAM\n"},
      {"BSS wraps 32 bits", good().bss(0xFFFFF000, 0x2000).build(),
       "error: BSS 0xFFFFF000+0x2000 does not fit in RAM\n"},
      {"physical BSS", good().bss(0x00250000, 0x10).build(),
       "error: BSS 0x00250000+0x10 does not fit in RAM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_ram(SMALL_RAM);
    EXPECT_FALSE(load(c.bytes));
    // Compares the whole output, so a second message after the first would also fail.
    EXPECT_EQ(err_, c.message);
    EXPECT_TRUE(ram_untouched());
  }
}

TEST_F(DolTest, FilesThatAreNoDol) {
  // One byte less than the 256-byte header, the largest file that is still too small.
  write_file_bytes(path_, std::vector<uint8_t>(255, 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_dol(&m_, path_.c_str(), &header_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: '" + path_ + "' is too small to be a DOL (255 bytes)\n");

  const std::string missing = testing::TempDir() + "no-such.dol";
  testing::internal::CaptureStderr();
  // A nonzero value left in the header, so the check for 0 below shows that load_dol clears it
  // even when the file can't be opened.
  header_.entry = 1;
  EXPECT_FALSE(load_dol(&m_, missing.c_str(), &header_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot open DOL '" + missing + "'\n");
  EXPECT_EQ(header_.entry, 0u);
  EXPECT_TRUE(ram_untouched());

  // Larger than any DOL: refused from its size, before it is read.
  test_support::write_file_bytes(path_, std::vector<uint8_t>(DOL_MAX_SIZE + 1, 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_dol(&m_, path_.c_str(), &header_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: DOL '" + path_ + "': 25165825 bytes; a DOL is at most 25165824\n");
  EXPECT_TRUE(ram_untouched());
}

// What start-up refuses before the machine starts: bytes whose sections do
// not make a DOL, each with a reason a user can act on.
TEST(DolImageProblem, SectionsThatDoNotMakeADol) {
  // The file is 0x140 bytes long: the header up to 0x100, then 0x40 bytes of text. Dropping its
  // last byte puts the end of text[0] one past the file, and a data section added after the text
  // starts at 0x140, as the expected messages say. An empty problem string means the bytes are
  // accepted.
  const std::vector<uint8_t> good =
      DolBuilder().text(0, 0x80003100, byte_run(0x40, 1)).entry(0x80003100).build();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string problem;
  } cases[] = {
      {"good", good, ""},
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 0xFF),
       "255 bytes is shorter than a DOL's 256-byte header"},
      {"a disc header read as a DOL: no sections", std::vector<uint8_t>(0x100, 0), "it has no text section"},
      {"data only", DolBuilder().data(0, 0x80100000, byte_run(0x20, 1)).build(), "it has no text section"},
      {"past the end", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "its text[0] (0x40 bytes at file offset 0x100, address 0x80003100) lies past the end of the file"},
      {"inside the header",
       DolBuilder().text(0, 0x80003100, byte_run(0x40, 1)).text_header(0, 0x80, 0x80003100, 0x40).build(),
       "its text[0] (0x40 bytes at file offset 0x80, address 0x80003100) starts inside the header"},
      {"not in guest memory",
       DolBuilder().text(0, 0x80003100, byte_run(0x40, 1)).data(2, 0x00001000, byte_run(0x20, 1)).build(),
       "its data[2] (0x20 bytes at file offset 0x140, address 0x00001000) is not loaded into guest memory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dol_image_problem(c.bytes.data(), c.bytes.size()), c.problem) << c.what;
  // Without translated code in this program there is no build to insist on.
  EXPECT_EQ(dol_build_problem(good.data(), good.size()), "");
}

TEST_F(DolTest, BootBlock) {
  struct Case {
    const char* name;
    uint32_t ram_size;
    uint32_t bss_address, bss_size;
    uint32_t arena_low;
  };
  // The low arena bound is the BSS end plus 0x20000, rounded up: 0x80400000 + 0x1234 + 0x20000 =
  // 0x80421234, which becomes 0x80421240. It may equal the high bound 0x817FEC60, as 0x817DEC60 +
  // 0x20000 does. One BSS byte more rounds past that bound, and the result falls back to
  // 0x80000000. With the BSS at 0xFFFF0000 the sum passes 32 bits and must give the fallback too,
  // not a small wrapped address.
  const Case cases[] = {
      {"48 MB", RAM_SIZE_DEFAULT, 0x80400000, 0x1234, 0x80421240},
      {"56 MB still says 24 MB", RAM_SIZE_ROOM_SLOTS, 0x80400000, 0x20, 0x80420020},
      {"arena at its highest", RAM_SIZE_DEFAULT, 0x817DEC00, 0x60, 0x817FEC60},
      {"arena one step too high", RAM_SIZE_DEFAULT, 0x817DEC00, 0x61, 0x80000000},
      {"BSS end far above RAM", RAM_SIZE_DEFAULT, 0x817F0000, 0x10000, 0x80000000},
      {"BSS address wraps", RAM_SIZE_DEFAULT, 0xFFFF0000, 0, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_ram(c.ram_size);
    DolHeader h{};
    h.bss_address = c.bss_address;
    h.bss_size = c.bss_size;
    h.entry = 0x80005308;
    // Set again each round because the previous case left MSR_FP behind. The check for exactly
    // MSR_FP below shows that the register is replaced, not merged with the old bits.
    m_.cpu.msr = MSR_EE | MSR_PR;
    testing::internal::CaptureStderr();
    boot_block_setup(&m_, h);
    const std::string err = testing::internal::GetCapturedStderr();
    char line[128];
    std::snprintf(line, sizeof line,
                  "[boot] entry=0x80005308 arena_lo=0x%08X arena_hi=0x817FEC60 sp=0x817FFF00\n", c.arena_low);
    EXPECT_EQ(err, line);
    EXPECT_EQ(word(0x80000020), 0x0D15EA5Eu);
    EXPECT_EQ(word(0x80000024), 1u);
    // 0x01800000 is 24 MB, expected for both RAM sizes in the table; the reported size does not
    // follow ram_size.
    EXPECT_EQ(word(0x80000028), 0x01800000u);
    EXPECT_EQ(word(0x8000002C), 1u);
    EXPECT_EQ(word(0x80000030), c.arena_low);
    EXPECT_EQ(word(0x80000034), 0x817FEC60u);
    // RAM was filled with 0xEE, so a zero here and in the checks below means the word was actually
    // written.
    EXPECT_EQ(word(0x80000038), 0u);
    EXPECT_EQ(word(0x8000003C), 0u);
    EXPECT_EQ(word(0x800000CC), 0u);
    EXPECT_EQ(word(0x800000F8), 162000000u);
    EXPECT_EQ(word(0x800000FC), 486000000u);
    EXPECT_EQ(word(0x817FFF00), 0u);
    EXPECT_EQ(word(0x817FFF04), 0u);
    EXPECT_EQ(word(0x80000040), 0xEEEEEEEEu);  // nothing else is written
    EXPECT_EQ(m_.cpu.gpr[1], 0x817FFF00u);
    EXPECT_EQ(m_.cpu.msr, MSR_FP);
    // The entry address appears in the log line, but the setup leaves pc alone; setting it is up
    // to the caller.
    EXPECT_EQ(m_.cpu.pc, 0u);
  }
}

TEST_F(DolTest, BootBlockWritesOnlyWhatRamCovers) {
  // RAM ends at 0x81000000, below the frame at 0x817FFF00. Writing that frame without a check
  // would run past the end of ram_. The low words are still written and gpr[1] still gets its
  // usual value.
  use_ram(0x01000000);  // 16 MB: the first stack frame lies beyond
  testing::internal::CaptureStderr();
  boot_block_setup(&m_, DolHeader{});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(word(0x80000020), 0x0D15EA5Eu);
  EXPECT_EQ(m_.cpu.gpr[1], 0x817FFF00u);
}

}  // namespace
