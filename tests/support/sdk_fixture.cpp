// Shared set-up for the SDK emulation's tests.
#include "tests/support/sdk_fixture.h"

#include <gtest/gtest.h>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/gx/gx_notify.h"
#include "sdk/hle_services.h"
#include "sdk/hle_tables.h"
#include "sdk/os/completion_queue.h"
#include "sdk/os/completion_state.h"
#include "sdk/os/os.h"
#include "sdk/upper_hooks.h"

namespace test_support {

// Runs on both sides of an SdkTestMachine's life, from its constructor and its destructor, so one
// test's switches and queued state don't reach the next.
void reset_sdk_layer() {
  reset_hook_layer();
  completion_set_clock(nullptr);
  tome_copy_callbacks = {};
  os_switches_reset();
  gx_notify_reset();
  sdk_upper_hooks_install(nullptr);
}

void install_sdk_services() {
  // Value-initialised, so an entry not assigned below is null rather than garbage.
  HleServices services{};
  services.table_a = hle_table_a;
  services.table_b = hle_table_b;
  services.notify_table = hle_notify_table;
  services.sdk_reset_run_state = sdk_hle_reset_run_state;
  services.sdk_resolve_names = sdk_hle_resolve_names;
  services.input_script_reset = sdk_input_script_reset;
  services.gx_reset_run_state = gx_emulation_reset_run_state;
  services.deliver_callback = hle_deliver_callback;
  services.callback_injection_resume = sdk_callback_injection_resume;
  services.gx_continuation = sdk_gx_continuation;
  hle_services_install(&services);
}

// The base class has already built the machine, so get() is valid here. The reset comes first
// because it would undo an installation made before it, and the services are in place before
// hle_install runs.
SdkTestMachine::SdkTestMachine() {
  reset_sdk_layer();
  install_sdk_services();
  // GoogleTest allows one stderr capture at a time, so a test must not be capturing stderr when it
  // builds this machine.
  testing::internal::CaptureStderr();
  hle_install(get());
  install_log_ = testing::internal::GetCapturedStderr();
}

// Runs before the base class destroys the machine, so the layers are reset while it still exists.
SdkTestMachine::~SdkTestMachine() { reset_sdk_layer(); }

// Integers fill the registers from r3 up and floats from f1 up: call(a, {5, 6}, {1.0}) sets r3 =
// 5, r4 = 6 and f1 = 1.0. Registers without an argument keep what an earlier call or the test left
// there. The r3 in the outcome is read after the dispatch, so it is a result only if the hook
// wrote one; otherwise it still holds the first integer.
GuestCallOutcome SdkTestMachine::call(uint32_t address, std::initializer_list<uint32_t> integers,
                                      std::initializer_list<double> floats) {
  CpuState& c = cpu();
  int r = 3;
  for (uint32_t value : integers) c.gpr[r++] = value;
  int f = 1;
  for (double value : floats) c.ps0[f++] = value;
  // A hook that returns through LR leaves the PC at this known address, which a test can compare
  // with the outcome's pc.
  c.lr = SDK_TEST_RETURN;
  c.pc = address;
  bool consumed = hle_dispatch(get(), address);
  return {consumed, c.pc, c.gpr[3]};
}

GuestCallOutcome SdkTestMachine::call(const char* name, std::initializer_list<uint32_t> integers,
                                      std::initializer_list<double> floats) {
  // An unknown name gives address 0. The check is EXPECT because ASSERT can't be used in a
  // function that returns a value, so the test is marked failed and the call goes on.
  uint32_t address = guest_symbol_address(name);
  EXPECT_NE(address, 0u) << name << " is not in the symbol table";
  return call(address, integers, floats);
}

// Touches nothing but the PC, so registers and LR set by the test reach the dispatcher as they
// are.
bool SdkTestMachine::dispatch(uint32_t pc) {
  cpu().pc = pc;
  return hle_dispatch(get(), pc);
}

namespace {

// The hook table holds plain function pointers, which can't carry an object, so the slot bodies
// find their recorder through this pointer. It doesn't own the recorder.
HostHookRecorder* active_recorder = nullptr;

// Without a recorder the call is dropped and answers 0, which the bool slots turn into false.
uint64_t rec(int slot, std::vector<uint64_t> arguments) {
  return active_recorder != nullptr ? active_recorder->record(slot, std::move(arguments)) : 0;
}

uint64_t p(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// One recording body per slot, in slot order.
const HostHooks recording_hooks = {
    [] { return rec(0, {}) != 0; },
    [] { rec(1, {}); },
    [] { rec(2, {}); },
    [](uint64_t value, uint32_t size) { rec(3, {value, size}); },
    [](const uint8_t* bytes, uint32_t size) { rec(4, {p(bytes), size}); },
    [](uint32_t attribute, const uint8_t* host, uint32_t size, uint8_t stride) {
      rec(5, {attribute, p(host), size, stride});
    },
    [](uint32_t attribute, uint32_t base, const uint8_t* host, uint32_t size, uint8_t stride) {
      // Answers are stored as 64 bits; a slot returning uint32_t hands back the low 32.
      return static_cast<uint32_t>(rec(6, {attribute, base, p(host), size, stride}));
    },
    [](uint8_t slot, const uint8_t* host, uint32_t width, uint32_t height, uint32_t format, uint32_t tlut,
       uint8_t flag, uint32_t id,
       uint32_t version) { rec(7, {slot, p(host), width, height, format, tlut, flag, id, version}); },
    [](uint8_t slot, uint32_t guest, const uint8_t* host, uint32_t width, uint32_t height, uint32_t format,
       uint32_t tlut, uint8_t flag, uint32_t id,
       uint32_t version) { rec(8, {slot, guest, p(host), width, height, format, tlut, flag, id, version}); },
    [](uint8_t index, const uint8_t* host, uint32_t format, uint16_t entries, uint32_t id, uint32_t version) {
      rec(9, {index, p(host), format, entries, id, version});
    },
    [](uint8_t index, uint32_t guest, const uint8_t* host, uint32_t format, uint16_t entries, uint32_t id,
       uint32_t version) { rec(10, {index, guest, p(host), format, entries, id, version}); },
    [](uint8_t* host) { return static_cast<uint32_t>(rec(11, {p(host)})); },
    [](uint32_t guest, uint8_t* host) { return static_cast<uint32_t>(rec(12, {guest, p(host)})); },
    [](GuestMemoryAccessFn function, Machine* context) {
      // A function pointer doesn't convert to const void* implicitly, so p() can't take it and it
      // is cast here.
      rec(13, {reinterpret_cast<uintptr_t>(function), p(context)});
    },
    [](uint32_t tv, uint16_t fb_width, uint16_t efb_height, uint16_t xfb_height, uint16_t vi_width,
       uint16_t vi_height) { rec(14, {tv, fb_width, efb_height, xfb_height, vi_width, vi_height}); },
    [](uint32_t address) { return static_cast<uint32_t>(rec(15, {address})); },
    [] { rec(16, {}); },
    [](bool black) { rec(17, {black}); },
    [] { return rec(18, {}) != 0; },
    [](uint8_t* states) { return static_cast<uint32_t>(rec(19, {p(states)})); },
    [](uint32_t mask) { return rec(20, {mask}) != 0; },
    [](uint32_t mask) { return rec(21, {mask}) != 0; },
    [](uint32_t port, uint32_t command) { rec(22, {port, command}); },
    [](uint32_t spec) { rec(23, {spec}); },
    [](uint32_t rate) { rec(24, {rate}); },
    [](const int16_t* samples, uint32_t frames) { rec(25, {p(samples), frames}); },
};

}  // namespace

HostHookRecorder::HostHookRecorder() {
  install({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
}

HostHookRecorder::HostHookRecorder(std::initializer_list<int> slots) { install(slots); }

void HostHookRecorder::install(std::initializer_list<int> slots) {
  // Set before the table goes in, so a slot body that runs during the installation finds a
  // recorder; the clear at the end drops what it recorded.
  active_recorder = this;
  // The slots are all function pointers of one size, so the table can be
  // filled slot by slot.
  void* const* all = reinterpret_cast<void* const*>(&recording_hooks);
  // Slots not chosen stay null. Each number must be 0 to 25, as it indexes both tables unchecked.
  HostHooks table{};
  void** chosen = reinterpret_cast<void**>(&table);
  for (int slot : slots) chosen[slot] = all[slot];
  host_hooks_install(&table);
  calls_.clear();  // the withdrawal of the previous table's slot 13 is not ours
}

HostHookRecorder::~HostHookRecorder() {
  // The table is emptied while the recorder is still active and its members alive, so a slot
  // called on the way out can still record.
  host_hooks_clear();
  active_recorder = nullptr;
}

HostHookRecorder* HostHookRecorder::active() { return active_recorder; }

// The answer depends on the slot alone, not on the arguments: after set_answer(15, 7) every call
// of slot 15 returns 7.
uint64_t HostHookRecorder::record(int slot, std::vector<uint64_t> arguments) {
  calls_.push_back({slot, std::move(arguments)});
  return answers_[slot];
}

// Keeps call order and repeats: calls to slots 3, 13 and 3 give {3, 13, 3}.
std::vector<int> HostHookRecorder::slots_called() const {
  std::vector<int> slots;
  for (const HostHookCall& call : calls_) slots.push_back(call.slot);
  return slots;
}

}  // namespace test_support
