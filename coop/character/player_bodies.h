// The players' bodies: a chapter's level data holds only its own
// character's body, so a player on another character, or in a form, has
// theirs read from the disc through the game's own pack loader (a chain of
// loads driven by the body-load continuation), copied into one of four
// fixed guest areas and filed in the game's body table. Also the making of
// player 2 through the game's make routines, putting them aside while co-op
// is off, and a form body's weapon points and size. Game thread.
#pragma once

#include <cstdint>

struct Machine;
struct CharacterForm;

// The four body areas: player 1's other model, player 2's other model,
// player 1's form, player 2's form.
inline constexpr uint32_t BODY_AREA_P1 = 0x81C00000;
inline constexpr uint32_t BODY_AREA_P2 = 0x81E00000;
inline constexpr uint32_t BODY_AREA_P1_FORM = 0x81F00000;
inline constexpr uint32_t BODY_AREA_P2_FORM = 0x81F80000;
// Packs are read here by the game's loader; the move-set slots start here too.
inline constexpr uint32_t PACK_LOAD_ADDRESS = 0x81800000;
// A pack larger than this would run into player 1's body area.
inline constexpr uint32_t PACK_LOAD_LIMIT = 0x400000;
// The path handed to the pack loader: the gap between the last form track
// list and player 2's body area, which nothing else uses.
inline constexpr uint32_t PACK_PATH_SCRATCH = 0x81DFFE00;
inline constexpr uint32_t PACK_PATH_SCRATCH_SIZE = 0x200;
inline constexpr uint32_t GUEST_PACK_LOADER = 0x8013209C;
// Model 85's body is in a file of the disc's root folder of its own.
inline constexpr const char* MODEL_85_BODY_FILE = "/U_Cast85.bin";

// The game's body table (small-data word) and the magic of its packs.
inline constexpr int32_t SDATA_BODY_TABLE = -26452;
inline constexpr uint32_t PACK_MAGIC = 1717;

// The next step of the body chain after a load into `area` (0 at the
// start); true when another load was started.
bool coop_player_body_load(Machine* m, uint32_t area);
// A pack's child table (relative to the pack unless `absolute`), or 0.
uint32_t guest_pack_child(Machine* m, uint32_t pack, bool absolute);
bool coop_load_model_body(Machine* m, int32_t model, uint32_t area);
bool coop_load_form_body(Machine* m, const CharacterForm& form, uint32_t area);
// Points the guest at the game's pack loader for `path` (false, with a
// line, when the disc's file is missing or too large to load).
bool coop_start_pack_load(Machine* m, const char* path, int32_t source, int32_t target, uint32_t area);

// Keeps the body table's entry of `model` on the player's form body or on
// the character's own body.
void player_body_slot_set(Machine* m, int32_t model, int player);
// Hides the weapon pieces a form's body B has and the own body O lacks.
void coop_other_body_weapon(Machine* m, const CharacterForm& form, uint32_t body, uint32_t own);
// A player in a form gets their own body's radius back.
void coop_form_own_size(Machine* m, uint32_t player_object);
// Makes player 2 beside player 1's object through the game's routines.
void coop_make_p2(Machine* m, uint32_t p1);
// Moves player 2 out of the way (off) or back beside player 1.
void coop_p2_put_aside(Machine* m, uint32_t p1, bool off);
// One diagnostic line (or a few) about a player's object.
void coop_describe_object(Machine* m, const char* label, uint32_t object);

// The own body pointer last seen of character index 0..11 (0 unknown).
uint32_t coop_own_body(int32_t index);

struct OwnBodyEntry {
  uint32_t table;
  uint32_t body;
  uint32_t size;
};
struct PlayerBodiesState {
  OwnBodyEntry own[12] = {};
  bool making_p2 = false;  // the make hook leaves player 2's making alone
  int ram_dumped = 0;
};
inline PlayerBodiesState player_bodies = {};
void player_bodies_reset();
