// First person while aiming draws only the player's arms: the skeleton is
// analysed once for its hands (a bone of three or more short fingers under
// a chain of single arm bones), and for one skinning of the player every
// other bone's scale is zeroed and then put back.
#include <algorithm>
#include <cstring>

#include "platform/log_line.h"
#include "views/camera/camera_body.h"
#include "views/camera/camera_internal.h"

namespace {

constexpr uint32_t RECORD = 80;
constexpr int MAX_HANDS = 8;
// A finger ends in a leaf within three single-child steps.
constexpr int FINGER_STEPS = 3;

struct Skeleton {
  int32_t n = 0;
  int32_t parent[CAMERA_MAX_BONES];
  int32_t children[CAMERA_MAX_BONES];
  int32_t inner[CAMERA_MAX_BONES];  // children that have children of their own
};

void read_skeleton(Machine* m, uint32_t bones, int32_t n, Skeleton* k) {
  k->n = n;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = camera_read32(m, bones + static_cast<uint32_t>(i) * RECORD + 60);
    int32_t index = -1;
    if (p >= bones && (p - bones) % RECORD == 0 && (p - bones) / RECORD < static_cast<uint32_t>(n)) {
      index = static_cast<int32_t>((p - bones) / RECORD);
    }
    k->parent[i] = index;
    k->children[i] = 0;
    k->inner[i] = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (k->parent[i] >= 0) ++k->children[k->parent[i]];
  }
  for (int32_t i = 0; i < n; ++i) {
    if (k->parent[i] >= 0 && k->children[i] > 0) ++k->inner[k->parent[i]];
  }
}

int32_t only_child(const Skeleton& k, int32_t bone) {
  for (int32_t i = 0; i < k.n; ++i) {
    if (k.parent[i] == bone) return i;
  }
  return -1;
}

bool is_finger(const Skeleton& k, int32_t bone) {
  int32_t at = bone;
  for (int step = 0; step < FINGER_STEPS && k.children[at] == 1; ++step) at = only_child(k, at);
  return k.children[at] == 0;
}

bool is_hand(const Skeleton& k, int32_t j) {
  if (k.children[j] < 3 || k.parent[j] < 0) return false;
  for (int32_t i = 0; i < k.n; ++i) {
    if (k.parent[i] == j && !is_finger(k, i)) return false;
  }
  // The arm above: parent, grandparent and great-grandparent each lead to
  // one limb only.
  int32_t up = k.parent[j];
  for (int level = 0; level < 3; ++level) {
    if (up < 0 || k.inner[up] != 1) return false;
    up = k.parent[up];
  }
  return true;
}

void mark_with_descendants(const Skeleton& k, int32_t bone, uint8_t* mark) {
  mark[bone] = 1;
  // Parents come before their children in the array.
  for (int32_t i = bone + 1; i < k.n; ++i) {
    if (k.parent[i] >= 0 && mark[k.parent[i]] != 0) mark[i] = 1;
  }
}

// Marks the arms of the skeleton; the number of arms marked.
int analyse_arms(const Skeleton& k, uint8_t* mark) {
  std::memset(mark, 0, CAMERA_MAX_BONES);
  const int32_t climb = std::clamp(camera_switches().arm_bones, 0, CAMERA_MAX_BONES);
  int hands = 0;
  int arms = 0;
  for (int32_t j = 0; j < k.n && hands < MAX_HANDS; ++j) {
    if (!is_hand(k, j)) continue;
    ++hands;
    int32_t at = j;
    for (int32_t step = 0; step < climb; ++step) {
      const int32_t p = k.parent[at];
      if (p < 0 || k.inner[p] != 1) break;
      at = p;
    }
    if (k.parent[at] < 0) continue;
    mark_with_descendants(k, at, mark);
    ++arms;
  }
  return arms;
}

}  // namespace

void camera_arms_collapse(Machine* m, uint32_t object) {
  CameraBodyState& b = camera_body_state;
  const CameraState& s = camera_state;
  // A collapse never outlives its draw: one left over is put back first.
  if (b.collapsed) camera_arms_restore(m);
  const uint32_t player = camera_player_object(m);
  if (player == 0 || object != player) return;
  const CameraSwitches& sw = camera_switches();
  if (!sw.arms_only && !(s.view_valid && s.mode == 3 && s.aiming && s.blend <= 0.0f)) return;
  const uint32_t skeleton = camera_read32(m, object + 60);
  if (!camera_pointer_ok(m, skeleton, 64)) return;
  const uint32_t bones = camera_read32(m, skeleton + 36);
  if (skeleton != b.arms_skeleton) {
    const int32_t n = camera_pointer_ok(m, bones, RECORD) ? camera_count_bones(m, bones) : 0;
    b.arms_skeleton = skeleton;
    b.arms_bone_count = 0;
    if (n > 0 && n <= CAMERA_MAX_BONES && camera_pointer_ok(m, bones, static_cast<uint32_t>(n) * RECORD)) {
      static Skeleton k;
      read_skeleton(m, bones, n, &k);
      const int arms = analyse_arms(k, b.arm_mark);
      if (arms > 0) {
        b.arms_bone_count = n;
        if (sw.log) log_topic("camera", "first person aiming: %d arms in %d bones", arms, n);
      }
    }
    b.arms_found = b.arms_bone_count > 0;
  }
  if (b.arms_bone_count <= 0 ||
      !camera_pointer_ok(m, bones, static_cast<uint32_t>(b.arms_bone_count) * RECORD))
    return;
  // A bone of zero scale draws nothing: only the arms are left.
  for (int32_t i = 0; i < b.arms_bone_count; ++i) {
    b.zeroed[i] = sw.skin_all || b.arm_mark[i] == 0 ? 1 : 0;
    if (b.zeroed[i] == 0) continue;
    const uint32_t at = bones + static_cast<uint32_t>(i) * RECORD;
    for (uint32_t w = 0; w < 3; ++w) {
      b.saved_scales[i][w] = camera_read32(m, at + 4 * w);
      camera_write32(m, at + 4 * w, 0);
    }
  }
  b.collapse_bones = bones;
  b.collapse_count = b.arms_bone_count;
  b.collapsed = true;
}

void camera_arms_restore(Machine* m) {
  CameraBodyState& b = camera_body_state;
  if (!b.collapsed) return;
  b.collapsed = false;
  for (int32_t i = 0; i < b.collapse_count; ++i) {
    if (b.zeroed[i] == 0) continue;
    const uint32_t at = b.collapse_bones + static_cast<uint32_t>(i) * RECORD;
    for (uint32_t w = 0; w < 3; ++w) camera_write32(m, at + 4 * w, b.saved_scales[i][w]);
  }
}
