// Pad recording and replay.
#include "sdk/pad/read/pad_replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/pad_record.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"

namespace {

constexpr size_t LINE_MAX_CHARS = 511;

// The player2 fields hold the last line written for player 2, so that only changes go into the
// file.
struct Recorder {
  std::FILE* file = nullptr;
  bool player2_written = false;
  uint16_t player2_buttons = 0;
  int8_t player2_x = 0;
  int8_t player2_y = 0;
};

// The cursor only moves forward, so entries are expected in rising frame order. loaded marks that
// the one attempt has been made, whether or not it found a file.
struct Replay {
  bool loaded = false;
  std::vector<PadReplayEntry> entries;
  size_t cursor = 0;
  bool finished_said = false;
};

Recorder g_recorder;
Replay g_replay;

unsigned long long frame_now() { return static_cast<unsigned long long>(pad_frame()); }

// Needs an open file. Resetting the recorder also forgets player 2's last line, so the next
// recording starts with a full one.
void close_recording() {
  std::fclose(g_recorder.file);
  g_recorder = Recorder{};
  log_topic("record", "stopped at frame %llu", frame_now());
}

// A line must give all 15 values: frame, buttons, nine bytes, two look values and two flags. The
// entry is written only on success.
bool parse_player1(const std::string& line, PadReplayEntry& e) {
  unsigned long long frame = 0;
  unsigned v[10] = {};
  float look_x = 0, look_y = 0;
  int aiming = 0, free = 0;
  int used = 0;
  int n = std::sscanf(line.c_str(), "%llu %u %u %u %u %u %u %u %u %u %u %f %f %d %d%n", &frame, &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &look_x, &look_y, &aiming,
                      &free, &used);
  if (n != 15) return false;
  e = PadReplayEntry{};
  e.frame = frame;
  e.state.buttons = static_cast<uint16_t>(v[0]);
  auto* bytes = reinterpret_cast<uint8_t*>(&e.state);
  // The values go to bytes 2 to 10 of the state. Signed sticks are stored as unsigned bytes, so
  // -127 is written as 129 and the cast brings back the same byte.
  for (int i = 1; i <= 9; ++i) bytes[1 + i] = static_cast<uint8_t>(v[i]);
  e.look_x = look_x;
  e.look_y = look_y;
  e.aiming = aiming != 0;
  e.not_in_cutscene = free != 0;
  return true;
}

// Only checks the form, so that player 2's lines are not counted as skipped. Their values are not
// kept for the replay.
bool parse_player2(const std::string& line) {
  unsigned long long frame = 0;
  unsigned buttons = 0;
  int x = 0, y = 0, a = 0, b = 0;
  return std::sscanf(line.c_str(), "p2 %llu %u %d %d %d %d", &frame, &buttons, &x, &y, &a, &b) == 6;
}

// A failed match may leave some of the array filled, so the caller uses it only when this returns
// true.
bool parse_camera(const std::string& line, float camera[8]) {
  return std::sscanf(line.c_str(), "camera %f %f %f %f %f %f %f %f", &camera[0], &camera[1], &camera[2],
                     &camera[3], &camera[4], &camera[5], &camera[6], &camera[7]) == 8;
}

}  // namespace

// The order must match parse_player1. The constant 0 takes the place of the error byte, so a
// replayed read reports a working controller.
std::string pad_record_player1_line(uint64_t frame, const PadState& state, float look_x, float look_y,
                                    bool aiming, bool not_in_cutscene) {
  const auto* b = reinterpret_cast<const uint8_t*>(&state);
  char line[256];
  std::snprintf(line, sizeof line, "%llu %u %u %u %u %u %u %u %u %u %u %.4f %.4f %d %d\n",
                static_cast<unsigned long long>(frame), state.buttons, b[2], b[3], b[4], b[5], b[6], b[7],
                b[8], b[9], 0u, look_x, look_y, aiming ? 1 : 0, not_in_cutscene ? 1 : 0);
  return line;
}

// The two closing zeros make up the six values that parse_player2 asks for.
std::string pad_record_player2_line(uint64_t frame, uint16_t buttons, int8_t stick_x, int8_t stick_y) {
  char line[96];
  std::snprintf(line, sizeof line, "p2 %llu %u %d %d %d %d\n", static_cast<unsigned long long>(frame),
                buttons, stick_x, stick_y, 0, 0);
  return line;
}

PadRecordingText pad_recording_parse(std::string_view text) {
  PadRecordingText out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    // Lets a file with CRLF line ends parse like one with plain newlines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // A NUL inside the line or a line past the reader's width is not a record.
    if (line.size() > LINE_MAX_CHARS || line.find('\0') != std::string::npos) {
      ++out.skipped;
      continue;
    }
    float camera[8];
    PadReplayEntry entry;
    // With more than one camera line, the last one is kept.
    if (parse_camera(line, camera)) {
      out.has_camera = true;
      std::memcpy(out.camera, camera, sizeof camera);
    } else if (parse_player1(line, entry)) {
      out.entries.push_back(entry);
    } else if (!parse_player2(line)) {
      ++out.skipped;
    }
  }
  return out;
}

bool pad_recording() { return g_recorder.file != nullptr; }

void pad_record_start(const char* path) {
  // A running recording is closed before the new file is opened, so it has ended even if the open
  // then fails.
  if (g_recorder.file != nullptr) close_recording();
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    log_topic("record", "cannot write %s", path);
    return;
  }
  g_recorder.file = file;
  float camera[8];
  // The camera goes in as the first line, so that pad_replay_load can bring back the view the
  // recording started from.
  sdk_camera_save_record(camera);
  std::fprintf(file, "camera %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", camera[0], camera[1], camera[2],
               camera[3], camera[4], camera[5], camera[6], camera[7]);
  log_topic("record", "recording the controller to %s from frame %llu", path, frame_now());
}

void pad_record_stop() {
  if (g_recorder.file != nullptr) close_recording();
}

void pad_record_player1(const PadState& state, float look_x, float look_y, bool aiming,
                        bool not_in_cutscene) {
  // While a replay drives port 0, its pad is not written into a recording.
  if (g_recorder.file == nullptr || pad_replay_active()) return;
  const std::string line =
      pad_record_player1_line(pad_frame(), state, look_x, look_y, aiming, not_in_cutscene);
  std::fputs(line.c_str(), g_recorder.file);
}

// Player 2's read can report the same pad twice in one call, and the comparison drops the second.
// The first report of a recording is written even when it is all zero.
void pad_record_player2(uint16_t buttons, int8_t stick_x, int8_t stick_y) {
  Recorder& r = g_recorder;
  if (r.file == nullptr) return;
  if (r.player2_written && r.player2_buttons == buttons && r.player2_x == stick_x && r.player2_y == stick_y)
    return;
  r.player2_written = true;
  r.player2_buttons = buttons;
  r.player2_x = stick_x;
  r.player2_y = stick_y;
  std::fputs(pad_record_player2_line(pad_frame(), buttons, stick_x, stick_y).c_str(), r.file);
}

void pad_replay_load() {
  // Also holds after a missing or unreadable file: there is no second attempt until
  // pad_replay_reset.
  if (g_replay.loaded) return;
  g_replay.loaded = true;
  const char* path = env_get("KV_PAD_REPLAY");
  if (path == nullptr || *path == '\0') return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log_topic("replay", "cannot read %s", path);
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  PadRecordingText parsed = pad_recording_parse(text.str());
  // The camera is restored at load, before the first recorded frame is reached.
  if (parsed.has_camera) sdk_camera_restore_record(parsed.camera);
  g_replay.entries = std::move(parsed.entries);
  const auto& e = g_replay.entries;
  log_topic("replay", "%zu pad reads from %s (frames %llu to %llu)", e.size(), path,
            static_cast<unsigned long long>(e.empty() ? 0 : e.front().frame),
            static_cast<unsigned long long>(e.empty() ? 0 : e.back().frame));
  if (parsed.skipped != 0) {
    log_topic("replay", "%zu lines of %s are not pad records: skipped", parsed.skipped, path);
  }
}

// Stays true after the last entry, so the replay keeps port 0 once it has finished.
bool pad_replay_active() {
  return !g_replay.entries.empty() && pad_frame() >= g_replay.entries.front().frame;
}

// Plays the newest entry whose frame is not after the current one, so gaps repeat the entry before
// them. With entries at 100, 101 and 105, frame 103 plays 101, frames 105 and 106 play 105, and
// from 107 the port is idle.
bool pad_replay_apply(PadState& port0) {
  if (!pad_replay_active()) return false;
  Replay& r = g_replay;
  const uint64_t f = pad_frame();
  while (r.cursor + 1 < r.entries.size() && r.entries[r.cursor + 1].frame <= f) ++r.cursor;
  if (f > r.entries.back().frame + 1) {
    if (!r.finished_said) {
      r.finished_said = true;
      log_topic("replay", "finished at frame %llu", static_cast<unsigned long long>(f));
    }
    port0 = PadState{};
    // Without this the last recorded look input would stay in force after the end.
    sdk_camera_set_look_input(0.0f, 0.0f, false, true);
    return true;
  }
  const PadReplayEntry& e = r.entries[r.cursor];
  port0 = e.state;
  port0.pad = 0;
  sdk_camera_set_look_input(e.look_x, e.look_y, e.aiming != 0, e.not_in_cutscene != 0);
  return true;
}

// Closes the file without the stop message of close_recording. The next pad_replay_load reads
// KV_PAD_REPLAY again.
void pad_replay_reset() {
  if (g_recorder.file != nullptr) std::fclose(g_recorder.file);
  g_recorder = Recorder{};
  g_replay = Replay{};
}

// Checks that writing and parsing agree. The input may use other spacing or more decimals than the
// writer, so it is first brought into the writer's form; parsing that text and writing it again
// must give the same text with no line skipped.
int pad_recording_fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  auto emit = [](const PadRecordingText& parsed) {
    std::string out;
    // Only player 1's entries are written out, so camera and player 2 lines take no part in the
    // comparison.
    for (const PadReplayEntry& e : parsed.entries) {
      out += pad_record_player1_line(e.frame, e.state, e.look_x, e.look_y, e.aiming != 0,
                                     e.not_in_cutscene != 0);
    }
    return out;
  };
  const std::string once = emit(pad_recording_parse(text));
  const PadRecordingText again = pad_recording_parse(once);
  if (again.skipped != 0 || emit(again) != once) std::abort();
  return 0;
}
