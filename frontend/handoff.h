// Choices that only a new process can take up (the guest-memory size of
// separate co-op rooms, the disc, the title screen reached once) are handed
// to the next start in environment variables; start_again then replaces the
// process with a new run of the program. program_main reads them back after
// the launcher and before guest memory exists, in the order
// handoff_quickload_mode, handoff_room_env, handoff_title_resume. Main
// thread, except rooms_need_restart and take_pick_answer (also the game
// thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Guest-memory sizes of quick states: without and with separate rooms.
inline constexpr uint32_t MEMORY_SIZE_SOLO = 0x3000000;
inline constexpr uint32_t MEMORY_SIZE_ROOMS = 0x3800000;

// Keeps the user's room choices (the *_ASKED variables) and sets
// KV_ROOM_SLOTS and KV_COOP_STAY for this run from the co-op setting; true
// when KV_ROOM_SLOTS went from set to unset or the other way, which needs a
// restart.
bool handoff_room_env();
// Whether co-op should use separate rooms.
bool separate_rooms_wanted();
// Whether a run with co-op `coop` needs another memory size than this one.
bool rooms_need_restart(bool coop);
// Plays co-op for this run when the state named by KV_QUICKLOAD was made in
// co-op with separate rooms, solo when it was made without (settings.ini
// keeps its own value).
void handoff_quickload_mode();
// After a restart for the title's Start Game or Load Game: boots from the
// kept title state of the right memory size, or makes it fresh.
void handoff_title_resume();

// The Solo / Co-op answer: bit 0 co-op, the bits above the title row it is
// for; -1 when empty.
void post_pick_answer(int32_t answer);
// Takes the answer, leaving the slot empty.
int32_t take_pick_answer();

// The disc accepted at start-up; start_again passes it on in KV_ISO.
std::string& chosen_disc_path();

// Saves the settings and replaces the process with a new run of the program
// with the kept arguments, handing over the title row ("start" or "load") or
// the quick state to load. Returns only when the restart failed; the process
// then goes on as it was.
void start_again(const char* title_target, const char* state_path);

// One argument as a Windows command line must hold it for the program to get
// it back unchanged (for a restart on Windows, where the runtime joins the
// vector into one line).
std::string quote_windows_argument(std::string_view argument);
