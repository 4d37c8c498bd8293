// The both-players table's co-op columns (see frame_update.h): player 2's
// script, the cameras' lending, player 2's own windows and their kept
// camera, and a character's current action id.
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/frame/frame_update.h"
#include "sdk/upper_hooks.h"

void coop_both_extras(Machine*, PadBothExtras* extras) {
  const CoopState& s = coop_state;
  *extras = PadBothExtras{};
  extras->script = s.p2_script;
  extras->lent = s.lent != 0;
  // Player 1's own view is not kept on the co-op side: the views keep it.
  const CoopCamera& c = s.p2_game_camera;
  extras->camera_kept[1] = c.stamp != 0;
  for (int i = 0; i < 3; ++i) {
    extras->camera_eye[1][i] = c.eye[i];
    extras->camera_target[1][i] = c.target[i];
  }
  const bool own = s.p2_words_flags[0] != 0 || s.p2_own_closeup != 0 || s.p2_own_find != 0;
  extras->own2 = own ? 1 : s.p2_own_hold;
  for (int i = 0; i < 3; ++i) extras->lod[i] = s.detail_factors[i];
}

int32_t coop_node_action_id(Machine* m, uint32_t node) {
  // object +52, its word +64, that word's table, whose halfword at +2176
  // picks one of the 272-byte records from +184; the record points at the id.
  const uint32_t block = coop_read32(m, node + 52);
  if (!coop_pointer_ok(m, node, 56) || !coop_pointer_ok(m, block, 68)) return -1;
  const uint32_t holder = coop_read32(m, block + 64);
  if (!coop_pointer_ok(m, holder, 4)) return -1;
  const uint32_t table = coop_read32(m, holder);
  if (!coop_pointer_ok(m, table, 2178)) return -1;
  const uint64_t record = uint64_t{table} + 184 + uint64_t{coop_read16(m, table + 2176)} * 272;
  if (record > 0xFFFFFFFFu || !coop_pointer_ok(m, static_cast<uint32_t>(record), 4)) return -1;
  const uint32_t id = coop_read32(m, static_cast<uint32_t>(record));
  return coop_pointer_ok(m, id, 4) ? static_cast<int32_t>(coop_read32(m, id)) : -1;
}
