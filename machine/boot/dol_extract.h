// The DOL taken out of the user's disc image when no DOL file is present, and
// the check that the DOL a run will load is one it can run: program_main
// calls both once at start-up, the check before the window opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The DOL's length from its 0x100-byte header: the largest offset + size over
// the sections whose size is not 0, and at least the header itself.
uint64_t dol_length_from_header(const uint8_t* header);

// The DOL of the disc image at `disc_path` into `dol`: empty when read, else
// the reason in the user's words (another game's ID, no DOL offset, a DOL
// past the image's end or longer than DOL_MAX_SIZE), with `dol` empty.
std::string disc_dol_read(const char* disc_path, std::vector<uint8_t>& dol);

// Why the disc at `disc_path` cannot be the one the run plays, or empty: it
// must open as a disc image (disc_image_problem, in its words) and carry the
// expected game ID ("its game ID is GXXE01, not GKVP01").
std::string boot_disc_problem(const char* disc_path);

// Why the run cannot start with the DOL it would load, or empty: the file at
// `dol_path` when there is one, else the DOL of the disc (which must then
// open as a disc image, disc_image_problem). The DOL must be one
// (dol_image_problem) and the build's own (dol_build_problem). The reason
// starts with what was looked at ("dump/x.iso: the disc names no DOL (its
// DOL offset is 0)").
std::string boot_dol_problem(const char* dol_path, const char* disc_path);

// Reads the DOL out of the disc image at `disc_path` (a disc of the expected
// game only) and writes it to `dol_path` through "<dol_path>.tmp" and a
// replacing rename, making the folder above it (one level). Prints a "[dol]"
// line either way, with the reason when the disc holds no DOL to read or the
// write failed; on failure nothing is left at `dol_path` that was not there
// before. With `kept`, a DOL read but not written is not lost: its bytes go
// there (for the run to load from memory) and the answer is true.
bool dol_extract_from_disc(const char* dol_path, const char* disc_path, std::vector<uint8_t>* kept = nullptr);
