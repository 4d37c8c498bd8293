// The texture pack's high-definition title and Options pictures: the one
// record of the HD title and Options work (HdPictureState under
// hd_pictures_mutex), the workers that read the pictures from the pack and
// make the clean Options picture, and the count of running title picture
// workers that the first-run step and the exit wait for.
//
// Threads: start-up on the main thread starts the workers; each worker runs
// on a detached thread of its own and takes the mutex only to publish; the
// texture hooks' thread and the launcher's thread read the record under the
// mutex. When two locks are held, options_words_mutex comes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "art/hd_pictures.h"

// The game's title screen and Options page: 850 x 480 CMPR textures.
inline constexpr uint32_t kTitleArtWidth = 850;
inline constexpr uint32_t kTitleArtHeight = 480;
inline constexpr uint32_t kTitleArtFormat = 14;  // CMPR
inline constexpr uint64_t kOptionsPictureHash = 0xbefc5ef6c1629595;
inline constexpr uint64_t kTitlePictureHash = 0x2a6eea64eb8fbbbb;
// The largest multiple of 850 x 480 each is kept at.
inline constexpr int32_t kOptionsLargestScale = 2;
inline constexpr int32_t kTitleLargestScale = 4;

// One picture from the pack, shared by pointer and never changed once
// published.
struct HdPicture {
  // RGBA8, width x height x 4 bytes, in texture row order (the first row in
  // memory is the picture's bottom row).
  std::vector<uint8_t> pixels;
  uint32_t width = 0;   // 850 x scale
  uint32_t height = 0;  // 480 x scale
  int32_t scale = 0;    // 2 or more
};

enum class HdWorkerState : uint32_t {
  not_started = 0,
  running = 1,
  done = 2,  // the picture is published, perhaps empty
};

// Every field under hd_pictures_mutex. The painters of the HD pictures add
// their results and flags here.
struct HdPictureState {
  HdWorkerState title_state = HdWorkerState::not_started;
  HdWorkerState options_state = HdWorkerState::not_started;
  std::shared_ptr<const HdPicture> title_picture;    // empty: none, or refused
  std::shared_ptr<const HdPicture> options_picture;  // empty likewise
  bool options_painting_running = false;
  // The Options picture with the list's area blacked out.
  std::shared_ptr<const HdPicture> clean_options_picture;
  // Red, green and blue (0-255) of the words painted on the HD Options
  // picture, until the painting measures the picture's own.
  float ink[3] = {68.0f, 92.0f, 98.0f};
};

// The record and its mutex: made at start (init_title_art_state), kept for
// the whole run (a worker may outlive the exit's bounded wait).
std::mutex& hd_pictures_mutex();
HdPictureState& hd_picture_state();

// Set once, never cleared.
std::atomic<bool>& hd_options_ready();           // the HD Options painting is ready
std::atomic<bool>& title_look_backdrop_ready();  // "options-clean-hd.png" is current
std::atomic<bool>& hd_title_painted();           // the HD title painting is ready

// Running title picture workers (title_workers_busy: above 0).
std::atomic<int32_t>& title_worker_count();

// Starts `work` on a detached thread as a title picture worker: counted in
// title_worker_count from before it starts until `work` returns. When the
// thread cannot start the count is given back, the failure logged with
// `name`, and false returned, so that nothing waits for a worker that never
// ran.
bool start_title_worker(const char* name, std::function<void()> work);
// For tests: the next start fails as if the system had refused the thread.
void title_workers_fail_next_start();

// The pack's picture of that hash as HdPicture: refused unless a whole
// multiple k >= 2 of 850 x 480; halved while the scale is even and above
// `largest_scale`. Empty when the pack has none or it was refused (logged
// with `name`).
std::shared_ptr<const HdPicture> read_hd_picture(uint64_t hash, int32_t largest_scale, const char* name);

// The Options picture with the words' area of the game's list blacked out,
// scaled: rows 60s..200s-1 by columns 140s..400s-1 and rows 200s..471s-1 by
// columns 140s..441s-1 as seen (from the top left); alpha kept.
std::shared_ptr<const HdPicture> clean_options_picture(const HdPicture& picture);

// Start the workers once a run (with HD textures on and a pack); true when
// this call started one.
bool start_hd_options_worker();
bool start_hd_title_worker();

// For tests: a run's start again (no worker may be running).
void hd_pictures_reset();
