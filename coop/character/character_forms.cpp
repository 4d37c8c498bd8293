// The character kinds and forms (see character_forms.h).
#include "coop/character/character_forms.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "sdk/upper_hooks.h"

namespace {

// The position in this table is the character index 0..11, and character numbers are one higher:
// model 150 sits at index 3 and is character 4. CHARACTER_TYPES and CHARACTER_NAMES are read with
// the same index, so the three tables must keep one order.
constexpr std::array<int16_t, 12> OWN_MODELS = {0, 70, 85, 150, 18, 73, 74, 76, 75, 69, 81, 9};
// The twelve own models plus 119 to 122. Only membership is asked of it, so the order carries no
// meaning.
constexpr std::array<int16_t, 16> PLAYABLE_MODELS = {0,  9,  18, 69,  70,  73,  74,  75,
                                                     76, 81, 85, 119, 120, 121, 122, 150};
// Indexed by chapter 0..16. The bytes hold models up to 255; a higher one would need a wider
// element type.
constexpr std::array<uint8_t, 17> CHAPTER_MODELS = {9,  0,  70, 85, 150, 18, 73, 74, 76,
                                                    69, 75, 81, 9,  9,   9,  75, 9};
constexpr std::array<int16_t, 12> CHARACTER_TYPES = {1, 49, 46, 27, 44, 55, 47, 54, 45, 53, 48, 26};
// The names are the game's; these stand in for log lines.
constexpr std::array<const char*, 12> CHARACTER_NAMES = {
    "the first character", "the second character", "the third character",    "the fourth character",
    "the fifth character", "the sixth character",  "the seventh character",  "the eighth character",
    "the ninth character", "the tenth character",  "the eleventh character", "the twelfth character"};

// model, owner, form, name, chapter, scene, source body, body, weapon set,
// held-pose pack, sparkle, only for.
constexpr std::array<CharacterForm, CHARACTER_FORM_COUNT> FORMS = {{
    {0, 0, 1, "form 1-1", 13, -1, 86, 86, -1, 86, 0, 0},
    {70, 1, 1, "form 2-1", 13, -1, 142, 142, 5, -1, 1, 0},
    {70, 1, 2, "form 2-2", 0, 25, 37, 114, -1, -1, 0, 0},
    {85, 2, 1, "form 3-1", 13, -1, 143, 143, 6, -1, 1, 0},
    {85, 2, 2, "form 3-2", 0, 13, 39, 136, -1, -1, 0, 0},
    {85, 2, 3, "form 3-3", 7, -1, 137, 137, -1, -1, 0, 0},
    {150, 3, 1, "form 4-1", 13, -1, 144, 144, 14, -1, 1, 0},
    {18, 4, 1, "form 5-1", 0, -1, 140, 140, -1, -1, 1, 0},
    {74, 6, 1, "form 7-1", 13, -1, 146, 146, 5, -1, 1, 0},
    {74, 6, 2, "form 7-2", 7, 30, 38, 126, -1, -1, 0, 0},
    {74, 6, 3, "form 7-3", 7, 108, 38, 127, -1, -1, 0, 0},
    {74, 6, 4, "form 7-4", 7, 30, 37, 129, -1, -1, 0, 0},
    {76, 7, 1, "form 8-1", 13, -1, 147, 147, 14, -1, 1, 0},
    {69, 9, 1, "form 10-1", 17, 77, 39, 113, -1, -1, 1, 0},
    {9, 11, 2, "form 4-2", 4, 14, 36, 115, -1, -1, 0, 4},
    {9, 11, 3, "form 4-3", 0, 15, 38, 116, -1, -1, 1, 4},
    {9, 11, 4, "form 4-4", 0, 15, 37, 130, -1, -1, 1, 4},
    {74, 6, 5, "form 7-5", 0, 5, 37, 131, -1, -1, 0, 0},
    {70, 1, 3, "form 2-3", 5, -1, 107, 132, -1, -1, 0, 0},
    {69, 9, 2, "form 10-2", 5, -1, 108, 133, -1, -1, 0, 0},
    {69, 9, 3, "form 10-3", 5, -1, 109, 135, -1, -1, 0, 0},
    {70, 1, 4, "form 2-4", 0, -1, 154, 138, -1, -1, 1, 0},
}};

// The working copy that lookups search and hand out pointers into. KV_COSTUME_TRY changes rows
// here, while FORMS keeps the values a reset restores.
std::array<CharacterForm, CHARACTER_FORM_COUNT> forms = FORMS;  // game thread

// A switch read as a plain decimal number: `unset` when absent.
int32_t env_number(const char* name, int32_t unset) {
  // Text with no leading number reads as 0, not as unset, and 0 is a real model.
  const char* v = std::getenv(name);
  return v != nullptr ? static_cast<int32_t>(std::atol(v)) : unset;
}

// Four bits per character, character 1 in the lowest. With mask 0x230, character 2 shifts by 4 and
// gets 3, and character 3 shifts by 8 and gets 2. The character must be at least 1, or the shift
// count turns negative; callers make sure of that first.
int32_t mask_form(int64_t mask, int32_t character) {
  return static_cast<int32_t>((static_cast<uint64_t>(mask) >> (4 * (character - 1))) & 0xF);
}

// KV_PLAYER_MODEL, read at its first use: -2 when unset.
int32_t player_model_switch() {
  CharacterKindsState& k = character_kinds;
  // The result is kept, so a later change of the variable goes unseen until character_kinds_reset
  // puts -3 back.
  if (k.player_model_switch == -3) k.player_model_switch = env_number("KV_PLAYER_MODEL", -2);
  return k.player_model_switch;
}

// Player 1's substitution: the switch when not negative, else their choice.
int32_t p1_substitution() {
  const int32_t v = player_model_switch();
  if (v >= 0) return v;
  return character_model_for(sdk_player_character(0), sdk_player_costume(0));
}

void read_costume_switches() {
  CharacterKindsState& k = character_kinds;
  if (k.costume_read) return;
  k.costume_read = true;
  int a = 0, b = 0;
  const char* v = std::getenv("KV_COSTUME");
  // Both numbers are needed: "2" alone leaves both players on their masks. A 0 is an override too:
  // "0,3" puts player 1 in no form, since no row has form 0, and player 2 in form 3.
  if (v != nullptr && std::sscanf(v, "%d,%d", &a, &b) == 2) {
    k.costume[0] = a;
    k.costume[1] = b;
  } else {
    k.costume[0] = k.costume[1] = -1;
  }
  int model = 0, form = 0, chapter = 0, scene = 0, source = 0;
  const char* t = std::getenv("KV_COSTUME_TRY");
  if (t != nullptr && std::sscanf(t, "%d,%d,%d,%d,%d", &model, &form, &chapter, &scene, &source) == 5) {
    for (CharacterForm& row : forms) {
      // Model and form pick the row and stay as they are, as does its body number; only where the
      // body is loaded from changes, and the weapon set is dropped.
      if (row.model != model || row.form != form) continue;
      row.chapter = chapter;
      row.scene = scene;
      row.source_body = source;
      row.weapon_set = -1;
    }
  }
}

}  // namespace

std::span<CharacterForm> character_forms() { return forms; }

int32_t character_form_index(const CharacterForm* form) {
  // A row is known by its address, so a copy of a row gives -1 even when its fields are equal.
  if (form == nullptr || form < forms.data() || form >= forms.data() + forms.size()) return -1;
  return static_cast<int32_t>(form - forms.data());
}

bool is_player_character_model(int32_t model) {
  return std::find(PLAYABLE_MODELS.begin(), PLAYABLE_MODELS.end(), model) != PLAYABLE_MODELS.end();
}

bool is_own_character_model(int32_t model) { return character_index_of_model(model) >= 0; }

int32_t coop_character_default_model(int32_t character) {
  return character >= 1 && character <= 12 ? OWN_MODELS[static_cast<size_t>(character - 1)] : -1;
}

int32_t character_index_of_model(int32_t model) {
  for (size_t i = 0; i < OWN_MODELS.size(); ++i)
    if (OWN_MODELS[i] == model) return static_cast<int32_t>(i);
  return -1;
}

int32_t chapter_character_model(int32_t chapter) {
  return chapter >= 0 && chapter <= 16 ? CHAPTER_MODELS[static_cast<size_t>(chapter)] : 9;
}

int32_t character_type_of(int32_t index) {
  return index >= 0 && index < 12 ? CHARACTER_TYPES[static_cast<size_t>(index)] : -1;
}

// A model outside the twelve gives index -1, which character_type_of passes on as -1.
int32_t chapter_character_type(int32_t model) { return character_type_of(character_index_of_model(model)); }

const char* character_model_name(int32_t model) {
  const int32_t i = character_index_of_model(model);
  return i >= 0 ? CHARACTER_NAMES[static_cast<size_t>(i)] : "another";
}

int32_t character_model_for(int32_t character, int64_t mask) {
  if (character < 1 || character > 12) return -1;
  const int32_t f = mask_form(mask, character);
  // Only rows reserved for one character can change the model. With mask 0x3000, character 4 has
  // form 3 and gets model 9 from its reserved row; with 0x1000 no reserved row matches, and its
  // own model 150 is returned.
  for (const CharacterForm& row : forms)
    if (row.only_for == character && row.form == f) return row.model;
  return coop_character_default_model(character);
}

int32_t coop_p1_model() { return p1_substitution(); }

int32_t coop_p2_model_asked() {
  // Looked up at each call and ahead of the co-op test, so it works with co-op off, and a negative
  // value means no model even when player 2 has chosen a character.
  if (std::getenv("KV_COOP_P2_KIND") != nullptr) return env_number("KV_COOP_P2_KIND", -1);
  const int32_t c = sdk_player_character(1);
  if (coop_state.mod_coop != 0 && c >= 1 && c <= 12) return character_model_for(c, sdk_player_costume(1));
  return -1;
}

int32_t coop_p2_kind() {
  const int32_t v = coop_p2_model_asked();
  const int32_t chapter = coop_state.chapter_character;
  int32_t m = player_model_switch();
  if (m < 0) {
    const int32_t chosen = character_model_for(sdk_player_character(0), sdk_player_costume(0));
    // Without a choice player 1 plays the chapter's character, so that is the model player 2 is
    // compared with.
    m = chosen < 0 ? chapter : chosen;
  }
  // A separate kind is reported only when it differs from both the chapter's model and player 1's.
  // With chapter model 9 and player 1 on 0, asking for 70 gives 70, while asking for 0 or 9 gives
  // -1.
  if (v < 0 || chapter < 0 || v == chapter || v == m) return -1;
  return v;
}

const CharacterForm* coop_character_model(int player) {
  read_costume_switches();
  if (player != 0 && player != 1) return nullptr;
  if (player == 1 && coop_state.mod_coop == 0) return nullptr;
  const int32_t asked = player == 0 ? coop_p1_model() : coop_p2_model_asked();
  const int32_t c = sdk_player_character(player);
  const int64_t mask = sdk_player_costume(player);
  int32_t index = -1;
  // When the model comes from the player's own choice, the form bits are those of the chosen
  // character, not of the model's owner. Character 4 in form 3 wears model 9, which belongs to
  // index 11; going by the model would read character 12's bits instead.
  if (asked >= 0 && character_model_for(c, mask) == asked) {
    index = c - 1;
  } else {
    // A model forced by a switch uses the bits of the character that owns it. Models 119 to 122
    // have no owner among the twelve, so they end in null below.
    index = character_index_of_model(asked);
  }
  if (index < 0) return nullptr;
  const int32_t kept = character_kinds.costume[player];
  const int32_t form = kept >= 0 ? kept : mask_form(mask, index + 1);
  for (const CharacterForm& row : forms) {
    if (row.model != asked || row.form != form) continue;
    // A reserved row is refused to other characters: character 12 also plays model 9, but form 3
    // in its bits yields no form. A form set through KV_COSTUME skips this test.
    if (kept < 0 && row.only_for != 0 && row.only_for != c) return nullptr;
    return &row;
  }
  return nullptr;
}

// Goes by what the object holds in memory, not by the settings, so the answer can differ from
// coop_character_model. A row matches when the object's model equals the row's and its body
// pointer equals the table entry filed under the row's body number.
const CharacterForm* coop_form_record_of(Machine* m, uint32_t object) {
  if (object == 0 || !coop_pointer_ok(m, object, 584) || !coop_r13_valid(m)) return nullptr;
  const int32_t model = static_cast<int32_t>(coop_read32(m, object + 580));
  const uint32_t body = coop_read32(m, object + 60);
  const uint32_t table = coop_sdata_read(m, -26452);
  if (!coop_pointer_ok(m, table, 8) || coop_read32(m, table + 4) != 1717) return nullptr;
  const uint32_t count = coop_read32(m, table);
  for (const CharacterForm& row : forms) {
    if (row.model != model || row.body < 0 || static_cast<uint32_t>(row.body) >= count) continue;
    // Entries are eight bytes each after an eight-byte header, so body 86 is read at table + 696.
    // The zero test below keeps an empty entry from matching an object with no body.
    const uint32_t entry = coop_read32(m, table + 8 + 8 * static_cast<uint32_t>(row.body));
    if (entry != 0 && entry == body) return &row;
  }
  return nullptr;
}

const CharacterForm* coop_form_record_of_owner(Machine* m, uint32_t object) {
  if (object == 0 || !coop_pointer_ok(m, object + 52, 4)) return nullptr;
  return coop_form_record_of(m, coop_read32(m, object + 52));
}

void coop_form_sparkle_note(int player, uint32_t effect) {
  if (player == 0 || player == 1) character_kinds.sparkle[player] = effect;
}

void coop_form_sparkle_end(Machine* m, int player) {
  if (player != 0 && player != 1) return;
  const uint32_t e = character_kinds.sparkle[player];
  // Forgotten before the checks, so a noted effect is handled at most once, even when a check
  // below returns early.
  character_kinds.sparkle[player] = 0;
  if (!coop_pointer_ok(m, e, 336)) return;
  // The memory may hold something else by now, so the flag, the word at +332 and the player's tag
  // at +12 (65000 or 65001) must all match before anything is written. A value at +10 already at
  // 65000 or above is left alone.
  if ((coop_read16(m, e + 34) & 4) == 0 || coop_read32(m, e + 332) != 0x8018ED60) return;
  if (coop_read16(m, e + 12) != 65000 + player || coop_read16(m, e + 10) > 64999) return;
  coop_write16(m, e + 10, 65000);
}

void character_kinds_reset() {
  // Assigned in place: row pointers handed out earlier stay valid but see the original values
  // again. Clearing the state also drops noted sparkle effects without ending them, so
  // coop_form_sparkle_end has to come first where that matters.
  forms = FORMS;
  character_kinds = {};
}
