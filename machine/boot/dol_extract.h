// The DOL taken out of the user's disc image when no DOL file is present:
// program_main calls it once at start-up, before the DOL is loaded.
#pragma once

#include <cstdint>

// DOLs this long or longer are refused (24 MB: larger than guest memory can
// hold once the game's arenas are counted).
inline constexpr uint32_t DOL_EXTRACT_LIMIT = 0x1800001;

// The DOL's length from its 0x100-byte header: the largest offset + size over
// the sections whose size is not 0, and at least the header itself.
uint64_t dol_length_from_header(const uint8_t* header);

// Reads the DOL out of the disc image at `disc_path` (a disc of the expected
// game only) and writes it to `dol_path` through "<dol_path>.tmp" and a
// replacing rename, making the folder above it (one level). Prints one
// "[dol]" line either way; on failure nothing is left at `dol_path` that was
// not there before.
bool dol_extract_from_disc(const char* dol_path, const char* disc_path);
