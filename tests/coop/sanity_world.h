// A game-shaped world for the sanity effects on the co-op fixture: the
// game's effect code words planted and the sanity hooks placed by the real
// installer with the real bodies, the player object, the tracker and its
// data, the game's effect table (41 records, bands and flags the test sets),
// the room, chapter and small-data words, and doubles of the game's sanity
// routines: the meter (most and current, set), the tracker's chain, the
// event call (event 83 takes the asked effect unless told not to, event 82
// ends it), the room lists, the script start and the arrival start. The
// door rules are synthetic. Single play.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/sanity/sanity_doors.h"
#include "coop/sanity/sanity_guest.h"
#include "coop/sanity/sanity_hooks.h"
#include "coop/sanity/sanity_tester.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/coop_fixture.h"

namespace sanity_test {

using test_support::CoopMachine;
using test_support::DoublePlace;
using test_support::RoutineDouble;
namespace g = sanity_guest;

inline constexpr uint32_t OBJECT = 0x80740000;
inline constexpr uint32_t TRACKER_RECORD = 0x80741000;
inline constexpr uint32_t DATA = 0x80742000;
inline constexpr uint32_t ASKED_LIST = 0x80743000;
inline constexpr uint32_t EFFECTS = 0x80750000;
inline constexpr uint32_t DOOR = 0x8004305C;
inline constexpr uint32_t ARRIVAL = 0x80043380;
inline constexpr uint32_t EFFECTS_OFF = 0x800697C0;
inline constexpr uint32_t WAITING = 0x8006A190;
inline constexpr uint32_t RUNNING = 0x80069A54;
inline constexpr uint32_t SOUND = 0x801AD078;
inline constexpr uint32_t STREAM = 0x801A4884;
inline constexpr uint32_t CALLER = 0x80200000;

inline uint32_t sdata(int32_t offset) { return CoopMachine::sdata(offset); }
inline uint32_t effect_record(int32_t effect) { return EFFECTS + 36 * static_cast<uint32_t>(effect); }

// The code words the installer checks.
inline void plant_sanity_words(test_support::GuestMemoryBuilder& g) {
  g.u32(0x8006EB6C, 0x9421FFE0).u32(WAITING, 0x9421FFF0).u32(RUNNING, 0x9421FFF0);
  g.u32(DOOR, 0x9421FFE0).u32(EFFECTS_OFF, 0x9421FFC0).u32(ARRIVAL, 0x9421FFC0);
}

// The sanity hooks' bodies as program entry gives them.
inline FeatureBodies sanity_bodies() {
  FeatureBodies b{};
  b.sanity_test_answer = sanity_test_answer;
  b.sanity_door_roll = sanity_door_roll;
  b.sanity_mod_gate = sanity_mod_gate;
  b.sanity_door_arrival = sanity_door_arrival;
  b.sanity_wait_log = sanity_wait_log;
  b.sanity_run_log = sanity_run_log;
  b.sanity_sound_log = sanity_sound_log;
  b.sanity_stream_log = sanity_stream_log;
  return b;
}

inline int32_t insanity_setting = 0;

struct SanityWorld {
  CoopMachine m;
  uint32_t most = 1000;
  uint32_t current = 1000;
  bool tracker_takes = true;
  bool effect_ends = true;
  std::unique_ptr<RoutineDouble> sanity_most, sanity_now, sanity_set;
  std::unique_ptr<RoutineDouble> object, record, data, tracker_lookup, event, list_find, script,
      arrival_start;
  std::unique_ptr<RoutineDouble> rule_check, arrival_code, effects_off_code;

  explicit SanityWorld(bool plant = true) {
    sanity_tester_reset();
    sanity::door_rules_set({});
    coop_state.mod_coop = 0;
    insanity_setting = 0;
    CoopFrontServices front{};
    front.mod_insanity = [] { return insanity_setting; };
    coop_front_services_add(&front);
    const FeatureBodies bodies = sanity_bodies();
    feature_bodies_install(&bodies);
    auto& mem = m.memory();
    if (plant) plant_sanity_words(mem);
    feature_install_sanity_effects(m.get());
    feature_random_seed(12345);
    mem.u32(sdata(g::SDATA_PLAYER_OBJECT), OBJECT)
        .u32(sdata(g::SDATA_ROOM_IN_PLAY), 5)
        .u32(sdata(g::SDATA_GAME_MODE), 2)
        .u32(sdata(g::SDATA_EFFECTS_ALLOWED), 1)
        .u32(sdata(g::SDATA_EFFECT_TABLE), EFFECTS)
        .u32(g::CHAPTER, 2)
        .u32(DATA + 196, ASKED_LIST);
    for (int32_t e = 0; e < 41; ++e) effect(e, 1, 0);
    sanity_most = std::make_unique<RoutineDouble>(m.get(), g::SANITY_MOST);
    sanity_most->set_action(
        [this](Machine* mm) { be_store16(mm->ram + (mm->cpu.gpr[5] & 0x7FFFFFFF), most); });
    sanity_now = std::make_unique<RoutineDouble>(m.get(), g::SANITY_NOW);
    sanity_now->set_action(
        [this](Machine* mm) { be_store16(mm->ram + (mm->cpu.gpr[5] & 0x7FFFFFFF), current); });
    sanity_set = std::make_unique<RoutineDouble>(m.get(), g::SANITY_SET);
    sanity_set->set_action([this](Machine* mm) { current = mm->cpu.gpr[5]; });
    object = std::make_unique<RoutineDouble>(m.get(), g::SANITY_OBJECT, OBJECT);
    record = std::make_unique<RoutineDouble>(m.get(), g::TRACKER_RECORD, TRACKER_RECORD);
    data = std::make_unique<RoutineDouble>(m.get(), g::TRACKER_DATA, DATA);
    // The turn's driver finds the tracker by its own lookup.
    tracker_lookup = std::make_unique<RoutineDouble>(m.get(), 0x801F62C8, DATA);
    event = std::make_unique<RoutineDouble>(m.get(), g::EVENT_SEND);
    event->set_action([this](Machine* mm) { on_event(mm); });
    list_find = std::make_unique<RoutineDouble>(m.get(), g::ROOM_LIST_FIND, 0xFFFFFFFF);
    script = std::make_unique<RoutineDouble>(m.get(), g::SCRIPT_START);
    arrival_start = std::make_unique<RoutineDouble>(m.get(), g::ARRIVAL_START);
    if (!plant) return;
    // The game's own code behind the replace hooks.
    rule_check = std::make_unique<RoutineDouble>(m.get(), g::RULE_CHECK, 0, DoublePlace::behind);
    arrival_code = std::make_unique<RoutineDouble>(m.get(), ARRIVAL, 0, DoublePlace::behind);
    effects_off_code = std::make_unique<RoutineDouble>(m.get(), EFFECTS_OFF, 7, DoublePlace::behind);
  }
  ~SanityWorld() {
    feature_bodies_install(nullptr);
    coop_front_services_reset();
    sanity::door_rules_set({});
    sanity_tester_reset();
  }
  SanityWorld(const SanityWorld&) = delete;
  SanityWorld& operator=(const SanityWorld&) = delete;

  Machine* get() { return m.get(); }
  test_support::GuestMemoryBuilder& memory() { return m.memory(); }

  // Effect e's record in the game's table: its band byte and flags.
  void effect(int32_t e, uint8_t band, uint32_t flags) {
    const uint32_t r = effect_record(e);
    m.memory()
        .u32(r, static_cast<uint32_t>(e))
        .u8(r + 4, band)
        .u32(r + 24, flags)
        .u32(r + 32, 0x80060000 + e);
  }
  void room(int32_t room) { m.memory().u32(sdata(g::SDATA_ROOM_IN_PLAY), static_cast<uint32_t>(room)); }
  void chapter(uint32_t chapter) { m.memory().u32(g::CHAPTER, chapter); }
  void sanity_percent(uint32_t percent) { current = most * percent / 100; }

  // The game's event call: 83 with the asked effect's word takes it (the
  // tracker names its record, which starts waiting), 82 ends it.
  void on_event(Machine* mm) {
    const uint32_t event_number = event->calls().back().r[0];  // r3 holds the answer by now
    if (event_number == 83 && tracker_takes) {
      const int32_t asked = static_cast<int32_t>(be_load32(mm->ram + (mm->cpu.gpr[5] & 0x7FFFFFFF)));
      be_store32(mm->ram + (DATA & 0x7FFFFFFF) + 4, effect_record(asked));
      be_store16(mm->ram + (effect_record(asked) & 0x7FFFFFFF) + 10, 5);
      notify(mm, WAITING, {DATA, effect_record(asked)});
    } else if (event_number == 82 && effect_ends) {
      be_store32(mm->ram + (DATA & 0x7FFFFFFF) + 4, 0);
    }
  }

  // The game reaches a notified routine: the dispatcher runs its hook
  // (the game's code after it is not the test's). True when the hook left
  // the routine to the game, as a notify does.
  static bool notify(Machine* mm, uint32_t address, std::initializer_list<uint32_t> args,
                     uint32_t from = CALLER) {
    uint32_t r = 3;
    for (uint32_t a : args) mm->cpu.gpr[r++] = a;
    mm->cpu.lr = from;
    return !hle_dispatch(mm, address);
  }
  // The player passes the door to room `to` in frame `frame`.
  bool door(int32_t to, uint64_t frame = 100) {
    m.set_frame(frame);
    return notify(m.get(), DOOR, {static_cast<uint32_t>(to)});
  }
  // The game's arrival looks at effect `effect` in room `room`; r3 after.
  uint32_t arrival(int32_t effect, uint32_t room) {
    const uint32_t args[4] = {static_cast<uint32_t>(effect), room, 0x55, 0x66};
    uint32_t r3 = 0;
    guest_call(m.get(), ARRIVAL, args, 4, 0.0, &r3);
    return r3;
  }
  // The effect the game had on is over.
  void effect_over() {
    m.memory().u32(DATA + 4, 0);
    sanity_tester.effect_under_way = -1;
    sanity_tester.host_started = -1;
  }
};

// The lines of a log that hold `part`.
inline std::vector<std::string> lines_with(const std::string& log, const std::string& part) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find(part) != std::string::npos) found.push_back(line);
    at = end + 1;
  }
  return found;
}

}  // namespace sanity_test
