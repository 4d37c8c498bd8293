// The picture art's test folders, log file and pictures.
#include "tests/art/art_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "art/title/options_words.h"
#include "textures/image_io.h"
#include "textures/packs/pack_loader.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace art_test {

namespace fs = std::filesystem;

// Needs a running test: outside one, current_test_info() is null and the name can't be built. The
// process id keeps parallel runs of one test apart.
ArtFolder::ArtFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  root_ = fs::path(::testing::TempDir()) / ("art_" + std::string(test->test_suite_name()) + "_" +
                                            test->name() + "_" + std::to_string(::getpid()));
  // An earlier failed run with the same process id may have left its folder here.
  fs::remove_all(root_);
  fs::create_directories(res());
  fs::create_directories(pack());
  push_texture_resource_dir(res().string());
  push_texture_settings({.hd_textures = true, .title_video = false});
  reopen_pack();
}

// Closes the pack before its folder goes. The settings return to the defaults, not to what was
// pushed before, so two of these must not overlap.
ArtFolder::~ArtFolder() {
  texpack_shutdown();
  push_texture_resource_dir("res");
  push_texture_settings({});
  if (!::testing::Test::HasFailure()) fs::remove_all(root_);
}

fs::path ArtFolder::pack_picture(uint64_t hash) const {
  char name[64];
  // The hash is zero-padded to 16 digits: 0x1234 gives 0000000000001234.
  std::snprintf(name, sizeof name, "tex1_850x480_%016llx_14.png", static_cast<unsigned long long>(hash));
  return pack() / name;
}

void ArtFolder::write_pack_picture(uint64_t hash, uint32_t width, uint32_t height,
                                   std::vector<uint8_t> pixels) const {
  if (pixels.empty()) {
    pixels.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
        p[0] = p[1] = p[2] = ((x + y) & 1) != 0 ? 254 : 0;
        p[3] = 255;
      }
  }
  // A failed assert returns from this function only: the pack is not indexed again, and the
  // calling test runs on.
  ASSERT_TRUE(png_write_rgba(pack_picture(hash), pixels, width, height));
  reopen_pack();
}

void ArtFolder::reopen_pack() const { texpack_open(pack().string(), 0); }

// The file is named by process alone, so only one may live at a time; a second would truncate the
// first's file.
StderrFile::StderrFile() {
  path_ = fs::path(::testing::TempDir()) / ("art_stderr_" + std::to_string(::getpid()) + ".txt");
  // Text buffered earlier still belongs to the old stream.
  std::fflush(stderr);
  saved_ = ::dup(2);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrFile::~StderrFile() {
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  // Replays the kept text on the restored stream, so the test's log still shows it; the file must
  // still exist here.
  std::fputs(text().c_str(), stderr);
  fs::remove(path_);
}

std::string StderrFile::text() const {
  std::fflush(stderr);
  std::ifstream in(path_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The condition is tested before the clock, so it is tried at least once, even with zero seconds.
bool wait_until(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Needs x in 0..849 and y in 0..479; point (0, 0) is at byte 479 * 850 * 4 = 1628600.
uint8_t* page_pixel(std::vector<uint8_t>& rgba, int32_t x, int32_t y) {
  return rgba.data() + (size_t(479 - y) * 850 + size_t(x)) * 4;
}

// x1 and y1 are excluded.
void fill_page(std::vector<uint8_t>& rgba, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* p = page_pixel(rgba, x, y);
      p[0] = p[1] = p[2] = level;
      p[3] = 255;
    }
}

std::vector<uint8_t> black_page() {
  std::vector<uint8_t> rgba(size_t(850) * 480 * 4, 0);
  for (size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return rgba;
}

std::vector<uint8_t> measured_options_picture() {
  std::vector<uint8_t> rgba = black_page();
  for (const int32_t line : options_row_lines) {
    const int32_t middle = line - kLetterAboveLine;
    for (int32_t letter = 0; letter < 5; ++letter) {
      const int32_t x = 150 + 40 * letter;
      // Rows middle - 7 to middle + 7 make the 15, with `middle` at the centre.
      fill_page(rgba, x, middle - 7, x + 6, middle + 8, 200);
    }
    // The last letter ends at x 315, so four black columns keep the dot a separate piece.
    fill_page(rgba, 320, middle, 322, middle + 2, 200);
  }
  return rgba;
}

}  // namespace art_test
