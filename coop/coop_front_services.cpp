// The co-op mode's table of the front end and the renderer, and its
// forwarders.
#include "coop/coop_front_services.h"

#include "platform/hook_census.h"

namespace {
// Lets the co-op mode reach the front end and renderer through one table of function pointers,
// null until the add call fills its slots. Each forwarder looks at its slot when called: a filled
// one gets the arguments unchanged, an empty one makes setters do nothing and queries return a
// fixed fallback. Callers therefore need no test of their own, but cannot tell a fallback from a
// real answer of the same value. The census reports the same table slot by slot.
CoopFrontServices live{};  // written at start-up, read on the game thread
}  // namespace

void coop_front_services_add(const CoopFrontServices* table) {
  // Null is accepted and changes nothing.
  if (table != nullptr) hook_table_add(live, *table);
}

// Puts all slots back to null, so the forwarders return to their fallbacks until the next add.
void coop_front_services_reset() { live = CoopFrontServices{}; }

void coop_front_services_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(CoopFrontServices, request_page),
      HOOK_SLOT(CoopFrontServices, page_close_count),
      HOOK_SLOT(CoopFrontServices, rooms_need_restart),
      HOOK_SLOT(CoopFrontServices, mod_coop),
      HOOK_SLOT(CoopFrontServices, set_mod_coop),
      HOOK_SLOT(CoopFrontServices, split_layout),
      HOOK_SLOT(CoopFrontServices, post_notice),
      HOOK_SLOT(CoopFrontServices, set_split_page_half),
      HOOK_SLOT(CoopFrontServices, set_split_menu_half),
      HOOK_SLOT(CoopFrontServices, set_split_held_view),
      HOOK_SLOT(CoopFrontServices, set_split_view_state),
      HOOK_SLOT(CoopFrontServices, set_unpaced),
      HOOK_SLOT(CoopFrontServices, options_list_painted),
      HOOK_SLOT(CoopFrontServices, main_menu_repainted),
      HOOK_SLOT(CoopFrontServices, set_title_options_view),
      HOOK_SLOT(CoopFrontServices, set_title_menu_row),
      HOOK_SLOT(CoopFrontServices, keep_options_picture),
      HOOK_SLOT(CoopFrontServices, options_picture_loaded),
      HOOK_SLOT(CoopFrontServices, make_plaque_marker),
      HOOK_SLOT(CoopFrontServices, keep_options_page_picture),
      HOOK_SLOT(CoopFrontServices, plaques_version),
      HOOK_SLOT(CoopFrontServices, request_quit),
      HOOK_SLOT(CoopFrontServices, aspect),
      HOOK_SLOT(CoopFrontServices, set_player_character),
      HOOK_SLOT(CoopFrontServices, mod_insanity),
  };
  // Ties the list above to the struct at build time: a slot added to one without the other stops
  // the build.
  static_assert(hook_slots_cover<CoopFrontServices>(slots));
  census.add("CoopFrontServices", live, slots);
}

int32_t coop_request_page(int32_t page, int32_t player, int32_t skin, int32_t half) {
  // The fallback is -1, not 0, so a caller must be ready for a negative answer.
  return live.request_page != nullptr ? live.request_page(page, player, skin, half) : -1;
}

// With an empty slot the count stays 0, so a caller comparing two readings sees no page close.
uint32_t coop_page_close_count() { return live.page_close_count != nullptr ? live.page_close_count() : 0; }

bool coop_rooms_need_restart(bool coop) {
  // The argument is the co-op setting to ask about, not a change to it; an empty slot answers that
  // no restart is needed.
  return live.rooms_need_restart != nullptr && live.rooms_need_restart(coop);
}

bool coop_mod_coop_setting() { return live.mod_coop != nullptr && live.mod_coop(); }

void coop_set_mod_coop_setting(bool on) {
  // The value is not remembered here: with the slot empty it is dropped, and a later read through
  // coop_mod_coop_setting does not reflect it.
  if (live.set_mod_coop != nullptr) live.set_mod_coop(on);
}

int32_t coop_split_layout() { return live.split_layout != nullptr ? live.split_layout() : 0; }

void coop_post_notice(const char* text) {
  if (live.post_notice != nullptr) live.post_notice(text);
}

void coop_set_split_page_half(uint32_t half, int32_t layout) {
  if (live.set_split_page_half != nullptr) live.set_split_page_half(half, layout);
}

void coop_set_split_menu_half(uint32_t half, int32_t layout) {
  if (live.set_split_menu_half != nullptr) live.set_split_menu_half(half, layout);
}

void coop_set_split_held_view(int32_t view) {
  if (live.set_split_held_view != nullptr) live.set_split_held_view(view);
}

void coop_set_split_view_state(uint32_t state) {
  if (live.set_split_view_state != nullptr) live.set_split_view_state(state);
}

void coop_set_unpaced(bool on) {
  if (live.set_unpaced != nullptr) live.set_unpaced(on);
}

bool coop_options_list_painted() {
  return live.options_list_painted != nullptr && live.options_list_painted();
}

bool coop_main_menu_repainted() { return live.main_menu_repainted != nullptr && live.main_menu_repainted(); }

void coop_set_title_options_view(int32_t row, int32_t scroll, uint32_t values) {
  if (live.set_title_options_view != nullptr) live.set_title_options_view(row, scroll, values);
}

void coop_set_title_menu_row(int32_t row) {
  if (live.set_title_menu_row != nullptr) live.set_title_menu_row(row);
}

bool coop_keep_options_picture(const uint8_t* data, uint32_t width, uint32_t height, uint32_t size) {
  // False with an empty slot, so true is only seen when the installed function itself reports it.
  return live.keep_options_picture != nullptr && live.keep_options_picture(data, width, height, size);
}

bool coop_options_picture_loaded() {
  return live.options_picture_loaded != nullptr && live.options_picture_loaded();
}

// True means that a maker is installed and was called, not that it succeeded, as the slot returns
// nothing. On false the out buffer is left unwritten, so its old content must not be used as a
// marker.
bool coop_make_plaque_marker(int32_t i, uint8_t* out) {
  if (live.make_plaque_marker == nullptr) return false;
  live.make_plaque_marker(i, out);
  return true;
}

// Asks the same question without needing a buffer or making a marker.
bool coop_plaque_markers_made() { return live.make_plaque_marker != nullptr; }

void coop_keep_options_page_picture(const uint8_t* data, uint32_t width, uint32_t height) {
  if (live.keep_options_page_picture != nullptr) live.keep_options_page_picture(data, width, height);
}

// The fallback never changes, so a caller watching for a new version sees none while the slot is
// empty.
uint32_t coop_plaques_version() { return live.plaques_version != nullptr ? live.plaques_version() : 0; }

void coop_request_quit() {
  if (live.request_quit != nullptr) live.request_quit();
}

// The fallback here is 2, unlike the 0 of the other integer settings; 0 from this call can only
// come from the installed function.
int32_t coop_aspect_setting() { return live.aspect != nullptr ? live.aspect() : 2; }

void coop_set_player_character(int32_t player, int32_t character) {
  // Player and character go through without a range check, so the installed function receives even
  // out-of-range values.
  if (live.set_player_character != nullptr) live.set_player_character(player, character);
}

int32_t coop_mod_insanity_setting() { return live.mod_insanity != nullptr ? live.mod_insanity() : 0; }
