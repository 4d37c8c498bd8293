// The command line as program entry reads it: the input split on NUL bytes
// into the arguments after the program's name, as the process gets them.
// Whatever the words, the parse either fills the options within their
// bounds or refuses with a message.
#include <cstdlib>
#include <string>
#include <vector>

#include "program/program_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"kaelvane"};
  words.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  // An empty input is no argument at all, not one empty argument.
  if (size == 0) words.pop_back();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ProgramOptions options;
  std::string error;
  if (parse_program_options(static_cast<int>(words.size()), argv.data(), &options, &error)) {
    if (options.dol_path == nullptr) std::abort();
    if (options.set_reg_count > PROGRAM_ITEMS_MAX || options.set_fpr_count > PROGRAM_ITEMS_MAX) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
