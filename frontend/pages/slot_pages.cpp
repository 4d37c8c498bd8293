// The save-slot pages. A slot's file is looked at through the platform's
// file calls at every build; loading goes through start_game, saving through
// the quick-state queue.
#include "frontend/pages/slot_pages.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "frontend/handoff.h"
#include "frontend/pages/launcher_page.h"
#include "frontend/pages/page_services.h"
#include "frontend/settings.h"
#include "machine/state/quick_state.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Builds the rows of the slot lists, a slot's own page and its delete and overwrite questions, and
// carries out what those rows do. An action changes the screen and row in the shared menu state,
// and the builder for that screen then reads the slot number and the list it was opened from. A
// failed copy, delete or save leaves its reason in one shared message, which the builder of the
// matching page puts on the row it came from.
constexpr int32_t kPageRows = 10;
// "%b" of the C locale, whatever locale the process runs in.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDot = " \u00B7 ";

// What went wrong with the last slot action, shown as the note of the row it
// came from until the player leaves the slot pages. Main thread.
struct SlotMessage {
  Screen screen = Screen::Launcher;
  int32_t slot = 0;
  std::string label;
  std::string text;
};
SlotMessage message;

void set_message(Screen screen, int32_t slot, const std::string& label, const std::string& text) {
  message = {screen, slot, label, text};
}

// The message, on the row it belongs to, when this build is of its page.
void apply_message(MenuState& m, int32_t slot) {
  // An empty text stands for no message at all.
  if (message.text.empty()) return;
  if (message.screen != m.screen || message.slot != slot) return;
  // Rows are matched by their label text, so a label given to set_message must be spelled exactly
  // as the builder spells it, or the message never appears.
  for (Row& row : m.rows)
    if (row.label == message.label) row.note = message.text;
}

bool slot_exists(int32_t slot) { return file_stat(slot_path(slot).c_str()).exists; }

int32_t existing_slot_count() {
  int32_t total = 0;
  for (int32_t n = 1; n <= QUICK_STATE_SLOT_COUNT; ++n) total += slot_exists(n) ? 1 : 0;
  return total;
}

// The row is an index into what the target screen's builder pushes, from 0. Adding or moving a row
// in a builder means changing the numbers passed here.
void show(Screen screen, int32_t row) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
}

// The list the slot's page was opened from, with that slot (or `select`)
// selected.
void back_to_list(int32_t select) {
  const MenuState& m = menu_state();
  // The states list has a row for every slot, so slot 7 is row 6. The other list skips empty
  // slots: with 2, 5 and 7 used, slot 7 is row 2.
  if (m.slot_from_states) return show(Screen::SaveStates, select - 1);
  show(Screen::LoadGame, existing_slots_below(select));
}

std::string slot_and_time(int32_t slot) {
  return "Slot " + std::to_string(slot) + kDot + slot_time_label(slot) + " stays.";
}

struct LoadNote {
  bool refused = false;
  std::string note;
};

// Whether the state can be loaded here, and what the Load row says about the
// mode it plays in (start_game decides the same way).
LoadNote load_note(int32_t slot, bool in_game) {
  const std::string path = slot_path(slot);
  const uint32_t size = quick_state_memory_size(path.c_str());
  const bool rooms_state = size == MEMORY_SIZE_ROOMS;
  const std::string mode = rooms_state ? "co-op" : "solo";
  // A co-op state of another size than the rooms one. It gets its own rules below, because its
  // mode string would say solo.
  const bool old_coop = size != 0 && !rooms_state && quick_state_is_coop(path.c_str()) == 1;
  const bool rooms = env_get("KV_ROOM_SLOTS") != nullptr;
  LoadNote result;
  bool change = false;
  if (in_game) {
    // A size of 0 gives neither a refusal nor a note.
    if (size == 0) {
      change = false;
    } else if (rooms_state) {
      change = separate_rooms_wanted() != rooms;
    } else if (old_coop) {
      result.refused = rooms;
    } else {
      change = rooms;
    }
  } else {
    // From the launcher nothing is refused; the note only tells that the state's mode differs from
    // the settings. A solo state with co-op on but no separate rooms wanted gets none.
    change = size != 0 && !old_coop &&
             ((rooms_state && !settings.mod_coop) ||
              (!rooms_state && settings.mod_coop && separate_rooms_wanted()));
  }
  if (result.refused) {
    result.note = "Made in co-op before the separate rooms: it loads only in a solo game.";
  } else if (!in_game && old_coop && separate_rooms_wanted()) {
    result.note = "Made in co-op before the separate rooms: it plays in solo, without player 2.";
  } else if (change) {
    result.note =
        "Made in " + mode + ": " +
        (in_game ? "the game starts again in " + mode + " to load it." : "it plays in " + mode + ".");
  }
  return result;
}

void duplicate(int32_t from, int32_t to) {
  std::string error;
  const bool copied = file_copy_replace(slot_path(from).c_str(), slot_path(to).c_str(), &error);
  log_topic("frontend", "slot %d duplicated to slot %d%s", from, to, copied ? "" : " (failed)");
  if (copied) {
    clear_slot_message();
    return back_to_list(to);
  }
  // The copy was not made: the slot's page stays, saying why.
  log_topic("frontend", "the copy: %s", error.c_str());
  const std::string text = "Not copied to slot " + std::to_string(to) + ": " + error + ".";
  set_message(Screen::Slot, from, "Duplicate", text);
  page_services().notice(("Slot " + std::to_string(from) + " was not copied").c_str());
}

void delete_slot(int32_t slot) {
  MenuState& m = menu_state();
  std::string error;
  const bool removed = file_remove(slot_path(slot).c_str(), &error);
  log_topic("frontend", "slot %d deleted%s", slot, removed ? "" : " (failed)");
  if (!removed) {
    log_topic("frontend", "the removal: %s", error.c_str());
    set_message(Screen::Slot, slot, "Delete", "Not deleted: " + error + ".");
    page_services().notice(("Slot " + std::to_string(slot) + " was not deleted").c_str());
    // Puts the player back on the Delete row, where the message shows. It is row 3 when "Save
    // here" heads the page and row 2 otherwise.
    return show(Screen::Slot, m.slot_from_states ? 3 : 2);
  }
  clear_slot_message();
  // The states list keeps a row for the emptied slot, so that row stays selected. The load list
  // has lost its row, so it opens at the top, or gives way to the launcher when latest_slot() is
  // 0.
  if (m.slot_from_states) return show(Screen::SaveStates, slot - 1);
  if (latest_slot() == 0) return show(Screen::Launcher, 0);
  show(Screen::LoadGame, 0);
}

void open_slot(int32_t slot, bool from_states) {
  MenuState& m = menu_state();
  // Without this, an old failure would show again when the same slot is reopened.
  message = SlotMessage{};
  m.slot_number = slot;
  m.slot_from_states = from_states;
  show(Screen::Slot, 0);
}

}  // namespace

void clear_slot_message() { message = SlotMessage{}; }

std::string slot_time_label(int32_t slot) {
  const FileStat file = file_stat(slot_path(slot).c_str());
  if (!file.exists) return {};
  struct tm when{};
  struct tm today{};
  // The file's time is cut from nanoseconds to the seconds the clock service gives. A failed
  // conversion gives an empty label, as a missing file does.
  if (!local_time(file.write_time / 1000000000, &when) || !local_time(page_services().now_seconds(), &today))
    return {};
  const int month = std::clamp(when.tm_mon, 0, 11);
  char text[64];
  // The day of the year alone would call a save from the same day last year "Today", so the year
  // is compared too.
  if (when.tm_year == today.tm_year && when.tm_yday == today.tm_yday) {
    std::snprintf(text, sizeof text, "Today %02d:%02d", when.tm_hour, when.tm_min);
  } else {
    std::snprintf(text, sizeof text, "%02d %s %02d:%02d", when.tm_mday, kMonths[month], when.tm_hour,
                  when.tm_min);
  }
  return text;
}

// The index counts from 0 and the total must be at least 1. Index 12 of 23 is on page 1 counted
// from 0, and 22 / 10 + 1 makes 3 pages, so the text reads "Page 2 of 3: 11 to 20 of 23". The last
// page stops at 23 rather than 30.
std::string slot_page_hint(int32_t index, int32_t total) {
  const int32_t page = index / kPageRows;
  const int32_t pages = (total - 1) / kPageRows + 1;
  return "Page " + std::to_string(page + 1) + " of " + std::to_string(pages) + ": " +
         std::to_string(kPageRows * page + 1) + " to " +
         std::to_string(std::min(kPageRows * page + kPageRows, total)) + " of " + std::to_string(total) +
         ". LB and RB change page.";
}

// Gives the lowest unused slot number, or 0 when all are used; slots count from 1, so 0 is never a
// slot.
int32_t free_slot() {
  for (int32_t n = 1; n <= QUICK_STATE_SLOT_COUNT; ++n)
    if (!slot_exists(n)) return n;
  return 0;
}

void save_to_slot(int32_t slot) {
  MenuState& m = menu_state();
  // Success means the save is queued, not yet written.
  if (quick_state_request_save(slot_path(slot).c_str())) {
    log_topic("frontend", "save to slot %d queued", slot);
    clear_slot_message();
    m.page_done = true;
    return;
  }
  // Four saves or loads are waiting: nothing is saved, and the page says so.
  log_topic("frontend", "save to slot %d refused: the quick-state queue is full", slot);
  const std::string text = "Not saved: other saves are still being written. Try again in a moment.";
  if (m.screen == Screen::SlotOverwrite) {
    // The label repeats the one in build_slot_overwrite; change both together.
    set_message(Screen::SlotOverwrite, slot, "Yes, overwrite slot " + std::to_string(slot), text);
  } else {
    // The list is not about one slot, so its message carries slot 0, which build_states passes to
    // apply_message, and the label picks the row.
    set_message(Screen::SaveStates, 0, "Slot " + std::to_string(slot), text);
  }
  page_services().notice(("Slot " + std::to_string(slot) + " was not saved: the saves are busy").c_str());
}

void build_play(MenuState& m) {
  const int32_t total = existing_slot_count();
  for (int32_t slot = 1; slot <= QUICK_STATE_SLOT_COUNT; ++slot) {
    if (!slot_exists(slot)) continue;
    // The rows already added give this one's index, so empty slots leave no gaps in the page
    // numbers: with only 3 and 8 used, slot 8 has index 1.
    m.rows.push_back(Row{
        .label = "Slot " + std::to_string(slot),
        .value = slot_time_label(slot),
        .note = slot_page_hint(static_cast<int32_t>(m.rows.size()), total),
        .on_change = page_list_by_ten,
        .on_accept = [slot] { open_slot(slot, false); },
    });
  }
  m.rows.push_back(Row{.label = "Back", .on_accept = [] { show(Screen::Launcher, 0); }, .gap_before = true});
}

void build_states(MenuState& m) {
  for (int32_t slot = 1; slot <= QUICK_STATE_SLOT_COUNT; ++slot) {
    const bool used = slot_exists(slot);
    Row row{
        .label = "Slot " + std::to_string(slot),
        .value = used ? slot_time_label(slot) : "empty",
        .note = slot_page_hint(slot - 1, QUICK_STATE_SLOT_COUNT),
        .on_change = page_list_by_ten,
    };
    // An empty slot is saved into at once: there is nothing to lose.
    if (used) {
      row.on_accept = [slot] { open_slot(slot, true); };
    } else {
      row.on_accept = [slot] { save_to_slot(slot); };
    }
    m.rows.push_back(std::move(row));
  }
  m.rows.push_back(Row{.label = "Back", .on_accept = [] { show(Screen::InGame, 1); }, .gap_before = true});
  apply_message(m, 0);
}

void build_slot(MenuState& m) {
  const int32_t slot = m.slot_number;
  if (m.slot_from_states) {
    m.rows.push_back(Row{.label = "Save here",
                         .note = "Replaces this save. You are asked first.",
                         .on_accept = [] { show(Screen::SlotOverwrite, 0); }});
  }
  const LoadNote load = load_note(slot, m.in_game);
  Row load_row{.label = "Load",
               .enabled = !load.refused && selected_disc_matches(),
               .note = load.note,
               .on_accept = [slot] { start_game(slot); }};
  if (load.refused) load_row.on_change = [](int) {};
  m.rows.push_back(std::move(load_row));

  // Looked up once per build and captured by the row's action, so the copy goes to the slot that
  // the row names.
  const int32_t to = free_slot();
  m.rows.push_back(Row{
      .label = "Duplicate",
      .value = to != 0 ? "to slot " + std::to_string(to) : "no free slot",
      .enabled = to != 0,
      .note = to != 0 ? "Copy this save into slot " + std::to_string(to) + "." : "All slots are used.",
      .on_accept = [slot, to] { duplicate(slot, to); },
  });
  m.rows.push_back(Row{
      .label = "Delete", .note = "You are asked first.", .on_accept = [] { show(Screen::SlotDelete, 0); }});
  m.rows.push_back(Row{.label = "Back", .on_accept = [slot] { back_to_list(slot); }, .gap_before = true});
  apply_message(m, slot);
}

void build_slot_delete(MenuState& m) {
  const int32_t slot = m.slot_number;
  // The harmless answer comes first, and the page opens on row 0, so pressing accept twice on
  // Delete does not remove the save.
  m.rows.push_back(Row{.label = "Keep it", .note = slot_and_time(slot), .on_accept = [] {
                         show(Screen::Slot, menu_state().slot_from_states ? 3 : 2);
                       }});
  m.rows.push_back(Row{.label = "Delete slot " + std::to_string(slot),
                       .note = "This save is gone for good.",
                       .on_accept = [slot] { delete_slot(slot); }});
}

void build_slot_overwrite(MenuState& m) {
  const int32_t slot = m.slot_number;
  // First for the same reason: "Save here" opens this page on row 0.
  m.rows.push_back(
      Row{.label = "No, keep it", .note = slot_and_time(slot), .on_accept = [] { show(Screen::Slot, 0); }});
  m.rows.push_back(Row{.label = "Yes, overwrite slot " + std::to_string(slot),
                       .note = "The save in this slot is replaced by the game as it is now.",
                       .on_accept = [slot] { save_to_slot(slot); }});
  apply_message(m, slot);
}
