// The co-op installer on the guest-memory fixture: the expected words are
// planted from the installer's own tables, then one word is changed at a
// time, and the slot table and the lines printed say what was placed.
#include "coop/coop_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "coop/character/character_step.h"
#include "coop/character/move_sets.h"
#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/fights/fight_events.h"
#include "coop/fights/finish_closeup.h"
#include "coop/fights/grab_events.h"
#include "coop/frame/sound_routing.h"
#include "coop/install/install_table.h"
#include "coop/install/stand_ins.h"
#include "coop/menus/title_hooks.h"
#include "coop/menus/tome_options.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "machine/boot/guest_symbols.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hooks.h"
#include "sdk/upper_hooks.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::break_coop_word;
using test_support::coop_install_groups;
using test_support::coop_placements_on_stand_ins;
using test_support::COOP_RAM_SLOTS;
using test_support::COOP_RAM_SOLO;
using test_support::CoopMachine;
using test_support::plant_coop_install_words;
using test_support::RoutineDouble;
using test_support::StderrCapture;

// The capture is built before the installer runs, so the returned text holds what the installer
// wrote to stderr. Callers that plant a hook or change a word do so before this call.
std::string install(CoopMachine& m) {
  StderrCapture err;
  coop_install(m.get());
  return err.take();
}

// Every word planted, two room slots and the stay mode asked for.
void full_machine(CoopMachine& m) {
  m.env().set("KV_ROOM_SLOTS", "2").set("KV_COOP_STAY", "1");
  plant_coop_install_words(m);
}

// Looks up the function now in the slot a placement aims at. A symbol name wins over the address
// field, and the entry kind picks the replace or the notify half. An address with no slot gives
// null, which a placement with a real function never matches.
HookFn held(const CoopPlacement& p) {
  const HookSlot* slot = hook_slot_of(p.symbol != nullptr ? guest_symbol_address(p.symbol) : p.address);
  if (slot == nullptr) return nullptr;
  return p.entry == HookEntry::replace ? slot->replace : slot->notify;
}

// A later placement that may displace this one (the split over the keep).
bool displaced_by_a_later_group(const CoopPlacement& p) {
  // A placement that has lost its entry still counts as placed if some row at the same address
  // names this function in may_displace and holds the entry now. So group 39 stays present after
  // group 140's hook takes 0x800B7208 from it.
  const HookFn now = held(p);
  for (const CoopGroup* g : coop_install_groups()) {
    for (const CoopPlacement& later : g->placements) {
      if (later.address == p.address && later.may_displace == p.fn && later.fn == now) return true;
    }
  }
  return false;
}

// The groups whose every placement holds its hook now. 135 places 125's
// function at 125's entry, which says nothing of 135 itself.
std::set<std::string> groups_present() {
  std::set<std::string> present;
  std::map<std::string, bool> all;
  for (const CoopGroup* g : coop_install_groups()) {
    // A group without placements would pass the check below with nothing tested, so it is passed
    // over and its number never shows up in the result.
    if (g->placements.empty() || std::string(g->number) == "135") continue;
    bool here = true;
    for (const CoopPlacement& p : g->placements)
      here = here && (held(p) == p.fn || displaced_by_a_later_group(p));
    // Several group records may carry the same number. The first stores its result and later ones
    // are ANDed in, so one part with a missing hook makes the whole number absent.
    auto [at, fresh] = all.emplace(g->number, here);
    if (!fresh) at->second = at->second && here;
  }
  for (const auto& [number, here] : all) {
    if (here) present.insert(number);
  }
  return present;
}

// A multiset forgets the order of the lines but keeps repeats, so a line printed twice still
// counts as two. getline strips the newline, which is why the expected lines built from it carry
// none.
std::multiset<std::string> lines_of(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// set_difference needs sorted input, which a multiset provides, and it counts repeats: a line
// found twice in a and once in b comes out once. The result is sorted as well, so the caller has
// to sort what it compares with.
std::vector<std::string> only_in(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Builds the lines a group prints when it is left out. A group whose two messages are null adds no
// line, so it goes out silently.
std::vector<std::string> message_lines(const CoopGroup& g, const Machine* m) {
  std::vector<std::string> lines;
  const std::string topic = std::string("[") + g.topic + "] ";
  if (std::string(g.number) == "89") {
    // Group 89 names the memory size, so its line is put together from the machine: 0x03800000
    // bytes shifted right by 20 gives 56 MB.
    lines.push_back(topic +
                    "two room slots NOT installed: the code or the memory isn't as expected (memory " +
                    std::to_string(m->ram_size >> 20) + " MB)");
    return lines;
  }
  if (g.message != nullptr) lines.push_back(topic + g.message);
  if (g.second_message != nullptr) lines.push_back(topic + g.second_message);
  return lines;
}

// The groups that are skipped, or refuse, when a group is left out.
const std::map<std::string, std::vector<std::string>>& dependants() {
  static const std::map<std::string, std::vector<std::string>> table = [] {
    std::map<std::string, std::vector<std::string>> t = {
        {"12", {"12a", "12b"}},
        {"45", {"45a", "45b"}},
        {"89", {"90", "91", "92", "131", "132", "133", "134", "135", "136", "137"}},
        {"92", {"140"}},
        {"121", {"122"}},
        {"140", {"140a", "140b"}},
    };
    // Group 77 carries the whole range 78 to 119. A number in it that no group uses does no harm,
    // because the result is only looked up by the numbers of real groups.
    for (int n = 78; n <= 119; ++n) t["77"].push_back(std::to_string(n));
    return t;
  }();
  return table;
}

std::set<std::string> with_dependants(std::set<std::string> groups) {
  // Repeats until a pass adds nothing, since dependants have dependants. From 77 the first pass
  // adds 78 to 119, the second adds 131 to 137 through 89 and 140 through 92, the third adds 140a
  // and 140b, and the fourth ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    // The pass walks a copy, so groups added during it are followed up in the next pass.
    for (const std::string& g : std::set<std::string>(groups)) {
      auto at = dependants().find(g);
      if (at == dependants().end()) continue;
      // The insert stands left of the "or" so that it runs for each dependant. With grew first,
      // the short circuit would skip the inserts after the first success.
      for (const std::string& d : at->second) grew = groups.insert(d).second || grew;
    }
  }
  return groups;
}

// The groups that do not run, or place nothing, with every word there: the
// log-switched ones, and 111, whose entry group 8 took.
const std::set<std::string> NOT_RUN = {"17",  "41",  "74",  "85",  "87",  "94",  "95",
                                       "96",  "97",  "98",  "99",  "100", "105", "106",
                                       "107", "110", "111", "116", "126", "127", "141"};

// Changing a start check's word stops the whole install, so the test that changes one word at a
// time has to pass these addresses by.
bool is_start_word(uint32_t address) {
  for (const WordCheck& w : coop_start_checks()) {
    if (w.address == address) return true;
  }
  return false;
}

TEST(CoopInstall, EveryExpectedWordPlacesTheRowsAndEveryGroup) {
  CoopMachine m(COOP_RAM_SLOTS);
  full_machine(m);
  const std::string log = install(m);
  EXPECT_EQ(coop_state.installed, 1);
  const std::set<std::string> present = groups_present();
  for (const CoopGroup* g : coop_install_groups()) {
    if (g->placements.empty() || std::string(g->number) == "135") continue;
    // Both sides are yes-or-no values, so this fails in either direction: when a group that should
    // run is missing, and when one in NOT_RUN turns up placed.
    EXPECT_EQ(present.count(g->number) == 1, NOT_RUN.count(g->number) == 0) << "group " << g->number << "\n"
                                                                            << log;
  }
  // The rows: all but 31 (the same entry as 8), 40 (the SDK tables') and 60
  // (the mist installer's).
  for (uint32_t i = 0; i < coop_hook_row_count; ++i) {
    // The row's function is searched for in the whole slot table, in both halves, so this shows
    // that it was placed somewhere but not where. The index counts from zero: row 31 is i == 30.
    bool placed = false;
    for (const HookSlot& slot : hook_slots)
      placed = placed || slot.replace == coop_hook_rows[i].fn || slot.notify == coop_hook_rows[i].fn;
    EXPECT_EQ(placed, i != 30 && i != 39 && i != 59) << coop_hook_rows[i].name;
  }
  // The slot is dereferenced without a null check, so a patch address that has no slot would crash
  // the test here instead of failing it.
  for (const GuestPatch& row : coop_guest_patches()) EXPECT_EQ(hook_slot_of(row.address)->replace, row.fn);
  // The stay and split hooks, the lines that say so, and the installed line.
  EXPECT_EQ(coop_state.stay_bits, COOP_STAY_HOOKS_PLACED | COOP_SPLIT_HOOKS_PLACED);
  EXPECT_EQ(coop_state.split_on, 1);
  EXPECT_EQ(coop_state.lock_renewal, 1);
  EXPECT_EQ(coop_state.lights_per_room, 1);
  EXPECT_EQ(coop_state.character_step_placed, 1);
  EXPECT_EQ(coop_state.own_use, 1);
  EXPECT_EQ(coop_state.p2_counts_as_player, 1);
  EXPECT_NE(coop_state.room_slots_mtx_function, 0u);
  for (const char* line :
       {"[rooms] two room slots: slot 1 at 0x83000000, its area at 0x83300000 (memory 56 MB)\n",
        "[stay] the other player stays in their room (KV_COOP_STAY)\n",
        "[split] the stayer's room plays on through the other's door countdown (both shapes)\n",
        "[runes] streak watch on\n",
        "[coop] 0x800B7208: group 140's hook takes the replace entry from group 39's hook\n",
        "[coop] the game's menu flag and depth and its cutscene flag are not known: co-op takes the game's "
        "menus "
        "and scenes for play\n",
        "[coop] the player object's pointer is at 0x8061EC84; the characters' list at "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  // These two searches catch refusals from groups that have no line of their own in this test. The
  // menu line checked above says "not known", so it trips neither of them.
  EXPECT_EQ(log.find(" not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("NOT"), std::string::npos) << log;

  // What the pad read sees: the install, and the offsets found in the
  // game's code (the planted words' low halves).
  auto low = [&](uint32_t address) { return static_cast<int16_t>(m.memory().get32(address) & 0xFFFF); };
  // The list's offset is not at the start check's own address. The bl at 0x801F6358 is followed to
  // its target and the load 0xC bytes into that routine is read.
  const int16_t list = low(test_support::coop_fixture_bl_target(0x801F6358) + 0xC);
  // The offset is widened with its sign before it becomes unsigned, so that a negative one wraps
  // around and ends up below r13.
  const uint32_t list_at = COOP_GAME_R13 + static_cast<uint32_t>(int32_t{list});
  char list_line[96];
  std::snprintf(list_line, sizeof list_line, "the characters' list at 0x%08X\n", list_at);
  EXPECT_NE(log.find(list_line), std::string::npos) << log;
  PadCoopView view{};
  // An assert, because the checks that follow mean nothing if the view was not filled in.
  ASSERT_TRUE(pad_coop_view_from_state(m.get(), &view));
  EXPECT_TRUE(view.installer_found);
  EXPECT_EQ(view.status_offset, low(0x801F6514));
  EXPECT_EQ(view.health_offset, low(test_support::coop_fixture_bl_target(0x801F6520) + 0x30));
  EXPECT_EQ(view.actor_offset, low(test_support::coop_fixture_bl_target(0x80035528)));
  EXPECT_EQ(view.list_offset, list);
  EXPECT_EQ(view.room_offset, low(0x80040ED8));
  // Two zeros would pass the comparisons above, so these make sure that the planted words really
  // carry an offset.
  EXPECT_NE(view.status_offset, 0);
  EXPECT_NE(view.room_offset, 0);
  EXPECT_FALSE(view.menu_offsets_known);
  EXPECT_FALSE(view.cutscene_offsets_known);
}

TEST(CoopInstall, OneWordChangedLeavesOutExactlyItsGroupAndTheirDependantsWithTheirLines) {
  // A full install serves as the yardstick: which groups are present and which lines are printed
  // with nothing changed. Each later run is judged by its difference from these two.
  std::set<std::string> baseline;
  std::multiset<std::string> baseline_lines;
  {
    CoopMachine m(COOP_RAM_SLOTS);
    full_machine(m);
    baseline_lines = lines_of(install(m));
    baseline = groups_present();
  }
  // A word may be listed by more than one group. It is tried once, and the loop further down finds
  // all the groups that read it.
  std::set<uint32_t> tried;
  for (const CoopGroup* g : coop_install_groups()) {
    for (const WordCheck& w : g->words) {
      if (is_start_word(w.address) || !tried.insert(w.address).second) continue;
      SCOPED_TRACE("group " + std::string(g->number) + ", the word at " + std::to_string(w.address));
      CoopMachine m(COOP_RAM_SLOTS);
      full_machine(m);
      // The break has to come after the planting, which would otherwise write the expected word
      // back, and before the install, which reads it.
      break_coop_word(m, w.address);
      const std::multiset<std::string> lines = lines_of(install(m));
      // Every group that reads this word is out, with its dependants.
      std::set<std::string> direct;
      std::vector<std::string> expected_lines;
      for (const CoopGroup* other : coop_install_groups()) {
        for (const WordCheck& ow : other->words) {
          // The address is compared first, so only a group that reads the word enters direct. The
          // insert then keeps a number from adding its lines twice when it lists the word again or
          // has a second record.
          if (ow.address != w.address || !direct.insert(other->number).second) continue;
          // A group that does not run even with every word in place prints nothing when its word
          // is wrong. It stays in direct, but no line is expected from it.
          if (NOT_RUN.count(other->number) != 0) continue;
          for (const std::string& line : message_lines(*other, m.get())) expected_lines.push_back(line);
        }
      }
      const std::set<std::string> out = with_dependants(direct);
      // FINISH HIM's start asks for the threat search's group: it refuses
      // with its own line.
      if (out.count("121") != 0 && direct.count("122") == 0) {
        for (const CoopGroup* other : coop_install_groups()) {
          if (std::string(other->number) == "122")
            expected_lines.push_back("[coop] " + std::string(other->message));
        }
      }
      const std::set<std::string> present = groups_present();
      // Checked both ways: a group in out must have gone, and any other group of the full install
      // must still hold its hooks.
      for (const std::string& number : baseline) {
        EXPECT_EQ(present.count(number) == 0, out.count(number) != 0) << "group " << number;
      }
      // The opposite direction, for groups the full install did not have. With group 8 out, the
      // entry it shares with 111 is free, so 111 may take it.
      for (const std::string& number : present) {
        // Only the lookup by id comes in where the bars' group was left out.
        if (baseline.count(number) == 0) EXPECT_TRUE(number == "111" && out.count("8") != 0) << number;
      }
      // The mover's lock renewal is read from 140a's first two words.
      if (w.address == 0x800443E4 || w.address == 0x800443F8) {
        expected_lines.push_back(
            "[split] the stayer's room plays on through the other's door countdown (both shapes; the mover's "
            "lock "
            "NOT renewed in a wait: 0x800443E4 isn't as expected)");
      }
      std::sort(expected_lines.begin(), expected_lines.end());
      // Only lines beyond those of the full install are compared, both sides sorted. Lines that
      // vanish along with a left-out group play no part here.
      EXPECT_EQ(only_in(lines, baseline_lines), expected_lines);
      // One changed group word costs its groups, not the install: the installer still reports
      // itself installed.
      EXPECT_EQ(coop_state.installed, 1);
    }
  }
  // Guards against the loops passing because the group tables were empty or nearly so.
  EXPECT_GT(tried.size(), 200u);
}

TEST(CoopInstall, ASoundPatchWhoseWordDiffersIsReportedAlone) {
  for (const GuestPatch& broken : coop_guest_patches()) {
    SCOPED_TRACE(broken.name);
    CoopMachine m(COOP_RAM_SLOTS);
    full_machine(m);
    break_coop_word(m, broken.address);
    const std::string log = install(m);
    char line[128];
    // The line reports the word that was found, which is the expected one with its upper half
    // inverted: 0x9421FFE0 would show as 0x6BDEFFE0.
    std::snprintf(line, sizeof line, "[sound] NOT installed: %s at 0x%08X (first word 0x%08X)\n", broken.name,
                  broken.address, broken.expected ^ 0xFFFF0000u);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    for (const GuestPatch& row : coop_guest_patches()) {
      // Each row must be in place except the broken one. The two are told apart by their address
      // in the table, so both loops have to walk the same objects.
      EXPECT_EQ(hook_slot_of(row.address)->replace == row.fn, &row != &broken) << row.name;
    }
  }
}

TEST(CoopInstall, WithoutThePlayerObjectOrWithAnotherBuildNothingIsPlaced) {
  struct Case {
    const char* what;
    bool no_player;
    uint32_t broken;  // a start check's word
    const char* line;
  } cases[] = {
      {"no player object", true, 0, "[coop] not on this disc: no player 2\n"},
      {"another character code", false, 0x801F64FC, "[coop] the game's characters not found: no player 2\n"},
      {"another list", false, 0x801F6364, "[coop] the game's characters not found: no player 2\n"},
      {"the list's load not a bl", false, 0x801F6358,
       "[coop] the game's characters not found: no player 2\n"},
      {"the making word", false, 0x80040ED8, "[coop] the game's characters not found: no player 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoopMachine m(COOP_RAM_SLOTS);
    full_machine(m);
    // Set after full_machine, so that the words are all in place and the missing player object is
    // the one reason to refuse.
    if (c.no_player) feature_values.player_object_offset = 0;
    if (c.broken != 0) break_coop_word(m, c.broken);
    // The whole output is compared, not searched: the installer must print this one line and
    // nothing before or after it.
    EXPECT_EQ(install(m), c.line);
    EXPECT_EQ(coop_state.installed, 0);
    // The entire slot table is walked, so a hook placed before the refusal would be found at any
    // address.
    for (const HookSlot& slot : hook_slots) {
      ASSERT_EQ(slot.replace, nullptr);
      ASSERT_EQ(slot.notify, nullptr);
    }
  }
}

TEST(CoopInstall, TwoRoomSlotsNeedTheBigMachineAndTheRoomGroupsNeedTwoSlots) {
  {
    // The same words and switches as a full install but with 48 MB, so the memory size is what
    // turns the second slot down.
    CoopMachine m(COOP_RAM_SOLO);
    full_machine(m);
    const std::string log = install(m);
    EXPECT_NE(
        log.find("[rooms] two room slots NOT installed: the code or the memory isn't as expected (memory 48 "
                 "MB)\n"),
        std::string::npos)
        << log;
    const std::set<std::string> present = groups_present();
    // Group 135 is not in this list because groups_present leaves it out anyway, and its check
    // would say nothing.
    for (const char* g : {"89", "90", "91", "92", "131", "132", "133", "134", "136", "137", "140"})
      EXPECT_EQ(present.count(g), 0u) << g;
    // The sound patches depend on the second room slot too: their words are as expected here, yet
    // none of them is placed.
    for (const GuestPatch& row : coop_guest_patches()) EXPECT_EQ(hook_slot_of(row.address)->replace, nullptr);
    EXPECT_EQ(log.find("[stay]"), std::string::npos) << log;
  }
  {
    CoopMachine m(COOP_RAM_SLOTS);
    // full_machine would ask for two slots, so this case sets the switches itself. The memory is
    // the large size, which leaves the setting as the reason for the single slot.
    m.env().set("KV_ROOM_SLOTS", "1").set("KV_COOP_STAY", "1");
    plant_coop_install_words(m);
    const std::string log = install(m);
    const std::set<std::string> present = groups_present();
    for (const char* g : {"131", "132", "133", "134", "136", "137"}) EXPECT_EQ(present.count(g), 0u) << g;
    // The stay groups that need no second room still go in, and the body's
    // light (125) without the rooms' lights.
    for (const char* g : {"125", "128", "129", "130", "139"}) EXPECT_EQ(present.count(g), 1u) << g;
    EXPECT_EQ(coop_state.lights_per_room, 0);
    EXPECT_EQ(log.find("lights:"), std::string::npos) << log;
  }
}

TEST(CoopInstall, TheTomeStartTakesItsEntryOverAnotherHookWhichRunsFirst) {
  for (bool sets_pc : {false, true}) {
    SCOPED_TRACE(sets_pc);
    CoopMachine m(COOP_RAM_SLOTS);
    full_machine(m);
    // Takes the entry before the install, so that the installer finds it occupied and has to
    // displace it.
    RoutineDouble widescreen(m.get(), 0x80111078);
    if (sets_pc) {
      widescreen.set_action([](Machine* machine) {
        // Choosing a new pc goes together with pc_set, the mark that the hook has redirected the
        // call. The dispatch must then end there and not go on to the Tome's start.
        machine->cpu.pc = 0x80116D10;  // the book loader
        hook_flags.pc_set = 1;
      });
    }
    const std::string log = install(m);
    EXPECT_NE(
        log.find("[coop] 0x80111078: tw_tome_start takes the replace entry from another installer's hook, "
                 "which runs first\n"),
        std::string::npos)
        << log;
    const HookFn tome_start = coop_hook_rows[20].fn;
    // The counts are cleared after the install, so what is counted below comes from the one
    // dispatch.
    coop_stand_in_calls_reset();
    m.cpu().pc = 0x80111078;
    m.cpu().lr = 0x80110000;
    const bool consumed = hle_dispatch(m.get(), 0x80111078);
    ASSERT_EQ(widescreen.calls().size(), 1u);
    if (sets_pc) {
      // The call ends where the displaced hook sent it.
      EXPECT_TRUE(consumed);
      EXPECT_EQ(m.cpu().pc, 0x80116D10u);
      EXPECT_EQ(coop_stand_in_calls(tome_start), 0u);
    } else {
      // Then the Tome's start, which hands over to the game's routine.
      EXPECT_FALSE(consumed);
      EXPECT_EQ(coop_stand_in_calls(tome_start), 1u);
    }
  }
}

TEST(CoopInstall, AfterAFullInstallTheTitleAndTomeHoldTheirHooksAndTheRestAreStandIns) {
  CoopMachine m(COOP_RAM_SLOTS);
  full_machine(m);
  install(m);
  // The flag picks which half of the slot to check. It is needed because one address can hold both
  // kinds, as 0x80019F30 does with a notify and a replace hook.
  struct Real {
    uint32_t address;
    bool replace;
    HookFn fn;
  } real[] = {
      {0x8001B588, false, title_cursor_step_hook},
      {0x80019F30, false, title_accept_notify_hook},
      {0x8001D52C, false, title_options_scroll_hook},
      {0x8019D358, false, title_options_quads_hook},
      {0x80019F30, true, title_accept_pick_hook},
      {0x8001DF90, false, title_main_menu_frame_hook},
      {0x8019D3B4, true, title_row_routine_hook},
      {0x801538A4, true, coop_area_answer_hook},
      {0x80101980, true, tome_options_draw_hook},
      {0x801016D8, false, tome_options_leave_hook},
      // The turn's: the controller, the enemies' look and events, the script
      // timers, the dials, the keep request and the small hooks.
      {0x80045BC4, true, hle_coop_controller},
      {0x8003B1C8, true, coop_sighting},
      {0x80058DD8, true, coop_events},
      {0x80163E00, true, coop_script_timers},
      {0x8007F254, true, coop_dials_hook_1},
      {0x8007F140, true, coop_dials_hook_2},
      {0x80159D38, false, coop_hero_gates},
      {0x8019C9C8, true, coop_routine_skip},
      {0x8001CCC8, false, coop_mode0_call_filter},
      // The sound routing's: the move sound, the fade at its eleven
      // addresses, the music rows, the stream drop and the gain.
      {0x8019E240, true, coop_move_sound},
      {0x80125190, true, coop_sound_fade},
      {0x8019E068, true, coop_sound_fade},
      {0x801A5CB8, true, coop_music_fn168},
      {0x801A65E4, true, coop_music_fn147_0},
      {0x801A0EAC, true, coop_stream_drop},
      {0x801A01D0, true, coop_track_gain},
      // Player 2's character's: their step and the move-set requests.
      {0x80133434, true, coop_character_step},
      {0x80132484, true, hle_moves_let_go},
      {0x80132970, true, hle_moves_want},
      // The fights': events, hits between rooms, the hazard, route jobs and
      // deliveries.
      {0x801F59B0, true, coop_send_event},
      {0x8006255C, true, r6_hit_taker},
      {0x80061B9C, true, r6_damage_taker},
      {0x800637B8, true, r6_hurt_taker},
      {0x80144F38, true, coop_hazard_touch},
      {0x800BA530, false, r6b_job_open},
      {0x8020102C, false, r6b_job_close},
      {0x801F5294, true, r6c_creature},
      {0x80060EC8, true, coop_grab_events},
      {0x80051F0C, true, coop_finish_closeup_state},
      {0x80052384, true, coop_finish_closeup_state},
      {0x80054E70, true, coop_finish_closeup_state},
      {0x80021648, false, coop_finish_words_clear},
  };
  for (const Real& r : real) {
    const HookSlot* slot = hook_slot_of(r.address);
    EXPECT_EQ(r.replace ? slot->replace : slot->notify, r.fn) << std::hex << r.address;
  }
  const std::vector<std::string> stand_ins = coop_placements_on_stand_ins();
  // Every placed row but the turn's, the characters' and the fights' is
  // still a stand-in, and so are the Tome's stops.
  const std::set<std::string> real_rows = {
      "hle_coop_controller", "coop_sighting",    "coop_events",    "coop_script_timers", "coop_move_sound",
      "coop_character_step", "hle_moves_let_go", "hle_moves_want", "hle_find_by_id",     "coop_send_event",
      "r6_hit_taker",        "r6_damage_taker",  "r6_hurt_taker",  "r6b_job_open",       "r6b_job_close",
      "r6c_creature",        "coop_grab_events"};
  for (uint32_t i = 0; i < coop_hook_row_count; ++i) {
    const bool listed =
        std::find(stand_ins.begin(), stand_ins.end(), coop_hook_rows[i].name) != stand_ins.end();
    const bool real = real_rows.contains(coop_hook_rows[i].name);
    EXPECT_EQ(listed, i != 30 && i != 39 && i != 59 && !real) << coop_hook_rows[i].name;
  }
  for (const char* name : {"tome_options_move_up_down", "tome_options_move_left_right", "tome_options_choose",
                           "move_start_hook", "level_pack_hook", "group 5 0x80024310"}) {
    EXPECT_NE(std::find(stand_ins.begin(), stand_ins.end(), name), stand_ins.end()) << name;
  }
  // The same search the other way round: these placements have real functions, so their names must
  // not be in the list. Some go by group number and address instead of a function name.
  for (const char* name :
       {"title_accept_pick_hook", "tome_options_draw_hook", "coop_area_answer_hook", "fn168", "fn147(0)",
        "the change's stream drop", "the gain", "group 47 0x80125190", "group 124 0x80144F38"}) {
    EXPECT_EQ(std::find(stand_ins.begin(), stand_ins.end(), name), stand_ins.end()) << name;
  }
}

TEST(CoopInstall, SwitchesPlaceTheirWatchesAndSayWhatTheyTrace) {
  CoopMachine m(COOP_RAM_SLOTS);
  full_machine(m);
  // The switches are added after full_machine and before the install, which has to see them.
  m.env().set("KV_RELOAD_TRACE", "1").set("KV_ANIM_LOG", "1").set("KV_COOP_P2_NOT_PLAYER", "1");
  m.env().set("KV_COOP_OWN_USE", "3").set("KV_SPLIT_HOLD", "split");
  const std::string log = install(m);
  EXPECT_NE(log.find("[reload] tracing player 2's reload (test, Z)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(the shared room only)"), std::string::npos) << log;
  for (uint32_t address : coop_animation_watch()) EXPECT_NE(hook_slot_of(address)->notify, nullptr);
  // The switch turns off what a full install leaves at 1, and own_use takes the number given, 3,
  // in place of its usual 1.
  EXPECT_EQ(coop_state.p2_counts_as_player, 0);
  EXPECT_EQ(coop_state.own_use, 3);
}

TEST(CoopInstall, AnOccupiedEntryLeavesOutItsGroupWithItsLine) {
  CoopMachine m(COOP_RAM_SLOTS);
  full_machine(m);
  // The SDK tables' hook on the finding of things.
  hook_slot_of(0x80024528)->replace = [](Machine*) {};
  const std::string log = install(m);
  EXPECT_NE(
      log.find("[coop] the finding of things not found: what one player takes the other may take again\n"),
      std::string::npos);
  // The notify half was free, but it stays empty as well: an occupied replace entry leaves the
  // address without the group's hook in either half.
  EXPECT_EQ(hook_slot_of(0x80024528)->notify, nullptr);
}

TEST(CoopStay, TheSplitHoldModeWarnsOnceForAWordItDoesNotKnow) {
  CoopMachine m;
  m.env().set("KV_SPLIT_HOLD", "yes");
  StderrCapture err;
  // Two calls and one line of output: the second call gives the same mode without warning again.
  EXPECT_EQ(split_hold_mode(), 2);
  EXPECT_EQ(split_hold_mode(), 2);
  EXPECT_EQ(err.take(), "[split] KV_SPLIT_HOLD=yes is not 0, 1 or split: both shapes\n");
  struct Case {
    const char* value;
    // The modes do not follow the text of the setting: "split" is 1, while "1" and an unset
    // variable both give 2, the mode an unknown word falls back to.
    int32_t mode;
  } cases[] = {{"0", 0}, {"split", 1}, {"1", 2}, {nullptr, 2}};
  for (const Case& c : cases) {
    c.value != nullptr ? m.env().set("KV_SPLIT_HOLD", c.value) : m.env().unset("KV_SPLIT_HOLD");
    // The reset follows each change of the variable, so that the next call reads the setting anew
    // and not the mode kept from before.
    coop_stay_reset();
    EXPECT_EQ(split_hold_mode(), c.mode) << (c.value != nullptr ? c.value : "unset");
  }
  m.env().set("KV_COOP_TOME_COPY", "1");
  coop_stay_reset();
  EXPECT_EQ(tome_copy_mode(), 1);
  m.env().unset("KV_COOP_TOME_COPY");
  coop_stay_reset();
  EXPECT_EQ(tome_copy_mode(), 2);
}

}  // namespace
