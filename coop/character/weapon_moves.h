// Weapon moves: a weapon's moves exist only in the packs of the characters
// that use it in the game. A player's character holding a weapon whose moves
// its own pack lacks (or has unlike the weapon's owner's) plays them from the
// weapon's home character's pack, loaded into a weapon slot and fitted to the
// holder's bones: matched by name, bones turned too far from the home's rest
// pose held in the holder's pose. Game thread.
#pragma once

#include <cstdint>
#include <span>

struct Machine;

// The bone-name words of a model's bones (the words the game's bone records
// carry at +64) and their rest rotations (x, y, z, w scaled by 16384). The
// game's own tables come from its models; until they are given a model has
// none. The lengths are the game's: a table of another length is refused.
struct BoneNameTable {
  std::span<const uint32_t> names;
  std::span<const int16_t> rest;  // four a bone, or empty
};
uint32_t character_bone_names_length(int32_t model);
bool character_bone_names_set(int32_t model, std::span<const uint32_t> names, std::span<const int16_t> rest);
const BoneNameTable* character_bone_names(int32_t model);

// The weapon part to play from the home's pack (the home in `home`); -1 when
// the holder's own moves serve, -2 when the weapon check does not apply.
int32_t coop_weapon_move_part(Machine* m, uint32_t player_object, int32_t holder, int32_t part,
                              int32_t* home);
int32_t coop_copy_original(Machine* m, uint32_t copy);
int32_t coop_weapon_home_override(Machine* m, uint32_t player_object, int32_t holder, int32_t item);
bool coop_parts_alike(Machine* m, int32_t model, int32_t other, int32_t part);
bool coop_item_part_family(Machine* m, int32_t model, int32_t item, int32_t index);
// A rest rotation against a pose: turned too far past 45 degrees.
bool coop_bone_turned(const int16_t rest[4], float x, float y, float z, float w);

// The per-frame check of a player's weapon moves.
void coop_weapon_moves_check(Machine* m, uint32_t player_object, int player);

void weapon_moves_reset();
