// The live table of the layers above the SDK emulation, and its forwarders.
#include "sdk/upper_hooks.h"

#include "platform/hook_census.h"

namespace {
// Holds one table of function pointers through which the SDK emulation calls the layers above it.
// Installing or adding fills the table; each forwarder then tests its slot and calls it, or
// returns a fixed neutral answer when the slot is empty. Callers therefore need no null checks,
// and the SDK runs with no upper layer installed. Forwarders that fill a caller's structure reset
// it first, so an empty slot leaves no stale data behind.
SdkUpperHooks live_upper_hooks{};
}  // namespace

// Copies the table by value, so the caller's copy need not outlive the call. Null empties every
// slot.
void sdk_upper_hooks_install(const SdkUpperHooks* table) {
  live_upper_hooks = table != nullptr ? *table : SdkUpperHooks{};
}

// Null changes nothing here, unlike in the install above, where it clears the table.
void sdk_upper_hooks_add(const SdkUpperHooks* table) {
  if (table != nullptr) hook_table_add(live_upper_hooks, *table);
}

void sdk_upper_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(SdkUpperHooks, tome_copy_turn),
      HOOK_SLOT(SdkUpperHooks, camera_restore_held_list),
      HOOK_SLOT(SdkUpperHooks, flash_half),
      HOOK_SLOT(SdkUpperHooks, found_object_mark),
      HOOK_SLOT(SdkUpperHooks, own_room_change_in_stay),
      HOOK_SLOT(SdkUpperHooks, pad_coop_get),
      HOOK_SLOT(SdkUpperHooks, pad_coop_put),
      HOOK_SLOT(SdkUpperHooks, pad_read_counted),
      HOOK_SLOT(SdkUpperHooks, coop_frame_update),
      HOOK_SLOT(SdkUpperHooks, coop_frame_trace),
      HOOK_SLOT(SdkUpperHooks, camera_face_view_action),
      HOOK_SLOT(SdkUpperHooks, coop_model_loaded),
      HOOK_SLOT(SdkUpperHooks, coop_player_list_node),
      HOOK_SLOT(SdkUpperHooks, player_character),
      HOOK_SLOT(SdkUpperHooks, player_costume),
      HOOK_SLOT(SdkUpperHooks, character_model_for),
      HOOK_SLOT(SdkUpperHooks, is_player_character_model),
      HOOK_SLOT(SdkUpperHooks, char_file_load_start),
      HOOK_SLOT(SdkUpperHooks, char_file_load_pending),
      HOOK_SLOT(SdkUpperHooks, camera_save_record),
      HOOK_SLOT(SdkUpperHooks, camera_restore_record),
      HOOK_SLOT(SdkUpperHooks, camera_set_look_input),
      HOOK_SLOT(SdkUpperHooks, sanity_effect_repeat_tick),
      HOOK_SLOT(SdkUpperHooks, change_time_get),
      HOOK_SLOT(SdkUpperHooks, change_time_set_end),
      HOOK_SLOT(SdkUpperHooks, change_time_report),
      HOOK_SLOT(SdkUpperHooks, change_hold_get),
      HOOK_SLOT(SdkUpperHooks, change_hold_end),
      HOOK_SLOT(SdkUpperHooks, coop_p1_object),
      HOOK_SLOT(SdkUpperHooks, photo_mode_active),
      HOOK_SLOT(SdkUpperHooks, camera_host_mode_on),
      HOOK_SLOT(SdkUpperHooks, camera_set_tome_open),
      HOOK_SLOT(SdkUpperHooks, camera_set_move_stick),
      HOOK_SLOT(SdkUpperHooks, camera_view_yaw),
      HOOK_SLOT(SdkUpperHooks, title_page_request_get),
      HOOK_SLOT(SdkUpperHooks, title_page_request_end),
      HOOK_SLOT(SdkUpperHooks, page_close_count),
      HOOK_SLOT(SdkUpperHooks, take_pick_answer),
      HOOK_SLOT(SdkUpperHooks, both_extras),
      HOOK_SLOT(SdkUpperHooks, coop_node_action_id),
      HOOK_SLOT(SdkUpperHooks, request_frame_mark),
  };
  // Checks the list against the struct at build time, so a change to the fields of SdkUpperHooks
  // has to be matched in the list above.
  static_assert(hook_slots_cover<SdkUpperHooks>(slots));
  census.add("SdkUpperHooks", live_upper_hooks, slots);
}

// The null test comes first and short-circuits, so an empty slot answers false without a call; the
// other yes-or-no forwarders follow the same pattern.
bool sdk_tome_copy_turn() {
  return live_upper_hooks.tome_copy_turn != nullptr && live_upper_hooks.tome_copy_turn();
}

void sdk_camera_restore_held_list(Machine* m) {
  if (live_upper_hooks.camera_restore_held_list != nullptr) live_upper_hooks.camera_restore_held_list(m);
}

// -1 stands for no half when the slot is empty.
int32_t sdk_flash_half() {
  return live_upper_hooks.flash_half != nullptr ? live_upper_hooks.flash_half() : -1;
}

bool sdk_found_object_mark(uint8_t* player) {
  return live_upper_hooks.found_object_mark != nullptr && live_upper_hooks.found_object_mark(player);
}

bool sdk_own_room_change_in_stay() {
  return live_upper_hooks.own_room_change_in_stay != nullptr && live_upper_hooks.own_room_change_in_stay();
}

// The view must not be null, since it is written before the slot is tested. False means no hook or
// a hook that declined.
bool sdk_pad_coop_get(Machine* m, PadCoopView* view) {
  *view = PadCoopView{};
  // Set before the hook runs, so a view that no hook filled names no Tome owner; a hook that
  // leaves the field alone keeps -1 too.
  view->tome_owner = -1;
  return live_upper_hooks.pad_coop_get != nullptr && live_upper_hooks.pad_coop_get(m, view);
}

void sdk_pad_coop_put(const PadCoopView* view) {
  if (live_upper_hooks.pad_coop_put != nullptr) live_upper_hooks.pad_coop_put(view);
}

void sdk_pad_read_counted() {
  if (live_upper_hooks.pad_read_counted != nullptr) live_upper_hooks.pad_read_counted();
}

void sdk_coop_frame_update(Machine* m, bool free_play) {
  if (live_upper_hooks.coop_frame_update != nullptr) live_upper_hooks.coop_frame_update(m, free_play);
}

// The states pointer goes through as it came and is not checked here.
void sdk_coop_frame_trace(Machine* m, bool menu_open, bool cutscene, PadState* states) {
  if (live_upper_hooks.coop_frame_trace != nullptr)
    live_upper_hooks.coop_frame_trace(m, menu_open, cutscene, states);
}

bool sdk_camera_face_view_action(Machine* m, uint16_t buttons) {
  return live_upper_hooks.camera_face_view_action != nullptr &&
         live_upper_hooks.camera_face_view_action(m, buttons);
}

bool sdk_coop_model_loaded(Machine* m, int32_t model) {
  return live_upper_hooks.coop_model_loaded != nullptr && live_upper_hooks.coop_model_loaded(m, model);
}

// An empty slot gives 0, which stands for no node.
uint32_t sdk_coop_player_list_node(Machine* m) {
  return live_upper_hooks.coop_player_list_node != nullptr ? live_upper_hooks.coop_player_list_node(m) : 0;
}

// An empty slot gives character 0, and the result alone does not tell that from a hook that
// returned 0.
int32_t sdk_player_character(int player) {
  return live_upper_hooks.player_character != nullptr ? live_upper_hooks.player_character(player) : 0;
}

int64_t sdk_player_costume(int player) {
  return live_upper_hooks.player_costume != nullptr ? live_upper_hooks.player_costume(player) : 0;
}

// -1 is no model; unlike the character and costume above, 0 is not used as the fallback here.
int32_t sdk_character_model_for(int32_t character, int64_t costume) {
  return live_upper_hooks.character_model_for != nullptr
             ? live_upper_hooks.character_model_for(character, costume)
             : -1;
}

bool sdk_is_player_character_model(int32_t model) {
  return live_upper_hooks.is_player_character_model != nullptr &&
         live_upper_hooks.is_player_character_model(model);
}

// True says that a hook took the call, not that the load succeeded: the hook's own result is not
// looked at. On false nothing was started and the caller has to load by itself.
bool sdk_char_file_load_start(Machine* m, int32_t model) {
  if (live_upper_hooks.char_file_load_start == nullptr) return false;
  live_upper_hooks.char_file_load_start(m, model);
  return true;
}

// Without a hook nothing is ever pending, so a caller that waits on this does not hang.
bool sdk_char_file_load_pending() {
  return live_upper_hooks.char_file_load_pending != nullptr && live_upper_hooks.char_file_load_pending();
}

void sdk_camera_save_record(float record[8]) {
  // Zeroed before the hook, so the caller gets eight defined floats even when the slot is empty or
  // the hook writes only some of them.
  for (int i = 0; i < 8; ++i) record[i] = 0.0f;
  if (live_upper_hooks.camera_save_record != nullptr) live_upper_hooks.camera_save_record(record);
}

// With an empty slot the record is dropped silently; nothing tells the caller that the camera did
// not take it.
void sdk_camera_restore_record(const float record[8]) {
  if (live_upper_hooks.camera_restore_record != nullptr) live_upper_hooks.camera_restore_record(record);
}

void sdk_camera_set_look_input(float x, float y, bool aiming, bool not_in_cutscene) {
  if (live_upper_hooks.camera_set_look_input != nullptr)
    live_upper_hooks.camera_set_look_input(x, y, aiming, not_in_cutscene);
}

void sdk_sanity_effect_repeat_tick(Machine* m) {
  if (live_upper_hooks.sanity_effect_repeat_tick != nullptr) live_upper_hooks.sanity_effect_repeat_tick(m);
}

// The timing is reset even when the answer is false, so values from an earlier call cannot be
// taken for new ones. The pointer must not be null.
bool sdk_change_time_get(PadChangeTiming* timing) {
  *timing = PadChangeTiming{};
  return live_upper_hooks.change_time_get != nullptr && live_upper_hooks.change_time_get(timing);
}

void sdk_change_time_set_end(uint64_t stamp_ns) {
  if (live_upper_hooks.change_time_set_end != nullptr) live_upper_hooks.change_time_set_end(stamp_ns);
}

void sdk_change_time_report(const char* suffix) {
  if (live_upper_hooks.change_time_report != nullptr) live_upper_hooks.change_time_report(suffix);
}

// Follows the same rule as the timing above: reset first, then filled by the hook, and only a true
// answer says it holds something.
bool sdk_change_hold_get(PadChangeHold* hold) {
  *hold = PadChangeHold{};
  return live_upper_hooks.change_hold_get != nullptr && live_upper_hooks.change_hold_get(hold);
}

void sdk_change_hold_end() {
  if (live_upper_hooks.change_hold_end != nullptr) live_upper_hooks.change_hold_end();
}

// 0 is no object; a caller has to test for it before using the result as a guest address.
uint32_t sdk_coop_p1_object(Machine* m) {
  return live_upper_hooks.coop_p1_object != nullptr ? live_upper_hooks.coop_p1_object(m) : 0;
}

bool sdk_photo_mode_active() {
  return live_upper_hooks.photo_mode_active != nullptr && live_upper_hooks.photo_mode_active();
}

bool sdk_camera_host_mode_on() {
  return live_upper_hooks.camera_host_mode_on != nullptr && live_upper_hooks.camera_host_mode_on();
}

void sdk_camera_set_tome_open(bool open) {
  if (live_upper_hooks.camera_set_tome_open != nullptr) live_upper_hooks.camera_set_tome_open(open);
}

void sdk_camera_set_move_stick(float x, float y) {
  if (live_upper_hooks.camera_set_move_stick != nullptr) live_upper_hooks.camera_set_move_stick(x, y);
}

// Without a camera layer the yaw is 0, a usable angle, so callers can compute with it unchecked.
float sdk_camera_view_yaw() {
  return live_upper_hooks.camera_view_yaw != nullptr ? live_upper_hooks.camera_view_yaw() : 0.0f;
}

// True needs a hook, its consent and the pending mark together. The structure may have been filled
// even when the answer is false, so a caller that ignores the result, as the title automation
// does, must test pending itself.
bool sdk_title_page_request_get(TitlePageRequest* request) {
  *request = TitlePageRequest{};
  return live_upper_hooks.title_page_request_get != nullptr &&
         live_upper_hooks.title_page_request_get(request) && request->pending;
}

void sdk_title_page_request_end() {
  if (live_upper_hooks.title_page_request_end != nullptr) live_upper_hooks.title_page_request_end();
}

// The title automation compares this for inequality with the count kept in the request, so only a
// change matters and not its size. An empty slot always gives 0.
uint32_t sdk_page_close_count() {
  return live_upper_hooks.page_close_count != nullptr ? live_upper_hooks.page_close_count() : 0;
}

// The -1 of an empty slot reads as a page closed with no pick, so the title automation presses
// nothing.
int32_t sdk_take_pick_answer() {
  return live_upper_hooks.take_pick_answer != nullptr ? live_upper_hooks.take_pick_answer() : -1;
}

// There is no result to test: with an empty slot the caller sees the default values of
// PadBothExtras.
void sdk_both_extras(Machine* m, PadBothExtras* extras) {
  *extras = PadBothExtras{};
  if (live_upper_hooks.both_extras != nullptr) live_upper_hooks.both_extras(m, extras);
}

// -1 is no action, which keeps an empty slot apart from action 0.
int32_t sdk_coop_node_action_id(Machine* m, uint32_t node) {
  return live_upper_hooks.coop_node_action_id != nullptr ? live_upper_hooks.coop_node_action_id(m, node) : -1;
}

void sdk_request_frame_mark() {
  if (live_upper_hooks.request_frame_mark != nullptr) live_upper_hooks.request_frame_mark();
}
