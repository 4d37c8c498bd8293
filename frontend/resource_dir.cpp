// Nothing is cached: a folder created or removed while the program runs
// changes the next answer.
#include "frontend/resource_dir.h"

#include <filesystem>
#include <system_error>

#include "platform/env.h"

namespace {

// Written once by keep_argv on the main thread before the workers start.
std::vector<std::string> arguments;

bool folder_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

void keep_argv(int argc, char** argv) {
  arguments.clear();
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
}

const std::vector<std::string>& kept_argv() { return arguments; }

std::string locate_resource_dir() {
  std::error_code error;
  if (const char* given = env_get("KV_RES_DIR"); given != nullptr && *given != '\0' && folder_exists(given)) {
    // Made absolute against the working folder: the document layer resolves
    // a relative path against the program's folder, so a relative one would
    // name two folders at once.
    const std::filesystem::path absolute = std::filesystem::absolute(given, error);
    return error ? std::string(given) : absolute.string();
  }
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (!error && folder_exists(here / "res")) return (here / "res").string();
  if (!arguments.empty() && !arguments[0].empty()) {
    const std::filesystem::path program = std::filesystem::absolute(arguments[0], error);
    if (!error) {
      const std::filesystem::path parent = program.parent_path();
      if (folder_exists(parent / "res")) return (parent / "res").string();
      if (folder_exists(parent / ".." / "res")) return (parent / ".." / "res").string();
    }
  }
  return "res";
}

std::string resource_dir() { return locate_resource_dir(); }
