// KV_CAM_SNAP's RAM snapshots: written N frames after the first update
// through a .tmp and a rename, a text past its buffer refused with a line,
// and a folder that cannot take the file said and left without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/views/camera/camera_test.h"

namespace {

using namespace camera_test;
using test_support::StderrCapture;
namespace fs = std::filesystem;

// Each test gives run() a folder and frame offsets as one comma-separated text, then checks both
// the exact stderr text and what lies in the folder. run() sets the variable before stepping
// frames from 1000 and captures only what those frames print. The folder carries the process id
// and is emptied first, so leftovers cannot upset the checks on its contents.
class CameraSnap : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    folder_ = fs::path(testing::TempDir()) / ("camera_snap_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    CameraTest::TearDown();
  }
  std::string run(const std::string& value, int frames_run) {
    f_.env().set("KV_CAM_SNAP", value.c_str());
    StderrCapture err;
    frames(1000, frames_run);
    return err.take();
  }
  fs::path folder_;
};

TEST_F(CameraSnap, TheWholeRamIsWrittenTheGivenFramesAfterTheFirstUpdate) {
  f_.memory().u32(0x80001234, 0xCAFEF00D);
  // Three frames reach offset 1 but not 3, and the x yields no snapshot, so exactly one line is
  // logged.
  const std::string log = run(folder_.string() + ",1,x,3", 3);
  const fs::path one = folder_ / "ram-1.bin";
  EXPECT_EQ(log, "[camera] RAM to " + one.string() + "\n");
  ASSERT_TRUE(fs::exists(one));
  EXPECT_EQ(fs::file_size(one), f_.get()->ram_size);
  std::ifstream in(one, std::ios::binary);
  // The file starts at guest address 0x80000000, so 0x80001234 lies at 0x1234, high byte first.
  in.seekg(0x1234);
  unsigned char word[4];
  in.read(reinterpret_cast<char*>(word), 4);
  EXPECT_EQ(word[0], 0xCA);
  EXPECT_EQ(word[3], 0x0D);
  EXPECT_FALSE(fs::exists(folder_ / "ram-3.bin"));
  EXPECT_FALSE(fs::exists(folder_ / "ram-1.bin.tmp"));
}

TEST_F(CameraSnap, ATextPastItsBufferIsRefusedWithALine) {
  // The 520 letters alone pass the limit, however short the temporary folder's path is.
  const std::string log = run(folder_.string() + "/" + std::string(520, 'd') + ",0", 1);
  EXPECT_EQ(log, "[camera] KV_CAM_SNAP is longer than 511 characters: no RAM snapshots\n");
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(CameraSnap, AFolderThatCannotTakeTheFileIsSaidAndLeftWithout) {
  const fs::path not_a_folder = folder_ / "file";
  // The temporary stream closes at the end of this statement, so the plain file exists before
  // run() uses it as a folder.
  std::ofstream(not_a_folder) << "x";
  const std::string log = run(not_a_folder.string() + ",0", 1);
  EXPECT_EQ(log, "[camera] RAM to " + (not_a_folder / "ram-0.bin").string() + " failed: Not a directory\n");
  // The one entry is that plain file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

}  // namespace
