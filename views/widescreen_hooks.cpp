// The options menu's toggle hook: a change of the game's own 16:9 option is
// adopted by the front end's frame tick only while this counter moves.
#include "views/widescreen_hooks.h"

#include "machine/cpu/machine.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "machine/memory/guest_memory.h"

void widescreen_toggle_notify(Machine* m) {
  const uint32_t r13 = m->cpu.gpr[13];
  if (!feature_values.menu_toggle_found || !small_data_base_valid(r13, m->ram_size)) return;
  if (mem_read32(m, r13 + static_cast<uint32_t>(int32_t(feature_values.menu_state_offset))) == 3)
    game_frame_words.options_event_counter.fetch_add(1, std::memory_order_relaxed);
}
