// Collects what the texture units send to the renderer's log sink while a
// test runs, and puts the sink back as it was afterwards.
#pragma once

#include "gfx/log.h"

#include <string>
#include <vector>

namespace textures_test {

struct LoggedLine {
  vantor::LogLevel level;
  std::string module;
  std::string message;
};

class LogCapture {
 public:
  LogCapture() : previous_callback_(vantor::log_callback()), previous_level_(vantor::log_min_level()) {
    lines().clear();
    vantor::set_log_settings(&LogCapture::record, vantor::LogLevel::Debug);
  }
  ~LogCapture() { vantor::set_log_settings(previous_callback_, previous_level_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::vector<LoggedLine>& lines() {
    static std::vector<LoggedLine> captured;
    return captured;
  }

  // Every line joined, for "contains" checks.
  std::string text() const {
    std::string all;
    for (const LoggedLine& line : lines()) all += "[" + line.module + "] " + line.message + "\n";
    return all;
  }

 private:
  static void record(vantor::LogLevel level, const char* module, const char* message, uint32_t length) {
    lines().push_back({level, module, std::string(message, length)});
  }

  vantor::LogCallback previous_callback_;
  vantor::LogLevel previous_level_;
};

}  // namespace textures_test
