#include "platform/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<void (*)(bool)> g_on_request{nullptr};
static_assert(std::atomic<void (*)(bool)>::is_always_lock_free);

void on_signal(int signal) {
  constexpr char kLine[] = "[run] stop requested: shutting down (again to end at once)\n";
  // Nothing to do about a short write from inside a handler.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  if (void (*request)(bool) = g_on_request.load()) request(signal == SIGINT);
}

}  // namespace

void interrupts_install(void (*on_request)(bool interrupt)) {
  g_on_request.store(on_request);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // The handler is put back to the default once it has run, so that the
  // second signal ends the program.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
