// make-res: writes the program's own pictures and sounds into a folder, from
// which the build installs them into the resource folder beside the program
// where the checkout's res/ has none of that name.
//
//   make-res OUT-DIR
//
// Every file goes to "<path>.tmp" first and is renamed over the path; the
// list of what was written ends up in OUT-DIR/made.txt, last.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "textures/image_io.h"
#include "tools/make_res/make_res.h"

namespace {

bool make_folder_of(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-res OUT-DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::string made;
  for (const make_res::MadePicture& p : make_res::make_pictures()) {
    const std::filesystem::path path = out / p.path;
    if (!make_folder_of(path) || !png_write_rgba(path, p.rgba, uint32_t(p.width), uint32_t(p.height))) {
      std::fprintf(stderr, "make-res: could not write %s\n", path.c_str());
      return 1;
    }
    made += p.path + "\n";
  }
  const make_res::MadeFile music = make_res::make_music();
  std::string error;
  const std::filesystem::path music_path = out / music.path;
  if (!make_folder_of(music_path) ||
      !file_replace(music_path.c_str(), music.bytes.data(), music.bytes.size(), &error)) {
    std::fprintf(stderr, "make-res: could not write %s: %s\n", music_path.c_str(), error.c_str());
    return 1;
  }
  made += music.path + "\n";
  if (!file_replace((out / "made.txt").c_str(), made.data(), made.size(), &error)) {
    std::fprintf(stderr, "make-res: could not write %s: %s\n", (out / "made.txt").c_str(), error.c_str());
    return 1;
  }
  return 0;
}
