// kv-title-video: encodes a folder of pictures into the title video.
//
//   kv-title-video [--rate N] [--quality Q] FOLDER OUTPUT
//
// The folder's PNG files, in the order of their names, all of one size,
// become the frames of an MPEG-1 program stream at N pictures a second (25;
// MPEG-1 takes 24, 25, 30, 50 and 60) with quantiser scale Q (3; 1 best, 31
// smallest). tools/title_video runs it with res/video/title.mpg as OUTPUT.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "textures/image_io.h"
#include "tools/video_encoder/mpeg_encoder.h"

namespace {

namespace fs = std::filesystem;

// Returns 2, which main passes on as the exit status, so a wrong command line can be told from a
// failed run, which gives 1.
int usage() {
  std::fprintf(stderr, "usage: kv-title-video [--rate 24|25|30|50|60] [--quality 1-31] FOLDER OUTPUT\n");
  return 2;
}

// The extension is lowered first, so "A.PNG" counts as well as "a.png". The lambda takes unsigned
// char because tolower is undefined for negative values other than EOF, which a plain char can
// hold.
bool is_png(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".png";
}

}  // namespace

int main(int argc, char** argv) {
  MpegEncoding encoding;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option given last, with no value after it, fails this test and falls through to the "--"
    // branch, which prints the usage.
    if ((argument == "--rate" || argument == "--quality") && i + 1 < argc) {
      (argument == "--rate" ? encoding.frame_rate : encoding.quality) = std::atoi(argv[++i]);
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      paths.push_back(argument);
    }
  }
  // atoi gives 0 for text that is not a number, and 0 is neither a listed rate nor a valid
  // quality, so "--rate abc" ends in the usage message too.
  const int32_t rates[] = {24, 25, 30, 50, 60};
  if (paths.size() != 2 ||
      std::find(std::begin(rates), std::end(rates), encoding.frame_rate) == std::end(rates) ||
      encoding.quality < 1 || encoding.quality > 31)
    return usage();

  std::error_code error;
  std::vector<fs::path> pictures;
  // When the folder can't be opened, the constructor sets `error` and gives an end iterator, so
  // the loop runs no pass and the test below reports it.
  for (const fs::directory_entry& entry : fs::directory_iterator(paths[0], error))
    if (entry.is_regular_file() && is_png(entry.path())) pictures.push_back(entry.path());
  if (error) {
    std::fprintf(stderr, "kv-title-video: %s: %s\n", paths[0].c_str(), error.message().c_str());
    return 1;
  }
  // Directory order is unspecified, so the sort fixes the frame order. It compares text, not
  // numbers: "10.png" comes before "2.png", while "02.png" comes before "10.png".
  std::sort(pictures.begin(), pictures.end());
  if (pictures.empty()) {
    std::fprintf(stderr, "kv-title-video: no PNG pictures in %s\n", paths[0].c_str());
    return 1;
  }
  std::vector<uint8_t> first;
  // This read only sets the size that every picture must have; the pixels are read again when the
  // encoder asks for picture 0.
  if (!load_png_rgba(pictures[0].string(), first, encoding.width, encoding.height)) {
    std::fprintf(stderr, "kv-title-video: %s is not a picture\n", pictures[0].c_str());
    return 1;
  }
  std::string problem, bad_picture;
  const fs::path output = paths[1];
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), error);
  const int64_t count = encode_mpeg_video(
      output.string(), encoding,
      [&](int64_t index, std::vector<uint8_t>& rgba) {
        if (index >= int64_t(pictures.size())) return false;
        uint32_t width = 0, height = 0;
        if (!load_png_rgba(pictures[size_t(index)].string(), rgba, width, height) ||
            width != encoding.width || height != encoding.height) {
          bad_picture = pictures[size_t(index)].string() + " is not a " + std::to_string(encoding.width) +
                        "x" + std::to_string(encoding.height) + " picture";
          // The callback can only say "picture" or "no more", and false would end the video early
          // as if complete. An empty buffer fails the encoder's size test instead, and
          // `bad_picture` then replaces its general message below.
          rgba.clear();
        }
        return true;
      },
      &problem);
  if (count < 0) {
    std::fprintf(stderr, "kv-title-video: %s NOT written: %s\n", output.c_str(),
                 (bad_picture.empty() ? problem : bad_picture).c_str());
    return 1;
  }
  std::printf("kv-title-video: %s: %lld frames of %ux%u at %d a second\n", output.c_str(),
              static_cast<long long>(count), encoding.width, encoding.height, encoding.frame_rate);
  return 0;
}
