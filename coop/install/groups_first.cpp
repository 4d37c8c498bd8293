// The co-op installer's first half, groups 1 to 76 in the order they run:
// the words each needs, what it places, and the line that says what the
// players lose when it is left out. The rule that runs them is
// coop_install.cpp's.
#include <cstdlib>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/install/group_helpers.h"
#include "coop/install/hook_bodies.h"
#include "machine/hle/hle_scans.h"

namespace {

using namespace coop_groups;
// Tests the group's words, then the entry fields of each placement, and only then places anything,
// so a refusal at the last row leaves the earlier rows unplaced too. An empty word list counts as
// holding, which leaves the fields alone to decide, and a group with no placements is decided by
// its words alone.
constexpr GroupKind ALL = GroupKind::all_or_nothing;
// Judges each placement by itself: a row whose fields are taken is skipped and the rows after it
// are still tried. The group counts as placed when at least one row went in. The groups of this
// kind below carry no message, so a skipped row leaves no line behind.
constexpr GroupKind SILENT = GroupKind::silent;
// Makes no check of words or of fields, skips an address that has no hook slot, and marks the
// group placed whatever happened. Its rows still need the OVERWRITE rule, because that bit is what
// makes place() keep a displaced hook and run it first.
constexpr GroupKind OVER = GroupKind::overwriting;

// Gives a row the name that the overwrite lines print. Without one, and when coop_hook_row_name
// knows no name for the function either, such a line can say no more than "group 44's hook". The
// row is passed by value, so the tables can wrap R(...) or N(...) and stay constexpr.
constexpr CoopPlacement named(CoopPlacement p, const char* name) {
  p.name = name;
  return p;
}

// Asks the run's record for exactly "12"; the comparison is of whole strings, so "12a" does not
// answer for it. A number that has not been marked yet reads as not placed, and therefore groups
// 12a and 12b must stand after group 12 in GROUPS.
bool after_12(Machine*, const InstallRun& run) { return run.placed("12"); }
// Gates 45a and 45b. A group whose runs test says no is marked not placed and returns before its
// message is reached, so when 45 fails neither of them writes a line; 45's second message carries
// 45b's text for that case.
bool after_45(Machine*, const InstallRun& run) { return run.placed("45"); }
// Groups 40, 42 and 43 belong to this copy mode alone. In another mode they are passed over
// without a line, even group 43, which does have a message for the case where its words or fields
// fail.
bool copy_mode_2(Machine*, const InstallRun&) { return tome_copy_mode() == 2; }
// coop_env only asks whether the variable exists, so KV_RELOAD_TRACE=0 turns the trace on as well.
// The same goes for the other switches here that are read through coop_env.
bool reload_trace(Machine*, const InstallRun&) { return coop_env("KV_RELOAD_TRACE"); }
bool cast_trace(Machine*, const InstallRun&) { return coop_env("KV_COOP_CAST_TRACE"); }
bool runes_3d(Machine*, const InstallRun&) { return coop_env("KV_RUNES_3D"); }
// Group 67 uses this as its holds test and not as its runs test. With KV_COOP_SCENE_CAMERA_OFF
// set, the group therefore goes down the not-placed path and writes its line, where a failed runs
// test would have kept quiet.
bool scene_camera_on(Machine*, const InstallRun&) { return !coop_env("KV_COOP_SCENE_CAMERA_OFF"); }

// Called through group 4's placed field, so the flag is set only once that group's hook is in.
// Group 7 reads it in own_use, which is why group 4 has to come earlier in the table.
void character_step_placed(Machine*, const CoopGroup&, InstallRun&) { coop_state.character_step_placed = 1; }

// Group 7 places nothing: it decides whether player 2 uses things on their
// own, which needs the character step.
void own_use(Machine*, const CoopGroup&, InstallRun&) {
  CoopState& s = coop_state;
  const char* own = std::getenv("KV_COOP_OWN_USE");
  // Without the character step the setting is 0 whatever the environment says. With it, an unset
  // KV_COOP_OWN_USE gives 1, "0" gives 0, "2" gives 2, and text that does not begin with a number
  // gives 0, since atoi returns 0 for it.
  s.own_use = s.character_step_placed == 0 ? 0 : own != nullptr ? std::atoi(own) : 1;
}
// Runs when one of group 7's words differs. The setting is cleared here because own_use, which
// would have written it, is not called on this path.
void no_own_use(Machine*, const CoopGroup& g, InstallRun&) {
  coop_state.own_use = 0;
  // run_group writes a group's message only when the group has no not_placed function, so this one
  // has to write the line itself or it would be lost.
  game_code_note(g.topic, "%s", g.message);
}

// An after function is called whether or not the group was placed, but not when its runs test
// failed. It is thus reached only with KV_RELOAD_TRACE set.
void reload_traced(Machine*, const CoopGroup&, InstallRun& run) {
  // Group 17 has been marked just before this call, so its own number can be asked for. It is
  // silent in kind, so one of its two hooks is enough for the line to appear, and with neither in
  // place nothing is written.
  if (run.placed("17")) game_code_note("reload", "tracing player 2's reload (test, Z)");
}

// Group 75 has no message of its own, so this line is the one report of it, for success and
// failure alike. It reads placements[0] without a test, so a group that uses it needs at least one
// row.
void streak_watch(Machine*, const CoopGroup& g, InstallRun&) {
  const HookSlot* slot = hook_slot_of(g.placements[0].address);
  // Looks at what the notify field really holds and not at the group's mark: "on" means this
  // group's function sits there, and "taken" covers both another function and an address with no
  // slot.
  game_code_note("runes", "streak watch %s",
                 slot != nullptr && slot->notify == g.placements[0].fn ? "on" : "taken");
}

// --- the words and placements, group by group ---------------------------------

constexpr WordCheck w1[] = {W(0x80045BC4, 0x9421FF60), W(0x80045C6C, 0x481B065D), W(0x801EAFA8, 0x3C808030),
                            W(0x801EAFAC, 0x38A412E0), W(0x8013E518, 0x9421FFE0)};
// R and N give rules of 0 unless told otherwise, and then both fields of the slot must be free. A
// notify hook that someone else has at 0x80045BC4 would keep this replace out as well.
constexpr CoopPlacement p1[] = {R(0x80045BC4, hle_coop_controller)};
constexpr WordCheck w2[] = {W(0x8003B1C8, 0x9421FFC0), W(0x8003B258, 0x4BFF7261), W(0x80058DD8, 0x9421FF00)};
// The two hooks go in together or not at all. If 0x80058DD8 is taken, the sighting hook stays out
// too, and the game keeps its own routine at both addresses.
constexpr CoopPlacement p2[] = {R(0x8003B1C8, coop_sighting), R(0x80058DD8, coop_events)};
// The second word is a bl: 0x80061A64 + 0xB59A0 = 0x80117404. That is the routine whose first word
// group 7 checks and whose replace entry group 55 fills, so the three groups meet at one address.
constexpr WordCheck w3[] = {W(0x80060EC8, 0x9421FF70), W(0x80061A64, 0x480B59A1), W(0x80030E18, 0x38630EC8)};
constexpr CoopPlacement p3[] = {R(0x80060EC8, coop_grab_events)};
// The bl at 0x801335C4 leads to 0x801335C4 + 0x1480 = 0x80134A44, whose first word is checked here
// as well. Group 53 replaces that routine and checks the same word, so a difference there leaves
// out both groups, and with group 4 gone own_use becomes 0.
constexpr WordCheck w4[] = {W(0x80133434, 0x9421FF10), W(0x80133444, 0x7C7F1B78), W(0x801335C4, 0x48001481),
                            W(0x80133468, 0x4BFF0B09), W(0x80134A44, 0x9421FFB0)};
constexpr CoopPlacement p4[] = {R(0x80133434, coop_character_step)};
// A whole-word check of a bl fixes the call and its target at once. In 0x480141DD the offset is
// 0x141DC, and 0x80010134 + 0x141DC = 0x80024310, the very routine group 5 replaces, so a match
// shows that this call site reaches the hook.
constexpr WordCheck w5[] = {W(0x80024310, 0x9421FFF0), W(0x8002436C, 0x93ED9AA8), W(0x80010134, 0x480141DD)};
constexpr CoopPlacement p5[] = {R(0x80024310, SR<100>)};  // an examine close-up per player
constexpr WordCheck w6[] = {W(0x80024528, 0x9421FFD0), W(0x8002452C, 0x7C0802A6)};
constexpr CoopPlacement p6[] = {N(0x80024528, hle_coop_found)};
// These words are the whole of group 7's test, since it has no placements. They choose between
// own_use and no_own_use.
constexpr WordCheck w7[] = {W(0x80117404, 0x9421FFD0), W(0x801170A8, 0x806DA21C)};
constexpr WordCheck w8[] = {W(0x801F5D48, 0x9421FFF0), W(0x801F5D60, 0x38600003), W(0x801F5F88, 0x9421FFF0),
                            W(0x801F5FA0, 0x4BFFFC81), W(0x80029454, 0x9421FFE0), W(0x80029488, 0x481CCE79)};
constexpr CoopPlacement p8[] = {N(0x801F5D48, coop_bar_frame), R(0x801F5F88, coop_find_node)};
constexpr WordCheck w9[] = {W(0x80034F7C, 0x9421FFE0), W(0x80034FB0, 0x807F0090)};
constexpr CoopPlacement p9[] = {R(0x80034F7C, coop_stat_most)};
// The bl goes to 0x80109A78 + 0xEC840 = 0x801F62B8, the routine group 14 replaces. The game's own
// check at 0x80109A68 therefore also goes by the current player's id.
constexpr WordCheck w10[] = {W(0x80109A68, 0x9421FFF0), W(0x80109A78, 0x480EC841)};
constexpr CoopPlacement p10[] = {R(0x80109A68, SR<101>)};  // the Tome's check: player 2 may cast
// The second word is a caller: 0x80165DB4 + 0x90308 = 0x801F60BC, the routine being replaced.
constexpr WordCheck w11[] = {W(0x801F60BC, 0x9421FFF0), W(0x80165DB4, 0x48090309)};
constexpr CoopPlacement p11[] = {R(0x801F60BC, SR<102>)};  // a script's item asked of its carrier
constexpr WordCheck w12[] = {W(0x801F9B18, 0x9421FFE0), W(0x801F9B30, 0x80630030), W(0x801F965C, 0x9421FFF0),
                             W(0x801F967C, 0x80630030)};
// Both looks have to be taken for the group to count as placed, and groups 12a and 12b run only if
// it does.
constexpr CoopPlacement p12[] = {R(0x801F9B18, SR<103>), R(0x801F965C, SR<104>)};  // the ammo look
// Each word lies 0x10 past the address that is hooked (0x8007A0AC for 0x8007A09C, 0x8007A1EC for
// 0x8007A1DC). The word at the hooked address itself is not compared, so check it by hand if these
// addresses are ever moved.
constexpr WordCheck w12a[] = {W(0x8007A0AC, 0x7C9F2378), W(0x8007A1EC, 0x7C9F2378)};
constexpr CoopPlacement p12a[] = {R(0x8007A09C, SR<105>), R(0x8007A1DC, SR<106>)};  // loads per player
constexpr WordCheck w12b[] = {W(0x801DCB58, 0x9421FFF0)};
constexpr CoopPlacement p12b[] = {R(0x801DCB58, SR<107>)};  // a thing's end per player
constexpr WordCheck w13[] = {W(0x801F62B0, 0x806DAC0C)};
constexpr CoopPlacement p13[] = {R(0x801F62B0, SR<108>)};  // the current player's node and id
constexpr WordCheck w14[] = {W(0x801F62B8, 0x806DAC08)};
// The same function serves here and in group 13, 8 bytes apart, in two groups so that one can fail
// without the other. describe() searches by function and stops at the first match, so unless
// coop_hook_row_name has a name for it, it is reported as group 13's hook at either address.
constexpr CoopPlacement p14[] = {R(0x801F62B8, SR<108>)};
constexpr WordCheck w15[] = {W(0x8011708C, 0x9421FFF0)};
constexpr CoopPlacement p15[] = {R(0x8011708C, SR<109>)};  // a new prompt in player 2's half
constexpr WordCheck w16[] = {W(0x800C05F0, 0x9421FFE0)};
constexpr CoopPlacement p16[] = {R(0x800C05F0, SR<110>)};                          // the RELOAD prompt's test
// Two separate addresses with no words to check. Each goes in if both fields of its slot are free,
// and either can be traced without the other.
constexpr CoopPlacement p17[] = {R(0x800C2CA4, SR<111>), R(0x80150990, SR<112>)};  // reload traces
// Compares only the upper half of the first word: 0x9421FFE0 and 0x9421FF90 would both pass, while
// 0x7C0802A6 would not. The second word is compared whole and narrows the match again.
constexpr WordCheck w18[] = {HI(0x801DB088, 0x9421), W(0x801DB08C, 0x7C0802A6)};
constexpr CoopPlacement p18[] = {R(0x801DB088, SR<113>)};  // the words' layout per half
// Groups 19 to 24 each check the one word at the address they hook. Kept as six groups, a
// differing word or a taken slot costs a single subtitle hook and writes a line with that hook's
// address, and the other five still go in.
constexpr WordCheck w19[] = {W(0x80008D48, 0x3D008031)};
constexpr CoopPlacement p19[] = {N(0x80008D48, SN<114>)};  // subtitles laid out, modes 1, 0, 2
constexpr WordCheck w20[] = {W(0x80008C6C, 0x3CE08031)};
constexpr CoopPlacement p20[] = {N(0x80008C6C, SN<115>)};
constexpr WordCheck w21[] = {W(0x80008D0C, 0x3CE08031)};
constexpr CoopPlacement p21[] = {N(0x80008D0C, SN<116>)};
constexpr WordCheck w22[] = {W(0x80008DD4, 0x9421FFF0)};
constexpr CoopPlacement p22[] = {N(0x80008DD4, SN<117>)};  // a subtitle over
constexpr WordCheck w23[] = {W(0x80008E40, 0x3880FFFF)};
// Shares its function with group 22, so a subtitle's end reached through either address is handled
// by the same code.
constexpr CoopPlacement p23[] = {N(0x80008E40, SN<117>)};
constexpr WordCheck w24[] = {W(0x80008D7C, 0x9421FFF0)};
constexpr CoopPlacement p24[] = {N(0x80008D7C, SN<118>)};  // a subtitle line freed
// The second word is a backward bl. Its offset field 0x3EF72C8 is negative as a signed 26-bit
// value, -0x108D38, and 0x801115D8 - 0x108D38 = 0x800088A0, the updater being replaced. A match
// shows that the call at 0x801115D8 reaches the hook.
constexpr WordCheck w25[] = {W(0x800088A0, 0x9421FFD0), W(0x801115D8, 0x4BEF72C9)};
constexpr CoopPlacement p25[] = {R(0x800088A0, SR<119>)};  // the subtitle updater behind the Tome
constexpr WordCheck w26[] = {W(0x800C030C, 0x9421FFE0), W(0x800C0320, 0x4801A369)};
constexpr CoopPlacement p26[] = {R(0x800C030C, coop_thing_look)};
constexpr WordCheck w27[] = {W(0x801F99F0, 0x9421FFF0), W(0x801F9A08, 0x80630030)};
constexpr CoopPlacement p27[] = {R(0x801F99F0, SR<120>)};  // what a character holds
// The bl goes to 0x80091F24 + 0x164394 = 0x801F62B8, group 14's routine, so the game's own look
// for someone to talk to also asks for the current player's id.
constexpr WordCheck w28[] = {W(0x80091F0C, 0x9421FFC0), W(0x80091F24, 0x48164395)};
constexpr CoopPlacement p28[] = {R(0x80091F0C, coop_talk_check)};
constexpr WordCheck w29[] = {W(0x8019E240, 0x9421FF90), W(0x8019E250, 0x7C7D1B78)};
constexpr CoopPlacement p29[] = {R(0x8019E240, coop_move_sound)};
constexpr WordCheck w30[] = {W(0x80163E00, 0x9421FFF0), W(0x80163E20, 0xA81F0000)};
constexpr CoopPlacement p30[] = {R(0x80163E00, coop_script_timers)};
// Another caller of group 14's routine: 0x801669C0 + 0x8F8F8 = 0x801F62B8.
constexpr WordCheck w31[] = {W(0x801669AC, 0x9421FFF0), W(0x801669C0, 0x4808F8F9)};
constexpr CoopPlacement p31[] = {R(0x801669AC, coop_door_motion)};
constexpr WordCheck w32[] = {W(0x801666A4, 0x9421FF90), W(0x801666C8, 0x2C030007)};
constexpr CoopPlacement p32[] = {R(0x801666A4, coop_script_go_to_room)};
constexpr WordCheck w33[] = {W(0x801C4250, 0x9421FF60), W(0x801C4278, 0x83A40000)};
constexpr CoopPlacement p33[] = {R(0x801C4250, coop_cast)};
// With no words and the E rule, the sole condition is a free replace field in this slot. A notify
// hook at the same address may stay beside it.
constexpr CoopPlacement p34[] = {R(0x8020190C, SR<121>, E)};  // guards of the Tome-copy turn
// placement_address takes the symbol whenever one is given, so the address of 0 here is not used.
// If the address found has no hook slot, entries_ok refuses the row and the group is passed over
// without a line.
constexpr CoopPlacement p35[] = {
    {.address = 0, .entry = HookEntry::replace, .fn = SR<122>, .rules = E, .symbol = "VIWaitForRetrace"}};
// If a replace entry already holds another hook, that hook is kept in displaced[] and runs before
// ours. When it has set pc_set, ours does not run at all. There are four such places for the whole
// install; these rows can use two and group 46 a third. Once they are full, a later overwrite
// drops the hook it finds.
constexpr CoopPlacement p36[] = {R(0x80018728, tw_mode_change, OVERWRITE),
                                 R(0x80111078, tw_tome_start, OVERWRITE)};
constexpr WordCheck w37[] = {W(0x8007AA6C, 0x9421FE30)};
constexpr CoopPlacement p37[] = {R(0x8007AA6C, SR<123>)};  // an input mode per player
constexpr WordCheck w38[] = {W(0x8007F254, 0x9421FF40), W(0x8007F140, 0x9421FFF0)};
constexpr CoopPlacement p38[] = {R(0x8007F254, coop_dials_hook_1), R(0x8007F140, coop_dials_hook_2)};
// Checks the three hooked routines from both sides: by their own first words, and by calls that
// lead to them. The calls at 0x800083F4 and 0x800085B0 both reach 0x800B7208, and the one at
// 0x800B7148 goes back by 0x9488 to 0x800ADCC0. BL names its target directly, so the last check
// reads as the address 0x800B7EB8.
constexpr WordCheck w39[] = {W(0x800B7208, 0x9421FFF0), W(0x800B7214, 0x808D9DAC), W(0x800ADCC0, 0x9421FFA0),
                             W(0x800B7EB8, 0x9421FFD0), W(0x800083F4, 0x480AEE15), W(0x800085B0, 0x480AEC59),
                             W(0x800B7148, 0x4BFF6B79), BL(0x800B81BC, 0x800B7EB8)};
// The keep, which the split (group 140) may take over.
constexpr CoopPlacement p39[] = {R(0x800B7208, coop_keep_request), N(0x800ADCC0, SN<127>),
                                 R(0x800B7EB8, SR<128>)};
// Group 41 puts a notify at this same address. The E rule on both rows lets the two share the
// slot, so player 2's moving can end a cast while the cast trace is running.
constexpr CoopPlacement p40[] = {R(0x801C4F48, SR<129>, E)};  // player 2's cast ends when they move
// One trace function at eight addresses, each judged alone. E makes the replace field irrelevant,
// which the last row needs when group 40 has filled the replace entry at 0x801C4F48.
constexpr CoopPlacement p41[] = {N(0x801C54C0, SN<130>, E), N(0x801C4F08, SN<130>, E),
                                 N(0x801C5118, SN<130>, E), N(0x801C51FC, SN<130>, E),
                                 N(0x801C588C, SN<130>, E), N(0x801C5268, SN<130>, E),
                                 N(0x801C72AC, SN<130>, E), N(0x801C4F48, SN<130>, E)};
// The Tome copy's own menus; the three notifies do nothing.
constexpr CoopPlacement p42[] = {R(0x80101600, SR<131>, E), R(0x80106FD4, SR<132>, E), N(0x80102810, SN<133>),
                                 N(0x80111B40, SN<133>), N(0x8010AAF0, SN<133>)};
// The two sound hooks are placed as a pair, so the copy's sounds are never half forwarded. E
// leaves room for a notify hook at either address.
constexpr WordCheck w43[] = {W(0x8019DB90, 0x9421FFE0), W(0x8019DC00, 0x9421FFF0)};
constexpr CoopPlacement p43[] = {R(0x8019DB90, SR<134>, E), R(0x8019DC00, SR<135>, E)};  // the copy's sounds
constexpr WordCheck w44[] = {W(0x8010172C, 0x9421FFF0), W(0x8010179C, 0x9421FFF0), W(0x80101838, 0x9421FFF0),
                             W(0x80101980, 0x9421FFD0), W(0x801016D8, 0x9421FFF0)};
// Each of the five addresses has its own first word in w44. All five go in or none does, so the
// page cannot end up with new drawing and the game's old moves.
constexpr CoopPlacement p44[] = {
    named(R(0x8010172C, tome_options_move_up_down), "tome_options_move_up_down"),
    named(R(0x8010179C, tome_options_move_left_right), "tome_options_move_left_right"),
    named(R(0x80101838, tome_options_choose), "tome_options_choose"),
    named(R(0x80101980, tome_options_draw_hook), "tome_options_draw_hook"),
    named(N(0x801016D8, tome_options_leave_hook), "tome_options_leave_hook")};
// Holds the first word of each address p45 hooks, and one call: 0x8001D594 + 0x17FDC4 =
// 0x8019D358, the routine that title_options_quads_hook is told of.
constexpr WordCheck w45[] = {W(0x8001D594, 0x4817FDC5), W(0x8001B588, 0x9421FFE0), W(0x80019F30, 0x9421FED0),
                             W(0x8001D52C, 0x9421FF50), W(0x8019D358, 0x9421FFF0)};
// These are notifies, and the one at 0x80019F30 leaves that slot's replace field free. Group 45a
// then fills it.
constexpr CoopPlacement p45[] = {named(N(0x8001B588, title_cursor_step_hook), "title_cursor_step_hook"),
                                 named(N(0x80019F30, title_accept_notify_hook), "title_accept_notify_hook"),
                                 named(N(0x8001D52C, title_options_scroll_hook), "title_options_scroll_hook"),
                                 named(N(0x8019D358, title_options_quads_hook), "title_options_quads_hook")};
constexpr WordCheck w45a[] = {W(0x80019F5C, 0x481241F9), W(0x8001A67C, 0x38600279)};
// E is needed here. This group runs only after group 45 has put its notify in the same slot, and
// without the rule entries_ok would find that field taken and always refuse.
constexpr CoopPlacement p45a[] = {named(R(0x80019F30, title_accept_pick_hook, E), "title_accept_pick_hook")};
// The bl at 0x8001E42C leads to 0x8001E42C + 0x17EF88 = 0x8019D3B4, the row routine replaced
// below, so a match shows that the call reaches the hook.
constexpr WordCheck w45b[] = {W(0x8001DF90, 0x9421FEA0), W(0x8019D3B4, 0x9421FFE0),
                              W(0x8001E42C, 0x4817EF89)};
constexpr CoopPlacement p45b[] = {
    named(N(0x8001DF90, title_main_menu_frame_hook), "title_main_menu_frame_hook"),
    named(R(0x8019D3B4, title_row_routine_hook), "title_row_routine_hook")};
// No words are compared and the group is marked placed even if the address has no slot, so
// run.placed("46") says nothing about whether the hook went in. A hook found in the replace entry
// is chained as for group 36.
constexpr CoopPlacement p46[] = {
    named(R(0x801538A4, coop_area_answer_hook, OVERWRITE), "coop_area_answer_hook")};
// The sound fade at a room change.
constexpr CoopPlacement p47[] = {
    R(0x80125190, coop_sound_fade, E), R(0x8011F2D4, coop_sound_fade, E), R(0x80043AB8, coop_sound_fade, E),
    R(0x801104D4, coop_sound_fade, E), R(0x80110C24, coop_sound_fade, E), R(0x80152298, coop_sound_fade, E),
    R(0x801556A8, coop_sound_fade, E), R(0x801A0F30, coop_sound_fade, E), R(0x801A05EC, coop_sound_fade, E),
    R(0x801A4FCC, coop_sound_fade, E), R(0x8019E068, coop_sound_fade, E)};
// Recognises the routine by a caller and not by its own words: 0x801C6DC8 + 0x2F490 = 0x801F6258.
// Nothing at 0x801F6258 itself is compared.
constexpr WordCheck w48[] = {W(0x801C6DC8, 0x4802F491)};
constexpr CoopPlacement p48[] = {R(0x801F6258, coop_controlled_id)};
// Again only the caller is checked: the bl goes back by 0x29810, and 0x801C36B0 - 0x29810 =
// 0x80199EA0.
constexpr WordCheck w49[] = {W(0x801C36B0, 0x4BFD67F1)};
constexpr CoopPlacement p49[] = {R(0x80199EA0, coop_play_hold)};
constexpr WordCheck w50[] = {W(0x8011A278, 0x9421FD20)};
constexpr CoopPlacement p50[] = {N(0x8011A278, coop_found_object_draw)};
constexpr WordCheck w51[] = {W(0x80042BB8, 0x9421FFE0)};
constexpr CoopPlacement p51[] = {R(0x80042BB8, coop_find_hold)};
constexpr WordCheck w52[] = {W(0x8011727C, 0x800DA210), W(0x80117280, 0x7C031838)};
constexpr CoopPlacement p52[] = {R(0x8011727C, coop_flags_ask)};
constexpr WordCheck w53[] = {W(0x80134A44, 0x9421FFB0)};
constexpr CoopPlacement p53[] = {R(0x80134A44, coop_scan_player1)};
constexpr WordCheck w54[] = {W(0x80117628, 0x9421FFD0)};
constexpr CoopPlacement p54[] = {R(0x80117628, coop_prompt_choose)};
// Group 7 checks the first word at 0x80117404, but this group does not ask whether 7 was placed.
// Either hook can go in without the other, and no line is written when one stays out.
constexpr CoopPlacement p55[] = {R(0x80117404, coop_prompt_set, E), R(0x80117360, coop_prompt_clear, E)};
// Silent in kind but with a word to hold: if the upper half differs, the notify is left out and
// nothing is written.
constexpr WordCheck w56[] = {HI(0x8016607C, 0x9421)};
constexpr CoopPlacement p56[] = {N(0x8016607C, coop_script_sends)};
constexpr WordCheck w57[] = {HI(0x80043C34, 0x9421), HI(0x80043D04, 0x9421)};
// Three addresses but two words: 0x80043C88 has no check of its own and goes in on the strength of
// the routines checked on either side of it. It needs a function of its own; the other two share
// coop_show_asked.
constexpr CoopPlacement p57[] = {R(0x80043C34, coop_show_asked), R(0x80043D04, coop_show_asked),
                                 R(0x80043C88, coop_show_main_asked)};
constexpr WordCheck w58[] = {HI(0x8000A424, 0x9421)};
constexpr CoopPlacement p58[] = {N(0x8000A424, coop_look_prompt)};
// The call at 0x80024B08 leads to 0x80024B08 + 0x119658 = 0x8013E160, whose first word is the last
// one here. The caller and the routine it calls must both be as expected before the tick is
// replaced.
constexpr WordCheck w59[] = {W(0x80024AF0, 0x9421FFF0), W(0x80024AFC, 0x806D9A98), W(0x80024B08, 0x48119659),
                             W(0x8013E160, 0x9421FFE0)};
constexpr CoopPlacement p59[] = {R(0x80024AF0, coop_words_tick)};
constexpr WordCheck w60[] = {W(0x800255A4, 0x9421FFC0), W(0x8002576C, 0x9421FFE0)};
// The hide and its end must be taken together. With only one of them replaced, the game's own half
// would act on what our half had done.
constexpr CoopPlacement p60[] = {R(0x800255A4, coop_hide_others), R(0x8002576C, coop_hide_others_end)};
constexpr WordCheck w61[] = {W(0x800D8A88, 0x9421FDB0), W(0x801EB15C, 0x9421FFA0)};
constexpr CoopPlacement p61[] = {R(0x800D8A88, coop_found_place), R(0x801EB15C, coop_found_unproject)};
constexpr WordCheck w62[] = {W(0x80155738, 0x806DA4D0)};
constexpr CoopPlacement p62[] = {R(0x80155738, coop_busy_ask)};
constexpr WordCheck w63[] = {W(0x801F68D4, 0x8003001C), W(0x801F68D8, 0x54030738)};
constexpr CoopPlacement p63[] = {R(0x801F68D4, SR<137>)};  // the held asking at a room change
constexpr WordCheck w64[] = {W(0x800069DC, 0x9421FFF0), W(0x800069E8, 0x93E1000C)};
constexpr CoopPlacement p64[] = {R(0x800069DC, SR<138>)};  // a quick spell's press in a room change
constexpr WordCheck w65[] = {W(0x801E7954, 0x9421FFD0), W(0x80008520, 0x806DAA74)};
constexpr CoopPlacement p65[] = {R(0x801E7954, SR<139>)};  // the scenes' letterbox bars
// The second word ties the routine to a caller: 0x80024368 + 0x1E724 = 0x80042A8C.
constexpr WordCheck w66[] = {W(0x80042A8C, 0x9421FFF0), W(0x80024368, 0x4801E725)};
constexpr CoopPlacement p66[] = {R(0x80042A8C, coop_words_hold)};
// The words are tested before scene_camera_on is asked, and both must hold. A differing word and
// the switch being set end in the same line.
constexpr WordCheck w67[] = {W(0x80042974, 0x9421FFD0), W(0x80042B30, 0x9421FFF0)};
constexpr CoopPlacement p67[] = {R(0x80042974, SR<140>), R(0x80042B30, SR<141>)};  // a scene's start and end
// No words are compared, so what decides is whether both fields are free at both addresses. One
// taken field keeps both hooks out and writes the message.
constexpr CoopPlacement p68[] = {N(0x801EE764, coop_camera_chosen), N(0x801EE998, coop_camera_chosen)};
constexpr WordCheck w69[] = {W(0x80024CDC, 0x9421FFF0), W(0x80024CE4, 0x2C03FFFE)};
// E asks for the replace field alone, so a notify hook that watches this routine does not stop the
// group.
constexpr CoopPlacement p69[] = {R(0x80024CDC, SR<142>, E)};  // a zone's prompt let go
constexpr CoopPlacement p70[] = {N(0x80006EBC, SN<143>)};     // a prompt's use after a close-up
constexpr WordCheck w71[] = {W(0x800D9304, 0x9421FFF0), W(0x800D9318, 0x7C7E1B78)};
constexpr CoopPlacement p71[] = {R(0x800D9304, coop_enchanted_look)};
constexpr WordCheck w72[] = {W(0x8002C0D4, 0x9421FFA0), W(0x8002C0E4, 0xBF61004C)};
constexpr CoopPlacement p72[] = {R(0x8002C0D4, coop_sign_follow)};
constexpr WordCheck w73[] = {W(0x801F8FD8, 0x9421FFF0), W(0x801F8FE8, 0x7C9F2378)};
constexpr CoopPlacement p73[] = {R(0x801F8FD8, coop_lasting_find)};
// Tried only when KV_RUNES_3D is set. It has no words, and with no rule given a replace hook at
// this address keeps the notify out just as another notify would.
constexpr CoopPlacement p74[] = {N(0x8014152C, SN<144>)};  // flames on the 3D runes
// Runs on each install, as it has no switch. The result is written by streak_watch whether the
// notify went in or not.
constexpr CoopPlacement p75[] = {N(0x80147ED4, SN<145>)};  // the rune streak watch
constexpr WordCheck w76[] = {W(0x801C5994, 0x9421FFE0), W(0x801C59B0, 0x83CDA8CC)};
constexpr CoopPlacement p76[] = {R(0x801C5994, coop_spells_update)};

// The order here is the order of running, and some rows rely on it: 4 before 7, 12 before 12a and
// 12b, 45 before 45a and 45b. A new row that asks about another must stand below it. Numbers are
// text and are how results are looked up, so a reused number merges the results and reads as
// placed if either group was. The designated fields have to stay in the order CoopGroup declares
// them, or the table will not compile.
constexpr CoopGroup GROUPS[] = {
    {.number = "1",
     .kind = ALL,
     .words = w1,
     .placements = p1,
     .message = "the player controller not found: player 2 cannot move"},
    {.number = "2",
     .kind = ALL,
     .words = w2,
     .placements = p2,
     .message = "the enemies' look not found: only player 1 is seen"},
    {.number = "3",
     .kind = ALL,
     .words = w3,
     .placements = p3,
     .message = "the held behaviour not found: player 2's BREAK FREE stays player 1's"},
    {.number = "4",
     .kind = ALL,
     .words = w4,
     .placements = p4,
     .message = "the characters' step not found: player 2 finds no doors",
     .placed = character_step_placed},
    {.number = "5",
     .kind = ALL,
     .words = w5,
     .placements = p5,
     .message = "the message window not found: examine close-ups stay in co-op"},
    {.number = "6",
     .kind = ALL,
     .words = w6,
     .placements = p6,
     .message = "the finding of things not found: what one player takes the other may take again"},
    {.number = "7",
     .kind = ALL,
     .words = w7,
     .placements = {},
     .message = "the prompt's asking not found: player 2 has no prompt",
     .placed = own_use,
     .not_placed = no_own_use},
    {.number = "8",
     .kind = ALL,
     .words = w8,
     .placements = p8,
     .message = "the bars not found: player 2 has none"},
    {.number = "9",
     .kind = ALL,
     .words = w9,
     .placements = p9,
     .message = "the characters' most not found: chosen characters keep the chapter's stats"},
    {.number = "10",
     .kind = ALL,
     .words = w10,
     .placements = p10,
     .message = "the Tome's check not found: player 2 cannot cast"},
    {.number = "11",
     .kind = ALL,
     .words = w11,
     .placements = p11,
     .message = "a script's asking for items not found: each player's own list answers"},
    {.number = "12",
     .kind = ALL,
     .words = w12,
     .placements = p12,
     .message = "reloading's ammo look not found: player 2 reloads from their own list only"},
    {.number = "12a",
     .kind = ALL,
     .words = w12a,
     .placements = p12a,
     .message = "the reload's loads not found: player 2's rounds come off player 1's count",
     .runs = after_12},
    {.number = "12b",
     .kind = ALL,
     .words = w12b,
     .placements = p12b,
     .message = "a thing's end not found: a box player 2 empties goes for player 1 too",
     .runs = after_12},
    {.number = "13",
     .kind = ALL,
     .words = w13,
     .placements = p13,
     .message =
         "the current player's node (0x801F62B0) not found: a puzzle's wrong tile in player 2's close-up "
         "hits player 1"},
    {.number = "14",
     .kind = ALL,
     .words = w14,
     .placements = p14,
     .message =
         "the current player's id (0x801F62B8) not found: a puzzle's wrong tile in player 2's close-up "
         "hits player 1"},
    {.number = "15",
     .kind = ALL,
     .words = w15,
     .placements = p15,
     .message =
         "the game's prompt's making (0x8011708C) not found: a new one in player 2's close-up shows a frame "
         "on the right"},
    {.number = "16",
     .kind = ALL,
     .words = w16,
     .placements = p16,
     .message = "the RELOAD prompt's test not found: player 2's after ammo is picked up waits for a shot"},
    {.number = "17",
     .kind = SILENT,
     .words = {},
     .placements = p17,
     .runs = reload_trace,
     .after = reload_traced},
    {.number = "18",
     .kind = ALL,
     .words = w18,
     .placements = p18,
     .message = "the layout of the game's words not found: they name the chapter's character"},
    {.number = "19",
     .kind = ALL,
     .words = w19,
     .placements = p19,
     .message = "subtitle hook 0x80008D48 not found: subtitles stay in player 1's half"},
    {.number = "20",
     .kind = ALL,
     .words = w20,
     .placements = p20,
     .message = "subtitle hook 0x80008C6C not found: subtitles stay in player 1's half"},
    {.number = "21",
     .kind = ALL,
     .words = w21,
     .placements = p21,
     .message = "subtitle hook 0x80008D0C not found: subtitles stay in player 1's half"},
    {.number = "22",
     .kind = ALL,
     .words = w22,
     .placements = p22,
     .message = "subtitle hook 0x80008DD4 not found: subtitles stay in player 1's half"},
    {.number = "23",
     .kind = ALL,
     .words = w23,
     .placements = p23,
     .message = "subtitle hook 0x80008E40 not found: subtitles stay in player 1's half"},
    {.number = "24",
     .kind = ALL,
     .words = w24,
     .placements = p24,
     .message = "subtitle hook 0x80008D7C not found: subtitles stay in player 1's half"},
    {.number = "25",
     .kind = ALL,
     .words = w25,
     .placements = p25,
     .message = "subtitle updater 0x800088A0 not found: behind player 1's Tome lines go at double speed"},
    {.number = "26",
     .kind = ALL,
     .words = w26,
     .placements = p26,
     .message = "the look for things lying about not found: player 1 is offered what player 2 stands by"},
    {.number = "27",
     .kind = ALL,
     .words = w27,
     .placements = p27,
     .message =
         "the look for what a character holds not found: player 2 holds nothing to the game (no FINISH HIM)"},
    {.number = "28",
     .kind = ALL,
     .words = w28,
     .placements = p28,
     .message = "the look for someone to talk to not found: player 2 cannot talk"},
    {.number = "29",
     .kind = ALL,
     .words = w29,
     .placements = p29,
     .message = "a move's sound keys not found: player 2's enchanted weapon swings silent"},
    {.number = "30",
     .kind = ALL,
     .words = w30,
     .placements = p30,
     .message = "the script timers not found: player 2's scripts wait for ever"},
    {.number = "31",
     .kind = ALL,
     .words = w31,
     .placements = p31,
     .message = "a room's motion not found: player 1 goes through every door"},
    {.number = "32",
     .kind = ALL,
     .words = w32,
     .placements = p32,
     .message = "a script's asking for a room not found: player 2 may be sent back as they arrive"},
    {.number = "33",
     .kind = ALL,
     .words = w33,
     .placements = p33,
     .message = "the cast not found: what player 2 casts from their Tome is player 1's"},
    {.number = "34", .kind = SILENT, .words = {}, .placements = p34},
    {.number = "35", .kind = SILENT, .words = {}, .placements = p35},
    {.number = "36", .kind = OVER, .words = {}, .placements = p36},
    {.number = "37",
     .kind = ALL,
     .words = w37,
     .placements = p37,
     .message = "the input mode's start 0x8007AA6C not taken: a mode player 2 begins answers player 1's pad"},
    {.number = "38",
     .kind = ALL,
     .words = w38,
     .placements = p38,
     .message = "the clock dials' steps not taken: player 2's dials apart turn nothing"},
    {.number = "39",
     .kind = ALL,
     .words = w39,
     .placements = p39,
     .topic = "keep",
     .message =
         "NOT installed (0x800B7208/0x800ADCC0/0x800B7EB8 not as expected): the keep is written as today"},
    {.number = "40", .kind = SILENT, .words = {}, .placements = p40, .runs = copy_mode_2},
    {.number = "41", .kind = SILENT, .words = {}, .placements = p41, .runs = cast_trace},
    {.number = "42", .kind = SILENT, .words = {}, .placements = p42, .runs = copy_mode_2},
    {.number = "43",
     .kind = ALL,
     .words = w43,
     .placements = p43,
     .topic = "sound",
     .message = "the copy Tome's sounds NOT forwarded: 0x8019DB90 / 0x8019DC00 taken or not as expected",
     .runs = copy_mode_2},
    {.number = "44",
     .kind = ALL,
     .words = w44,
     .placements = p44,
     .topic = "tome",
     .message = "the Options page's stops NOT installed (its functions taken or not as expected)"},
    {.number = "45",
     .kind = ALL,
     .words = w45,
     .placements = p45,
     .topic = "title",
     .message = "the Options' scrolling list NOT installed (its functions taken or not as expected)",
     .second_message =
         "the main menu's Choose Character NOT installed (its functions taken or not as expected)"},
    {.number = "45a",
     .kind = ALL,
     .words = w45a,
     .placements = p45a,
     .topic = "title",
     .message = "Start Game and Load Game's Solo / Co-op NOT installed (the title's A not as expected)",
     .runs = after_45},
    {.number = "45b",
     .kind = ALL,
     .words = w45b,
     .placements = p45b,
     .topic = "title",
     .message = "the main menu's Choose Character NOT installed (its functions taken or not as expected)",
     .runs = after_45},
    {.number = "46", .kind = OVER, .words = {}, .placements = p46},
    {.number = "47", .kind = SILENT, .words = {}, .placements = p47},
    {.number = "48",
     .kind = ALL,
     .words = w48,
     .placements = p48,
     .message = "an enchant's asking not found: its close-up stops play"},
    {.number = "49",
     .kind = ALL,
     .words = w49,
     .placements = p49,
     .message = "an enchant's holding play not found: it stops play"},
    {.number = "50",
     .kind = ALL,
     .words = w50,
     .placements = p50,
     .message = "an object's drawing not found: what is found shows in both halves"},
    {.number = "51",
     .kind = ALL,
     .words = w51,
     .placements = p51,
     .message = "a find's hold not found: finds stop both players"},
    {.number = "52",
     .kind = ALL,
     .words = w52,
     .placements = p52,
     .message = "the prompt flags' asking not found: player 2's find stops player 1's scene"},
    {.number = "53",
     .kind = ALL,
     .words = w53,
     .placements = p53,
     .message = "the zones' look not found: player 1 walking can take player 2's prompts"},
    {.number = "54",
     .kind = ALL,
     .words = w54,
     .placements = p54,
     .message = "a prompt's choosing not found: player 1 running hides player 2's"},
    {.number = "55", .kind = SILENT, .words = {}, .placements = p55},
    {.number = "56", .kind = SILENT, .words = w56, .placements = p56},
    {.number = "57",
     .kind = ALL,
     .words = w57,
     .placements = p57,
     .message = "the show flags not found: a scene hides player 1 and stops both"},
    {.number = "58",
     .kind = ALL,
     .words = w58,
     .placements = p58,
     .message = "a look's prompt not found: player 2 can't go on from a look"},
    {.number = "59",
     .kind = ALL,
     .words = w59,
     .placements = p59,
     .message = "the words' tick not found: player 2's own words never close"},
    {.number = "60",
     .kind = ALL,
     .words = w60,
     .placements = p60,
     .message = "the close-up's hide of others not found: player 2's own close-up would freeze the room"},
    {.number = "61",
     .kind = ALL,
     .words = w61,
     .placements = p61,
     .message =
         "the found thing's placement not found: player 2's own find's thing would be placed from player "
         "1's camera"},
    {.number = "62",
     .kind = ALL,
     .words = w62,
     .placements = p62,
     .message = "the busy asking not found: player 2's close-ups stop player 1"},
    {.number = "63",
     .kind = ALL,
     .words = w63,
     .placements = p63,
     .message = "the held asking not found: the other player stands through a room change"},
    {.number = "64",
     .kind = ALL,
     .words = w64,
     .placements = p64,
     .message = "a quick spell's press not found: player 1 casts through player 2's room change"},
    {.number = "65",
     .kind = ALL,
     .words = w65,
     .placements = p65,
     .topic = "hle",
     .message = "the scenes' bars not found: they stay"},
    {.number = "66",
     .kind = ALL,
     .words = w66,
     .placements = p66,
     .message = "the words' hold not found: words stop both players"},
    {.number = "67",
     .kind = ALL,
     .words = w67,
     .placements = p67,
     .message =
         "a scene's start and end not found: player 2's camera stays on what a scene of player 1's began on",
     .holds = scene_camera_on},
    {.number = "68",
     .kind = ALL,
     .words = {},
     .placements = p68,
     .message =
         "the camera's choosing not found: player 2 has no camera at a room's start until a zone of theirs"},
    {.number = "69",
     .kind = ALL,
     .words = w69,
     .placements = p69,
     .message = "a zone's prompt let go not found: player 1 leaving a zone can end player 2's close-up"},
    {.number = "70",
     .kind = ALL,
     .words = {},
     .placements = p70,
     .message =
         "a prompt's use not found: player 1's press just after player 2's close-up can go to player 2"},
    {.number = "71",
     .kind = ALL,
     .words = w71,
     .placements = p71,
     .message = "an enchanted thing's look not found: player 2 may enchant only once"},
    {.number = "72",
     .kind = ALL,
     .words = w72,
     .placements = p72,
     .message = "the spells' signs not found: player 2's show over player 1"},
    {.number = "73",
     .kind = ALL,
     .words = w73,
     .placements = p73,
     .message = "the things' find not found: one lasting spell for both players"},
    {.number = "74",
     .kind = ALL,
     .words = {},
     .placements = p74,
     .topic = "runes",
     .message = "the effects' spawn 0x8014152C is taken: no flames on the runes",
     .runs = runes_3d},
    {.number = "75", .kind = ALL, .words = {}, .placements = p75, .after = streak_watch},
    {.number = "76",
     .kind = ALL,
     .words = w76,
     .placements = p76,
     .message = "the spells' update not found: player 2's spells act on player 1"},
};

}  // namespace

// A view of the static table, valid for the life of the program. coop_install runs these groups
// before the second table's, so a group there can ask run.placed about a number here, while one
// here would get false for a number there. describe() also walks this table to put a name to a
// hook it finds.
std::span<const CoopGroup> coop_groups_first() { return GROUPS; }
