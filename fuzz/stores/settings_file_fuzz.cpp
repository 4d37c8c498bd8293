// The settings file as the program reads and writes it: load_settings from
// the file (KV_SETTINGS), then save_settings merging the record back into
// it. The file written must read back to the record, and keep every line of
// the input that the store does not own.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/settings.h"
#include "fuzz/fuzz_input.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input_file("settings.ini", data, size);
  ::setenv("KV_SETTINGS", path.c_str(), 1);
  settings = Settings{};
  load_settings();
  save_settings();
  const std::string written = format_settings_text(settings);
  std::vector<uint8_t> bytes;
  if (file_read_bounded(path.c_str(), 1 << 24, bytes).status != FileReadStatus::ok) std::abort();
  Settings reread;
  parse_settings_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &reread);
  if (format_settings_text(reread) != written) std::abort();
  return 0;
}
