// Program entry. Until the start-up sequence can boot a game, the program
// finds the disc image the way the full start-up will (--iso, then KV_ISO,
// then the default path) and refuses to go on without one.
#include "machine/program_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* kDefaultDisc = "dump/GKVP01.iso";

bool readable_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char byte = 0;
    return in && in.read(&byte, 1);
}

}  // namespace

int program_main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    std::string disc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iso") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "usage: kaelvane [dol-path] [--iso PATH]\n");
                return 2;
            }
            disc = argv[++i];
        }
    }
    if (disc.empty()) {
        const char* env = std::getenv("KV_ISO");
        disc = (env && *env) ? env : kDefaultDisc;
    }
    if (!readable_file(disc)) {
        std::fprintf(stderr, "[dvd] no readable GameCube disc image at '%s'\n", disc.c_str());
        std::fprintf(stderr,
                     "error: a disc image of the game is needed to start; "
                     "put it at %s or name it with --iso PATH\n",
                     kDefaultDisc);
        return 1;
    }
    std::fprintf(stderr, "error: starting a game is not available in this build yet\n");
    return 1;
}
