// The things the player holds (the game's held-things list near the player
// object): hidden or shown for the frame with the first-person body, and put
// back as the game had them before GXSetDrawDone and before a quick save,
// so that a state never keeps the camera's change.
#include "platform/log_line.h"
#include "views/camera/camera.h"
#include "views/camera/camera_body.h"
#include "views/camera/camera_internal.h"

namespace {

constexpr uint32_t SHOWN = 0x10000;
constexpr uint32_t HELD_LIST_BYTES = 8 + 8 * CAMERA_HELD_ENTRIES;
// The search covers a megabyte either side of the player object.
constexpr uint32_t SEARCH_SPAN = 0x100000;

uint32_t thing_at(const Machine* m, uint32_t list, int i) { return camera_read32(m, list + 8 + 8 * i); }
uint32_t flags_at(const Machine* m, uint32_t list, int i) { return camera_read32(m, list + 12 + 8 * i); }

// Word 0 the player object, word 1 zero, then eight {thing, flags} entries
// with plausible flags and things, at least one thing set.
bool is_held_list(const Machine* m, uint32_t a, uint32_t player) {
  if (!camera_pointer_ok(m, a, HELD_LIST_BYTES)) return false;
  if (camera_read32(m, a) != player || camera_read32(m, a + 4) != 0) return false;
  const uint32_t ram_end = 0x80000000u + m->ram_size;
  bool any = false;
  for (int i = 0; i < CAMERA_HELD_ENTRIES; ++i) {
    const uint32_t thing = thing_at(m, a, i);
    const uint32_t flags = flags_at(m, a, i);
    if ((flags & 0xFFFF) != 0 || flags > 0xFF0000) return false;
    if (thing != 0 && (thing < 0x80000000u || thing >= ram_end)) return false;
    any = any || thing != 0;
  }
  return any;
}

void search_held_list(Machine* m, uint32_t player) {
  CameraState& s = camera_state;
  const uint32_t ram_end = 0x80000000u + m->ram_size;
  if (!camera_pointer_ok(m, player, 4)) return;
  const uint32_t from = player < 0x80000000u + SEARCH_SPAN + 1 ? 0x80000000u : (player & ~3u) - SEARCH_SPAN;
  const uint32_t to = m->ram_size > SEARCH_SPAN && player - 0x80000000u < m->ram_size - SEARCH_SPAN
                          ? player + SEARCH_SPAN
                          : ram_end - 64;
  for (uint32_t a = from; a <= to; a += 4) {
    // Most words are not the player's address: the full test only for those.
    if (be_load32(m->ram + (a - 0x80000000u)) != player || !is_held_list(m, a, player)) continue;
    s.held_list = a;
    for (int i = 0; i < CAMERA_HELD_ENTRIES; ++i) {
      const uint32_t flags = flags_at(m, a, i);
      s.held_shown_flags[i] = (flags & SHOWN) != 0 ? flags : 0x50000;
    }
    if (s.log_on) log_topic("camera", "what the player holds: list at 0x%08X", a);
    return;
  }
}

}  // namespace

void camera_hold_things(Machine* m) {
  CameraState& s = camera_state;
  if (s.held_applied || !s.view_valid || s.tome_open) return;
  const int32_t show = camera_body_shown();
  const uint32_t player = camera_player_object(m);
  if (player != s.held_player || (s.held_list != 0 && !is_held_list(m, s.held_list, player))) {
    s.held_player = player;
    s.held_list = 0;
    s.held_applied = false;
    if (player != 0) search_held_list(m, player);
  }
  if (s.held_list == 0 || show < 0) return;
  for (int i = 0; i < CAMERA_HELD_ENTRIES; ++i) {
    const uint32_t flags = flags_at(m, s.held_list, i);
    s.held_saved[i] = flags;
    s.held_written[i] = flags;
    if (thing_at(m, s.held_list, i) == 0) continue;
    uint32_t wanted = flags;
    if (s.player_hidden) {
      // The game hides the player: what was shown before shows again.
      if (show == 0) wanted = 0;
      if (show == 1 && s.held_was_shown[i]) wanted = s.held_shown_flags[i];
    } else {
      s.held_was_shown[i] = (flags & SHOWN) != 0;
      if (s.held_was_shown[i]) s.held_shown_flags[i] = flags;
      if (show == 0) wanted = 0;
    }
    s.held_written[i] = wanted;
    if (wanted != flags) camera_write32(m, s.held_list + 12 + 8 * i, wanted);
  }
  s.held_applied = true;
}

void camera_restore_held_list(Machine* m) {
  CameraState& s = camera_state;
  if (s.held_list == 0 || !s.held_applied) return;
  s.held_applied = false;
  for (int i = 0; i < CAMERA_HELD_ENTRIES; ++i) {
    const uint32_t now = flags_at(m, s.held_list, i);
    // An entry the game changed since stays as the game set it.
    if (now != s.held_written[i] || now == s.held_saved[i] || (now & SHOWN) != 0) continue;
    uint32_t saved = s.held_saved[i];
    if ((saved & SHOWN) != 0 && (saved & 0x40000) == 0) {
      saved |= 0x40000;
    } else if ((saved & 0x40000) != 0 && (saved & SHOWN) == 0) {
      saved &= ~0x40000u;
    }
    camera_write32(m, s.held_list + 12 + 8 * i, saved);
  }
}
