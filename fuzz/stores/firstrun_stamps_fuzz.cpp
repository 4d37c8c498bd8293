// The first-run step's stamp files (firstrun.txt, prepared.txt and the HD
// portraits' stamps) as stamp_line reads them: whatever the text, a line
// found starts with its key and a space and holds no line break.
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/launcher/preparing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view key : {"portraits", "hd", "pipelines", "", "portraits 2"}) {
    const std::string line = stamp_line(text, key);
    if (line.empty()) continue;
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ')
      std::abort();
    if (line.find('\n') != std::string::npos || text.find(line) == std::string_view::npos) std::abort();
  }
  uint32_t n = 0;
  for (size_t i = 0; i < size && i < 4; ++i) n = n << 8 | data[i];
  std::string digits = with_thousands(n);
  std::erase(digits, ',');
  if (digits != std::to_string(n)) std::abort();
  return 0;
}
