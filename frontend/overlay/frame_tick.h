// The front end's frame tick (game_frame_tick) as a class over the services
// it calls, so that its clock, its title, its settings writes and the guest
// words of the widescreen sync can be watched in tests. One instance serves
// the program. Main thread.
#pragma once

#include <cstdint>
#include <ctime>

struct Machine;

namespace vantor::frontend {

// The window title when it shows no frame rate.
inline constexpr const char* kWindowTitle = "Kaelvane";

class FrameTick {
 public:
  struct Services {
    void (*watchdog_note_frame)();
    bool (*movie_playing)();
    void (*set_paper_white_cap)(bool on);
    void (*now)(struct timespec* out);  // the monotonic clock
    void (*set_window_title)(const char* title);
    const char* (*env)(const char* name);
    void (*apply_settings)();
    bool (*save_settings)();
    bool (*tome_copy_turn)();  // the co-op mode runs player 2's Tome-copy frame
    bool (*run_live_page)();
    Machine* (*machine)();
    // What the game thread published: r13 at its last VIFlush, and the
    // options menu's event count.
    uint32_t (*small_data_base)();
    int32_t (*options_event_counter)();
  };
  static Services program_services();

  explicit FrameTick(const Services& services) : services_(services) {}
  void tick();

 private:
  void frame_rate_in_title();
  // True when the counter has been still for the last three frames.
  bool options_settled();
  void widescreen_sync(bool settled);

  Services services_;
  bool env_read_ = false;
  bool no_fps_ = false;
  bool detail_log_ = false;
  bool fps_in_title_ = false;
  bool window_open_ = false;
  struct timespec window_start_{};
  uint32_t window_frames_ = 0;
  int32_t counter_seen_ = 0;
  int32_t countdown_ = 0;
  int32_t last_widescreen_aspect_ = 2;  // the last aspect other than 4:3
};

}  // namespace vantor::frontend
