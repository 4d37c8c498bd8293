// make-disc, the demo's disc-image builder: an image the machine's own disc
// reader opens, with the DOL and the named files where the FST says, and
// refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/boot/disc_image.h"
#include "machine/boot/dol_extract.h"

namespace {

namespace fs = std::filesystem;

// Runs the make-disc program through the shell in a folder of its own, then checks the exit code
// and the files it leaves. The success case reads the image back twice, through the disc reader
// and as raw bytes at the offset that reader reports. The refusal cases expect a particular code
// and neither an image nor its temporary file. The folder is named after the running test and
// emptied on each call, so one test can ask for it repeatedly.
fs::path fresh_folder() {
  const fs::path folder =
      fs::path(::testing::TempDir()) /
      ("make_disc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // program runs.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, which the callers' comparisons then report.
std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The arguments go in unquoted, so the shell splits them at spaces, and relative paths resolve
// inside the folder. A program that did not exit normally gives -1, which matches no expected
// code.
int make_disc(const fs::path& folder, const std::string& arguments) {
  const std::string command =
      "cd '" + folder.string() + "' && '" KV_MAKE_DISC_PATH "' " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A DOL of one text section of 0x40 bytes at 0x100, entry 0x80005308.
std::vector<uint8_t> small_dol() {
  std::vector<uint8_t> dol(0x140, 0);
  auto put = [&](size_t at, uint32_t v) {
    // Big-endian, as the DOL header stores its words: k = 0 writes the top byte.
    for (int k = 0; k < 4; ++k) dol[at + k] = uint8_t(v >> (24 - 8 * k));
  };
  // The first text section's file offset, then its load address, its size and, at 0xE0, the entry
  // point.
  put(0x00, 0x100);
  put(0x48, 0x80005308);
  put(0x90, 0x40);
  put(0xE0, 0x80005308);
  // The section counts 0x00 to 0x3F, so shifted or missing bytes show in the comparison.
  for (size_t i = 0x100; i < dol.size(); ++i) dol[i] = uint8_t(i);
  return dol;
}

TEST(MakeDisc, TheImageCarriesTheDolAndTheFiles) {
  const fs::path folder = fresh_folder();
  write_bytes(folder / "main.dol", small_dol());
  write_bytes(folder / "a.bin", {1, 2, 3, 4, 5});
  ASSERT_EQ(make_disc(folder, "disc.iso main.dol Data/a.bin=a.bin"), 0);
  EXPECT_FALSE(fs::exists(folder / "disc.iso.tmp"));

  ASSERT_TRUE(dol_extract_from_disc((folder / "out/main.dol").c_str(), (folder / "disc.iso").c_str()));
  EXPECT_EQ(read_bytes(folder / "out/main.dol"), small_dol());
  ASSERT_TRUE(disc_open((folder / "disc.iso").c_str()));
  const uint32_t entry = disc_path_to_entry("Data/a.bin");
  uint32_t offset = 0, length = 0;
  EXPECT_TRUE(disc_entry_info(entry, &offset, &length));
  EXPECT_EQ(length, 5u);
  const std::vector<uint8_t> image = read_bytes(folder / "disc.iso");
  // Stops the test before the iterators below could pass the end; the sum is made in size_t so it
  // cannot wrap at 32 bits.
  ASSERT_GE(image.size(), size_t{offset} + length);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + length),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  disc_close();
}

TEST(MakeDisc, RefusalsLeaveNoImage) {
  struct Case {
    const char* name;
    const char* arguments;
    int code;
  };
  // Names that fill the file table past its room: refused before the table
  // is copied (it once ran past the image's end).
  std::string long_names;
  // Four names of 15000 characters, each with its own letter so no two are equal; all take their
  // contents from main.dol, which exists.
  for (int i = 0; i < 4; ++i) long_names += " " + std::string(15000, char('a' + i)) + "=main.dol";
  // Held in a named string because the case table keeps only a pointer to its characters.
  const std::string too_many_names = "disc.iso main.dol" + long_names;
  // Code 1 goes with well-formed arguments that cannot be carried out, 2 with arguments that are
  // themselves malformed.
  const Case cases[] = {
      {"a table of names larger than its room", too_many_names.c_str(), 1},
      {"no DOL file", "disc.iso missing.dol", 1},
      {"an empty DOL", "disc.iso empty.dol", 1},
      {"a missing extra file", "disc.iso main.dol Data/x.bin=missing.bin", 1},
      {"a game ID of five characters", "disc.iso main.dol --game-id GKVP0", 2},
      {"an extra file without a disc path", "disc.iso main.dol =main.dol", 2},
      {"too few arguments", "disc.iso", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fresh_folder();
    write_bytes(folder / "main.dol", small_dol());
    write_bytes(folder / "empty.dol", {});
    EXPECT_EQ(make_disc(folder, c.arguments), c.code);
    EXPECT_FALSE(fs::exists(folder / "disc.iso"));
    EXPECT_FALSE(fs::exists(folder / "disc.iso.tmp"));
  }
}

}  // namespace
