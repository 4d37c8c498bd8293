// The GameCube disc image the game reads its files from: the image file with
// its file system table (FST). Opened by program_main at start-up; read by the
// SDK's disc functions and the co-op loader of character packs, all on the
// thread that runs guest code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Machine;

// Disc header fields used here (big-endian, in the first 0x440 bytes).
inline constexpr uint32_t kDiscMagic = 0xC2339F3D;
inline constexpr uint32_t kDiscHeaderSize = 0x440;
inline constexpr uint32_t kDiscMagicOffset = 0x01C;
inline constexpr uint32_t kDiscDolOffset = 0x420;
inline constexpr uint32_t kDiscFstOffset = 0x424;
inline constexpr uint32_t kDiscFstSize = 0x428;
inline constexpr uint32_t kDiscFstMaxSize = 0x4000000;
inline constexpr uint32_t kDiscNoEntry = 0xFFFFFFFF;

bool disc_open(const char* path);
// Whether a file system table of `size` bytes may be read at all: at least
// its root entry, at most kDiscFstMaxSize, checked before it is allocated.
bool disc_fst_size_fits(uint32_t size);
// Why a file system table read whole from an image is refused (its size,
// its entry count, its root, a name outside the string table, a directory
// that does not nest inside its parent), in the words disc_open prints; null
// when a walk over it may trust every index and name offset. For any reader
// of an image's files, so that one set of checks serves them all.
const char* disc_fst_problem(const uint8_t* fst, size_t size);
// Why disc_open would refuse the image, in the words it prints ("the FST
// size is out of range", "not a GameCube disc image"), or empty when it
// would open it. Opens and closes the file; the open reader is untouched.
// For start-up, which refuses a disc before the window opens.
std::string disc_image_problem(const char* path);
void disc_close();
bool disc_is_open();
uint32_t disc_path_to_entry(const char* path);
bool disc_entry_info(uint32_t entry, uint32_t* offset, uint32_t* length);
// Reads into mapped guest memory; bytes past the image read as 0, and the part
// of a range outside mapped memory is dropped with one warning per image.
void disc_read(Machine* machine, uint32_t guest_address, uint32_t disc_offset, uint32_t length);
