// make-res: the program's own pictures and sounds for its resource folder,
// drawn and synthesised here from nothing but code, for what a user's or
// the game's files do not bring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace make_res {

// A file of the resource folder: its path under the folder and its bytes.
struct MadeFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The window icon, the launcher's emblem and "random character" picture,
// the Tome mark, the list marks and the button glyphs (each pad style and
// the keyboard's keys, plain for the overlays and in ink for the menus),
// as RGBA pixels with their size.
struct MadePicture {
  std::string path;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
std::vector<MadePicture> make_pictures();

// The launcher's music: a loop that joins end to start without a seam, as a
// 16-bit mono WAV file at 44,100 samples a second.
inline constexpr uint32_t kMusicRate = 44100;
inline constexpr uint32_t kMusicSamples = kMusicRate * 6;
MadeFile make_music();

}  // namespace make_res
