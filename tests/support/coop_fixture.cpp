// The co-op fixtures; see the header.
#include "tests/support/coop_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "coop/coop_install.h"
#include "coop/coop_player.h"
#include "coop/coop_stay.h"
#include "machine/hle/hooks.h"

namespace test_support {

namespace {

constexpr int DOUBLE_COUNT = 4;
RoutineDouble::State doubles[DOUBLE_COUNT];
bool double_used[DOUBLE_COUNT];

template <int I>
void double_hook(Machine* m) {
  RoutineDouble::State& d = doubles[I];
  RoutineCall call{};
  for (int i = 0; i < 8; ++i) call.r[i] = m->cpu.gpr[3 + i];
  call.f1 = m->cpu.ps0[1];
  if (d.watch_size != 0) {
    GuestMemoryBuilder memory(*m);
    uint8_t* p = memory.host(d.watch_address, d.watch_size);
    call.seen.assign(p, p + d.watch_size);
  }
  d.calls.push_back(std::move(call));
  if (d.fail) {
    // Back to itself: the caller's budget runs out.
    m->cpu.pc = d.address;
    hook_flags.pc_set = 1;
    return;
  }
  m->cpu.gpr[3] = d.result;
}

constexpr HookFn DOUBLE_HOOKS[DOUBLE_COUNT] = {double_hook<0>, double_hook<1>, double_hook<2>,
                                               double_hook<3>};

}  // namespace

CoopMachine::CoopMachine(uint32_t ram_size) : machine_(ram_size), memory_(*machine_) {
  reset_hook_layer();
  for (const char* name : {"KV_ROOM_SLOTS", "KV_COOP_STAY", "KV_COOP_LOG", "KV_BREATH_LOG", "KV_FIN_LOG",
                           "KV_COOP_EVENTS_LOG"}) {
    env_.unset(name);
  }
  coop_state = coop_state_none();
  p2_script_run = {};
  coop_player_reset();
  coop_stay_reset();
  coop_stand_aside_reset();
  machine_->cpu.gpr[13] = COOP_R13;
  machine_->cpu.gpr[1] = 0x80F00000;
  machine_->dispatch_hook = hle_dispatch;
}

void CoopMachine::set_frame(uint64_t frame) { machine_->cpu.tb = frame * 675000; }

void CoopMachine::character(uint32_t node, uint32_t id, uint32_t control, int32_t room, uint32_t next) {
  memory_.u32(node + 4, next).u32(node + 16, id).u32(node + 52, control);
  memory_.u32(control + 592, static_cast<uint32_t>(room));
}

void CoopMachine::position(uint32_t control, float x, float y, float z) {
  memory_.f32(control, x).f32(control + 4, y).f32(control + 8, z);
}

void CoopMachine::player_slice(uint8_t fill, uint32_t pointed) {
  memory_.fill(0x805880A0, 816, fill).fill(0x805D7900, 768, fill);
  memory_.fill(sdata(-25680), 48, fill).fill(sdata(-23604), 56, fill);
  for (int32_t offset : {-29016, -24032, -23196, -23192, -21996}) memory_.fill(sdata(offset), 4, fill);
  memory_.u32(0x805881BC, pointed).fill(pointed, 208, fill);
}

RoutineDouble::RoutineDouble(Machine* m, uint32_t address, uint32_t result) : index_(-1) {
  for (int i = 0; i < DOUBLE_COUNT; ++i) {
    if (!double_used[i]) {
      index_ = i;
      break;
    }
  }
  if (index_ < 0) throw std::runtime_error("more than four routine doubles");
  double_used[index_] = true;
  doubles[index_] = {};
  doubles[index_].machine = m;
  doubles[index_].address = address;
  doubles[index_].result = result;
  HookSlot* slot = hook_slot_of(address);
  if (slot == nullptr) throw std::out_of_range("a routine double outside the hook range");
  slot->replace = DOUBLE_HOOKS[index_];
  hooked_words[(address - HOOK_RANGE_BEGIN) / 4] = 1;
}

RoutineDouble::~RoutineDouble() {
  HookSlot* slot = hook_slot_of(doubles[index_].address);
  slot->replace = nullptr;
  hooked_words[(doubles[index_].address - HOOK_RANGE_BEGIN) / 4] = 0;
  double_used[index_] = false;
}

void RoutineDouble::watch(uint32_t address, uint32_t size) {
  doubles[index_].watch_address = address;
  doubles[index_].watch_size = size;
}
void RoutineDouble::set_result(uint32_t result) { doubles[index_].result = result; }
void RoutineDouble::fail_budget(bool on) { doubles[index_].fail = on; }
const std::vector<RoutineCall>& RoutineDouble::calls() const { return doubles[index_].calls; }

void code_words(GuestMemoryBuilder& memory, uint32_t address, std::initializer_list<uint32_t> words) {
  memory.words(address, words);
}

StderrCapture::StderrCapture() { testing::internal::CaptureStderr(); }
StderrCapture::~StderrCapture() {
  if (!taken_) testing::internal::GetCapturedStderr();
}
std::string StderrCapture::take() {
  taken_ = true;
  return testing::internal::GetCapturedStderr();
}

}  // namespace test_support
