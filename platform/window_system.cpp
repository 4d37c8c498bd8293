// The window system's libraries reached by name at run time (see
// window_system.h): the program links neither; the SDL layer loads them
// itself, and a library loaded twice by name is the same one.
#include "platform/window_system.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Written once at install, on the main thread; read by the handlers.
std::atomic<void (*)(const char*)> display_lost{nullptr};
std::atomic<void (*)(const char*)> sound_sink{nullptr};

// The X library's calls, by their C types: a display is an opaque pointer.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using DisplayString = char* (*)(void* display);
using OpenDisplay = void* (*)(const char* name);
using CloseDisplay = int (*)(void* display);
DisplayString display_string = nullptr;
OpenDisplay open_display = nullptr;
CloseDisplay close_display = nullptr;

int on_io_error(void* display) {
  const char* name = display_string != nullptr && display != nullptr ? display_string(display) : nullptr;
  if (void (*lost)(const char*) = display_lost.load()) lost(name != nullptr ? name : "(unknown)");
  _exit(1);
}

// The sound library's error handler: file, line, function, error number and
// a printf format with its arguments.
void on_sound_error(const char* file, int line, const char* function, int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int at = std::snprintf(text, sizeof text, "%s:%d:(%s) ", file != nullptr ? file : "?", line,
                         function != nullptr ? function : "?");
  if (at < 0 || at >= int(sizeof text)) at = 0;
  std::vsnprintf(text + at, sizeof text - size_t(at), format, args);
  va_end(args);
  if (void (*sink)(const char*) = sound_sink.load()) sink(text);
}
using SoundErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetSoundErrorHandler = int (*)(SoundErrorHandler);

}  // namespace

bool display_loss_handler_install(void (*on_lost)(const char* display)) {
  // Only when the X library is already loaded, by the X11 video driver.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return false;
  const auto set_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
  display_string = reinterpret_cast<DisplayString>(dlsym(x11, "XDisplayString"));
  open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  close_display = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  if (set_handler == nullptr) return false;
  display_lost.store(on_lost);
  set_handler(on_io_error);
  return true;
}

void display_loss_check() {
  void (*lost)(const char*) = display_lost.load();
  if (lost == nullptr || open_display == nullptr || close_display == nullptr) return;
  // A connection of its own: the program's may be the one that broke.
  if (void* display = open_display(nullptr)) {
    close_display(display);
    return;
  }
  const char* name = std::getenv("DISPLAY");
  lost(name != nullptr ? name : "(unknown)");
  _exit(1);
}

bool sound_library_errors_to(void (*sink)(const char* line)) {
  // Loaded now, so that the handler is in place before the SDL layer loads
  // the same library to look for devices; it stays loaded for the process.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (alsa == nullptr) return false;
  const auto set_handler = reinterpret_cast<SetSoundErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler == nullptr) return false;
  sound_sink.store(sink);
  return set_handler(on_sound_error) == 0;
}
