// The HD title and Options pictures from the texture pack: their record,
// their workers, the first-run step's stamp and the exit's wait.
#include "art/title/hd_pictures_state.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "art/title/kept_options.h"
#include "art/title/title_painting.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace {

// 300 steps of 10 ms cap the exit's wait at about 3 seconds; each sleep may overrun a little, so
// the real time can be somewhat longer.
constexpr int kExitWaitSteps = 300;
constexpr auto kExitWaitStep = std::chrono::milliseconds(10);

// The flags and the count are atomics beside `state`, so they can be polled without the mutex;
// `state` itself needs it.
struct TitleArt {
  std::mutex mutex;  // hd_pictures_mutex
  HdPictureState state;
  std::atomic<bool> options_ready{false};
  std::atomic<bool> backdrop_ready{false};
  std::atomic<bool> title_painted{false};
  std::atomic<int32_t> workers{0};
  std::atomic<bool> fail_next_start{false};  // tests
};

// The record with its mutex, zeroed and with the ink's first colour; never
// destroyed, since a worker may still run when the exit's wait gives up.
TitleArt* init_title_art_state() { return new TitleArt; }

// The static is only a pointer, so no destructor runs at exit, and the language makes its first
// initialisation happen once even when several threads arrive together.
TitleArt& title_art() {
  static TitleArt* const art = init_title_art_state();
  return *art;
}

bool hd_textures_on() { return texture_settings().hd_textures; }

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// Each output pixel the rounded mean of the `v` x `v` pixels under it.
std::vector<uint8_t> box_reduce(const std::vector<uint8_t>& source, uint32_t width, uint32_t height,
                                uint32_t v) {
  const uint32_t out_width = width / v, out_height = height / v;
  // Half the area is added before the division to round to nearest: with v = 2, four samples
  // adding up to 10 give (10 + 2) / 4 = 3.
  const uint32_t area = v * v;
  std::vector<uint8_t> out(size_t(out_width) * out_height * 4);
  // One running total per channel of one output row, cleared for each new row; the source is thus
  // read row by row in memory order.
  std::vector<uint32_t> sums(size_t(out_width) * 4);
  for (uint32_t oy = 0; oy < out_height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (uint32_t dy = 0; dy < v; ++dy) {
      const uint8_t* row = source.data() + (size_t(oy) * v + dy) * width * 4;
      for (uint32_t x = 0; x < out_width * v; ++x)
        for (uint32_t c = 0; c < 4; ++c) sums[size_t(x / v) * 4 + c] += row[size_t(x) * 4 + c];
    }
    uint8_t* out_row = out.data() + size_t(oy) * out_width * 4;
    for (size_t i = 0; i < sums.size(); ++i) out_row[i] = uint8_t((sums[i] + area / 2) / area);
  }
  return out;
}

// Runs on its own thread. The slow reading and blacking out happen before the mutex is taken, so
// readers of the record wait only for the pointers to be stored.
void hd_options_worker() {
  TitleArt& art = title_art();
  std::shared_ptr<const HdPicture> picture =
      read_hd_picture(kOptionsPictureHash, kOptionsLargestScale, "Options");
  std::shared_ptr<const HdPicture> clean = picture ? clean_options_picture(*picture) : nullptr;
  {
    std::lock_guard lock(art.mutex);
    art.state.options_picture = picture;
    art.state.clean_options_picture = clean;
    // Set even when the picture is empty: done means the attempt is over, and start_hd_worker then
    // starts no second one.
    art.state.options_state = HdWorkerState::done;
  }
  // Outside the lock, because this reads and writes files; `clean` is this worker's own reference,
  // so the picture stays alive whatever happens to the record.
  if (clean) make_hd_backdrop(*clean);
  // Still inside the counted work, so a worker started from here through start_title_worker raises
  // the count before this one lowers it.
  start_hd_options_painting();
}

void hd_title_worker() {
  TitleArt& art = title_art();
  std::shared_ptr<const HdPicture> picture = read_hd_picture(kTitlePictureHash, kTitleLargestScale, "title");
  std::lock_guard lock(art.mutex);
  art.state.title_picture = picture;
  art.state.title_state = HdWorkerState::done;
  start_hd_title_painting();
}

// Marks the worker of `state` running when it may start: once a run, with
// HD textures on and a pack. Rolls the mark back when the thread does not
// start, so that a later call may try again.
bool start_hd_worker(HdWorkerState HdPictureState::* state, const char* name, void (*body)()) {
  // `state` picks which of the record's two state fields to use, so both workers share one start
  // rule.
  TitleArt& art = title_art();
  {
    // The test and the mark share one lock, so of two callers at once only one can start the
    // worker. A refusal for the settings or for want of a pack leaves not_started, and a later
    // call may still succeed.
    std::lock_guard lock(art.mutex);
    if (art.state.*state != HdWorkerState::not_started || !hd_textures_on() || texpack_count() == 0)
      return false;
    art.state.*state = HdWorkerState::running;
  }
  if (start_title_worker(name, body)) return true;
  // On false the thread never ran, so the state is still this call's own mark and can be put back.
  std::lock_guard lock(art.mutex);
  art.state.*state = HdWorkerState::not_started;
  return false;
}

}  // namespace

std::mutex& hd_pictures_mutex() { return title_art().mutex; }
// Takes no lock: the caller holds hd_pictures_mutex while it uses the reference. A picture's
// pointer may be copied out under the lock and its pixels read after the lock is released.
HdPictureState& hd_picture_state() { return title_art().state; }
std::atomic<bool>& hd_options_ready() { return title_art().options_ready; }
std::atomic<bool>& title_look_backdrop_ready() { return title_art().backdrop_ready; }
std::atomic<bool>& hd_title_painted() { return title_art().title_painted; }
std::atomic<int32_t>& title_worker_count() { return title_art().workers; }

bool title_workers_busy() { return title_art().workers.load() > 0; }

bool start_title_worker(const char* name, std::function<void()> work) {
  TitleArt& art = title_art();
  // Counted before the thread exists. Counting inside the thread would leave a gap in which
  // wait_title_workers sees zero and returns although a worker is about to run.
  art.workers.fetch_add(1);
  std::string refusal;
  // The exchange clears the request as it reads it, so one request fails one start; the path below
  // is the same as for a real refusal.
  if (art.fail_next_start.exchange(false)) {
    refusal = "no thread for it (as asked by a test)";
  } else {
    try {
      // `name` is captured as a bare pointer and may be logged long after this call returns, so it
      // must outlive the worker, as a string literal does.
      std::thread([name, work = std::move(work)] {
        try {
          work();
        } catch (const std::exception& failure) {
          log_topic("titlevideo", "the %s worker stopped: %s", name, failure.what());
        }
        // Reached after a caught failure too, so a worker that stopped early does not hold up the
        // waiters.
        title_art().workers.fetch_sub(1);
      }).detach();
      return true;
    } catch (const std::system_error& failure) {
      refusal = failure.what();
    }
  }
  art.workers.fetch_sub(1);
  log_topic("titlevideo", "the %s worker could not start: %s", name, refusal.c_str());
  return false;
}

void title_workers_fail_next_start() { title_art().fail_next_start.store(true); }

std::shared_ptr<const HdPicture> read_hd_picture(uint64_t hash, int32_t largest_scale, const char* name) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  if (!texpack_load(kTitleArtFormat, kTitleArtWidth, kTitleArtHeight, hash, pixels, w, h)) {
    log_topic("titlevideo", "HD %s: not in the pack (or HD textures off): the disc's picture", name);
    return nullptr;
  }
  // At 3400x1920 k is 4. The checks below refuse 850x480 (k = 1) and 1700x961 (not k x 480); the
  // 64-bit products cannot wrap, and the byte count must match because box_reduce reads every row.
  const uint32_t k = w / kTitleArtWidth;
  if (w < 2 * kTitleArtWidth || w % kTitleArtWidth != 0 || uint64_t(h) != uint64_t(k) * kTitleArtHeight ||
      pixels.size() != uint64_t(w) * h * 4) {
    log_topic("titlevideo", "HD %s: the pack's is %ux%u, not a whole multiple of 850x480: the disc's", name,
              w, h);
    return nullptr;
  }
  // v stays a power of two that divides k, so the reduced size is exact. With a limit of 2, k = 4
  // gives v = 2 and 1700x960; k = 6 also gives v = 2 and stops at the odd scale 3, above the
  // limit.
  uint32_t v = 1;
  while (int64_t(k / v) > largest_scale && (k / v) % 2 == 0) v *= 2;
  auto picture = std::make_shared<HdPicture>();
  picture->width = w / v;
  picture->height = h / v;
  picture->scale = int32_t(k / v);
  // At v = 1 the pixels are moved rather than copied; `pixels` is not used after this.
  picture->pixels = v == 1 ? std::move(pixels) : box_reduce(pixels, w, h, v);
  log_topic("titlevideo", "HD %s: the pack's %ux%u read in %lld ms, used at %ux%u (x%d)", name, w, h,
            ms_since(start), picture->width, picture->height, picture->scale);
  return picture;
}

std::shared_ptr<const HdPicture> clean_options_picture(const HdPicture& picture) {
  // Works on a full copy, since the picture passed in may already be shared and must not change.
  auto clean = std::make_shared<HdPicture>(picture);
  const uint32_t s = uint32_t(picture.scale);
  struct Area {
    uint32_t top, bottom, left, right;  // as seen, at 850 x 480, bottom and right not included
  };
  static constexpr Area kListAreas[] = {{60, 200, 140, 400}, {200, 471, 140, 441}};
  for (const Area& area : kListAreas) {
    for (uint32_t y = area.top * s; y < area.bottom * s && y < clean->height; ++y) {
      // The areas count rows from the top while memory starts at the bottom. At scale 2 the first
      // area's top row is 120, which is memory row 960 - 1 - 120 = 839.
      uint8_t* row = clean->pixels.data() + size_t(clean->height - 1 - y) * clean->width * 4;
      for (uint32_t x = area.left * s; x < area.right * s && x < clean->width; ++x)
        row[size_t(x) * 4] = row[size_t(x) * 4 + 1] = row[size_t(x) * 4 + 2] = 0;
    }
  }
  return clean;
}

bool start_hd_options_worker() {
  return start_hd_worker(&HdPictureState::options_state, "HD Options", hd_options_worker);
}

bool start_hd_title_worker() {
  return start_hd_worker(&HdPictureState::title_state, "HD title", hd_title_worker);
}

// Pictures still held through a shared pointer elsewhere stay valid; the worker count and a
// pending test failure are left as they are.
void hd_pictures_reset() {
  TitleArt& art = title_art();
  std::lock_guard lock(art.mutex);
  art.state = HdPictureState{};
  art.options_ready.store(false);
  art.backdrop_ready.store(false);
  art.title_painted.store(false);
}

void init_hd_pictures() {
  // Registered even when no worker starts now, because title_look_picture_ready can start one
  // later in the run.
  static bool exit_wait_registered = false;  // main thread
  if (!exit_wait_registered) {
    exit_wait_registered = true;
    std::atexit(wait_title_workers);
  }
  const TextureSettings settings = texture_settings();
  if (settings.hd_textures && texpack_count() > 0) {
    start_hd_options_worker();
    // The title video takes the title picture's place.
    if (!settings.title_video) start_hd_title_worker();
    return;
  }
  log_topic("titlevideo", "HD pictures: %s", settings.hd_textures ? "no pack" : "HD textures off");
}

void wait_title_workers() {
  // The count is tested before each sleep, so with no worker running the exit is not delayed at
  // all. When the steps run out it returns with workers still going.
  for (int step = 0; step < kExitWaitSteps && title_workers_busy(); ++step)
    std::this_thread::sleep_for(kExitWaitStep);
}

std::string hd_pictures_stamp() {
  if (!hd_textures_on() || texpack_count() == 0) return "off";
  const std::string path =
      texpack_path(kTitleArtFormat, kTitleArtWidth, kTitleArtHeight, kOptionsPictureHash);
  if (path.empty()) return "none";
  // A file that cannot be looked at counts as size and time 0.
  const FileStat file = file_stat(path.c_str());
  // The path comes last, so spaces in it do not shift the size or the time.
  return "1 " + std::to_string(file.exists ? file.size : 0) + " " +
         std::to_string(file.exists ? file.write_time : 0) + " " + path;
}

bool title_look_picture_ready() {
  // Once the backdrop is ready the tests stop at the first one. start_hd_options_worker returns
  // true only for the call that started the worker, so repeated polling does not repeat the log
  // line.
  if (!title_art().backdrop_ready.load() && hd_textures_on() && start_hd_options_worker())
    log_topic("titlevideo", "HD textures on after boot: the pack's Options picture read for the title look");
  // Read again rather than assumed: right after a start the worker is normally still busy, so the
  // answer is false and the caller has to ask again.
  return title_art().backdrop_ready.load();
}
