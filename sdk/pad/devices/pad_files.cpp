// Readers of controller_ports.dat, *.controller and keyboard_bindings.dat.
#include "sdk/pad/devices/pad_files.h"

#include <fmt/format.h>

namespace {

// Little-endian reads inside a checked buffer; a read past the end marks the
// reader failed and gives 0.
class LeReader {
 public:
  explicit LeReader(std::span<const uint8_t> bytes, size_t at = 0) : bytes_(bytes), at_(at) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  // The position is compared with the size first, because the subtraction is unsigned and would
  // wrap for a reader that starts past the end.
  bool has(uint64_t count) const { return ok_ && at_ <= bytes_.size() && bytes_.size() - at_ >= count; }
  // A failure sticks: has() is false from then on, so every later read gives 0 too. A caller can
  // read several fields and check ok() once, but must do so before it trusts a 0.
  uint64_t read(int width) {
    if (!has(static_cast<uint64_t>(width))) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    // The lowest byte comes first: 43 50 52 54 in hex gives 0x54525043, the CPRT magic. Widening
    // before the shift keeps high bytes out of the sign bit of an int.
    for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes_[at_ + i]) << (8 * i);
    at_ += static_cast<size_t>(width);
    return value;
  }
  uint8_t u8() { return static_cast<uint8_t>(read(1)); }
  uint16_t u16() { return static_cast<uint16_t>(read(2)); }
  uint32_t u32() { return static_cast<uint32_t>(read(4)); }
  int32_t s32() { return static_cast<int32_t>(u32()); }
  std::string text(uint64_t length) {
    // Checked before the string is built, so a huge length in the file causes no allocation.
    if (!has(length)) {
      ok_ = false;
      return {};
    }
    std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return out;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
  bool ok_ = true;
};

// Reads field by field in file order: 10 bytes of settings, 12 buttons of 8 bytes and 10 axes of
// 16, together the 266 of CTRL_RECORD_BYTES. It reports no failure, so the caller must have
// checked the size. Changing a field here means changing that constant.
void read_mapping_record(LeReader& in, ControllerMapping& m) {
  m.triggers_as_buttons = in.u8();
  m.dead_zone_on = in.u8();
  m.left_dead_zone = in.u16();
  m.right_dead_zone = in.u16();
  m.l_threshold = in.u16();
  m.r_threshold = in.u16();
  for (MappingButton& b : m.buttons) {
    b.sdl_button = in.s32();
    b.pad_mask = in.u16();
    b.reserved = in.u16();
  }
  for (MappingAxis& a : m.axes) {
    a.sdl_axis = in.s32();
    a.multiplier = in.s32();
    a.sdl_button = in.s32();
    a.pad_axis = static_cast<int16_t>(in.u16());
    a.reserved = in.u16();
  }
}

}  // namespace

// Also serves as a check on files: parse_keyboard_bindings expects the mask at each position to
// equal this entry, so reordering the table would make existing key files count as corrupt.
const uint16_t PAD_BUTTON_ORDER[MAPPING_BUTTONS] = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0010,
                                                    0x0040, 0x0020, 0x0008, 0x0004, 0x0001, 0x0002};

// The strings make the length of a port entry variable, so no total size can be checked up front;
// each step checks the reader instead. Bytes after the last field are ignored.
std::string parse_controller_ports(std::span<const uint8_t> bytes, ControllerPorts& out) {
  LeReader in(bytes);
  const uint32_t magic = in.u32();
  const uint32_t version = in.u32();
  if (!in.ok()) return fmt::format("the file has {} bytes, fewer than its 8-byte header", bytes.size());
  if (magic != CPRT_MAGIC) return fmt::format("magic {:08x} is not CPRT", magic);
  if (version != 2 && version != 3) return fmt::format("version {} is neither 2 nor 3", version);
  ControllerPorts ports;
  for (int p = 0; p < 4; ++p) {
    PortPreference& port = ports.ports[p];
    port.kind = in.u8();
    // A failed read gives 0, which is also PORT_NO_PREFERENCE, so the value alone cannot show that
    // the file ended.
    if (!in.ok()) return fmt::format("the file ends inside port {}", p);
    if (port.kind > PORT_GAMEPAD) return fmt::format("port {} has kind {}, above 2", p, port.kind);
    for (std::string* field : {&port.guid, &port.serial}) {
      const uint32_t length = in.u32();
      if (!in.ok()) return fmt::format("the file ends inside port {}", p);
      if (length > CPRT_STRING_MAX)
        return fmt::format("port {} has a string of {} bytes, above 256", p, length);
      *field = in.text(length);
      if (!in.ok()) return fmt::format("the file ends inside port {}", p);
    }
  }
  // A version 2 file ends after the ports and leaves both strengths at 0.
  if (version == 3) {
    ports.rumble_low = in.u16();
    ports.rumble_high = in.u16();
    if (!in.ok()) return "the file ends before its rumble strengths";
  }
  // The only write to the caller's object, reached once every field has been read.
  out = std::move(ports);
  return {};
}

std::string parse_controller_mapping(std::span<const uint8_t> bytes, int port, ControllerMapping& mapping) {
  LeReader in(bytes);
  const uint32_t magic = in.u32();
  if (!in.ok() || magic != CTRL_MAGIC) return "Invalid controller mapping magic!";
  const uint32_t version = in.u32();
  if (!in.ok() || (version != 3 && version != 4))
    return fmt::format("Invalid controller mapping version! (Expected {0}..{1}, found {2})", 3, 4, version);
  // A 1 means four records, one for each port; any other value means a single record shared by
  // all. If this byte is absent the read gives 0, and the size check below refuses the file.
  const bool per_port = in.u8() == 1;
  // Needed because the port comes from an SDL player index, which can be above 3. It applies to
  // files with a shared record too.
  if (port < 0 || port > 3) return fmt::format("port {} is not 0..3", port);
  // With per-port records, port 2 starts at 32 + 2 * 266 = 564 and needs 830 bytes. A shared
  // record starts at 32 and needs 302 bytes in version 3 or 303 in version 4, for the two rumble
  // strengths and the extra byte.
  const size_t record = CTRL_HEADER_BYTES + (per_port ? CTRL_RECORD_BYTES * static_cast<size_t>(port) : 0);
  const size_t needed = record + CTRL_RECORD_BYTES + (per_port ? 0 : version == 4 ? 5 : 4);
  if (bytes.size() < needed)
    return fmt::format("controller mapping of {} bytes is truncated (needs {} for port {})", bytes.size(),
                       needed, port);
  // Starts from the caller's values, so what the file does not hold survives: the loaded flag, and
  // the rumble strengths when the records are per port.
  ControllerMapping m = mapping;
  LeReader body(bytes, record);
  read_mapping_record(body, m);
  if (!per_port) {
    m.rumble_low = body.u16();
    m.rumble_high = body.u16();
    if (version == 4) m.extra = body.u8();
  }
  mapping = m;
  return {};
}

void keyboard_bindings_defaults(KeyboardBindings& bindings) {
  // KeyboardBindings has no default member values, so a new object needs this call before it is
  // read or copied.
  for (KeyboardPort& port : bindings.ports) {
    for (int i = 0; i < MAPPING_BUTTONS; ++i) port.buttons[i] = {-1, PAD_BUTTON_ORDER[i]};
    for (int i = 0; i < MAPPING_AXES; ++i) port.axes[i] = {-1, static_cast<uint16_t>(i), 0};
    port.enabled = 0;
  }
}

std::string parse_keyboard_bindings(std::span<const uint8_t> bytes, KeyboardBindings& bindings,
                                    std::string* warnings) {
  LeReader in(bytes);
  const uint32_t magic = in.u32();
  if (!in.ok() || magic != KBND_MAGIC) return "keyboard_bindings.dat: invalid magic";
  const uint32_t version = in.u32();
  if (!in.ok() || version != KBND_VERSION)
    return fmt::format("keyboard_bindings.dat: version mismatch (expected {}, got {})", KBND_VERSION,
                       version);
  // 32 + 4 * 177 = 740 bytes. A port is 1 byte for enabled, 12 buttons of 8 and 10 axes of 8. As
  // the size is known to suffice, the reads below need no check of their own.
  constexpr size_t needed = KBND_HEADER_BYTES + 4 * KBND_PORT_BYTES;
  if (bytes.size() < needed)
    return fmt::format("keyboard_bindings.dat: truncated ({} bytes, needs {})", bytes.size(), needed);
  KeyboardBindings read = bindings;
  std::string notes;
  LeReader body(bytes, KBND_HEADER_BYTES);
  for (int p = 0; p < 4; ++p) {
    KeyboardPort& port = read.ports[p];
    port.enabled = body.u8();
    for (KeyButton& b : port.buttons) {
      b.key = body.s32();
      b.pad_mask = body.u32();
    }
    for (KeyAxis& a : port.axes) {
      a.key = body.s32();
      a.axis = body.u16();
      a.magnitude = static_cast<int16_t>(body.u16());
    }
    bool buttons_ok = true;
    // Only the low 16 bits of the stored mask are compared; the upper ones are kept but do not
    // make it corrupt.
    for (int i = 0; i < MAPPING_BUTTONS; ++i)
      buttons_ok &= (port.buttons[i].pad_mask & 0xFFFF) == PAD_BUTTON_ORDER[i];
    // Buttons and axes are judged apart, so bad masks cost this port its button keys but not its
    // axis keys, and leave the other ports alone.
    if (!buttons_ok) {
      notes += fmt::format(
          "keyboard_bindings.dat port={}: corrupt button identifiers, resetting to defaults\n", p);
      for (int i = 0; i < MAPPING_BUTTONS; ++i) port.buttons[i] = {-1, PAD_BUTTON_ORDER[i]};
    }
    bool axes_ok = true;
    for (int i = 0; i < MAPPING_AXES; ++i) axes_ok &= port.axes[i].axis == i;
    if (!axes_ok) {
      notes +=
          fmt::format("keyboard_bindings.dat port={}: corrupt axis identifiers, resetting to defaults\n", p);
      for (int i = 0; i < MAPPING_AXES; ++i) port.axes[i] = {-1, static_cast<uint16_t>(i), 0};
    }
    // Has to come after the resets, which unbind keys: an enabled port that lost both parts ends
    // up disabled. Mouse buttons, -2 to -6, count as keys here.
    bool any_key = false;
    for (const KeyButton& b : port.buttons) any_key |= b.key != -1;
    for (const KeyAxis& a : port.axes) any_key |= a.key != -1;
    if (port.enabled == 1 && !any_key) port.enabled = 0;
  }
  bindings = read;
  // Replaces the caller's text, with an empty string if there was nothing to note. A refused file
  // returns earlier and leaves it as it was.
  if (warnings != nullptr) *warnings = std::move(notes);
  return {};
}

int controller_ports_fuzz_one(const uint8_t* data, size_t size) {
  ControllerPorts ports;
  parse_controller_ports(std::span<const uint8_t>(data, size), ports);
  return 0;
}

int controller_mapping_fuzz_one(const uint8_t* data, size_t size) {
  // The record offset and the size needed depend on the port, so the same bytes are tried for all
  // four.
  for (int port = 0; port < 4; ++port) {
    ControllerMapping mapping;
    parse_controller_mapping(std::span<const uint8_t>(data, size), port, mapping);
  }
  return 0;
}

int keyboard_bindings_fuzz_one(const uint8_t* data, size_t size) {
  KeyboardBindings bindings;
  // Needed first, since the parser copies the bindings it is given before it fills them.
  keyboard_bindings_defaults(bindings);
  std::string warnings;
  parse_keyboard_bindings(std::span<const uint8_t>(data, size), bindings, &warnings);
  return 0;
}
