// The window system's libraries reached by name at run time (see
// window_system.h): the program links neither (their headers give only the
// types); the SDL layer loads them itself, and a library loaded twice by name
// is the same one.
#include "platform/window_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Written once at install, on the main thread; read by the handlers.
std::atomic<void (*)(const char*)> display_lost{nullptr};
std::atomic<void (*)(const char*)> refused_sink{nullptr};
std::atomic<void (*)(const char*)> sound_sink{nullptr};
std::atomic<bool> lost_told{false};
std::atomic<bool> can_go_on{false};  // the X library returns from a lost display
std::atomic<uint32_t> refused_told[256];

// The X library's calls, by their C types.
using IoErrorHandler = int (*)(Display* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using IoErrorExitHandler = void (*)(Display* display, void* data);
using SetIoErrorExitHandler = void (*)(Display* display, IoErrorExitHandler handler, void* data);
using ErrorHandler = int (*)(Display* display, XErrorEvent* error);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using DisplayString = char* (*)(Display * display);
using OpenDisplay = Display* (*)(const char* name);
using CloseDisplay = int (*)(Display* display);
using GetErrorText = int (*)(Display* display, int code, char* buffer, int length);
using GetWindowAttributes = int (*)(Display* display, Window window, XWindowAttributes* attributes);
using PutBackEvent = int (*)(Display* display, XEvent* event);
DisplayString display_string = nullptr;
OpenDisplay open_display = nullptr;
CloseDisplay close_display = nullptr;
GetErrorText error_text = nullptr;
GetWindowAttributes window_attributes = nullptr;
PutBackEvent put_back_event = nullptr;

void tell_lost(const char* name) {
  if (lost_told.exchange(true)) return;
  if (void (*lost)(const char*) = display_lost.load()) lost(name != nullptr ? name : "(unknown)");
}

int on_io_error(Display* display) {
  tell_lost(display_string != nullptr && display != nullptr ? display_string(display) : nullptr);
  // Without the exit handler below, the X library ends the process when this
  // returns, from this thread, under the others: end it here instead.
  if (!can_go_on.load()) _exit(1);
  return 0;
}

// The X library's end for a lost display, taken over: it returns, and the
// display stays marked as lost, so that every later call on it fails at once.
void on_io_error_exit(Display*, void*) {}

int on_refused(Display* display, XErrorEvent* error) {
  // A window another program destroyed is the window system's news, not an
  // error of this program's: the event hook sees the window go.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  void (*sink)(const char*) = refused_sink.load();
  if (sink == nullptr || refused_told[error->error_code].exchange(1) != 0) return 0;
  char what[160] = "";
  if (error_text != nullptr) error_text(display, error->error_code, what, sizeof what);
  char line[256];
  std::snprintf(line, sizeof line, "the X server refused a request (%s; request %u.%u, resource 0x%lx)",
                what[0] != '\0' ? what : "unknown error", error->request_code, error->minor_code,
                static_cast<unsigned long>(error->resourceid));
  sink(line);
  return 0;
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

bool display_loss_handler_install(void* display, void (*on_lost)(const char* display),
                                  void (*on_refused_line)(const char* line)) {
  // Only when the X library is already loaded, by the X11 video driver.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return false;
  const auto set_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
  const auto set_exit_handler = reinterpret_cast<SetIoErrorExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
  const auto set_error_handler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
  display_string = reinterpret_cast<DisplayString>(dlsym(x11, "XDisplayString"));
  open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  close_display = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  error_text = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
  window_attributes = reinterpret_cast<GetWindowAttributes>(dlsym(x11, "XGetWindowAttributes"));
  put_back_event = reinterpret_cast<PutBackEvent>(dlsym(x11, "XPutBackEvent"));
  if (set_handler == nullptr) return false;
  display_lost.store(on_lost);
  refused_sink.store(on_refused_line);
  if (display != nullptr && set_exit_handler != nullptr) {
    set_exit_handler(static_cast<Display*>(display), on_io_error_exit, nullptr);
    can_go_on.store(true);
  }
  set_handler(on_io_error);
  if (set_error_handler != nullptr) set_error_handler(on_refused);
  return true;
}

void display_loss_check() {
  if (display_lost.load() == nullptr || open_display == nullptr || close_display == nullptr) return;
  // A connection of its own: the program's may be the one that broke.
  if (Display* display = open_display(nullptr)) {
    close_display(display);
    return;
  }
  tell_lost(std::getenv("DISPLAY"));
  _exit(1);
}

bool display_was_lost() { return lost_told.load(); }

bool display_connection_broken(void* display) {
  if (lost_told.load()) return true;
  if (display == nullptr) return false;
  // The X library's connection runs on the XCB library's, whose error flag
  // is set once anything on it (the GPU's presentation too) found the
  // connection broken; reading it is safe from any thread.
  using GetXcbConnection = void* (*)(Display * display);
  using ConnectionHasError = int (*)(void* connection);
  static const auto get_connection = reinterpret_cast<GetXcbConnection>(
      dlsym(dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_NOLOAD), "XGetXCBConnection"));
  static const auto has_error = reinterpret_cast<ConnectionHasError>(
      dlsym(dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD), "xcb_connection_has_error"));
  if (get_connection == nullptr || has_error == nullptr) return false;
  void* connection = get_connection(static_cast<Display*>(display));
  if (connection == nullptr || has_error(connection) == 0) return false;
  tell_lost(display_string != nullptr ? display_string(static_cast<Display*>(display)) : nullptr);
  return true;
}

bool x_window_exists(uint64_t window) {
  if (lost_told.load()) return false;
  if (window_attributes == nullptr || open_display == nullptr || close_display == nullptr) return true;
  // A connection of its own: the X library is not to be called on the
  // program's connection from another thread than the one pumping its events.
  Display* display = open_display(nullptr);
  if (display == nullptr) return false;
  XWindowAttributes attributes{};
  // A window that is gone is refused with BadWindow, which on_refused passes
  // over: the call then answers 0.
  const bool there = window_attributes(display, Window(window), &attributes) != 0;
  close_display(display);
  return there;
}

void x_queue_unmap_notice(void* display, uint64_t window) {
  if (display == nullptr || put_back_event == nullptr || lost_told.load()) return;
  XEvent event{};
  event.xunmap.type = UnmapNotify;
  event.xunmap.display = static_cast<Display*>(display);
  event.xunmap.event = Window(window);
  event.xunmap.window = Window(window);
  put_back_event(static_cast<Display*>(display), &event);
}

bool x_window_manager_running() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr || open_display == nullptr || close_display == nullptr) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                    unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto intern_atom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  const auto get_property = reinterpret_cast<GetWindowProperty>(dlsym(x11, "XGetWindowProperty"));
  const auto free_data = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  if (intern_atom == nullptr || get_property == nullptr || free_data == nullptr) return true;
  Display* display = open_display(nullptr);
  if (display == nullptr) return true;
  // A window manager that follows the desktop conventions names its check
  // window on the root window; the fullscreen request is asked of it.
  bool running = false;
  const Atom check = intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    if (get_property(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                     &items, &rest, &data) == Success) {
      running = type == XA_WINDOW && items == 1;
    }
    if (data != nullptr) free_data(data);
  }
  close_display(display);
  return running;
}

bool x_event_destroys_window(const void* event, uint64_t window) {
  const auto* x = static_cast<const XEvent*>(event);
  return x != nullptr && x->type == DestroyNotify && x->xdestroywindow.window == window;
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
