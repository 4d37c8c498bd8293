// The device hook table: with no upper layer every forwarder gives its fixed
// answer; a fake upper layer's slots are called with the arguments the
// devices pass, and the bus's audio rows and the guest speed reach them.
#include "machine/hw/device_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/hw/interrupts.h"
#include "program/program_main.h"

namespace {

// Shared log that the recording slots of kFake append to and the tests compare in order. It is a
// global because the slots are lambdas without captures and have no other place to keep it.
std::vector<std::string> calls;

void note(const std::string& call) { calls.push_back(call); }

// The initialisers are matched to the slots of DeviceHooks by position alone, so a slot added or
// moved there needs the same change here. Slots without a result write to the log; slots with a
// result only return a recognisable value and leave the log alone.
const DeviceHooks kFake{
    [] { note("audio_init"); },
    [](uint32_t address) { return address == 0xCC005000; },
    [](uint32_t address, uint32_t size) -> uint64_t { return uint64_t(address) + size; },
    [](uint32_t address, uint32_t size, uint64_t value) {
      // std::to_string prints decimal, so an address of 0x10 shows up in the log as 16.
      note("audio_write " + std::to_string(address) + " " + std::to_string(size) + " " +
           std::to_string(value));
    },
    [](uint64_t blocks, uint32_t retraces) {
      note("by_blocks " + std::to_string(blocks) + " " + std::to_string(retraces));
    },
    [] { note("by_wall_time"); },
    []() -> uint32_t { return 4000; },
    [](Machine*) { note("pump"); },
    [] { return true; },
    [] { return true; },
    [](bool on) { note(std::string("audio_ff ") + (on ? "on" : "off")); },
    [](uint8_t*, uint32_t size) { note("guest_ram " + std::to_string(size)); },
    [](bool on) { note(std::string("renderer_ff ") + (on ? "on" : "off")); },
    [](EfbPictureFn callback, void*) { note(callback != nullptr ? "readback set" : "readback none"); },
    [](EfbDepthFn callback, void*) {
      note(callback != nullptr ? "depth readback set" : "depth readback none");
    },
    [] { note("efb_peek"); },
    [] { note("retrace_tick"); },
    [] { note("retrace_events"); },
    [] { return true; },
    [](uint64_t value, uint32_t size) { note("fifo " + std::to_string(value) + " " + std::to_string(size)); },
};

class DeviceHooksTest : public testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  // The other tests of this program run with the real upper layers.
  void TearDown() override { program_install_layer_tables(); }
};

TEST_F(DeviceHooksTest, EmptyTableGivesTheFixedAnswers) {
  device_hooks_clear();
  device_audio_init();
  // This is the one address that kFake claims, so a false here can only come from the empty table.
  EXPECT_FALSE(device_audio_mmio_claims(0xCC005000));
  EXPECT_EQ(device_audio_mmio_read(0xCC005000, 2), 0u);
  device_audio_mmio_write(0xCC005000, 2, 7);
  device_audio_clock_by_blocks(100, 60);
  device_audio_clock_by_wall_time();
  EXPECT_EQ(device_audio_dma_blocks_per_second(), 0u);
  device_audio_pump_dma_chunk(nullptr);
  EXPECT_FALSE(device_ai_interrupt_pending());
  EXPECT_FALSE(device_dsp_interrupt_pending());
  device_audio_set_fast_forward(true);
  device_renderer_set_guest_ram(nullptr, 0);
  device_renderer_set_fast_forward(true);
  device_renderer_set_efb_readback(nullptr, nullptr);
  device_renderer_set_efb_depth_readback(nullptr, nullptr);
  device_renderer_note_efb_peek();
  device_retrace_clock_tick();
  device_retrace_pump_events();
  EXPECT_FALSE(device_gx_threads_running());
  device_gx_fifo_write(1, 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(DeviceHooksTest, FilledTableIsCalledWithTheDevicesArguments) {
  // kFake has static storage, so the pointer stays good for as long as the table is installed.
  device_hooks_install(&kFake);
  EXPECT_TRUE(device_audio_mmio_claims(0xCC005000));
  EXPECT_FALSE(device_audio_mmio_claims(0xCC005004));
  // The fake returns address plus size: 0xCC005000 + 2 = 0xCC005002 shows that both arguments
  // arrived.
  EXPECT_EQ(device_audio_mmio_read(0xCC005000, 2), 0xCC005002u);
  device_audio_mmio_write(0x10, 4, 99);
  EXPECT_EQ(device_audio_dma_blocks_per_second(), 4000u);
  EXPECT_TRUE(device_ai_interrupt_pending());
  EXPECT_TRUE(device_dsp_interrupt_pending());
  EXPECT_TRUE(device_gx_threads_running());
  device_gx_fifo_write(0x61, 1);
  // Only the two calls without a result leave entries: 0x10 is logged as 16 and 0x61 as 97.
  EXPECT_EQ(calls, (std::vector<std::string>{"audio_write 16 4 99", "fifo 97 1"}));

  // The guest speed goes to both the audio model and the renderer.
  calls.clear();
  // Speed 4 turns fast forward on and speed 1 turns it off. The expected list also fixes the
  // order, audio before renderer, and the second call leaves the guest speed at 1.
  set_guest_speed(4);
  set_guest_speed(1);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"audio_ff on", "renderer_ff on", "audio_ff off", "renderer_ff off"}));

  device_hooks_clear();
  calls.clear();
  device_audio_init();
  // The same call answered true while kFake was installed, so clearing really takes the slots out.
  EXPECT_FALSE(device_gx_threads_running());
  EXPECT_TRUE(calls.empty());
}

}  // namespace
