// The document layer's file interface as the program gives it (the SDL
// one, over the front end's bounded reader) on a document, a style sheet or
// a face at and past its kind's limit. The input's first byte is the file's
// shape (fuzz_input.h), the second its kind, the rest its content: what
// comes back is the whole file within the limit, and nothing for a file
// past it or a device.
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/document/rml.h"
#include "frontend/rmlui/system_interface.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"menu.rml", "menu.rcss", "face.ttf"};
  if (size < 2) return 0;
  const uint32_t shape = data[0] % 4;
  const char* name = kNames[data[1] % 3];
  const uint64_t limit = Rml::file_limit(name);
  // The shape byte, then the content: as shaped_input_file reads them.
  std::string shaped(1, char(data[0]));
  shaped.append(reinterpret_cast<const char*>(data + 2), size - 2);
  FuzzBytes input{reinterpret_cast<const uint8_t*>(shaped.data()), shaped.size()};
  const std::string path = shaped_input_file(name, input, limit);
  const std::string content = shaped.substr(1);

  static vantor::rmlui::FileInterface_SDL files;
  Rml::String out = "left over";
  const bool ok = files.LoadFile(path, out);
  if (out.size() > limit) std::abort();
  if (shape >= 2 && (ok || !out.empty())) std::abort();
  if (shape == 0 && (!ok || out != content)) std::abort();
  if (shape == 1 &&
      (!ok || out.size() != limit || std::memcmp(out.data(), content.data(), content.size()) != 0))
    std::abort();
  return 0;
}
