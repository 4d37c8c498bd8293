// What the picture art's tests share: a resource folder and a texture pack
// in a fresh temporary folder, the standard error stream kept in a file,
// waiting for a condition with a deadline, and the synthetic Options picture
// laid out as the program was measured against.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace art_test {

// A folder named after the test and the process, with "res" inside pushed
// as the resource folder and "pack" opened as the texture pack (HD textures
// on, the title video off); removed at the end unless the test failed.
class ArtFolder {
 public:
  ArtFolder();
  ~ArtFolder();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path res() const { return root_ / "res"; }
  std::filesystem::path pack() const { return root_ / "pack"; }
  std::filesystem::path video() const { return root_ / "res" / "video"; }
  // The pack's file for an 850 x 480 CMPR picture of that hash.
  std::filesystem::path pack_picture(uint64_t hash) const;
  // Writes the pack's picture of that hash at `width` x `height` (pixels
  // from `shade`, 0 when none: a checker of 0 and 254 in every channel,
  // alpha 255) and indexes the pack again.
  void write_pack_picture(uint64_t hash, uint32_t width, uint32_t height,
                          std::vector<uint8_t> pixels = {}) const;
  // Indexes the pack folder again.
  void reopen_pack() const;

 private:
  std::filesystem::path root_;
};

// The standard error stream goes to a file while this lives.
class StderrFile {
 public:
  StderrFile();
  ~StderrFile();
  std::string text() const;

 private:
  int saved_ = -1;
  std::filesystem::path path_;
};

// Polls `done` until it holds or `seconds` pass; whether it held.
bool wait_until(const std::function<bool()>& done, double seconds = 30.0);

// RGBA8 850 x 480 in texture row order: page point (x, y) at memory row
// 479 - y.
uint8_t* page_pixel(std::vector<uint8_t>& rgba, int32_t x, int32_t y);
void fill_page(std::vector<uint8_t>& rgba, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level);
std::vector<uint8_t> black_page();
// Eight rows of five letters (6 x 15 points, centred on each row's letter
// line, at x 150, 190, ..., 310) and a 2 x 2 dot right of each row's last
// letter: 48 pieces, 450 letter points a row, the closest second row 36 px
// off.
std::vector<uint8_t> measured_options_picture();

}  // namespace art_test
