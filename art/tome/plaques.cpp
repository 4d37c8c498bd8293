// The Tome Options page's plaques (see plaques.h).
#include "art/tome/plaques.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "art/enlarge.h"
#include "art/hand_font.h"
#include "platform/log_line.h"

namespace {

constexpr uint32_t kCmpr = 14;
// The two marker words. Their only job is hashes no game texture has; the
// base plus 4 fits in 16 bits.
constexpr uint16_t kMarkerBase = 0x4B50;
constexpr uint16_t kMarkerSecond = 0x6C71;
static_assert(kMarkerBase + kPlaqueCount - 1 <= 0xFFFF);

// The piece of the page a plaque is cut from, and the words' band on it.
constexpr int32_t kCutX = 140, kCutY = 84, kCutWidth = 140, kCutHeight = 40;
// Page coordinates, the ends excluded. The rectangle must stay inside the cut piece, since
// wipe_words indexes both pictures without a bounds check: here it covers columns 17 to 121 and
// rows 8 to 27 of the cut.
constexpr int32_t kWipeX0 = 157, kWipeX1 = 262, kWipeY0 = 92, kWipeY1 = 112;
// How much darker than the paper a pixel must be to be replaced whole; half of this replaces it by
// half.
constexpr float kWipeDarkness = 22.0f;
constexpr int32_t kBaselineRow = 87;
constexpr float kXHeight = 30.0f;
constexpr float kInk[3] = {38.0f, 27.0f, 17.0f};
constexpr float kInkOpacity = 0.88f;

// Never destroyed: a detached worker may store while the process exits.
struct PlaqueState {
  // Guards every other field, including the slots a worker writes when it finishes.
  std::mutex mutex;
  std::vector<uint8_t> page;  // options_page_picture
  std::array<PlaqueSlot, kPlaqueCount> slots;
  PlaqueWorkerStart start = nullptr;
};
PlaqueState& state() {
  static PlaqueState* s = new PlaqueState;
  return *s;
}

float luminance(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

// On true the thread owns `page`, moves the picture out and deletes the vector. When the thread
// cannot be created the lambda never runs, so false leaves `page` with the caller, who must delete
// it.
bool start_detached(uint32_t index, std::vector<uint8_t>* page) {
  try {
    std::thread([index, page] {
      std::vector<uint8_t> own = std::move(*page);
      delete page;
      draw_plaque(index, std::move(own));
    }).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The words painted on the cut piece wiped with the paper of their row: the
// lighter quarter of the row's band.
void wipe_words(const std::vector<uint8_t>& page, std::vector<uint8_t>& cut) {
  struct Record {
    float l, r, g, b;
  };
  // Reused for each row: every row gets its own paper colour, so shading from top to bottom of the
  // band survives.
  std::array<Record, kWipeX1 - kWipeX0> records;
  for (int32_t y = kWipeY0; y < kWipeY1; ++y) {
    for (int32_t x = kWipeX0; x < kWipeX1; ++x) {
      const uint8_t* p = &page[(size_t(y) * kOptionsPageWidth + x) * 4];
      records[x - kWipeX0] = {luminance(p[0], p[1], p[2]), float(p[0]), float(p[1]), float(p[2])};
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.l < b.l; });
    // Of the 105 sorted pixels this is number 78, counted from 0. It is the colour of a real
    // pixel, where an average would mix the dark letters in.
    const Record paper = records[records.size() * 3 / 4];
    for (int32_t x = kWipeX0; x < kWipeX1; ++x) {
      uint8_t* q = &cut[(size_t(y - kCutY) * kCutWidth + (x - kCutX)) * 4];
      // With paper at luminance 180, a pixel at 169 gives w = 0.5 and moves halfway to the paper;
      // one at 158 or darker becomes paper, and one as light as the paper or lighter stays. Alpha
      // is not touched.
      const float w = std::clamp((paper.l - luminance(q[0], q[1], q[2])) / kWipeDarkness, 0.0f, 1.0f);
      const float target[3] = {paper.r, paper.g, paper.b};
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(float(q[c]) + (target[c] - float(q[c])) * w);
    }
  }
}

// The font's x-height at size 1: the rows of an "x" at size 100 that hold
// coverage of 65 or more; 0 without the font.
float font_x_height() {
  // Measured from the rendered letter, so the plaque letters come out at the wanted height
  // whatever the font's proportions: 48 covered rows give 0.48.
  std::vector<uint8_t> coverage;
  int32_t width = 0, height = 0, baseline = 0;
  if (!hand_font_render("x", 100.0f, 0.0f, coverage, &width, &height, &baseline)) return 0.0f;
  int32_t first = -1, last = -1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = &coverage[size_t(row) * width];
    if (std::any_of(line, line + width, [](uint8_t c) { return c >= 65; })) {
      if (first < 0) first = row;
      last = row;
    }
  }
  // When no row is covered enough, 0.25 stands in; letter_plaque then arrives at size 120, the
  // same size it takes for a result of 0.
  return first < 0 ? 0.25f : float(last - first + 1) / 100.0f;
}

// Computed once, on the first call. The hash taken of a texture must be the same XXH64 with seed 0
// over the same 8960 bytes, or no marker is recognised.
const std::array<uint64_t, kPlaqueCount>& marker_hashes() {
  static const std::array<uint64_t, kPlaqueCount> hashes = [] {
    std::array<uint64_t, kPlaqueCount> h{};
    std::array<uint8_t, kPlaqueMarkerBytes> marker{};
    for (uint32_t i = 0; i < kPlaqueCount; ++i) {
      make_plaque_marker(i, marker.data());
      h[i] = XXH64(marker.data(), marker.size(), 0);
    }
    return h;
  }();
  return hashes;
}

}  // namespace

void make_plaque_marker(uint32_t index, uint8_t* out) {
  // Three-colour sub-blocks (colour 0 <= colour 1) whose texels all take
  // the transparent entry.
  for (uint32_t at = 0; at < kPlaqueMarkerBytes; at += 8) {
    // Both colours are 0, which selects the three-colour mode, and index bytes of 0xFF point all
    // sixteen texels at entry 3.
    const uint8_t block[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(out + at, block, 8);
  }
  // The words go into colour 1 of the first two sub-blocks, high byte first. Colour 0 stays 0, so
  // the order that makes entry 3 transparent holds. Index 2 gives 0x4B52, stored as 4B 52; an
  // index above 4 is treated as 4.
  const uint16_t first = uint16_t(kMarkerBase + std::min(index, kPlaqueCount - 1));
  out[2] = uint8_t(first >> 8);
  out[3] = uint8_t(first);
  out[10] = uint8_t(kMarkerSecond >> 8);
  out[11] = uint8_t(kMarkerSecond);
}

// Reads kOptionsPageCmprBytes from `cmpr` without a length check, so the caller must supply a
// whole page.
std::vector<uint8_t> decode_plaque_page(const uint8_t* cmpr) {
  constexpr uint32_t w = kOptionsPageWidth, h = kOptionsPageHeight;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  const uint8_t* block = cmpr;
  for (uint32_t ty = 0; ty < h / 8; ++ty) {
    for (uint32_t tx = 0; tx < w / 8; ++tx) {
      // An 8x8 tile holds four 4x4 sub-blocks of 8 bytes: top left, top right, bottom left, bottom
      // right. The block pointer simply runs on, as the tiles are stored in reading order.
      for (uint32_t sub = 0; sub < 4; ++sub, block += 8) {
        const uint16_t c0 = uint16_t(block[0] << 8 | block[1]), c1 = uint16_t(block[2] << 8 | block[3]);
        float entries[4][4];
        const auto widen = [](uint16_t c, float* e) {
          e[0] = float((c >> 11) & 31) * 255.0f / 31.0f;
          e[1] = float((c >> 5) & 63) * 255.0f / 63.0f;
          e[2] = float(c & 31) * 255.0f / 31.0f;
          e[3] = 255.0f;
        };
        widen(c0, entries[0]);
        widen(c1, entries[1]);
        for (int ch = 0; ch < 4; ++ch) {
          // The order of the two colours picks the mode: colour 0 greater gives two blends at
          // thirds, otherwise entry 2 is the middle and entry 3 is transparent black.
          if (c0 > c1) {
            entries[2][ch] = (2.0f * entries[0][ch] + entries[1][ch]) / 3.0f;
            entries[3][ch] = (entries[0][ch] + 2.0f * entries[1][ch]) / 3.0f;
          } else {
            entries[2][ch] = (entries[0][ch] + entries[1][ch]) / 2.0f;
            entries[3][ch] = 0.0f;
          }
        }
        const uint32_t x0 = tx * 8 + (sub & 1) * 4, y0 = ty * 8 + (sub >> 1) * 4;
        for (uint32_t row = 0; row < 4; ++row) {
          for (uint32_t col = 0; col < 4; ++col) {
            // Two bits a texel, the leftmost in the top bits: an index byte of 0x1B picks entries
            // 0, 1, 2 and 3 from left to right.
            const float* e = entries[(block[4 + row] >> (6 - 2 * col)) & 3];
            uint8_t* p = &rgba[(size_t(y0 + row) * w + x0 + col) * 4];
            for (int ch = 0; ch < 4; ++ch) p[ch] = uint8_t(std::clamp(e[ch] + 0.5f, 0.0f, 255.0f));
          }
        }
      }
    }
  }
  return rgba;
}

// Decoding and reversing finish before the mutex is taken, so workers and make_plaque are not held
// up meanwhile. When memory runs out nothing is kept, and a later call can still supply the page.
void keep_options_page_picture(const uint8_t* cmpr, uint32_t width, uint32_t height) {
  if (cmpr == nullptr || width != kOptionsPageWidth || height != kOptionsPageHeight) return;
  std::vector<uint8_t> kept;
  try {
    const std::vector<uint8_t> decoded = decode_plaque_page(cmpr);
    kept.resize(decoded.size());
    const size_t row_bytes = size_t(width) * 4;
    for (uint32_t k = 0; k < height; ++k)
      std::memcpy(&kept[k * row_bytes], &decoded[(height - 1 - k) * row_bytes], row_bytes);
  } catch (const std::bad_alloc&) {
    return;
  }
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  // Checked under the lock, so of two calls that both decoded a page only the first to get here is
  // kept.
  if (!s.page.empty()) return;
  s.page = std::move(kept);
  log_topic("plaques", "the Options page picture kept (%ux%u)", width, height);
}

std::vector<uint8_t> options_page_picture() {
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  return s.page;
}

uint64_t plaques_version() { return 2; }

bool plaque_size_match(uint32_t format, uint32_t width, uint32_t height) {
  return format == kCmpr && width == kPlaqueMarkerWidth && height == kPlaqueMarkerHeight;
}

bool plaque_hash_match(uint64_t hash) { return plaque_marker_index(hash) >= 0; }

int32_t plaque_marker_index(uint64_t hash) {
  const std::array<uint64_t, kPlaqueCount>& hashes = marker_hashes();
  for (uint32_t i = 0; i < kPlaqueCount; ++i)
    if (hashes[i] == hash) return int32_t(i);
  return -1;
}

int make_plaque(const uint8_t*, uint32_t width, uint32_t height, uint64_t hash, uint8_t** out_pixels,
                uint32_t* out_width, uint32_t* out_height) {
  const int32_t i = plaque_marker_index(hash);
  if (width != kPlaqueMarkerWidth || height != kPlaqueMarkerHeight || i < 0) return 0;
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  PlaqueSlot& slot = s.slots[i];
  // The caller gets its own malloc block and must free it; the slot keeps its pixels and can
  // answer again.
  if (slot.ready) {
    auto* copy = static_cast<uint8_t*>(std::malloc(kPlaqueBytes));
    if (copy == nullptr) return 0;
    std::memcpy(copy, slot.pixels.data(), kPlaqueBytes);
    *out_pixels = copy;
    *out_width = kPlaqueWidth;
    *out_height = kPlaqueHeight;
    return 1;
  }
  // A worker already drawing, or no page yet: 2 tells the caller to ask again later.
  if (slot.started || s.page.empty()) return 2;
  // A worker that cannot be had would leave the slot started for good: the
  // marker is given up instead, and shows as the transparent game texture.
  std::vector<uint8_t>* page = new (std::nothrow) std::vector<uint8_t>;
  if (page == nullptr) return 0;
  try {
    *page = s.page;
  } catch (const std::bad_alloc&) {
    delete page;
    return 0;
  }
  // Set before the worker starts and under the mutex, so another request for this marker cannot
  // start a second one.
  slot.started = 1;
  const PlaqueWorkerStart start = s.start != nullptr ? s.start : start_detached;
  // The mutex is held during this call. A start function must not run draw_plaque itself on this
  // thread, because that locks the same mutex and would never return.
  if (!start(uint32_t(i), page)) {
    delete page;
    slot.started = 0;
    log_topic("plaques", "the worker for \"%s\" could not start: the plaque stays empty", kPlaqueTexts[i]);
    return 0;
  }
  return 2;
}

void letter_plaque(std::vector<uint8_t>& plaque, const char* text) {
  const float x_height = font_x_height();
  // An x-height of 0.48 gives size 62.5, at which an "x" is 30 pixels high.
  const float size = x_height > 0.0f ? kXHeight / x_height : 120.0f;
  std::vector<uint8_t> coverage;
  int32_t width = 0, height = 0, baseline = 0;
  if (!hand_font_render(text, size, 2.8f, coverage, &width, &height, &baseline) || width <= 0 || height <= 0)
    return;
  int32_t left = width, right = -1;
  // Finds the outermost columns with visible ink. Centring uses these and not the rendered width,
  // so empty margins and faint edges do not push the word aside.
  for (int32_t v = 0; v < height; ++v)
    for (int32_t u = 0; u < width; ++u)
      if (coverage[size_t(v) * width + u] > 24) left = std::min(left, u), right = std::max(right, u);
  if (right < 0) return;
  // Integer division toward zero: an odd margin leaves its extra column on
  // the right.
  const int32_t shift = (int32_t(kPlaqueWidth) - 1 - (right - left)) / 2 - left;
  for (int32_t v = 0; v < height; ++v) {
    const int32_t y = v - baseline + kBaselineRow;
    if (y < 0 || y >= int32_t(kPlaqueHeight)) continue;
    for (int32_t u = 0; u < width; ++u) {
      const uint8_t c = coverage[size_t(v) * width + u];
      const int32_t x = u + shift;
      if (c == 0 || x < 0 || x >= int32_t(kPlaqueWidth)) continue;
      // Full coverage still lets 12 percent of the paper through, so its grain shows in the
      // letters.
      const float a = float(c) / 255.0f * kInkOpacity;
      uint8_t* p = &plaque[(size_t(y) * kPlaqueWidth + x) * 4];
      for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(float(p[ch]) + (kInk[ch] - float(p[ch])) * a);
    }
  }
}

// `page` must be a full page picture with its rows as options_page_picture gives them; the cut
// reads it without a size check.
std::vector<uint8_t> paint_plaque(uint32_t index, const std::vector<uint8_t>& page) {
  std::vector<uint8_t> cut(size_t(kCutWidth) * kCutHeight * 4);
  for (int32_t y = 0; y < kCutHeight; ++y)
    std::memcpy(&cut[size_t(y) * kCutWidth * 4], &page[(size_t(kCutY + y) * kOptionsPageWidth + kCutX) * 4],
                size_t(kCutWidth) * 4);
  // Wiped before enlarging, because the wipe rectangle is measured in page pixels and the
  // enlargement would spread the old letters into the paper.
  wipe_words(page, cut);
  // 140x40 becomes 560x160, exactly the plaque size that letter_plaque assumes for its row stride.
  std::vector<uint8_t> plaque = enlarge_four_times(cut.data(), kCutWidth, kCutHeight);
  letter_plaque(plaque, kPlaqueTexts[std::min(index, kPlaqueCount - 1)]);
  // Back to the marker texture's row order.
  std::vector<uint8_t> out(plaque.size());
  const size_t row_bytes = size_t(kPlaqueWidth) * 4;
  for (uint32_t k = 0; k < kPlaqueHeight; ++k)
    std::memcpy(&out[k * row_bytes], &plaque[(kPlaqueHeight - 1 - k) * row_bytes], row_bytes);
  return out;
}

void draw_plaque(uint32_t index, std::vector<uint8_t> page) {
  std::vector<uint8_t> picture;
  try {
    // Painted without the mutex, so make_plaque can answer 2 at once while a plaque is being
    // drawn.
    picture = paint_plaque(index, page);
  } catch (const std::bad_alloc&) {
    // Asked again on a later frame.
    PlaqueState& s = state();
    std::scoped_lock lock(s.mutex);
    s.slots[index].started = 0;
    return;
  }
  log_topic("plaques", "\"%s\" drawn (%dx%d)", kPlaqueTexts[index], int(kPlaqueWidth), int(kPlaqueHeight));
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  // Pixels and ready change under one lock: make_plaque copies kPlaqueBytes as soon as it sees
  // ready, so the picture has to be there by then.
  s.slots[index].pixels = std::move(picture);
  s.slots[index].ready = 1;
  s.slots[index].started = 0;
}

void plaques_set_worker_start(PlaqueWorkerStart start) {
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  s.start = start;
}

PlaqueSlot plaque_slot(uint32_t index) {
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  return s.slots[index];
}

void plaques_reset() {
  PlaqueState& s = state();
  std::scoped_lock lock(s.mutex);
  s.page.clear();
  s.page.shrink_to_fit();
  // A worker still running would later store its picture into these emptied slots.
  s.slots = {};
  s.start = nullptr;
}
