// The first-run step's stamp files through the front end's bounded reader,
// at and past their limit (fuzz_input.h's shapes): whatever the file, what
// comes back is at most a stamp file's limit, a file past it or a device
// reads as empty, and the lines found in it are the stamp reader's.
#include <cstdlib>
#include <string>

#include "frontend/file_output.h"
#include "frontend/launcher/preparing.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input{data, size};
  const uint32_t shape = size != 0 ? data[0] % 4 : 0;
  const std::string path = shaped_input_file("firstrun.txt", input, kStampFileLimit);
  const std::string text = read_stamp_file(path);
  if (text.size() > kStampFileLimit) std::abort();
  if (shape >= 2 && !text.empty()) std::abort();
  if (shape == 0 && text.size() != input.size) std::abort();
  for (const char* key : {"portraits", "hd", "pipelines"}) {
    const std::string line = stamp_line(text, key);
    if (!line.empty() && (line.find('\n') != std::string::npos || text.find(line) == std::string::npos))
      std::abort();
  }
  return 0;
}
