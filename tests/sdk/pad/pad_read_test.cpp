// The host pad read: stick and trigger arithmetic, the keyboard bindings and
// their file, virtual gamepads through their mappings and mapping files, and
// the port mask.
#include "sdk/pad/pad_read.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sdk/pad/devices/mapping.h"
#include "sdk/pad/pad_hooks.h"
#include "tests/sdk/pad/virtual_pad.h"

namespace {

using pad_test::Bytes;
using pad_test::FakeInput;
using pad_test::LogLines;
using pad_test::PadTest;
using pad_test::VirtualPad;

// Checks the host pad read from pure arithmetic up to whole port reads. The PadArithmetic tests
// feed SDL readings through a default ControllerMapping to pad_apply_gamepad_axes, with no device
// open. The PadRead tests use the fixture's fake keyboard, mouse and virtual gamepads, write a
// bindings or mapping file where they need one, and then read all four ports through
// pad_read_ports. Order matters there: a mapping file has to lie in the folder before its pad is
// added and read, and a bindings file before the first read or init. The byte builders below spell
// out both file layouts field by field.
ControllerMapping default_mapping() {
  GamepadRecord record;
  pad_reset_mapping_buttons(record);
  pad_reset_mapping_axes(record.mapping);
  return record.mapping;
}

// Negating -32768 gives 32768, one more than a positive SDL reading can be, so a flipped axis is
// cut to 32767.
int32_t capped(int32_t v) { return std::min(v, 32767); }

// The ten axis values of SDL readings through the default multipliers.
HostPadRecord read_axes(const ControllerMapping& m, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t l,
                        int32_t r) {
  // Each stick axis fills two slots, one per direction, with the reading negated for the opposite
  // one. For x = -32768 slot 0 holds -32768 and slot 1 holds 32767. SDL's y grows downward, so the
  // negated y comes first, as up. Slots 8 and 9 are the triggers.
  const int32_t v[MAPPING_AXES] = {x, capped(-x), capped(-y), y, rx, capped(-rx), capped(-ry), ry, l, r};
  HostPadRecord record{};
  pad_apply_gamepad_axes(m, v, record);
  return record;
}

// The expected values follow a division by 256: 8001 / 256 is 31. Downward y lands one lower, so
// 8001 gives -32 and 32767 gives -128. A reading of exactly 8000 still counts as inside the dead
// zone.
TEST(PadArithmetic, SticksThroughTheDefaultMapping) {
  const ControllerMapping m = default_mapping();
  ControllerMapping no_zone = m;
  // Without the dead zone the one-lower y shows at rest too: a centred stick reads -1, not 0.
  no_zone.dead_zone_on = 0;
  struct Case {
    const ControllerMapping* mapping;
    int32_t x, y;
    int stick_x, stick_y;
  };
  const Case cases[] = {
      {&m, 32767, 0, 127, 0},  {&m, -32768, 0, -127, 0},    {&m, 0, -32768, 0, 127}, {&m, 0, 32767, 0, -128},
      {&no_zone, 0, 0, 0, -1}, {&m, 8000, 0, 0, 0},         {&m, 8001, 0, 31, 0},    {&m, 0, 8000, 0, 0},
      {&m, 0, 8001, 0, -32},   {&no_zone, 8000, 0, 31, -1},
  };
  for (const Case& c : cases) {
    const HostPadRecord record = read_axes(*c.mapping, c.x, c.y, 0, 0, 0, 0);
    EXPECT_EQ(record.stick_x, c.stick_x) << c.x << "," << c.y;
    EXPECT_EQ(record.stick_y, c.stick_y) << c.x << "," << c.y;
  }
}

// Any nonzero byte turns on the left stick's zone, but the second stick needs exactly 1. With 2, a
// reading of 5000 is dropped on the left and gives 5000 / 256 = 19 on the right, whose resting y
// then reads -1.
TEST(PadArithmetic, SecondStickDeadZoneOnlyWhenTheByteIsOne) {
  ControllerMapping m = default_mapping();
  m.dead_zone_on = 2;
  const HostPadRecord record = read_axes(m, 5000, 0, 5000, 0, 0, 0);
  EXPECT_EQ(record.stick_x, 0);
  EXPECT_EQ(record.substick_x, 19);
  EXPECT_EQ(record.substick_y, -1);
}

// Up to 31150 the trigger is analog only, and 31150 / 128 gives 243. One step further the L bit
// 0x0040 is set and the analog value drops to 180, so the value does not rise steadily through the
// threshold.
TEST(PadArithmetic, TriggersAndTheirThresholds) {
  const ControllerMapping m = default_mapping();
  HostPadRecord at = read_axes(m, 0, 0, 0, 0, 31150, 0);
  EXPECT_EQ(at.buttons & 0x0040, 0);
  EXPECT_EQ(at.trigger_l, 243);
  HostPadRecord past = read_axes(m, 0, 0, 0, 0, 31151, 32767);
  EXPECT_EQ(past.buttons & 0x0060, 0x0060);
  EXPECT_EQ(past.trigger_l, 180);
  EXPECT_EQ(past.trigger_r, 180);
  ControllerMapping no_buttons = m;
  // With the switch off, a full pull sets no button and the analog value runs to the top: 32767 /
  // 128 is 255. A negative reading is held at 0 and does not wrap in the unsigned byte.
  no_buttons.triggers_as_buttons = 0;
  HostPadRecord full = read_axes(no_buttons, 0, 0, 0, 0, 32767, -5);
  EXPECT_EQ(full.buttons, 0);
  EXPECT_EQ(full.trigger_l, 255);
  EXPECT_EQ(full.trigger_r, 0);
  // A button record for L takes the press away from the trigger.
  ControllerMapping shoulder = m;
  // Record 6 is L in the button order. Once it names an SDL button, here 9, the left shoulder,
  // only that button may press L.
  shoulder.buttons[6].sdl_button = 9;
  EXPECT_EQ(read_axes(shoulder, 0, 0, 0, 0, 32767, 0).buttons & 0x0040, 0);
}

using PadRead = PadTest;

// Reads all four ports afresh on each call and returns one of them, so a test that needs several
// fields of the same moment has to keep the record. The mask is handed out only when asked for.
HostPadRecord read_port(int port, uint32_t* mask = nullptr) {
  HostPadRecord records[4] = {};
  const uint32_t result = pad_read_ports(records);
  if (mask != nullptr) *mask = result;
  return records[port];
}

// A connected port has error 0 and an empty one -1. The returned mask stays 0 although port 0 is
// connected, because only the keyboard serves it; a gamepad on port 0 sets 0x80000000 in a later
// test.
TEST_F(PadRead, FirstInitGivesPortZeroTheDefaultKeys) {
  ASSERT_TRUE(gx_hook_pad_init());
  // Room for four states of 12 bytes, filled by the hook as raw bytes and then viewed as PadState.
  uint8_t states[48] = {};
  EXPECT_EQ(gx_hook_pad_read(states), 0u);
  const PadState* pads = reinterpret_cast<const PadState*>(states);
  EXPECT_EQ(pads[0].error, 0);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(pads[p].error, -1) << p;
  // One key per row and everything it should cause. E, for example, sets both the L bit and a full
  // left trigger.
  struct Case {
    SDL_Scancode key;
    uint16_t buttons;
    int stick_x, stick_y, trigger_l;
  };
  const Case cases[] = {
      {SDL_SCANCODE_J, 0x0100, 0, 0, 0},   {SDL_SCANCODE_RETURN, 0x1000, 0, 0, 0},
      {SDL_SCANCODE_D, 0, 127, 0, 0},      {SDL_SCANCODE_W, 0, 0, 127, 0},
      {SDL_SCANCODE_E, 0x0040, 0, 0, 255}, {SDL_SCANCODE_LEFT, 0x0001, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeInput::keys[c.key] = true;
    const HostPadRecord r = read_port(0);
    EXPECT_EQ(r.buttons, c.buttons) << c.key;
    EXPECT_EQ(r.stick_x, c.stick_x) << c.key;
    EXPECT_EQ(r.stick_y, c.stick_y) << c.key;
    EXPECT_EQ(r.trigger_l, c.trigger_l) << c.key;
    // Released before the next row, or the keys would add up and later rows would see earlier
    // buttons.
    FakeInput::keys[c.key] = false;
  }
  // Opposite directions held together cancel to 0; neither one wins.
  FakeInput::keys[SDL_SCANCODE_A] = FakeInput::keys[SDL_SCANCODE_D] = true;
  EXPECT_EQ(read_port(0).stick_x, 0);
}

// Gives each port a different enabled byte to tell the cases apart: port 0 is off, port 1 has
// keys, port 2 is on without a key, and port 3 has the value 2.
TEST_F(PadRead, KeysOfTheBindingsFileAndTheMouse) {
  Bytes b;
  b.u32(KBND_MAGIC).u32(KBND_VERSION).pad_to(KBND_HEADER_BYTES);
  // A port's block is one enabled byte, then 12 buttons of 8 bytes (key, mask), then 10 axes of 8
  // bytes (key, axis index, filler): 1 + 96 + 80 = 177 bytes. The blocks follow each other without
  // alignment.
  for (int p = 0; p < 4; ++p) {
    b.u8(p == 1 || p == 2 ? 1 : p == 3 ? 2 : 0);
    for (int i = 0; i < MAPPING_BUTTONS; ++i) {
      // A key of -1 means unbound. Other negative numbers name mouse buttons, so the field is
      // signed although it is written as u32.
      int32_t key = -1;
      if (p == 1 && i == 0) key = -2;   // left mouse button presses A
      if (p == 1 && i == 1) key = 600;  // beyond the keyboard: never
      b.u32(static_cast<uint32_t>(key)).u32(PAD_BUTTON_ORDER[i]);
    }
    for (int i = 0; i < MAPPING_AXES; ++i)
      b.u32(static_cast<uint32_t>(p == 1 && i == 8 ? 30 : -1)).u16(i).u16(0);
  }
  write_file("keyboard_bindings.dat", b.data);
  FakeInput::mouse = 1;
  // Scancode 30 is bound to axis 8 of port 1, the left trigger, which a key drives straight to
  // 255.
  FakeInput::keys[30] = true;
  HostPadRecord records[4] = {};
  pad_read_ports(records);
  EXPECT_EQ(records[1].error, 0);
  // Only A is pressed. The record bound to key 600 must add nothing and must not index past the
  // key array.
  EXPECT_EQ(records[1].buttons, 0x0100);
  EXPECT_EQ(records[1].trigger_l, 255);
  EXPECT_EQ(records[2].error, -1);  // enabled without a key
  EXPECT_EQ(records[3].error, 0);   // enabled byte 2: connected, nothing read
  EXPECT_EQ(records[3].buttons, 0);
  EXPECT_EQ(records[0].error, -1);
  // The init hook gives the disabled port 0 its built-in keys.
  gx_hook_pad_init();
  // K is B in the built-in set, so 0x0200 shows that port 0 now has those keys although the file
  // had it disabled.
  FakeInput::keys[SDL_SCANCODE_K] = true;
  EXPECT_EQ(read_port(0).buttons, 0x0200);
}

// A refused file leaves the ports without bindings, yet init still gives port 0 its built-in keys.
// That is why port 1 ends at -1 and port 0 at 0.
TEST_F(PadRead, BadBindingsFileIsRefusedWithOneWarning) {
  LogLines log;
  Bytes b;
  // The magic is right and only the version differs, so the refusal has to name the version and
  // not the file's type.
  b.u32(KBND_MAGIC).u32(2).pad_to(740);
  write_file("keyboard_bindings.dat", b.data);
  testing::internal::CaptureStderr();
  gx_hook_pad_init();
  // The warning behind the renderer's switch, and one line at the default
  // level with the file's path and the reason.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[input] " + (folder_ / "keyboard_bindings.dat").string() +
                ": version mismatch (expected 3, got 2); no keyboard bindings are used\n"),
            std::string::npos);
  // Comparing the whole list, not searching it, proves that the refusal is logged a single time.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"keyboard_bindings.dat: version mismatch (expected 3, got 2)"});
  EXPECT_EQ(read_port(1).error, -1);
  EXPECT_EQ(read_port(0).error, 0);
}

// Follows one pad from being added to its port bytes. The record pointer is taken once and used
// across reads, since each read works on the same record.
TEST_F(PadRead, GamepadOnAPortThroughItsDefaultMapping) {
  VirtualPad pad(0x054C, 0x09CC);  // type 5: L and R only through the triggers
  ASSERT_EQ(vantor::input::add_controller(pad.id), static_cast<int32_t>(pad.id));
  GamepadRecord* record = gamepad_on_port(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type, 5);
  uint32_t mask = 0;
  HostPadRecord r = read_port(0, &mask);
  EXPECT_TRUE(record->mapping.loaded);
  // Port 0 is the top bit of the mask.
  EXPECT_EQ(mask, 0x80000000u);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.stick_x, 0);
  // The default dead zone is on, so a resting y reads 0 here and not -1.
  EXPECT_EQ(r.stick_y, 0);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
  r = read_port(0);
  // South gives A and the right shoulder gives Z. The left shoulder adds nothing, because this
  // type's L record holds no button.
  EXPECT_EQ(r.buttons, 0x0100 | 0x0010);
  EXPECT_EQ(r.stick_x, 127);
  EXPECT_EQ(r.stick_y, -128);
  // The trigger is set on the opened gamepad. At 32767 it is past the press threshold, so L
  // appears by way of the axis.
  pad.gamepad_axis(record->gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  EXPECT_EQ(read_port(0).buttons & 0x0040, 0x0040);
  EXPECT_EQ(read_port(1).error, -1);
}

// Buttons of both sources are joined: J gives A (0x0100) and east gives B (0x0200). D would push
// the stick to 127, but the resting gamepad stick replaces it.
TEST_F(PadRead, KeyboardAndGamepadOnOnePortCombineButtons) {
  gx_hook_pad_init();
  VirtualPad pad(0x045E, 0x028E);
  vantor::input::add_controller(pad.id);
  FakeInput::keys[SDL_SCANCODE_J] = true;
  FakeInput::keys[SDL_SCANCODE_D] = true;
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  const HostPadRecord r = read_port(0);
  EXPECT_EQ(r.buttons, 0x0300);
  EXPECT_EQ(r.stick_x, 0);  // the sticks are the gamepad's
}

// Builds a mapping file: header, one record or four, and a four-byte tail only in the
// single-record form. A record is 10 bytes of settings, 12 buttons of 8 bytes and 10 axes of 16,
// so 266 bytes. The two index arguments spoil one axis or one button record; -1 spoils none.
Bytes mapping_bytes(bool per_port, int bad_axis_record = -1, int zero_mask_record = -1) {
  Bytes b;
  b.u32(CTRL_MAGIC).u32(3).u8(per_port).pad_to(CTRL_HEADER_BYTES);
  const int records = per_port ? 4 : 1;
  for (int p = 0; p < records; ++p) {
    b.u8(0).u8(1).u16(100).u16(100).u16(1000).u16(1000);
    // A and B swapped: south presses B, east presses A.
    const int32_t sdl[MAPPING_BUTTONS] = {1, 0, 2, 3, 6, 10, 9, -1, 11, 12, 13, 14};
    for (int i = 0; i < MAPPING_BUTTONS; ++i)
      b.u32(static_cast<uint32_t>(sdl[i])).u16(i == zero_mask_record ? 0 : PAD_BUTTON_ORDER[i]).u16(0);
    const int32_t axis[MAPPING_AXES] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
    for (int i = 0; i < MAPPING_AXES; ++i) {
      // The multiplier flips the slots that hold the opposite direction, the same four that
      // read_axes negates.
      const int32_t mul = (i == 1 || i == 2 || i == 5 || i == 6) ? -1 : 1;
      b.u32(static_cast<uint32_t>(axis[i])).u32(static_cast<uint32_t>(mul)).u32(static_cast<uint32_t>(-1));
      // Record 3 then claims axis 4, which record 4 claims as well, so the axis list no longer
      // names each axis once.
      b.u16(i == bad_axis_record ? 4 : i).u16(0);
    }
  }
  if (!per_port) b.u16(500).u16(600);
  return b;
}

// Buttons and axes are checked apart: damage in one resets that part to its defaults and leaves
// the other part and the dead zones as the file has them.
TEST_F(PadRead, MappingFileIsReadOnceAndItsCorruptPartsReset) {
  VirtualPad pad(0x045E, 0x028E, "Pad/../x");
  const std::string name = pad_mapping_file_name("Pad/../x", 0x045E, 0x028E);
  // Each character that could form a path turns into an underscore, so "/../" becomes four, and
  // the ids follow as four hex digits each. The name therefore stays inside the mapping folder.
  EXPECT_EQ(name, "Pad____x_045E_028E.controller");
  write_file(name, mapping_bytes(false, 3, -1).data);
  LogLines log;
  vantor::input::add_controller(pad.id);
  GamepadRecord* record = gamepad_on_port(0);
  ASSERT_NE(record, nullptr);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  // The file swaps A and B, so south giving B proves that its buttons were used despite the bad
  // axis.
  EXPECT_EQ(read_port(0).buttons, 0x0200);  // the file's buttons stay
  EXPECT_EQ(record->mapping.left_dead_zone, 100);
  EXPECT_EQ(record->mapping.rumble_low, 500);
  EXPECT_EQ(record->mapping.axes[3].pad_axis, 3);  // axes back to defaults
  EXPECT_TRUE(log.contains("__PADLoadMapping port=0: corrupt axis data in file, resetting axes to defaults"));

  // A zero mask resets the buttons and keeps the axes.
  write_file(name, mapping_bytes(false, -1, 6).data);
  // The flag marks the mapping as already loaded, so it is cleared before the direct call that
  // should take in the rewritten file.
  record->mapping.loaded = false;
  __PADLoadMapping(*record);
  EXPECT_EQ(record->mapping.buttons[0].sdl_button, 0);
  // The default for L on this pad is no button, where the file had 9; record 0 likewise goes from
  // the file's 1 back to 0.
  EXPECT_EQ(record->mapping.buttons[6].sdl_button, -1);
  EXPECT_EQ(record->mapping.left_dead_zone, 100);
  EXPECT_TRUE(log.contains("corrupt button data in file, resetting buttons to defaults"));
}

// A record alone takes 266 bytes, so 200 cannot hold one. Nothing of the cut file may be applied:
// the dead zone stays 8000, not 100. The mapping still counts as loaded.
TEST_F(PadRead, RefusedMappingFileKeepsTheDefaults) {
  VirtualPad pad(0x045E, 0x028E, "Short");
  std::vector<uint8_t> bytes = mapping_bytes(false).data;
  bytes.resize(200);
  write_file(pad_mapping_file_name("Short", 0x045E, 0x028E), bytes);
  LogLines log;
  vantor::input::add_controller(pad.id);
  read_port(0);
  const GamepadRecord* record = gamepad_on_port(0);
  EXPECT_TRUE(record->mapping.loaded);
  EXPECT_EQ(record->mapping.left_dead_zone, 8000);
  EXPECT_EQ(record->mapping.buttons[0].sdl_button, 0);
  EXPECT_TRUE(log.contains("truncated"));
}

// The two rows of type 7 differ only in product, so the type alone does not settle the defaults.
// -1 leaves L or R without a button. The masks keep one fixed order for each type; only the SDL
// buttons change.
TEST(PadMapping, ButtonDefaultsByType) {
  struct Case {
    int type;
    uint16_t product;
    int32_t sdl[MAPPING_BUTTONS];  // A B X Y Start Z L R up down left right
  };
  const Case cases[] = {
      {5, 0x09CC, {0, 1, 2, 3, 6, 10, -1, -1, 11, 12, 13, 14}},
      {7, 0x2073, {0, 2, 1, 3, 6, 4, 9, 10, 11, 12, 13, 14}},
      {7, 0x2009, {0, 1, 2, 3, 6, 10, -1, -1, 11, 12, 13, 14}},
      {11, 0x0337, {0, 2, 1, 3, 6, 10, 22, 23, 11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    GamepadRecord record;
    // Type and product are set by hand, so the reset is tested without a device.
    record.type = c.type;
    record.product = c.product;
    pad_reset_mapping_buttons(record);
    for (int i = 0; i < MAPPING_BUTTONS; ++i) {
      EXPECT_EQ(record.mapping.buttons[i].sdl_button, c.sdl[i]) << c.type << " " << i;
      EXPECT_EQ(record.mapping.buttons[i].pad_mask, PAD_BUTTON_ORDER[i]);
    }
  }
}

// This product is recognised when the pad is added, before any read: the adapter flag is set and
// its triggers no longer press L and R by their travel.
TEST_F(PadRead, AdapterAndSwitchProductDoNotTurnTriggersIntoButtons) {
  VirtualPad adapter(0x057E, 0x0337);
  vantor::input::add_controller(adapter.id);
  GamepadRecord* record = gamepad_on_port(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->adapter, 1);
  EXPECT_EQ(record->mapping.triggers_as_buttons, 0);
}

}  // namespace
