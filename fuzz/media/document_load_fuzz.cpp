// libFuzzer target: a random file loaded as a document (its head's sheets
// included), styled, laid out with a face of the build root, drawn and
// clicked. Seeds: fuzz/corpus/document_load (the menu document, the test
// page).
#include <filesystem>

#include "frontend/document/fuzz_entries.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static const bool have_font = std::filesystem::exists(kFont);
  const std::string& path = fuzz_input_file("document.rml", data, size);
  return document_load_fuzz_one(path.c_str(), have_font ? kFont : nullptr);
}
