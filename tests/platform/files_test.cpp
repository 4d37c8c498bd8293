// rename_replace, the replacing rename that ends every file write; the whole
// write around it; the bounded whole-file read; files kept aside.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder: SetUp makes it empty, TearDown deletes it with whatever the test
// left inside. The helper tests further down run on the same fixture under another name, so a
// change here reaches both groups.
class RenameReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests within one run apart.
    dir_ = fs::temp_directory_path() / ("kv-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a run that died before TearDown may have left a folder of this
    // name. Removing a path that does not exist is not an error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The stream is a temporary, so it is flushed and closed when the statement ends and the next
  // line of a test already sees the full contents.
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // checks that the file exists.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(RenameReplace, ReplacesAnExistingFileAndCreatesAMissingOne) {
  const std::string target = path("sram.bin");
  write(target, "old");
  write(target + ".tmp", "new contents");
  EXPECT_EQ(rename_replace((target + ".tmp").c_str(), target.c_str()), 0);
  EXPECT_EQ(read(target), "new contents");
  EXPECT_FALSE(fs::exists(target + ".tmp"));

  const std::string fresh = path("fresh.bin");
  write(fresh + ".tmp", "x");
  EXPECT_EQ(rename_replace((fresh + ".tmp").c_str(), fresh.c_str()), 0);
  EXPECT_EQ(read(fresh), "x");
}

TEST_F(RenameReplace, FailuresLeaveTheTargetAsItWas) {
  const std::string target = path("keep.bin");
  write(target, "keep");
  const std::string missing_folder = path("no/such/folder/file");
  // Serves as the good source for the last case, where only the destination is wrong.
  write(path("src"), "src");

  // The pointers borrow from target, which must stay alive and unchanged while the table is used.
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {nullptr, target.c_str()},
      {target.c_str(), nullptr},
      {"", target.c_str()},
      {target.c_str(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rename_replace(c.from, c.to), -1);

  const std::string absent = path("absent.tmp");
  // A valid target with an absent source: the old file must not be removed before the rename is
  // known to work.
  EXPECT_EQ(rename_replace(absent.c_str(), target.c_str()), -1);
  EXPECT_EQ(read(target), "keep");

  // The reverse case, where the destination's folder is missing and the source must survive.
  EXPECT_EQ(rename_replace(path("src").c_str(), missing_folder.c_str()), -1);
  EXPECT_EQ(read(path("src")), "src");
}

TEST_F(RenameReplace, WorksWithARelativeTargetInTheCurrentFolder) {
  // The current folder belongs to the whole process, so it is put back before the test ends. The
  // checks in between are EXPECT, which carries on after a failure and so still reaches that line.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  write("rel.tmp", "rel");
  EXPECT_EQ(rename_replace("rel.tmp", "rel"), 0);
  EXPECT_EQ(read("rel"), "rel");
  fs::current_path(previous);
}

}  // namespace

namespace {

// The whole-file writer's faults for tests strike once and then clear.
TEST(FileWrite, InjectedShortWriteAndRenameFailure) {
  const fs::path dir = fs::temp_directory_path() / ("kv-file-write-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "f").string();
  const std::string data(300, 'x');

  // Of the 300 bytes, 100 reach the file before the write reports failure. The descriptor stays
  // open after that, so the caller still has to close it.
  files_fail_writes_after(100);
  int fd = file_create(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file_write_all(fd, data.data(), data.size()));
  EXPECT_TRUE(file_close(fd));
  EXPECT_EQ(fs::file_size(path), 100u);

  // Same path again with the fault used up. A size of 300, not 400, shows that creating the file
  // does not append to the 100 bytes left there.
  fd = file_create(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(file_write_all(fd, data.data(), data.size()));
  EXPECT_TRUE(file_close(fd));
  EXPECT_EQ(fs::file_size(path), 300u);

  files_fail_next_rename(true);
  // The failed rename keeps the source in place, which lets the identical call below succeed.
  EXPECT_EQ(rename_replace(path.c_str(), (dir / "g").string().c_str()), -1);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(rename_replace(path.c_str(), (dir / "g").string().c_str()), 0);
  EXPECT_EQ(file_create((dir / "no/such/folder").string().c_str()), -1);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The same folder of files for the helpers beside the rename.
using FileHelpers = RenameReplace;

// The bounded reader: every kind of path a user can hand a reader, each
// answered at once and without holding more than the limit.
TEST_F(FileHelpers, BoundedReadsRefuseWhatIsLargerThanTheFormat) {
  write(path("small"), "0123456789");
  write(path("eleven"), "0123456789A");
  fs::create_directories(dir_ / "folder");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // that way would hang here.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: reads as empty
  // A sparse file far past the limit is refused from its size alone.
  {
    std::ofstream(path("sparse"), std::ios::binary).close();
    // The cast comes before the shift because 6 << 30 is 6442450944, too large for a 32-bit int.
    fs::resize_file(path("sparse"), uint64_t(6) << 30);
  }

  // For a regular file, size is the file's real length even when it is refused. An endless device
  // has no length, so /dev/zero gives 11: one byte past the limit of 10 is enough to refuse it.
  struct Case {
    std::string path;
    FileReadStatus status;
    uint64_t size;
    bool regular;
    const char* problem;
  } cases[] = {
      {path("small"), FileReadStatus::ok, 10, true, ""},
      {path("eleven"), FileReadStatus::too_large, 11, true, "11 bytes; a test file is at most 10"},
      {path("sparse"), FileReadStatus::too_large, uint64_t(6) << 30, true,
       "6442450944 bytes; a test file is at most 10"},
      {"/dev/zero", FileReadStatus::too_large, 11, false,
       "more than 10 bytes (not a regular file); a test file is at most 10"},
      {path("fifo"), FileReadStatus::ok, 0, false, ""},
      {path("absent"), FileReadStatus::missing, 0, true, "no such file"},
      {path("folder"), FileReadStatus::failed, 0, true, "unreadable (Is a directory)"},
  };
  for (const Case& c : cases) {
    // Starts with three stale bytes. A successful read must replace them (10 bytes for "small",
    // not 13), and any other result must leave the vector empty.
    std::vector<uint8_t> bytes = {1, 2, 3};
    const FileRead r = file_read_bounded(c.path.c_str(), 10, bytes);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.size, c.size) << c.path;
    // The flag is not compared for a missing path, so the value in that row has no effect.
    if (c.status != FileReadStatus::missing) {
      EXPECT_EQ(r.regular, c.regular) << c.path;
    }
    EXPECT_EQ(file_read_problem(r, 10, "a test file"), c.problem) << c.path;
    EXPECT_EQ(bytes.size(), c.status == FileReadStatus::ok ? c.size : 0u) << c.path;
  }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(file_read_bounded(path("small").c_str(), 10, bytes).status, FileReadStatus::ok);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
}

TEST_F(FileHelpers, AWholeWriteNamesTheStepThatFailedAndLeavesNoTemporaryFile) {
  const std::string target = path("settings.ini");
  std::string error;
  ASSERT_TRUE(file_replace(target.c_str(), "first", 5, &error)) << error;
  EXPECT_EQ(read(target), "first");

  // Two of the six bytes fit, then the write fails with the message of a full disk. The target
  // keeps "first" because the new contents go to the .tmp file until the rename.
  files_fail_writes_after(2);
  EXPECT_FALSE(file_replace(target.c_str(), "second", 6, &error));
  EXPECT_EQ(error, "writing " + target + ".tmp: No space left on device");
  EXPECT_EQ(read(target), "first");
  EXPECT_FALSE(fs::exists(target + ".tmp"));

  // A non-empty folder in the file's place: the rename is the step that fails.
  const std::string folder = path("trace.bin");
  // Creating the .tmp file beside the folder and writing it both work, so the error names the
  // target and not the .tmp path.
  fs::create_directories(folder + "/inside");
  EXPECT_FALSE(file_replace(folder.c_str(), "x", 1, &error));
  EXPECT_EQ(error, "replacing " + folder + ": Is a directory");
  EXPECT_FALSE(fs::exists(folder + ".tmp"));

  EXPECT_FALSE(file_replace(path("no/such/folder/f").c_str(), "x", 1, &error));
  // A missing folder shows up at the first step, so the message names the .tmp file.
  EXPECT_EQ(error, "creating " + path("no/such/folder/f") + ".tmp: No such file or directory");
}

// keep_aside moves the file and returns its new path, or an empty string if it moved nothing. The
// first copy has no number and the second is .2. The target must be written again before each call
// because the previous one took it away.
TEST_F(FileHelpers, KeptAsideFilesAreNumberedAndNeverReplaced) {
  const std::string target = path("cache.db");
  write(target, "one");
  EXPECT_EQ(keep_aside(target.c_str()), target + ".damaged");
  write(target, "two");
  EXPECT_EQ(keep_aside(target.c_str()), target + ".damaged.2");
  write(target, "three");
  EXPECT_EQ(keep_aside(target.c_str()), target + ".damaged.3");
  // Different contents in each round show that no later call overwrote an earlier copy.
  EXPECT_EQ(read(target + ".damaged"), "one");
  EXPECT_EQ(read(target + ".damaged.2"), "two");
  EXPECT_EQ(read(target + ".damaged.3"), "three");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(keep_aside(target.c_str()), "");  // nothing there

  // A folder or a device (here a FIFO) named as the file is not moved.
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(keep_aside(path("folder").c_str()), "");
  EXPECT_EQ(keep_aside(path("fifo").c_str()), "");
  EXPECT_TRUE(fs::is_directory(path("folder")));
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

}  // namespace
