// Redrawn game fonts: the signatures that recognise the game's pages, the
// font sheets with their cells files, the two-entry page cache per font and
// page, the page builds and the glyph icons drawn into page 1.
#include "textures/fonts/game_fonts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fnv1a.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"

namespace {

// Four times the game's 512, so a 32-pixel cell of the game's page becomes a 128-pixel cell here.
constexpr uint32_t kSide = 2048;
// A longer signatures file is parsed only up to this point, which is 16 full read chunks.
constexpr size_t kMaxSignaturesBytes = 64 * 1024;
constexpr size_t kPageBytes = size_t{kSide} * kSide * 4;
// Indexed by the font choice. Choice 2 has no entry, so callers must rule it out before they index
// this or the arrays sized by font.
constexpr const char* kFontNames[2] = {"sharp", "tome"};

// One icon cell of page 1. A row with an action of 0 or more asks the controls code for its
// picture, by action and kind; a row with -1 names its pictures itself.
struct IconCell {
  int cell;
  int action;  // -1: fixed glyph
  int kind;
  // A bare name: font_glyph_paths puts the style's folder before it and ".png" after it. The
  // keyboard name below is used as it stands.
  const char* glyph;
  const char* keyboard_glyph;
};

// Row order matters: font_glyph_paths emits one path per row in this order, and build_page pairs
// path i with row i again. Cell 15 is absent because it takes two half-size glyphs, handled
// separately.
constexpr IconCell kIconCells[] = {
    {1, 7, 0, nullptr, nullptr},
    {2, 5, 2, nullptr, nullptr},
    {3, 4, 0, nullptr, nullptr},
    {4, 6, 2, nullptr, nullptr},
    {11, 8, 0, nullptr, nullptr},
    {12, 9, 0, nullptr, nullptr},
    {13, 11, 0, nullptr, nullptr},
    {14, 10, 0, nullptr, nullptr},
    {16, -1, 0, "stick_l", ""},
    {17, -1, 0, "stick_l_right", "kb/d.png"},
    {18, -1, 0, "stick_l_left", "kb/a.png"},
    {19, -1, 0, "stick_l_up", "kb/w.png"},
    {20, -1, 0, "stick_l_down", "kb/s.png"},
    {21, -1, 0, "stick_l", ""},
    {24, -1, 0, "stick_r_up", "kb/t.png"},
    {25, -1, 0, "stick_r_down", "kb/g.png"},
    {26, -1, 0, "stick_r_right", "kb/h.png"},
    {27, -1, 0, "stick_r_left", "kb/f.png"},
    {30, 0, 1, nullptr, nullptr},
    {31, 1, 1, nullptr, nullptr},
};
// build_page recognises a full list by its 22 paths, these 20 plus the two for cell 15. A new row
// means changing that number and the indices 20 and 21 as well.
static_assert(std::size(kIconCells) == 20);

// Filled inside its once_flag by whichever thread comes first and not written afterwards, so
// builders read it without the mutex.
struct FontSheet {
  std::once_flag once;
  std::vector<uint8_t> pixels;  // empty when unusable
  // Holds at least 256 characters whenever pixels is not empty; build_page indexes it by cell
  // number on that promise.
  std::string cells;
};

struct FontPageEntry {
  // The hash of the glyph paths the page was drawn with, or 0 for page 0, which has no icons.
  uint64_t key = 0;
  std::vector<uint8_t> page;
};

struct FontPageSlot {
  std::vector<FontPageEntry> entries;  // oldest first, at most 2
  // Allows one build per slot at a time, whatever key it is for.
  bool building = false;
  // Set when the sheet is unusable. It stays set for the life of this state, because the sheet's
  // once_flag would make a second attempt end the same way.
  bool failed = false;
};

// Holds everything that depends on the resource folder. A once_flag cannot be reset, so a folder
// change replaces the whole object instead of clearing it.
struct FontState {
  std::string resource_dir = "res";  // start-up and tests only
  std::once_flag signatures_once;
  // Zero means no signature is known, and make_game_font_page never matches it.
  uint64_t signatures[2] = {0, 0};  // written once under signatures_once
  FontSheet sheets[2][2];
  // Guards slots, builders, running and stopping.
  std::mutex mutex;
  std::condition_variable idle;
  FontPageSlot slots[2][2];
  // A finished build keeps its thread object here until join_all takes it, since destroying a
  // joinable std::thread ends the program.
  std::vector<std::thread> builders;
  // Raised under the mutex before a build's thread starts and lowered under it when the build
  // ends, so zero means nothing is in flight.
  int running = 0;
  uint64_t epoch = 0;  // raised by shutdown: later results are dropped
  std::thread loader;  // start-up and shutdown thread only
  // The generation cache.
  std::mutex generation_mutex;
  uint64_t seen_signature = 0;
  uint64_t paths_hash = 0;
  // Needed because a real signature may equal the initial 0, which would otherwise look like a
  // cache hit.
  bool generation_known = false;
};

void join_all(FontState& s);

// Replaced only when the folder changes, with nothing running; never
// destroyed at exit, so shutdown's join is what ends the threads.
FontState* g_state = new FontState;  // replaced only when the folder changes
// Kept outside FontState so that the choice survives a change of folder.
std::atomic<int32_t> g_font{1};
std::atomic<bool> g_note_missing{true};

// One line about a font file that could not be used.
void note_missing(const std::string& what) {
  if (g_note_missing.load()) log_topic("fonts", "%s", what.c_str());
}

void load_signatures(FontState& s) {
  // A failed attempt also counts as done: a missing file is noted once and not tried again. The
  // loader and the renderer may both arrive here, and the later one waits until the values are in
  // place.
  std::call_once(s.signatures_once, [&] {
    const std::string path = s.resource_dir + "/fonts/game/signatures.txt";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
      note_missing(path + " missing: game text stays as on the disc");
      return;
    }
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while (text.size() < kMaxSignaturesBytes && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      text.append(chunk, n);
    }
    std::fclose(file);
    parse_font_signatures(text, s.signatures);
  });
}

// Returns the sheet whether or not it loaded. Each failure clears the pixels, and that emptiness
// is the only sign callers test.
FontSheet& load_sheet(FontState& s, int font, int page) {
  FontSheet& sheet = s.sheets[font][page];
  std::call_once(sheet.once, [&] {
    const std::string base = s.resource_dir + "/fonts/game/" + kFontNames[font] + "-" + std::to_string(page);
    uint32_t w = 0;
    uint32_t h = 0;
    if (!load_png_rgba(base + ".png", sheet.pixels, w, h, gpu_picture_side()) || w != kSide || h != kSide) {
      note_missing(base + ".png missing or not " + std::to_string(kSide) + "x" + std::to_string(kSide));
      sheet.pixels.clear();
      return;
    }
    if (!read_font_cells(base + ".cells", &sheet.cells)) {
      note_missing(base + ".cells missing");
      sheet.pixels.clear();
    }
  });
  return sheet;
}

// Cell i: column i / 16 from the left, row 15 - i % 16 from the top.
size_t cell_origin(int cell, uint32_t cell_side, uint32_t row_pixels) {
  // Cells run upwards within a column. Cell 17 is column 1, row 14, so with 128-pixel cells x is
  // 128, y is 1792 and the byte offset is (1792 * 2048 + 128) * 4 = 14680576.
  const uint32_t x = uint32_t(cell / 16) * cell_side;
  const uint32_t y = uint32_t(15 - cell % 16) * cell_side;
  return (size_t(y) * row_pixels + x) * 4;
}

// Enlarges one cell four times with bilinear filtering. Samples are clamped to the cell's own
// 32x32 pixels, so neighbouring characters do not bleed in.
void enlarge_cell(const uint8_t* game, uint8_t* page, int cell) {
  const uint8_t* src = game + cell_origin(cell, 32, 512);
  uint8_t* dst = page + cell_origin(cell, 128, kSide);
  auto axis = [](int out, int* i0, int* i1, float* f) {
    // Maps the centre of an output pixel to source coordinates. Output 6 gives 1.125: pixels 1 and
    // 2, mixed by 0.125. Output 0 gives -0.375, clamped to pixel 0 alone, and at output 127 both
    // indices are 31.
    const float s = (float(out) + 0.5f) / 4.0f - 0.5f;
    *i0 = std::max(int(s), 0);
    *i1 = std::min(*i0, 30) + 1;
    *f = std::clamp(s - float(*i0), 0.0f, 1.0f);
  };
  for (int y = 0; y < 128; ++y) {
    int y0, y1;
    float fy;
    axis(y, &y0, &y1, &fy);
    for (int x = 0; x < 128; ++x) {
      int x0, x1;
      float fx;
      axis(x, &x0, &x1, &fx);
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int xx, int yy) { return float(src[(size_t(yy) * 512 + size_t(xx)) * 4 + size_t(c)]); };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        const float value = top + (bottom - top) * fy + 0.5f;
        dst[(size_t(y) * kSide + size_t(x)) * 4 + size_t(c)] = uint8_t(std::clamp(int(value), 0, 255));
      }
    }
  }
}

// Wipes what the sheet or the enlargement put in the cell, since draw_glyph blends over existing
// pixels.
void clear_cell(uint8_t* page, int cell) {
  uint8_t* dst = page + cell_origin(cell, 128, kSide);
  for (int y = 0; y < 128; ++y) std::memset(dst + size_t(y) * kSide * 4, 0, 128 * 4);
}

// Position and size are in the game's 32-pixel cell units. The picture is shrunk or stretched to a
// square by averaging the source pixels under each output pixel, then blended over the cell. A
// picture that does not load draws nothing.
void draw_glyph(const std::string& dir, uint8_t* page, int cell, const std::string& path, int x, int y,
                int size) {
  if (path.empty()) return;
  std::vector<uint8_t> glyph;
  uint32_t w = 0;
  uint32_t h = 0;
  if (!load_png_rgba(dir + "/ui/glyphs/" + path, glyph, w, h, gpu_picture_side()) || glyph.empty()) return;
  // A size of 30 at position 1 becomes 120 pixels starting at 4, which leaves a margin of 4 on
  // both sides of the cell.
  const uint32_t s = uint32_t(size) * 4;
  const uint32_t x0 = uint32_t(x) * 4;
  const uint32_t y0 = uint32_t(y) * 4;
  uint8_t* dst = page + cell_origin(cell, 128, kSide);
  for (uint32_t l = 0; l < s; ++l) {
    if (y0 + l >= 128) continue;
    const uint32_t r0 = l * h / s;
    // A source smaller than the target still needs one row per output row. With 60 source rows for
    // 120 output rows, row 4 computes the range 2 to 2, and max widens it to take row 2.
    const uint32_t r1 = std::max((l + 1) * h / s, r0 + 1);
    for (uint32_t u = 0; u < s; ++u) {
      if (x0 + u >= 128) continue;
      const uint32_t c0 = u * w / s;
      const uint32_t c1 = std::max((u + 1) * w / s, c0 + 1);
      uint64_t sum[3] = {0, 0, 0};
      uint64_t alpha = 0;
      uint64_t count = 0;
      for (uint32_t r = r0; r < r1 && r < h; ++r) {
        for (uint32_t c = c0; c < c1 && c < w; ++c) {
          const uint8_t* p = &glyph[(size_t(r) * w + c) * 4];
          // Colours are weighted by alpha, so the hidden colour of transparent pixels does not
          // tint the glyph's edges.
          for (int k = 0; k < 3; ++k) sum[k] += uint64_t{p[k]} * p[3];
          alpha += p[3];
          ++count;
        }
      }
      if (count == 0) continue;
      const float coverage = float(alpha / count) / 255.0f;
      // Written upside down, as the game draws the page.
      uint8_t* d = dst + (size_t(127 - (y0 + l)) * kSide + x0 + u) * 4;
      for (int k = 0; k < 3; ++k) {
        // With no alpha at all the division is avoided; coverage is then 0 as well, and the page
        // pixel keeps its value.
        const float colour = alpha == 0 ? 0.0f : float(sum[k] / alpha);
        d[k] = uint8_t(float(d[k]) + coverage * (colour - float(d[k])) + 0.5f);
      }
      d[3] = uint8_t(float(d[3]) + coverage * (255.0f - float(d[3])) + 0.5f);
    }
  }
}

// Runs on its own thread and takes the game's page and the paths by value, because the caller's
// buffer need not outlive the call. The mutex is held only to publish the result, so the renderer
// is not kept waiting by the drawing.
void build_page(FontState& s, int font, int page_number, std::vector<uint8_t> game,
                std::vector<std::string> paths, uint64_t key, uint64_t epoch) {
  const FontSheet& sheet = load_sheet(s, font, page_number);
  std::vector<uint8_t> page;
  const bool ok = !sheet.pixels.empty();
  if (ok) {
    page.assign(kPageBytes, 0);
    for (int cell = 0; cell < 256; ++cell) {
      // A '1' takes the redrawn cell from the sheet; with any other mark the game's own cell is
      // enlarged.
      if (sheet.cells[size_t(cell)] == '1') {
        const size_t origin = cell_origin(cell, 128, kSide);
        for (int y = 0; y < 128; ++y) {
          std::memcpy(&page[origin + size_t(y) * kSide * 4], &sheet.pixels[origin + size_t(y) * kSide * 4],
                      128 * 4);
        }
      } else {
        enlarge_cell(game.data(), page.data(), cell);
      }
    }
    if (!paths.empty()) {
      for (size_t row = 0; row < std::size(kIconCells) && row < paths.size(); ++row) {
        // An empty path leaves the cell as it was copied or enlarged above, instead of blanking
        // it.
        if (paths[row].empty()) continue;
        clear_cell(page.data(), kIconCells[row].cell);
        draw_glyph(s.resource_dir, page.data(), kIconCells[row].cell, paths[row], 1, 1, 30);
      }
      // Two glyphs of 56 pixels share cell 15 side by side, starting at x 4 and x 68, both from y
      // 64.
      if (paths.size() == 22) {
        clear_cell(page.data(), 15);
        draw_glyph(s.resource_dir, page.data(), 15, paths[20], 1, 16, 14);
        draw_glyph(s.resource_dir, page.data(), 15, paths[21], 17, 16, 14);
      }
    }
  }
  std::lock_guard lock(s.mutex);
  // Counted down before the epoch test, so game_fonts_wait_idle wakes for dropped builds too.
  --s.running;
  s.idle.notify_all();
  // join_all has already reset the slot's building flag, and a newer build may have set it again,
  // so an outdated build must leave the slot alone.
  if (epoch != s.epoch) return;
  FontPageSlot& slot = s.slots[font][page_number];
  slot.building = false;
  if (!ok) {
    slot.failed = true;
    return;
  }
  slot.entries.push_back(FontPageEntry{key, std::move(page)});
  // Keeps the two newest pages, so switching back and forth between two sets of glyphs needs no
  // rebuild.
  if (slot.entries.size() > 2) slot.entries.erase(slot.entries.begin());
}

}  // namespace

void game_fonts_set_choice(int32_t font) { g_font.store(font); }
void game_fonts_note_missing_files(bool note) { g_note_missing.store(note); }
int32_t game_fonts_choice() { return g_font.load(); }
std::string game_fonts_resource_dir() { return g_state->resource_dir; }

// The join comes first because builders and the loader hold references into the old state, which
// is deleted here.
void game_fonts_set_resource_dir(const std::string& dir) {
  join_all(*g_state);
  FontState* old = g_state;
  g_state = new FontState;
  g_state->resource_dir = dir;
  delete old;
}

// A cheap test before any pixels are hashed. Choice 2 turns the replacement off here; whether the
// texture really is a font page is settled later by its hash.
bool game_font_size_match(uint32_t format, uint32_t width, uint32_t height) {
  return format == 14 && width == 512 && height == 512 && g_font.load() != 2;
}

uint64_t font_page_hash(const uint8_t* rgba) {
  uint64_t hash = FNV1A64_BASIS;
  // Only the top bit of each pixel's alpha counts: 127 hashes as 0 and 128 as 1. Differences in
  // colour or in the lower alpha bits therefore do not change the hash.
  for (size_t i = 0; i < 512 * 512; ++i) hash = fnv1a64_step(hash, rgba[i * 4 + 3] >> 7);
  return hash;
}

std::vector<std::string> font_glyph_paths() {
  const std::string style = controls_glyph_style();
  std::vector<std::string> paths;
  for (const IconCell& row : kIconCells) {
    if (row.action >= 0) {
      paths.push_back(controls_action_glyph(row.action, row.kind));
    } else if (style == "kb") {
      paths.emplace_back(row.keyboard_glyph);
    } else {
      paths.push_back(style + "/" + row.glyph + ".png");
    }
  }
  // The last two paths go into cell 15, this one on the left and the next on the right.
  paths.push_back(controls_action_glyph(1, 1));
  paths.push_back(controls_action_glyph(0, 1));
  return paths;
}

uint64_t glyph_paths_hash(const std::vector<std::string>& paths) {
  uint64_t hash = 0x14650fb0739d0383ull;
  // The separator keeps lists with the same joined text apart: "ab", "c" and "a", "bc" hash
  // differently.
  for (const std::string& p : paths) hash = fnv1a64_step(fnv1a64(p, hash), '|');
  return hash;
}

uint64_t game_font_generation() {
  FontState& s = *g_state;
  const int32_t font = g_font.load();
  const uint64_t signature = button_prompts_signature();
  std::lock_guard lock(s.generation_mutex);
  // The path list is rebuilt only when the prompt signature changes, which keeps repeated calls
  // cheap.
  if (!s.generation_known || signature != s.seen_signature) {
    s.paths_hash = glyph_paths_hash(font_glyph_paths());
    s.seen_signature = signature;
    s.generation_known = true;
  }
  // The shift leaves the low two bits to the font choice, so changing between fonts 0, 1 and 2
  // changes the result even with the same glyphs.
  return uint64_t(int64_t(font)) ^ (s.paths_hash << 2);
}

int make_game_font_page(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                        uint32_t* out_width, uint32_t* out_height) {
  FontState& s = *g_state;
  // Read once, so the value that passes the range test is the one used as an index, even if the
  // setting changes meanwhile.
  const int32_t font = g_font.load();
  if (width != 512 || height != 512 || !pixels || (font != 0 && font != 1)) return 0;
  load_signatures(s);
  const uint64_t hash = font_page_hash(pixels);
  int page = -1;
  if (s.signatures[0] != 0 && hash == s.signatures[0]) {
    page = 0;
  } else if (s.signatures[1] != 0 && hash == s.signatures[1]) {
    page = 1;
  } else {
    return 0;
  }
  std::vector<std::string> paths;
  uint64_t key = 0;
  if (page == 1) {
    paths = font_glyph_paths();
    key = glyph_paths_hash(paths);
  }
  std::lock_guard lock(s.mutex);
  FontPageSlot& slot = s.slots[font][page];
  // The cache is searched before the failed and building flags, so a finished page is still given
  // while another key is being built.
  for (const FontPageEntry& entry : slot.entries) {
    if (entry.key != key) continue;
    // The caller gets its own copy, so a later eviction from the slot cannot affect it.
    auto* block = static_cast<uint8_t*>(std::malloc(kPageBytes));
    if (!block) return 0;
    std::memcpy(block, entry.page.data(), kPageBytes);
    *out_pixels = block;
    *out_width = kSide;
    *out_height = kSide;
    return 1;
  }
  if (slot.failed) return 0;
  // The running build may be for another key. The request is not queued; the caller has to ask
  // again, and the build for its key starts once the slot is free.
  if (slot.building) return 2;
  slot.building = true;
  ++s.running;
  // The mutex is still held, so join_all sees either none of this build or its flag, count, thread
  // and epoch together.
  s.builders.emplace_back(build_page, std::ref(s), font, page,
                          std::vector<uint8_t>(pixels, pixels + 512 * 512 * 4), std::move(paths), key,
                          s.epoch);
  return 2;
}

void start_font_loader() {
  FontState& s = *g_state;
  const int32_t font = g_font.load();
  // The loader stays joinable until join_all, so a second call does nothing. Choice 2 has no
  // sheets to load.
  if ((font != 0 && font != 1) || s.loader.joinable()) return;
  s.loader = std::thread([&s, font] {
    load_signatures(s);
    load_sheet(s, font, 0);
    load_sheet(s, font, 1);
  });
}

void game_fonts_wait_idle() {
  FontState& s = *g_state;
  std::unique_lock lock(s.mutex);
  // The loader is not counted in running, so this does not wait for it.
  s.idle.wait(lock, [&] { return s.running == 0; });
}

void game_fonts_shutdown() { join_all(*g_state); }

namespace {

void join_all(FontState& s) {
  std::vector<std::thread> builders;
  {
    std::lock_guard lock(s.mutex);
    // Raising the epoch makes builds still in flight drop their pages, and clearing the building
    // flags lets later requests start new ones.
    ++s.epoch;
    builders.swap(s.builders);
    for (auto& fonts : s.slots) {
      for (FontPageSlot& slot : fonts) slot.building = false;
    }
  }
  // Joined after the lock is released: each build takes the same mutex to finish, so joining under
  // it would deadlock.
  for (std::thread& t : builders) t.join();
  if (s.loader.joinable()) s.loader.join();
}

}  // namespace

bool parse_font_signatures(std::string_view text, uint64_t signatures[2]) {
  // Whitespace-separated pairs of a decimal page and a hexadecimal value
  // (an optional 0x), read until the first pair that does not parse. Values
  // past 64 bits saturate, as the C library's reader does.
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t at = 0;
  const auto skip = [&] {
    while (at < text.size() && space(text[at])) ++at;
  };
  bool any = false;
  for (;;) {
    skip();
    bool negative = false;
    // A page with a minus sign is read through to its value but not stored, so the pairs after it
    // still count.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return any;
    uint64_t page = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // The cap keeps a long digit string from wrapping round to 0 or 1 and passing as a real
      // page.
      page = std::min<uint64_t>(page * 10 + uint64_t(text[at++] - '0'), 1u << 31);
    }
    skip();
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // The prefix is skipped only when a hexadecimal digit follows. In "1 0xZ" the value is the
    // lone 0, and reading then ends at the x.
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
      at += 2;
    }
    if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at]))) return any;
    uint64_t value = 0;
    bool saturated = false;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
      const char c = text[at++];
      // Setting bit 0x20 folds capitals to small letters, so 'B' and 'b' both give 11.
      const uint64_t digit = c <= '9' ? uint64_t(c - '0') : uint64_t((c | 0x20) - 'a' + 10);
      // If the top four bits are in use, the next shift would lose them. Sixteen digits fit, and a
      // seventeenth after a non-zero first digit saturates.
      saturated = saturated || value >> 60 != 0;
      value = value << 4 | digit;
    }
    if (saturated) value = UINT64_MAX;
    if (!negative && page <= 1) {
      signatures[page] = value;
      any = true;
    }
  }
}

bool parse_font_cells(std::string_view text, std::string* cells) {
  // The first line with its line break, at most 299 characters: 255 marks
  // and a line break pass, 255 marks ending the file do not. Character i is
  // '1' when the sheet's cell i is used; a NUL ends the line.
  std::string_view line = text.substr(0, 299);
  if (const size_t end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end + 1);
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  if (line.size() < 256) return false;
  // The line break stays in the result when there is one. On failure the caller's string is left
  // as it was.
  cells->assign(line);
  return true;
}

bool read_font_cells(const std::string& path, std::string* cells) {
  // A cells file is one line of at most 299 characters: more is never read.
  std::string text;
  // A file that does not open leaves the text empty, which the parser rejects, so the caller
  // cannot tell missing from malformed.
  if (std::FILE* file = std::fopen(path.c_str(), "r")) {
    char line[300] = {};
    const size_t n = std::fread(line, 1, sizeof line, file);
    text.assign(line, n);
    std::fclose(file);
  }
  return parse_font_cells(text, cells);
}

int font_files_fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t signatures[2] = {0, 0};
  parse_font_signatures(text, signatures);
  std::string cells;
  // Aborts if a parsed line breaks the length promise that build_page relies on when it indexes
  // 256 cells.
  if (parse_font_cells(text, &cells) && (cells.size() < 256 || cells.size() > 299)) std::abort();
  return 0;
}
