// The live diagnostics hook table and its forwarders.
#include "machine/diag/diag_hooks.h"

#include <atomic>

#include "platform/hook_census.h"

namespace {
// Each slot on its own: a crash handler may read one on any thread while
// the main thread installs the table.
std::atomic<uint32_t (*)()> live_decode_failures{nullptr};
std::atomic<bool (*)(const char*, const char*, bool)> live_show_message_page{nullptr};
std::atomic<bool (*)()> live_request_quit{nullptr};
}  // namespace

void diag_hooks_install(const DiagHooks* table) {
  const DiagHooks hooks = table != nullptr ? *table : DiagHooks{};
  live_decode_failures.store(hooks.decode_failures);
  live_show_message_page.store(hooks.show_message_page);
  live_request_quit.store(hooks.request_quit);
}

void diag_hooks_clear() { diag_hooks_install(nullptr); }

void diag_hooks_census(HookCensus& census) {
  const DiagHooks live{live_decode_failures.load(), live_show_message_page.load(), live_request_quit.load()};
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(DiagHooks, decode_failures),
      HOOK_SLOT(DiagHooks, show_message_page),
      HOOK_SLOT(DiagHooks, request_quit),
  };
  static_assert(hook_slots_cover<DiagHooks>(slots));
  census.add("DiagHooks", live, slots);
}

uint32_t diag_decode_failures() {
  auto slot = live_decode_failures.load();
  return slot != nullptr ? slot() : 0;
}

bool diag_show_message_page(const char* title, const char* text, bool default_answer) {
  auto slot = live_show_message_page.load();
  return slot != nullptr && slot(title, text, default_answer);
}

bool diag_request_quit() {
  auto slot = live_request_quit.load();
  return slot != nullptr && slot();
}
