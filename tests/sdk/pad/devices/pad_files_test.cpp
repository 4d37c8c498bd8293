// The readers of controller_ports.dat, *.controller and
// keyboard_bindings.dat over bytes built here, and the fuzzing entries over
// their seed corpora.
#include "sdk/pad/devices/pad_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sdk/pad/virtual_pad.h"

namespace {

using pad_test::Bytes;

// The parameters change port 1 alone. Port 2 holds kind 1, which reads as PORT_NO_GAMEPAD, and
// ports 0 and 3 hold kind 0, no preference. Text of a different length in each record makes a
// reader that loses its place fail on the next port.
Bytes ports_file(uint32_t version, uint32_t kind1 = 2, uint32_t guid_length = 32) {
  Bytes b;
  b.u32(CPRT_MAGIC).u32(version);
  b.u8(0).text("").text("");
  b.u8(kind1).text(std::string(guid_length, 'a')).text("AB-CD");
  b.u8(1).text("").text("");
  b.u8(0).text("").text("");
  if (version == 3) b.u16(1000).u16(2000);
  return b;
}

TEST(ControllerPortsFile, ReadsPortsAndRumble) {
  ControllerPorts ports;
  ASSERT_EQ(parse_controller_ports(ports_file(3).data, ports), "");
  EXPECT_EQ(ports.ports[1].kind, PORT_GAMEPAD);
  EXPECT_EQ(ports.ports[1].guid, std::string(32, 'a'));
  EXPECT_EQ(ports.ports[1].serial, "AB-CD");
  EXPECT_EQ(ports.ports[2].kind, PORT_NO_GAMEPAD);
  EXPECT_EQ(ports.rumble_low, 1000);
  EXPECT_EQ(ports.rumble_high, 2000);
  // Version 2 has no rumble fields, so both strengths come out as 0 and the shorter file is not
  // taken for a truncated one.
  ControllerPorts v2;
  ASSERT_EQ(parse_controller_ports(ports_file(2).data, v2), "");
  EXPECT_EQ(v2.rumble_low, 0);
  EXPECT_EQ(v2.rumble_high, 0);
}

TEST(ControllerPortsFile, RefusesBadFilesAndChangesNothing) {
  std::vector<uint8_t> truncated = ports_file(3).data;
  // Drops half of the last field, so the file fails only after the four ports and the first
  // strength were there to read. A parser that stored values as it went would leave them in the
  // result.
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> bad_magic = ports_file(3).data;
  bad_magic[0] = 'X';
  const std::vector<uint8_t> cases[] = {
      ports_file(4).data, ports_file(3, 3).data, ports_file(3, 2, 300).data, truncated, bad_magic, {},
  };
  for (const std::vector<uint8_t>& bytes : cases) {
    ControllerPorts ports;
    // A marker that the file's 1000 would overwrite if a refused file were stored in part.
    ports.rumble_low = 7;
    EXPECT_NE(parse_controller_ports(bytes, ports), "");
    EXPECT_EQ(ports.rumble_low, 7);
    EXPECT_EQ(ports.ports[1].kind, PORT_NO_PREFERENCE);
  }
  ControllerPorts ports;
  // A string of 256 is still accepted, while the 300 above is refused.
  EXPECT_EQ(parse_controller_ports(ports_file(3, 2, 256).data, ports), "");
}

// A mapping record whose fields are told apart by `seed`.
Bytes& mapping_record(Bytes& b, uint32_t seed, int bad_axis = -1, int bad_button = -1) {
  // The second byte is read back as dead_zone_on, and the first 16-bit value as left_dead_zone. A
  // record takes 10 + 12 * 8 + 10 * 16 = 266 bytes: this head, then the buttons, then the axes.
  b.u8(0).u8(2).u16(100 + seed).u16(200 + seed).u16(300 + seed).u16(400 + seed);
  for (int i = 0; i < MAPPING_BUTTONS; ++i)
    b.u32(seed + i).u16(i == bad_button ? 0 : PAD_BUTTON_ORDER[i]).u16(0);
  for (int i = 0; i < MAPPING_AXES; ++i)
    b.u32(i).u32(static_cast<uint32_t>(-1)).u32(0xFFFFFFFF).u16(i == bad_axis ? 4 : i).u16(0);
  return b;
}

// A per-port file holds one record for each port and nothing after them. A shared file holds one
// record followed by the rumble strengths, and version 4 adds one more byte.
Bytes mapping_file(uint32_t version, bool per_port, int ports = 1) {
  Bytes b;
  b.u32(CTRL_MAGIC).u32(version).u8(per_port ? 1 : 0).pad_to(CTRL_HEADER_BYTES);
  // The seed grows by 10 for each port, so a value shows which record it was read from.
  for (int p = 0; p < ports; ++p) mapping_record(b, 10 * p);
  if (!per_port) {
    b.u16(1111).u16(2222);
    if (version == 4) b.u8(9);
  }
  return b;
}

TEST(ControllerMappingFile, PerPortRecordsAndRumble) {
  ControllerMapping m;
  // Port 2 was written with seed 20, so its dead zone is 100 + 20 = 120 and its first button is
  // 20.
  ASSERT_EQ(parse_controller_mapping(mapping_file(3, true, 4).data, 2, m), "");
  EXPECT_EQ(m.left_dead_zone, 120);  // the record at 32 + 266 * 2 = 564
  EXPECT_EQ(m.buttons[0].sdl_button, 20);
  EXPECT_EQ(m.dead_zone_on, 2);
  // A per-port file carries no rumble, so the default stays.
  EXPECT_EQ(m.rumble_low, 0x7FFF);
  ControllerMapping v3;
  ASSERT_EQ(parse_controller_mapping(mapping_file(3, false).data, 0, v3), "");
  EXPECT_EQ(v3.rumble_low, 1111);
  EXPECT_EQ(v3.rumble_high, 2222);
  EXPECT_EQ(v3.extra, 0);
  ControllerMapping v4;
  ASSERT_EQ(parse_controller_mapping(mapping_file(4, false).data, 0, v4), "");
  EXPECT_EQ(v4.extra, 9);
  // Written as an unsigned 0xFFFFFFFF and read back as a signed value.
  EXPECT_EQ(v4.axes[1].multiplier, -1);
}

TEST(ControllerMappingFile, RefusesBadFiles) {
  std::vector<uint8_t> lrtc = mapping_file(3, false).data;
  std::copy_n("LRTC", 4, lrtc.begin());
  std::vector<uint8_t> short_v4 = mapping_file(4, false).data;
  // Removes the byte that version 4 adds, which leaves the length of a version 3 file. The length
  // check therefore has to depend on the version.
  short_v4.pop_back();
  const struct {
    std::vector<uint8_t> bytes;
    int port;
    const char* message;
  } cases[] = {
      {mapping_file(5, false).data, 0, "Invalid controller mapping version! (Expected 3..4, found 5)"},
      {lrtc, 0, "Invalid controller mapping magic!"},
      {short_v4, 0, "truncated"},
      {mapping_file(3, true, 2).data, 2, "truncated"},
      {{}, 0, "Invalid controller mapping magic!"},
  };
  for (const auto& c : cases) {
    ControllerMapping m;
    EXPECT_NE(parse_controller_mapping(c.bytes, c.port, m).find(c.message), std::string::npos) << c.message;
    // The defaults of a fresh mapping survive a refused file.
    EXPECT_EQ(m.left_dead_zone, 8000);
    EXPECT_EQ(m.rumble_low, 0x7FFF);
  }
}

// Port 0 is enabled and has the keys 4 to 15 on its twelve buttons. The other ports are disabled
// and hold -1, which stands for no key. The button masks and axis numbers follow the fixed order
// that the reader checks.
Bytes keyboard_file(uint32_t version = KBND_VERSION) {
  Bytes b;
  b.u32(KBND_MAGIC).u32(version).pad_to(KBND_HEADER_BYTES);
  for (int p = 0; p < 4; ++p) {
    b.u8(p == 0 ? 1 : 0);
    for (int i = 0; i < MAPPING_BUTTONS; ++i)
      b.u32(p == 0 ? 4 + i : static_cast<uint32_t>(-1)).u32(PAD_BUTTON_ORDER[i]);
    for (int i = 0; i < MAPPING_AXES; ++i) b.u32(static_cast<uint32_t>(-1)).u16(i).u16(127);
  }
  return b;
}

// A port takes 1 + 12 * 8 + 10 * 8 = 177 bytes after a header of 32, so port 3 starts at 32 + 3 *
// 177 = 563.
size_t port_at(int port) { return KBND_HEADER_BYTES + KBND_PORT_BYTES * static_cast<size_t>(port); }

TEST(KeyboardBindingsFile, ReadsPortsAndResetsCorruptParts) {
  Bytes file = keyboard_file();
  file.data[port_at(1)] = 1;                   // enabled without a key: disabled
  file.data[port_at(3)] = 2;                   // any non-zero enabled byte stays
  file.data[port_at(2) + 1 + 4] = 0x55;        // a wrong button mask
  // 97 is the enabled byte and twelve buttons of 8 bytes; 8 * 3 skips three axes and 4 skips the
  // key of axis 3.
  file.data[port_at(0) + 97 + 8 * 3 + 4] = 7;  // axis 3 holds id 7
  KeyboardBindings bindings;
  keyboard_bindings_defaults(bindings);
  std::string warnings;
  ASSERT_EQ(parse_keyboard_bindings(file.data, bindings, &warnings), "");
  EXPECT_EQ(bindings.ports[0].enabled, 1);
  // The axes of port 0 are reset, but its buttons keep the keys from the file: the two parts are
  // checked apart.
  EXPECT_EQ(bindings.ports[0].buttons[0].key, 4);
  EXPECT_EQ(bindings.ports[0].axes[3].axis, 3);
  // The file held 127; the reset puts back the default along with the right axis number.
  EXPECT_EQ(bindings.ports[0].axes[3].magnitude, 0);
  EXPECT_EQ(bindings.ports[1].enabled, 0);
  // Port 3 has no key either, yet its 2 stays, so a missing key disables a port whose byte is 1,
  // as on port 1.
  EXPECT_EQ(bindings.ports[3].enabled, 2);
  EXPECT_EQ(bindings.ports[2].buttons[0].pad_mask, 0x0100u);
  // The comparison is exact, so it also shows that disabling port 1 gives no warning.
  EXPECT_EQ(warnings,
            "keyboard_bindings.dat port=0: corrupt axis identifiers, resetting to defaults\n"
            "keyboard_bindings.dat port=2: corrupt button identifiers, resetting to defaults\n");
}

TEST(KeyboardBindingsFile, RefusesBadFilesWhole) {
  std::vector<uint8_t> truncated = keyboard_file().data;
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> bad_magic = keyboard_file().data;
  bad_magic[3] = 0;
  const struct {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {keyboard_file(2).data, "keyboard_bindings.dat: version mismatch (expected 3, got 2)"},
      {bad_magic, "keyboard_bindings.dat: invalid magic"},
      {truncated, "keyboard_bindings.dat: truncated (739 bytes, needs 740)"},
  };
  for (const auto& c : cases) {
    KeyboardBindings bindings;
    keyboard_bindings_defaults(bindings);
    // The warnings pointer may be null. A refused file is described by the returned text.
    EXPECT_EQ(parse_keyboard_bindings(c.bytes, bindings, nullptr), c.message);
    // The file would have given 1 and key 4, so these defaults show that nothing of it was stored.
    EXPECT_EQ(bindings.ports[0].enabled, 0);
    EXPECT_EQ(bindings.ports[0].buttons[0].key, -1);
  }
}

// Writes the seed corpora when KV_WRITE_PAD_SEEDS names the corpus folder;
// otherwise runs every seed through the fuzzing entries.
TEST(PadFilesFuzz, SeedsRunThroughTheFuzzingEntries) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // Fatal, because building a path from a null pointer is undefined.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path corpus = std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus";
  // The loop over the seeds runs after this block as well. It reads the corpus in the source tree,
  // so new seeds are run at once only if the variable names that same folder.
  if (const char* out = std::getenv("KV_WRITE_PAD_SEEDS")) {
    // Creates missing folders and replaces a seed of the same name. Binary mode keeps the bytes
    // unchanged on every platform.
    auto write = [&](const char* dir, const char* name, const std::vector<uint8_t>& bytes) {
      std::filesystem::create_directories(std::filesystem::path(out) / dir);
      std::ofstream file(std::filesystem::path(out) / dir / name, std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("controller_ports", "v3", ports_file(3).data);
    write("controller_ports", "v2", ports_file(2).data);
    write("controller_ports", "long_string", ports_file(3, 2, 300).data);
    write("controller_mapping", "per_port", mapping_file(3, true, 4).data);
    write("controller_mapping", "v4", mapping_file(4, false).data);
    write("controller_mapping", "v3", mapping_file(3, false).data);
    write("keyboard_bindings", "v3", keyboard_file().data);
    write("keyboard_bindings", "v2", keyboard_file(2).data);
    // Port 2 starts at 32 + 2 * 177 = 386, so a cut at 400 ends 14 bytes into its record, within
    // the second button.
    std::vector<uint8_t> half = keyboard_file().data;
    half.resize(400);
    write("keyboard_bindings", "truncated", half);
  }
  const struct {
    const char* dir;
    int (*entry)(const uint8_t*, size_t);
  } targets[] = {
      {"controller_ports", controller_ports_fuzz_one},
      {"controller_mapping", controller_mapping_fuzz_one},
      {"keyboard_bindings", keyboard_bindings_fuzz_one},
  };
  for (const auto& target : targets) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / target.dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      // The extra parentheses keep this from being parsed as a function declaration.
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The entries return 0 for refused input too; some of the seeds, such as long_string, are
      // files the parsers turn down.
      EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
      ++count;
    }
    // The block above writes three seeds for each target. Without this check an empty folder would
    // pass with nothing run.
    EXPECT_GE(count, 3) << target.dir;
    // A null pointer with length 0 is a valid empty input for an entry.
    EXPECT_EQ(target.entry(nullptr, 0), 0);
  }
}

}  // namespace
