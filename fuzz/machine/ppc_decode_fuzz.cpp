// The translator's decoder and emitter on any instruction words: each word
// either becomes region code or goes to the unhandled path, never a crash.
// The input's words are region 0's code, so branches between them, calls and
// returns go through the analysis as well.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/dol_builder.h"
#include "tools/translator/emitter.h"
#include "tools/translator/ppc_instructions.h"
#include "tools/translator/program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kBase = 0x800068E0;
  const size_t words = size / 4 < 64 ? size / 4 : 64;
  if (words == 0) return 0;
  std::vector<uint32_t> code(words);
  for (size_t i = 0; i < words; ++i) {
    code[i] = uint32_t(data[4 * i]) << 24 | data[4 * i + 1] << 16 | data[4 * i + 2] << 8 | data[4 * i + 3];
    // A word without a row must go to the unhandled path.
    if (translator::decode(code[i]) == nullptr && !translator::goes_unhandled(code[i])) std::abort();
  }
  std::vector<uint8_t> bytes;
  for (uint32_t w : code) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(w >> shift));
  }
  test_support::DolBuilder dol;
  dol.text(0, kBase, bytes).text(1, 0x80005308, {0x4E, 0x80, 0x00, 0x20}).entry(0x80005308);
  translator::Program program;
  std::string error;
  // Two small regions instead of the game's two thousand keep the analysis
  // to the words given.
  translator::Layout layout;
  layout.region_size = 0x100;
  layout.region_end = layout.region_base + 2 * layout.region_size;
  if (!translator::load_dol(dol.build(), layout, program, error)) std::abort();
  translator::analyse(program);
  for (size_t i = 0; i < words; ++i) {
    const std::string text = translator::emit_instruction_text(program, kBase + uint32_t(4 * i));
    if (translator::goes_unhandled(code[i]) && text.find("unhandled_instruction(") == std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
