// The demo's GX stream as the FIFO dump records it: the dump's lines turned
// back into the bytes of each frame, and a walk of those bytes that knows
// the commands and the three vertex formats the demo writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes the pipe carried between two presents, in order. The bytes
// before the first present (start-up, or the tail of a frame a quick state
// cut) are frame 0's; a frame is complete when a present follows it.
struct DumpedFrames {
  std::vector<std::vector<uint8_t>> frames;
  bool last_complete = false;
};
DumpedFrames read_fifo_dump(const std::string& text);

struct StreamDraw {
  uint8_t primitive;  // the opcode's top five bits
  uint8_t format;
  uint16_t vertices;
  float translation_x;  // of position matrix 0 at the draw
  float translation_y;
};

struct StreamCopy {
  uint32_t destination;
  bool to_display;
  bool clear;
};

struct WalkedFrame {
  bool ok = false;
  std::string error;
  std::vector<StreamDraw> draws;
  std::vector<StreamCopy> copies;
  uint32_t texture_address = 0;  // the last one bound to unit 0
  uint32_t draw_done_tokens = 0;
};
WalkedFrame walk_demo_frame(const std::vector<uint8_t>& bytes);
