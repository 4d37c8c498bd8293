// The character hooks (see character_hooks.h).
#include "coop/character/character_hooks.h"

#include <cstdlib>

#include "coop/character/character_forms.h"
#include "coop/character/player_bodies.h"
#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"

namespace {

// Steers the game into treating player 1 as the model coop_p1_model() gives, by changing guest
// registers and memory as characters are asked for, built, loaded and animated.
// chapter_character_hook stores the chapter's own character in coop_state, and the make,
// file-open, story-change and getter hooks later compare against that stored value. The hooks that
// can replace a routine answer through hook_run_guest_after: 1 lets the game's routine run with
// the registers as they now stand, 0 leaves it out.
constexpr uint32_t KEEP_RESUME = 0x7FFF0060;
constexpr uint32_t BODY_PARTS = 0x80308DB8;
constexpr uint32_t STORY_CHANGE_BODY = 0x80118A98;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// An unset variable gives -1, while text that is not a number gives 0, which a caller testing for
// >= 0 takes as a real 0.
int32_t env_number(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? static_cast<int32_t>(std::atol(v)) : -1;
}

// Player 1's substitution: -1 plays the chapter's own character.
int32_t m1() { return coop_p1_model(); }

void skip_with(Machine* m, uint32_t r3) {
  m->cpu.gpr[3] = r3;
  hook_run_guest_after = 0;
}

}  // namespace

void chapter_character_hook(Machine* m) {
  const int32_t chapter = static_cast<int32_t>(m->cpu.gpr[3]);
  const int32_t ch = chapter_character_model(chapter);
  // Stored before any substitution, so that the other hooks can still tell the chapter's character
  // from player 1's choice.
  coop_state.chapter_character = static_cast<int16_t>(ch);
  const int32_t p1 = m1();
  if (p1 < 0 || p1 == ch) return skip_with(m, static_cast<uint32_t>(ch));
  if (chapter != character_kinds.last_chapter_logged) {
    character_kinds.last_chapter_logged = chapter;
    log_topic("player", "chapter %u's character %d played as %d", static_cast<unsigned>(chapter), ch, p1);
  }
  skip_with(m, static_cast<uint32_t>(p1));
}

void player_make_hook(Machine* m) {
  hook_run_guest_after = 1;
  const uint32_t d = m->cpu.gpr[3];
  if (!coop_pointer_ok(m, d, 48)) return;
  const uint32_t table = coop_sdata_read(m, SDATA_BODY_TABLE);
  // The table is a count, PACK_MAGIC, then 8-byte entries whose first word is the body, 0 when
  // there is none. Without the magic the count stays 0 and no entry is read.
  const bool table_ok = coop_pointer_ok(m, table, 8) && coop_read32(m, table + 4) == PACK_MAGIC;
  const uint32_t count = table_ok ? coop_read32(m, table) : 0;
  if (env_set("KV_BODY_LIST")) {
    LogLine line("player");
    line.add("making type %d model %d; bodies:", static_cast<int32_t>(coop_read32(m, d + 16)),
             static_cast<int32_t>(coop_read32(m, d + 20)));
    for (uint32_t i = 0; i < count && i < 200; ++i) {
      const uint32_t body = coop_read32(m, table + 8 + 8 * i);
      if (body != 0) line.add(" %u(%08X,%u)", i, body, coop_read32(m, table + 12 + 8 * i));
    }
    line.write();
  }
  if (player_bodies.making_p2) return;
  const int32_t ch = coop_state.chapter_character;
  const int32_t p1 = m1();
  const int32_t type = static_cast<int32_t>(coop_read32(m, d + 16));
  int32_t model = static_cast<int32_t>(coop_read32(m, d + 20));
  if (ch >= 0) {
    const int32_t ch_type = chapter_character_type(ch);
    if (type == ch_type) {
      // Counts the characters made with the chapter character's type. The first (before = 0) is
      // player 1; a later one is taken as player 2 coming back from the save.
      const uint32_t before = character_kinds.player_type_made++;
      if (before != 0 && !env_set("KV_COOP_SAVE_P2_OFF")) {
        const int32_t asked = coop_p2_model_asked();
        // The model asked for player 2 wins, then player 1's, then the chapter's: asked -1, p1 5,
        // ch 3 gives 5, and with p1 also -1 it gives 3.
        const int32_t made = asked >= 0 ? asked : p1 >= 0 ? p1 : ch;
        log_topic("player", "player 2 from the save (saved as %d) made as %d", model, made);
        coop_write32(m, d + 20, static_cast<uint32_t>(made));
        player_body_slot_set(m, made, 1);
        return;
      }
    }
    // A save can hold another of the player's own characters. The local model is updated with the
    // descriptor, so the substitution test below sees the chapter's character.
    if (model != ch && is_own_character_model(model) && type == ch_type) {
      log_topic("player", "saved as %d, back to the chapter's %d", model, ch);
      model = ch;
      coop_write32(m, d + 20, static_cast<uint32_t>(ch));
    }
    if (p1 >= 0 && (model == ch || model == p1)) {
      coop_write32(m, d + 20, static_cast<uint32_t>(p1));
      // Files the chapter character's body under player 1's number, but only into an empty entry
      // and with both numbers inside the table. With ch 3 and p1 5, the two words at table + 32 go
      // to table + 48.
      if (table_ok && count > static_cast<uint32_t>(p1) && count > static_cast<uint32_t>(ch) &&
          coop_read32(m, table + 8 + 8 * static_cast<uint32_t>(p1)) == 0) {
        const uint32_t from = table + 8 + 8 * static_cast<uint32_t>(ch);
        const uint32_t to = table + 8 + 8 * static_cast<uint32_t>(p1);
        coop_write32(m, to, coop_read32(m, from));
        coop_write32(m, to + 4, coop_read32(m, from + 4));
        log_topic("player", "body of %d filed under %d (0x%08X)", ch, p1, coop_read32(m, from));
      }
      const int32_t kept_type = env_number("KV_PLAYER_TYPE");
      if (kept_type >= 0) coop_write32(m, d + 16, static_cast<uint32_t>(kept_type));
      log_topic("player", "made as %d (the chapter's %d)", p1, ch);
      player_body_slot_set(m, p1, 0);
      if (const CharacterForm* f = coop_character_model(0))
        log_topic("player", "player 1 wears %s's other body", f->name);
    }
  }
  // Makes the routine return to KEEP_RESUME instead of its caller. The real return address is kept
  // in actor_test, and a non-zero one there stops a second make from overwriting it.
  if (env_set("KV_PLAYER_KEEP") && actor_test.return_address == 0) {
    actor_test.return_address = m->cpu.lr;
    actor_test.keep_bits = static_cast<uint32_t>(env_number("KV_PLAYER_KEEP"));
    actor_test.kind_to_keep = static_cast<int16_t>(chapter_character_type(ch));
    m->cpu.lr = KEEP_RESUME;
  }
}

void player_body_part_hook(Machine* m) {
  hook_run_guest_after = 1;
  const int32_t p1 = m1();
  // Only the low 16 bits count, with sign: 0xFFFF is model -1.
  const int32_t model = static_cast<int16_t>(m->cpu.gpr[3] & 0xFFFF);
  if (p1 < 0 || model != p1 || !is_own_character_model(p1)) return;
  int32_t k = -1;
  // Finds the first chapter, 0 to 16, whose own character is player 1's model, because the parts
  // are listed by chapter: k = 4 reads BODY_PARTS + 16.
  for (int32_t c = 0; c <= 16 && k < 0; ++c)
    if (chapter_character_model(c) == p1) k = c;
  if (k < 0) return;
  const uint32_t part = coop_read32(m, BODY_PARTS + 4 * static_cast<uint32_t>(k));
  log_topic("player", "body part %u (chapter %d's) for %d, not %u", part, k, p1, m->cpu.gpr[4]);
  m->cpu.gpr[4] = part;
}

void player_file_open_hook(Machine* m) {
  hook_run_guest_after = 1;
  const int32_t ch = coop_state.chapter_character;
  // Only the call that returns to this address is redirected; other callers get the file they
  // named.
  if (m->cpu.lr != 0x80007848 || ch < 0) return;
  const int32_t p1 = m1();
  const int32_t target = p1 >= 0 ? p1 : ch;
  const int32_t model = static_cast<int16_t>(m->cpu.gpr[3] & 0xFFFF);
  if (model != ch && !is_own_character_model(model)) return;
  if (model == target) return;
  log_topic("player", "file %d opened for %d", target, model);
  m->cpu.gpr[3] = static_cast<uint32_t>(target);
}

void story_character_change_hook(Machine* m) {
  hook_run_guest_after = 1;
  const uint32_t lr = m->cpu.lr;
  const int32_t p1 = m1();
  const int32_t ch = coop_state.chapter_character;
  if ((lr != 0x8000CB2C && lr != 0x8000CB38 && lr != 0x8000CB40) || p1 < 0 || ch < 0 || ch == p1) return;
  hook_run_guest_after = 0;
  // The program counter tells which hooked routine was entered. The body change must still return
  // something, so r3 takes the word at offset 60 of its object; otherwise r3 stays as it came.
  if (m->cpu.pc == STORY_CHANGE_BODY) {
    if (m->cpu.gpr[4] != character_kinds.body_part_kept) {
      character_kinds.body_part_kept = m->cpu.gpr[4];
      log_topic("player", "the story's change of the player's body left out (%d is theirs)", p1);
    }
    m->cpu.gpr[3] = coop_read32(m, m->cpu.gpr[3] + 60);
  }
}

void scene_skip_hook(Machine* m) {
  hook_run_guest_after = 1;
  const uint32_t lr = m->cpu.lr;
  // A call returning to one of these six addresses is answered 1 without running the routine.
  for (uint32_t site : {0x80050614u, 0x80050620u, 0x8005062Cu, 0x80050800u, 0x8005080Cu, 0x80050818u}) {
    if (lr != site) continue;
    if (env_set("KV_SKIP_LOG")) log_topic("scene", "skip asked (lr 0x%08X)", lr);
    return skip_with(m, 1);
  }
}

void scene_skip_log(Machine* m) {
  log_topic("scene", "button 0x%X, end state %d, scene %u", m->cpu.gpr[3],
            int{static_cast<int8_t>(coop_read8(m, 0x80316498))}, unsigned{coop_read8(m, 0x8031649A)});
}

void player_model_getter_hook(Machine* m) {
  const uint32_t object = m->cpu.gpr[3];
  // Stands in for the getter fully: the game's routine is never run, and an unreadable object
  // answers 0.
  uint32_t answer = coop_pointer_ok(m, object + 0x244, 4) ? coop_read32(m, object + 0x244) : 0;
  const CoopState& s = coop_state;
  const int32_t ch = s.chapter_character;
  // This one caller is told the chapter's character, not the played model, when it asks about the
  // controlled character during player 2's turn or while that character has player 1's substitute
  // model.
  if (m->cpu.lr == 0x8000C7AC && ch >= 0 && coop_r13_valid(m) &&
      object == coop_sdata_read(m, SDATA_CONTROL)) {
    const bool p2_turn = s.mod_coop != 0 && s.p2_object != 0 && object == coop_read32(m, s.p2_object + 52);
    const int32_t p1 = m1();
    if (p2_turn || (p1 >= 0 && static_cast<int32_t>(answer) == p1)) answer = static_cast<uint32_t>(ch);
  }
  skip_with(m, answer);
}

void player_animation_hook(Machine* m) {
  hook_run_guest_after = 1;
  const uint32_t object = m->cpu.gpr[3];
  const uint32_t animation = m->cpu.gpr[4];
  const int32_t p1 = m1();
  const CoopState& s = coop_state;
  if (p1 < 0 && (s.mod_coop == 0 || s.p2_object == 0)) return;
  const uint32_t set = coop_read32(m, animation + 184);
  const uint32_t resource = set != 0 ? coop_read32(m, set + 4) : 0;
  const bool readable = coop_pointer_ok(m, resource, 288);
  if (env_set("KV_STREAM_LOG") && character_kinds.stream_lines < 40) {
    ++character_kinds.stream_lines;
    log_topic("play",
              "object 0x%08X animation 0x%08X set 0x%08X resource 0x%08X file %d offset 0x%X (lr 0x%08X)",
              object, animation, set, resource,
              readable ? static_cast<int32_t>(coop_read32(m, resource + 280)) : -9,
              readable ? coop_read32(m, resource + 284) : 0u, m->cpu.lr);
  }
  const bool empty = readable && coop_read32(m, resource + 280) == 0 && coop_read32(m, resource + 284) == 0;
  // The routine is left out in two cases: there is no set at all, or player 1 is substituted and
  // the set's resource has both file and offset 0. A set with an unreadable resource still runs.
  if (set != 0 && !(p1 >= 0 && empty)) return;
  hook_run_guest_after = 0;
  if (character_kinds.animations_passed < 8) {
    ++character_kinds.animations_passed;
    log_topic("player",
              "an animation the character does not have, passed over (0x%08X; object 0x%08X, lr 0x%08X)",
              resource, object, m->cpu.lr);
  }
}
