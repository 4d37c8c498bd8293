// The renderer side's log sink and report helpers. Every unit of the rendering
// layer (renderer core, gxcore readback, textures, GX layer, input, front end)
// reports against its own static LogModule; messages below the minimum level
// are dropped before anything is formatted. Any thread may report.
#pragma once

#include <webgpu/webgpu.h>
#include <webgpu/webgpu_cpp.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vantor {

// A plain 32-bit value: callers may hand any number, and only 0..4 have names.
enum class LogLevel : int32_t {
  Debug = 0,
  Info = 1,
  Warning = 2,
  Error = 3,
  Fatal = 4,
};

// Receives every message that passes the level filter, fatal ones included.
// The module name is never null; the message is NUL-terminated and `length`
// counts its bytes without the NUL. May be entered from several threads at once.
using LogCallback = void (*)(LogLevel level, const char* module, const char* message, uint32_t length);

// One per unit, static, never freed; the sink reads only the name.
struct LogModule {
  const char* name;
};

// "debug" .. "fatal"; "unknown" for any other value, negative ones included.
std::string_view log_level_name(LogLevel level);

// The sink settings are written once by renderer start-up, before any renderer
// thread exists, and only read afterwards. Until then there is no callback and
// the minimum level is 0, so everything reaches the standard error stream.
void set_log_settings(LogCallback callback, LogLevel min_level);
LogCallback log_callback();
LogLevel log_min_level();

// Hands one formatted message to the callback, or prints "[level] [module] text"
// on the standard error stream as a single write. Neither filters nor aborts.
void log_sink(LogLevel level, const char* module, const char* message, uint32_t length) noexcept;

namespace detail {
// Written by set_log_settings before the renderer's threads start; read by all.
extern LogLevel g_min_level;
}  // namespace detail

template <typename... Args>
void log_report(const LogModule& module, LogLevel level, fmt::format_string<Args...> format,
                Args&&... args) noexcept {
  // The only cost of a filtered message: one signed comparison.
  if (static_cast<int32_t>(level) < static_cast<int32_t>(detail::g_min_level)) return;
  std::string message = fmt::format(format, std::forward<Args>(args)...);
  const auto length = static_cast<uint32_t>(message.size() < UINT32_MAX ? message.size() : UINT32_MAX);
  log_sink(level, module.name, message.c_str(), length);
}

namespace detail {
// A renderer failure whose cause is the display's loss (its server gone, the
// GPU's surface with it) ends the program with that one line instead
// (platform/window_system.h); otherwise returns.
void end_if_display_lost() noexcept;
}  // namespace detail

template <typename... Args>
[[noreturn]] void log_fatal(const LogModule& module, fmt::format_string<Args...> format,
                            Args&&... args) noexcept {
  detail::end_if_display_lost();
  log_report(module, LogLevel::Fatal, format, std::forward<Args>(args)...);
  std::abort();
}

// WebGPU's {data, length} strings; WGPU_STRLEN means "up to the NUL".
inline std::string_view to_string_view(WGPUStringView view) {
  if (view.data == nullptr) return {};
  if (view.length == WGPU_STRLEN) return std::string_view(view.data, std::strlen(view.data));
  return std::string_view(view.data, view.length);
}
inline std::string_view to_string_view(wgpu::StringView view) {
  return to_string_view(WGPUStringView{view.data, view.length});
}

}  // namespace vantor

template <>
struct fmt::formatter<vantor::LogLevel> : fmt::formatter<std::string_view> {
  auto format(vantor::LogLevel level, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vantor::log_level_name(level), ctx);
  }
};

template <>
struct fmt::formatter<WGPUStringView> : fmt::formatter<std::string_view> {
  auto format(WGPUStringView view, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vantor::to_string_view(view), ctx);
  }
};

template <>
struct fmt::formatter<wgpu::StringView> : fmt::formatter<std::string_view> {
  auto format(wgpu::StringView view, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vantor::to_string_view(view), ctx);
  }
};
