// The host hook table with no upper layer (the answers of empty slots), with
// a recording one (paired slots, the withdrawal of the memory accessor).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/hle/host_hooks.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::HostHookCall;
using test_support::HostHookRecorder;

// An empty slot does not always answer zero: pad reset and recalibration report success, while pad
// initialisation reports failure.
TEST(HostHooks, EmptySlotsGiveTheirDefinedAnswers) {
  host_hooks_clear();
  uint8_t byte = 0;
  EXPECT_FALSE(host_quit_requested());
  EXPECT_FALSE(host_pad_init());
  EXPECT_TRUE(host_pad_reset(0xF));
  EXPECT_TRUE(host_pad_recalibrate(0xF));
  EXPECT_EQ(host_set_array(9, 0x80100000, &byte, 64, 12), 0u);
  EXPECT_EQ(host_copy_tex(0x80100000, &byte), 0u);
  EXPECT_EQ(host_vi_next_framebuffer(0x00F00000), 0u);
  // One byte more than the call may write, all set to 0xAA, so both a state left uncleared and a
  // write past the end can be seen.
  uint8_t states[HOST_PAD_STATES_BYTES + 1];
  std::memset(states, 0xAA, sizeof states);
  EXPECT_EQ(host_pad_read(states), 0u);
  for (uint32_t i = 0; i < HOST_PAD_STATES_BYTES; ++i) ASSERT_EQ(states[i], 0) << i;
  EXPECT_EQ(states[HOST_PAD_STATES_BYTES], 0xAA);  // exactly the four states
  // The rest do nothing, and do not fail.
  const int16_t samples[2] = {};
  host_frame_end();
  host_gx_begin();
  host_fifo_write(0x61, 1);
  host_display_list(&byte, 1);
  host_texture_slot(0, 0, &byte, 4, 4, 0, 0, 0, 1, 1);
  host_tlut_slot(0, 0, &byte, 0, 16, 1, 1);
  host_set_memory_access(nullptr, nullptr);
  host_vi_configure(0, 640, 480, 480, 640, 480);
  host_vi_flush();
  host_vi_black(true);
  host_pad_motor(0, 1);
  host_pad_set_spec(5);
  host_audio_rate(32000);
  host_audio_push(samples, 1);
}

// The numbers given to the recorder are slot numbers, and each recorded call pairs one with its
// arguments widened to integers.
TEST(HostHooks, FilledSlotsAreCalledWithTheirArguments) {
  HostHookRecorder recorder;
  recorder.set_answer(0, 1);
  recorder.set_answer(19, 0x3);
  // An empty slot would answer true here, so a zero from the recorder shows that the back end's
  // answer is used and not the default.
  recorder.set_answer(20, 0);
  EXPECT_TRUE(host_quit_requested());
  uint8_t states[HOST_PAD_STATES_BYTES];
  EXPECT_EQ(host_pad_read(states), 3u);
  EXPECT_FALSE(host_pad_reset(1));  // a back end's refusal goes through
  host_vi_configure(1, 640, 448, 448, 640, 448);
  EXPECT_EQ(recorder.calls(), (std::vector<HostHookCall>{
                                  {0, {}},
                                  {19, {reinterpret_cast<uintptr_t>(states)}},
                                  {20, {1}},
                                  {14, {1, 640, 448, 448, 640, 448}},
                              }));
}

// Slots 5 to 12 form four pairs: the odd one takes only the host pointer, the even one after it
// also takes the guest address.
TEST(HostHooks, PairedSlotsPreferTheOneWithTheGuestAddress) {
  uint8_t bytes[4] = {};
  const uint64_t host = reinterpret_cast<uintptr_t>(bytes);
  {
    // Only the odd slots are filled, so each call must fall back to them and drop the guest
    // address from its arguments.
    HostHookRecorder only_without({5, 7, 9, 11});
    only_without.set_answer(11, 77);
    EXPECT_EQ(host_set_array(9, 0x80100000, bytes, 64, 12), 0u);
    host_texture_slot(2, 0x80200000, bytes, 8, 8, 14, 3, 1, 5, 6);
    host_tlut_slot(4, 0x80300000, bytes, 1, 256, 7, 8);
    EXPECT_EQ(host_copy_tex(0x80400000, bytes), 77u);
    EXPECT_EQ(only_without.calls(), (std::vector<HostHookCall>{
                                        {5, {9, host, 64, 12}},
                                        {7, {2, host, 8, 8, 14, 3, 1, 5, 6}},
                                        {9, {4, host, 1, 256, 7, 8}},
                                        {11, {host}},
                                    }));
  }
  // The first recorder's scope has ended, so this one is alone. With both slots of each pair
  // filled, only the even ones may be called, never both.
  HostHookRecorder both({5, 6, 7, 8, 9, 10, 11, 12});
  both.set_answer(6, 42);
  EXPECT_EQ(host_set_array(9, 0x80100000, bytes, 64, 12), 42u);
  host_texture_slot(2, 0x80200000, bytes, 8, 8, 14, 3, 1, 5, 6);
  host_tlut_slot(4, 0x80300000, bytes, 1, 256, 7, 8);
  host_copy_tex(0x80400000, bytes);
  EXPECT_EQ(both.slots_called(), (std::vector<int>{6, 8, 10, 12}));
  // The guest address comes before the host pointer in the argument list.
  EXPECT_EQ(both.calls()[0].arguments, (std::vector<uint64_t>{9, 0x80100000, host, 64, 12}));
}

TEST(HostHooks, DisplayListWithoutBytesCallsNothing) {
  HostHookRecorder recorder;
  uint8_t bytes[8] = {};
  // A null pointer with a length and a valid pointer without one are tried separately, since each
  // must stop the call by itself.
  host_display_list(nullptr, 8);
  host_display_list(bytes, 0);
  EXPECT_TRUE(recorder.calls().empty());
  host_display_list(bytes, 8);
  EXPECT_EQ(recorder.slots_called(), (std::vector<int>{4}));
}

TEST(HostHooks, InstallingOrClearingFirstWithdrawsTheOldAccessor) {
  // The table's functions cannot capture, so the list is static. It then outlives the test body,
  // and is cleared for when the test is repeated in one process.
  static std::vector<int> order;
  order.clear();
  HostHooks old_table{};
  old_table.set_memory_access = [](GuestMemoryAccessFn function, Machine* context) {
    // Records 1 only when both the function and the context are null, which is how an accessor is
    // withdrawn.
    order.push_back(function == nullptr && context == nullptr ? 1 : -1);
  };
  host_hooks_install(&old_table);
  HostHooks new_table{};
  new_table.set_memory_access = [](GuestMemoryAccessFn, Machine*) { order.push_back(2); };
  host_hooks_install(&new_table);
  EXPECT_EQ(order, (std::vector<int>{1}));  // the old one, with none; the new one not yet
  // Clearing withdraws through the table installed at that moment, so the second table is called
  // and the first is not called again.
  host_hooks_clear();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  host_hooks_clear();  // an empty table has nothing to withdraw
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
