// The gamepad manager (ports, preferences, rumble, records replaced under
// the same id), the motor commands, and the PAD functions and pad hooks.
#include "sdk/pad/devices/gamepads.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "sdk/pad/devices/mapping.h"
#include "sdk/pad/pad_hooks.h"
#include "tests/sdk/pad/virtual_pad.h"
#include "tests/support/sdk_fixture.h"

namespace {

using pad_test::Bytes;
using pad_test::LogLines;
using pad_test::PadTest;
using pad_test::Rumble;
using pad_test::VirtualPad;

using Gamepads = PadTest;

// Gives -1 for a gamepad without a player index, and also for one that is not open, because SDL
// then has no handle for the id.
int port_of(const VirtualPad& pad) { return SDL_GetGamepadPlayerIndex(SDL_GetGamepadFromID(pad.id)); }

// The text is 32 hex digits and a terminating zero, so 64 bytes are enough.
std::string guid_of(const VirtualPad& pad) {
  char text[64] = {};
  SDL_GUIDToString(SDL_GetGamepadGUIDForID(pad.id), text, sizeof text);
  return text;
}

// Builds a preference file in which one port has a preference; the other three get kind 0 and
// empty strings. Version 3 ends with the two rumble strengths, which the other versions lack.
Bytes ports_file(uint32_t version, int port, uint8_t kind, const std::string& guid,
                 const std::string& serial) {
  Bytes b;
  b.u32(CPRT_MAGIC).u32(version);
  for (int p = 0; p < 4; ++p) {
    if (p == port) {
      b.u8(kind).text(guid).text(serial);
    } else {
      b.u8(0).text("").text("");
    }
  }
  if (version == 3) b.u16(300).u16(400);
  return b;
}

// No preference file is written, so the gamepads keep the indexes SDL gave them. An empty port
// answers 0 as an id and a null pointer as a handle.
TEST_F(Gamepads, WithoutPreferencesSdlsIndexesStand) {
  VirtualPad first(0x045E, 0x028E);
  VirtualPad second(0x045E, 0x028E);
  vantor::input::add_controller(first.id);
  vantor::input::add_controller(second.id);
  EXPECT_EQ(gamepad_id_on_port(0), static_cast<int32_t>(first.id));
  EXPECT_EQ(gamepad_id_on_port(1), static_cast<int32_t>(second.id));
  EXPECT_EQ(gamepad_id_on_port(2), 0);
  EXPECT_EQ(gamepad_on_port(3), nullptr);
  // Start at 1 so that the zeros below show that the call wrote them.
  uint16_t low = 1, high = 1;
  port_rumble_defaults(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
}

TEST_F(Gamepads, PreferenceMovesAGamepadToItsPort) {
  VirtualPad first(0x045E, 0x028E);
  VirtualPad second(0x054C, 0x09CC);
  // Written before the first add_controller, so that the preferences are there when the gamepad is
  // placed. Without them the first gamepad would get port 0.
  write_file("controller_ports.dat", ports_file(3, 1, PORT_GAMEPAD, guid_of(first), "").data);
  vantor::input::add_controller(first.id);
  vantor::input::add_controller(second.id);
  EXPECT_EQ(port_of(first), 1);
  // The second gamepad may land on any port but the one reserved for the first.
  EXPECT_NE(port_of(second), 1);
  EXPECT_EQ(gamepad_id_on_port(1), static_cast<int32_t>(first.id));
  uint16_t low = 0, high = 0;
  port_rumble_defaults(low, high);
  EXPECT_EQ(low, 300);
  EXPECT_EQ(high, 400);
  vantor::input::remove_controller(first.id);
  EXPECT_EQ(gamepad_on_port(1), nullptr);
}

TEST_F(Gamepads, PortWithoutGamepadKeepsNone) {
  VirtualPad first(0x045E, 0x028E);
  // Port 0 is where a lone gamepad would otherwise go. The preference keeps it empty and takes the
  // player index away, hence -1.
  write_file("controller_ports.dat", ports_file(2, 0, PORT_NO_GAMEPAD, "", "").data);
  vantor::input::add_controller(first.id);
  EXPECT_EQ(gamepad_on_port(0), nullptr);
  EXPECT_EQ(port_of(first), -1);
}

TEST_F(Gamepads, InvalidPreferenceFileIsIgnoredWithAWarning) {
  VirtualPad first(0x045E, 0x028E);
  // The file asks for port 0 to stay empty. Had it been used in spite of its version, the index at
  // the end would be -1, not 0.
  Bytes file = ports_file(4, 0, PORT_NO_GAMEPAD, "", "");
  write_file("controller_ports.dat", file.data);
  LogLines log;
  // The capture starts before add_controller because the file is read and reported there. The
  // failure is reported twice: the reason on stderr, the ignored file in the log.
  testing::internal::CaptureStderr();
  vantor::input::add_controller(first.id);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[input] " + (folder_ / "controller_ports.dat").string() +
                ": version 4 is neither 2 nor 3; no port preferences are used\n"),
            std::string::npos);
  EXPECT_TRUE(log.contains("Ignoring invalid controller port preference file '" +
                           (folder_ / "controller_ports.dat").string() + "'"));
  EXPECT_EQ(port_of(first), 0);
}

// A preference file no preference file could be (a device, a huge file) is
// refused from its size with a warning, before it is read.
TEST_F(Gamepads, AnOversizedPreferenceFileIsRefusedBeforeItIsRead) {
  VirtualPad first(0x045E, 0x028E);
  write_file("controller_ports.dat", {});
  // Extends the empty file to 6 GiB without writing data, which takes little disk space where
  // sparse files are supported. The 64-bit type is needed because 6 << 30 does not fit in a 32-bit
  // int.
  std::filesystem::resize_file(folder_ / "controller_ports.dat", uint64_t(6) << 30);
  LogLines log;
  vantor::input::add_controller(first.id);
  EXPECT_TRUE(log.contains("Ignoring input file '" + (folder_ / "controller_ports.dat").string() +
                           "': 6442450944 bytes; an input file is at most 65536"));
  EXPECT_EQ(port_of(first), 0);
}

TEST(PortMatch, GuidSerialAndStandIns) {
  // Vendor 0x045E, product 0x028E in the GUID's bytes 4..5 and 8..9.
  const std::string guid_a = "030000005e0400008e02000000000000";
  const std::string guid_b = "050000005e0400008e02000001000000";
  const std::string guid_c = "030000004c050000cc09000000000000";
  struct Case {
    std::string want_guid, want_serial, guid, serial;
    int level;
  };
  // Level 2 is the same GUID, with an equal serial if the preference names one. Level 1 is another
  // GUID with the same vendor, product and serial: guid_b differs from guid_a in bytes 0 and 12
  // alone. Level 0 is no match. Serials compare without case and punctuation, so "AB-CD" equals
  // "ab:cd". An empty wanted GUID matches nothing, and without a wanted serial a different GUID
  // cannot reach level 1.
  const Case cases[] = {
      {"", "", guid_a, "", 0},
      {guid_a, "", guid_a, "anything", 2},
      {guid_a, "AB-CD", guid_a, "ab:cd", 2},
      {guid_a, "AB-CD", guid_a, "ab:ce", 0},
      {guid_a, "AB-CD", guid_b, "abcd", 1},
      {guid_a, "AB-CD", guid_c, "abcd", 0},
      {guid_a, "", guid_b, "", 0},
  };
  for (const Case& c : cases) {
    PortPreference preference{PORT_GAMEPAD, c.want_guid, c.want_serial};
    EXPECT_EQ(port_match_level(preference, c.guid, c.serial), c.level) << c.want_serial << " " << c.serial;
  }
}

TEST_F(Gamepads, RumbleCommandsByKindOfGamepad) {
  VirtualPad pad(0x045E, 0x028E);
  VirtualPad adapter(0x057E, 0x0337);
  vantor::input::add_controller(pad.id);
  vantor::input::add_controller(adapter.id);
  // Fatal, because the commands below go to port 1 and would say nothing about the adapter if it
  // were elsewhere.
  ASSERT_EQ(gamepad_id_on_port(1), static_cast<int32_t>(adapter.id));
  // Command 1 starts the motor, 0 and 2 stop it, and the unknown 7 adds nothing to either list.
  for (uint32_t command : {1u, 0u, 2u, 7u}) {
    pad_control_motor(0, command);
    pad_control_motor(1, command);
  }
  pad_control_motor(3, 1);  // no gamepad: nothing
  // SDL passes a change of strengths on (the hard stop repeats the stop's).
  EXPECT_EQ(pad.rumbles, (std::vector<Rumble>{{0x7FFF, 0x7FFF}, {0, 0}}));
  // The adapter gets small codes in place of strengths, and its two stops differ: {0, 1} for
  // command 0 and {0, 0} for command 2.
  EXPECT_EQ(adapter.rumbles, (std::vector<Rumble>{{1, 1}, {0, 1}, {0, 0}}));
  // An id that belongs to no gamepad is answered with false.
  EXPECT_FALSE(gamepad_rumble(12345, 1, 1, 0));
  vantor::input::shutdown();
  EXPECT_EQ(pad.rumbles.back(), (Rumble{0, 0}));
}

TEST_F(Gamepads, RecordAddedAgainUnderItsIdReleasesTheOldHandle) {
  VirtualPad pad(0x045E, 0x028E);
  vantor::input::add_controller(pad.id);
  // SDL counts how often a gamepad is opened and closes it when the count is back at zero. The
  // second add therefore has to release the handle of the record it replaces, or the one remove
  // below would leave the gamepad open.
  vantor::input::add_controller(pad.id);
  vantor::input::remove_controller(pad.id);
  // Every reference the manager took is released: SDL has it closed.
  EXPECT_EQ(SDL_GetGamepadFromID(pad.id), nullptr);
}

TEST_F(Gamepads, VibrationOffStopsEveryPortAndHoldsBackRumble) {
  VirtualPad pad(0x045E, 0x028E);
  vantor::input::add_controller(pad.id);
  gx_hook_pad_motor(0, PAD_MOTOR_RUMBLE);
  // Switching vibration off sends a stop at once, so a motor that is already running does not run
  // on.
  pad_set_vibration(false);
  EXPECT_EQ(pad.rumbles, (std::vector<Rumble>{{0x7FFF, 0x7FFF}, {0, 0}}));
  // While vibration is off the rumble command is dropped, so the list stays at two entries.
  gx_hook_pad_motor(0, PAD_MOTOR_RUMBLE);
  EXPECT_EQ(pad.rumbles.size(), 2u);
  gx_hook_pad_motor(1, PAD_MOTOR_STOP);  // a stop goes through (no gamepad there)
  EXPECT_EQ(pad.rumbles.size(), 2u);
  pad_set_vibration(true);
  gx_hook_pad_motor(0, PAD_MOTOR_RUMBLE);
  EXPECT_EQ(pad.rumbles.back(), (Rumble{0x7FFF, 0x7FFF}));
}

TEST_F(Gamepads, ReadHookCopiesElevenBytesAndRunsTheFilter) {
  gx_hook_pad_init();
  // Four records of twelve bytes. The fill value makes a byte that the hook does not write
  // visible.
  uint8_t states[48];
  std::fill(std::begin(states), std::end(states), 0xAB);
  // The filter works on the states before the caller gets them. It changes the buttons of port 1
  // and leaves its error at -1, so both show up below.
  gx_set_pad_filter([](PadState* pads) {
    pads[1].buttons = 0x0800;
    return true;
  });
  gx_hook_pad_read(states);
  // The filter is global, so it is taken out before other tests read pads.
  gx_set_pad_filter(nullptr);
  const PadState* pads = reinterpret_cast<const PadState*>(states);
  EXPECT_EQ(pads[0].error, 0);
  EXPECT_EQ(pads[1].buttons, 0x0800);
  EXPECT_EQ(pads[1].error, -1);
  EXPECT_EQ(pads[2].pad, 0xAB);  // byte 11 keeps what the caller put there
}

TEST(PadFunctions, ForwardToThePadSlots) {
  test_support::SdkTestMachine m;
  // A slot without a set answer returns 0, which is why PADReset gives 0 here and PADRecalibrate
  // gives 1.
  test_support::HostHookRecorder recorder({18, 20, 21, 22, 23});
  recorder.set_answer(18, 1);
  EXPECT_EQ(m.call("PADInit").r3, 1u);
  EXPECT_EQ(m.call("PADReset", {0xF0000000}).r3, 0u);
  recorder.set_answer(21, 1);
  EXPECT_EQ(m.call("PADRecalibrate", {0x10000000}).r3, 1u);
  // PADControlMotor and PADSetSpec leave r3 alone, so it still holds the first argument, 2 and 5.
  EXPECT_EQ(m.call("PADControlMotor", {2, 1}).r3, 2u);
  EXPECT_EQ(m.call("PADSetSpec", {5}).r3, 5u);
  EXPECT_EQ(recorder.slots_called(), (std::vector<int>{18, 20, 21, 22, 23}));
  // Call 3 is PADControlMotor, counted from 0; both its arguments reach the slot in order.
  EXPECT_EQ(recorder.calls()[3].arguments, (std::vector<uint64_t>{2, 1}));
}

// A refused reset or recalibration still answers 1 while the run mashes its
// way to gameplay.
TEST(PadFunctions, ARefusedResetSucceedsWhileMashing) {
  test_support::SdkTestMachine m;
  test_support::HostHookRecorder recorder({20, 21});
  // The recorder refuses in both rounds, so the change from 0 to 1 comes from the switch alone.
  for (const bool mash : {false, true}) {
    hle_switches.mash_to_gameplay = mash;
    EXPECT_EQ(m.call("PADReset", {0xF0000000}).r3, mash ? 1u : 0u);
    EXPECT_EQ(m.call("PADRecalibrate", {0xF0000000}).r3, mash ? 1u : 0u);
  }
  // The switch is global and would otherwise change the answers in later tests.
  hle_switches.mash_to_gameplay = false;
}

// No recorder is installed here. The answers for an empty slot differ by function: 0 for PADInit,
// 1 for PADReset.
TEST(PadFunctions, EmptySlotsAnswerAsTheForwardersDo) {
  test_support::SdkTestMachine m;
  EXPECT_EQ(m.call("PADInit").r3, 0u);
  EXPECT_EQ(m.call("PADReset", {0xF0000000}).r3, 1u);
}

TEST(PadFunctions, FilledSlotsReachTheHookBodies) {
  HostHooks table{};
  pad_fill_host_hooks(table);
  EXPECT_EQ(table.pad_init, gx_hook_pad_init);
  EXPECT_EQ(table.pad_read, gx_hook_pad_read);
  // Recalibration shares the body of the reset.
  EXPECT_EQ(table.pad_recalibrate, gx_hook_pad_reset);
  EXPECT_TRUE(gx_hook_pad_reset(0xF0000000));
}

}  // namespace
