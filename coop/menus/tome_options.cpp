// The Tome's Options page (see tome_options.h): the game's part of the page
// is drawn by its own routine, the program's rows by this hook, which then
// keeps the game's page routine from running.
#include "coop/menus/tome_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_state.h"
#include "coop/menus/title_hooks.h"
#include "machine/cpu/guest_call.h"
#include "platform/log_line.h"

namespace {

constexpr TomeOptionRow ROWS[] = {
    {"Characters", 226, 131, 122, 32, 0, 3, 6, TOME_ROW_NONE, 5},
    {"Save States", 374, 131, 122, 32, 3, 3, 7, 4, TOME_ROW_NONE},
    {"Settings", 226, 173, 122, 32, 1, 4, 8, TOME_ROW_NONE, 7},
    {"Mods", 374, 173, 122, 32, 2, 5, 8, 6, TOME_ROW_NONE},
    {"Exit Game", 292, 215, 122, 32, 13, 6, TOME_ROW_NONE, TOME_ROW_NONE, TOME_ROW_NONE},
};
constexpr TomeOptionRow ROWS_P2[] = {
    {"Characters", 292, 131, 122, 32, 0, TOME_ROW_NONE, TOME_ROW_NONE, TOME_ROW_NONE, TOME_ROW_NONE},
};

// The game's routines the page calls.
constexpr uint32_t SELECT_ROW = 0x801DD354;      // (page record, row, 0)
constexpr uint32_t DRAW_GAME_PART = 0x801117F4;  // (0, page record)
constexpr uint32_t SET_BANK = 0x801E1B74;        // (bank) -> the bank before
constexpr uint32_t BEGIN_PICTURES = 0x8019D178;  // (0x80254D10)
constexpr uint32_t TAKE_PICTURE = 0x8019C7C8;    // (argument, 0, index, 0x80000000)
constexpr uint32_t DRAW_PICTURE = 0x8019D1A4;    // (x0, y0, x1, y1, colour, 0, 5)
constexpr uint32_t DRAW_SHAPE = 0x8019C9C8;      // (x, y, w, h, -1, value, colour address)
constexpr uint32_t MARK_ROW = 0x8019CC10;        // (x, y, w, h, -1, 3)
constexpr uint32_t TEXT_CREATE = 0x801DB374;
constexpr uint32_t TEXT_SET = 0x801DA8CC;
constexpr uint32_t TEXT_PLACE = 0x801DA9CC;
constexpr uint32_t TEXT_DELETE = 0x801DA4D8;
constexpr uint32_t PICTURES_STATE = 0x80254D10;
constexpr uint32_t TEXT_FONT = 0x8024EE78;
constexpr uint32_t GAME_ROW_RECTS = 0x8023A130;  // rows 0 to 3: i16 x, y, w, h

// The page's own small-data words: its current draw and leave routines, the
// record holding the selected row, the Tome's picture bank and the font.
constexpr int32_t CURRENT_PAGE_DRAW = -24304;
constexpr int32_t CURRENT_PAGE_LEAVE = -24308;
constexpr int32_t SELECTION_RECORD = -24544;
constexpr int32_t TOME_BANK = -24316;
constexpr int32_t TEXT_CONTEXT = -26488;
constexpr uint32_t THIS_DRAW = 0x80101980;
constexpr uint32_t THIS_LEAVE = 0x801016D8;

constexpr uint32_t COLOUR_FIRST = 0xF0DDB040;
constexpr uint32_t COLOUR_SECOND = 0x2E1A0CE0;

// The Tome's picture of the Options page that the plaques are made for.
constexpr uint32_t PAGE_PICTURE = 27;
constexpr uint32_t PAGE_WIDTH = 432;
constexpr uint32_t PAGE_HEIGHT = 480;
constexpr uint32_t PAGE_BYTES = 103680;
constexpr uint32_t FORMAT_CMPR = 14;
constexpr uint32_t PICTURE_HEADER_BYTES = 36;

constexpr int ROW_COUNT = 5;
constexpr int32_t NO_ROW = -2;

struct TextSet {
  uint32_t handles[ROW_COUNT];
  int32_t last_row;
};

struct TomePage {
  int32_t picture = -1;                            // -1 not looked at yet, 0 words, 1 plaques
  TextSet sets[2] = {{{}, NO_ROW}, {{}, NO_ROW}};  // 0 otherwise, 1 in the Tome-copy turn
};
TomePage page;

uint32_t call(Machine* m, uint32_t address, std::initializer_list<uint32_t> args) {
  uint32_t result = 0;
  if (!guest_call(m, address, args.begin(), static_cast<int>(args.size()), 0.0, &result)) return 0;
  return result;
}

uint32_t i32(int32_t v) { return static_cast<uint32_t>(v); }

// The page's picture, looked at once a run: plaques when it is the one
// they are made for.
void look_at_page_picture(Machine* m) {
  page.picture = 0;
  // Markers the texture hook would not know would draw as they are.
  if (!coop_plaque_markers_made()) {
    log_topic("plaques", "no plaque pictures in this build: the words instead");
    return;
  }
  const uint32_t bank = coop_sdata_read(m, TOME_BANK);
  if (!coop_pointer_ok(m, bank, 12) || coop_read32(m, bank) != TPL_MAGIC) return;
  const uint32_t count = coop_read32(m, bank + 4);
  const uint32_t table = coop_read32(m, bank + 8);
  if (count <= PAGE_PICTURE || count > 4096 || !coop_pointer_ok(m, table, count * 8)) return;
  const uint32_t header = coop_read32(m, table + 8 * PAGE_PICTURE);
  if (!coop_pointer_ok(m, header, PICTURE_HEADER_BYTES)) return;
  const uint8_t* h = coop_host(m, header);
  const uint32_t height = be_load16(h), width = be_load16(h + 2), format = be_load32(h + 4);
  const uint32_t data = be_load32(h + 8);
  if (height != PAGE_HEIGHT || width != PAGE_WIDTH || format != FORMAT_CMPR ||
      !coop_pointer_ok(m, data, PAGE_BYTES)) {
    log_topic("plaques",
              "the Options page picture isn't 432x480 CMPR here (%ux%u, format %u): the words instead", width,
              height, format);
    return;
  }
  const uint8_t* bytes = coop_host(m, data);
  const std::vector<uint8_t> copy(bytes, bytes + PAGE_BYTES);
  coop_keep_options_page_picture(copy.data(), PAGE_WIDTH, PAGE_HEIGHT);
  page.picture = 1;
}

uint32_t signature() { return (coop_plaques_version() << 8) ^ TOME_SIGNATURE_KEY; }

// The marker bank: the TPL header, its table, five picture headers, the
// five marker pictures, then the signature that says it is this one.
void write_marker_bank(Machine* m) {
  constexpr uint32_t TABLE = TOME_MARKER_BANK + 12;
  constexpr uint32_t HEADERS = TOME_MARKER_BANK + 0x34;
  if (!coop_pointer_ok(m, TOME_MARKER_BANK,
                       TOME_MARKER_PICTURES - TOME_MARKER_BANK + ROW_COUNT * TOME_MARKER_BYTES))
    return;
  coop_write32(m, TOME_MARKER_BANK, TPL_MAGIC);
  coop_write32(m, TOME_MARKER_BANK + 4, ROW_COUNT);
  coop_write32(m, TOME_MARKER_BANK + 8, TABLE);
  for (uint32_t i = 0; i < ROW_COUNT; ++i) {
    const uint32_t header = HEADERS + 36 * i;
    coop_write32(m, TABLE + 8 * i, header);
    coop_write32(m, TABLE + 8 * i + 4, 0);
    uint8_t* h = coop_host(m, header);
    be_store16(h, 64);
    be_store16(h + 2, 280);
    be_store32(h + 4, FORMAT_CMPR);
    be_store32(h + 8, TOME_MARKER_PICTURES + TOME_MARKER_BYTES * i);
    be_store32(h + 12, 0);  // wrap S
    be_store32(h + 16, 0);  // wrap T
    be_store32(h + 20, 1);  // minification filter
    be_store32(h + 24, 1);  // magnification filter
    be_store32(h + 28, 0);  // LOD bias 0.0
    h[32] = 0;              // edge LOD
    h[33] = 0;              // minimum LOD
    h[34] = 0;              // maximum LOD
    h[35] = 1;              // unpacked
    uint8_t* picture = coop_host(m, TOME_MARKER_PICTURES + TOME_MARKER_BYTES * i);
    if (!coop_make_plaque_marker(static_cast<int32_t>(i), picture))
      std::memset(picture, 0, TOME_MARKER_BYTES);
  }
  coop_write32(m, TOME_MARKER_SIGNATURE, signature());
}

void draw_plaques(Machine* m, std::span<const TomeOptionRow> rows) {
  if (coop_read32(m, TOME_MARKER_BANK) != TPL_MAGIC || coop_read32(m, TOME_MARKER_SIGNATURE) != signature())
    write_marker_bank(m);
  coop_write32(m, TOME_MARKER_ARGUMENT, 0xFFFFFFFF);
  const uint32_t kept = call(m, SET_BANK, {TOME_MARKER_BANK});
  call(m, BEGIN_PICTURES, {PICTURES_STATE});
  for (size_t k = 0; k < rows.size(); ++k) {
    const TomeOptionRow& r = rows[k];
    call(m, TAKE_PICTURE, {TOME_MARKER_ARGUMENT, 0, static_cast<uint32_t>(k), 0x80000000});
    call(m, DRAW_PICTURE, {i32(r.x - 8), i32(r.y - 3), i32(r.x + 132), i32(r.y + 37), 0xFFFFFFFF, 0, 5});
  }
  call(m, SET_BANK, {kept});
}

void draw_word_shapes(Machine* m, std::span<const TomeOptionRow> rows) {
  coop_write32(m, TOME_COLOURS, COLOUR_FIRST);
  coop_write32(m, TOME_COLOURS + 4, COLOUR_SECOND);
  for (const TomeOptionRow& r : rows) {
    call(m, DRAW_SHAPE, {i32(r.x), i32(r.y), i32(r.w), i32(r.h), 0xFFFFFFFF, i32(r.h / 2), TOME_COLOURS});
    call(m, DRAW_SHAPE, {i32(r.x), i32(r.y), i32(r.w), i32(r.h), 0xFFFFFFFF, 3, TOME_COLOURS + 4});
  }
}

void mark_selection(Machine* m, std::span<const TomeOptionRow> rows, int32_t selected) {
  int32_t x, y, w, h;
  const int32_t last = TOME_FIRST_ROW + static_cast<int32_t>(rows.size()) - 1;
  if (selected >= TOME_FIRST_ROW && selected <= last) {
    const TomeOptionRow& r = rows[selected - TOME_FIRST_ROW];
    x = r.x, y = r.y, w = r.w, h = r.h;
  } else {
    const uint32_t at = GAME_ROW_RECTS + (selected >= 0 && selected < TOME_FIRST_ROW ? 8 * selected : 0);
    if (!coop_pointer_ok(m, at, 8)) return;
    const uint8_t* rect = coop_host(m, at);
    x = static_cast<int16_t>(be_load16(rect));
    y = static_cast<int16_t>(be_load16(rect + 2));
    w = static_cast<int16_t>(be_load16(rect + 4));
    h = static_cast<int16_t>(be_load16(rect + 6));
  }
  call(m, MARK_ROW, {i32(x), i32(y), i32(w), i32(h), 0xFFFFFFFF, 3});
}

// The words' texts, set again only when the selection moved.
void word_texts(Machine* m, std::span<const TomeOptionRow> rows, int32_t selected) {
  TextSet& set = page.sets[coop_tome_copy_turn != 0 ? 1 : 0];
  for (size_t i = 0; i < rows.size(); ++i) {
    if (set.handles[i] == 0) {
      const uint32_t made = call(m, TEXT_CREATE, {coop_sdata_read(m, TEXT_CONTEXT), 1, 2, 0, 1, TEXT_FONT});
      if (!coop_pointer_ok(m, made, 256)) continue;
      set.handles[i] = made;
      set.last_row = NO_ROW;
    }
    if (set.last_row == selected) continue;
    const TomeOptionRow& r = rows[i];
    const uint32_t text = TOME_TEXTS + 64 * static_cast<uint32_t>(i);
    const bool lit = selected == TOME_FIRST_ROW + static_cast<int32_t>(i);
    const uint8_t strength = lit ? 255 : 170;
    // The game's text codes: a scale of 0.78, then the colour.
    char line[64];
    const int head =
        std::snprintf(line, sizeof line, "\\s0.78\\c%c%c%c%c", 52, 34, 18, static_cast<char>(strength));
    std::snprintf(line + head, sizeof line - static_cast<size_t>(head), "%.46s", r.name);
    if (coop_pointer_ok(m, text, 64)) std::memcpy(coop_host(m, text), line, std::strlen(line) + 1);
    call(m, TEXT_SET, {set.handles[i], text, 52, 34, 18, strength, 0});
    call(m, TEXT_PLACE, {set.handles[i], i32(r.x + r.w / 2), i32(r.y + 5)});
  }
  set.last_row = selected;
}

}  // namespace

std::span<const TomeOptionRow> tome_option_rows() { return ROWS; }
std::span<const TomeOptionRow> tome_option_rows_p2() { return ROWS_P2; }

void tome_options_draw_hook(Machine* m) {
  const uint32_t record = m->cpu.gpr[3];
  hook_run_guest_after = 1;
  if (coop_tome_copy_turn != 0 && coop_state.p2_tome_open != 0) return;
  if (!coop_r13_valid(m) || coop_sdata_read(m, CURRENT_PAGE_DRAW) != THIS_DRAW) return;
  const bool p2_page = coop_tome_copy_turn != 0 || coop_state.p2_equipment_swapped != 0;
  const std::span<const TomeOptionRow> rows = p2_page ? tome_option_rows_p2() : tome_option_rows();
  const uint32_t selection = coop_sdata_read(m, SELECTION_RECORD);
  int32_t selected =
      coop_pointer_ok(m, selection, 16) ? static_cast<int32_t>(coop_read32(m, selection + 12)) : -1;
  if (p2_page && selected != TOME_FIRST_ROW) {
    call(m, SELECT_ROW, {record, TOME_FIRST_ROW, 0});
    selected = TOME_FIRST_ROW;
  }
  call(m, DRAW_GAME_PART, {0, record});
  if (page.picture < 0) look_at_page_picture(m);
  if (page.picture == 1) {
    draw_plaques(m, rows);
  } else {
    draw_word_shapes(m, rows);
  }
  mark_selection(m, rows, selected);
  if (page.picture != 1 && coop_sdata_read(m, CURRENT_PAGE_LEAVE) == THIS_LEAVE)
    word_texts(m, rows, selected);
  // The game's own page routine does not run.
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

void tome_options_leave_hook(Machine* m) {
  if (!coop_r13_valid(m)) return;
  TextSet& set = page.sets[coop_tome_copy_turn != 0 ? 1 : 0];
  for (uint32_t& handle : set.handles) {
    if (handle != 0) call(m, TEXT_DELETE, {handle});
    handle = 0;
  }
  set.last_row = NO_ROW;
}

void tome_options_reset() { page = TomePage{}; }
