// Photo mode's render side without the GPU: the hold through the frame step
// on captured frames, the drop before a new keep, the save path's rules and
// failed saves, the readback's rows and conversions, and the writer threads
// (a picture written through "<path>.tmp", waited for at shutdown).
#include "tests/views/capture/capture_fixture.h"
#include "textures/image_io.h"
#include "views/photo/photo_mode.h"
#include "views/photo/photo_readback.h"

#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace capture_test;
namespace photo = vantor::gfx::photo;
namespace fs = std::filesystem;

class PhotoTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    photo::reset();
    folder_ = fs::temp_directory_path() / ("photo_test_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    photo::reset();
    fs::remove_all(folder_);
    CaptureTest::TearDown();
  }
  // One frame, with a 2D draw or without any, and its frame step.
  PhotoFrame frame(bool draws) {
    begin();
    if (draws) {
      EXPECT_TRUE(Plan(4).at(0.2f, 0.1f).submit());
    }
    return photo::prepare_frame(packet_);
  }
  // The worker's keep of the frame, on a packet of its own.
  void keep(const PhotoFrame& f) {
    FramePacket worker;
    photo::submit_held_frame(f);
    photo::keep_frame(f, worker);
  }
  fs::path folder_;
};

TEST_F(PhotoTest, AHoldTakesTheFramesWithTwoDimensionalListsItWasAskedFor) {
  struct Case {
    int32_t after;
    std::vector<bool> draws;  // the frames from the ask on
    int kept_at;              // which of them is held
  };
  const Case cases[] = {
      {0, {false, true, true}, 1},
      {2, {true, true, true}, 2},
      {2, {true, false, true, true}, 3},
  };
  for (const Case& c : cases) {
    photo::reset();
    photo::enter();
    photo::hold_after(c.after);
    EXPECT_TRUE(vantor::gfx::photo_hold_pending());
    int kept = -1;
    for (size_t i = 0; i < c.draws.size(); ++i) {
      const PhotoFrame f = frame(c.draws[i]);
      if (f.keep_now && kept < 0) {
        kept = int(i);
        keep(f);
      }
    }
    EXPECT_EQ(kept, c.kept_at) << "hold_after(" << c.after << ")";
    EXPECT_TRUE(photo::frame_held());
    EXPECT_FALSE(vantor::gfx::photo_hold_pending());
    photo::leave();
  }
}

TEST_F(PhotoTest, TheHeldFrameIsReplayedThroughTheCameraWithTheLastSavePath) {
  photo::enter();
  const PhotoFrame held = frame(true);
  ASSERT_TRUE(held.keep_now);
  EXPECT_EQ(held.uniforms, nullptr);  // kept, not yet re-drawn
  keep(held);
  ASSERT_TRUE(photo::frame_held());

  testing::internal::CaptureStderr();
  photo::set_save_path((folder_ / "first.png").c_str());
  photo::set_save_path((folder_ / "second.png").c_str());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("first.png not saved"), std::string::npos) << log;
  EXPECT_EQ(photo::failed_count(), 1u);

  const PhotoFrame redraw = frame(false);  // the game's frames since draw nothing
  EXPECT_FALSE(redraw.keep_now);
  ASSERT_NE(redraw.uniforms, nullptr);
  EXPECT_EQ(redraw.uniforms->size() % 4, 0u);
  EXPECT_EQ(redraw.save_path, (folder_ / "second.png").string());
  // The save rides on that one re-draw only.
  EXPECT_TRUE(frame(false).save_path.empty());
  photo::set_save_path(nullptr);
  EXPECT_EQ(photo::failed_count(), 1u);
}

TEST_F(PhotoTest, LeavingAndEnteringBeforeTheWorkerRanDropsTheOldFrameFirst) {
  photo::enter();
  keep(frame(true));
  ASSERT_TRUE(photo::frame_held());
  photo::leave();
  EXPECT_FALSE(photo::frame_held());
  photo::enter();
  const PhotoFrame f = frame(true);
  EXPECT_TRUE(f.drop_held);
  EXPECT_TRUE(f.keep_now);
  keep(f);  // the worker drops, then keeps
  EXPECT_TRUE(photo::frame_held());
  photo::leave();
  EXPECT_TRUE(frame(true).drop_held);
  EXPECT_FALSE(frame(true).drop_held);
}

TEST_F(PhotoTest, TheCameraBlockOfTheEntryPoint) {
  PhotoCamera camera;
  const float basis[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) camera.block[size_t(i)] = std::bit_cast<uint32_t>(basis[i]);
  camera.values = {1, 2, 3, 1.5f, 1.7777778f};
  camera.flag = 0;
  const SplitViewParams p = photo::camera_params(camera);
  EXPECT_EQ(p.basis[1], -1.0f);
  EXPECT_EQ(p.position[2], 3.0f);
  EXPECT_EQ(p.zoom, 1.5f);
  EXPECT_EQ(std::bit_cast<float>(p.reserved), 1.7777778f);
  EXPECT_EQ(p.flag, 0);
}

TEST(PhotoReadback, RowsArePaddedTo256Bytes) {
  EXPECT_EQ(photo::readback_row_bytes(641, wgpu::TextureFormat::BGRA8Unorm), 2816u);
  EXPECT_EQ(photo::readback_row_bytes(641, wgpu::TextureFormat::RGBA16Float), 5376u);
  EXPECT_EQ(photo::readback_row_bytes(64, wgpu::TextureFormat::RGBA8Unorm), 256u);
}

TEST(PhotoReadback, HalfFloatChannelsBecomeEightBits) {
  struct Case {
    uint16_t half;
    uint8_t expected;
  };
  for (const Case c : {Case{0x4000, 255},   // 2.0
                       Case{0xC000, 0},     // -2.0
                       Case{0x8001, 0},     // a negative denormal
                       Case{0x3C00, 255},   // 1.0
                       Case{0x3800, 128},   // 0.5
                       Case{0x0001, 0},     // the smallest denormal
                       Case{0x7C00, 255}})  // infinity counts as 1.0
    EXPECT_EQ(photo::half_to_unorm8(c.half), c.expected) << std::hex << c.half;
}

TEST(PhotoReadback, RowsBecomeRgbInEachPixelOrder) {
  // Two pixels a row, two rows, rows 256 bytes apart.
  std::vector<uint8_t> rows(512, 0);
  const uint8_t first[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  std::memcpy(rows.data(), first, 8);
  std::memcpy(rows.data() + 256, first, 8);
  EXPECT_EQ(photo::readback_rgb(rows.data(), 2, 2, 256, false, false),
            (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(photo::readback_rgb(rows.data(), 1, 2, 256, false, true),
            (std::vector<uint8_t>{30, 20, 10, 30, 20, 10}));
  const uint16_t half[4] = {0x4000, 0xC000, 0x3800, 0x3C00};
  std::memcpy(rows.data(), half, 8);
  EXPECT_EQ(photo::readback_rgb(rows.data(), 1, 1, 256, true, false), (std::vector<uint8_t>{255, 0, 128}));
}

TEST_F(PhotoTest, ASaveWithoutAPictureFailsAndSaysSo) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(photo::save(wgpu::CommandEncoder{}, nullptr, "nothing.png"), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[photo] no picture to save: nothing.png not saved"), std::string::npos) << log;
  EXPECT_EQ(photo::failed_count(), 1u);
  EXPECT_EQ(photo::saved_count(), 0u);
  // Nothing held: a save asked for anyway is one that failed.
  PhotoFrame f;
  f.save_path = "held.png";
  photo::submit_held_frame(f);
  EXPECT_EQ(photo::failed_count(), 2u);
}

TEST_F(PhotoTest, APictureThatCannotBeWrittenLeavesNothingBehind) {
  // A "folder" that is a file: nothing can be made in it, as any user.
  const fs::path not_a_folder = folder_ / "file";
  std::ofstream(not_a_folder) << "x";
  const fs::path path = not_a_folder / "photo.png";
  testing::internal::CaptureStderr();
  photo::write_picture(path.string(), std::vector<uint8_t>(4 * 4 * 3, 200), 4, 4);
  ASSERT_TRUE(photo::wait_for_saves(std::chrono::seconds(30)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[photo] could not write " + path.string()), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  EXPECT_EQ(photo::failed_count(), 1u);
  EXPECT_EQ(photo::saved_count(), 0u);
}

TEST_F(PhotoTest, APictureStillBeingWrittenAtShutdownIsWaitedFor) {
  // Large enough that its compression takes a while.
  constexpr uint32_t kSide = 1500;
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 2654435761u) >> 24);
  const fs::path path = folder_ / "ünïcode photo.png";
  photo::write_picture(path.string(), rgb, kSide, kSide);
  photo::shutdown(std::chrono::seconds(60));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  std::vector<uint8_t> back;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(load_png_rgba(path.string(), back, w, h));
  ASSERT_EQ(w, kSide);
  ASSERT_EQ(h, kSide);
  for (size_t i = 0; i < size_t(kSide) * kSide; i += 9973)
    ASSERT_EQ(back[i * 4 + 1], rgb[i * 3 + 1]) << "pixel " << i;
  EXPECT_EQ(photo::saved_count(), 1u);
}

}  // namespace
