// The Tome controls page's hooks, its rows and its state (see tome_page.h).
#include "art/tome/tome_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "art/hand_font.h"
#include "art/tome/tome_drawing.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/glyphs.h"

namespace {

// The page state. The hooks hold the mutex for a whole make (the rows are
// built and the page copied under it); the worker only to store its end.
// Never destroyed: a detached worker may store while the process exits.
struct TomePageState {
  std::mutex mutex;
  std::vector<uint8_t> result;  // 1728x1920 RGBA8 once ready
  uint64_t signature = 0;       // what result was drawn for
  bool busy = false;            // a worker is drawing
  bool ready = false;           // result is valid for signature
  // A worker that could not draw (its memory or its thread refused) for
  // this signature: the page is not asked for again until it changes.
  bool failed = false;
  uint64_t failed_signature = 0;
  // The hashes claimed as pages: the game's two, and the developers' one.
  std::vector<uint64_t> hashes{std::begin(kTomePageHashes), std::end(kTomePageHashes)};
  TomeWorkerStart start = nullptr;
};
TomePageState& state() {
  static TomePageState* s = new TomePageState;
  return *s;
}

bool start_detached(TomePageJob* job) {
  try {
    std::thread([job] { draw_tome_page(std::unique_ptr<TomePageJob>(job)); }).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool tome_page_size_match(uint32_t format, uint32_t width, uint32_t height) {
  return format == kTomePageFormat && width == kTomePageWidth && height == kTomePageHeight;
}

bool tome_page_hash_match(uint64_t hash) {
  // The list is written only at start-up, before textures are made.
  const std::vector<uint64_t>& hashes = state().hashes;
  if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) return false;
  return hand_font_loaded();
}

void tome_page_add_hash(uint64_t hash) {
  std::vector<uint64_t>& hashes = state().hashes;
  if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) hashes.push_back(hash);
}

std::vector<std::string> tome_row_icons(const TomeIconContext& context, int action) {
  std::vector<std::string> icons;
  if (!context.keyboard) {
    for (const std::string& button : controls_action_pad_buttons(action))
      icons.push_back(context.style + "/" + button + ".png");
  } else if (const std::string glyph = controls_action_key_glyph(action); !glyph.empty()) {
    icons.push_back(glyph + ".png");
  } else if (const std::string name = controls_action_key_name(action); name != "-") {
    icons.push_back("=" + name);
  }
  if (icons.empty()) icons.push_back("=-");
  return icons;
}

TomePageJob tome_page_job(uint64_t signature) {
  TomePageJob job;
  job.signature = signature;
  job.style = controls_glyph_style();
  const TomeIconContext context{job.style == "kb", job.style};
  // The target: the first entry, unless one of them is a shoulder or a
  // trigger; a right trigger beats a left one beats a right shoulder beats a
  // left one.
  const std::vector<std::string> target = tome_row_icons(context, 6);
  job.target_icon = target.front();
  for (const char* suffix : {"/lb.png", "/rb.png", "/lt.png", "/rt.png"}) {
    for (const std::string& entry : target) {
      if (ends_with(entry, suffix)) job.target_icon = entry;
    }
  }
  const std::vector<std::string> moves =
      context.keyboard ? std::vector<std::string>{"kb/w.png", "kb/a.png", "kb/s.png", "kb/d.png"}
                       : std::vector<std::string>{context.style + "/stick_l.png"};
  job.rows.push_back({moves, "Move Character"});
  static constexpr struct {
    int action;
    const char* label;
  } kActionRows[] = {
      {0, "Attack / Select"}, {1, "Perform Action"}, {5, "Run"}, {2, "Sneak"}, {3, "Quick Spell #1"}};
  for (const auto& row : kActionRows) job.rows.push_back({tome_row_icons(context, row.action), row.label});
  // The four quick spells share a row; on the d-pad in its own order they
  // make one box of the four arms.
  std::vector<std::string> spells;
  for (int action = 8; action <= 11; ++action) {
    for (std::string& entry : tome_row_icons(context, action)) spells.push_back(std::move(entry));
  }
  const std::vector<std::string> pad = {context.style + "/dup.png", context.style + "/ddown.png",
                                        context.style + "/dleft.png", context.style + "/dright.png"};
  if (spells == pad) spells = {pad[0] + "|" + pad[1] + "|" + pad[2] + "|" + pad[3]};
  job.rows.push_back({spells, "Quick Spell #2-5"});
  job.rows.push_back({tome_row_icons(context, 4), "Reload (hold to load all rounds)"});
  job.rows.push_back({tome_row_icons(context, 7), "Access / Return from Book"});
  return job;
}

int make_tome_page(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                   uint32_t* out_width, uint32_t* out_height) {
  if (width != kTomePageWidth || height != kTomePageHeight || pixels == nullptr) return 0;
  const uint64_t signature = controls_signature();
  TomePageState& s = state();
  std::scoped_lock lock(s.mutex);
  if (s.ready && s.signature == signature) {
    auto* copy = static_cast<uint8_t*>(std::malloc(kTomePictureBytes));
    if (copy == nullptr) return 0;
    std::memcpy(copy, s.result.data(), kTomePictureBytes);
    *out_pixels = copy;
    *out_width = kTomePictureWidth;
    *out_height = kTomePictureHeight;
    return 1;
  }
  if (s.busy) return 2;
  if (s.failed && s.failed_signature == signature) return 0;
  std::unique_ptr<TomePageJob> job;
  try {
    job = std::make_unique<TomePageJob>(tome_page_job(signature));
    job->page_pixels.assign(pixels, pixels + kTomePageBytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  s.busy = true;
  s.ready = false;
  const TomeWorkerStart start = s.start != nullptr ? s.start : start_detached;
  if (!start(job.get())) {
    s.busy = false;
    log_topic("tome", "the controls page's worker could not start: the page stays as on the disc");
    return 0;
  }
  // The worker owns the job now.
  (void)job.release();
  return 2;
}

void tome_page_store(std::vector<uint8_t> picture, uint64_t signature) {
  TomePageState& s = state();
  std::scoped_lock lock(s.mutex);
  s.result = std::move(picture);
  s.signature = signature;
  s.busy = false;
  s.ready = true;
}

void tome_page_abandon(uint64_t signature) {
  TomePageState& s = state();
  std::scoped_lock lock(s.mutex);
  s.busy = false;
  s.failed = true;
  s.failed_signature = signature;
}

void tome_page_set_worker_start(TomeWorkerStart start) {
  TomePageState& s = state();
  std::scoped_lock lock(s.mutex);
  s.start = start;
}

TomePageStatus tome_page_status() {
  TomePageState& s = state();
  std::scoped_lock lock(s.mutex);
  return {s.busy, s.ready, s.signature};
}

void tome_page_reset() {
  TomePageState& s = state();
  std::scoped_lock lock(s.mutex);
  s.result.clear();
  s.result.shrink_to_fit();
  s.signature = 0;
  s.busy = s.ready = s.failed = false;
  s.failed_signature = 0;
  s.hashes.assign(std::begin(kTomePageHashes), std::end(kTomePageHashes));
  s.start = nullptr;
}
