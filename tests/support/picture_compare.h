// The picture tests' comparer: a presented picture (the frame dump's PPM, or
// RGB rows read back) against the reference PNG beside the test, with a
// per-pixel tolerance and a share of pixels that may be off; a failing
// picture is written beside the run as <name>.actual.png with a
// <name>.diff.png. KV_UPDATE_REFERENCES=1 writes the references instead.
// Header only: the picture programs link the front end, not test_support.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textures/image_io.h"

namespace picture_compare {

inline bool read_ppm(const std::filesystem::path& path, std::vector<uint8_t>* rgb, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> *width >> *height >> max) || magic != "P6" || max != 255) return false;
  in.get();
  rgb->resize(size_t(*width) * *height * 3);
  return bool(in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size())));
}

// Empty when the picture matches: a pixel is off when a channel differs by
// more than `tolerance`, and at most one pixel in `one_in` may be.
inline std::string compare(const std::string& name, const std::vector<uint8_t>& rgb, int width, int height,
                           const std::filesystem::path& reference_dir, const std::filesystem::path& out_dir,
                           int tolerance, size_t one_in) {
  const std::filesystem::path reference = reference_dir / (name + ".png");
  if (const char* update = std::getenv("KV_UPDATE_REFERENCES"); update != nullptr && update[0] == '1')
    return png_write_rgb(reference, rgb, uint32_t(width), uint32_t(height))
               ? ""
               : "cannot write " + reference.string();
  std::vector<uint8_t> expected;
  uint32_t w = 0, h = 0;
  if (!load_png_rgba(reference.string(), expected, w, h)) return "no reference " + reference.string();
  if (int(w) != width || int(h) != height)
    return name + ": " + std::to_string(width) + "x" + std::to_string(height) + ", the reference is " +
           std::to_string(w) + "x" + std::to_string(h);
  std::vector<uint8_t> diff(rgb.size(), 0);
  size_t off = 0;
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(int(rgb[i * 3 + c]) - int(expected[i * 4 + c])));
    if (worst > tolerance) {
      ++off;
      diff[i * 3] = 255;
    }
  }
  if (off * one_in <= size_t(width) * height) return "";
  png_write_rgb(out_dir / (name + ".actual.png"), rgb, uint32_t(width), uint32_t(height));
  png_write_rgb(out_dir / (name + ".diff.png"), diff, uint32_t(width), uint32_t(height));
  return name + ": " + std::to_string(off) + " pixels off " + reference.string() + "; the picture is in " +
         (out_dir / (name + ".actual.png")).string();
}

}  // namespace picture_compare
