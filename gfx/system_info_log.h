// The machine description written to the log at renderer start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// What was read about the machine; an empty optional is a reading that failed.
struct SystemReadings {
  std::optional<std::string> cpu_model;
  std::optional<uint64_t> memory_bytes;
  std::optional<std::string> architecture;
  std::optional<std::string> os;
  std::vector<std::string> gpus;  // in enumeration order
};

SystemReadings read_system();

// CPU model, memory, architecture, operating system and every graphics
// adapter, one info line each; a failed reading logs an error and is shown as
// "Unknown" (CPU model, architecture, OS) or left out. Main thread.
void log_system_info(const SystemReadings& readings);
void log_system_info();

}  // namespace vantor
