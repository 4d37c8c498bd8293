// MPEG-1 video fixtures: numbered, coloured frames encoded by the title
// video tool's encoder, and the reading of a frame's number back from its
// decoded picture.
//
// A frame of the fixture, as seen (rows top first): a red band at the top
// (rows 0-15), a blue band at the bottom (the last 16 rows), the frame's
// number in binary as ten 16 x 16 cells at rows 32-47 (cell b at x 16b,
// white for a 1, black for a 0, lowest bit first), and a colour of its own
// elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/video_encoder/mpeg_encoder.h"

namespace mpeg_fixture {

inline constexpr uint32_t kWidth = 160;
inline constexpr uint32_t kHeight = 96;
inline constexpr int32_t kRate = 25;
inline constexpr int32_t kNumberBits = 10;

// Frame `index` as RGBA, top row first.
std::vector<uint8_t> numbered_frame(int64_t index, uint32_t width = kWidth, uint32_t height = kHeight);
// The number a decoded picture shows; `bottom_first` when its rows are in
// texture row order.
int64_t frame_number(const uint8_t* rgba, uint32_t width, uint32_t height, bool bottom_first);

// `frames` numbered frames at `rate`, through the encoder with its other
// settings from `encoding` (key frames every 12, two B pictures).
void make_numbered_video(const std::filesystem::path& path, int64_t frames, MpegEncoding encoding = {});

}  // namespace mpeg_fixture
