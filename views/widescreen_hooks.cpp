// The options menu's widescreen hooks: the toggle's counter, which lets the
// front end's frame tick adopt a change of the game's own 16:9 option, and
// the reload of the menu's book when the option changed since the book was
// loaded, so that the menu is drawn in the shape it now has.
#include "views/widescreen_hooks.h"

#include "machine/cpu/machine.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"
#include "views/widescreen_book.h"

namespace {

// Checks the game's code at fixed addresses, then hooks the book loader and two menu routines. The
// loader's notify records the option each load was made for, and the menu hook compares that
// record with the current option on entry. A difference saves the registers, arms book_reload and
// diverts the CPU into the loader, whose return address leads to the continuation that finishes
// the job. Installation has to succeed first, since the menu hook does nothing until book_words is
// filled.
constexpr uint32_t LOADER_CALL = 0x80116CF8;
constexpr uint32_t BOOK_STORE = 0x80116CFC;
constexpr uint32_t SECOND_CALL = 0x80116D00;
constexpr uint32_t ARGUMENT_LOAD = 0x80116CEC;
constexpr uint32_t MENU_CLOSED = 0x80111078;  // runs with the menu check off
constexpr uint32_t MENU_OPEN = 0x80111234;    // with it on
constexpr uint32_t MENU_STATE_LOAD = 0x8011118C;
constexpr uint32_t MENU_STATE_TEST = 0x801111A0;
constexpr uint32_t SECOND_CALLER_CALL = 0x801111B8;

uint32_t word(Machine* m, uint32_t a) { return mem_read32(m, a); }
uint16_t high(Machine* m, uint32_t a) { return static_cast<uint16_t>(word(m, a) >> 16); }
int16_t low(Machine* m, uint32_t a) { return static_cast<int16_t>(word(m, a) & 0xFFFF); }
// Keeps the primary opcode and the two lowest bits, so only a relative branch that links passes:
// 0x48000005 does, while the plain branch 0x48000004 does not.
bool is_bl(uint32_t w) { return (w & 0xFC000003u) == 0x48000001u; }
uint32_t bl_target(Machine* m, uint32_t a) { return is_bl(word(m, a)) ? guest_bl_target(m, a) : 0; }
bool both_free(uint32_t a) {
  const HookSlot* slot = hook_slot_of(a);
  return slot != nullptr && slot->notify == nullptr && slot->replace == nullptr;
}
bool r13_valid(const Machine* m) { return small_data_base_valid(m->cpu.gpr[13], m->ram_size); }
uint32_t sdata(const Machine* m, int16_t offset) {
  // Sign extension before the unsigned add makes negative offsets work: -4 becomes 0xFFFFFFFC and
  // the sum wraps to r13 - 4.
  return m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{offset});
}

bool book_words_match(Machine* m, uint32_t loader, uint32_t second) {
  const FeatureValues& f = feature_values;
  const uint32_t caller = bl_target(m, SECOND_CALLER_CALL);
  const uint32_t state_load = word(m, MENU_STATE_LOAD);
  // The zero tests come first so that loader + 24 is read only for a real call target. 0x906D and
  // 0x806D are the upper halves of a store and a load of r3 relative to r13, which is why their
  // lower halves can serve as small-data offsets.
  return loader != 0 && second != 0 && high(m, BOOK_STORE) == 0x906D && high(m, ARGUMENT_LOAD) == 0x806D &&
         word(m, loader + 24) == (0x800D0000u | static_cast<uint16_t>(f.widescreen_option_offset)) &&
         word(m, MENU_CLOSED) == 0x9421FFF0 && word(m, MENU_CLOSED + 4) == 0x7C0802A6 &&
         word(m, MENU_OPEN) == 0x9421FFE0 && word(m, MENU_OPEN + 4) == 0x7C0802A6 &&
         (state_load >> 26) == 32 && ((state_load >> 16) & 31) == 13 &&
         static_cast<int16_t>(state_load & 0xFFFF) == f.menu_state_offset &&
         word(m, MENU_STATE_TEST) == 0x2C000003 && caller != 0 && bl_target(m, caller + 68) == second &&
         both_free(loader) && both_free(MENU_CLOSED) && both_free(MENU_OPEN);
}

}  // namespace

void widescreen_toggle_notify(Machine* m) {
  const uint32_t r13 = m->cpu.gpr[13];
  if (!feature_values.menu_toggle_found || !small_data_base_valid(r13, m->ram_size)) return;
  if (mem_read32(m, r13 + static_cast<uint32_t>(int32_t(feature_values.menu_state_offset))) == 3)
    game_frame_words.options_event_counter.fetch_add(1, std::memory_order_relaxed);
}

void widescreen_book_install(Machine* m) {
  // Cleared first, so a failed match leaves installed false.
  book_words = {};
  const uint32_t loader = bl_target(m, LOADER_CALL);
  const uint32_t second = bl_target(m, SECOND_CALL);
  if (!feature_values.widescreen_option_found || !book_words_match(m, loader, second)) {
    log_topic("widescreen", "the menu's book loader not found: it keeps its shape");
    return;
  }
  book_words = {true, loader, second, low(m, ARGUMENT_LOAD), low(m, BOOK_STORE)};
  book_reload.option_seen = -1;
  hook_place_notify(loader, widescreen_book_noted);
  hook_place_replace(MENU_CLOSED, widescreen_menu_hook);
  hook_place_replace(MENU_OPEN, widescreen_menu_hook);
}

void widescreen_book_noted(Machine* m) {
  if (!r13_valid(m)) return;
  book_reload.option_seen = mem_read32(m, sdata(m, feature_values.widescreen_option_offset)) != 0 ? 1 : 0;
}

void widescreen_menu_hook(Machine* m) {
  // Set up front so that every early return below lets the hooked routine run.
  hook_flags.run_guest = 1;
  BookReload& r = book_reload;
  // A non-zero state means a reload is under way; starting another would overwrite its saved
  // registers.
  if (!book_words.installed || r.state != 0 || !r13_valid(m)) return;
  const int32_t option = mem_read32(m, sdata(m, feature_values.widescreen_option_offset)) != 0 ? 1 : 0;
  // An option_seen of -1 equals neither 0 nor 1, so an unknown book is loaded again.
  if (option == r.option_seen) return;
  const uint32_t hooked = m->cpu.pc;
  // Must precede the changes to r3, lr and pc below, or the menu routine would resume with the
  // loader's values.
  save_cpu_registers(m, r.saved);
  r.state = 1;
  r.menu_open = hooked == MENU_OPEN && mem_read32(m, sdata(m, feature_values.menu_state_offset)) == 3;
  r.resume_pc = hooked;
  r.book_word_offset = book_words.book_offset;
  r.loader = book_words.loader;
  r.second = book_words.second;
  r.loader_argument = mem_read32(m, sdata(m, book_words.argument_offset));
  log_topic("widescreen", "the menu's book reloaded at %s%s", option != 0 ? "16:9" : "4:3",
            r.menu_open ? " (menu open)" : "");
  m->cpu.gpr[3] = r.loader_argument;
  m->cpu.lr = BOOK_RELOAD_RESUME;
  m->cpu.pc = r.loader;
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 1;
}
