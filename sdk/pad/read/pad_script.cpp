// The pad script's parser and its values per frame.
#include "sdk/pad/read/pad_script.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL3/SDL.h>

#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/controls.h"

namespace {

// Turns a script text into timed entries and plays them back through an SDL virtual gamepad.
// Attaching parses the text, opens the device and keeps entries and handles in g_script; each fed
// frame then computes a full set of axis and button values from the entries and pushes it to the
// device. Nothing is carried from one frame to the next, so frames may repeat or jump. Parsing and
// value computation leave g_script alone, which lets the fuzzing entry run them without a device.
constexpr const char* KIND_NAMES[] = {"south", "east",  "west",   "north", "lb",    "rb",    "lt",     "rt",
                                      "l3",    "r3",    "start",  "dup",   "ddown", "dleft", "dright", "lup",
                                      "ldown", "lleft", "lright", "rup",   "rdown", "rleft", "rright"};
constexpr int32_t KIND_COUNT = sizeof KIND_NAMES / sizeof KIND_NAMES[0];
// BUTTON_FOR_KIND and the enum below index by position in KIND_NAMES, so a name added or moved
// there needs both changed with it.
static_assert(KIND_COUNT == 23);

// Kinds by name index, and the virtual gamepad button each button kind drives.
constexpr int BUTTON_FOR_KIND[PAD_SCRIPT_BUTTONS] = {0, 1, 2, 3, 9, 10, -1, -1, 7, 8, 6, 11, 12, 13, 14};
// Counting on from LUP gives 15 to 18 for the main stick and 19 to 22 for the right one. LT and RT
// have -1 in the button table because they drive axes 4 and 5.
enum : int32_t { LT = 6, RT = 7, LUP = 15, LDOWN, LLEFT, LRIGHT, RUP, RDOWN, RLEFT, RRIGHT };

// With both directions held the negative one wins; they do not cancel out.
int16_t direction(const bool active[KIND_COUNT], int32_t negative, int32_t positive) {
  if (active[negative]) return -32768;
  if (active[positive]) return 32767;
  return 0;
}

struct ScriptPad {
  bool attached_once = false;
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  SDL_Gamepad* gamepad = nullptr;
  std::vector<PadScriptEntry> entries;
};
ScriptPad g_script;

}  // namespace

void pad_script_attach() {
  if (g_script.attached_once) return;
  // Set before the variable is looked up, so a run without a script does not look again.
  g_script.attached_once = true;
  const char* text = env_get("KV_PAD_SCRIPT");
  if (text == nullptr || *text == '\0') return;
  g_script.entries = pad_script_parse(text);
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  const char* brand = env_get("KV_PAD_BRAND");
  const bool ps = brand != nullptr && std::string(brand) == "ps";
  const char* name = ps ? "Scripted DualSense" : "Scripted Xbox controller";
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = ps ? 0x054C : 0x045E;
  desc.product_id = ps ? 0x0CE6 : 0x0B12;
  desc.naxes = 6;
  desc.nbuttons = 26;
  desc.name = name;
  bool ok = false;
  g_script.id = SDL_AttachVirtualJoystick(&desc);
  if (g_script.id != 0) {
    g_script.joystick = SDL_OpenJoystick(g_script.id);
    g_script.gamepad = SDL_OpenGamepad(g_script.id);
    ok = g_script.joystick != nullptr && g_script.gamepad != nullptr;
  }
  if (ok) {
    controls_cache_player_gamepad(0, g_script.gamepad);
    // A trigger axis rests at -32768; 0 would count as half pulled until the first fed frame.
    SDL_SetJoystickVirtualAxis(g_script.joystick, 4, -32768);
    SDL_SetJoystickVirtualAxis(g_script.joystick, 5, -32768);
  } else {
    // Releases whatever half of the attach succeeded. It also clears attached_once, which is why
    // the next line sets it again: a failed attach is not retried.
    pad_script_detach();
    g_script.attached_once = true;
  }
  log_topic("controls", "%s, %zu scripted presses%s", name, g_script.entries.size(),
            ok ? "" : " (could not attach)");
}

void pad_script_feed_frame(uint64_t frame) {
  // Null without a script, after a failed attach and after a detach.
  if (g_script.joystick == nullptr) return;
  const PadScriptFeed feed = pad_script_feed(g_script.entries, frame);
  for (int axis = 0; axis < PAD_SCRIPT_AXES; ++axis)
    SDL_SetJoystickVirtualAxis(g_script.joystick, axis, feed.axes[axis]);
  for (int button = 0; button < PAD_SCRIPT_BUTTONS; ++button) {
    if (button == 4 || button == 5) continue;  // no script name drives these
    SDL_SetJoystickVirtualButton(g_script.joystick, button, feed.buttons[button]);
  }
}

// Copes with a partial attach, since each handle is tested by itself. Player 1's cached pointer is
// dropped before the gamepad it points to is closed, and the device goes last.
void pad_script_detach() {
  if (g_script.gamepad != nullptr) {
    controls_cache_player_gamepad(0, nullptr);
    SDL_CloseGamepad(g_script.gamepad);
  }
  if (g_script.joystick != nullptr) SDL_CloseJoystick(g_script.joystick);
  if (g_script.id != 0) SDL_DetachVirtualJoystick(g_script.id);
  g_script = ScriptPad{};
}

int32_t pad_script_kind(std::string_view name) {
  for (int32_t i = 0; i < KIND_COUNT; ++i) {
    if (name == KIND_NAMES[i]) return i;
  }
  return -1;
}

int32_t pad_script_button_kind(std::string_view name) {
  int32_t kind = pad_script_kind(name);
  // Stick names fall out here: "lup" is kind 15 and gives -1. An unknown name is already -1 and
  // passes through.
  return kind < PAD_SCRIPT_BUTTONS ? kind : -1;
}

std::vector<PadScriptEntry> pad_script_parse(std::string_view text) {
  std::vector<PadScriptEntry> entries;
  size_t at = 0;
  size_t place = 0;
  // at ends one past the text after the last piece: "1,2,lt" has size 6, end is 6, at becomes 7
  // and the loop stops. Empty text is one blank piece.
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string piece(text.substr(at, end - at));
    at = end + 1;
    // Blank pieces count too, so the logged place matches the position between semicolons.
    ++place;
    if (piece.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    unsigned long long first = 0, last = 0;
    char name[16] = {};
    int32_t kind = -1;
    // sscanf would stop at an embedded NUL and accept only the part before it, so such a piece is
    // refused whole.
    bool nul = piece.find('\0') != std::string::npos;
    if (!nul && std::sscanf(piece.c_str(), "%llu,%llu,%15s", &first, &last, name) == 3)
      kind = pad_script_kind(name);
    if (kind < 0) {
      log_topic("controls",
                "KV_PAD_SCRIPT entry %zu \"%.40s\" is not first,end,name with a known name: dropped", place,
                nul ? "" : piece.c_str());
      continue;
    }
    entries.push_back({first, last, kind});
  }
  return entries;
}

// Overlapping entries of one kind merge into one press. "10,12,south" holds on frames 10 and 11;
// an entry whose end is not above its first frame never holds.
PadScriptFeed pad_script_feed(const std::vector<PadScriptEntry>& entries, uint64_t frame) {
  bool active[KIND_COUNT] = {};
  for (const PadScriptEntry& e : entries) {
    if (e.kind >= 0 && e.kind < KIND_COUNT && e.first_frame <= frame && frame < e.end_frame)
      active[e.kind] = true;
  }
  PadScriptFeed feed{};
  // Up is the negative end of a vertical axis.
  feed.axes[1] = direction(active, LUP, LDOWN);
  feed.axes[0] = direction(active, LLEFT, LRIGHT);
  feed.axes[3] = direction(active, RUP, RDOWN);
  feed.axes[2] = direction(active, RLEFT, RRIGHT);
  feed.axes[4] = active[LT] ? 32767 : -32768;
  feed.axes[5] = active[RT] ? 32767 : -32768;
  for (int32_t kind = 0; kind < PAD_SCRIPT_BUTTONS; ++kind) {
    if (BUTTON_FOR_KIND[kind] >= 0) feed.buttons[BUTTON_FOR_KIND[kind]] = active[kind];
  }
  return feed;
}

int pad_script_fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  const std::vector<PadScriptEntry> entries = pad_script_parse(text);
  for (const PadScriptEntry& e : entries) {
    if (e.kind < 0 || e.kind >= KIND_COUNT) std::abort();
    pad_script_feed(entries, e.first_frame);
  }
  return 0;
}
