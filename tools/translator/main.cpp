// kv-translate: translates a DOL into the C++ units of its region functions.
//
//   kv-translate IN.dol OUT_DIR [--units N] [--jobs N] [--low-begin A] [--low-end A]
//                [--region-base A] [--region-size N] [--region-end A] [--entry A] [--forms]
//
// --forms also writes what the check of the code forms against each other
// needs (translated/forms.h); the test programs are translated so.
//
// The layout defaults are the game's. The regions are translated on --jobs
// threads (by default one per core, at most 8), which changes no byte of
// the output. The same input always gives the same
// files, and a file whose content is already there is left untouched, so a
// build that translates again recompiles nothing. On a terminal it prints one
// line per unit (a group of regions) as it writes them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

bool same_content(const std::filesystem::path& path, const std::string& content) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) != content.size() || ec) return false;
  std::ifstream in(path, std::ios::binary);
  std::string old(content.size(), '\0');
  in.read(old.data(), static_cast<std::streamsize>(old.size()));
  return in && old == content;
}

bool write_file(const std::filesystem::path& path, const std::string& content) {
  if (same_content(path, content)) return true;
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

// The regions of each unit, as the emitter deals them out: the regions that
// hold code in turn, one to each unit. For the progress lines.
std::vector<std::string> unit_regions(const translator::Program& program, uint32_t units) {
  std::vector<std::string> groups(units);
  uint32_t next = 0;
  for (const translator::Span& s : program.spans) {
    if (!program.span_has_code(s)) continue;
    std::string& g = groups[next];
    g += g.empty() ? "regions " : " ";
    g += s.low ? std::string("low") : std::to_string(s.index);
    next = (next + 1) % units;
  }
  for (std::string& g : groups) {
    if (g.empty()) g = "no code";
  }
  return groups;
}

int usage() {
  std::fprintf(stderr,
               "usage: kv-translate IN.dol OUT_DIR [--units N] [--jobs N] [--low-begin A] [--low-end A]\n"
               "                    [--region-base A] [--region-size N] [--region-end A] [--entry A]\n"
               "                    [--forms]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  translator::Layout layout;
  uint32_t units = 8;
  uint32_t jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::string in_path, out_dir;
  bool forms = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    uint32_t* target = nullptr;
    if (arg == "--forms") {
      forms = true;
      continue;
    }
    if (arg == "--units")
      target = &units;
    else if (arg == "--jobs")
      target = &jobs;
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
  if (in_path.empty() || out_dir.empty() || units == 0 || units > 1024 || jobs == 0 || jobs > 256)
    return usage();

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

  const bool progress = isatty(STDERR_FILENO) != 0;
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  const std::vector<translator::GeneratedFile> files =
      translator::emit_program(program, static_cast<int>(units), static_cast<int>(jobs), forms);
  const std::vector<std::string> groups = unit_regions(program, units);
  size_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const translator::GeneratedFile& f = files[i];
    if (!write_file(std::filesystem::path(out_dir) / f.name, f.content)) {
      std::fprintf(stderr, "[translate] cannot write %s/%s\n", out_dir.c_str(), f.name.c_str());
      return 1;
    }
    total += f.content.size();
    if (progress) {
      std::fprintf(stderr, "[translate] %zu/%zu %s: %s, %.1f MB\n", i + 1, files.size(), f.name.c_str(),
                   i < groups.size()       ? groups[i].c_str()
                   : i < 2 * groups.size() ? ("entries of " + groups[i - groups.size()]).c_str()
                                           : "the region table",
                   f.content.size() / 1e6);
    }
  }
  if (progress)
    std::fprintf(stderr, "[translate] %zu files, %.1f MB in %s\n", files.size(), total / 1e6,
                 out_dir.c_str());
  return 0;
}
