// What the machine is, for the renderer's start-up log: CPU model, physical
// memory, architecture and operating system. On Linux from /proc/cpuinfo,
// /proc/meminfo and uname. Read once on the main thread; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The last "model name" of the processor list; none when no line names one.
std::optional<std::string> parse_cpu_model(std::string_view cpuinfo);
// MemTotal in bytes; none when the line is missing or malformed.
std::optional<uint64_t> parse_total_memory(std::string_view meminfo);

std::optional<std::string> cpu_model();
std::optional<uint64_t> total_memory_bytes();
// The machine's architecture as the kernel names it ("x86_64", "aarch64").
std::optional<std::string> architecture();
// "Linux <release> <version>".
std::optional<std::string> os_description();

}  // namespace platform
