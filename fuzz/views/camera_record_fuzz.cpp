// libFuzzer target: the eight floats of a pad recording's CameraRecord, any
// bit pattern (NaN, infinities, huge values), through camera_restore_record
// and one third-person camera_update of a synthetic player on a small guest
// machine, as the replay and the frame-sync hook call them. The orbit must
// come out finite and within its limits, and so must the view handed to the
// game. The recording's text itself is fuzz_pad_recording's.
// Seeds: fuzz/corpus/camera_record (32 bytes: the floats in host order).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "views/camera/camera.h"
#include "views/camera/camera_internal.h"
#include "views/camera/view_settings.h"

namespace {

// A megabyte keeps each run short: the held-things search covers it all.
constexpr uint32_t RAM_SIZE = 0x100000;
constexpr uint32_t R13 = 0x80080000;
constexpr int16_t PLAYER_SLOT = -0x5200;
constexpr uint32_t PLAYER = 0x80090000;
constexpr uint32_t CAMERA = 0x800A0000;
constexpr uint32_t UP = 0x800A0100;
constexpr uint32_t TARGET = 0x800A0200;
constexpr uint32_t STACK = 0x800F0000;

Machine* machine() {
  static Machine* m = [] {
    auto* made = static_cast<Machine*>(std::calloc(1, sizeof(Machine)));
    made->ram = static_cast<uint8_t*>(std::calloc(RAM_SIZE, 1));
    made->ram_size = RAM_SIZE;
    return made;
  }();
  return m;
}

void put_vec(Machine* m, uint32_t at, float x, float y, float z) {
  mem_write_float(m, at, x);
  mem_write_float(m, at + 4, y);
  mem_write_float(m, at + 8, z);
}

void look_at(Machine* m, uint64_t frame) {
  m->cpu.tb = frame * CAMERA_TICKS_PER_FRAME;
  put_vec(m, CAMERA, 500.0f, -100.0f, 250.0f);
  mem_write_float(m, CAMERA + 48, 60.0f);
  put_vec(m, UP, 0.0f, 0.0f, 1.0f);
  put_vec(m, TARGET, 100.0f, 200.0f, 150.0f);
  m->cpu.gpr[1] = STACK;
  m->cpu.gpr[4] = CAMERA;
  m->cpu.gpr[5] = UP;
  m->cpu.gpr[6] = TARGET;
  camera_update(m);
}

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(float) * 8) return 0;
  Machine* m = machine();
  std::memset(m->ram, 0, RAM_SIZE);
  std::memset(&m->cpu, 0, sizeof m->cpu);
  m->cpu.gpr[13] = R13;
  mem_write32(m, R13 + static_cast<uint32_t>(int32_t{PLAYER_SLOT}), PLAYER);
  put_vec(m, PLAYER, 100.0f, 200.0f, 0.0f);
  put_vec(m, PLAYER + 44, 0.0f, 0.0f, 0.70710677f);
  mem_write_float(m, PLAYER + 56, 0.70710677f);

  camera_reset();
  static const ViewSettings third_person{[] { return int32_t{2}; }};
  view_settings_install(&third_person);
  camera_set_player_slot(PLAYER_SLOT);
  camera_set_look_input(0.0f, 0.0f, false, true);
  look_at(m, 100);

  float record[8];
  std::memcpy(record, data, sizeof record);
  camera_restore_record(record);
  look_at(m, 101);

  const CameraState& s = camera_state;
  require(s.mode == 2 && s.view_valid && !s.restore_pending);
  require(finite(s.orbit_dir) && std::fabs(length(s.orbit_dir) - 1.0f) < 1e-3f &&
          std::fabs(s.orbit_dir.z) < 1e-3f);
  require(std::isfinite(s.pitch) && std::fabs(s.pitch) <= 1.35f);
  require(std::isfinite(s.lift) && s.lift >= 0.0f && s.lift <= 1.35f);
  require(s.distance >= 180.0f && s.distance <= 800.0f);
  require(std::isfinite(s.reach) && s.reach >= 0.0f && s.reach <= 800.0f);
  require(finite(s.view_eye) && finite(s.view_target) && std::isfinite(s.view_yaw));
  const CameraUpdateState& u = camera_update_state;
  require(std::isfinite(u.cam_yaw) && std::isfinite(u.cam_pitch) && std::isfinite(u.cam_dist));
  return 0;
}
