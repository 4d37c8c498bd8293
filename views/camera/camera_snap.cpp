// KV_CAM_SNAP: whole-RAM snapshots for studying the game's camera, taken a
// given number of frames after the first update ("folder,N,N,..."). Each is
// written to "<folder>/ram-N.bin" through a .tmp file and a rename; a name
// too long for its buffer is refused, and a failed write is said.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log_line.h"
#include "views/camera/camera_internal.h"

namespace {

// The environment text is parsed once, on the first camera_snap_frame call, and the frame of that
// call becomes the zero of the count. Each later call compares the elapsed frames with the list
// and dumps RAM on a match. After a reset the next call parses again and counts from its own
// frame.
constexpr size_t TEXT_BYTES = 512;
constexpr size_t PATH_BYTES = 600;

struct SnapState {
  bool read = false;
  bool on = false;
  char folder[TEXT_BYTES] = {};
  std::vector<unsigned long long> frames;
  uint64_t start = 0;
};
SnapState snap;

void read_switch(uint64_t frame) {
  // Set before the early returns, so an unset or overlong text is not looked up and logged again
  // on each frame.
  snap.read = true;
  snap.start = frame;
  const char* text = std::getenv("KV_CAM_SNAP");
  if (text == nullptr || *text == '\0') return;
  const size_t size = std::strlen(text);
  if (size >= TEXT_BYTES) {
    log_topic("camera", "KV_CAM_SNAP is longer than %zu characters: no RAM snapshots", TEXT_BYTES - 1);
    return;
  }
  char copy[TEXT_BYTES];
  std::memcpy(copy, text, size + 1);
  char* comma = std::strchr(copy, ',');
  if (comma != nullptr) *comma = '\0';
  std::memcpy(snap.folder, copy, std::strlen(copy) + 1);
  // With "out,60,x,120" the folder is out and the list 60 and 120; x is dropped. Without a comma
  // the list stays empty and the switch off.
  for (char* at = comma; at != nullptr;) {
    char* number = at + 1;
    at = std::strchr(number, ',');
    if (at != nullptr) *at = '\0';
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(number, &end, 10);
    // The whole piece must be a number in range; strtoull would turn "-1" into a huge value
    // instead of failing.
    if (end != number && *end == '\0' && errno == 0 && number[0] != '-') snap.frames.push_back(n);
  }
  snap.on = snap.folder[0] != '\0' && !snap.frames.empty();
}

void write_snapshot(const Machine* m, unsigned long long n) {
  char path[PATH_BYTES];
  const int length = std::snprintf(path, sizeof path, "%s/ram-%llu.bin", snap.folder, n);
  // The 4 counts the ".tmp" suffix: the longest path accepted is 595 characters.
  if (length < 0 || static_cast<size_t>(length) + 4 >= sizeof path) {
    log_topic("camera", "RAM snapshot %llu: the path under %s is too long", n, snap.folder);
    return;
  }
  const std::string temporary = std::string(path) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr;
  const char* why = ok ? "" : std::strerror(errno);
  if (ok) {
    ok = std::fwrite(m->ram, 1, m->ram_size, file) == m->ram_size;
    if (!ok) why = std::strerror(errno);
    // Closing flushes buffered bytes, so it can fail after a good fwrite; an earlier error keeps
    // its own reason.
    if (std::fclose(file) != 0 && ok) {
      ok = false;
      why = std::strerror(errno);
    }
    if (ok && std::rename(temporary.c_str(), path) != 0) {
      ok = false;
      why = std::strerror(errno);
    }
    if (!ok) std::remove(temporary.c_str());
  }
  if (ok) {
    log_topic("camera", "RAM to %s", path);
  } else {
    log_topic("camera", "RAM to %s failed: %s", path, why);
  }
}

}  // namespace

void camera_snap_frame(Machine* m, uint64_t frame) {
  if (!snap.read) read_switch(frame);
  if (!snap.on) return;
  for (unsigned long long n : snap.frames) {
    // With start 1000, 60 fires at frame 1060 and 0 on the first call.
    if (frame - snap.start == n) write_snapshot(m, n);
  }
}

void camera_snap_reset() { snap = SnapState{}; }
