// The co-op fixtures; see the header.
#include "tests/support/coop_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/character/character_step.h"
#include "coop/character/move_sets.h"
#include "coop/character/player_bodies.h"
#include "coop/character/weapon_moves.h"
#include "coop/coop_camera_services.h"
#include "coop/coop_front_services.h"
#include "coop/coop_install.h"
#include "coop/coop_player.h"
#include "coop/coop_services.h"
#include "coop/coop_stay.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/fights/enemy_targets.h"
#include "coop/fights/fight_events.h"
#include "coop/fights/finish_closeup.h"
#include "coop/fights/grab_events.h"
#include "coop/fights/reload_counts.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/install/stand_ins.h"
#include "coop/menus/title_hooks.h"
#include "coop/menus/tome_options.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "coop/turn/turn_state.h"
#include "machine/boot/guest_symbols.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hooks.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/read/pad_player2.h"
#include "sdk/pad/read/pad_title.h"

namespace test_support {

namespace {

// The live doubles and the record of their calls; one hook serves them all,
// finding its double by the PC the dispatcher called it at.
std::vector<RoutineDouble::State*> live_doubles;
// The calls of all doubles in one list, in the order they were made, so a test can check the order
// across routines. It outlives the doubles; a new CoopMachine or routine_call_record_clear empties
// it.
std::vector<RecordedCall> call_record;

// A failing double's spin: the word after the routine's, which loops on
// itself until the caller's budget runs out.
void spin_hook(Machine*) { hook_flags.pc_set = 1; }

// Stands in for a guest routine. A hook in front gets the call first; if it hands over, the call
// is recorded, then the double either fails or sets its result and runs its action.
void double_hook(Machine* m) {
  RoutineDouble::State* found = nullptr;
  for (RoutineDouble::State* d : live_doubles) {
    if (d->address == m->cpu.pc) found = d;
  }
  if (found == nullptr) {
    // No live double has this address, so the call is handed to the guest's own code.
    hook_flags.run_guest = 1;
    return;
  }
  RoutineDouble::State& d = *found;
  if (d.front != nullptr) {
    // The hook in front runs as the dispatcher would run it; the double is
    // the game's code only when the hook hands over.
    hook_flags.run_guest = 0;
    // Both flags are cleared first, so what they hold afterwards is the front hook's own answer.
    hook_flags.pc_set = 0;
    d.front(m);
    // The front hook dealt with the call itself, so the double records nothing and leaves the
    // registers and pc_set as that hook left them.
    if (hook_flags.run_guest == 0) return;
    if (HookFn notify = hook_slot_of(d.address)->notify) notify(m);
  }
  RoutineCall call{};
  // r3 to r10 are the eight integer argument registers of the PowerPC calling convention, and f1
  // is the first floating-point one.
  for (int i = 0; i < 8; ++i) call.r[i] = m->cpu.gpr[3 + i];
  call.f1 = m->cpu.ps0[1];
  // Watched memory is copied now, before the action or later guest code can change it. The ranges
  // are joined in the order they were added, so a test finds the second one after the first one's
  // size.
  for (const auto& [address, size] : d.watches) {
    GuestMemoryBuilder memory(*m);
    uint8_t* p = memory.host(address, size);
    call.seen.insert(call.seen.end(), p, p + size);
  }
  if (d.check) call.checked = d.check(m);
  // This list takes a copy, because the next line moves the call into the shared record.
  d.calls.push_back(call);
  call_record.push_back({d.address, std::move(call)});
  // A front hook that handed over left run_guest set; it must be cleared or the guest's routine
  // would run as well.
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
  // A failing call has already been recorded, but it gets no result and its action does not run.
  // Execution goes on at the next word, where fail_budget_when placed the spin.
  if (d.fail && d.fail(m)) {
    m->cpu.pc = d.address + 4;
    hook_flags.pc_set = 1;
    return;
  }
  // Set before the action, so an action can read r3 as the result or overwrite it.
  m->cpu.gpr[3] = d.result;
  if (d.action) d.action(m);
}

}  // namespace

CoopMachine::CoopMachine(uint32_t ram_size) : machine_(ram_size), memory_(*machine_) {
  reset_hook_layer();
  for (const char* name :
       {"KV_ROOM_SLOTS", "KV_COOP_STAY", "KV_COOP_LOG", "KV_BREATH_LOG", "KV_FIN_LOG", "KV_COOP_EVENTS_LOG",
        // The installer's and the title's.
        "KV_COOP_P2_NOT_PLAYER", "KV_COOP_OWN_USE", "KV_RELOAD_TRACE", "KV_COOP_CAST_TRACE", "KV_RUNES_3D",
        "KV_COOP_SCENE_CAMERA_OFF", "KV_COOP_TOME_COPY", "KV_SKIP_LOG", "KV_ROOM_LOG", "KV_CHANGE_TIME",
        "KV_COOP_ENEMY_LOG", "KV_COOP_TRACE", "KV_COOP_HERO_ID", "KV_STREAM_LOG", "KV_ANIM_LOG",
        "KV_COPY_WATCH", "KV_ITEM_TRACE", "KV_FIN_TRACE", "KV_LIGHT_COUNT", "KV_GLOW_PROBE", "KV_LIGHTS_OFF",
        "KV_HURT_LOG", "KV_SPLIT_HOLD", "KV_TOME_BACK", "KV_TITLE_PICK", "KV_TITLE_PAGE_TEST",
        "KV_TITLE_RESUME",
        // The turn's.
        "KV_CHEAT", "KV_STAYER_PRESSES", "KV_SANITY_TEST", "KV_SANITY_DOORS", "KV_SANITY_SWEEP",
        "KV_COOP_P2_FOCUS_KEPT", "KV_COOP_P2_SCAN", "KV_COOP_SHARED_LOOKS", "KV_SPARKLES",
        "KV_COOP_P2_MAGICK", "KV_COOP_P2_QUICK", "KV_PAD2_SCRIPT", "KV_COOP_PAD_LOG",
        // The per-frame update's, the routing's, the placement's and the sound's.
        "KV_MODE_LOG", "KV_COOP_SWAP_AT", "KV_COOP_SDA_DUMP", "KV_COOP_DUMP", "KV_COOP_SNAP",
        "KV_COOP_SNAP_DIR", "KV_TEST_COOP_OFF", "KV_TEST_P1_CHARACTER", "KV_WPN_EQUIP", "KV_QUICK_SET",
        "KV_RUNE_SHOW", "KV_COOP_P2_KIND", "KV_COOP_P2_STAYS", "KV_COOP_P2_PUT", "KV_COOP_PLACE_LOG",
        // Player 2's character's.
        "KV_PLAYER_MODEL", "KV_COSTUME", "KV_COSTUME_TRY", "KV_BORROW_CHAPTER", "KV_MOVES_LOG",
        "KV_COOP_NO_COPIES", "KV_BONE_DUMP", "KV_COOP_STATS", "KV_RAM_DUMP", "KV_RAM_DUMP_P2",
        "KV_COOP_P2_STEP", "KV_WEAPON_MOVES", "KV_WPN_LOG", "KV_WPN_BONES", "KV_PLAYER_KEEP", "KV_BODY_LIST",
        "KV_PLAYER_TYPE", "KV_COOP_SAVE_P2_OFF", "KV_ANIM_TRACE",
        // The fights'.
        "KV_COOP_CAST_LOG", "KV_GRAB_LOG", "KV_SPLIT_TARGET_MOVER", "KV_COOP_P2_RELOAD"}) {
    // Otherwise a variable set in the shell that runs the tests could change their outcome.
    env_.unset(name);
  }
  coop_state = coop_state_none();
  feature_values = {};
  title_hooks_reset();
  tome_options_reset();
  pad_title_reset();
  coop_stand_in_calls_reset();
  routine_call_record_clear();
  p2_script_run = {};
  coop_player_reset();
  coop_stay_reset();
  coop_stand_aside_reset();
  turn_reset();
  coop_frame_reset();
  frame_stand_ins = frame_least_stand_ins();
  character_kinds_reset();
  player_bodies_reset();
  move_sets_reset();
  body_fit_reset();
  weapon_moves_reset();
  coop_character_step_reset();
  fight_events_reset();
  enemy_rooms_reset();
  reload_counts_reset();
  enemy_targets_reset();
  grab_events_reset();
  finish_closeup_reset();
  coop_cameras_switch_record = {};
  coop_services = coop_least_services();
  coop_camera_services_reset();
  pad_player2_reset();
  coop_call_limit = GUEST_CALL_DEFAULT_LIMIT;
  coop_tome_copy_turn = 0;
  hook_flags = {};
  dvd_open_movie = 0;
  // Guest code reaches its small data through r13 and its stack through r1, so both need values
  // before any guest routine is called.
  machine_->cpu.gpr[13] = COOP_R13;
  machine_->cpu.gpr[1] = 0x80F00000;
  machine_->dispatch_hook = hle_dispatch;
}

// The guest's clock is the frame number times 675000: frame 1000 sets it to 675000000.
void CoopMachine::set_frame(uint64_t frame) { machine_->cpu.tb = frame * 675000; }

// Writes a list node and the control block it points to. The room goes into the control block at
// +592, not into the node, and a negative one keeps its bit pattern: -1 is stored as 0xFFFFFFFF.
void CoopMachine::character(uint32_t node, uint32_t id, uint32_t control, int32_t room, uint32_t next) {
  memory_.u32(node + 4, next).u32(node + 16, id).u32(node + 52, control);
  memory_.u32(control + 592, static_cast<uint32_t>(room));
}

void CoopMachine::position(uint32_t control, float x, float y, float z) {
  memory_.f32(control, x).f32(control + 4, y).f32(control + 8, z);
}

void CoopMachine::player_slice(uint8_t fill, uint32_t pointed) {
  // All the ranges get the same byte, so a test can tell one filled slice from another by its fill
  // value.
  memory_.fill(0x805880A0, 816, fill).fill(0x805D7900, 768, fill);
  memory_.fill(sdata(-25680), 48, fill).fill(sdata(-23604), 56, fill);
  for (int32_t offset : {-29016, -24032, -23196, -23192, -21996}) memory_.fill(sdata(offset), 4, fill);
  // This pointer lies inside the first range filled above, so it must be written after that fill
  // or it would be overwritten.
  memory_.u32(0x805881BC, pointed).fill(pointed, 208, fill);
}

RoutineDouble::RoutineDouble(Machine* m, uint32_t address, uint32_t result, DoublePlace place)
    : state_(std::make_unique<State>()) {
  HookSlot* slot = hook_slot_of(address);
  HookSlot* spin = hook_slot_of(address + 4);
  // The word after the routine needs a slot too, since a failing double spins there.
  if (slot == nullptr || spin == nullptr) throw std::out_of_range("a routine double outside the hook range");
  for (const State* d : live_doubles) {
    // double_hook finds its double by address alone, so a second one at the same address could not
    // be told apart.
    if (d->address == address) throw std::logic_error("two routine doubles at one address");
  }
  // A double placed behind needs the hook in its slot already, so the code under test must install
  // its hooks before the double is made.
  if (place == DoublePlace::behind && slot->replace == nullptr)
    throw std::logic_error("no hook to stand behind");
  state_->machine = m;
  state_->address = address;
  state_->result = result;
  // The kept hook is run by double_hook and put back by the destructor. In the other placement a
  // hook already in the slot is displaced and does not come back.
  state_->front = place == DoublePlace::behind ? slot->replace : nullptr;
  live_doubles.push_back(state_.get());
  slot->replace = double_hook;
  hooked_words[(address - HOOK_RANGE_BEGIN) / 4] = 1;
}

RoutineDouble::~RoutineDouble() {
  HookSlot* slot = hook_slot_of(state_->address);
  // If something else has taken the slot since, it is left in place.
  if (slot->replace == double_hook) slot->replace = state_->front;
  if (state_->front == nullptr) hooked_words[(state_->address - HOOK_RANGE_BEGIN) / 4] = 0;
  HookSlot* spin = hook_slot_of(state_->address + 4);
  if (spin->replace == spin_hook) {
    spin->replace = nullptr;
    hooked_words[(state_->address + 4 - HOOK_RANGE_BEGIN) / 4] = 0;
  }
  // live_doubles holds a bare pointer to the state, which is freed right after this, so the entry
  // has to go.
  std::erase(live_doubles, state_.get());
}

void RoutineDouble::watch(uint32_t address, uint32_t size) { state_->watches.emplace_back(address, size); }
void RoutineDouble::set_check(std::function<std::vector<uint32_t>(Machine*)> check) {
  state_->check = std::move(check);
}
void RoutineDouble::set_result(uint32_t result) { state_->result = result; }
void RoutineDouble::fail_budget(bool on) {
  fail_budget_when(on ? std::function<bool(Machine*)>([](Machine*) { return true; }) : nullptr);
}
// An empty function switches failing off. The predicate is asked at each call that reaches the
// double, so a test can let some calls through and fail others.
void RoutineDouble::fail_budget_when(std::function<bool(Machine*)> when) {
  state_->fail = std::move(when);
  HookSlot* spin = hook_slot_of(state_->address + 4);
  // The spin is placed once and stays when failing is switched off; the destructor removes it.
  if (state_->fail && spin->replace == nullptr) {
    spin->replace = spin_hook;
    hooked_words[(state_->address + 4 - HOOK_RANGE_BEGIN) / 4] = 1;
  }
}
void RoutineDouble::set_action(std::function<void(Machine*)> action) { state_->action = std::move(action); }
const std::vector<RoutineCall>& RoutineDouble::calls() const { return state_->calls; }
uint32_t RoutineDouble::address() const { return state_->address; }

const std::vector<RecordedCall>& routine_call_record() { return call_record; }
void routine_call_record_clear() { call_record.clear(); }

void code_words(GuestMemoryBuilder& memory, uint32_t address, std::initializer_list<uint32_t> words) {
  memory.words(address, words);
}

namespace {

constexpr uint32_t BL_TARGETS = 0x80238000;  // past the code the checks read
// As the low half of a load instruction this is 0x9864, so the planted word is 0x800D9864: a load
// into r0 from r13 - 26524.
constexpr int16_t PLAYER_OBJECT_OFFSET = -26524;

// Encodes a PowerPC branch-and-link, whose displacement is relative to the instruction itself.
// From 0x80100000 to 0x80238000 the distance 0x138000 gives 0x48138001. A backward distance wraps
// into the 26-bit field, so the target must lie within 32 MB.
uint32_t bl_word(uint32_t from, uint32_t to) { return 0x48000001u | ((to - from) & 0x03FFFFFCu); }

}  // namespace

// Gives each checked call its own made-up target, 0x100 bytes apart in table order: the third is
// 0x80238200. The target depends only on the table, so planting and testing agree on it. An
// address without an is_bl check gives 0.
uint32_t coop_fixture_bl_target(uint32_t address) {
  uint32_t k = 0;
  for (const WordCheck& w : coop_start_checks()) {
    if (w.test != WordTest::is_bl) continue;
    if (w.address == address) return BL_TARGETS + 0x100 * k;
    ++k;
  }
  return 0;
}

std::vector<const CoopGroup*> coop_install_groups() {
  std::vector<const CoopGroup*> groups;
  for (auto half : {coop_groups_first(), coop_groups_second()}) {
    for (const CoopGroup& g : half) groups.push_back(&g);
  }
  return groups;
}

// Writes guest code words that satisfy the installer's checks. The wanted words are first gathered
// in two maps, full words and upper halves, so two checks that contradict each other within one
// map throw before guest memory is touched.
void plant_coop_install_words(CoopMachine& m) {
  std::map<uint32_t, uint32_t> whole;
  std::map<uint32_t, uint16_t> upper;
  auto want = [](auto& table, uint32_t address, auto value) {
    auto [at, fresh] = table.emplace(address, value);
    // Several checks may name the same address as long as they want the same value.
    if (!fresh && at->second != value) {
      char text[96];
      std::snprintf(text, sizeof text, "two checks want different words at 0x%08X", address);
      throw std::logic_error(text);
    }
  };
  auto add = [&](const WordCheck& w) {
    switch (w.test) {
      case WordTest::whole:
        want(whole, w.address, w.expected);
        break;
      case WordTest::upper:
        want(upper, w.address, static_cast<uint16_t>(w.expected));
        break;
      case WordTest::bl_to:
        // Here expected is the address the branch must reach, not the instruction word, so the
        // word is built from it.
        want(whole, w.address, bl_word(w.address, w.expected));
        break;
      case WordTest::is_bl:
        want(whole, w.address, bl_word(w.address, coop_fixture_bl_target(w.address)));
        break;
      case WordTest::target_whole:
        // The check looks at the code the branch leads to, so the word is planted at an offset
        // from the made-up target. This needs an is_bl check for the same w.address among the
        // start checks.
        want(whole, coop_fixture_bl_target(w.address) + w.offset, w.expected);
        break;
      case WordTest::target_upper:
        want(upper, coop_fixture_bl_target(w.address) + w.offset, static_cast<uint16_t>(w.expected));
        break;
    }
  };
  for (const WordCheck& w : coop_start_checks()) add(w);
  for (const CoopGroup* g : coop_install_groups()) {
    for (const WordCheck& w : g->words) add(w);
    for (const CoopPlacement& p : g->placements) {
      // Address 0 marks a placement without a word of its own to check.
      if (p.own_word.address != 0) add(p.own_word);
    }
  }
  for (const GuestPatch& row : coop_guest_patches()) want(whole, row.address, row.expected);
  for (const WordCheck& w : finish_closeup_checks()) add(w);
  // The player object's load, which the hook installer reads.
  want(whole, 0x80123F94, 0x800D0000u | static_cast<uint16_t>(PLAYER_OBJECT_OFFSET));
  // Set directly as well, so code that uses the offset finds the planted value even when the
  // installer has not read it.
  feature_values.player_object_offset = PLAYER_OBJECT_OFFSET;

  // These checks leave the low half open, so each word gets a different filler: 0x0100, 0x0104 and
  // so on.
  uint16_t low = 0x0100;
  for (const auto& [address, half] : upper) {
    // When a full word is wanted at the same address, it must agree in its upper half and is the
    // one written.
    if (auto at = whole.find(address); at != whole.end()) {
      if ((at->second >> 16) != half) throw std::logic_error("an upper half and a word disagree");
      continue;
    }
    m.memory().u32(address, uint32_t{half} << 16 | low);
    low = static_cast<uint16_t>(low + 4);
  }
  for (const auto& [address, word] : whole) m.memory().u32(address, word);
}

// Flips the upper 16 bits, which makes full-word, upper-half and branch checks all fail:
// 0x48138001 becomes 0xB7EC8001. A second call on the same address restores the word.
void break_coop_word(CoopMachine& m, uint32_t address) {
  m.memory().u32(address, m.memory().get32(address) ^ 0xFFFF0000u);
}

std::vector<std::string> coop_placements_on_stand_ins() {
  std::vector<std::string> names;
  auto note = [&](const std::string& name) {
    // Keeps the first mention of a name and drops repeats, since one hook may be placed at several
    // addresses.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const CoopGroup* g : coop_install_groups()) {
    for (const CoopPlacement& p : g->placements) {
      // A symbol takes precedence over the numeric address.
      const uint32_t address = p.symbol != nullptr ? guest_symbol_address(p.symbol) : p.address;
      const HookSlot* slot = hook_slot_of(address);
      if (slot == nullptr || !coop_is_stand_in(p.fn)) continue;
      // A placement goes into one of the slot's two entries, and only that one tells whether it
      // was installed.
      const HookFn held = p.entry == HookEntry::replace ? slot->replace : slot->notify;
      // An overwriting placement that displaced a hook holds it in a chain.
      if (held != p.fn && !((p.rules & OVERWRITE) != 0 && held != nullptr)) continue;
      // The hook row's name is preferred, then the placement's own, and last a label made of group
      // and address.
      if (const char* row = coop_hook_row_name(p.fn)) {
        note(row);
      } else if (p.name != nullptr) {
        note(p.name);
      } else {
        char text[48];
        std::snprintf(text, sizeof text, "group %s 0x%08X", g->number, address);
        note(text);
      }
    }
  }
  for (const GuestPatch& row : coop_guest_patches()) {
    const HookSlot* slot = hook_slot_of(row.address);
    if (slot != nullptr && slot->replace == row.fn && coop_is_stand_in(row.fn)) note(row.name);
  }
  return names;
}

// Lays out a texture bank: a 12-byte head, a table of 8-byte entries, then 36-byte picture
// headers. With two pictures the table is at bank + 12 and the headers at bank + 28 and bank + 64.
// The texel data is only pointed to; the caller places it.
void tpl_bank(GuestMemoryBuilder& memory, uint32_t bank, std::span<const TplPicture> pictures) {
  const uint32_t count = static_cast<uint32_t>(pictures.size());
  const uint32_t table = bank + 12;
  const uint32_t headers = table + 8 * count;
  memory.u32(bank, TPL_MAGIC).u32(bank + 4, count).u32(bank + 8, table);
  for (uint32_t i = 0; i < count; ++i) {
    const TplPicture& p = pictures[i];
    // A picture with header_at set uses a header found elsewhere: the table points to it and
    // nothing is written there. Its 36 bytes after the table stay unused, so the later headers do
    // not move.
    const uint32_t header = p.header_at != 0 ? p.header_at : headers + 36 * i;
    memory.u32(table + 8 * i, header).u32(table + 8 * i + 4, 0);
    if (p.header_at != 0) continue;
    // Height comes before width. The fill leaves the header's remaining fields zero.
    memory.fill(header, 36, 0).u16(header, p.height).u16(header + 2, p.width).u32(header + 4, p.format);
    memory.u32(header + 8, p.data);
  }
}

namespace {

// The service functions are lambdas without captures, so they reach the test's data through this
// pointer. Only one ScopedFakeFront can be in use at a time.
FakeFront* fake_front = nullptr;

void note(const char* format, auto... values) {
  // snprintf cuts a longer line to 159 characters, so a long notice text may be recorded
  // shortened.
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  fake_front->calls.push_back(line);
}

}  // namespace

std::vector<std::string> FakeFront::calls_of(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "set_split_page" finds the calls of set_split_page_half.
    if (call.rfind(prefix, 0) == 0) out.push_back(call);
  }
  return out;
}

ScopedFakeFront::ScopedFakeFront() {
  // Set before the services are added, since each of them dereferences it.
  fake_front = &front_;
  coop_front_services_reset();
  CoopFrontServices t{};
  t.request_page = [](int32_t page, int32_t player, int32_t skin, int32_t half) {
    note("request_page %d %d %d %d", page, player, skin, half);
    return -1;
  };
  t.page_close_count = [] { return fake_front->close_count; };
  t.rooms_need_restart = [](bool coop) {
    note("rooms_need_restart %d", coop ? 1 : 0);
    return fake_front->need_restart;
  };
  t.mod_coop = [] { return fake_front->mod_coop; };
  t.set_mod_coop = [](bool on) {
    note("set_mod_coop %d", on ? 1 : 0);
    // Written back, so a later mod_coop call returns what the code under test has set.
    fake_front->mod_coop = on;
  };
  t.split_layout = [] { return fake_front->split_layout; };
  t.post_notice = [](const char* text) { note("post_notice %s", text); };
  t.set_split_page_half = [](uint32_t half, int32_t layout) {
    note("set_split_page_half %d %d", static_cast<int32_t>(half), layout);
  };
  t.set_split_menu_half = [](uint32_t half, int32_t layout) {
    note("set_split_menu_half %d %d", static_cast<int32_t>(half), layout);
  };
  t.set_split_held_view = [](int32_t view) { note("set_split_held_view %d", view); };
  t.set_split_view_state = [](uint32_t state) { note("set_split_view_state %u", state); };
  t.set_unpaced = [](bool on) { note("set_unpaced %d", on ? 1 : 0); };
  t.options_list_painted = [] { return fake_front->list_painted; };
  t.main_menu_repainted = [] { return fake_front->repainted; };
  t.set_title_options_view = [](int32_t row, int32_t scroll, uint32_t values) {
    note("set_title_options_view %d %d %u", row, scroll, values);
  };
  t.set_title_menu_row = [](int32_t row) { note("set_title_menu_row %d", row); };
  t.keep_options_picture = [](const uint8_t* data, uint32_t width, uint32_t height, uint32_t size) {
    note("keep_options_picture %ux%u %u", width, height, size);
    // A refused picture still shows among the calls, but its bytes are not kept.
    if (!fake_front->keep_answer) return false;
    fake_front->pictures.emplace_back(data, data + size);
    return true;
  };
  t.options_picture_loaded = [] { return fake_front->picture_loaded; };
  t.make_plaque_marker = [](int32_t i, uint8_t* out) {
    note("make_plaque_marker %d", i);
    // Fills all 8960 bytes of the caller's buffer with a value that tells the markers apart:
    // marker 2 is all 0x42.
    std::memset(out, 0x40 + i, 8960);
  };
  t.keep_options_page_picture = [](const uint8_t* data, uint32_t width, uint32_t height) {
    note("keep_options_page_picture %ux%u", width, height);
    // Half a byte per texel, so a 64x32 picture is 1024 bytes. They are copied, and the caller may
    // reuse its buffer.
    fake_front->pictures.emplace_back(data, data + width * height / 2);
  };
  t.plaques_version = [] { return fake_front->plaques_version; };
  coop_front_services_add(&t);
}

ScopedFakeFront::~ScopedFakeFront() {
  // The services go first, because they must not be called once the pointer is null.
  coop_front_services_reset();
  fake_front = nullptr;
}

StderrCapture::StderrCapture() { testing::internal::CaptureStderr(); }
StderrCapture::~StderrCapture() {
  // GoogleTest allows one stderr capture at a time, so one that was not taken is ended here and
  // its text dropped; otherwise the next capture would fail.
  if (!taken_) testing::internal::GetCapturedStderr();
}
std::string StderrCapture::take() {
  // Taking the text also ends the capture, so call this once; later output goes to the real
  // stderr.
  taken_ = true;
  return testing::internal::GetCapturedStderr();
}

}  // namespace test_support
