// Fitting moves to another body: a form's body (or a weapon's home
// character) has its own skeleton, while the moves the game plays are made
// for another one. Bones are matched by name, then by place; the matched
// bones of a form take their match's name, and when a move starts its track
// table is rebuilt for the skeleton that plays it, holding unmatched bones
// in a kept pose. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;
struct CharacterForm;

// The game's bone record (80 bytes): a 3x4 matrix of f32 at +12 (rows at
// +12, +28, +44; the translation column at +24, +40, +56), the name word at
// +64, the parent index (u16) at +76.
inline constexpr uint32_t BONE_RECORD_SIZE = 80;
inline constexpr uint32_t BONE_MAP_MAX = 127;
inline constexpr uint32_t BONE_HEAD_NAME = 0xAD886CCC;
inline constexpr uint32_t BONE_NECK_NAME = 0xB4877DD4;

// A form body's bones against the own body's, per character index.
struct BoneMap {
  uint32_t form_body;
  uint32_t own_body;
  uint32_t form_count;  // 0 when either count is past BONE_MAP_MAX
  uint32_t own_count;
  int32_t own_index[128];  // -1 none
};
inline BoneMap bone_maps[12] = {};
void bone_map_forget(int32_t index);

struct Quaternion {
  float x, y, z, w;
};
// A bone's rotation relative to its parent (or its own when it has none),
// from its matrix rows, normalised.
Quaternion coop_bone_pose(Machine* m, uint32_t bones, uint32_t count, uint32_t bone);

void coop_fit_moves_to_body(Machine* m, const CharacterForm& form, uint32_t body, uint32_t own);
// The form a character object wears, fitting its moves when its skeleton
// differs from the own body's; null when there is none to fit.
const CharacterForm* coop_form_fit(Machine* m, uint32_t object);
// The frame update's refresh: true when the object wears a fitted form,
// with the set data's bone count before (the own body's) and after.
bool coop_form_fit_counts(Machine* m, uint32_t object, uint16_t* own_count, uint16_t* form_count);

// What a weapon slot (0, 1, 7, 8) holds fitted to its holder.
struct FittedPoseCache {
  uint32_t holder;
  uint32_t holder_body;
  uint32_t area;  // set last: the cache is whole
  uint32_t home_model;
  uint32_t holder_model;
  uint32_t weapon_part;
  uint32_t bone_count;  // at most 95
  uint32_t home_names;
  int32_t home_index[128];
  uint8_t held[128][2];
  uint8_t held_key[128][2][12];
};
inline FittedPoseCache fitted_pose_caches[4] = {};
// The cache of a weapon slot (0, 1, 7, 8), null for any other.
FittedPoseCache* fitted_pose_cache(uint32_t slot);
void fitted_pose_cache_clear(uint32_t slot);

// The weapon branch of the move-set request: 1 answered from a weapon slot,
// 0 the request waits, -1 the own moves serve.
int32_t weapon_moves_want(Machine* m, uint32_t object, int player, int32_t model, int32_t part);

// The form-moves continuation: what the move-start hook left pending.
struct FormMovesPending {
  uint32_t return_address;  // 0 none
  int32_t kind;             // 1, 2 finishing record; 3..6 weapon cache 1..4; 7 the form case
  int32_t owner;
  int32_t held_pose_pack;
  uint32_t object;
  uint32_t record;
  uint32_t held_stage;    // 1 while the held pose's own move is started
  uint32_t saved_record;  // the started move's record meanwhile
};
inline FormMovesPending form_moves_pending = {};
bool coop_form_moves_fit(Machine* m);

// A finishing move's rotation key for another skeleton: the key's rotation q
// (x, y, z, w scaled by 16384) becomes that of Q^T R(q) S, with Q the source
// bone's rest rotation and S the target bone's (nine floats by rows; null
// for the identity).
void finishing_key_rotation(const int16_t key[4], const float* source_rest, const float* target_rest,
                            int16_t out[4]);

// Two random bodies laid in a small machine, the first fitted to the second
// (the fuzz targets' and the unit tests' entry).
int bone_fit_fuzz_one(const uint8_t* data, size_t size);

void body_fit_reset();
