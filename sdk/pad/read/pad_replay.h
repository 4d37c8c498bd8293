// Pad recordings (a text file: the host camera's record, then one line per
// pad read of player 1 and a line per change of player 2's pad) and their
// replay in place of player 1's controller from the first recorded frame.
// Game thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/pad/pad_hooks.h"

struct PadReplayEntry {
  uint64_t frame;
  PadState state;
  float look_x;
  float look_y;
  uint8_t aiming;
  uint8_t not_in_cutscene;
};

struct PadRecordingText {
  bool has_camera = false;
  float camera[8] = {};
  std::vector<PadReplayEntry> entries;  // file order
  size_t skipped = 0;                   // lines neither camera, player 1 nor player 2
};

// Player 1's and player 2's lines as the recording writes them.
std::string pad_record_player1_line(uint64_t frame, const PadState& state, float look_x, float look_y,
                                    bool aiming, bool not_in_cutscene);
std::string pad_record_player2_line(uint64_t frame, uint16_t buttons, int8_t stick_x, int8_t stick_y);
// A recording's text; unknown lines are counted and skipped.
PadRecordingText pad_recording_parse(std::string_view text);

// Appends player 1's line (and player 2's when its pad changed) to the open
// recording.
void pad_record_player1(const PadState& state, float look_x, float look_y, bool aiming, bool not_in_cutscene);
void pad_record_player2(uint16_t buttons, int8_t stick_x, int8_t stick_y);

// Reads KV_PAD_REPLAY once; the camera line goes to the camera at once.
void pad_replay_load();
// From the first replayed frame on, port 0 is the replay's (neutral after the
// end) and the answer is true: nothing else may write port 0.
bool pad_replay_apply(PadState& port0);
bool pad_replay_active();
// Replay and recording back at none (the recording closed).
void pad_replay_reset();

// The fuzzing entry: the text parsed, written out as lines and parsed again.
int pad_recording_fuzz_one(const uint8_t* data, size_t size);
