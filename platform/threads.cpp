// Threads over pthreads: the name goes to the system so that debuggers and
// profilers show it, and the stack size is set before the thread starts.
#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

struct Start {
  void (*body)(void*);
  void* arg;
  char name[16];
};

void* thread_entry(void* raw) {
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  pthread_setname_np(pthread_self(), start.name);
  start.body(start.arg);
  return nullptr;
}

}  // namespace

Thread thread_start(const char* name, size_t stack_bytes, void (*body)(void*), void* arg) {
  auto* start = new Start{body, arg, {}};
  std::strncpy(start->name, name != nullptr ? name : "", sizeof(start->name) - 1);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stack_bytes != 0) pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t id{};
  const int failed = pthread_create(&id, &attributes, thread_entry, start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete start;
    return {};
  }
  static_assert(sizeof(pthread_t) <= sizeof(uint64_t));
  Thread thread;
  thread.handle = static_cast<uint64_t>(id);
  return thread;
}

void thread_join(Thread* thread) {
  if (thread->handle == 0) return;
  pthread_join(static_cast<pthread_t>(thread->handle), nullptr);
  thread->handle = 0;
}

void thread_place_current() {}

void thread_restrict_to_performance_cores() {}

uint32_t logical_core_count() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}

void thread_lower_current_priority() {
  // On Linux a thread's nice value is its own, set through its thread id;
  // 19 is the lowest.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace platform
