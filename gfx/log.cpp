// The log sink: settings and the one place a line leaves the renderer.
#include "gfx/log.h"

#include "platform/log_line.h"

#include "platform/window_system.h"

namespace vantor {

namespace detail {
LogLevel g_min_level = LogLevel::Debug;

void end_if_display_lost() noexcept { display_loss_check(); }
}  // namespace detail

namespace {
// Written once by set_log_settings before the renderer's threads start.
LogCallback g_callback = nullptr;
}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (static_cast<uint32_t>(level)) {
    case 0:
      return "debug";
    case 1:
      return "info";
    case 2:
      return "warning";
    case 3:
      return "error";
    case 4:
      return "fatal";
    default:
      return "unknown";
  }
}

void set_log_settings(LogCallback callback, LogLevel min_level) {
  g_callback = callback;
  detail::g_min_level = min_level;
}

LogCallback log_callback() { return g_callback; }
LogLevel log_min_level() { return detail::g_min_level; }

void log_sink(LogLevel level, const char* module, const char* message, uint32_t length) noexcept {
  if (module == nullptr) module = "";
  if (message == nullptr) {
    message = "";
    length = 0;
  }
  if (g_callback != nullptr) {
    g_callback(level, module, message, length);
    return;
  }
  log_write_line(LogStream::Error,
                 fmt::format("[{}] [{}] {}", level, module, std::string_view(message, length)));
}

}  // namespace vantor
