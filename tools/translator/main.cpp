// kv-translate: translates a DOL into the C++ units of its region functions.
//
//   kv-translate IN.dol OUT_DIR [--units N] [--low-begin A] [--low-end A]
//                [--region-base A] [--region-size N] [--region-end A] [--entry A]
//
// The layout defaults are the game's. The same input always gives the same files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/translator/emitter.h"
#include "tools/translator/program.h"

namespace {

bool parse_number(const char* text, uint32_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool write_file(const std::filesystem::path& path, const std::string& content) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(tmp);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: kv-translate IN.dol OUT_DIR [--units N] [--low-begin A] [--low-end A]\n"
               "                    [--region-base A] [--region-size N] [--region-end A] [--entry A]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  translator::Layout layout;
  uint32_t units = 8;
  std::string in_path, out_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    uint32_t* target = nullptr;
    if (arg == "--units")
      target = &units;
    else if (arg == "--low-begin")
      target = &layout.low_begin;
    else if (arg == "--low-end")
      target = &layout.low_end;
    else if (arg == "--region-base")
      target = &layout.region_base;
    else if (arg == "--region-size")
      target = &layout.region_size;
    else if (arg == "--region-end")
      target = &layout.region_end;
    else if (arg == "--entry")
      target = &layout.entry;
    if (target) {
      if (i + 1 >= argc || !parse_number(argv[i + 1], *target)) return usage();
      ++i;
    } else if (arg.starts_with("--")) {
      return usage();
    } else if (in_path.empty()) {
      in_path = arg;
    } else if (out_dir.empty()) {
      out_dir = arg;
    } else {
      return usage();
    }
  }
  if (in_path.empty() || out_dir.empty() || units == 0 || units > 1024) return usage();

  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "[translate] cannot read %s\n", in_path.c_str());
    return 1;
  }
  const std::vector<uint8_t> dol((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  translator::Program program;
  std::string error;
  if (!translator::load_dol(dol, layout, program, error)) {
    std::fprintf(stderr, "[translate] %s: %s\n", in_path.c_str(), error.c_str());
    return 1;
  }
  if (program.dol_entry != layout.entry) {
    std::fprintf(stderr, "[translate] warning: the DOL's entry 0x%08X differs from 0x%08X\n",
                 program.dol_entry, layout.entry);
  }
  translator::analyse(program);

  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  for (const translator::GeneratedFile& f : translator::emit_program(program, static_cast<int>(units))) {
    if (!write_file(std::filesystem::path(out_dir) / f.name, f.content)) {
      std::fprintf(stderr, "[translate] cannot write %s/%s\n", out_dir.c_str(), f.name.c_str());
      return 1;
    }
  }
  return 0;
}
