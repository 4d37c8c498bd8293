// The program's system interface (log routing, the text input area) and the
// SDL file interface.
#include "frontend/rmlui/system_interface.h"

#include "frontend/file_output.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "gfx/window.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vantor {

// Connects the document layer to the program's log, window and files. Messages go to the
// renderer's log by severity, and a caret position is scaled from context units to window
// coordinates before SDL receives it as the text input area. Open and LoadFile both pass their
// path through resolve_file_path, which builds on base_path, so a relative name means the same
// file either way. A handle from Open is a raw SDL stream that the other file methods cast back,
// and it must be given to Close; LoadFile needs no handle.
std::string base_path() {
  const char* configured = renderer_state().config.base_path;
  if (configured != nullptr && *configured != '\0') {
    std::string path = configured;
    // Callers append a file name directly, so "data" has to become "data/"; a path already ending
    // in either slash is left alone.
    if (path.back() != '/' && path.back() != '\\') path.push_back('/');
    return path;
  }
  const char* sdl = SDL_GetBasePath();
  // A null pointer cannot initialise a std::string, so it becomes an empty path, which
  // resolve_file_path takes as nothing to prepend.
  return sdl != nullptr ? sdl : "";
}

}  // namespace vantor

namespace vantor::rmlui {
namespace {

constexpr LogModule kSystemLog{"vantor::rmlui"};
constexpr LogModule kFileLog{"vantor::rmlui::FileInterface"};

// The handle is the stream pointer itself, so handle 0 is a null stream; the methods below test
// for 0 before casting.
SDL_IOStream* stream(Rml::FileHandle file) { return reinterpret_cast<SDL_IOStream*>(file); }

}  // namespace

SystemInterface_Vantor::SystemInterface_Vantor() : SystemInterface_SDL(window::get_sdl_window()) {}

// The return value tells the library whether to carry on: false, given for errors, asks it to
// break into the debugger. Text is passed as an argument to "{}", so braces inside a message are
// not read as format fields.
bool SystemInterface_Vantor::LogMessage(Rml::Log::Type type, const Rml::String& message) {
  switch (type) {
    case Rml::Log::LT_ERROR:
      log_report(kSystemLog, LogLevel::Error, "{}", message);
      return false;
    case Rml::Log::LT_ASSERT:
      log_fatal(kSystemLog, "{}", message);
    case Rml::Log::LT_WARNING:
      // A document's own faults (a selector or a value of a style sheet the
      // layer does not know, a picture that does not decode) are for whoever
      // wrote the document to see, at any level of the renderer's log.
      log_sink(LogLevel::Warning, kSystemLog.name, message.c_str(),
               uint32_t(std::min<size_t>(message.size(), UINT32_MAX)));
      return true;
    case Rml::Log::LT_DEBUG:
      log_report(kSystemLog, LogLevel::Debug, "{}", message);
      return true;
    default:
      log_report(kSystemLog, LogLevel::Info, "{}", message);
      return true;
  }
}

void SystemInterface_Vantor::ActivateKeyboard(Rml::Vector2f caret, float line_height) {
  SDL_Window* window = window::get_sdl_window();
  // Without a window, or with any zero size as when minimised, there is nothing to place and the
  // divisions below would have a zero divisor.
  if (window == nullptr) return;
  const WindowSize size = window::get_window_size();
  if (size.width == 0 || size.height == 0 || size.fb_width == 0 || size.fb_height == 0 ||
      size.native_fb_width == 0 || size.native_fb_height == 0)
    return;
  float cw = float(size.fb_width), ch = float(size.fb_height);
  // The main context's own dimensions take precedence over the framebuffer size, as the caret is
  // given in context units.
  if (Rml::Context* context = Rml::GetContext("main")) {
    cw = float(context->GetDimensions().x);
    ch = float(context->GetDimensions().y);
  }
  if (cw <= 0.0f || ch <= 0.0f) return;
  const gfx::Viewport fit =
      gpu::fit_viewport(size.native_fb_width, size.native_fb_height, uint32_t(cw), uint32_t(ch));
  if (fit.width <= 0.0f || fit.height <= 0.0f) return;
  const float sx = fit.width / cw, sy = fit.height / ch;
  const float wx = float(size.width) / float(size.native_fb_width);
  const float wy = float(size.height) / float(size.native_fb_height);
  const float h = std::max(1.0f, line_height * sy * wy);
  // Context units are scaled into the fitted viewport, shifted by its bars, then scaled to window
  // units. With a 1280 wide context, a viewport 1920 wide at left 320, and a 2560 pixel
  // framebuffer in a 1280 unit window, caret x 100 gives (100 * 1.5 + 320) * 0.5 = 235.
  const SDL_Rect area{int(std::lround((caret.x * sx + fit.left) * wx)),
                      int(std::lround((caret.y * sy + fit.top) * wy + h)), 1, int(std::lround(h))};
  SDL_SetTextInputArea(window, &area, 0);
  // The area above is updated on every call, but input already running is not restarted. SDL is
  // asked too, since the flag alone would miss input stopped elsewhere.
  if (SDL_TextInputActive(window) && text_input_active_ && active_kind_ == requested_kind_) return;
  if (!SDL_StartTextInput(window)) return;
  active_kind_ = requested_kind_;
  text_input_active_ = true;
}

void SystemInterface_Vantor::DeactivateKeyboard() {
  SDL_Window* window = window::get_sdl_window();
  if (window != nullptr && SDL_TextInputActive(window)) SDL_StopTextInput(window);
  // Cleared even when the window is gone, so the flag cannot outlast it.
  text_input_active_ = false;
}

std::string resolve_file_path(const std::string& raw) {
  std::string path = raw;
  if (path.size() > 6 && path.starts_with("file://")) path = path.substr(7);
  // A drive letter counts only with a slash after the colon: "C:/ui" is absolute, "C:ui" is not.
  const bool absolute =
      !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                        (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                         path[1] == ':' && (path[2] == '/' || path[2] == '\\')));
  if (!path.empty() && !absolute) {
    const std::string base = base_path();
    if (!base.empty()) path = base + path;
  }
  return path;
}

Rml::FileHandle FileInterface_SDL::Open(const Rml::String& raw) {
  const std::string path = resolve_file_path(raw);
  SDL_IOStream* io = SDL_IOFromFile(path.c_str(), "rb");
  if (io == nullptr) {
    log_report(kFileLog, LogLevel::Error, "Failed to open file '{}': {}", path, SDL_GetError());
    return 0;
  }
  return Rml::FileHandle(io);
}

void FileInterface_SDL::Close(Rml::FileHandle file) {
  if (file != 0) SDL_CloseIO(stream(file));
}

size_t FileInterface_SDL::Read(void* buffer, size_t size, Rml::FileHandle file) {
  if (file == 0) {
    log_report(kFileLog, LogLevel::Warning, "Attempted to read with null file handle");
    return 0;
  }
  if (buffer == nullptr && size > 0) {
    log_report(kFileLog, LogLevel::Warning, "Attempted to read {} bytes into null buffer", size);
    return 0;
  }
  size_t done = 0;
  // SDL may deliver fewer bytes than asked, so reading repeats until the request is filled or a
  // read returns 0. A short count is normal at the end of the file; only another status is logged.
  while (done < size) {
    const size_t got = SDL_ReadIO(stream(file), static_cast<char*>(buffer) + done, size - done);
    if (got == 0) {
      if (SDL_GetIOStatus(stream(file)) != SDL_IO_STATUS_EOF)
        log_report(kFileLog, LogLevel::Error, "Failed to read {} bytes after {} bytes: {}", size, done,
                   SDL_GetError());
      break;
    }
    done += got;
  }
  return done;
}

bool FileInterface_SDL::Seek(Rml::FileHandle file, long offset, int origin) {
  if (file == 0) {
    log_report(kFileLog, LogLevel::Warning, "Attempted to seek null file handle");
    return false;
  }
  // Any origin other than SEEK_CUR or SEEK_END counts from the start.
  const SDL_IOWhence whence = origin == SEEK_CUR   ? SDL_IO_SEEK_CUR
                              : origin == SEEK_END ? SDL_IO_SEEK_END
                                                   : SDL_IO_SEEK_SET;
  if (SDL_SeekIO(stream(file), offset, whence) < 0) {
    log_report(kFileLog, LogLevel::Warning, "Failed to seek to offset {} from origin {}: {}", offset, origin,
               SDL_GetError());
    return false;
  }
  return true;
}

size_t FileInterface_SDL::Tell(Rml::FileHandle file) {
  if (file == 0) {
    log_report(kFileLog, LogLevel::Warning, "Attempted to tell with null file handle");
    return 0;
  }
  const Sint64 at = SDL_TellIO(stream(file));
  // Failure also yields 0, the same as the start of the file, so only the log tells them apart.
  if (at < 0) {
    log_report(kFileLog, LogLevel::Warning, "Failed to tell file position: {}", SDL_GetError());
    return 0;
  }
  return size_t(at);
}

size_t FileInterface_SDL::Length(Rml::FileHandle file) {
  if (file == 0) {
    log_report(kFileLog, LogLevel::Warning, "Attempted to get length with null file handle");
    return 0;
  }
  const Sint64 size = SDL_GetIOSize(stream(file));
  if (size < 0) {
    log_report(kFileLog, LogLevel::Warning, "Failed to get file length: {}", SDL_GetError());
    return 0;
  }
  return size_t(size);
}

bool FileInterface_SDL::LoadFile(const Rml::String& raw, Rml::String& out) {
  // Cleared first, so a failed load leaves the caller with an empty string, not old contents.
  out.clear();
  const std::string path = resolve_file_path(raw);
  FrontendFile file = read_frontend_file(path, Rml::file_limit(path), Rml::file_kind(path));
  if (file.missing) {
    log_report(kFileLog, LogLevel::Error, "Failed to open file '{}': no such file", path);
    return false;
  }
  if (!file.ok) {
    log_report(kFileLog, LogLevel::Error, "Failed to load file '{}': {}", path, file.problem);
    return false;
  }
  out.assign(file.bytes.begin(), file.bytes.end());
  return true;
}

}  // namespace vantor::rmlui
