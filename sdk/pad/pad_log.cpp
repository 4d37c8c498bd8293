// The input layer's log sink.
#include "sdk/pad/pad_log.h"

#include "platform/log_line.h"

#include <atomic>
#include <cstdio>

namespace {
// Set on the main thread at start-up; read by whichever thread logs.
std::atomic<PadLogSink> g_sink{nullptr};
}  // namespace

void pad_set_log_sink(PadLogSink sink) { g_sink.store(sink); }

void pad_log(PadLogLevel level, const std::string& line) {
  if (PadLogSink sink = g_sink.load()) {
    sink(level, line);
    return;
  }
  log_topic("vantor::input", "%s: %s", level == PadLogLevel::warning ? "warning" : "info", line.c_str());
}

void pad_log_refused(const std::string& path, const std::string& reason) {
  log_topic("input", "%s: %s", path.c_str(), reason.c_str());
}
