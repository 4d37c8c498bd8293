// The host camera's fixture; see the header.
#include "tests/support/camera_fixture.h"

#include <cmath>
#include <limits>

#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"

namespace test_support {

namespace {

// Builds the player, its skeleton and the camera's look-at call in guest memory, and answers the
// three collision routines with hooks. A hook receives only the machine, so the planes, failure
// flags and call counts it needs sit in one file-wide record. The fixture's constructor and
// destructor both reset that record, so two fixtures alive at once would overwrite each other.
// Each hook takes its arguments from the guest registers and answers in r3 or in guest memory.
struct Doubles {
  Machine* machine = nullptr;
  std::vector<CollisionPlane> planes;
  int calls[3] = {};
  bool fail[3] = {};
  uint32_t context = CameraFixture::CONTEXT;
};
Doubles doubles;

constexpr uint32_t ROUTINES[3] = {CameraFixture::CONTEXT_ROUTINE, CameraFixture::SEGMENT_ROUTINE,
                                  CameraFixture::HIT_ROUTINE};

float read_float(Machine* m, uint32_t a) { return mem_read_float(m, a); }
Point3 read_point(Machine* m, uint32_t a) {
  return {read_float(m, a), read_float(m, a + 4), read_float(m, a + 8)};
}
void write_point(Machine* m, uint32_t a, Point3 p) {
  mem_write_float(m, a, p.x);
  mem_write_float(m, a + 4, p.y);
  mem_write_float(m, a + 8, p.z);
}

// True when the routine is to run on: it returns to itself.
bool runs_on(Machine* m, int routine) {
  // Counted before the failure test, so failing calls count too. A failing routine is entered
  // again at its own address, so one guest call can raise its count many times.
  ++doubles.calls[routine];
  if (!doubles.fail[routine]) return false;
  m->cpu.pc = ROUTINES[routine];
  hook_flags.pc_set = 1;
  return true;
}

void context_double(Machine* m) {
  if (runs_on(m, 0)) return;
  m->cpu.gpr[3] = doubles.context;
}

// The segment record: from and to as the camera wrote them.
void segment_double(Machine* m) {
  if (runs_on(m, 1)) return;
  // r3 is the record to fill: the start of the segment at +0, its end at +12. hit_double reads the
  // same layout through r5.
  write_point(m, m->cpu.gpr[3], read_point(m, m->cpu.gpr[4]));
  write_point(m, m->cpu.gpr[3] + 12, read_point(m, m->cpu.gpr[5]));
}

// The nearest crossing of a plane. The record is in the character's frame,
// the camera's moved by the character's collision offset: the planes are in
// the camera's, so the offset comes off before the test and back on after.
void hit_double(Machine* m) {
  if (runs_on(m, 2)) return;
  const uint32_t object = m->cpu.gpr[3];
  const Point3 o = read_point(m, object + 612);
  const Point3 a0 = read_point(m, m->cpu.gpr[5]);
  const Point3 b0 = read_point(m, m->cpu.gpr[5] + 12);
  const Point3 a{a0.x - o.x, a0.y - o.y, a0.z - o.z};
  const Point3 b{b0.x - o.x, b0.y - o.y, b0.z - o.z};
  float best = std::numeric_limits<float>::infinity();
  const CollisionPlane* hit = nullptr;
  for (const CollisionPlane& p : doubles.planes) {
    // Signed distances of the two ends from the plane, scaled by the normal's length.
    const float da = p.normal.x * a.x + p.normal.y * a.y + p.normal.z * a.z - p.d;
    const float db = p.normal.x * b.x + p.normal.y * b.y + p.normal.z * b.z - p.d;
    // Both ends on one side means no crossing. An end exactly on the plane counts as the positive
    // side.
    if ((da < 0) == (db < 0) || da == db) continue;
    // The fraction of the way from a to b: with da = 3 and db = -1 the crossing is at 0.75.
    const float t = da / (da - db);
    // The strict comparison lets the plane listed first win a tie.
    if (t < best) {
      best = t;
      hit = &p;
    }
  }
  // On a miss only r3 changes; the result record at r6 keeps its old contents.
  if (hit == nullptr) {
    m->cpu.gpr[3] = 0;
    return;
  }
  const Point3 at{a.x + (b.x - a.x) * best + o.x, a.y + (b.y - a.y) * best + o.y,
                  a.z + (b.z - a.z) * best + o.z};
  write_point(m, m->cpu.gpr[6], at);
  // The normal is handed back as the test gave it, whichever side the segment came from.
  write_point(m, m->cpu.gpr[6] + 12, hit->normal);
  m->cpu.gpr[3] = 1;
}

constexpr HookFn DOUBLES[3] = {context_double, segment_double, hit_double};

}  // namespace

CameraFixture::CameraFixture() {
  doubles = Doubles{};
  doubles.machine = machine_.get();
  // CoopMachine's constructor clears its own list of variables, which does not include these.
  for (const char* name : {"KV_CAM", "KV_CAM_LOG", "KV_CAM_SNAP", "KV_CAM_AIM_AHEAD", "KV_CAM_AIM_DROP",
                           "KV_CAM_FACE", "KV_CAM_AIM_FOV", "KV_CAM_FP_NEAR", "KV_CAM_FP_BODY",
                           "KV_CAM_ARMS_ONLY", "KV_CAM_ARM_BONES", "KV_SKIN_ALL", "KV_COOP_SKIN_LOG"}) {
    machine_.env().unset(name);
  }
  machine_.set_frame(1000);
}

CameraFixture::~CameraFixture() {
  // The hook slots outlive the fixture, so all three are emptied, whether or not
  // place_collision_doubles ran.
  for (uint32_t address : ROUTINES) {
    HookSlot* slot = hook_slot_of(address);
    slot->replace = nullptr;
    hooked_words[(address - HOOK_RANGE_BEGIN) / 4] = 0;
  }
  doubles = Doubles{};
}

void CameraFixture::player(Point3 position, float heading) {
  // The negative slot offset wraps as unsigned, so the addition steps down from the base: -0x5200
  // becomes 0xFFFFAE00.
  memory().u32(COOP_R13 + static_cast<uint32_t>(int32_t{PLAYER_SLOT}), PLAYER);
  move_player(position);
  // The game's heading is 2 atan2(z, w) - pi/2 about the up axis.
  const float half = (heading + 1.5707964f) * 0.5f;
  // A quaternion in x, y, z, w order, so z is at +52 and w at +56. Heading 0 gives about 0.707 for
  // both.
  memory().floats(PLAYER + 44, {0.0f, 0.0f, std::sin(half), std::cos(half)});
}

void CameraFixture::move_player(Point3 position) {
  memory().floats(PLAYER, {position.x, position.y, position.z});
}

Point3 CameraFixture::player_position() { return read_point(get(), PLAYER); }

float CameraFixture::player_heading() {
  // Undoes player()'s formula. Headings between -5pi/2 and 3pi/2 come back as given; one outside
  // comes back a multiple of 4pi away.
  return 2.0f * std::atan2(read_float(get(), PLAYER + 52), read_float(get(), PLAYER + 56)) - 1.5707964f;
}

void CameraFixture::collision_offset(Point3 offset) {
  memory().floats(PLAYER + 612, {offset.x, offset.y, offset.z});
}

void CameraFixture::skeleton(const std::vector<int>& parents) {
  memory().u32(PLAYER + 60, SKELETON).u32(SKELETON + 36, BONES);
  for (size_t i = 0; i < parents.size(); ++i) {
    const uint32_t at = BONES + static_cast<uint32_t>(i) * 80;
    memory().floats(at, {1.0f, 1.0f, 1.0f});
    // A parent is stored as the guest address of its record, not as an index: parent 2 becomes
    // BONES + 160, and a root gets 0.
    memory().u32(at + 60, parents[i] < 0 ? 0 : BONES + static_cast<uint32_t>(parents[i]) * 80);
  }
  // The record after the last is not a bone.
  memory().f32(BONES + static_cast<uint32_t>(parents.size()) * 80, -1.0f);
}

void CameraFixture::bone_matrix(int bone, Point3 t) {
  const uint32_t at = MATRICES + static_cast<uint32_t>(bone) * 48;
  // Three rows of four floats, an identity turn with the translation in the last column.
  memory().floats(at, {1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z});
}

void CameraFixture::look_at(Point3 eye, Point3 target, Point3 up, float fov) {
  write_point(get(), CAMERA, eye);
  mem_write_float(get(), CAMERA + 48, fov);
  write_point(get(), UP, up);
  write_point(get(), TARGET, target);
  CpuState& c = machine_.cpu();
  c.gpr[1] = 0x80F00000;
  c.gpr[4] = CAMERA;
  c.gpr[5] = UP;
  c.gpr[6] = TARGET;
}

// Read through the register rather than from CAMERA, so a hook that points r4 at another eye is
// seen.
Point3 CameraFixture::call_eye() { return read_point(get(), machine_.cpu().gpr[4]); }
Point3 CameraFixture::call_target() { return read_point(get(), machine_.cpu().gpr[6]); }

void CameraFixture::place_collision_doubles() {
  for (int i = 0; i < 3; ++i) {
    hook_slot_of(ROUTINES[i])->replace = DOUBLES[i];
    hooked_words[(ROUTINES[i] - HOOK_RANGE_BEGIN) / 4] = 1;
  }
}

void CameraFixture::planes(std::initializer_list<CollisionPlane> planes) { doubles.planes = planes; }
// The index is not checked; it must be 0, 1 or 2.
void CameraFixture::fail_routine(int routine, bool fail) { doubles.fail[routine] = fail; }
void CameraFixture::context_result(uint32_t context) { doubles.context = context; }
int CameraFixture::routine_calls(int routine) const { return doubles.calls[routine]; }
void CameraFixture::clear_routine_calls() {
  for (int& c : doubles.calls) c = 0;
}

}  // namespace test_support
