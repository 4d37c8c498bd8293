// The bounded whole-file read under every file reader: the first four bytes
// are the limit, the rest the file. Whatever the size, a file within the
// limit comes back whole and one past it is refused with its size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input{data, size};
  const uint64_t limit = input.take(4) % (1u << 20);
  const std::string& path = fuzz_input_file("bounded", input.data, input.size);
  std::vector<uint8_t> out = {1, 2, 3};
  const FileRead read = file_read_bounded(path.c_str(), limit, out);
  if (input.size <= limit) {
    if (read.status != FileReadStatus::ok || read.size != input.size || out.size() != input.size)
      std::abort();
    if (input.size != 0 && std::memcmp(out.data(), input.data, input.size) != 0) std::abort();
  } else {
    if (read.status != FileReadStatus::too_large || read.size != input.size || !out.empty()) std::abort();
  }
  if (file_read_problem(read, limit, "a fuzz input").size() > 200) std::abort();
  return 0;
}
