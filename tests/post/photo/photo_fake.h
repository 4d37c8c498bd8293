// A recording stand-in for everything photo mode reaches: a clock the test
// moves, keys and a gamepad it holds, and a render side that notes each
// call in order. Each frame the camera loop presents runs the test's turn
// script, which may change the input, and moves the clock by 16 ms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "post/photo/photo_mode.h"

namespace photo_test {

struct Fake {
  uint64_t now_ms = 10000;
  std::map<int, bool> keys;
  vantor::photo::PadReading pad;
  std::vector<std::string> calls;
  bool held = true;
  uint32_t saved = 0;
  uint32_t failed = 0;
  uint64_t pending_textures = 0;
  bool display_hdr = true;
  uint64_t texpack = 1;
  uint32_t window_height = 1080;
  std::array<float, 3> up{0.0f, 1.0f, 0.0f};
  bool has_eye = true;
  std::array<float, 3> eye{0.0f, 0.0f, 0.0f};
  std::array<float, 3> target{0.0f, 1.0f, 0.0f};
  bool has_mark = false;
  std::array<float, 3> mark{0.0f, 0.0f, 0.0f};
  uint32_t mark_frame = 0;
  int applies = 0;
  int toggles = 0;
  std::map<std::string, std::string> env;
  std::string pictures;
  std::string date = "2026-12-17 05.30.09";
  // The last camera handed over.
  std::array<float, 9> rotation{};
  std::array<float, 3> offset{};
  float zoom = 0.0f;
  int pumps = 0;
  int pump_limit = 100000;  // a loop that never ends fails instead
  // Run at each present, with the count of presents so far.
  std::function<void(int)> turn;
  // Run when a picture is asked for (the render side's outcome).
  std::function<void(const std::string&)> on_save;
  std::vector<std::string> saves;
};

Fake& fake();
// A fresh fake, photo mode's state back to a new process's, the fake in.
void install_fake();
// The calls of one kind, in order.
std::vector<std::string> calls_starting(const std::string& prefix);

}  // namespace photo_test
