// The FIFO dump's frames and the demo's commands; see demo_stream.h.
#include "tests/demo/demo_stream.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Rebuilds the bytes of each frame from the text of a FIFO dump, then walks one frame's bytes,
// command by command, into draws, copies and counters. The two public functions share no state: a
// caller picks a frame from the first and hands it to the second. The big-endian reader does no
// bounds check, so the walk confirms the length before each read.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

DumpedFrames read_fifo_dump(const std::string& text) {
  DumpedFrames out;
  // A frame is open from the start, so bytes ahead of the first present have somewhere to go and
  // back() below is valid.
  out.frames.emplace_back();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("---- present", 0) == 0) {
      out.frames.emplace_back();
      out.last_complete = true;
      continue;
    }
    if (line.rfind("----", 0) == 0) continue;
    // "<position> <size> <hex value> pc=... lr=...", " (into RAM)" for a
    // store that went to memory instead of the graphics processor.
    if (line.find("(into RAM)") != std::string::npos) continue;
    std::istringstream fields(line);
    unsigned long long position = 0;
    unsigned size = 0;
    std::string hex;
    // Eight bytes is the most the 64-bit value can hold; lines that do not parse are skipped.
    if (!(fields >> position >> size >> hex) || size == 0 || size > 8) continue;
    const unsigned long long value = std::strtoull(hex.c_str(), nullptr, 16);
    // Most significant byte first: size 2 with value 1234 pushes 0x12, then 0x34.
    for (unsigned k = 0; k < size; ++k) out.frames.back().push_back(uint8_t(value >> (8 * (size - 1 - k))));
    out.last_complete = false;
  }
  // The last present opened a frame that got no bytes; dropping it leaves the completed frame at
  // the back.
  if (out.last_complete) out.frames.pop_back();
  return out;
}

WalkedFrame walk_demo_frame(const std::vector<uint8_t>& b) {
  WalkedFrame out;
  float matrix0[12] = {};
  uint32_t copy_destination = 0;
  size_t at = 0;
  auto need = [&](size_t n) {
    // On failure ok stays false, but what was gathered before the cut remains in the result.
    if (at + n <= b.size()) return true;
    out.error = "command cut short at byte " + std::to_string(at);
    return false;
  };
  while (at < b.size()) {
    const uint8_t op = b[at++];
    if (op == 0x00) continue;
    if (op == 0x08) {
      if (!need(5)) return out;
      at += 5;
    } else if (op == 0x10) {
      if (!need(4)) return out;
      const uint32_t head = be32(b, at);
      at += 4;
      // The upper half holds the count less one: 0x000B0000 loads 12 words from address 0.
      const uint32_t count = (head >> 16) + 1, address = head & 0xFFFF;
      if (!need(4 * size_t{count})) return out;
      for (uint32_t k = 0; k < count; ++k) {
        if (address + k < 12) matrix0[address + k] = as_float(be32(b, at + 4 * k));
      }
      at += 4 * size_t{count};
    } else if (op == 0x61) {
      if (!need(4)) return out;
      const uint32_t word = be32(b, at);
      at += 4;
      const uint32_t reg = word >> 24, value = word & 0xFFFFFF;
      if (reg == 0x94) out.texture_address = value << 5;
      // Kept until a write to 0x52 records the copy, so the destination must come earlier in the
      // stream.
      if (reg == 0x4B) copy_destination = value << 5;
      if (reg == 0x52)
        out.copies.push_back({copy_destination, (value >> 14 & 1) != 0, (value >> 11 & 1) != 0});
      if (reg == 0x45 && value == 2) ++out.draw_done_tokens;
    } else if (op == 0x40) {
      if (!need(8)) return out;
      at += 8;
      ++out.display_lists;
    } else if ((op & 0x80) != 0) {
      const size_t start = at - 1;
      if (!need(2)) return out;
      const uint16_t vertices = uint16_t(b[at] << 8 | b[at + 1]);
      at += 2;
      const uint8_t format = op & 7;
      // Format 0: XYZ and a colour; 1: XYZ and an ST pair; 2: XYZ and two ST
      // pairs; 3: the indices of an XYZ and a normal in their arrays.
      const size_t stride = format == 0 ? 16 : format == 1 ? 20 : format == 2 ? 28 : format == 3 ? 2 : 0;
      if (stride == 0) {
        out.error = "draw in a format the demo does not use: " + std::to_string(format);
        return out;
      }
      if (!need(stride * vertices)) return out;
      at += stride * vertices;
      // The size counts the opcode and the two count bytes: four vertices of format 0 give 3 + 4 *
      // 16 = 67.
      out.draws.push_back({uint8_t(op & 0xF8), format, vertices, matrix0[3], matrix0[7], start, at - start});
    } else {
      out.error = "unknown command " + std::to_string(op) + " at byte " + std::to_string(at - 1);
      return out;
    }
  }
  out.ok = true;
  return out;
}
