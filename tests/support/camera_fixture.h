// The host camera's guest-memory fixture: a machine of the game's size with
// the game's small-data base, a synthetic player character (position, turn,
// skeleton of bone records, bone matrices, collision offset) behind the
// player pointer, the game camera's look-at call set up as the frame-sync
// hook hands it over (eye, up and target in guest memory, the caller's frame
// at r1), and the game's three collision routines as doubles that answer
// hits against planes the test sets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/coop_fixture.h"

namespace test_support {

struct Point3 {
  float x, y, z;
};

// A plane n·p = d that blocks every segment crossing it.
struct CollisionPlane {
  Point3 normal;
  float d;
};

class CameraFixture {
 public:
  static constexpr int16_t PLAYER_SLOT = -0x5200;
  static constexpr uint32_t PLAYER = 0x80700000;
  static constexpr uint32_t SKELETON = 0x80701000;
  static constexpr uint32_t BONES = 0x80702000;
  static constexpr uint32_t MATRICES = 0x80708000;
  static constexpr uint32_t CAMERA = 0x80710000;  // eye, then the field of view at +48
  static constexpr uint32_t UP = 0x80710100;
  static constexpr uint32_t TARGET = 0x80710200;
  static constexpr uint32_t CONTEXT = 0x80720000;
  static constexpr uint32_t CONTEXT_ROUTINE = 0x80123F70;
  static constexpr uint32_t SEGMENT_ROUTINE = 0x801388CC;
  static constexpr uint32_t HIT_ROUTINE = 0x80130684;

  CameraFixture();
  ~CameraFixture();
  CameraFixture(const CameraFixture&) = delete;
  CameraFixture& operator=(const CameraFixture&) = delete;

  Machine* get() { return machine_.get(); }
  GuestMemoryBuilder& memory() { return machine_.memory(); }
  ScopedEnv& env() { return machine_.env(); }
  void set_frame(uint64_t frame) { machine_.set_frame(frame); }

  // The player pointer in its small-data slot, the position and a turn
  // about the up axis that faces `heading` (radians from the world X axis).
  void player(Point3 position, float heading = 0.0f);
  void move_player(Point3 position);
  Point3 player_position();
  // The heading the player's turn quaternion faces now.
  float player_heading();
  // The character's collision offset (its words +612..+620).
  void collision_offset(Point3 offset);
  // A skeleton of 80-byte bone records: parents[i] is the index of bone
  // i's parent, -1 for a root; every scale 1.
  void skeleton(const std::vector<int>& parents);
  // Bone i's matrix at MATRICES + 48 i with the given translation.
  void bone_matrix(int bone, Point3 translation);

  // The look-at call: the game camera's eye, up, target and field of view in
  // guest memory, r4, r5 and r6 pointing at them, r1 at the caller's frame.
  void look_at(Point3 eye, Point3 target, Point3 up = {0, 0, 1}, float fov = 60.0f);
  // What the game's look-at routine now builds its matrix from (r4, r6).
  Point3 call_eye();
  Point3 call_target();

  // The three collision routines' doubles, placed as replace hooks.
  void place_collision_doubles();
  void planes(std::initializer_list<CollisionPlane> planes);
  // The routine (0, 1, 2 in call order) never returns: its budget runs out.
  void fail_routine(int routine, bool fail);
  void context_result(uint32_t context);
  int routine_calls(int routine) const;
  void clear_routine_calls();

 private:
  CoopMachine machine_;
};

}  // namespace test_support
