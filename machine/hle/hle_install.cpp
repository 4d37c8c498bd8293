// hle_install: the one-time installation of the hook layer, called by
// program_main after the DOL is loaded and the devices are up, before the
// game thread starts. Reads the install-time switches, fills the hook slot
// table from the SDK emulation's tables and then from the scans, the feature
// installers and the co-op installer (in a fixed order: the first to claim
// a field keeps it), and derives the entry map and the fast-path switches
// that translated code reads. The SDK emulation's tables and steps and the
// co-op installer come through the hook layer's services table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_features.h"
#include "machine/hle/hle_install_internal.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"
#include "translated/regions.h"

HleSwitches hle_switches;
InputScriptEvent input_script_events[INPUT_SCRIPT_MAX_EVENTS];
uint32_t input_script_event_count;

namespace {

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

bool env_non_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// KV_TRACE_FN: symbol names or "0x" addresses, comma-separated.
void parse_trace_list() {
  const char* value = std::getenv("KV_TRACE_FN");
  if (value == nullptr) return;
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s", value);
  char* save = nullptr;
  for (char* token = strtok_r(buffer, ",", &save);
       token != nullptr && hle_switches.trace_count < TRACE_FN_MAX; token = strtok_r(nullptr, ",", &save)) {
    uint32_t address = guest_symbol_address(token);
    if (address == 0) {
      if (std::strncmp(token, "0x", 2) != 0) continue;
      address = static_cast<uint32_t>(std::strtoul(token, nullptr, 16));
    }
    hle_switches.trace_addresses[hle_switches.trace_count++] = address;
  }
}

bool is_gx_hle_row(const char* name) {
  static constexpr const char* GX_HLE_ROWS[] = {"GXSetArray", "GXBegin", "GXCallDisplayList", "GXLoadTexObj",
                                                "GXLoadTlut"};
  for (const char* row : GX_HLE_ROWS) {
    if (std::strcmp(name, row) == 0) return true;
  }
  return false;
}

// The SDK tables overwrite: table order decides between rows of one address.
void install_table(const HleTable& table, bool notify) {
  for (size_t i = 0; i < table.count; ++i) {
    const HleEntry& row = table.rows[i];
    if (row.name == nullptr || row.function == nullptr) continue;
    if (!hle_switches.gx_hle && is_gx_hle_row(row.name)) continue;
    HookSlot* slot = hook_slot_of(guest_symbol_address(row.name));
    if (slot == nullptr) continue;
    (notify ? slot->notify : slot->replace) = row.function;
  }
}

void resolve_names() {
  for (KnownSdkAddress& row : known_sdk_addresses) row.address = guest_symbol_address(row.name);
  hle_sdk_resolve_names();  // the sound counters' and the GX host path's
}

void mark_word(uint32_t address) {
  if (address >= HOOK_RANGE_BEGIN && address < HOOK_RANGE_END)
    hooked_words[(address - HOOK_RANGE_BEGIN) >> 2] = 1;
}

void build_entry_map() {
  std::memset(&entry_map[entry_map_index(HOOK_RANGE_BEGIN)], 0, HOOK_SLOT_COUNT);
  std::memset(hooked_words, 0, sizeof hooked_words);
  // Every call target then returns to the run loop and every block start
  // passes the dispatcher: slow, but nothing escapes the log.
  if (hle_switches.no_chain || hle_switches.hle_log) {
    refresh_region_floors();
    return;
  }
  for (uint32_t i = 0; i < HOOK_SLOT_COUNT; ++i) {
    hooked_words[i] = hook_slots[i].replace != nullptr || hook_slots[i].notify != nullptr;
  }
  mark_word(hle_switches.vi_flush_address);
  mark_word(hle_switches.call_profile_address);
  mark_word(guest_symbol_address("GXCallDisplayList"));
  for (uint32_t i = 0; i < hle_switches.trace_count; ++i) mark_word(hle_switches.trace_addresses[i]);
  uint8_t* map = &entry_map[entry_map_index(HOOK_RANGE_BEGIN)];
  for (uint32_t i = 0; i < HOOK_SLOT_COUNT; ++i) map[i] = hooked_words[i] == 0;
  refresh_region_floors();
}

void trim(char*& begin, char*& end) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(*begin)) ++begin;
  while (end > begin && blank(end[-1])) --end;
  *end = '\0';
}

}  // namespace

void input_script_parse(const char* text) {
  input_script_event_count = 0;
  hle_input_script_reset();  // the pad read's last scripted state
  if (text == nullptr || text[0] == '\0') return;
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, "%s", text);
  uint32_t skipped = 0;
  char* cursor = buffer;
  while (cursor != nullptr) {
    char* entry_end = std::strchr(cursor, ';');
    char* next = entry_end != nullptr ? entry_end + 1 : nullptr;
    if (entry_end == nullptr) entry_end = cursor + std::strlen(cursor);
    char* entry = cursor;
    trim(entry, entry_end);
    cursor = next;
    if (entry == entry_end) continue;

    char* fields[7];
    int field_count = 0;
    for (char* f = entry;;) {
      char* comma = std::strchr(f, ',');
      char* f_end = comma != nullptr ? comma : f + std::strlen(f);
      if (field_count < 7) {
        char* b = f;
        trim(b, f_end);
        fields[field_count] = b;
      }
      ++field_count;
      if (comma == nullptr) break;
      f = comma + 1;
    }
    if (field_count < 3 || field_count > 6 || input_script_event_count >= INPUT_SCRIPT_MAX_EVENTS) {
      ++skipped;
      continue;
    }
    InputScriptEvent event{};
    event.from_frame = std::strtoull(fields[0], nullptr, 0);
    event.to_frame = std::strtoull(fields[1], nullptr, 0);
    event.buttons = static_cast<uint16_t>(std::strtoul(fields[2], nullptr, 0));
    if (field_count > 3) event.stick_x = static_cast<int8_t>(std::strtol(fields[3], nullptr, 0));
    if (field_count > 4) event.stick_y = static_cast<int8_t>(std::strtol(fields[4], nullptr, 0));
    if (field_count > 5) {
      event.analog_a = static_cast<uint8_t>(std::strtoul(fields[5], nullptr, 0));
    } else {
      event.analog_a = (event.buttons & PAD_BUTTON_A) != 0 ? 255 : 0;
    }
    if (event.buttons == 0 && event.stick_x == 0 && event.stick_y == 0 && event.analog_a == 0) {
      ++skipped;
      continue;
    }
    if (event.to_frame <= event.from_frame) event.to_frame = event.from_frame + 1;
    input_script_events[input_script_event_count++] = event;
  }
  log_topic("input", "script events=%u skipped=%u", input_script_event_count, skipped);
}

void hle_install_with(Machine* m, const HleInstallTables& tables) {
  // 1-4: the switches and the dispatcher's lists.
  hle_switches = {};
  hle_switches.hle_log = env_present("KV_HLE_LOG");
  hle_switches.dvd_log = hle_switches.hle_log || env_present("KV_DVD_LOG");
  hle_switches.skip_intro = env_present("KV_SKIP_INTRO");
  parse_trace_list();
  if (const char* name = std::getenv("KV_CALL_PROFILE"))
    hle_switches.call_profile_address = guest_symbol_address(name);
  hle_switches.vi_flush_address = guest_symbol_address("VIFlush");
  hle_switches.audio_log = env_present("KV_AUDIO_LOG");
  hle_switches.gfx_log = env_present("KV_GFX_LOG");
  hle_switches.movie_log = env_present("KV_MOVIE_LOG");
  hle_switches.movie_cadence_log = env_present("KV_MOVIE_CADENCE_LOG");
  hle_switches.card_log = env_present("KV_CARD_LOG");
  hle_switches.auto_input = env_present("KV_AUTO_INPUT");
  hle_switches.mash_to_gameplay = env_present("KV_MASH_TO_GAMEPLAY");
  if (hle_switches.mash_to_gameplay) {
    log_topic("input", "mashing A + Left + Start (8 frames held, 8 released)");
  }
  hle_switches.auto_skip_card_prompt = env_present("KV_AUTO_SKIP_CARD_PROMPT");
  if (const char* value = std::getenv("KV_MAX_ARRAY_VERTS")) {
    unsigned long verts = std::strtoul(value, nullptr, 0);
    if (verts >= 16 && verts <= 65536) hle_switches.max_array_verts = static_cast<uint32_t>(verts);
  }
  const char* gx_hle = std::getenv("KV_GX_HLE");
  hle_switches.gx_hle = gx_hle != nullptr && gx_hle[0] == '1';
  hle_switches.no_mem_hle = env_present("KV_NO_MEM_HLE");
  hle_switches.no_xfb_sync = env_present("KV_NO_XFB_SYNC");
  hle_switches.store_watch = env_present("KV_STORE_WATCH");
  hle_switches.no_fastmem = env_present("KV_NO_FASTMEM");
  hle_switches.no_chain = env_present("KV_NO_CHAIN");

  // 5: the SDK emulation's per-run state (with the skip-intro progress).
  hle_sdk_reset_run_state();

  // 6-7: the SDK tables.
  std::memset(hook_slots, 0, sizeof hook_slots);
  resolve_names();
  install_table(tables.a, false);
  install_table(tables.b, false);
  install_table(tables.notify, true);

  // 8-10.
  if (env_non_empty("KV_AUTO_INPUT_ONCE")) {
    hle_switches.auto_input_once = std::strtoull(std::getenv("KV_AUTO_INPUT_ONCE"), nullptr, 0);
  }
  bool resumed = env_present("KV_TITLE_RESUME") || env_present("KV_STATE_RESUME");
  input_script_parse(std::getenv(resumed ? "KV_INPUT_SCRIPT_RESUMED" : "KV_INPUT_SCRIPT"));
  hle_gx_reset_run_state();

  // 11-17: from here on hooks are placed only into free fields.
  m->dispatch_hook = hle_dispatch;
  if (!hle_switches.no_mem_hle) hle_install_native_memory(m);
  if (!hle_switches.no_xfb_sync) hle_install_xfb_reader(m);
  hle_install_game_features(m);
  hle_coop_install(m);
  hle_install_effect_features(m);
  hle_install_60hz(m);

  // 18-19.
  fastmem_flags = fastmem_flags_for(hle_switches.no_fastmem, hle_switches.store_watch);
  build_entry_map();
}

void hle_install(Machine* m) {
  hle_install_with(m, {hle_sdk_table_a(), hle_sdk_table_b(), hle_sdk_notify_table()});
}
