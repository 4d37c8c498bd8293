// rename_replace: the replacing rename that ends every file write.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class RenameReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kv-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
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
  write(path("src"), "src");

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
  EXPECT_EQ(rename_replace(absent.c_str(), target.c_str()), -1);
  EXPECT_EQ(read(target), "keep");

  EXPECT_EQ(rename_replace(path("src").c_str(), missing_folder.c_str()), -1);
  EXPECT_EQ(read(path("src")), "src");
}

TEST_F(RenameReplace, WorksWithARelativeTargetInTheCurrentFolder) {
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

  files_fail_writes_after(100);
  int fd = file_create(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file_write_all(fd, data.data(), data.size()));
  EXPECT_TRUE(file_close(fd));
  EXPECT_EQ(fs::file_size(path), 100u);

  fd = file_create(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(file_write_all(fd, data.data(), data.size()));
  EXPECT_TRUE(file_close(fd));
  EXPECT_EQ(fs::file_size(path), 300u);

  files_fail_next_rename(true);
  EXPECT_EQ(rename_replace(path.c_str(), (dir / "g").string().c_str()), -1);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(rename_replace(path.c_str(), (dir / "g").string().c_str()), 0);
  EXPECT_EQ(file_create((dir / "no/such/folder").string().c_str()), -1);
  fs::remove_all(dir);
}

}  // namespace
