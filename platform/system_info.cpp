// System information from the Linux kernel's own files and uname.
#include "platform/system_info.h"

#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace platform {

namespace {

// The result is a view into the caller's text, empty when there is nothing but blanks.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Each "key : value" line of a /proc file, in order.
template <typename Visit>
void for_each_field(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Moves on before the colon check, so that the `continue` below cannot repeat the same line. A
    // last line without a newline is still visited.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Only the first colon splits the line; later ones stay in the value.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    visit(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
}

// Read to the end of the stream, because files under /proc report a size of 0.
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> parse_cpu_model(std::string_view cpuinfo) {
  std::optional<std::string> model;
  for_each_field(cpuinfo, [&](std::string_view key, std::string_view value) {
    // A later match replaces an earlier one, but an empty value does not erase it.
    if (key == "model name" && !value.empty()) model = std::string(value);
  });
  return model;
}

std::optional<uint64_t> parse_total_memory(std::string_view meminfo) {
  std::optional<uint64_t> bytes;
  for_each_field(meminfo, [&](std::string_view key, std::string_view value) {
    // The first well-formed entry wins; a malformed one leaves `bytes` empty.
    if (key != "MemTotal" || bytes) return;
    uint64_t kib = 0;
    // from_chars stops after the digits, and what remains must be the unit: "16384 kB" gives
    // 16384, then 16777216 bytes.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kib);
    if (error != std::errc{} || trim(std::string_view(end, value.data() + value.size() - end)) != "kB")
      return;
    // Checked before multiplying, since an unsigned product would wrap round silently.
    if (kib > std::numeric_limits<uint64_t>::max() / 1024) return;
    bytes = kib * 1024;
  });
  return bytes;
}

std::optional<std::string> cpu_model() {
  const auto text = read_file("/proc/cpuinfo");
  return text ? parse_cpu_model(*text) : std::nullopt;
}

std::optional<uint64_t> total_memory_bytes() {
  const auto text = read_file("/proc/meminfo");
  return text ? parse_total_memory(*text) : std::nullopt;
}

std::optional<std::string> architecture() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.machine);
}

std::optional<std::string> os_description() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.sysname) + " " + name.release + " " + name.version;
}

}  // namespace platform
