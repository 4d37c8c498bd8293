// The launcher's reads of a disc image file: its header (game ID and title)
// and the menu texture file found in the root directory of its file system
// table, both from the file as the program reads them and from memory; the
// two must agree.
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/launcher/discs.h"
#include "frontend/launcher/portraits.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input_file("launcher.iso", data, size);
  DiscInfo from_file, from_memory;
  const bool read = read_disc_header(path.c_str(), &from_file);
  if (read != parse_disc_header(data, size, &from_memory)) std::abort();
  if (read && (from_file.game_id.size() != 6 || from_file.title.size() > 992)) std::abort();
  const std::vector<uint8_t> tpl = read_menu_tpl(path.c_str());
  if (tpl != menu_tpl_in_image(data, size)) std::abort();
  if (tpl.size() > kMenuTplMaxSize || tpl.size() > size) std::abort();
  return 0;
}
