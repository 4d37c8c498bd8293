// Stepping and rebinding of the edited player's bindings.
#include "sdk/pad/controls/rebind.h"

#include <iterator>

#include "sdk/pad/controls/controls.h"
#include "sdk/pad/devices/input_source.h"

namespace {

// The keys a binding steps through, in stepping order.
constexpr int32_t step_keys[] = {
    4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,  24,  25,  26,  27,  28,
    29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 82, 81, 80, 79, 44, 40, 43, 42, 225, 224, 226, 229, 228, 230,
};
// Signed, because controls_cycle_key takes remainders of negative positions with it.
constexpr int step_key_count = static_cast<int>(std::size(step_keys));
static_assert(step_key_count == 50);

// The waiting rebind; main thread only.
int g_slot = -1;
// False until one poll finds everything released, so that the press which opened the rebind is not
// taken as the new binding.
bool g_armed = false;
uint64_t g_deadline = 0;

// Slots 0 to 11 are the action keys and the rest are directions, so slot 12 is direction 0. The
// slot must be in range.
BindingField& slot_key(int slot) {
  PlayerBindings& record = controls_player(controls_edited_player());
  return slot < 12 ? record.actions[slot].key : record.directions[slot - 12];
}

// The key is written before g_slot is cleared, since slot_key needs the slot as its index.
void bind_key(int32_t scancode) {
  slot_key(g_slot) = scancode;
  g_slot = -1;
  controls_store();
}

}  // namespace

// Steps the first button around the ring; from none (-1) a delta of -1 gives 15 in the ring and so
// button 14.
void controls_cycle_pad_button(int action, int delta) {
  if (action < 0 || action >= CONTROL_ACTIONS) return;
  controls_enter_custom();
  ActionBinding& binding = controls_player(controls_edited_player()).actions[action];
  // none, 0, 1, .., 14 form a ring of sixteen.
  binding.button0 = ((binding.button0 + 1 + delta) % 16 + 16) % 16 - 1;
  // The step replaces the whole pair, so a second button from a default layout does not linger.
  binding.button1 = BUTTON_NONE;
  controls_store();
}

void controls_cycle_key(int slot, int delta) {
  if (slot < 0 || slot >= REBIND_SLOTS) return;
  controls_enter_custom();
  BindingField& key = slot_key(slot);
  int pos = -1;
  for (int i = 0; i < step_key_count; ++i) {
    if (step_keys[i] == key) pos = i;
  }
  if (pos >= 0) {
    // Adding the count before the second remainder keeps the index positive: position 0 with delta
    // -1 gives 49, the last key.
    key = step_keys[((pos + delta) % step_key_count + step_key_count) % step_key_count];
  } else {
    // A key outside the list, or none, enters it at the end that the step comes from.
    key = delta < 1 ? step_keys[step_key_count - 1] : step_keys[0];
  }
  controls_store();
}

void controls_begin_rebind(int slot) {
  if (slot < 0 || slot >= REBIND_SLOTS) return;
  controls_enter_custom();
  g_slot = slot;
  g_armed = false;
  g_deadline = pad_input_source().ticks_ms() + REBIND_TIMEOUT_MS;
}

bool controls_rebinding() { return g_slot >= 0; }
int controls_rebind_slot() { return g_slot; }

// Returns true when no rebind is waiting any more, whether it was bound, cancelled or timed out.
bool controls_poll_rebind() {
  if (g_slot < 0) return true;
  const int player = controls_edited_player();
  // Directions take keys only; a null gamepad reads as level 0 for every button.
  SDL_Gamepad* gamepad = g_slot < 12 ? controls_player_gamepad(player) : nullptr;
  int button = -1;
  bool pad_held = false;
  for (int b = 0; b < BINDING_BUTTONS; ++b) {
    if (controls_pad_button_level(gamepad, b) < REBIND_LEVEL) continue;
    if (button < 0) button = b;
    pad_held = true;
  }
  int32_t key = 0;
  bool keys_held = false;
  if (controls_uses_keyboard(player)) {
    int count = 0;
    const bool* state = pad_input_source().keyboard_state(&count);
    // Scancodes below 4 are no keys in SDL, so the scan starts there.
    if (state != nullptr && count >= 5) {
      for (int sc = 4; sc < count; ++sc) {
        if (!state[sc]) continue;
        if (key == 0) key = sc;
        keys_held = true;
      }
    }
  }
  if (g_armed) {
    // A key wins over a pad button pressed in the same poll.
    if (key != 0) {
      if (key == SCANCODE_ESCAPE) {
        g_slot = -1;
        return true;
      }
      bind_key(key);
      return true;
    }
    if (button >= 0 && g_slot < 12) {
      ActionBinding& binding = controls_player(player).actions[g_slot];
      binding.button0 = button;
      binding.button1 = BUTTON_NONE;
      g_slot = -1;
      controls_store();
      return true;
    }
  } else if (!pad_held && !keys_held) {
    // Input is accepted from the next poll on.
    g_armed = true;
  }
  // Checked last, so a press seen in the final poll still counts.
  if (pad_input_source().ticks_ms() > g_deadline) {
    g_slot = -1;
    controls_store();
    return true;
  }
  return false;
}

// Takes a key handed in directly, without waiting for the armed state.
void controls_rebind_key(int32_t scancode) {
  if (g_slot < 0 || scancode <= 0) return;
  if (scancode == SCANCODE_ESCAPE) {
    g_slot = -1;
    return;
  }
  bind_key(scancode);
}

void controls_rebind_reset() {
  g_slot = -1;
  g_armed = false;
  g_deadline = 0;
}
