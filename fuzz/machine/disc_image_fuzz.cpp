// The disc image reader: the header and FST checks of disc_open, path look-up
// over the FST, reads into guest RAM, and the DOL taken out of a disc.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "machine/boot/disc_image.h"
#include "machine/boot/dol_extract.h"
#include "machine/cpu/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> ram(0x10000);
  const std::string& path = fuzz_input_file("disc", data, size);
  if (disc_open(path.c_str())) {
    Machine m{};
    m.ram = ram.data();
    m.ram_size = uint32_t(ram.size());
    // The names the seeds hold, and a few the game asks for.
    for (const char* name : {"opening.bnr", "Audio/Voice.dsp", "/Audio/music/theme.adp", "audio/voicex.dsp",
                             "data.bin", "Audio/", "a/b/c/d", "", "/", "//x"}) {
      const uint32_t entry = disc_path_to_entry(name);
      uint32_t offset = 0, length = 0;
      if (disc_entry_info(entry, &offset, &length)) {
        disc_read(&m, 0x80000000, offset, length < ram.size() ? length : uint32_t(ram.size()));
      }
    }
    disc_close();
  }
  if (size >= 0x100) dol_length_from_header(data);
  static const std::string dol_path = path + ".dol";
  if (dol_extract_from_disc(dol_path.c_str(), path.c_str())) std::remove(dol_path.c_str());
  return 0;
}
