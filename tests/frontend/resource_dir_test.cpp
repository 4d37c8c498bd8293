// Finding the resource folder: the variable, the working folder, beside the
// program or one level above it, and the fallback text.
#include "frontend/resource_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/frontend/frontend_fixture.h"

namespace {

namespace fs = std::filesystem;
using frontend_test::FrontendTest;

class ResourceDirTest : public FrontendTest {
 protected:
  void keep(const std::string& program) {
    program_ = program;
    char* argv[] = {program_.data(), nullptr};
    keep_argv(1, argv);
  }
  void TearDown() override {
    keep_argv(0, nullptr);
    FrontendTest::TearDown();
  }
  static bool same(const std::string& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
  }

 private:
  std::string program_;
};

TEST_F(ResourceDirTest, SearchOrder) {
  fs::create_directories(dir() / "install/bin");
  fs::create_directories(dir() / "elsewhere");
  fs::current_path(dir() / "elsewhere");
  keep((dir() / "install/bin/kaelvane").string());
  EXPECT_EQ(locate_resource_dir(), "res");  // nowhere

  fs::create_directories(dir() / "install/res");
  EXPECT_TRUE(same(locate_resource_dir(), dir() / "install/res"));  // one level above the program

  fs::create_directories(dir() / "install/bin/res");
  EXPECT_TRUE(same(resource_dir(), dir() / "install/bin/res"));  // beside it

  fs::create_directories(dir() / "elsewhere/res");
  EXPECT_TRUE(same(locate_resource_dir(), dir() / "elsewhere/res"));  // the working folder

  // A variable that names a file is passed over; one that names a folder wins.
  write_text(dir() / "a-file", "x");
  ::setenv("KV_RES_DIR", (dir() / "a-file").c_str(), 1);
  EXPECT_TRUE(same(locate_resource_dir(), dir() / "elsewhere/res"));
  ::setenv("KV_RES_DIR", (dir() / "install/res").c_str(), 1);
  EXPECT_EQ(locate_resource_dir(), (dir() / "install/res").string());
  // A relative one is made absolute against the working folder, so that
  // the faces and the documents (which the document layer would look for
  // beside the program) come from the same folder.
  ::setenv("KV_RES_DIR", "../install/res", 1);
  EXPECT_EQ(locate_resource_dir(), (fs::current_path() / "../install/res").string());
  EXPECT_TRUE(same(locate_resource_dir(), dir() / "install/res"));
}

TEST_F(ResourceDirTest, ARelativeProgramPathIsTakenFromTheWorkingFolder) {
  fs::create_directories(dir() / "bin/res");
  keep("bin/kaelvane");
  EXPECT_TRUE(same(locate_resource_dir(), dir() / "bin/res"));
  ASSERT_EQ(kept_argv().size(), 1u);
  EXPECT_EQ(kept_argv()[0], "bin/kaelvane");
}

}  // namespace
