// The start-up hand-off and the restart. The variables pass unchanged to the
// replaced process; the *_ASKED copies remember the user's own room choices
// through any number of restarts.
#include "frontend/handoff.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "machine/diag/log_tee.h"
#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "platform/process.h"

namespace {

// Written by the pick page on the main thread, exchanged by the pad reading
// on the game thread.
std::atomic<int32_t> pick_answer{-1};

bool is_set(const char* name) { return env_get(name) != nullptr; }

const char* non_empty(const char* name) {
  const char* value = env_get(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A value other than exactly "0" means on.
bool means_on(const char* value) { return std::strcmp(value, "0") != 0; }

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

// For each pair the user's wish is kept in the asked variable and the plain one is worked out from
// it again at each start. With none of the four set and co-op on, the asked ones become "2" and
// "1", the plain ones copy them, and the result is true because KV_ROOM_SLOTS was unset before.
bool handoff_room_env() {
  // Read before the loop, which overwrites the variable; the return value rests on this
  // comparison.
  const bool before = is_set("KV_ROOM_SLOTS");
  // Taken once over all four variables, so a user who set only KV_COOP_STAY gets no fallback for
  // the rooms either, in agreement with separate_rooms_wanted.
  const bool any =
      before || is_set("KV_ROOM_SLOTS_ASKED") || is_set("KV_COOP_STAY") || is_set("KV_COOP_STAY_ASKED");
  struct Pair {
    const char* plain;
    const char* asked;
    const char* fallback;  // when the user set none of the four
  };
  // With nothing given, co-op gets separate rooms and the stay mode.
  static const Pair kPairs[2] = {{"KV_ROOM_SLOTS", "KV_ROOM_SLOTS_ASKED", "2"},
                                 {"KV_COOP_STAY", "KV_COOP_STAY_ASKED", "1"}};
  for (const Pair& pair : kPairs) {
    if (!any) env_put(pair.asked, pair.fallback);
    // Copied only while no asked value exists: after a restart the plain variable holds what the
    // last run worked out, not the user's choice. The std::string keeps the text independent of
    // the environment while that is being changed.
    if (is_set(pair.plain) && !is_set(pair.asked))
      env_put(pair.asked, std::string(env_get(pair.plain)).c_str());
    const char* asked = env_get(pair.asked);
    if (asked != nullptr && settings.mod_coop && means_on(asked)) {
      env_put(pair.plain, std::string(asked).c_str());
    } else {
      // An empty value is how this file switches a variable off; the comparison below counts on
      // is_set then finding nothing.
      env_put(pair.plain, "");
    }
  }
  const bool after = is_set("KV_ROOM_SLOTS");
  if (after == before) return false;
  log_topic("rooms", "separate rooms %s for this run: co-op is %s", on_off(after), on_off(settings.mod_coop));
  return true;
}

// Gives the answer handoff_room_env would reach for co-op, without writing anything, so it can
// also be asked before that function has run, as handoff_quickload_mode does.
bool separate_rooms_wanted() {
  if (is_set("KV_ROOM_SLOTS")) {
    const char* asked = env_get("KV_ROOM_SLOTS_ASKED");
    return means_on(asked != nullptr ? asked : env_get("KV_ROOM_SLOTS"));
  }
  const char* asked = env_get("KV_ROOM_SLOTS_ASKED");
  if (!is_set("KV_COOP_STAY") && asked == nullptr && !is_set("KV_COOP_STAY_ASKED")) return true;
  // A stay choice alone means no separate rooms.
  return asked != nullptr && means_on(asked);
}

// Solo never uses the rooms, so a solo choice in a run with KV_ROOM_SLOTS set needs a restart, as
// does co-op with rooms wanted in a run without it. Co-op with the rooms asked as "0" needs none
// when the variable is unset.
bool rooms_need_restart(bool coop) { return (coop && separate_rooms_wanted()) != is_set("KV_ROOM_SLOTS"); }

void handoff_quickload_mode() {
  const char* given = non_empty("KV_QUICKLOAD");
  if (given == nullptr) return;
  const std::string path = given;
  const uint32_t size = quick_state_memory_size(path.c_str());
  if (size == 0) {
    log_topic("rooms", "%s: no memory size read, co-op as settings.ini says (%s)", path.c_str(),
              on_off(settings.mod_coop));
    return;
  }
  // Any other size that could be read counts as a state without separate rooms.
  const bool coop = size == MEMORY_SIZE_ROOMS;
  if (settings.mod_coop == coop) return;
  // A co-op game without separate rooms also has the smaller memory.
  if (!coop && !separate_rooms_wanted()) return;
  // Must come before handoff_room_env, which derives the room variables from settings.mod_coop.
  override_coop_for_run(coop);
  apply_settings();
  // This only words the log line; the mode itself was decided by the memory size above.
  const bool made_in_coop = quick_state_is_coop(path.c_str()) == 1;
  const char* kind = coop ? "co-op" : (made_in_coop ? "co-op (before the separate rooms)" : "solo");
  const char* plays = coop ? "co-op" : (made_in_coop ? "solo, player 2 out of the way" : "solo");
  log_topic("rooms", "%s is a %s state (%u MB): this run plays %s (settings.ini keeps mod_coop = %d)",
            path.c_str(), kind, coop ? 56u : size >> 20, plays, settings.mod_coop_saved);
}

void handoff_title_resume() {
  const char* target = non_empty("KV_TITLE_RESUME");
  if (target == nullptr) return;
  const std::string row = target;
  // A state the user named wins over the kept title state.
  if (const char* given = env_get("KV_QUICKLOAD")) {
    log_topic("title", "started again for %s, from the given state %s", row.c_str(), given);
    return;
  }
  // Tells this run's memory size only once handoff_room_env has settled the variable.
  const bool rooms = is_set("KV_ROOM_SLOTS");
  const char* path = rooms ? "saves/title-rooms.state" : "saves/title.state";
  const uint32_t expected = rooms ? MEMORY_SIZE_ROOMS : MEMORY_SIZE_SOLO;
  const uint32_t size = quick_state_memory_size(path);
  // Only an exact match is loaded: a run with rooms expects 0x3800000 bytes (56 MB) and turns down
  // a title state of 0x3000000 (48 MB).
  if (size == expected) {
    env_put("KV_QUICKLOAD", path);
    log_topic("title", "started again for %s: the title from %s", row.c_str(), path);
    return;
  }
  env_put("KV_SKIP_INTRO", "1");
  env_put("KV_TITLE_STATE", path);
  const char* reason =
      size == 0 ? "is not there" : (size < expected ? "is from a smaller memory" : "is from a larger memory");
  log_topic("title", "started again for %s: %s %s, so the title is made fresh (the start-up passed over)",
            row.c_str(), path, reason);
}

// A second answer posted before the first is taken replaces it; there is one slot, not a queue.
void post_pick_answer(int32_t answer) { pick_answer.exchange(answer); }

// Reading and emptying are one atomic step, so an answer cannot be taken twice.
int32_t take_pick_answer() { return pick_answer.exchange(-1); }

std::string& chosen_disc_path() {
  static std::string path;  // main thread
  return path;
}

// A state path takes precedence over a title target; with both null this is a plain restart. The
// settings are saved first because nothing held only in memory outlives the replaced process.
void start_again(const char* title_target, const char* state_path) {
  save_settings();
  // The environment passes to the new process, so hand-over values of an earlier restart have to
  // go first. A leftover KV_QUICKLOAD, for one, would make handoff_title_resume keep that state
  // instead of the title.
  for (const char* name :
       {"KV_QUICKLOAD", "KV_SKIP_INTRO", "KV_TITLE_STATE", "KV_TITLE_RESUME", "KV_STATE_RESUME"}) {
    env_put(name, "");
  }
  const std::string& disc = chosen_disc_path();
  const char* disc_shown = disc.empty() ? "as given" : disc.c_str();
  if (state_path != nullptr) {
    env_put("KV_QUICKLOAD", state_path);
    env_put("KV_STATE_RESUME", state_path);
    if (!disc.empty()) env_put("KV_ISO", disc.c_str());
    log_topic("frontend", "starting again to load %s, made in the other mode (the same log goes on; disc %s)",
              state_path, disc_shown);
  } else if (title_target != nullptr) {
    env_put("KV_TITLE_RESUME", title_target);
    if (!disc.empty()) env_put("KV_ISO", disc.c_str());
    log_topic("frontend", "starting again for %s (the same log goes on; disc %s)",
              std::strcmp(title_target, "load") == 0 ? "Load Game" : "Start Game", disc_shown);
  } else {
    log_topic("frontend", "starting again (the same log goes on)");
  }

  // The new image writes to the streams directly; the tee's pipes close on
  // the exec.
  log_tee_restore();
  const std::vector<std::string>& kept = kept_argv();
  if (!kept.empty()) {
    // The argument vector needs writable strings. The pointers are taken once `copies` is
    // complete, since growing it could move them, and the list ends in a null pointer.
    std::vector<std::string> copies(kept.begin(), kept.end());
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    process_replace(argv[0], argv.data());
  }

  // Reached only when the process was not replaced: the log tee is put back and the request
  // withdrawn, so that a later restart or reader does not find it.
  log_tee_reinstall();
  env_put("KV_TITLE_RESUME", "");
  if (state_path != nullptr) {
    env_put("KV_QUICKLOAD", "");
    env_put("KV_STATE_RESUME", "");
  }
  log_topic("frontend", "restart failed");
}

std::string quote_windows_argument(std::string_view argument) {
  // An empty argument still gets its quotes, as it would otherwise vanish from the line. C:\dump
  // passes unchanged, since its backslash stands before no quote.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      // Held back until the next character shows whether the run stands before a quote.
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each must be doubled and
    // the quote escaped.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(2 * backslashes, '\\');  // before the closing quote
  out += '"';
  return out;
}
