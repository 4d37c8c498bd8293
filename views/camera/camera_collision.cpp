// The camera's collision test through the game's three collision routines:
// the character's collision context, a swept segment record, and the hit
// test against the room. The segment and the answers live in scratch space
// just below the caller's stack, above the frames the guest calls make.
#include "views/camera/camera_collision.h"

#include <cmath>

#include "machine/cpu/guest_call.h"
#include "platform/log_line.h"
#include "views/camera/camera_internal.h"

namespace {

// Asks the game whether a wall lies between two points and returns the place it was hit. The input
// is checked first, then the context, segment and hit routines run in that order, since the last
// takes what the first two produced. Points are shifted by the character's offset on the way in
// and shifted back on the way out. A call that fails to return sets a frame number in the shared
// state, and tests before that frame answer clear at once.
constexpr uint32_t CONTEXT_ROUTINE = 0x80123F70;
constexpr uint32_t SEGMENT_ROUTINE = 0x801388CC;
constexpr uint32_t HIT_ROUTINE = 0x80130684;
constexpr uint32_t CALL_BUDGET = 200000;
constexpr uint64_t BACK_OFF_FRAMES = 300;
constexpr int LOGGED_HITS = 8;
constexpr float COORDINATE_LIMIT = 1000000.0f;
constexpr float SPAN_LIMIT = 20000.0f;
constexpr float RADIUS_LIMIT = 1000.0f;

struct CollisionState {
  uint64_t back_off_frame = 0;
  int hits_logged = 0;
};
CollisionState collision;

bool coordinates_ok(const float v[3]) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > COORDINATE_LIMIT) return false;
  }
  return true;
}

}  // namespace

// Clears the back-off as well as the count of logged hits, so tests run again at once.
void camera_collision_reset() { collision = CollisionState{}; }

bool camera_guest_call_or_back_off(Machine* m, uint32_t routine, const uint32_t* args, int count, double f1,
                                   uint32_t* out) {
  if (guest_call_limited(m, routine, args, count, f1, out, CALL_BUDGET)) return true;
  // A failure at frame 1000 stores 1300: frames up to 1299 are refused and 1300 tests again. The
  // back-off is read in camera_collision_test, not here.
  collision.back_off_frame = camera_frame(m) + BACK_OFF_FRAMES;
  log_topic("camera", "the game's collision test 0x%08X ran on: none for %llu frames", routine,
            static_cast<unsigned long long>(BACK_OFF_FRAMES));
  return false;
}

bool camera_collision_test(Machine* m, uint32_t object, const float from[3], const float to[3], float radius,
                           float hit[3]) {
  // The 624 bytes reach just past the offset vector read later at object + 612.
  if (!camera_pointer_ok(m, object, 624) || camera_frame(m) < collision.back_off_frame) return false;
  // Checking each point first keeps NaN and infinity out of the span subtraction below, where a
  // NaN would pass the comparison.
  if (!coordinates_ok(from) || !coordinates_ok(to)) return false;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(to[i] - from[i]) > SPAN_LIMIT) return false;
  }
  if (!std::isfinite(radius) || radius < 0.0f || radius >= RADIUS_LIMIT) return false;

  // Rounded down to 16 bytes, then split into two 16-byte slots for the points, 80 bytes for the
  // segment and 400 for the answer. With r1 at 0x80401238, s is 0x80401230 and the first point
  // goes to 0x80401030.
  const uint32_t s = m->cpu.gpr[1] & ~0xFu;
  const uint32_t segment_from = s - 512;
  const uint32_t segment_to = s - 496;
  const uint32_t segment = s - 480;
  const uint32_t answer = s - 400;
  if (!camera_pointer_ok(m, segment_from, 512)) return false;

  uint32_t context = 0;
  // A null context counts as clear and sets no back-off; only a call that did not return does.
  if (!camera_guest_call_or_back_off(m, CONTEXT_ROUTINE, &object, 1, 0.0, &context) || context == 0)
    return false;
  // The game's segment is in the character's own frame, `offset` from ours.
  const CameraVec3 offset = camera_read_vec(m, object + 612);
  if (!finite(offset) || std::fabs(offset.x) > COORDINATE_LIMIT || std::fabs(offset.y) > COORDINATE_LIMIT ||
      std::fabs(offset.z) > COORDINATE_LIMIT)
    return false;
  const CameraVec3 a = vec_from(from);
  const CameraVec3 b = vec_from(to);
  camera_write_vec(m, segment_from, a + offset);
  camera_write_vec(m, segment_to, b + offset);
  const uint32_t segment_args[3] = {segment, segment_from, segment_to};
  // The radius travels as the call's floating-point argument, not in the integer list.
  if (!camera_guest_call_or_back_off(m, SEGMENT_ROUTINE, segment_args, 3, radius, nullptr)) return false;
  const uint32_t hit_args[5] = {object, context, segment, answer, 0};
  uint32_t result = 0;
  if (!camera_guest_call_or_back_off(m, HIT_ROUTINE, hit_args, 5, 0.0, &result)) return false;
  if (result == 0) return false;

  const CameraVec3 point = camera_read_vec(m, answer);
  // Only the first 8 hits since a reset are logged; the second vector, 12 bytes into the answer,
  // is read for this line alone.
  if (camera_switches().log && collision.hits_logged < LOGGED_HITS) {
    ++collision.hits_logged;
    const CameraVec3 after = camera_read_vec(m, answer + 12);
    log_topic("camera",
              "hit 0x%08X: %.1f %.1f %.1f / %.1f %.1f %.1f (from %.1f %.1f %.1f to %.1f %.1f %.1f, offset "
              "%.1f %.1f "
              "%.1f)",
              result, point.x, point.y, point.z, after.x, after.y, after.z, a.x, a.y, a.z, b.x, b.y, b.z,
              offset.x, offset.y, offset.z);
  }
  const CameraVec3 at = point - offset;
  // A hit the game could not place is no hit the camera can use.
  if (!finite(at)) return false;
  // The caller's hit is written only here, so it keeps its old contents whenever the answer is
  // false.
  vec_store(at, hit);
  return true;
}

bool camera_collision_wrapper(Machine* m, const float from[3], const float to[3], float radius,
                              float hit[3]) {
  const uint32_t player = camera_player_object(m);
  // With no player object the answer is clear, and no guest call is made.
  return player != 0 && camera_collision_test(m, player, from, to, radius, hit);
}
