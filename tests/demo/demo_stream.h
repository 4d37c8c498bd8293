// The demo's GX stream as the FIFO dump records it: the dump's lines turned
// back into the bytes of each frame, and a walk of those bytes that knows
// the commands and the four vertex formats the demo writes.
#pragma once

#include <cstddef>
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
  size_t at;     // the draw command's first byte in the frame
  size_t bytes;  // its opcode, count and vertices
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
  uint32_t display_lists = 0;  // calls; the lists' own draws are in guest memory
};
WalkedFrame walk_demo_frame(const std::vector<uint8_t>& bytes);

// Every post effect pinned off through its variable, whatever the
// settings' defaults ask for: the runs' pictures show what the demo drew.
// Runs of an effect set their own variables after these.
inline constexpr const char* kEffectsOff =
    "VANTOR_GLOW=0 VANTOR_SSAO=0 VANTOR_SSAO_HIGH=0 VANTOR_SMAA=0 VANTOR_SHARPEN=0 VANTOR_SHAFTS=0 "
    "VANTOR_CHAR_SHADOWS=0 VANTOR_CONTACT=0 VANTOR_SHADOW_HARD=0 VANTOR_VOLUMETRIC=0 ";

// A frame's draws in the FIFO, in order: the stamp (copied into a texture
// with a clear), the checkered square, the lit floor (the checker under a
// light map), the coloured square, the 3D view's backdrop, lit cube,
// sixteen floor tiles and additive lamp, the peeked square, the
// picture-in-picture, the CMPR square, the two markers and the page
// (432x480 CMPR); the paletted square is drawn by the display list between
// the CMPR square and the markers.
constexpr size_t kFloorTiles = 16;
constexpr size_t kStamp = 0, kCheckered = 1, kLitFloor = 2, kColoured = 3, kBackdrop = 4, kCube = 5,
                 kFirstFloorTile = 6, kLamp = kFirstFloorTile + kFloorTiles, kPeekSquare = kLamp + 1,
                 kPip = kPeekSquare + 1, kCmpr = kPip + 1, kColourMarker = kCmpr + 1,
                 kDepthMarker = kColourMarker + 1, kPage = kDepthMarker + 1, kDraws = kPage + 1;
// The 3D view's draws, the renderer's scene: more than the 15 after which
// an EFB copy ends the scene pass the post effects run on.
constexpr size_t kSceneDraws = kLamp + 1 - kBackdrop;
static_assert(kSceneDraws > 15);
