// The frame tick's seven steps, in the order they run each game frame.
#include "frontend/overlay/frame_tick.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/game_frame_tick.h"
#include "frontend/live_page.h"
#include "frontend/settings.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/present.h"
#include "machine/cpu/machine.h"
#include "machine/diag/watchdog.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "machine/memory/guest_memory.h"
#include "platform/clock.h"
#include "platform/log_line.h"
#include "sdk/dvd/dvd.h"
#include "sdk/upper_hooks.h"

namespace vantor::frontend {

namespace {

// The nanosecond part may come out negative and the whole seconds make up for it: from 1.9 s to
// 3.1 s gives -0.8 + 2 = 1.2.
double seconds_between(const struct timespec& from, const struct timespec& to) {
  return double(to.tv_nsec - from.tv_nsec) * 1e-9 + double(to.tv_sec - from.tv_sec);
}

}  // namespace

FrameTick::Services FrameTick::program_services() {
  return Services{
      .watchdog_note_frame = watchdog_note_frame,
      .movie_playing = [] { return dvd_open_movie != 0; },
      .set_paper_white_cap = vantor::set_paper_white_cap,
      .now = [](struct timespec* out) { clock_gettime_qpc(CLOCK_MONOTONIC, out); },
      .set_window_title = vantor::set_window_title,
      .env = [](const char* name) -> const char* { return std::getenv(name); },
      .apply_settings = apply_settings,
      .save_settings = save_settings,
      .tome_copy_turn = sdk_tome_copy_turn,
      .run_live_page = run_live_page,
      .machine = [] { return &g_machine; },
      .small_data_base = [] { return game_frame_words.small_data_base.load(std::memory_order_relaxed); },
      .options_event_counter =
          [] { return game_frame_words.options_event_counter.load(std::memory_order_relaxed); },
  };
}

void FrameTick::tick() {
  services_.watchdog_note_frame();
  // While a movie plays the glow and HDR passes keep its paper white at the
  // reference white.
  services_.set_paper_white_cap(services_.movie_playing());
  // options_settled() counts ticks, so it must run exactly once per tick, and before the sync that
  // uses its answer. The aspect is remembered ahead of the sync too, because the sync may put
  // settings.aspect back to 1 and later needs the wide value to return to.
  frame_rate_in_title();
  const bool settled = options_settled();
  if (settings.aspect != 1) last_widescreen_aspect_ = settings.aspect;
  widescreen_sync(settled);
  if (!services_.tome_copy_turn()) services_.run_live_page();
}

// The frame that opens a window only marks its start and is not counted, so window_frames_ holds
// the intervals since then. The title changes about once a second and keeps the last rate in
// between.
void FrameTick::frame_rate_in_title() {
  // The environment is read on the first tick only; later changes to these variables have no
  // effect.
  if (!env_read_) {
    env_read_ = true;
    no_fps_ = services_.env("KV_NO_FPS") != nullptr;
    detail_log_ = services_.env("KV_DETAIL_LOG") != nullptr;
  }
  if (no_fps_ || !settings.fps_counter) {
    // The plain title is put back once, on the first tick with the counter off, rather than on
    // each frame.
    if (fps_in_title_) {
      services_.set_window_title(kWindowTitle);
      fps_in_title_ = false;
      // Counted again from the next frame with the counter on, so the first
      // rate shown then covers only frames it saw.
      window_open_ = false;
    }
    return;
  }
  fps_in_title_ = true;
  struct timespec now{};
  services_.now(&now);
  ++window_frames_;
  if (!window_open_) {
    window_open_ = true;
    window_start_ = now;
    window_frames_ = 0;
    return;
  }
  const double elapsed = seconds_between(window_start_, now);
  if (elapsed < 1.0) return;
  // Divides by the time that really passed, since a window ends on the first frame at or after one
  // second: 62 frames in 1.03 s show as 60 fps.
  const double rate = double(window_frames_) / elapsed;
  char title[64];
  std::snprintf(title, sizeof title, "%s \u2014 %.0f fps", kWindowTitle, rate);
  services_.set_window_title(title);
  if (detail_log_) log_topic("fps", "%.1f game frames a second", rate);
  window_start_ = now;
  window_frames_ = 0;
}

// A change at tick N sets the countdown to 3; ticks N+1 and N+2 still answer false and N+3 answers
// true. Another change meanwhile starts the count again.
bool FrameTick::options_settled() {
  const int32_t counter = services_.options_event_counter();
  if (counter != counter_seen_) {
    counter_seen_ = counter;
    countdown_ = 3;
    return false;
  }
  if (countdown_ <= 0) return true;
  return --countdown_ == 0;
}

// Keeps the game's widescreen word and settings.aspect in agreement. A change in the game's word
// wins only while the options are unsettled; otherwise the setting wins and is written over the
// word.
void FrameTick::widescreen_sync(bool settled) {
  const int32_t offset = feature_values.widescreen_option_offset;
  Machine* m = services_.machine();
  const uint32_t r13 = services_.small_data_base();
  // Without a known offset or a valid r13 nothing is read or written, and the last seen option
  // stays as it was.
  if (offset == 0 || m == nullptr || !small_data_base_valid(r13, m->ram_size)) return;
  // The sum wraps modulo 2^32, so a negative offset reaches below r13: 0x80400000 with -16 gives
  // 0x803FFFF0.
  const uint32_t address = r13 + static_cast<uint32_t>(offset);
  const bool game = mem_read32(m, address) != 0;
  int32_t& seen = feature_values.frame_tick_last_option;
  // The game's option changed while its options menu was busy: the user
  // chose it there, and the settings follow.
  if (!settled && seen >= 0 && (seen != 0) != game) {
    // With 21:9 in use (aspect 4), switching the game's option off gives 1 and switching it on
    // again brings back 4. The remembered aspect is never 1, so the test below then finds both
    // sides equal and writes nothing.
    settings.aspect = game ? last_widescreen_aspect_ : 1;
    services_.apply_settings();
    services_.save_settings();
    log_topic("widescreen", "chosen in the game's options: %s",
              !game                          ? "4:3"
              : last_widescreen_aspect_ == 4 ? "21:9"
                                             : "16:9");
  }
  const bool wanted = settings.aspect != 1;
  if (game != wanted) {
    mem_write32(m, address, wanted ? 1 : 0);
    log_topic("widescreen", "the game's option set to %s", wanted ? "16:9" : "4:3");
  }
  // By now the game's word equals `wanted` on either path, so a difference on the next tick means
  // that the game changed it.
  seen = wanted ? 1 : 0;
}

}  // namespace vantor::frontend

// The instance is made on the first call and keeps its counters and remembered aspect between
// frames.
void game_frame_tick() {
  static vantor::frontend::FrameTick tick(vantor::frontend::FrameTick::program_services());
  tick.tick();
}
