// make-disc: a disc image from a DOL, for programs of our own that boot like
// the game (the demo). The image carries the game ID, the DOL and an FST of
// the files named after it.
//
//   make-disc OUTPUT DOL [--game-id ID] [DISC-PATH=FILE ...]
//
// The image is written to OUTPUT.tmp and renamed over OUTPUT, so a failed run
// leaves no half-written image behind.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/disc_image_builder.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int usage() {
  std::fprintf(stderr, "usage: make-disc OUTPUT DOL [--game-id ID] [DISC-PATH=FILE ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string output = argv[1];
  std::string game_id = "GKVP01";
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--game-id") == 0 && i + 1 < argc) {
      game_id = argv[++i];
      if (game_id.size() != 6) {
        std::fprintf(stderr, "[make-disc] a game ID has six characters, not \"%s\"\n", game_id.c_str());
        return 2;
      }
      continue;
    }
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr || equals == argv[i]) return usage();
    files.emplace_back(std::string(argv[i], static_cast<size_t>(equals - argv[i])), std::string(equals + 1));
  }

  try {
    test_support::DiscImageBuilder builder(game_id);
    std::vector<uint8_t> dol;
    if (!read_file(argv[2], &dol) || dol.empty()) {
      std::fprintf(stderr, "[make-disc] cannot read the DOL %s\n", argv[2]);
      return 1;
    }
    builder.set_dol(std::move(dol));
    for (const auto& [disc_path, host_path] : files) {
      std::vector<uint8_t> bytes;
      if (!read_file(host_path.c_str(), &bytes)) {
        std::fprintf(stderr, "[make-disc] cannot read %s\n", host_path.c_str());
        return 1;
      }
      builder.add_file(disc_path, std::move(bytes));
    }
    const std::vector<uint8_t> image = builder.build();
    const std::string temporary = output + ".tmp";
    const int fd = file_create(temporary.c_str());
    bool written = fd >= 0 && file_write_all(fd, image.data(), image.size());
    if (fd >= 0) written = file_close(fd) && written;
    if (!written || rename_replace(temporary.c_str(), output.c_str()) != 0) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "[make-disc] cannot write %s\n", output.c_str());
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[make-disc] %s\n", error.what());
    return 1;
  }
  return 0;
}
