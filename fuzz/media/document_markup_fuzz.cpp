// libFuzzer target: the document layer's markup parser (inner markup), its
// style sheet parser and its property parser over random text; the first
// byte picks the reader. Seeds: fuzz/corpus/document_markup.
#include <cstddef>
#include <cstdint>

#include "frontend/document/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return document_markup_fuzz_one(data, size);
}
