// Glyph art's hooks, jobs and records (see glyph_art.h).
#include "art/glyph_art.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "art/enlarge.h"
#include "art/glyph_pictures.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace {

constexpr uint64_t kHdTexturesMark = 0x9E3779B97F4A7C15ull;
constexpr uint32_t kCmpr = 14;

// Never destroyed: a detached job may store while the process exits.
struct GlyphArtState {
  // Guards the records and the start function, which makes on one thread and finishing jobs on
  // others both touch; the job counter is atomic and is read without it.
  std::mutex mutex;
  std::map<uint64_t, GlyphArtRecord> records;
  GlyphArtStart start = nullptr;
  std::atomic<uint64_t> jobs{0};
};
GlyphArtState& state() {
  static GlyphArtState* s = new GlyphArtState;
  return *s;
}

const GlyphArtPicture* find_picture(uint64_t hash) {
  for (const GlyphArtPicture& p : kGlyphArtPictures)
    if (p.hash == hash) return &p;
  return nullptr;
}

// Takes the job over only when it returns true. If the thread cannot be created the lambda never
// runs, so the job still belongs to make_glyph_art, which frees it.
bool start_detached(GlyphArtJob* job) {
  try {
    std::thread([job] {
      std::unique_ptr<GlyphArtJob> own(job);
      glyph_art_worker(*own);
    }).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The working picture: the pack's version at its own size, else four times
// the game's. A pack picture must keep the game picture's proportions: one
// that does not would put every button in the wrong place.
std::vector<uint8_t> working_picture(const GlyphArtJob& job, uint32_t& width, uint32_t& height,
                                     float& scale) {
  const uint32_t w = job.picture.width, h = job.picture.height;
  std::vector<uint8_t> pack;
  uint32_t pw = 0, ph = 0;
  if (texpack_load(kCmpr, w, h, job.picture.hash, pack, pw, ph) && pw > 0 && ph > 0 &&
      pack.size() == size_t(pw) * ph * 4) {
    // Cross-multiplied in 64 bits, so the comparison is exact: 864x960 for 432x480 gives 414720 on
    // both sides.
    if (uint64_t(ph) * w == uint64_t(pw) * h) {
      width = pw, height = ph, scale = float(pw) / float(w);
      return pack;
    }
    log_topic("glyph-art",
              "the pack's picture for %016llx is %ux%u, not in proportion to %ux%u: the game's instead",
              static_cast<unsigned long long>(job.picture.hash), pw, ph, w, h);
  }
  width = w * 4, height = h * 4, scale = 4.0f;
  return enlarge_four_times(job.pixels.data(), int32_t(w), int32_t(h));
}

}  // namespace

// The last number selects what repaint_glyph_picture paints; the first two textures share 0.
const GlyphArtPicture kGlyphArtPictures[kGlyphArtPictureCount] = {
    {0x09E293E32E372EDEull, 432, 480, 0}, {0x81611B2A3FC494EBull, 432, 480, 0},
    {0x069EB3996DB5FB97ull, 266, 48, 1},  {0xCA3C336B53954EAEull, 388, 51, 2},
    {0x7910715FCE98EFBFull, 850, 480, 3}, {0x9E51063F6B37567Aull, 640, 480, 4},
    {0x5B2ECB5D1BA4B71Aull, 75, 46, 5},   {0x1E01F71343D270A4ull, 72, 76, 6},
    {0x145356DA7AA6F360ull, 143, 128, 7}, {0x643354E7D16F12F6ull, 32, 64, 8},
    {0x66BAF1041997E1F1ull, 32, 64, 9},   {0x8832B7241BBB1CF3ull, 32, 64, 10},
    {0x90ABE76E0509B0F1ull, 32, 64, 11},  {0x723D679A56921B95ull, 192, 96, 12},
    {0x552207AE4F48978Dull, 192, 96, 13}, {0x7AE79958862C8F69ull, 349, 160, 14},
};

uint64_t glyph_art_generation() {
  const uint64_t signature = controls_signature();
  // The mark gives the same controls a different generation with HD textures on, so switching them
  // makes finished pictures out of date.
  return texture_settings().hd_textures ? signature ^ kHdTexturesMark : signature;
}

// Gathered in make_glyph_art before the job starts, so the painting works from one set of glyph
// paths throughout.
GlyphSet gather_glyph_set() {
  GlyphSet set;
  set.style = controls_glyph_style();
  for (int a = 0; a < 12; ++a) {
    set.face[a] = controls_action_glyph_path(a, 1, false);
    set.menu[a] = controls_action_glyph_path(a, a == 4 ? 0 : 1, true);
  }
  for (int d = 0; d < 4; ++d) set.direction[d] = controls_action_glyph_path(8 + d, 0, false);
  const char* arms[4] = {"/dup.png", "/ddown.png", "/dleft.png", "/dright.png"};
  set.on_the_dpad = set.style != "kb";
  // True only if all four directions show the matching arm of the style's own pad, in the order
  // up, down, left, right; a single other glyph clears it.
  for (int d = 0; d < 4; ++d) set.on_the_dpad = set.on_the_dpad && set.direction[d] == set.style + arms[d];
  return set;
}

bool glyph_art_size_match(uint32_t format, uint32_t width, uint32_t height) {
  if (format != kCmpr) return false;
  return std::any_of(std::begin(kGlyphArtPictures), std::end(kGlyphArtPictures),
                     [&](const GlyphArtPicture& p) { return p.width == width && p.height == height; });
}

bool glyph_art_hash_match(uint64_t hash) { return find_picture(hash) != nullptr; }

// Returns 1 with a malloc'd copy that the caller must free, 2 while a job is painting, so the
// caller has to ask again, and 0 when the texture is not one of ours or the work cannot be done.
int make_glyph_art(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash,
                   uint8_t** out_pixels, uint32_t* out_width, uint32_t* out_height) {
  const GlyphArtPicture* picture = find_picture(hash);
  if (picture == nullptr || picture->width != width || picture->height != height || pixels == nullptr)
    return 0;
  // Read before the glyphs are gathered: if the controls change in between, the record carries the
  // older generation and the next make paints it again.
  const uint64_t generation = glyph_art_generation();
  GlyphArtState& s = state();
  std::scoped_lock lock(s.mutex);
  GlyphArtRecord& record = s.records[hash];
  if (record.ready && record.generation == generation) {
    auto* copy = static_cast<uint8_t*>(std::malloc(record.pixels.size()));
    if (copy == nullptr) return 0;
    std::memcpy(copy, record.pixels.data(), record.pixels.size());
    *out_pixels = copy;
    *out_width = record.width;
    *out_height = record.height;
    return 1;
  }
  // One job at a time for each texture, even if the generation has moved on; its outdated result
  // is replaced through a later make.
  if (record.pending) return 2;
  // A job that cannot be had would leave the record pending for good: the
  // texture is given up instead and shows as the game painted it.
  std::unique_ptr<GlyphArtJob> job(new (std::nothrow) GlyphArtJob);
  if (job == nullptr) return 0;
  try {
    job->glyphs = gather_glyph_set();
    // The job outlives this call, so it needs its own copy of the pixels.
    job->pixels.assign(pixels, pixels + size_t(width) * height * 4);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  job->picture = *picture;
  job->generation = generation;
  record.pending = 1;
  record.ready = 0;
  // The start function runs with the mutex held. It must not run glyph_art_worker itself before
  // returning, because the worker takes the same mutex.
  const GlyphArtStart start = s.start != nullptr ? s.start : start_detached;
  if (!start(job.get())) {
    record.pending = 0;
    log_topic("glyph-art", "the job for %016llx could not start: the game's picture stays",
              static_cast<unsigned long long>(hash));
    return 0;
  }
  // From a successful start until release() the job has two owners, so nothing in between may
  // return or throw.
  s.jobs.fetch_add(1);
  (void)job.release();
  return 2;
}

// Paints into floats, which keep fractions between the painting steps, and converts to bytes once
// at the end.
std::vector<uint8_t> paint_glyph_art(const GlyphArtJob& job, uint32_t& width, uint32_t& height) {
  float scale = 4.0f;
  const std::vector<uint8_t> source = working_picture(job, width, height, scale);
  GlyphImage image;
  image.width = int32_t(width);
  image.height = int32_t(height);
  image.scale = scale;
  image.pixels.resize(size_t(width) * height * 4);
  for (uint32_t j = 0; j < height; ++j) {
    // The working image has its rows in reverse: of 480 rows, image row 0 is source row 479. The
    // copy back below reverses them again, and the two must stay matched.
    const uint8_t* row = &source[size_t(height - 1 - j) * width * 4];
    float* out = image.at(0, int32_t(j));
    for (size_t k = 0; k < size_t(width) * 4; ++k) out[k] = row[k];
  }
  repaint_glyph_picture(job.picture.picture, image, job.glyphs);
  std::vector<uint8_t> picture(source.size());
  for (uint32_t j = 0; j < height; ++j) {
    const float* row = image.at(0, int32_t(j));
    uint8_t* out = &picture[size_t(height - 1 - j) * width * 4];
    // Clamped before the cast, as a float outside the byte's range has no defined conversion; 255
    // + 0.5 still truncates to 255.
    for (size_t k = 0; k < size_t(width) * 4; ++k) out[k] = uint8_t(std::clamp(row[k], 0.0f, 255.0f) + 0.5f);
  }
  return picture;
}

void glyph_art_worker(GlyphArtJob& job) {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> picture;
  bool made = true;
  try {
    // Painted without the mutex, so makes for other textures do not wait for it.
    picture = paint_glyph_art(job, width, height);
  } catch (const std::bad_alloc&) {
    made = false;
  }
  GlyphArtState& s = state();
  std::scoped_lock lock(s.mutex);
  // Creates the record anew if glyph_art_reset removed it while the job was painting.
  GlyphArtRecord& record = s.records[job.picture.hash];
  // Cleared on failure too; otherwise each later make would answer 2 and no new job would start.
  record.pending = 0;
  // Without its memory the job leaves the record as it was; the next make
  // starts another.
  if (!made) return;
  record.pixels = std::move(picture);
  record.width = width;
  record.height = height;
  // The generation the job began with, not the present one, so a change made during the painting
  // is noticed by the next make.
  record.generation = job.generation;
  record.ready = 1;
}

// A null start brings back the detached thread.
void glyph_art_set_worker_start(GlyphArtStart start) {
  GlyphArtState& s = state();
  std::scoped_lock lock(s.mutex);
  s.start = start;
}

// Hands out a copy taken under the lock; an unknown hash gives a default record and adds none.
GlyphArtRecord glyph_art_record(uint64_t hash) {
  GlyphArtState& s = state();
  std::scoped_lock lock(s.mutex);
  auto it = s.records.find(hash);
  return it != s.records.end() ? it->second : GlyphArtRecord{};
}

uint64_t glyph_art_jobs_started() { return state().jobs.load(); }

// Does not wait for running jobs: one that finishes later still stores its record.
void glyph_art_reset() {
  GlyphArtState& s = state();
  std::scoped_lock lock(s.mutex);
  s.records.clear();
  s.start = nullptr;
  s.jobs.store(0);
}
