// The co-op installer's second half, groups 77 to 141: player 2's character
// (77 and the groups it holds, 78 to 119), the two room slots (89 and its
// 90 to 92), the stay mode (92, 128 to 140) and the rest; with the stay
// mode's sound patch table and the watch tables. The rule that runs them
// is coop_install.cpp's.
#include <array>
#include <cstdlib>
#include <string_view>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/install/group_helpers.h"
#include "coop/install/hook_bodies.h"
#include "coop/interaction_installers.h"
#include "coop/world_installers.h"
#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_scans.h"

namespace {

using namespace coop_groups;
// Short names for the two kinds the table uses. In the table the SILENT rows carry no topic and no
// message, while most ALL rows have a line to log or a step of their own for when they can't go
// in.
constexpr GroupKind ALL = GroupKind::all_or_nothing;
constexpr GroupKind SILENT = GroupKind::silent;

// Two room slots need this much guest RAM: the 56 MB machine.
constexpr uint32_t TWO_SLOTS_RAM = 0x3351CA0;
// In this file the two slot addresses feed room_slot_layout's log line and nothing else, so a
// change here alters what is printed and does not by itself move a slot. The area starts 0x300000
// bytes (3 MB) above the base.
constexpr uint32_t SLOT1_BASE = 0x83000000;
constexpr uint32_t SLOT1_AREA = 0x83300000;

// This and the tests below are the table's runs and holds entries. Those that call run.placed ask
// how another group fared, so the group asked about has to come earlier in GROUPS; asked too soon,
// it would not yet count as placed.
bool characters(Machine*, const InstallRun& run) { return run.placed("77"); }
// The placed test comes first, so without group 77 the variable isn't asked for at all and a log
// or trace stays out however the environment is set.
bool characters_and(const InstallRun& run, const char* name) { return run.placed("77") && coop_env(name); }
bool skip_log(Machine*, const InstallRun& run) { return characters_and(run, "KV_SKIP_LOG"); }
bool room_log(Machine*, const InstallRun& run) { return characters_and(run, "KV_ROOM_LOG"); }
// Asks for the wish, a slot count of 2, because it decides whether group 89 is tried. Groups that
// need the slots really there use two_slots or run.placed("89"), since 89 can still fail on its
// words or on memory.
bool two_slots_asked(Machine*, const InstallRun& run) { return run.placed("77") && coop_room_slots() == 2; }
bool two_slots(Machine*, const InstallRun& run) { return run.placed("89"); }
// The mode being on is not enough: with group 89 out there is no second room for a player to stay
// in, so 92 is then not tried.
bool stay_hooks(Machine*, const InstallRun& run) { return run.placed("89") && coop_stay_mode_on(); }
// Group 94's tail serves two logs, so either variable brings it in. The rest are split: 95 to 97
// follow KV_CHANGE_TIME alone, and 98 and 99 follow KV_COOP_ENEMY_LOG alone.
bool change_tail(Machine*, const InstallRun& run) {
  return run.placed("77") && (coop_env("KV_CHANGE_TIME") || coop_env("KV_COOP_ENEMY_LOG"));
}
bool change_time(Machine*, const InstallRun& run) { return characters_and(run, "KV_CHANGE_TIME"); }
bool enemy_log(Machine*, const InstallRun& run) { return characters_and(run, "KV_COOP_ENEMY_LOG"); }
bool coop_trace(Machine*, const InstallRun& run) { return characters_and(run, "KV_COOP_TRACE"); }
bool room_or_trace(Machine*, const InstallRun& run) {
  return run.placed("77") && (coop_env("KV_ROOM_LOG") || coop_env("KV_COOP_TRACE"));
}
bool stream_log(Machine*, const InstallRun& run) { return characters_and(run, "KV_STREAM_LOG"); }
bool anim_log(Machine*, const InstallRun& run) { return characters_and(run, "KV_ANIM_LOG"); }
bool copy_watch(Machine*, const InstallRun& run) { return characters_and(run, "KV_COPY_WATCH"); }
bool item_trace(Machine*, const InstallRun& run) { return characters_and(run, "KV_ITEM_TRACE"); }
// KV_GLOW_PROBE brings in both group 126 and group 127, while KV_LIGHT_COUNT brings in 126 alone.
// Neither test looks at group 77, so these can run without player 2's character.
bool glow_count(Machine*, const InstallRun&) {
  return coop_env("KV_LIGHT_COUNT") || coop_env("KV_GLOW_PROBE");
}
bool glow_probe(Machine*, const InstallRun&) { return coop_env("KV_GLOW_PROBE"); }
// Looks at the variable alone. Groups 128 to 130 and 139 therefore run with KV_COOP_STAY set even
// when the second room slot isn't in; stay_two_rooms is the stricter test for groups that need
// both rooms.
bool stay_set(Machine*, const InstallRun&) { return coop_env("KV_COOP_STAY"); }
// The groups for players in two rooms need two room slots in use, not only
// the variable that asks for them.
bool stay_two_rooms(Machine*, const InstallRun& run) {
  return coop_env("KV_COOP_STAY") && coop_room_slots() == 2 && run.placed("89");
}
// Groups 134 to 137 share this test, so KV_LIGHTS_OFF leaves out the four of them together, and
// also lights_per_room, which hangs on 134.
bool lights_apart(Machine* m, const InstallRun& run) {
  return stay_two_rooms(m, run) && !coop_env("KV_LIGHTS_OFF");
}
// Asks only for the mode, not for groups 89 or 92. Group 138's fog and effects steps can thus run
// even when the stay hooks of 92 did not go in.
bool stay_mode(Machine*, const InstallRun&) { return coop_stay_mode_on(); }
// One link in a chain: 77 lets 89 run, 89 lets 92 run, 92 lets 140 run, and 140 lets 140a and 140b
// run. A break at any link keeps out the ones behind it.
bool stay_hooks_placed(Machine*, const InstallRun& run) { return run.placed("92"); }
bool split_placed(Machine*, const InstallRun& run) { return run.placed("140"); }
bool hurt_log(Machine*, const InstallRun&) { return coop_env("KV_HURT_LOG"); }

// Used as a holds test and not as a runs test, so group 122 is still tried and its message can say
// why both players can finish one body. The tie to 121 is real: one of the calls checked in w122
// goes to the function that 121 replaces.
bool finish_him_needs_121(Machine*, const InstallRun& run) { return run.placed("121"); }
// Reads what split_placed_steps worked out when group 140 went in. Before that step the field
// holds no answer about the ticket's lock, so 140a must stay behind 140 in the table.
bool lock_renewal(Machine*, const InstallRun&) { return coop_state.lock_renewal != 0; }

// Two things the word checks can't show. The limit 0x3351CA0 is 53,812,384 bytes, about 51.3 MB,
// so a 48 MB machine fails and a 56 MB one passes. An address of 0 means the symbol wasn't found,
// and the slots can't do without that function.
bool room_slot_memory(Machine* m, const InstallRun&) {
  return m->ram_size >= TWO_SLOTS_RAM && guest_symbol_address("GXLoadPosMtxImm") != 0;
}
// Kept only once group 89 is placed. room_slot_memory has by then found the same symbol with an
// address other than 0, so no second test is made here.
void keep_room_slot_function(Machine*, const CoopGroup&, InstallRun&) {
  coop_state.room_slots_mtx_function = guest_symbol_address("GXLoadPosMtxImm");
}
// One line for several causes, told apart by the size it prints: under about 51 MB the memory is
// too small, while at 56 MB the cause is a word, a taken place or the GXLoadPosMtxImm symbol.
void room_slots_not_installed(Machine* m, const CoopGroup& g, InstallRun&) {
  game_code_note(g.topic,
                 "two room slots NOT installed: the code or the memory isn't as expected (memory %u MB)",
                 coop_ram_mb(m));
}
// Hangs on group 90, which runs only when 89 is placed, so the layout is never announced for slots
// that were refused.
void room_slot_layout(Machine* m, const CoopGroup&, InstallRun&) {
  game_code_note("rooms", "two room slots: slot 1 at 0x%08X, its area at 0x%08X (memory %u MB)", SLOT1_BASE,
                 SLOT1_AREA, coop_ram_mb(m));
}

// The bit is added with |= because split_placed_steps later adds its own to the same field and
// then tests for both. The sound patches are placed from here, so when group 92 is refused this
// step does not run and the music functions keep their own code.
void stay_placed(Machine* m, const CoopGroup&, InstallRun&) {
  coop_state.stay_bits |= COOP_STAY_HOOKS_PLACED;
  game_code_note("stay", "the other player stays in their room (KV_COOP_STAY)");
  coop_place_guest_patches(m);
}

// The tail's line is not worth saying when group 91's watch (or this very
// one) holds the entry.
void tail_not_placed(Machine*, const CoopGroup& g, InstallRun&) {
  // The slot tells a taken entry from a failed check. With no slot, or with an empty notify entry,
  // nobody holds the tail, so the reason is the code itself and the line is logged.
  const HookSlot* slot = hook_slot_of(0x80154B54);
  if (slot != nullptr && slot->notify != nullptr) {
    // Finds group 91 by its number and not by its place in the table, so rows can be added without
    // touching this. Example: with two room slots in, 91 has put SN<169> on 0x80154B54, group 94's
    // SN<175> finds the entry held, and the function returns without a word.
    for (const CoopGroup& other : coop_groups_second()) {
      // The string_view makes this a comparison of the text; a bare comparison of character
      // pointers would compare addresses.
      if (std::string_view(other.number) != "91") continue;
      if (slot->notify == other.placements[0].fn) return;
    }
    if (slot->notify == g.placements[0].fn) return;
  }
  // Reached when the entry is free or when some other function holds it. The message goes through
  // "%s", so a percent sign in a group's text can't be taken for a format.
  game_code_note(g.topic, "%s", g.message);
}

// "<what> 0x%08X not hooked: taken or not as expected (first word 0x%08X)".
void watch_not_placed(Machine* m, const CoopGroup& g, InstallRun&) {
  // Reads the first placement only, so a group that uses this step must have at least one; 95 to
  // 99 have exactly one each. Their message is a short name, not a sentence: group 96 gives "the
  // slot load 0x80154C94 not hooked: ...".
  const uint32_t address = g.placements[0].address;
  // The word printed narrows the cause. If group 96 logs 0x9421FFE0, its first check held, and
  // what failed is the second word, at 0x80152388, or the entry was taken.
  game_code_note(g.topic, "%s 0x%08X not hooked: taken or not as expected (first word 0x%08X)", g.message,
                 address, coop_code_word(m, address));
}

// Group 104's before step, so hero_id is set ahead of the placement of coop_hero_gates. It is
// written in both cases, 1 or 0, and no older value stays behind.
void hero_gates(Machine*, const CoopGroup&, InstallRun&) {
  const char* id = std::getenv("KV_COOP_HERO_ID");
  // The null test must come first, as strtol can't be given a null pointer. Only a number above
  // zero opens the gates: "2" gives 1, while "0", "-3", "abc" (which strtol reads as 0) and an
  // unset variable give 0.
  coop_state.hero_id = id != nullptr && std::strtol(id, nullptr, 10) > 0 ? 1 : 0;
}

// Group 123 has no words and no placements; its row exists to run this step between 122 and 124.
// The trace goes in first and only at a level above 0, the close-up in either case.
void finishing_moves(Machine* m, const CoopGroup&, InstallRun&) {
  if (fin_trace_level() > 0) fin_trace_install(m);
  finish_closeup_install(m);
}

// Hung on group 134's before and not on its placed, so the flag does not wait for that group's
// hook to succeed.
void lights_per_room(Machine*, const CoopGroup&, InstallRun&) { coop_state.lights_per_room = 1; }

// Group 138's whole work. Its row has no words or placements of its own, so whatever checks are
// made belong to the two installers called here.
void rooms_apart(Machine* m, const CoopGroup&, InstallRun&) {
  fog_rooms_install(m);
  effects_rooms_install(m);
}

// What follows the split's placement, before 140a.
void split_placed_steps(Machine* m, const CoopGroup&, InstallRun&) {
  // The split's bit has to be set before the Tome line below, which tests for it together with the
  // stay hooks' bit; set later, that line would report the hooks as not all in.
  CoopState& s = coop_state;
  s.stay_bits |= COOP_SPLIT_HOOKS_PLACED;
  if (tome_trip_enabled()) {
    game_code_note("tome-trip", "the Tome room with the players apart: both go, each back (%s; hooks %s)",
                   tome_back_to_saved_place() ? "the taker back where they stood"
                                              : "KV_TOME_BACK=marker: the taker back at the door's marker",
                   (s.stay_bits & (COOP_STAY_HOOKS_PLACED | COOP_SPLIT_HOOKS_PLACED)) ==
                           (COOP_STAY_HOOKS_PLACED | COOP_SPLIT_HOOKS_PLACED)
                       ? "all in"
                       : "THE RUNNER'S OR THE PASS'S NOT IN: OFF");
  }
  s.split_on = 1;
  // Both words must match. If either differs the field is 0, which keeps group 140a out through
  // lock_renewal() and adds the "NOT renewed" ending to the line logged below. This has to be
  // settled here, since 140a is judged next.
  s.lock_renewal = coop_code_word(m, 0x800443E4) == 0x9421FFF0 && coop_code_word(m, 0x800443F8) == 0x4BFC24E9;
  static constexpr const char* HOLD[] = {"KV_SPLIT_HOLD=0: off", "the shared room only", "both shapes"};
  // The mode is used as an index into HOLD, so it is bounded before use: 0, 1 and 2 pick their own
  // text, and any other value, such as -1 or 5, is reported as "both shapes".
  const int32_t hold = split_hold_mode();
  game_code_note(
      "split", "the stayer's room plays on through the other's door countdown (%s%s)",
      HOLD[hold >= 0 && hold <= 2 ? hold : 2],
      s.lock_renewal != 0 ? "" : "; the mover's lock NOT renewed in a wait: 0x800443E4 isn't as expected");
}

// The watch tables: one log function on the notify entry of each.
constexpr uint32_t ANIMATION_WATCH[] = {0x801318C0, 0x80132ED8, 0x80133028, 0x80118F9C,
                                        0x800C994C, 0x80118D98, 0x801258BC};
// Serves twice, as the source of p110's placements and as the list coop_copy_watch() hands out, so
// one edit keeps the two in step. ANIMATION_WATCH does the same for p107.
constexpr uint32_t COPY_WATCH[] = {0x8011F460, 0x8011FC8C, 0x8011D33C, 0x8012123C, 0x8011D394};

// Taking the array by reference lets the compiler deduce Count, so the placements follow the
// table's length: seven for ANIMATION_WATCH, five for COPY_WATCH. An address added to a table
// needs no other change here.
template <size_t Count>
constexpr std::array<CoopPlacement, Count> watch_notifies(const uint32_t (&addresses)[Count], HookFn fn) {
  // The braces give every element a value, which a constant expression needs before the elements
  // are assigned.
  std::array<CoopPlacement, Count> placements{};
  // The order is kept, so placement i watches addresses[i], which matters to anything that reads
  // the two side by side.
  for (size_t i = 0; i < Count; ++i) placements[i] = N(addresses[i], fn, E);
  return placements;
}

// --- the words and placements, group by group ---------------------------------

constexpr WordCheck w77[] = {W(0x80007C8C, 0x28030010)};
constexpr CoopPlacement p77[] = {R(0x80007C8C, chapter_character_hook, E),
                                 R(0x8003121C, player_make_hook, E)};  // character and body
constexpr CoopPlacement p78[] = {R(0x801326E0, player_body_part_hook, E)};
constexpr WordCheck w79[] = {W(0x80123224, 0x9421FFD0)};
constexpr CoopPlacement p79[] = {R(0x80123224, player_animation_hook, E)};
// The check is on the caller, not on the hooked function. The word is a PowerPC branch with link:
// 0x80007844 plus its offset 0x12B694 gives 0x80132ED8, the address in p80. Many of the lists
// below check a call site in this way, which shows that the address is still the function meant.
constexpr WordCheck w80[] = {W(0x80007844, 0x4812B695)};
constexpr CoopPlacement p80[] = {R(0x80132ED8, player_file_open_hook)};
// The story's change of character, one function at three places.
constexpr WordCheck w81[] = {W(0x80118A98, 0x8003003C)};
constexpr CoopPlacement p81[] = {R(0x80118A98, story_character_change_hook)};
// The three places are three groups, not one with three placements, so a failed check at
// 0x80117C54 does not keep out the hooks of 81 and 83, and the message can name the place that was
// missed.
constexpr WordCheck w82[] = {W(0x80117C54, 0x90830244)};
constexpr CoopPlacement p82[] = {R(0x80117C54, story_character_change_hook)};
constexpr WordCheck w83[] = {W(0x80131CF0, 0x906DA390)};
constexpr CoopPlacement p83[] = {R(0x80131CF0, story_character_change_hook)};
// The second word is the call at 0x800507FC. Its offset is negative, -0xE66C, and leads back to
// 0x80042190, the function p84 replaces.
constexpr WordCheck w84[] = {W(0x80042190, 0x3C808030), W(0x800507FC, 0x4BFF1995)};
constexpr CoopPlacement p84[] = {R(0x80042190, scene_skip_hook)};
constexpr CoopPlacement p85[] = {N(0x800507DC, scene_skip_log, E)};  // the skip log
constexpr WordCheck w86[] = {W(0x80117C64, 0x80630244)};
constexpr CoopPlacement p86[] = {R(0x80117C64, player_model_getter_hook, E)};
// No fixed address: it is 0 and the symbol names the function to be found instead. The fields are
// written out because the rows built with N and R give an address.
constexpr CoopPlacement p87[] = {
    {.address = 0, .entry = HookEntry::notify, .fn = SN<159>, .rules = E, .symbol = "OSSendMessage"}};
constexpr CoopPlacement p88[] = {N(0x80152298, SN<160>, E)};  // room slots
// The five words stand for a group of seven hooks. Its kind is ALL because the hooks work together
// on the second slot, and a part of them alone would leave the rooms half switched.
constexpr WordCheck w89[] = {W(0x8004304C, 0x38600001), W(0x80153C68, 0x9421FFF0), W(0x801517D0, 0x9421FFF0),
                             W(0x80154C50, 0x9421FFF0), W(0x801E73D4, 0x9421FFE0)};
constexpr CoopPlacement p89[] = {R(0x8004304C, SR<161>, E), R(0x80153C68, SR<162>, E),
                                 R(0x801517D0, SR<163>, E), N(0x80154C50, SN<164>, E),
                                 N(0x80151DC4, SN<165>, E), R(0x801E75B4, SR<166>, E),
                                 R(0x801E73D4, SR<167>, E)};
constexpr WordCheck w90[] = {W(0x8017C1D8, 0x9421FFE0)};
constexpr CoopPlacement p90[] = {R(0x8017C1D8, SR<168>, E)};  // the effects' draw per room
// The same notify entry as p94's. Group 91 comes first in the table, so with two slots in it holds
// the place, and tail_not_placed knows to keep quiet about it.
constexpr CoopPlacement p91[] = {N(0x80154B54, SN<169>, E)};  // a change-hold's arrival walk
constexpr WordCheck w92[] = {W(0x80043820, 0x9421FFE0), W(0x801F62C0, 0x80630038), W(0x80152614, 0x9421FFC0)};
constexpr CoopPlacement p92[] = {R(0x80043820, SR<170>, E), R(0x801F62C0, SR<171>, E),
                                 N(0x80152614, SN<172>, E), N(0x8014FDB8, SN<173>, E)};
// SN<174> is named again in p140, which lets the split's replacement share 0x80155770 with this
// watch. If the function here changes, other_may_hold there must change with it; the same goes for
// SN<176> in p95.
constexpr CoopPlacement p93[] = {N(0x80155770, SN<174>)};  // room requests
constexpr WordCheck w94[] = {W(0x80154B54, 0x9421FFE0), W(0x80152430, 0x48002725)};
constexpr CoopPlacement p94[] = {N(0x80154B54, SN<175>)};
constexpr WordCheck w95[] = {W(0x80155830, 0x9421FFF0), W(0x80155840, 0x38A3AFFC)};
constexpr CoopPlacement p95[] = {N(0x80155830, SN<176>)};
constexpr WordCheck w96[] = {W(0x80154C94, 0x9421FFE0), W(0x80152388, 0x4800290D)};
constexpr CoopPlacement p96[] = {N(0x80154C94, SN<177>)};
constexpr WordCheck w97[] = {W(0x80151FDC, 0x9421FFE0), W(0x801523A4, 0x4BFFFC39)};
constexpr CoopPlacement p97[] = {N(0x80151FDC, SN<178>)};
constexpr WordCheck w98[] = {W(0x801F5620, 0x9421FFD0), W(0x80155720, 0x4809FF01)};
constexpr CoopPlacement p98[] = {N(0x801F5620, SN<179>)};
constexpr WordCheck w99[] = {W(0x801F6828, 0x9421FFE0), W(0x801F687C, 0x4BFFFFAD)};
constexpr CoopPlacement p99[] = {N(0x801F6828, SN<180>)};
// One trace on four functions. 0x801556CC is also replaced by group 139; a hook slot has separate
// notify and replace entries, so the two don't compete for one entry.
constexpr CoopPlacement p100[] = {N(0x80006EBC, SN<181>), N(0x80024D78, SN<181>), N(0x801556CC, SN<181>),
                                  N(0x80117404, SN<181>)};
constexpr CoopPlacement p101[] = {N(0x80163C6C, SN<182>)};  // scripts found by a player
constexpr CoopPlacement p102[] = {R(0x801642D4, SR<183>)};  // scripts per player
constexpr CoopPlacement p103[] = {N(0x8000F9C4, SN<184>)};  // on_play_script
// Only the upper half of the word is given, so the lower half may differ without the check
// failing.
constexpr WordCheck w104[] = {HI(0x80159D38, 0x9421)};
constexpr CoopPlacement p104[] = {N(0x80159D38, coop_hero_gates)};  // lua_dobuffer
constexpr CoopPlacement p105[] = {N(0x8015974C, coop_script_call_trace)};
constexpr CoopPlacement p106[] = {N(0x80154118, coop_stream_log, E)};
// The type is left to auto because the array's length comes from the watch table. Some of these
// addresses, 0x80132ED8 and 0x800C994C among them, are replaced by other groups; the watch uses
// the notify entry instead.
constexpr auto p107 = watch_notifies(ANIMATION_WATCH, coop_anim_log);  // animation trace
constexpr CoopPlacement p108[] = {R(0x8019C9C8, coop_routine_skip)};   // a body step
constexpr WordCheck w109[] = {W(0x8001CCC8, 0x9421FFA0)};
constexpr CoopPlacement p109[] = {N(0x8001CCC8, coop_mode0_call_filter)};
constexpr auto p110 = watch_notifies(COPY_WATCH, SN<191>);  // copies of things trace
constexpr CoopPlacement p111[] = {R(0x801F5F88, hle_find_by_id)};
constexpr CoopPlacement p112[] = {R(0x800C9FD4, SR<192>)};  // held copies and links
// Each of the torch's three functions is a group of its own, 113 to 115, checked by its first word
// and a second one 0x10 bytes in, so a function that merely begins alike doesn't pass.
constexpr WordCheck w113[] = {W(0x800C994C, 0x9421FFB0), W(0x800C995C, 0x7C9F2378)};
constexpr CoopPlacement p113[] = {R(0x800C994C, coop_torch_held, E)};
constexpr WordCheck w114[] = {W(0x800C9DD4, 0x9421FFD0), W(0x800C9DE4, 0x7C9F2378)};
constexpr CoopPlacement p114[] = {R(0x800C9DD4, coop_torch_let_go, E)};
constexpr WordCheck w115[] = {W(0x80078E2C, 0x9421FFB0), W(0x80078E3C, 0x7C7C1B78)};
constexpr CoopPlacement p115[] = {R(0x80078E2C, coop_torch_frame, E)};
// The second address is also p114's. There it takes the replace entry and here the notify entry,
// so the item trace can watch the function that coop_torch_let_go stands in for.
constexpr CoopPlacement p116[] = {N(0x80150FA0, SN<193>, E), N(0x800C9DD4, SN<193>, E)};
constexpr CoopPlacement p117[] = {N(0x80150D9C, SN<194>), R(0x801EB9A0, coop_game_camera)};
constexpr CoopPlacement p118[] = {R(0x80132484, hle_moves_let_go), R(0x80132970, hle_moves_want)};
// own_word ties a check to this placement alone. Group 119's own list of words is empty, so the
// other three rows are not bound by it.
constexpr CoopPlacement p119[] = {
    {.address = 0x801753F4, .entry = HookEntry::notify, .fn = SN<195>, .own_word = W(0x801753F4, 0x9421FFE0)},
    {.address = 0x8012E588, .entry = HookEntry::replace, .fn = move_start_hook, .name = "move_start_hook"},
    R(0x80122920, SR<197>),
    {.address = 0x8013209C, .entry = HookEntry::replace, .fn = level_pack_hook, .name = "level_pack_hook"}};
constexpr WordCheck w120[] = {W(0x80118274, 0x80A40000), W(0x80118278, 0x80040004), W(0x8011827C, 0x90A30000),
                              W(0x8011CB70, 0x4BFFB705)};
constexpr CoopPlacement p120[] = {R(0x80118274, coop_position_copy)};
constexpr WordCheck w121[] = {W(0x801F59B0, 0x9421FFD0), W(0x801F59BC, 0x3800FFFF),
                              W(0x8003230C, 0x481C36A5)};
constexpr CoopPlacement p121[] = {R(0x801F59B0, coop_send_event)};
// The last word is a call: 0x8003335C plus 0x1C2654 gives 0x801F59B0, the function coop_send_event
// replaces in group 121. That is why finish_him_needs_121 refuses this group when 121 isn't in.
constexpr WordCheck w122[] = {W(0x800C30CC, 0x9421FEB0), W(0x800C3144, 0x80760074), W(0x80033350, 0x386000C1),
                              W(0x8003335C, 0x481C2655)};
constexpr CoopPlacement p122[] = {R(0x800C30CC, SR<199>, E)};  // FINISH HIM's start per player
constexpr WordCheck w124[] = {W(0x80144F38, 0x9421FF60), W(0x80144F60, 0x3BC00001),
                              W(0x80145174, 0x800DA434)};
constexpr CoopPlacement p124[] = {R(0x80144F38, coop_hazard_touch)};
// Player 2's body lit as a player; group 135 places the same function.
constexpr WordCheck w125[] = {W(0x801E6244, 0x9421FE20), W(0x8011A57C, 0x480CBCC9)};
constexpr CoopPlacement p125[] = {R(0x801E6244, SR<201>, SAME_FUNCTION_OK)};
constexpr WordCheck w126[] = {W(0x801E54BC, 0x9421FF50)};
constexpr CoopPlacement p126[] = {N(0x801E54BC, SN<202>)};
constexpr WordCheck w127[] = {W(0x801E58C8, 0x9421FF60)};
constexpr CoopPlacement p127[] = {N(0x801E58C8, SN<203>)};
constexpr WordCheck w128[] = {W(0x8006255C, 0x9421FE30), W(0x800625A4, 0x800DA514)};
constexpr CoopPlacement p128[] = {R(0x8006255C, r6_hit_taker)};
constexpr WordCheck w129[] = {W(0x80061B9C, 0x9421FFD0), W(0x80061BD0, 0x800DA514)};
constexpr CoopPlacement p129[] = {R(0x80061B9C, r6_damage_taker)};
constexpr WordCheck w130[] = {W(0x800637B8, 0x9421FFC0), W(0x8006383C, 0x800DA514)};
constexpr CoopPlacement p130[] = {R(0x800637B8, r6_hurt_taker)};
// The two calls checked, at 0x800BB914 and 0x800BB9E0, lead to the two functions p131 watches.
// Open and close belong in one ALL group: a job opened with no close seen would leave the pair out
// of step.
constexpr WordCheck w131[] = {W(0x800BA530, 0x9421FFD0), W(0x800BB914, 0x4BFFEC1D), W(0x8020102C, 0x7C6000A6),
                              W(0x800BB9E0, 0x4814564D)};
constexpr CoopPlacement p131[] = {N(0x800BA530, r6b_job_open), N(0x8020102C, r6b_job_close)};
constexpr WordCheck w132[] = {W(0x801F5294, 0x9421FFF0), W(0x801F52A0, 0x8005000C),
                              W(0x801F52F4, 0x4E800421)};
constexpr CoopPlacement p132[] = {R(0x801F5294, r6c_creature)};
constexpr WordCheck w133[] = {W(0x80123F70, 0x9421FFE0), W(0x80123F94, 0x800D9864)};
constexpr CoopPlacement p133[] = {R(0x80123F70, SR<204>)};  // the floor probe per room
constexpr WordCheck w134[] = {W(0x80155130, 0x2C030002), W(0x80027988, 0x4812D7A9)};
constexpr CoopPlacement p134[] = {R(0x80155130, SR<205>, SAME_FUNCTION_OK)};
constexpr WordCheck w135[] = {BL(0x8011A57C, 0x801E6244), W(0x801E6244, 0x9421FE20)};
// Group 125 has no runs test and comes first, so it normally holds this place already with the
// same SR<201>. SAME_FUNCTION_OK lets this row accept that; without it the lights group would find
// its entry taken by its own function.
constexpr CoopPlacement p135[] = {R(0x801E6244, SR<201>, SAME_FUNCTION_OK)};
constexpr WordCheck w136[] = {BL(0x8011A5B4, 0x801E87F4), W(0x801E87F4, 0x9421FF00)};
constexpr CoopPlacement p136[] = {R(0x801E87F4, SR<206>)};
constexpr WordCheck w137[] = {BL(0x8011A5EC, 0x801E8B9C), W(0x801E8B9C, 0x9421FF50)};
constexpr CoopPlacement p137[] = {R(0x801E8B9C, SR<207>)};
constexpr WordCheck w139[] = {W(0x80163F04, 0x9421FFF0), W(0x8015213C, 0x48011DC9), W(0x801556CC, 0x9421FFF0),
                              W(0x801556E0, 0x800DA4D0), W(0x80152184, 0x48003549)};
constexpr CoopPlacement p139[] = {R(0x80163F04, SR<208>, E), R(0x801556CC, SR<209>, E)};  // R4b
// Covers the split's four functions: the ticket, the keep, the tick and the send. The last word is
// a call from 0x801F5688 to 0x801F57C0, which p140 replaces, so the checks hold for the caller as
// well.
constexpr WordCheck w140[] = {W(0x80155770, 0x9421FFF0), W(0x801557A8, 0x980DA4A0), W(0x800B7208, 0x9421FFF0),
                              W(0x800B7214, 0x808D9DAC), W(0x80155830, 0x9421FFF0), W(0x80155840, 0x38A3AFFC),
                              W(0x801F57C0, 0x9421FFC0), W(0x801F5688, 0x48000139)};
// The split: it may share its slots with the room requests' and the tick's
// watches, and takes the keep's place.
constexpr CoopPlacement p140[] = {
    {.address = 0x80155770, .entry = HookEntry::replace, .fn = SR<210>, .other_may_hold = SN<174>},
    {.address = 0x800B7208, .entry = HookEntry::replace, .fn = SR<211>, .may_displace = coop_keep_request},
    {.address = 0x80155830, .entry = HookEntry::replace, .fn = SR<212>, .other_may_hold = SN<176>},
    R(0x801F57C0, SR<213>)};
// The first two words are the ones split_placed_steps tests for lock_renewal. Change them in both
// places, or the log line and the group will disagree about whether the lock can be renewed.
constexpr WordCheck w140a[] = {W(0x800443E4, 0x9421FFF0), W(0x800443F8, 0x4BFC24E9),
                               W(0x80044400, 0x480FA59D), BL(0x801557F4, 0x800443E4)};
constexpr CoopPlacement p140a[] = {R(0x800443E4, SR<214>)};  // the stayer's input lock
constexpr WordCheck w140b[] = {W(0x801C5118, 0x9421FFE0), W(0x801C5134, 0x48031125),
                               BL(0x801557FC, 0x801C5118)};
constexpr CoopPlacement p140b[] = {
    {.address = 0x801C5118, .entry = HookEntry::replace, .fn = SR<215>, .other_may_hold = SN<130>}};
// The three hurt watches share the number 141 but are separate groups, so one that can't go in
// leaves the others alone. Ask run.placed about "141" with care, as the number doesn't say which
// of them is meant.
constexpr CoopPlacement p141a[] = {N(0x80061E90, coop_hurt_trace)};
constexpr CoopPlacement p141b[] = {N(0x801CB580, coop_hurt_trace)};
constexpr CoopPlacement p141c[] = {
    {.address = 0x801F57C0, .entry = HookEntry::notify, .fn = coop_hurt_trace, .other_may_hold = SR<213>}};

// The order is part of the logic, because tests ask about earlier rows: 77 before its groups, 89
// before 90 to 92, 91 before 94, 121 before 122, 92 before 140, and 140 before 140a and 140b. Rows
// 77 and 120 to 125 have no runs test, so no variable and no other group keeps them from being
// tried; 122 still needs 121 through its holds.
constexpr CoopGroup GROUPS[] = {
    {.number = "77", .kind = ALL, .words = w77, .placements = p77},
    {.number = "78", .kind = SILENT, .words = {}, .placements = p78, .runs = characters},
    {.number = "79", .kind = SILENT, .words = w79, .placements = p79, .runs = characters},
    {.number = "80", .kind = SILENT, .words = w80, .placements = p80, .runs = characters},
    {.number = "81",
     .kind = ALL,
     .words = w81,
     .placements = p81,
     .topic = "player",
     .message = "the story's change of character (0x80118A98) not found",
     .runs = characters},
    {.number = "82",
     .kind = ALL,
     .words = w82,
     .placements = p82,
     .topic = "player",
     .message = "the story's change of character (0x80117C54) not found",
     .runs = characters},
    {.number = "83",
     .kind = ALL,
     .words = w83,
     .placements = p83,
     .topic = "player",
     .message = "the story's change of character (0x80131CF0) not found",
     .runs = characters},
    {.number = "84", .kind = SILENT, .words = w84, .placements = p84, .runs = characters},
    {.number = "85", .kind = SILENT, .words = {}, .placements = p85, .runs = skip_log},
    {.number = "86", .kind = SILENT, .words = w86, .placements = p86, .runs = characters},
    {.number = "87", .kind = SILENT, .words = {}, .placements = p87, .runs = room_log},
    {.number = "88", .kind = SILENT, .words = {}, .placements = p88, .runs = characters},
    {.number = "89",
     .kind = ALL,
     .words = w89,
     .placements = p89,
     .topic = "rooms",
     .runs = two_slots_asked,
     .holds = room_slot_memory,
     .placed = keep_room_slot_function,
     .not_placed = room_slots_not_installed},
    {.number = "90",
     .kind = ALL,
     .words = w90,
     .placements = p90,
     .topic = "rooms",
     .message = "the effects' draw NOT taken: 0x8017C1D8 taken or not as expected",
     .runs = two_slots,
     .after = room_slot_layout},
    {.number = "91", .kind = SILENT, .words = {}, .placements = p91, .runs = two_slots},
    {.number = "92",
     .kind = ALL,
     .words = w92,
     .placements = p92,
     .topic = "stay",
     .message = "NOT installed: the strip's code isn't as expected",
     .runs = stay_hooks,
     .placed = stay_placed},
    {.number = "93", .kind = SILENT, .words = {}, .placements = p93, .runs = characters},
    {.number = "94",
     .kind = ALL,
     .words = w94,
     .placements = p94,
     .topic = "change-time",
     .message = "the tail 0x80154B54 not hooked: taken or not as expected",
     .runs = change_tail,
     .not_placed = tail_not_placed},
    {.number = "95",
     .kind = ALL,
     .words = w95,
     .placements = p95,
     .topic = "change-time",
     .message = "the ticket's tick",
     .runs = change_time,
     .not_placed = watch_not_placed},
    {.number = "96",
     .kind = ALL,
     .words = w96,
     .placements = p96,
     .topic = "change-time",
     .message = "the slot load",
     .runs = change_time,
     .not_placed = watch_not_placed},
    {.number = "97",
     .kind = ALL,
     .words = w97,
     .placements = p97,
     .topic = "change-time",
     .message = "the arrival",
     .runs = change_time,
     .not_placed = watch_not_placed},
    {.number = "98",
     .kind = ALL,
     .words = w98,
     .placements = p98,
     .topic = "change-hold",
     .message = "the event broadcast",
     .runs = enemy_log,
     .not_placed = watch_not_placed},
    {.number = "99",
     .kind = ALL,
     .words = w99,
     .placements = p99,
     .topic = "change-hold",
     .message = "the hold bit's set",
     .runs = enemy_log,
     .not_placed = watch_not_placed},
    {.number = "100", .kind = SILENT, .words = {}, .placements = p100, .runs = coop_trace},
    {.number = "101", .kind = SILENT, .words = {}, .placements = p101, .runs = characters},
    {.number = "102", .kind = SILENT, .words = {}, .placements = p102, .runs = characters},
    {.number = "103",
     .kind = ALL,
     .words = {},
     .placements = p103,
     .message = "on_play_script (0x8000F9C4) not hooked: player 2's play-start scripts run as player 1's",
     .runs = characters},
    {.number = "104",
     .kind = ALL,
     .words = w104,
     .placements = p104,
     .topic = "hero",
     .message = "lua_dobuffer (0x80159D38) not hooked: the hero gates stay closed to player 2",
     .runs = characters,
     .before = hero_gates},
    {.number = "105", .kind = SILENT, .words = {}, .placements = p105, .runs = room_or_trace},
    {.number = "106", .kind = SILENT, .words = {}, .placements = p106, .runs = stream_log},
    {.number = "107", .kind = SILENT, .words = {}, .placements = p107, .runs = anim_log},
    {.number = "108", .kind = SILENT, .words = {}, .placements = p108, .runs = characters},
    {.number = "109", .kind = SILENT, .words = w109, .placements = p109, .runs = characters},
    {.number = "110", .kind = SILENT, .words = {}, .placements = p110, .runs = copy_watch},
    {.number = "111", .kind = SILENT, .words = {}, .placements = p111, .runs = characters},
    {.number = "112", .kind = SILENT, .words = {}, .placements = p112, .runs = characters},
    {.number = "113",
     .kind = ALL,
     .words = w113,
     .placements = p113,
     .message = "the torch's 0x800C994C not found: one torch lit for both players",
     .runs = characters},
    {.number = "114",
     .kind = ALL,
     .words = w114,
     .placements = p114,
     .message = "the torch's 0x800C9DD4 not found: one torch lit for both players",
     .runs = characters},
    {.number = "115",
     .kind = ALL,
     .words = w115,
     .placements = p115,
     .message = "the torch's 0x80078E2C not found: one torch lit for both players",
     .runs = characters},
    {.number = "116", .kind = SILENT, .words = {}, .placements = p116, .runs = item_trace},
    {.number = "117", .kind = SILENT, .words = {}, .placements = p117, .runs = characters},
    {.number = "118", .kind = SILENT, .words = {}, .placements = p118, .runs = characters},
    {.number = "119", .kind = SILENT, .words = {}, .placements = p119, .runs = characters},
    {.number = "120",
     .kind = ALL,
     .words = w120,
     .placements = p120,
     .message = "the detail share not found: player 2 can be the low-detail model"},
    {.number = "121",
     .kind = ALL,
     .words = w121,
     .placements = p121,
     .message = "the threat search's question not found: the players square up to each other"},
    {.number = "122",
     .kind = ALL,
     .words = w122,
     .placements = p122,
     .message = "FINISH HIM's start not found: both players can finish one body",
     .holds = finish_him_needs_121},
    {.number = "123", .kind = ALL, .words = {}, .placements = {}, .placed = finishing_moves},
    {.number = "124",
     .kind = ALL,
     .words = w124,
     .placements = p124,
     .message = "the hazards' touch not found: they hurt player 2 every frame"},
    {.number = "125",
     .kind = ALL,
     .words = w125,
     .placements = p125,
     .message = "0x801E6244 not found: player 2's body is lit as a creature"},
    {.number = "126", .kind = SILENT, .words = w126, .placements = p126, .runs = glow_count},
    {.number = "127", .kind = SILENT, .words = w127, .placements = p127, .runs = glow_probe},
    {.number = "128",
     .kind = ALL,
     .words = w128,
     .placements = p128,
     .message = "R6: the hit taker 0x8006255C not found: hits apart stay refused",
     .runs = stay_set},
    {.number = "129",
     .kind = ALL,
     .words = w129,
     .placements = p129,
     .message = "R6: the hit taker 0x80061B9C not found: hits apart stay refused",
     .runs = stay_set},
    {.number = "130",
     .kind = ALL,
     .words = w130,
     .placements = p130,
     .message = "R6: the hit taker 0x800637B8 not found: hits apart stay refused",
     .runs = stay_set},
    {.number = "131",
     .kind = ALL,
     .words = w131,
     .placements = p131,
     .message = "R6b: the route job not found: enemies of player 2's room route only near them",
     .runs = stay_two_rooms},
    {.number = "132",
     .kind = ALL,
     .words = w132,
     .placements = p132,
     .message = "R6c: the handlers' delivery not found: player 2's room's creatures wait on player 1's room",
     .runs = stay_two_rooms},
    {.number = "133",
     .kind = ALL,
     .words = w133,
     .placements = p133,
     .message = "the floor probe's getter 0x80123F70 not found: no [floor] wrong room lines",
     .runs = stay_two_rooms},
    {.number = "134",
     .kind = ALL,
     .words = w134,
     .placements = p134,
     .message = "lights: 0x80155130 not found: player 2's room is lit as the room in play",
     .runs = lights_apart,
     .before = lights_per_room},
    {.number = "135",
     .kind = ALL,
     .words = w135,
     .placements = p135,
     .message = "lights: 0x801E6244 not found: player 2's room is lit as the room in play",
     .runs = lights_apart},
    {.number = "136",
     .kind = ALL,
     .words = w136,
     .placements = p136,
     .message = "lights: 0x801E87F4 not found: player 2's room is lit as the room in play",
     .runs = lights_apart},
    {.number = "137",
     .kind = ALL,
     .words = w137,
     .placements = p137,
     .message = "lights: 0x801E8B9C not found: player 2's room is lit as the room in play",
     .runs = lights_apart},
    {.number = "138", .kind = ALL, .words = {}, .placements = {}, .runs = stay_mode, .placed = rooms_apart},
    {.number = "139",
     .kind = ALL,
     .words = w139,
     .placements = p139,
     .message = "R4b: the arrival's clears not found: player 2's door ends player 1's scene",
     .runs = stay_set},
    {.number = "140",
     .kind = ALL,
     .words = w140,
     .placements = p140,
     .topic = "split",
     .message =
         "NOT installed: the ticket, its tick, the requests or the send isn't as expected or is taken: the "
         "stayer's room holds for the other's countdown as today",
     .runs = stay_hooks_placed,
     .placed = split_placed_steps},
    {.number = "140a",
     .kind = ALL,
     .words = w140a,
     .placements = p140a,
     .topic = "stayer",
     .message =
         "the ticket's input lock 0x800443E4 not as expected or taken: player 1's presses stay locked in "
         "player 2's door",
     .runs = split_placed,
     .holds = lock_renewal},
    {.number = "140b",
     .kind = ALL,
     .words = w140b,
     .placements = p140b,
     .topic = "stayer",
     .message =
         "the ticket's cast end 0x801C5118 not as expected or taken: a stayer's cast at a walk-in door is "
         "ended",
     .runs = split_placed},
    {.number = "141",
     .kind = ALL,
     .words = {},
     .placements = p141a,
     .topic = "hurt",
     .message = "can't watch 0x80061E90",
     .runs = hurt_log},
    {.number = "141",
     .kind = ALL,
     .words = {},
     .placements = p141b,
     .topic = "hurt",
     .message = "can't watch 0x801CB580",
     .runs = hurt_log},
    {.number = "141",
     .kind = ALL,
     .words = {},
     .placements = p141c,
     .topic = "hurt",
     .message = "can't watch 0x801F57C0",
     .runs = hurt_log},
};

// The stay mode's sound patches, in this order (their bodies are the music
// routing's).
constexpr GuestPatch PATCHES[] = {
    {0x801A5CB8, 0x9421FFF0, coop_music_fn168, "fn168"},
    {0x801A1750, 0x9421FFE0, coop_music_fn54, "fn54"},
    {0x801A172C, 0x9421FFF0, coop_music_fn56, "fn56"},
    {0x801A16A0, 0x9421FFE0, coop_music_fn58, "fn58"},
    {0x801A1990, 0x9421FFF0, coop_music_fn57, "fn57"},
    {0x801A19D0, 0x9421FFF0, coop_music_fn59, "fn59"},
    {0x801A661C, 0x9421FFF0, coop_music_fn147_1, "fn147(1)"},
    {0x801A65E4, 0x2C030001, coop_music_fn147_0, "fn147(0)"},
    {0x801A0EAC, 0x9421FFF0, coop_stream_drop, "the change's stream drop"},
    {0x801A01D0, 0x9421FFA0, coop_track_gain, "the gain"},
};

}  // namespace

// These four return views and not copies. The tables are constants that last as long as the
// program, so a caller may keep a span.
std::span<const CoopGroup> coop_groups_second() { return GROUPS; }
std::span<const GuestPatch> coop_guest_patches() { return PATCHES; }
std::span<const uint32_t> coop_animation_watch() { return ANIMATION_WATCH; }
std::span<const uint32_t> coop_copy_watch() { return COPY_WATCH; }

// Each row is judged alone: one that can't go in is logged and the loop goes on, so the sound
// routing may end up partly in place. Meant to run once, from stay_placed; a row whose replace
// entry is already filled ends in the "NOT installed" line.
void coop_place_guest_patches(Machine* m) {
  for (const GuestPatch& row : PATCHES) {
    const HookSlot* slot = hook_slot_of(row.address);
    // Read before the decision because both branches need it, the test to compare it and the log
    // line to print it.
    const uint32_t word = coop_code_word(m, row.address);
    // The null test guards the read of replace after it. A row needs a slot, a free replace entry
    // and the expected first word; with a different word the replacement would stand in for code
    // it wasn't written for.
    if (slot != nullptr && slot->replace == nullptr && word == row.expected) {
      hook_place_replace(row.address, row.fn);
    } else {
      // The word tells the causes apart. For "fn168", 0x9421FFF0 in the line means the code
      // matched and the slot was missing or taken; another value means the code at 0x801A5CB8 is
      // not what the row expects.
      game_code_note("sound", "NOT installed: %s at 0x%08X (first word 0x%08X)", row.name, row.address, word);
    }
  }
}
