// libFuzzer target: imgui.ini's contents (window places, table columns,
// truncated sections, stray brackets) through the front end's file
// functions over SDL I/O and ImGui's ini loader. Seeds: fuzz/corpus/imgui_ini.
#include <cstddef>
#include <cstdint>

#include "frontend/overlay/imgui_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::imgui::imgui_ini_fuzz_one(data, size);
}
