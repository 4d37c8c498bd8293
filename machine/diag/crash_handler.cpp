// The crash handlers (see crash_handler.h). Everything reached from a signal
// handler here is async-signal-safe: open, write, read, close, mkdir, time,
// nanosleep, dup2, sigaction; text is formatted by hand into static buffers.
#include "machine/diag/crash_handler.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "machine/boot/game_id.h"
#include "machine/cpu/machine.h"
#include "machine/diag/diag_hooks.h"
#include "machine/diag/log_ring.h"
#include "machine/diag/problem_report.h"

namespace {

std::atomic<bool> crash_reported{false};
std::atomic<bool> crash_report_finished{false};
uintptr_t program_base = 0;  // written once at install

// A bounded text buffer that drops what does not fit.
struct RawText {
  char* data;
  size_t capacity;
  size_t length = 0;
  void add(const char* s) {
    while (*s != '\0' && length < capacity) data[length++] = *s++;
  }
  void add_bytes(const char* s, size_t n) {
    for (size_t i = 0; i < n && length < capacity; ++i) data[length++] = s[i];
  }
  void hex(uint64_t v, int digits) {
    char b[16];
    for (int i = digits - 1; i >= 0; --i, v >>= 4) b[i] = "0123456789abcdef"[v & 15];
    add_bytes(b, static_cast<size_t>(digits));
  }
  void hex_upper(uint64_t v, int digits) {
    char b[16];
    for (int i = digits - 1; i >= 0; --i, v >>= 4) b[i] = "0123456789ABCDEF"[v & 15];
    add_bytes(b, static_cast<size_t>(digits));
  }
  void hex_short(uint64_t v) {
    int digits = 1;
    for (uint64_t t = v >> 4; t != 0; t >>= 4) ++digits;
    hex(v, digits);
  }
  void decimal(uint64_t v) {
    char b[24];
    int i = 24;
    do {
      b[--i] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    add_bytes(b + i, static_cast<size_t>(24 - i));
  }
};

// False once a write fails or takes nothing (a full disc).
bool write_all(int fd, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Pre-allocated: a crash may come with the heap broken.
char report_text[16384];
char what_text[256];
char path_text[128];
char temporary_path[136];
uint8_t log_tail[LOG_RING_SIZE];
char file_chunk[4096];
constexpr size_t ALT_STACK_SIZE = 64 * 1024;
alignas(16) uint8_t install_alt_stack[ALT_STACK_SIZE];

// A settings file's worth of the user's settings file is copied.
constexpr size_t SETTINGS_COPY_LIMIT = 1 << 20;

// Long enough for a report lock held by a normal writer (which may wait 6 s
// for a state) not to matter much, short enough that the process ends.
constexpr int CRASH_LOCK_WAIT_MS = 250;

void write_crash_report(const char* what) {
  DiagnosticLock& lock = problem_report_lock();
  bool locked = lock.try_lock_for(CRASH_LOCK_WAIT_MS);

  // The local time needs the time-zone lock: the seconds since the epoch do.
  RawText stamp{path_text, sizeof path_text - 1};
  stamp.add("saves/reports/crash-");
  size_t stamp_at = stamp.length;
  stamp.decimal(static_cast<uint64_t>(time(nullptr)));
  size_t stamp_end = stamp.length;
  stamp.add(".txt");
  path_text[stamp.length] = '\0';
  mkdir("saves", 0777);
  mkdir("saves/reports", 0777);

  // Written as "<path>.tmp" and renamed once whole: a full disc leaves no
  // part of a report, and the log names the file only once it is there.
  RawText temporary{temporary_path, sizeof temporary_path - 1};
  temporary.add(path_text);
  temporary.add(".tmp");
  temporary_path[temporary.length] = '\0';
  bool written = false;
  int fd = open(temporary_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    bool ok = true;
    RawText t{report_text, sizeof report_text};
    t.add("Kaelvane Recomp: problem report\nKind:      crash\nWhat:      ");
    t.add(what);
    t.add("\nWhen:      ");
    t.add_bytes(path_text + stamp_at, stamp_end - stamp_at);
    t.add("\nBuild:     ");
    t.add(REPORT_BUILD_ID);
    t.add(" (built " __DATE__ " " __TIME__ ")\nSystem:    ");
    t.add(REPORT_SYSTEM);
    t.add("\nGame:      ");
    t.add(expected_game_id());
    t.add("\nRenderer:  ");
    t.decimal(diag_decode_failures());
    t.add(" frame(s) it could not decode\n");
    t.add("\nPlease send this file with a few words on what you were doing.\n");
    // The full guest dump goes through stdio; a crash report names the
    // registers that locate the guest.
    t.add("\n== Guest ==\npc=");
    const CpuState& cpu = g_machine.cpu;
    t.hex(cpu.pc, 8);
    t.add(" lr=");
    t.hex(cpu.lr, 8);
    t.add(" ctr=");
    t.hex(cpu.ctr, 8);
    t.add(" cr=");
    t.hex(cpu.cr, 8);
    t.add(" msr=");
    t.hex(cpu.msr, 8);
    t.add("\n");
    for (int r = 0; r < 32; ++r) {
      t.add("r");
      t.decimal(static_cast<uint64_t>(r));
      t.add("=");
      t.hex(cpu.gpr[r], 8);
      t.add((r % 8) == 7 ? "\n" : " ");
    }
    t.add("\n== Settings ==\n");
    ok = write_all(fd, report_text, t.length) && ok;
    const char* settings = problem_report_settings_path();
    int in = open(settings, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat settings_info{};
    if (in < 0 || fstat(in, &settings_info) != 0 || !S_ISREG(settings_info.st_mode)) {
      // A settings file the user made a link to a device is not copied:
      // it would never end.
      RawText s{report_text, sizeof report_text};
      s.add("(");
      s.add(settings);
      s.add(in < 0 ? " not found)\n" : " not copied: not a regular file)\n");
      ok = write_all(fd, report_text, s.length) && ok;
    } else {
      ssize_t n;
      size_t copied = 0;
      while (copied < SETTINGS_COPY_LIMIT && (n = read(in, file_chunk, sizeof file_chunk)) > 0) {
        ok = write_all(fd, file_chunk, static_cast<size_t>(n)) && ok;
        copied += static_cast<size_t>(n);
      }
    }
    if (in >= 0) close(in);
    // A crash on a tee reader leaves its stream undrained: the wait is short.
    log_streams_drain(CRASH_LOCK_WAIT_MS);
    size_t n = log_ring_tail_in_crash(log_tail, CRASH_LOCK_WAIT_MS);
    RawText l{report_text, sizeof report_text};
    l.add("\n== Log (last ");
    l.decimal(n);
    l.add(" bytes) ==\n");
    ok = write_all(fd, report_text, l.length) && ok;
    ok = write_all(fd, log_tail, n) && ok;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    written = ok && rename(temporary_path, path_text) == 0;
    if (!written) unlink(temporary_path);
  }

  RawText line{report_text, sizeof report_text};
  line.add("[report] crash: ");
  line.add(what);
  if (written) {
    line.add(" -> ");
    line.add(path_text);
  } else {
    line.add(": the report could not be written");
  }
  line.add("\n");
  write_all(2, report_text, line.length);
  if (locked) lock.unlock();
}

int base_of_program(dl_phdr_info* info, size_t, void* out) {
  // The first object listed is the program itself.
  *static_cast<uintptr_t*>(out) = info->dlpi_addr;
  return 1;
}

void restore_default(int signal) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

// A second thread that crashes while the first writes its report would end
// the process under it; it waits for the report, but never for long.
constexpr int CRASH_REPORT_WAIT_MS = 3000;

bool crash_report_once(const char* what) {
  if (crash_reported.exchange(true)) {
    timespec step{0, 1000000L};
    for (int waited = 0; !crash_report_finished.load() && waited < CRASH_REPORT_WAIT_MS; ++waited) {
      nanosleep(&step, nullptr);
    }
    return false;
  }
  write_crash_report(what);
  crash_report_finished.store(true);
  return true;
}

void crash_signal_handler(int signal, siginfo_t* info, void* context) {
  uintptr_t at = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
#if defined(__x86_64__)
  if (context != nullptr)
    at = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
  RawText w{what_text, sizeof what_text - 1};
  w.add("exception 0x");
  w.hex_upper(static_cast<uint64_t>(signal), 8);
  w.add(" at 0x");
  w.hex_short(at);
  w.add(" (kaelvane+0x");
  w.hex_short(at - program_base);
  w.add(")");
  what_text[w.length] = '\0';
  crash_report_once(what_text);
  // The report's own line and what came before it reach the terminal before
  // the readers die with the process.
  log_streams_drain(CRASH_LOCK_WAIT_MS);
  log_streams_put_back_raw();
  // The signal stays blocked until the handler returns; then the default
  // action ends the process the system's way (a fault would also recur when
  // its instruction runs again), and a second crashing thread goes the same way.
  restore_default(signal);
  raise(signal);
}

void abort_signal_handler(int) {
  crash_report_once("abort");
  log_streams_drain(CRASH_LOCK_WAIT_MS);
  log_streams_put_back_raw();
}

thread_local bool thread_has_alt_stack = false;

void crash_handler_thread_init() {
  // A thread of our own other than the installer's gets its stack from the
  // heap, once, at its start.
  if (thread_has_alt_stack) return;
  thread_has_alt_stack = true;
  stack_t stack{};
  stack.ss_sp = new uint8_t[ALT_STACK_SIZE];
  stack.ss_size = ALT_STACK_SIZE;
  sigaltstack(&stack, nullptr);
}

void crash_handlers_install() {
  dl_iterate_phdr(base_of_program, &program_base);
  stack_t stack{};
  stack.ss_sp = install_alt_stack;
  stack.ss_size = sizeof install_alt_stack;
  sigaltstack(&stack, nullptr);
  thread_has_alt_stack = true;

  struct sigaction action{};
  action.sa_sigaction = crash_signal_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);

  struct sigaction abort_action{};
  abort_action.sa_handler = abort_signal_handler;
  abort_action.sa_flags = SA_ONSTACK;
  sigemptyset(&abort_action.sa_mask);
  sigaction(SIGABRT, &abort_action, nullptr);
}
