// libFuzzer target: make-disc's inputs, a DOL and files named by their disc
// paths, through the disc builder it uses; the image it builds must open in
// the disc reader, give its DOL back, and find each file at its path with
// its bytes. The input: a byte of DOL length (times 16), the DOL, then files
// (a byte of path length, 0 ending the list; the path; two bytes of data
// length; the data).
// Seeds: fuzz/corpus/make_disc (the demo's shape: a DOL and a few files).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "machine/boot/disc_image.h"
#include "machine/boot/dol_extract.h"
#include "machine/cpu/machine.h"
#include "tests/support/disc_image_builder.h"

namespace {

// A path the reader can look up as it was given: components of plain
// characters, no "." or ".." (which the reader reads as moves), none empty.
bool plain(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos) {
    return false;
  }
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return ("/" + path + "/").find("/./") == std::string::npos &&
         ("/" + path + "/").find("/../") == std::string::npos;
}

std::string lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input{data, size};
  const size_t dol_size = std::min<size_t>(input.take(1) * 16, input.size);
  std::vector<uint8_t> dol(input.data, input.data + dol_size);
  input.data += dol_size;
  input.size -= dol_size;
  test_support::DiscImageBuilder builder;
  if (!dol.empty()) builder.set_dol(dol);
  // The files as the reader would see them. The builder keeps folders apart
  // by their exact names, the reader matches in any case and takes the first
  // match: a file is looked up only when no other file or folder shares its
  // name in any case and every folder above it is spelled one way.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  std::map<std::string, std::set<std::string>> folder_spellings;  // lower case -> as given
  std::map<std::string, int> file_names;                          // lower case -> files of that name
  for (int count = 0; count < 32; ++count) {
    const uint32_t length = input.take(1);
    if (length == 0 || input.size < length) break;
    const std::string path(reinterpret_cast<const char*>(input.data), length);
    input.data += length;
    input.size -= length;
    const uint32_t bytes = std::min<uint32_t>(input.take(2), static_cast<uint32_t>(input.size));
    std::vector<uint8_t> contents(input.data, input.data + bytes);
    input.data += bytes;
    input.size -= bytes;
    builder.add_file(path, contents);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folder_spellings[lower(path.substr(0, slash))].insert(path.substr(0, slash));
    }
    ++file_names[lower(path)];
    files.emplace_back(path, contents);
  }
  auto checkable = [&](const std::string& path) {
    if (!plain(path) || file_names[lower(path)] != 1 || folder_spellings.contains(lower(path))) return false;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (folder_spellings[lower(path.substr(0, slash))].size() != 1) return false;
    }
    return true;
  };
  std::vector<uint8_t> image;
  try {
    image = builder.build();
  } catch (const std::exception&) {
    return 0;  // make-disc refuses it with the builder's message
  }
  const std::string& path = fuzz_input_file("made.iso", image.data(), image.size());
  if (!disc_open(path.c_str())) std::abort();
  static std::vector<uint8_t> ram(0x20000);
  Machine m{};
  m.ram = ram.data();
  m.ram_size = static_cast<uint32_t>(ram.size());
  for (const auto& [name, contents] : files) {
    if (!checkable(name) || contents.size() > ram.size()) continue;
    uint32_t offset = 0, length = 0;
    if (!disc_entry_info(disc_path_to_entry(name.c_str()), &offset, &length) || length != contents.size()) {
      std::abort();
    }
    disc_read(&m, 0x80000000, offset, length);
    if (length != 0 && std::memcmp(ram.data(), contents.data(), length) != 0) std::abort();
  }
  disc_close();
  // A DOL whose sections lie within its bytes comes back as it went in.
  if (dol.size() >= 0x100 && dol_length_from_header(dol.data()) <= dol.size()) {
    std::vector<uint8_t> read_back;
    if (!disc_dol_read(path.c_str(), read_back).empty()) std::abort();
    if (read_back.size() > dol.size() || std::memcmp(read_back.data(), dol.data(), read_back.size()) != 0) {
      std::abort();
    }
  }
  return 0;
}
