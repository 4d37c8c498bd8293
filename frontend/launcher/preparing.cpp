// The first-run step: the decision from the stamps, the progress page's
// frame loop, and the stamps written for what was finished.
#include "frontend/launcher/preparing.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/file_output.h"
#include "frontend/launcher/hd_portraits.h"
#include "frontend/launcher/picture_art_hooks.h"
#include "frontend/launcher/portraits.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_markup.h"
#include "frontend/menu/menu_model.h"
#include "frontend/overlay/frontend_start.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/resource_dir.h"
#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/entry.h"
#include "gx_runtime/timing/frame_end.h"
#include "machine/boot/game_id.h"
#include "platform/env.h"
#include "platform/log_line.h"

namespace {

// Decides at start-up which of three parts (portraits, pipelines, HD title pictures) are still
// due, by comparing stamp lines kept in two text files with keys built from the present inputs,
// then runs a frame loop until they are done. The loop paints the portraits itself on the main
// thread; the pipelines and the HD title pictures it only watches. Clock, frames, document and
// builder counts are reached through the replaceable `services` table. Keys come first, work next
// and stamps last, so a part that was cut short gets no new stamp.
constexpr const char* kFirstrunHeader =
    "# The first-run step's stamps (frontend run_preparing). Delete this file to see it again.\n";
// Counted from the start of the loop, after the seed was hashed: a step done in 500 ms ends
// without the page.
constexpr uint64_t kPageAfterMs = 700;
constexpr uint64_t kTimeLimitMs = 300000;
// Frames 0 and 1 are pumped before the portraits are painted and before an empty pipeline queue
// counts as finished.
constexpr int32_t kFramesBeforeWork = 2;
// Shares of the progress bar, 1.0 together. A part that is not due weighs 0 and the bar is divided
// by the sum of the rest, so it still runs to 100%.
constexpr float kPortraitsWeight = 0.05f;
constexpr float kPipelinesWeight = 0.85f;
constexpr float kHdWeight = 0.1f;
// Also the amount read between two looks at the cancel flag.
constexpr size_t kSeedChunk = 64 * 1024;
// A seed cache holds a few thousand pipelines, some megabytes; anything past
// this is not one.
constexpr uint64_t kSeedFileLimit = uint64_t{1} << 30;
// How long the step waits for the fingerprint between two frames: a seed
// of a usual size is done within the first wait, a large one lets the
// window (and a quit) be served this often.
constexpr int kSeedWaitStepMs = 100;

// The page classes of every other page, which would restyle this one.
constexpr const char* kPageClasses[] = {
    "spread",    "pause",        "centered",   "slots",       "dense",     "settings",
    "roster",    "cards",        "overlay",    "skin-title",  "skin-tome", "tome-under",
    "title-art", "title-art-hd", "title-list", "tome-halves",
};

uint64_t program_ticks() { return SDL_GetTicks(); }
void program_sleep(uint32_t ms) { SDL_Delay(ms); }

MenuElements* program_elements() {
  static Rml::ElementDocument* seen = nullptr;
  static std::unique_ptr<DocumentElements> elements;
  Rml::ElementDocument* document = menu_state().document;
  if (document == nullptr) return nullptr;
  // The wrapper is kept from call to call and made anew only when the menu's document is another
  // one.
  if (document != seen) {
    elements = std::make_unique<DocumentElements>(document);
    seen = document;
  }
  return elements.get();
}

bool program_pipeline_progress(uint32_t* queued, uint32_t* built) {
  const vantor::gfx::PipelineBuildProgress* progress = vantor::gfx::pipeline_build_progress();
  // False, with both counts left untouched, when there is no builder; run_preparing then sets them
  // to 0 itself.
  if (progress == nullptr) return false;
  *queued = progress->pending.load();
  *built = progress->built.load();
  return true;
}

PrepareServices program_services() {
  return {program_ticks,      dol_vantor_pump_frame, program_sleep,
          show_menu_document, program_elements,      program_pipeline_progress};
}

// Filling the table at start-up only stores function pointers; none of them is called until the
// step runs.
PrepareServices services = program_services();  // main thread

int32_t frame_sleep_ms() {
  static const int32_t ms = [] {
    const char* value = env_get("KV_PREPARE_FRAME_MS");
    // Read once per process. Unset gives 33 ms; text that is no number becomes 0 through atoi, and
    // 0 or less means no sleep at all.
    return value != nullptr ? std::atoi(value) : 33;
  }();
  return ms;
}

void remove_file(const std::string& path) {
  std::error_code error;
  // The error_code overload does not throw, and a file that is already gone is no error.
  std::filesystem::remove(path, error);
}

// The maker's stamp file holds the stamp, made or failed: nothing to do.
bool stamp_file_current(const std::string& path, const std::string& stamp) {
  const std::string kept = read_stamp_file(path);
  return kept == stamp + "\n" || kept == "failed " + stamp + "\n";
}

void set_inner(const char* id, const std::string& rml) {
  // Without a document the write is dropped, so the work and the stamps go on with no page.
  if (MenuElements* elements = services.elements()) elements->set_inner_rml(id, rml);
}

void set_class(const char* name, bool on) {
  if (MenuElements* elements = services.elements()) elements->set_root_class(name, on);
}

using Ms = unsigned long long;

// One part of the step: whether it was due, whether it is finished, and how
// long it took on this page.
struct PreparePart {
  bool needed = false;
  // True by default so that a part which is not due never holds the loop; run_preparing sets it to
  // the opposite of `needed`.
  bool done = true;
  // For the portraits the time of their own work; for the other two the time since the loop began.
  uint64_t ms = 0;
  float weight = 0.0f;
};

// `activity` is escaped but `count` goes in raw, so callers must pass plain text such as "39%" or
// "1,200 of 3,000".
std::string page_markup(const std::string& activity, int percent, const std::string& count) {
  return "<div class=\"prep\"><div class=\"prep-title\">Preparing the game</div>"
         "<div class=\"prep-sub\">from your disc</div><div class=\"gap\"></div>"
         "<div class=\"prep-doing\">" +
         html_escape(activity) +
         "</div><div class=\"prep-bar\"><div class=\"prep-fill\" style=\"width: " + std::to_string(percent) +
         "%;\"></div></div><div class=\"prep-count\">" + count +
         "</div><div class=\"prep-note\">Only on the first start, and after an update.</div>"
         "<div class=\"prep-skip\">B &#8212; skip for now</div></div>";
}

}  // namespace

void prepare_services_install(const PrepareServices* table) {
  // The table is copied, so the caller's may go away, but its functions must stay valid. The step
  // calls them without a null check: fill all six.
  services = table != nullptr ? *table : program_services();
}

std::string firstrun_path() { return made_folder() + "firstrun.txt"; }

std::string prepared_path() { return made_folder() + "prepared.txt"; }

// Tries the folders in order and hashes the first acceptable file in chunks, so memory use stays
// at one chunk whatever the file's size. The text changes with the size or the content, which
// makes the pipelines stamp differ.
std::string seed_fingerprint(const std::atomic<bool>* cancel) {
  const char* base = SDL_GetBasePath();
  const std::string root = base != nullptr ? base : "";
  for (const std::string& folder : {root + "res/", root + "../res/", std::string("res/")}) {
    const std::string path = folder + "initial_pipeline_cache.db";
    // The file is the user's: only a regular file, and one of a seed's size
    // at most, is hashed (a link to a device would never end).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK keeps the open itself from hanging on a pipe with no writer; the file type is
    // checked afterwards on the open descriptor, so the file checked is the file read.
    if (fd < 0) continue;
    struct stat info{};
    const char* refused = nullptr;
    char reason[128];
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      refused = "not a regular file";
    } else if (uint64_t(info.st_size) > kSeedFileLimit) {
      std::snprintf(reason, sizeof reason, "%llu bytes; a seed cache is at most %llu",
                    static_cast<unsigned long long>(info.st_size),
                    static_cast<unsigned long long>(kSeedFileLimit));
      refused = reason;
    }
    if (refused != nullptr) {
      ::close(fd);
      log_topic("prepare", "%s: %s; not a seed", path.c_str(), refused);
      continue;
    }
    XXH64_state_t* state = XXH64_createState();
    XXH64_reset(state, 0);
    std::vector<uint8_t> chunk(kSeedChunk);
    uint64_t size = 0;
    bool stopped = false;
    // The limit is tested again while reading because the file may grow after fstat. A read of 0
    // bytes is the end of the file.
    for (ssize_t got; size <= kSeedFileLimit && (got = ::read(fd, chunk.data(), chunk.size())) != 0;) {
      if (got < 0) {
        // A read interrupted by a signal is simply repeated; nothing was hashed for it.
        if (errno == EINTR) continue;
        break;
      }
      XXH64_update(state, chunk.data(), size_t(got));
      size += uint64_t(got);
      if (cancel != nullptr && cancel->load()) {
        stopped = true;
        break;
      }
    }
    ::close(fd);
    const unsigned long long digest = XXH64_digest(state);
    XXH64_freeState(state);
    // Empty, unlike "none", says that the reading was cancelled; the hash state and descriptor are
    // already released here.
    if (stopped) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(size), digest);
    return text;
  }
  return "none";
}

namespace {

// The fingerprint's worker and what it found; shared with the step, which
// may stop waiting (a quit) while the worker still reads.
struct SeedJob {
  // Guards `done` and `fingerprint`; `cancel` is atomic and is set without it.
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  std::string fingerprint;
  std::atomic<bool> cancel{false};
};

// The seed fingerprint, worked out off the main thread so that a large seed
// never holds the window: the frames go on (and a quit is heard) while it
// runs. Empty when a quit came first.
std::optional<std::string> seed_fingerprint_pumping() {
  // The worker holds its own reference, so the job outlives this function when a quit returns
  // first.
  auto job = std::make_shared<SeedJob>();
  std::thread([job] {
    std::string fingerprint = seed_fingerprint(&job->cancel);
    std::lock_guard lock(job->mutex);
    // Text and flag are set under one lock, so a waiter that sees `done` also sees the whole
    // fingerprint.
    job->fingerprint = std::move(fingerprint);
    job->done = true;
    job->done_signal.notify_all();
  }).detach();
  for (;;) {
    {
      std::unique_lock lock(job->mutex);
      // The predicate is tested before waiting, so a worker that finished earlier is not missed.
      // The lock is given up at the end of this block, before the frame is pumped.
      if (job->done_signal.wait_for(lock, std::chrono::milliseconds(kSeedWaitStepMs),
                                    [&] { return job->done; }))
        return job->fingerprint;
    }
    if (!services.pump_frame()) {
      // The detached worker is not joined; it notices the flag after its present chunk, and its
      // result is dropped.
      job->cancel.store(true);
      return std::nullopt;
    }
  }
}

}  // namespace

std::string stamp_line(std::string_view text, std::string_view key) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // The space after the key keeps "hd" from matching a line that starts with "hdx"; the size
    // test comes first so that the index stays inside the line.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
      if (line.back() == '\r') line.remove_suffix(1);
      return std::string(line);
    }
    at = end + 1;
  }
  return {};
}

std::string with_thousands(uint32_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of 3: in
    // 45678 that is at i = 2, giving "45,678".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool run_preparing() {
  // The decision, before any page.
  const char* prepare = env_get("KV_PREPARE");
  // KV_PREPARE starting with "1" makes the parts due whatever their stamps say and outranks
  // KV_MENU_OPEN; "0" turns the step off.
  const bool forced = prepare != nullptr && prepare[0] == '1';
  if (prepare != nullptr && prepare[0] == '0') return true;
  if (env_get("KV_MENU_OPEN") != nullptr && !forced) return true;

  const std::string firstrun_file = firstrun_path();
  const std::string prepared_file = prepared_path();
  const std::string firstrun = read_stamp_file(firstrun_file);
  const std::string prepared = read_stamp_file(prepared_file);

  // The game's id is part of the key, so portraits stamped for another id are painted again.
  const std::string portraits_key = std::string("portraits 2 ") + expected_game_id();
  const std::string old_portraits = stamp_line(firstrun, "portraits");
  // A missing line alone does not repaint: the portraits may be there.
  const bool portraits_needed = forced || (!old_portraits.empty() && old_portraits != portraits_key);
  // An empty stamp means there is nothing to make. A repaint of the portraits makes this picture
  // due as well, even when its own stamp is current.
  const std::string default_hd_key = default_hd_stamp();
  const bool default_hd_needed =
      !default_hd_key.empty() &&
      (portraits_needed || !stamp_file_current(default_hd_stamp_path(), default_hd_key));
  const std::string hd_portraits_key = hd_portraits_stamp();
  const bool hd_portraits_needed =
      !hd_portraits_key.empty() &&
      (forced || !stamp_file_current(hd_portraits_stamp_path(), hd_portraits_key));
  // Wider than portraits_needed: missing files or an HD picture that is due also bring the part
  // up, but only portraits_needed deletes the old files first.
  bool portraits_pending =
      portraits_needed || !all_portraits_exist() || hd_portraits_needed || default_hd_needed;

  const std::optional<std::string> seed = seed_fingerprint_pumping();
  if (!seed.has_value()) {
    log_topic("prepare", "the window closed before the seed cache was looked at");
    return false;
  }
  // Pipelines depend on the sample count too, so turning anti-aliasing on or off makes this part
  // due again.
  const std::string pipelines_key =
      "pipelines " + *seed + " msaa " + (started_anti_aliasing != 0 ? "4" : "1");
  const bool pipelines_needed = forced || stamp_line(prepared, "pipelines") != pipelines_key;

  const std::string hd_stamp = art_hd_pictures_stamp();
  // These two stamps mean no HD pictures are wanted, so the part is not due even when forced.
  const bool hd_off = hd_stamp == "off" || hd_stamp == "none";
  const std::string old_hd = stamp_line(firstrun, "hd");
  const bool hd_needed = !hd_off && (forced || old_hd != "hd " + hd_stamp);

  if (!portraits_pending && !pipelines_needed && !hd_needed) {
    log_topic("prepare", "everything prepared already (%s, %s)", firstrun_file.c_str(),
              prepared_file.c_str());
    return true;
  }
  log_topic("prepare", "the first-run step: portraits %s, pipelines %s, HD backdrop %s",
            portraits_pending ? "to make" : "ready", pipelines_needed ? "to build" : "built",
            hd_needed ? "to make" : (hd_off ? "off" : "ready"));
  // Taken after the fingerprint, so hashing a large seed uses up neither the 700 ms nor the 5
  // minutes.
  const uint64_t start = services.ticks_ms();
  PreparePart portraits{portraits_pending, !portraits_pending, 0,
                        portraits_pending ? kPortraitsWeight : 0.0f};
  PreparePart pipelines{pipelines_needed, !pipelines_needed, 0, pipelines_needed ? kPipelinesWeight : 0.0f};
  PreparePart hd{hd_needed, !hd_needed, 0, hd_needed ? kHdWeight : 0.0f};

  // The page, hidden until the work has taken long enough.
  for (const char* name : kPageClasses) set_class(name, false);
  set_class("launcher", true);
  set_class("preparing", true);
  for (const char* id : {"heading", "menu1", "note", "hint"}) set_inner(id, "");
  MenuButtons buttons;
  // This first reading is not acted on; the loop reads again before it looks at `back`.
  read_menu_buttons(&buttons);

  // The highest queued + built seen so far. Keeping the peak stops the total on the page from
  // shrinking.
  uint32_t max_total = 0;
  int32_t frame = 0;
  bool shown = false, skipped = false, keep_going = true;
  uint64_t elapsed = 0;
  std::string last_markup;
  for (;;) {
    keep_launcher_music();
    const uint64_t now = services.ticks_ms();
    // Painting runs on this thread and no frame is pumped until it returns, so its time shows in
    // `elapsed` only on the next pass.
    if (!portraits.done && frame >= kFramesBeforeWork) {
      const uint64_t began = services.ticks_ms();
      // Old files must go before make_disc_portraits, which works once per process and whose
      // result tells whether the twelve exist.
      if (portraits_needed) {
        for (int32_t c = 1; c <= int32_t(kPortraitCount); ++c) remove_file(made_folder() + portrait_path(c));
        remove_file(portraits_folder() + "Default.png");
        remove_file(portraits_folder() + "DefaultHD.txt");
      }
      const bool made = make_disc_portraits();
      PortraitState& state = portrait_state();
      if (default_hd_needed) {
        // -1 drops the result kept from an earlier call, so that the maker does not answer with
        // it.
        state.default_hd_setting = -1;
        make_default_hd_portrait();
      }
      if (hd_portraits_needed) {
        remove_file(hd_portraits_stamp_path());
        state.hd_portraits_setting = -1;
        make_hd_portraits();
      }
      portraits.ms = services.ticks_ms() - began;
      log_topic("prepare", "the character portraits %s (%llu ms)", made ? "made" : "NOT made",
                Ms(portraits.ms));
      // From here on the flag no longer means "due" but "made": it decides below whether the new
      // key may be stamped.
      portraits_pending = made;
      portraits.done = true;
    }
    uint32_t queued = 0, built = 0;
    // No builder counts as an empty queue, so the part finishes at frame 2 instead of waiting for
    // the time limit.
    if (!services.pipeline_progress(&queued, &built)) queued = built = 0;
    max_total = std::max(max_total, queued + built);
    if (!pipelines.done && frame >= kFramesBeforeWork && queued == 0) {
      pipelines.ms = now - start;
      log_topic("prepare", "the pipelines built (%u, %llu ms on this page)", built, Ms(pipelines.ms));
      pipelines.done = true;
    }
    // Done means the workers are idle, whether or not a picture came out of it; the log line tells
    // which.
    if (!hd.done && !art_title_workers_busy()) {
      hd.ms = now - start;
      log_topic("prepare", "the HD title pictures %s (%llu ms on this page)",
                menu_title_look_picture_ready() ? "made" : "NOT made", Ms(hd.ms));
      hd.done = true;
    }
    elapsed = now - start;
    // A skip set further down takes effect here on the next pass, after one more frame.
    if ((portraits.done && pipelines.done && hd.done) || skipped || elapsed > kTimeLimitMs) break;

    const float total = portraits.weight + pipelines.weight + hd.weight;
    float fraction = 1.0f;
    if (total > 0.0f) {
      // With all three due, portraits done and 40 of 100 pipelines built, the fraction is 0.05 +
      // 0.85 * 0.4 = 0.39, or 39%. With only the pipelines due it is 0.34 / 0.85, or 40%.
      const float p = pipelines.done ? 1.0f : (max_total == 0 ? 0.0f : float(built) / float(max_total));
      fraction =
          ((portraits.done ? portraits.weight : 0.0f) + (hd.done ? hd.weight : 0.0f) + pipelines.weight * p) /
          total;
    }
    const int percent = int(std::lroundf(std::clamp(fraction, 0.0f, 1.0f) * 100.0f));
    std::string activity, count;
    if (!portraits.done) {
      activity = "Painting the character portraits";
      count = std::to_string(percent) + "%";
    } else if (!pipelines.done) {
      activity = "Building the shaders for your graphics card";
      count = with_thousands(std::min(built, max_total)) + " of " + with_thousands(max_total);
    } else {
      activity = "Making the title pictures in high definition";
      count = std::to_string(percent) + "%";
    }
    const std::string markup = page_markup(activity, percent, count);
    // The percentage is a whole number, so many frames give the same markup; the document is
    // touched only when it changes.
    if (markup != last_markup) {
      set_inner("menu0", markup);
      last_markup = markup;
    }
    if (elapsed >= kPageAfterMs && !shown) {
      services.show_document();
      log_topic("prepare", "the page is up (the work takes longer than %llu ms)", Ms(kPageAfterMs));
      shown = true;
    }
    read_menu_buttons(&buttons);
    if (buttons.back && !skipped) {
      log_topic("prepare", "skipped with B: what is not done is offered again next start");
      skipped = true;
    }
    if (!services.pump_frame()) {
      // A quit only leaves the loop: the stamps of finished parts are still written below.
      keep_going = false;
      break;
    }
    ++frame;
    if (frame_sleep_ms() > 0) services.sleep_ms(uint32_t(frame_sleep_ms()));
  }

  // Finish: the stamps of what was finished.
  if (keep_going && elapsed > kTimeLimitMs && !skipped)
    log_topic("prepare", "stopped after 5 minutes: the rest is offered again next start");
  // The file is built anew from the header, so a line not added here is lost; that is why
  // unchanged stamps are copied over.
  std::string next = kFirstrunHeader;
  if (portraits_pending) {
    if (portraits.done) next += portraits_key + "\n";
  } else if (all_portraits_exist()) {
    // Portraits that exist without a line are taken as current and get the present key; an old
    // line is kept.
    next += (old_portraits.empty() ? portraits_key : old_portraits) + "\n";
  }
  // "off" and "none" are stamped too, so switching the pictures on later gives a different stamp
  // and makes the part due.
  if ((hd.needed && (hd_off || hd.done)) || (!hd.needed && hd_off)) {
    next += "hd " + hd_stamp + "\n";
  } else if (!old_hd.empty()) {
    next += old_hd + "\n";
  }
  if (next != firstrun && !write_text_replacing(firstrun_file, next))
    log_topic("prepare", "could not write %s", firstrun_file.c_str());
  // prepared.txt changes only when the pipelines were finished here; after a skip the old key
  // stays and still differs.
  if (pipelines.needed && pipelines.done && !write_text_replacing(prepared_file, pipelines_key + "\n"))
    log_topic("prepare", "could not write %s", prepared_file.c_str());
  log_topic("prepare", "done in %llu ms (portraits %llu ms, pipelines %llu ms, HD %llu ms)%s",
            Ms(services.ticks_ms() - start), Ms(portraits.done ? portraits.ms : 0),
            Ms(pipelines.done ? pipelines.ms : 0), Ms(hd.done ? hd.ms : 0), skipped ? ", skipped" : "");
  set_class("preparing", false);
  set_inner("menu0", "");
  // A held B must not reach the launcher's first page.
  while (keep_going && menu_input_held()) {
    read_menu_buttons(&buttons);
    if (!services.pump_frame()) keep_going = false;
  }
  // Also false when the quit came while a button was still held, after the stamps were written.
  return keep_going;
}
